#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "door/ansi.h"
#include "platform/console.h"
#include "support/ansi_text.h"

namespace {

class AnsiTest : public ::testing::Test {
  protected:
    void SetUp() override { ansi_reset(); }
    void TearDown() override { ansi_reset(); }
    void feed(std::string_view bytes) {
        for (char c : bytes) ansi_put_char(con, static_cast<std::uint8_t>(c));
    }
    TextConsole con;
};

TEST_F(AnsiTest, Colours) {
    struct Case {
        std::string bytes;
        std::uint8_t attr;
    };
    const Case cases[] = {
        {ESC + "[1;33m", 0x0E},
        {ESC + "[0;34m" + ESC + "[44m", 0x11},
        {ESC + "[0;37m" + ESC + "[40m", 0x07},
        {ESC + "[1;30m", 0x08},
        {ESC + "[31m", 0x04},                     // ANSI red is PC colour 4
        {ESC + "[1m" + ESC + "[32m", 0x0A},       // bold carries into later colours
        {ESC + "[1;36m" + ESC + "[2m", 0x03},     // bold off dims the colour
        {ESC + "[1;30m" + ESC + "[2m", 0x08},     // dark grey stays (not above 8)
        {ESC + "[45;33m", 0x56},                  // background magenta, brown
        {ESC + "[1;33;44m" + ESC + "[0m", 0x07},  // reset
        {ESC + "[m", 0x0F},                       // an empty parameter counts as 1: bold
        {ESC + "[5m", 0x87},
        {ESC + "[5m" + ESC + "[5m", 0x07},  // the blink bit flips back
        {ESC + "[6;34m", 0x81},             // blink carried into the colour
        {ESC + "[5;1m", 0x8F},              // bold keeps blinking text blinking
        {ESC + "[1;99;33m", 0x0E},          // unknown codes ignored
    };
    for (const Case& c : cases) {
        ansi_reset();
        con.set_text_attr(7);
        feed(c.bytes);
        feed("x");
        EXPECT_EQ(con.text_attr(), c.attr) << c.bytes.substr(1);
        EXPECT_EQ(con.cell(con.cursor_col() - 1, con.cursor_row()).attr, c.attr);
    }
}

TEST_F(AnsiTest, CursorCommands) {
    struct Case {
        std::string bytes;
        int col, row;
    };
    const Case cases[] = {
        {ESC + "[10;5H", 5, 10},
        {ESC + "[H", 1, 1},
        {ESC + "[7;3f", 3, 7},
        {ESC + "[;9H", 9, 1},
        {ESC + "[10;10H" + ESC + "[3A", 10, 7},
        {ESC + "[10;10H" + ESC + "[B", 10, 11},
        {ESC + "[10;10H" + ESC + "[5C", 15, 10},
        {ESC + "[10;10H" + ESC + "[5D", 5, 10},
        {ESC + "[20;1H" + ESC + "[123A", 1, 8},    // third digit ignored: 12
        {ESC + "[10;10H" + ESC + "[20A", 10, 10},  // off the window: nothing
        {ESC + "[10;10H" + ESC + "[99;99H", 10, 10},
        {ESC + "[4;6H" + ESC + "[s" + ESC + "[20;20H" + ESC + "[u", 6, 4},
        {ESC + "[u", 1, 1},  // saved position starts at 1, 1
        {ESC + "[5;5H" + ESC + "[N", 5, 5},
    };
    for (const Case& c : cases) {
        ansi_reset();
        con.goto_xy(1, 1);
        feed(c.bytes);
        EXPECT_EQ(con.where_x(), c.col) << c.bytes.substr(1);
        EXPECT_EQ(con.where_y(), c.row) << c.bytes.substr(1);
    }
}

TEST_F(AnsiTest, CursorIsRelativeToTheWindow) {
    con.write_cells(1, 25, "status", 112);
    con.set_window(1, 1, 80, 24);
    feed(ESC + "[25;1H");  // row 25 is outside the window
    EXPECT_EQ(con.cursor_row(), 1);
    feed(ESC + "[24;80HZ");
    EXPECT_EQ(con.row_text(24), std::string(79, ' ') + "Z");
    feed(ESC + "[2J");
    EXPECT_EQ(con.row_text(24), "");
    EXPECT_EQ(con.row_text(25), "status");
}

TEST_F(AnsiTest, ClearCommands) {
    feed("first line\r\nsecond line");
    feed(ESC + "[J");
    EXPECT_EQ(con.row_text(1), "first line");
    feed(ESC + "[1;6H" + ESC + "[K");
    EXPECT_EQ(con.row_text(1), "first");
    EXPECT_EQ(con.row_text(2), "second line");
    feed(ESC + "[2J");
    EXPECT_EQ(con.row_text(1), "");
    EXPECT_EQ(con.row_text(2), "");
    EXPECT_EQ(con.cursor_col(), 1);
    EXPECT_EQ(con.cursor_row(), 1);
}

TEST_F(AnsiTest, OverlongSequenceIsDroppedAndTextAfterItShown) {
    // 19 parameter characters and the command make 20: too long, dropped.
    feed(ESC + "[" + std::string(19, '1') + "m" + "shown");
    EXPECT_EQ(con.row_text(1), "shown");
    EXPECT_EQ(con.text_attr(), 7);
    // 18 characters and the command still run.
    feed(ESC + "[" + std::string(17, ';') + "1m");
    EXPECT_EQ(con.text_attr(), 0x0F);
    // No command letter at all: the sequence ends after 20 characters.
    ansi_reset();
    con.clear_window();
    feed(ESC + "[" + std::string(20, '0') + "after");
    EXPECT_EQ(con.row_text(1), "after");
}

TEST_F(AnsiTest, EscWithoutBracket) {
    feed(ESC + "xy");
    EXPECT_EQ(con.row_text(1), "xy");
    // The interpreter still waits for "[" after ESC: a later one opens a
    // sequence.
    feed("[1;33mz");
    EXPECT_EQ(con.row_text(1), "xyz");
    EXPECT_EQ(con.text_attr(), 0x0E);
}

TEST_F(AnsiTest, NewEscAbandonsAnUnfinishedSequence) {
    feed(ESC + "[1;3" + ESC + "[0;34mx");
    EXPECT_EQ(con.text_attr(), 0x01);
    EXPECT_EQ(con.row_text(1), "x");
}

TEST_F(AnsiTest, SequenceSplitAcrossWrites) {
    const std::string seq = ESC + "[12;40HHi";
    for (std::size_t cut = 0; cut <= seq.size(); ++cut) {
        ansi_reset();
        con.clear_window();
        feed(seq.substr(0, cut));
        feed(seq.substr(cut));
        EXPECT_EQ(con.row_text(12), std::string(39, ' ') + "Hi") << cut;
    }
}

TEST_F(AnsiTest, ResetForgetsStateAndSavedCursor) {
    feed(ESC + "[5;5H" + ESC + "[s" + ESC + "[1m" + ESC + "[");
    ansi_reset();
    feed("A");  // would be a cursor command inside the old sequence
    EXPECT_EQ(con.row_text(5), "    A");
    feed(ESC + "[u");
    EXPECT_EQ(con.where_x(), 1);
    con.set_text_attr(7);
    feed(ESC + "[31m");
    EXPECT_EQ(con.text_attr(), 0x04);  // bold was forgotten
}

// Arbitrary bytes (screen files come from the operator, text from players)
// never move the cursor out of the window or touch cells outside it.
TEST_F(AnsiTest, ArbitraryBytesStayInsideTheWindow) {
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(seed >> 16);
    };
    const std::string alphabet = "\x1b[;0123456789ABCDfHJKmNsu\r\n\b\a x";
    con.write_cells(1, 25, "status line", 112);
    con.set_window(5, 3, 60, 20);
    for (int i = 0; i < 200000; ++i) {
        const std::uint8_t r = next();
        // Mostly bytes that build sequences, some of everything else.
        const std::uint8_t ch =
            r < 200 ? static_cast<std::uint8_t>(alphabet[r % alphabet.size()]) : next();
        ansi_put_char(con, ch);
        ASSERT_GE(con.cursor_col(), 5);
        ASSERT_LE(con.cursor_col(), 60);
        ASSERT_GE(con.cursor_row(), 3);
        ASSERT_LE(con.cursor_row(), 20);
    }
    EXPECT_EQ(con.row_text(25), "status line");
    EXPECT_EQ(con.row_text(1), "");
    EXPECT_EQ(con.row_text(21), "");
    for (int row = 3; row <= 20; ++row) {
        EXPECT_EQ(con.cell(4, row), (Cell{' ', 7}));
        EXPECT_EQ(con.cell(61, row), (Cell{' ', 7}));
    }
}

// Text written in runs (the door's way) must draw exactly what the same
// bytes fed one at a time draw: cells, cursor, the wrap at the edge, attribute,
// bells and the change count the backends go by, in a full window and in a
// narrow one, with sequences and lines cut anywhere between two writes.
TEST_F(AnsiTest, RunsDrawWhatSingleBytesDraw) {
    struct Screen {
        std::array<Cell, TextConsole::kWidth * TextConsole::kHeight> cells;
        int col, row;
        std::uint8_t attr;
        int bells;
        std::uint64_t generation;
        bool operator==(const Screen&) const = default;
    };
    const auto screen_of = [](TextConsole& c) {
        return Screen{c.cells(),     c.cursor_col(), c.cursor_row(),
                      c.text_attr(), c.take_bells(), c.generation()};
    };
    const std::string alphabet = "\x1b[;0123456789ABCDfHJKmNsu\r\n\b\a xxxxxxxxxxxxxxxxxxxxxxxxxxx";
    const Window windows[] = {{1, 1, 80, 25}, {5, 3, 60, 20}, {79, 24, 80, 25}};
    for (const Window& w : windows) {
        std::uint32_t seed = 7;
        const auto next = [&seed] {
            seed = seed * 1103515245u + 12345u;
            return static_cast<std::uint32_t>(seed >> 16);
        };
        std::string bytes;
        for (int i = 0; i < 60000; ++i) {
            const std::uint32_t r = next() & 0xFF;
            bytes.push_back(r < 230 ? alphabet[r % alphabet.size()] : static_cast<char>(next()));
        }
        // Writing a whole line at the last column, then a line end.
        bytes += std::string(80, '=') + "\r\n" + std::string(81, '-');
        SCOPED_TRACE(w.left);

        ansi_reset();
        TextConsole one;
        one.set_window(w.left, w.top, w.right, w.bottom);
        for (char c : bytes) ansi_put_char(one, static_cast<std::uint8_t>(c));
        const Screen expected = screen_of(one);

        ansi_reset();
        TextConsole runs;
        runs.set_window(w.left, w.top, w.right, w.bottom);
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = std::min<std::size_t>(bytes.size() - at, next() % 300);
            ansi_write(runs, std::string_view(bytes).substr(at, n));
            at += n;
        }
        EXPECT_TRUE(screen_of(runs) == expected);
        EXPECT_EQ(runs.row_text(w.top), one.row_text(w.top));
    }
}

}  // namespace
