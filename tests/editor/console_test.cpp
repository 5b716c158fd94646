/*
 * Types keys into a scripted backend and checks what the editor console returns, what it shows and
 * where it leaves the cursor. Output goes through io onto the in-memory screen and input comes
 * from keys through the same io; all three live in the fixture for the length of one test. Loops
 * that check row 1 therefore clear the window themselves, since nothing else resets the screen
 * between cases. The last test needs no console: it calls the text helpers directly, whose idea of
 * visible width has to agree with what the console writes.
 */
#include <gtest/gtest.h>

#include "editor/console.h"
#include "editor_fixture.h"
#include "text/pipe_text.h"

namespace {

using EditorConsoleTest = EditorTest;

// A bar code takes two characters: from 0x47, |14 replaces the low four bits (0x4E) and |16 then
// replaces the background (0x0E). |30 and |-5 vanish without effect, while 00 or a pair that is no
// number loses just its bar and the rest is shown. A grave code takes one character: `! gives
// 0x4B, and an unknown one such as `x is swallowed with no change.
TEST_F(EditorConsoleTest, ColourCodesFollowTheEditorsOwnGrammar) {
    struct Case {
        std::uint8_t start;
        std::string text;
        std::string shown;
        std::vector<std::uint8_t> attrs;  // of each shown cell
    };
    const Case cases[] = {
        {0x47, "|14Hi|16!", "Hi!", {0x4E, 0x4E, 0x0E}},
        {0x47, "|17x", "x", {0x17}},
        {0x47, "|30x", "x", {0x47}},
        {0x47, "|ab", "ab", {0x47, 0x47}},
        {0x47, "|5", "5", {0x47}},
        {0x47, "x|", "x", {0x47}},
        {0x47, "|00x", "00x", {0x47, 0x47, 0x47}},
        {0x47, "|CRz", "CRz", {0x47, 0x47, 0x47}},
        {0x47, "| 5a", "a", {0x45}},
        {0x47, "|-5a", "a", {0x47}},
        {0x47, "`!x", "x", {0x4B}},
        {0x47, "`xy", "y", {0x47}},
        {0x47, "`0a`%b", "ab", {0x4A, 0x4F}},
        {0x47, "a`", "a", {0x47}},
        {0xC7, "|14a", "a", {0x4E}},  // a foreground clears blink
        {0xC7, "|18a", "a", {0xA7}},  // a background keeps it
    };
    for (const Case& c : cases) {
        console.clear_window();
        console.set_text_attr(c.start);
        io.write(c.text);
        EXPECT_EQ(console.row_text(1), c.shown) << c.text;
        for (std::size_t i = 0; i < c.attrs.size(); ++i) {
            EXPECT_EQ(console.cell(static_cast<int>(i) + 1, 1).attr, c.attrs[i])
                << c.text << " cell " << i;
        }
    }
}

TEST_F(EditorConsoleTest, WriteLineEndsTheLineAndScrollsAtTheBottom) {
    for (int i = 1; i <= 25; ++i) io.write_line("line " + std::to_string(i));
    EXPECT_EQ(console.row_text(1), "line 3");
    EXPECT_EQ(console.row_text(23), "line 25");
    EXPECT_EQ(console.row_text(24), "");
    EXPECT_EQ(console.row_text(25), "");  // outside the window
}

TEST_F(EditorConsoleTest, YesNoQuestionShowsTheAnswerWhereTheDefaultStood) {
    struct Case {
        char default_answer;
        std::string keys;
        char answer;
        std::string shown;
    };
    const Case cases[] = {
        {'N', "\r", 'N', "Sure? No"},    {'N', "y", 'Y', "Sure? Yes"},
        {'Y', "x7\r", 'Y', "Sure? Yes"}, {'N', "q?n", 'N', "Sure? No"},
        {'Y', "\n", 'Y', "Sure? Yes"},
    };
    for (const Case& c : cases) {
        console.clear_window();
        io.write("Sure? ");
        keys.type(c.keys);
        EXPECT_EQ(io.ask_yes_no(c.default_answer), c.answer) << c.keys;
        EXPECT_EQ(console.row_text(1), c.shown) << c.keys;
        // Column 7 is the first cell after the six characters of the question, so this reads the
        // foreground colour of the answer itself.
        EXPECT_EQ(console.cell(7, 1).attr & 15, 9) << c.keys;
        EXPECT_EQ(console.where_y(), 2);
        EXPECT_EQ(console.where_x(), 1);
    }
}

TEST_F(EditorConsoleTest, PressAnyKeyLeavesTheLineAsItWas) {
    io.write("abc");
    keys.type("x");
    io.press_any_key();
    EXPECT_EQ(console.row_text(1), "abc");
    EXPECT_EQ(console.where_x(), 4);
    EXPECT_EQ(keys.keys_left(), 0u);
}

TEST_F(EditorConsoleTest, PressAnyKeyShowsItsPromptWhileWaiting) {
    io.write("abc");
    // The fixture takes a snapshot when the key queue runs dry, which here is while the prompt
    // waits. Keys typed directly, as in the test above, would leave no snapshot to look at.
    script({"k"});
    io.press_any_key();
    EXPECT_EQ(screen_at(0)[0], "abc┌-- Press Any Key ---");
}

TEST_F(EditorConsoleTest, ChoiceIgnoresKeysOutsideTheSetAndUpperCases) {
    keys.type("x7\x1b");
    keys.press_extended(72);
    keys.type("q");
    EXPECT_EQ(io.get_choice("123Q?"), 'Q');
    EXPECT_EQ(console.row_text(1), "");  // nothing echoed
}

TEST_F(EditorConsoleTest, TextInputEditsAndCuts) {
    struct Case {
        std::string keys;
        std::size_t capacity;
        std::string result;
        std::string shown;
    };
    // The capacity cuts the result but not the echo: 30 characters stay on screen and 20 come
    // back. Backspace at the start of the line does nothing, and other control characters are
    // dropped. The 0x7f literal is split because a following c would be read as another hex digit.
    const Case cases[] = {
        {"abcdefghijklmnopqrstuvwxyz0123\r", 20, "abcdefghijklmnopqrst",
         "abcdefghijklmnopqrstuvwxyz0123"},
        {"abcd\b\bxy\r", 20, "abxy", "abxy"},
        {"\b\bab\x7f"
         "c\r",
         20, "ac", "ac"},
        {"a\x01\tb\r", 20, "ab", "ab"},
        {"\r", 20, "", ""},
    };
    for (const Case& c : cases) {
        console.clear_window();
        keys.type(c.keys);
        EXPECT_EQ(io.read_text(c.capacity), c.result) << c.keys;
        EXPECT_EQ(console.row_text(1), c.shown) << c.keys;
        EXPECT_EQ(console.where_y(), 2) << c.keys;
    }
}

TEST_F(EditorConsoleTest, ExtendedKeysAndTheLineFeedAfterEnterLeaveNothingBehind) {
    keys.press_extended(72);
    keys.type("ab\r\n");
    keys.press_extended(80);
    keys.type("cd\r");
    EXPECT_EQ(io.read_text(255), "ab");
    EXPECT_EQ(io.read_text(255), "cd");
}

TEST_F(EditorConsoleTest, BackspaceWorksAcrossTheWrapOfALongLine) {
    console.goto_xy(76, 1);
    // Five digits fill columns 76 to 80 and five wrap to row 2. Seven backspaces clear row 2 and
    // then two cells of row 1, leaving 012, so xy lands in columns 79 and 80.
    keys.type("0123456789\b\b\b\b\b\b\bxy\r");
    EXPECT_EQ(io.read_text(255), "012xy");
    EXPECT_EQ(console.row_text(1), std::string(75, ' ') + "012xy");
    EXPECT_EQ(console.row_text(2), "");
}

TEST_F(EditorConsoleTest, LineInputStopsAt255Characters) {
    keys.type(std::string(300, 'x') + "\r");
    EXPECT_EQ(io.read_text(255), std::string(255, 'x'));
}

TEST_F(EditorConsoleTest, NumberInputReadsTheFirstWord) {
    struct Case {
        std::string keys;
        std::optional<std::int32_t> value;
    };
    // Blank lines are skipped until a word comes, and that whole word must be a number within 32
    // bits, so 12abc gives no value. The minimum is written as a subtraction because 2147483648 is
    // too large for an int literal.
    const Case cases[] = {
        {"  42 apples\r", 42},
        {"\r   \r7\r", 7},
        {"-15\r", -15},
        {"+5\r", 5},
        {"abc\r", std::nullopt},
        {"12abc\r", std::nullopt},
        {"-\r", std::nullopt},
        {"-2147483648\r", -2147483647 - 1},
        {"2147483647\r", 2147483647},
        {"2147483648\r", std::nullopt},
        {"99999999999999999999\r", std::nullopt},
    };
    for (const Case& c : cases) {
        keys.type(c.keys);
        EXPECT_EQ(io.read_number(), c.value) << c.keys;
        EXPECT_EQ(keys.keys_left(), 0u) << c.keys;
    }
}

TEST(EditorText, StripFitAndUpperCase) {
    // Widths count what the editor's writer shows: every bar and grave code
    // is hidden, and a pair that is no number stays visible.
    EXPECT_EQ(shown_text("|14Hi|16!", CodeGrammar::editor), "Hi!");
    EXPECT_EQ(shown_text("a|1", CodeGrammar::editor), "a1");
    EXPECT_EQ(shown_text("`!x", CodeGrammar::editor), "x");
    struct Fit {
        std::string text;
        int width;
        std::string result;
    };
    // In |083 the code |08 takes no width, so the visible 3 is one column wide and gets one space
    // to reach two.
    const Fit fits[] = {
        {"7", 2, "7 "}, {"123", 2, "12"}, {"12", 2, "12"}, {"|083", 2, "|083 "}, {"", 3, "   "},
    };
    for (const Fit& f : fits)
        EXPECT_EQ(fit_width(f.text, f.width, CodeGrammar::editor), f.result) << f.text;
    EXPECT_EQ(editor_upper_case("john smith {}"), "JOHN SMITH {}");
    EXPECT_EQ(editor_upper_case(std::string(100, 'a')), std::string(80, 'A'));
    EXPECT_EQ(editor_upper_case("\x84z"), "\x84Z");
}

}  // namespace
