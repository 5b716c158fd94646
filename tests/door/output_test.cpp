#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "door/ansi.h"
#include "door/output.h"
#include "door/session.h"
#include "platform/console.h"
#include "support/ansi_text.h"
#include "support/door_fixture.h"

namespace {

class OutputTest : public DoorFixture {};

TEST_F(OutputTest, PipeAndGraveCodesToAnAnsiCaller) {
    struct Case {
        const char* text;
        std::string sent;
    };
    const Case cases[] = {
        {"|14Hello|CR", ESC + "[1;33m" + ESC + "[40mHello\r\n"},
        {"|cr|99|AB", "|cr|99|AB"},
        {"|1|14", "|1" + ESC + "[1;33m" + ESC + "[40m"},
        {"end|1", "end|1"},
        {"end|", "end|"},
        {"`!x", ESC + "[1;36m" + ESC + "[40mx"},
        {"`0", ESC + "[1;32m" + ESC + "[40m"},
        {"`x", "`x"},
        {"`|14", "`|14"},
        {"tail`", "tail`"},
        {"|00|07|08|15", ESC + "[0;30m" + ESC + "[40m" + ESC + "[0;37m" + ESC + "[40m" + ESC +
                             "[1;30m" + ESC + "[40m" + ESC + "[1;37m" + ESC + "[40m"},
        {"|16|23", ESC + "[0;37m" + ESC + "[40m" + ESC + "[0;37m" + ESC + "[47m"},
        {"|24", "|24"},
    };
    for (const Case& c : cases) {
        start_remote();
        take_caller_bytes();
        door_write(c.text);
        EXPECT_EQ(take_caller_bytes(), c.sent) << c.text;
    }
}

// The operator's console takes the door's own colours without reading their
// bytes; what it shows must be what reading the caller's bytes shows, from
// any state: bold and blink on, a sequence half read or an Escape pending
// before the colour comes, and for the text and colours after it.
TEST_F(OutputTest, EveryColourDrawsOnTheConsoleWhatItsBytesDraw) {
    const char* before[] = {"", "\x1b[1;5;44m", "\x1b[3", "\x1b", "\x1b[0;30m\x1b[47m"};
    std::vector<std::pair<std::string, std::function<void()>>> colours;
    for (int c = 0; c < 32; ++c)
        colours.emplace_back("fg " + std::to_string(c), [c] { door_set_foreground(c); });
    for (int c = 0; c < 8; ++c)
        colours.emplace_back("bg " + std::to_string(c), [c] { door_set_background(c); });
    colours.emplace_back("pair", [] { door_set_color(11, 4); });
    colours.emplace_back("codes", [] { door_write("|13x|20`%y|17"); });
    for (const char* b : before) {
        for (const auto& [name, colour] : colours) {
            SCOPED_TRACE(name + " after " + std::to_string(std::string(b).size()) + " bytes");
            start_remote();
            take_caller_bytes();
            TextConsole read = console();
            door_write_raw(b);
            colour();
            door_write_raw("ab\x1b[32mcd\x1b[1mef\x1b[0;5mgh");
            const std::string sent = take_caller_bytes();

            ansi_reset();
            ansi_write(read, sent);
            EXPECT_EQ(console().text_attr(), read.text_attr());
            EXPECT_TRUE(console().cells() == read.cells());
            EXPECT_EQ(console().cursor_col(), read.cursor_col());
        }
    }
}

TEST_F(OutputTest, NonAnsiCallerGetsNoColourOrCursorSequences) {
    SessionSetup setup;
    setup.ansi = false;
    start_remote(setup);
    take_caller_bytes();
    door_write("|14Hello|17`!x|CR");
    door_goto_xy(7, 8);
    door_set_color(14, 1);
    EXPECT_EQ(take_caller_bytes(), "Hellox\r\n");
    // Nor does the operator see colour: the local screen follows the sequences.
    EXPECT_EQ(console().cell(1, 1), (Cell{'H', 7}));
    door_clear_screen();
    EXPECT_EQ(take_caller_bytes(), "\f");
    door_write("|CL");
    EXPECT_EQ(take_caller_bytes(), "\f");
}

TEST_F(OutputTest, ColourHalvesKeepTheOtherHalf) {
    start_remote();
    door_write("|14");
    take_caller_bytes();
    door_write("|17");
    EXPECT_EQ(take_caller_bytes(), ESC + "[1;33m" + ESC + "[44m");
    door_set_foreground(2);
    EXPECT_EQ(take_caller_bytes(), ESC + "[0;32m" + ESC + "[44m");
    EXPECT_EQ(console().text_attr(), 0x12);
    door_set_color(16, 3);  // out of range: that half is not sent
    EXPECT_EQ(take_caller_bytes(), ESC + "[46m");
    door_set_color(4, -1);
    EXPECT_EQ(take_caller_bytes(), ESC + "[0;31m");
}

// A coded text is read once and shown again from what was read: the second
// showing must send and draw what the first did, from every starting colour
// (which a code's other half comes from) and after enough other texts to
// have pushed it out.
TEST_F(OutputTest, ATextShownAgainSendsAndDrawsWhatItDidTheFirstTime) {
    start_remote();
    const std::string texts[] = {
        "|09Blue |14on |17blue|16 |CRnext",   "|CL|15Cleared",
        "plain `!grave `x |99 bar|",          "a\bb\rc\n|20d",
        std::string(100, '#') + "|12wrapped", std::string(600, '=') + "|13longer than a kept text",
    };
    const std::function<void()> starts[] = {
        [] { door_set_color(7, 0); }, [] { door_set_color(14, 4); },
        [] { door_set_foreground(20); },  // blinking
    };
    struct Shown {
        std::string bytes;
        std::array<Cell, 80 * 25> cells;
        int col, row;
        std::uint8_t attr;
        bool operator==(const Shown&) const = default;
    };
    const auto show = [&](const std::string& text, const std::function<void()>& start, bool line) {
        door_set_color(7, 0);
        door_clear_screen();
        start();
        take_caller_bytes();
        line ? door_write_line(text) : door_write(text);
        return Shown{take_caller_bytes(), console().cells(), console().cursor_col(),
                     console().cursor_row(), console().text_attr()};
    };
    for (const std::string& text : texts) {
        for (std::size_t s = 0; s < std::size(starts); ++s) {
            for (bool line : {false, true}) {
                const Shown first = show(text, starts[s], line);
                EXPECT_EQ(show(text, starts[s], line), first) << text << ", start " << s;
                for (int i = 0; i < 300; ++i)
                    door_write("|0" + std::to_string(i % 10) + "x" + std::to_string(i));
                EXPECT_EQ(show(text, starts[s], line), first)
                    << text << ", start " << s << ", pushed out";
            }
        }
    }
    // The same text from two backgrounds: a foreground code keeps each one.
    door_set_color(7, 1);
    take_caller_bytes();
    door_write("|14x");
    EXPECT_EQ(take_caller_bytes(), ESC + "[1;33m" + ESC + "[44mx");
    door_set_color(7, 0);
    take_caller_bytes();
    door_write("|14x");
    EXPECT_EQ(take_caller_bytes(), ESC + "[1;33m" + ESC + "[40mx");
    // And within one text, each code keeps what the one before it set.
    door_write("|17|14x|02y");
    EXPECT_EQ(take_caller_bytes(), ESC + "[1;33m" + ESC + "[44m" + ESC + "[1;33m" + ESC + "[44mx" +
                                       ESC + "[0;32m" + ESC + "[44my");
}

// A sequence inside a coded text changes the colour the codes after it keep.
TEST_F(OutputTest, ASequenceInACodedTextColoursTheCodesAfterIt) {
    start_remote();
    door_set_color(7, 0);
    for (int twice = 0; twice < 2; ++twice) {
        take_caller_bytes();
        door_write(ESC + "[44m|14x");
        EXPECT_EQ(take_caller_bytes(), ESC + "[44m" + ESC + "[1;33m" + ESC + "[44mx");
        EXPECT_EQ(console().text_attr(), 0x1E);
        door_set_color(7, 0);
    }
}

TEST_F(OutputTest, ColoursAbove15BlinkUntilTheNextColour) {
    start_remote();
    door_write("|17");
    const std::size_t before = caller_bytes().size();
    door_set_foreground(20);
    EXPECT_EQ(caller_bytes().substr(before),
              ESC + "[0m" + ESC + "[0;31m" + ESC + "[44m" + ESC + "[5m");
    EXPECT_EQ(console().text_attr(), 0x80 | 0x10 | 4);
    door_write("Warn|03ok");
    auto screen = caller_screen();
    EXPECT_EQ(screen->cell(1, 1), (ScreenCell{U'W', 4, 1, true}));
    EXPECT_EQ(screen->cell(5, 1), (ScreenCell{U'o', 3, 1, false}));
    EXPECT_EQ(console().text_attr(), 0x13);
}

TEST_F(OutputTest, CursorBackspaceAndClear) {
    start_remote();
    take_caller_bytes();
    door_goto_xy(7, 8);
    EXPECT_EQ(take_caller_bytes(), ESC + "[8;7H");
    EXPECT_EQ(console().where_x(), 7);
    EXPECT_EQ(console().where_y(), 8);
    door_goto_xy(80, 24);
    EXPECT_EQ(take_caller_bytes(), ESC + "[24;80H");

    door_backspace(0);
    EXPECT_EQ(take_caller_bytes(), "");
    door_backspace(2);
    EXPECT_EQ(take_caller_bytes(), "\b \b\b \b");

    door_write("text");
    take_caller_bytes();
    door_clear_screen();
    // A form feed for every terminal, and erase-and-home for ANSI terminals
    // that take a form feed as a line feed.
    EXPECT_EQ(take_caller_bytes(), "\f" + ESC + "[2J" + ESC + "[H");
    EXPECT_EQ(operator_row(24), "");
    EXPECT_EQ(console().where_x(), 1);
    EXPECT_EQ(console().where_y(), 1);
    // The status line on row 25 is outside the window and stays.
    EXPECT_NE(operator_row(25), "");
}

TEST_F(OutputTest, LocalSessionSendsNothingButShowsColour) {
    start_local();
    door_write("|12Red |17on blue|CR");
    door_clear_screen();
    door_write("`$Yellow");
    EXPECT_EQ(caller_bytes(), "");
    EXPECT_EQ(operator_row(1), "Yellow");
    EXPECT_EQ(console().cell(1, 1).attr, 0x1E);
}

TEST_F(OutputTest, RawTextIsNotInterpreted) {
    start_remote();
    take_caller_bytes();
    door_write_raw("|14`!");
    door_write_raw_line("ab");
    EXPECT_EQ(take_caller_bytes(), "|14`!ab\r\n");
    EXPECT_EQ(operator_row(1), "|14`!ab");
}

TEST_F(OutputTest, LongLinesKeepTheirLineEnd) {
    start_remote();
    take_caller_bytes();
    const std::string text(255, 'x');
    door_write_line(text);
    EXPECT_EQ(take_caller_bytes(), text + "\r\n");
}

// What the caller's terminal shows and what the operator's console shows are
// the same screen, cell for cell.
TEST_F(OutputTest, CallerAndOperatorSeeTheSameScreen) {
    start_remote();
    door_clear_screen();
    door_write_line("|14Welcome to |15Zepboard|07!");
    door_write_line("|09Blue |10green |11cyan |12red |13magenta |16|14on black");
    door_write("|17|15 white on blue |16|07");
    door_goto_xy(30, 10);
    door_write("`%Centre`x");
    door_goto_xy(1, 12);
    door_write("\xc9\xcd\xcd\xbb |CR");
    door_write_line("Enter your choice: ");
    door_backspace(3);
    for (int i = 0; i < 20; ++i)
        door_write_line("|0" + std::to_string(1 + i % 9) + "scroll " + std::to_string(i));
    door_write(std::string(80, '=') + "|CRafter a full line");

    // The game's window has 24 rows; a 25-row terminal would scroll one row
    // later, so the caller's terminal here has the window's height.
    auto screen = caller_screen(24);
    for (int row = 1; row <= 24; ++row) {
        EXPECT_EQ(screen->row_text(row), operator_row(row)) << "row " << row;
        for (int col = 1; col <= 80; ++col) {
            const Cell local = console().cell(col, row);
            const ScreenCell remote = screen->cell(col, row);
            if (local.ch == ' ' && remote.ch == U' ') continue;
            EXPECT_EQ(remote.fg, local.attr & 0x0F) << col << "," << row;
            EXPECT_EQ(remote.bg, (local.attr >> 4) & 0x07) << col << "," << row;
        }
    }
    EXPECT_EQ(screen->cursor_col(), console().cursor_col());
    EXPECT_EQ(screen->cursor_row(), console().cursor_row());
    EXPECT_TRUE(screen->contains("after a full line"));
}

}  // namespace
