/*
 * Checks the game's text helpers as plain string functions first, then shown screens and key
 * prompts through a started session. The paging tests write a numbered section into a screen file,
 * show it with a stub in place of the more prompt, and count what reached the caller. The prompt
 * tests put keys on a memory port, in advance or when the port runs empty, and read the caller's
 * screen afterwards. start_game has to run before a screen or prompt, which the fixture's SetUp
 * sees to.
 */
#include <gtest/gtest.h>

#include "game/prompts.h"
#include "support/game_fixture.h"
#include "text/game_files.h"
#include "text/pipe_text.h"

namespace {

// A bar takes the next two characters with it even when they are no colour, so "|XYz" leaves z,
// while a grave accent takes one. A code cut short by the end of the text is dropped too: "abc|1"
// gives abc.
TEST(StripCodes, DropsBarAndGraveCodes) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"|15Hi|07!", "Hi!"}, {"`2ab", "ab"},
        {"abc|1", "abc"},     {"", ""},
        {"|XYz", "z"},        {"a`", "a"},
        {"||||", ""},         {"plain", "plain"},
        {"|CLtop", "top"},    {"`@red`#pink", "redpink"},
    };
    for (const Case& c : cases) EXPECT_EQ(strip_codes(c.in), c.out) << c.in;
}

// Codes pass through without using up width: "|14Modem" at 7 is five letters and two spaces. The
// cut comes at the first visible character too many, so "|01a|02b|03c" at 2 keeps the trailing |03
// and loses just the c.
TEST(FitWidth, CutsOrPadsByVisibleCharacters) {
    struct Case {
        const char* in;
        int width;
        const char* out;
    } cases[] = {
        {"|14Modem", 3, "|14Mod"},
        {"|14Modem", 7, "|14Modem  "},
        {"", 4, "    "},
        {"abc", 0, ""},
        {"|01a|02b|03c", 2, "|01a|02b|03"},
        {"abcdef", 6, "abcdef"},
        {"ab|1", 3, "ab|"},  // a bar that starts no code is shown, so it counts
    };
    for (const Case& c : cases)
        EXPECT_EQ(fit_width(c.in, c.width), c.out) << c.in << " / " << c.width;
}

TEST(ScreenSections, FindsTheLinesOfASection) {
    const std::string file =
        "text before\r\n@ONE\r\nfirst\r\n\r\nthird\r\n@TWO\r\nlast line\r\n@END";
    struct Case {
        const char* section;
        std::vector<std::string> lines;
    } cases[] = {
        {"ONE", {"first", "", "third"}},  // an empty line does not end a section
        {"TWO", {"last line"}},
        {"END", {""}},      // a marker on the last line shows one empty line
        {"MISSING", {""}},  // so does a section that is not there
        {"one", {""}},      // names are case-sensitive
    };
    for (const Case& c : cases)
        EXPECT_EQ(screen_section_lines(file, c.section), c.lines) << c.section;
    EXPECT_EQ(screen_section_lines("@A\nx\ny", "A"), (std::vector<std::string>{"x", "y"}))
        << "the last section runs to the end of the file, LF line ends too";
    std::string long_line(300, 'x');
    EXPECT_EQ(screen_section_lines("@A\n" + long_line, "A")[0].size(), 255u);
}

class ScreenTest : public GameFixture {
  protected:
    void SetUp() override { start_game(); }
    void write_section(int lines) {
        std::string text = "@BIG\r\n";
        for (int i = 1; i <= lines; ++i) text += "line " + std::to_string(i) + "\r\n";
        write_file(game_file::first_screen, text);
    }
};

// A pause falls due as soon as 23 lines are out, even when nothing follows, so 23 lines pause once
// and 22 do not. The answer steers the rest: 1 goes on to the next pause, 2 stops, 3 shows the
// remainder without pausing.
TEST_F(ScreenTest, PausesEveryPageLengthMinusOneLines) {
    struct Case {
        int lines;
        std::vector<std::uint8_t> answers;
        int pauses;
        int shown;
    } cases[] = {
        {22, {}, 0, 22},  {23, {1}, 1, 23}, {50, {1, 1}, 2, 50},  // after 23 and after 46
        {50, {3}, 1, 50},                                         // continuous: no more pauses
        {50, {2}, 1, 23},                                         // no: stops at once
    };
    for (const Case& c : cases) {
        write_section(c.lines);
        std::vector<int> pause_after;
        std::size_t next = 0;
        int shown = 0;
        session.hooks.more_prompt = [&] {
            pause_after.push_back(shown);
            // An unexpected extra pause gets 1 as well, so it shows up as a wrong count and not as
            // a read past the answers.
            return next < c.answers.size() ? c.answers[next++] : std::uint8_t{1};
        };
        // Empties what was sent before, so the count below sees this screen's lines alone.
        take_caller_bytes();
        show_screen(1, "BIG");
        std::string sent = take_caller_bytes();
        for (std::size_t at = 0; (at = sent.find("line ", at)) != std::string::npos; ++at) ++shown;
        EXPECT_EQ(static_cast<int>(pause_after.size()), c.pauses) << c.lines << " lines";
        EXPECT_EQ(shown, c.shown) << c.lines << " lines";
    }
}

// A page of length minus one lines would be -1 or 0 lines long here, so these lengths turn pausing
// off.
TEST_F(ScreenTest, APageLengthBelowTwoNeverPauses) {
    write_section(50);
    for (std::uint8_t length : {std::uint8_t{0}, std::uint8_t{1}}) {
        session.page_length = length;
        int pauses = 0;
        session.hooks.more_prompt = [&] {
            ++pauses;
            return std::uint8_t{1};
        };
        show_screen(1, "BIG");
        EXPECT_EQ(pauses, 0) << int{length};
    }
}

TEST_F(ScreenTest, AMissingScreenFileIsFatal) {
    ProgramEnd end = expect_program_end([] { show_screen(4, "ADS1"); });
    EXPECT_EQ(end.exit_code, kFatalIoExitCode);
    EXPECT_NE(end.report.find(game_file::screen(4)), std::string::npos) << end.report;
}

TEST_F(ScreenTest, PressAnyKeyErasesItsPrompt) {
    std::string while_waiting;
    // The handler runs when the program waits with no input, so the prompt is read before the key
    // that erases it is fed.
    port().on_empty = [&](MemoryPort& p) {
        while_waiting = caller_screen()->row_text(1);
        p.feed("x");
    };
    press_any_key();
    EXPECT_EQ(while_waiting, "┌-- Press Any Key ---");
    EXPECT_EQ(caller_screen()->row_text(1), "") << "the prompt is gone from the caller's screen";
    EXPECT_EQ(port().input_left(), 0u) << "the key was taken";
}

TEST_F(ScreenTest, PressAnyKeyOutlastsTheOperatorsHotKeys) {
    // Alt-Z toggles the operator's status line and reads as key 0; the caller
    // has still not answered, so the prompt must stay until the caller does.
    press_operator(scan::alt_z);
    bool asked_caller = false;
    port().on_empty = [&](MemoryPort& p) {
        asked_caller = true;
        p.feed("x");
    };
    press_any_key();
    EXPECT_TRUE(asked_caller) << "the hot key's 0 was taken as the caller's key";
    EXPECT_EQ(port().input_left(), 0u);
}

TEST_F(ScreenTest, AskYesNoTakesTheDefaultOnEnter) {
    struct Case {
        char def;
        const char* keys;
        bool result;
        const char* shown;
    } cases[] = {
        {'N', "\r", false, "No"}, {'N', "y", true, "Yes"},  {'Y', "\r", true, "Yes"},
        {'Y', "n", false, "No"},  {'Y', "qN", false, "No"},  // other keys are ignored
    };
    for (const Case& c : cases) {
        start_game();
        type_caller(c.keys);
        EXPECT_EQ(ask_yes_no(c.def), c.result) << c.keys;
        // last_key holds the answer as a capital letter, even after Enter or a small y or n.
        EXPECT_EQ(last_key, c.result ? 'Y' : 'N');
        EXPECT_EQ(caller_screen()->row_text(1), c.shown) << c.keys;
    }
}

}  // namespace
