/*
 * Feeds byte streams to a VtermScreen and compares the text, cell colours, cursor, replies and
 * bell count that come out. Screens start at 80 by 25 reading code page 437 unless a test asks
 * otherwise, and positions count from 1. Feeding changes the state that the reading calls look at,
 * while taking replies or bells also empties them. mark_drawn sets the point from which
 * contains_new judges text as fresh.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/vterm_screen.h"

namespace {

TEST(VtermScreen, ShowsTextAndTracksTheCursor) {
    VtermScreen s;
    EXPECT_EQ(s.cols(), 80);
    EXPECT_EQ(s.rows(), 25);
    EXPECT_EQ(s.cursor_col(), 1);
    EXPECT_EQ(s.cursor_row(), 1);
    // Trailing blanks are dropped from a row's text. "world" leaves the cursor in column 6, so two
    // backspaces reach column 4 and the X replaces the l.
    s.feed("Hello   \r\nworld");
    EXPECT_EQ(s.row_text(1), "Hello");
    EXPECT_EQ(s.row_text(2), "world");
    EXPECT_EQ(s.cursor_col(), 6);
    EXPECT_EQ(s.cursor_row(), 2);
    s.feed("\b\bX");
    EXPECT_EQ(s.row_text(2), "worXd");
    // The sequence gives row before column: nine blanks, then "Here" in columns 10 to 13.
    s.feed("\x1b[5;10HHere");
    EXPECT_EQ(s.row_text(5), "         Here");
    EXPECT_EQ(s.cursor_col(), 14);
    EXPECT_EQ(s.cursor_row(), 5);
    // Twenty-five rows are joined by 24 newlines, 4 before row 5 and 20 after it, with none at the
    // end.
    EXPECT_EQ(s.screen_text(), "Hello\nworXd\n\n\n         Here" + std::string(20, '\n'));
    EXPECT_TRUE(s.contains("Here"));
    EXPECT_FALSE(s.contains("there"));
    EXPECT_EQ(s.row_text(0), "");
    EXPECT_EQ(s.row_text(26), "");
}

TEST(VtermScreen, CodePage437BytesShowAsTheirGlyphs) {
    struct Case {
        std::string bytes;
        std::string shown;
    };
    // The literal with \x9C is split because a following 5 would be read as part of the hex
    // escape. The last case needs its length given, since a plain literal would end at the zero
    // byte, which takes up no cell.
    const std::vector<Case> cases = {
        {"\xC9\xCD\xBB", "╔═╗"},
        {"\xB0\xB1\xB2\xDB", "░▒▓█"},
        {"caf\x82 \x9C"
         "5",
         "café £5"},
        {"\x01\x02\x03\x04\x05\x06", "☺☻♥♦♣♠"},
        {"\x10\x11\x18\x19\x1A\x1B[0m", "►◄↑↓→"},  // 0x1B starts an escape here
        {"\x7F\xFE", "⌂■"},
        {std::string("a\0b", 3), "ab"},
    };
    for (const auto& c : cases) {
        VtermScreen s;
        s.feed(c.bytes);
        EXPECT_EQ(s.row_text(1), c.shown) << c.shown;
    }
}

TEST(VtermScreen, AnsiColoursReadAsPcColourNumbers) {
    struct Case {
        const char* sgr;
        int fg, bg;
        bool blink;
    };
    // ANSI counts red as 1 and blue as 4, the PC the other way round, so 31 reads as 4, and bold
    // adds 8 to make 12.
    const std::vector<Case> cases = {
        {"", 7, 0, false},
        {"\x1b[31m", 4, 0, false},         // red
        {"\x1b[1;31m", 12, 0, false},      // bold red is light red
        {"\x1b[0;34;47m", 1, 7, false},    // blue on light grey
        {"\x1b[33m", 6, 0, false},         // brown
        {"\x1b[1;33m", 14, 0, false},      // yellow
        {"\x1b[1;30m", 8, 0, false},       // dark grey
        {"\x1b[36;41m", 3, 4, false},      // cyan on red
        {"\x1b[5;32;44m", 2, 1, true},     // blinking green on blue
        {"\x1b[1;5;37;46m", 15, 3, true},  // blinking white on cyan
        {"\x1b[95m", 13, 0, false},        // bright magenta
        {"\x1b[1;31m\x1b[0m", 7, 0, false},
    };
    for (const auto& c : cases) {
        VtermScreen s;
        s.feed(std::string(c.sgr) + "X");
        ScreenCell cell = s.cell(1, 1);
        EXPECT_EQ(cell.ch, U'X') << c.sgr + 1;
        EXPECT_EQ(cell.fg, c.fg) << c.sgr + 1;
        EXPECT_EQ(cell.bg, c.bg) << c.sgr + 1;
        EXPECT_EQ(cell.blink, c.blink) << c.sgr + 1;
    }
    VtermScreen s;
    EXPECT_EQ(s.cell(0, 1), ScreenCell{});
    // The column comes first: 81 is one past the right edge, and a cell off the screen reads as a
    // default one.
    EXPECT_EQ(s.cell(81, 25), ScreenCell{});
}

TEST(VtermScreen, FormFeedAndClearScreenHomeTheCursor) {
    // Many terminals leave the cursor in place on ESC[2J; here it must go home, as after a form
    // feed.
    for (const char* clear : {"\x0c", "\x1b[2J"}) {
        VtermScreen s;
        s.feed("line one\r\nline two\x1b[10;20H");
        s.feed(clear);
        EXPECT_EQ(s.screen_text(), std::string(24, '\n')) << clear + 1;
        EXPECT_EQ(s.cursor_col(), 1);
        EXPECT_EQ(s.cursor_row(), 1);
        s.feed("top");
        EXPECT_EQ(s.row_text(1), "top");
    }
}

TEST(VtermScreen, SequencesSplitAnywhereRenderTheSame) {
    const std::string stream = "\x1b[1;33mYellow\x1b[0m \xC9\xCD\x0c\x1b[3;4H\x1b[2J\x1b[44mZ";
    VtermScreen whole;
    whole.feed(stream);
    // Both ends are included, so one half is empty at the first and last cut. In between, cuts
    // fall inside escape sequences, whose state must survive from one feed to the next.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        VtermScreen split;
        split.feed(stream.substr(0, cut));
        split.feed(stream.substr(cut));
        ASSERT_EQ(split.screen_text(), whole.screen_text()) << "cut at " << cut;
        ASSERT_EQ(split.cell(1, 1), whole.cell(1, 1)) << "cut at " << cut;
        ASSERT_EQ(split.cursor_col(), whole.cursor_col()) << "cut at " << cut;
    }
    EXPECT_EQ(whole.row_text(1), "Z");
    EXPECT_EQ(whole.cell(1, 1).bg, 1);
}

TEST(VtermScreen, Utf8InputPassesThrough) {
    VtermScreen s(40, 10, VtermScreen::Input::utf8);
    EXPECT_EQ(s.cols(), 40);
    s.feed("╔═╗ café\x0c");
    // On an ordinary terminal a form feed is only a line feed.
    EXPECT_EQ(s.row_text(1), "╔═╗ café");
    EXPECT_EQ(s.row_text(11), "");
}

TEST(VtermScreen, AnswersQueriesAndCountsBells) {
    VtermScreen s;
    s.feed("\x1b[7;12H\x1b[6n");
    // The cursor report gives row, then column.
    EXPECT_EQ(s.take_replies(), "\x1b[7;12R");
    EXPECT_EQ(s.take_replies(), "");
    s.feed("\a\a");
    EXPECT_EQ(s.take_bells(), 2);
    EXPECT_EQ(s.take_bells(), 0);
}

TEST(VtermScreen, TextScrollsAtTheBottom) {
    VtermScreen s;
    // The 26 line ends push the cursor two rows past the bottom, so the first two lines scroll
    // away.
    for (int i = 1; i <= 26; ++i) s.feed("row " + std::to_string(i) + "\r\n");
    EXPECT_EQ(s.row_text(1), "row 3");
    EXPECT_EQ(s.row_text(24), "row 26");
    EXPECT_EQ(s.row_text(25), "");
}

// A text counts as new only where a cell of it was written after the mark:
// a prompt left from before does not, however the screen moves or echoes
// around it.
TEST(VtermScreen, OnlyTextWrittenAfterTheMarkCountsAsNew) {
    struct Case {
        const char* name;
        const char* before;  // drawn, then the mark
        const char* after;   // drawn after the mark
        bool prompt_new;     // "Your choice:" counts as new
    };
    // The prompt fills 12 columns, so a key echoed in column 13 lies outside it. Scrolling moves
    // cells without making them new, but inserting a character before the prompt does count as
    // writing it.
    const Case cases[] = {
        {"left standing", "\x1b[10;1HYour choice:", "\x1b[2;1Hsomething else", false},
        {"the same row touched elsewhere", "\x1b[10;1HYour choice:", "\x1b[10;40Hx", false},
        {"a key echoed beside it", "\x1b[10;1HYour choice: ", "p", false},
        {"partly drawn again", "\x1b[10;1HYour choice:", "\x1b[10;6Hchoice:", true},
        {"a key echoed just after it", "\x1b[10;1HYour choice:", "p", false},
        {"drawn again further on", "\x1b[10;1HYour choice:", "\x1b[10;20HYour choice:", true},
        {"drawn again", "\x1b[10;1HYour choice:", "\x1b[10;1HYour choice:", true},
        {"erased and drawn", "\x1b[10;1HYour choice:", "\x1b[2J\x1b[12;3HYour choice:", true},
        {"erased", "\x1b[10;1HYour choice:", "\x1b[2J", false},
        {"scrolled up", "\x1b[25;1HYour choice:", "\r\nmore\r\n", false},
        {"a character inserted before it", "\x1b[10;1HYour choice:", "\x1b[10;1H\x1b[@", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VtermScreen s;
        s.feed(c.before);
        EXPECT_TRUE(s.contains_new("Your choice:")) << "before any mark every row is new";
        s.mark_drawn();
        EXPECT_FALSE(s.contains_new("Your choice:"));
        s.feed(c.after);
        EXPECT_EQ(s.contains_new("Your choice:"), c.prompt_new);
    }
}

}  // namespace
