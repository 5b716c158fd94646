/*
 * Checks the in-memory text screen by writing bytes or cells to it and reading back rows,
 * attributes and the cursor. Screen positions count from 1 on an 80 by 25 grid. `write()`,
 * `goto_xy()` and the clearing calls work inside the current window, while `write_cells()` and
 * `cell()` address the whole screen, which lets the tests see that nothing outside a window was
 * touched. `cursor_col()` and `cursor_row()` give screen positions; `where_x()` and `where_y()`
 * give the same place relative to the window.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/console.h"

namespace {

// Writes `bytes` on a fresh console with the given window and returns it.
TextConsole written(std::string_view bytes, Window w = {1, 1, 80, 25}) {
    TextConsole con;
    // Setting the window also homes the cursor, so the bytes start at the window's top left
    // corner.
    con.set_window(w.left, w.top, w.right, w.bottom);
    con.write(bytes);
    return con;
}

TEST(TextConsole, StartsBlankLightGreyWithCursorHome) {
    TextConsole con;
    // Attribute 7 is light grey on black.
    EXPECT_EQ(con.cell(1, 1), (Cell{' ', 7}));
    EXPECT_EQ(con.cell(80, 25), (Cell{' ', 7}));
    EXPECT_EQ(con.text_attr(), 7);
    EXPECT_EQ(con.cursor_col(), 1);
    EXPECT_EQ(con.cursor_row(), 1);
    EXPECT_EQ(con.window(), (Window{1, 1, 80, 25}));
}

TEST(TextConsole, ControlCharacters) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string row1, row2;
        int col, row;
    };
    // For "abc\b\bX" the cursor stands at 4 after "abc", two backspaces take it to 2, and X
    // replaces the b: "aXc", cursor at 3.
    const Case cases[] = {
        {"plain text", "Hello", "Hello", "", 6, 1},
        {"CR returns to column 1", "Hello\rJ", "Jello", "", 2, 1},
        {"LF keeps the column", "ab\ncd", "ab", "  cd", 5, 2},
        {"CR LF", "ab\r\ncd", "ab", "cd", 3, 2},
        {"BS moves left without erasing", "abc\b\bX", "aXc", "", 3, 1},
        {"BS stops at the left edge", "\b\bX", "X", "", 2, 1},
        {"BEL is not shown", "a\ab", "ab", "", 3, 1},
        {"other controls show glyphs", std::string("\x01\x0c\x1b", 3), "☺♀←", "", 4, 1},
        {"cp437 graphics", "\xc9\xcd\xbb", "╔═╗", "", 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextConsole con = written(c.bytes);
        // `row_text` drops trailing blanks and turns code page 437 bytes into UTF-8, so byte C9
        // reads as "╔".
        EXPECT_EQ(con.row_text(1), c.row1);
        EXPECT_EQ(con.row_text(2), c.row2);
        EXPECT_EQ(con.cursor_col(), c.col);
        EXPECT_EQ(con.cursor_row(), c.row);
    }
}

TEST(TextConsole, BellIsCounted) {
    TextConsole con = written("\a\ax\a");
    // Taking the count also resets it, so the second call finds none.
    EXPECT_EQ(con.take_bells(), 3);
    EXPECT_EQ(con.take_bells(), 0);
}

TEST(TextConsole, WrapsAtRightEdgeOnTheNextGlyph) {
    const std::string full(80, 'x');
    // Exactly one line's width and CR LF take one row, as on a terminal.
    TextConsole con = written(full + "\r\nnext");
    EXPECT_EQ(con.row_text(1), full);
    EXPECT_EQ(con.row_text(2), "next");

    con = written(full + "yz");
    // The y wraps to column 1 of row 2 and z follows it, leaving the cursor at 3.
    EXPECT_EQ(con.row_text(2), "yz");
    EXPECT_EQ(con.cursor_col(), 3);

    con = written(full);
    // A full row leaves the cursor on its last column with the wrap still pending.
    EXPECT_EQ(con.cursor_col(), 80);
    EXPECT_EQ(con.cursor_row(), 1);
}

TEST(TextConsole, ScrollsOnlyTheWindow) {
    TextConsole con;
    // Placed directly on row 25, below the window set next, so scrolling must leave it alone.
    con.write_cells(1, 25, "status", 112);
    con.set_window(1, 1, 80, 24);
    for (int i = 1; i <= 24; ++i) con.write("line " + std::to_string(i) + "\r\n");
    // 24 lines and a final line feed: line 1 scrolled away.
    EXPECT_EQ(con.row_text(1), "line 2");
    EXPECT_EQ(con.row_text(23), "line 24");
    EXPECT_EQ(con.row_text(24), "");
    EXPECT_EQ(con.row_text(25), "status");
    EXPECT_EQ(con.cell(1, 25).attr, 112);
    EXPECT_EQ(con.cursor_row(), 24);
}

TEST(TextConsole, NarrowWindowWrapsAndScrollsInside) {
    TextConsole con;
    con.write_cells(1, 3, "XXXXXXXXXX", 7);
    con.set_window(3, 2, 6, 3);  // 4 columns, 2 rows
    // "abcd" fills row 2 and "efgh" row 3; i then needs a new row, so the window scrolls, "efgh"
    // moves up and "ij" goes below it. The X cells in columns 1-2 and 7-10 lie outside the window
    // and stay.
    con.write("abcdefghij");
    EXPECT_EQ(con.row_text(1), "");
    EXPECT_EQ(con.row_text(2), "  efgh");
    EXPECT_EQ(con.row_text(3), "XXij  XXXX");
    // The cursor is at screen column 5, which is 5 - 3 + 1 = 3 in the window.
    EXPECT_EQ(con.where_x(), 3);
    EXPECT_EQ(con.where_y(), 2);
}

TEST(TextConsole, GotoIsWindowRelativeAndIgnoresOutside) {
    TextConsole con;
    con.set_window(11, 5, 20, 10);
    con.goto_xy(3, 2);
    // Window column 3 from left edge 11 is 11 + 3 - 1 = 13; row 2 from top edge 5 is 6.
    EXPECT_EQ(con.cursor_col(), 13);
    EXPECT_EQ(con.cursor_row(), 6);
    EXPECT_EQ(con.where_x(), 3);
    EXPECT_EQ(con.where_y(), 2);
    // The window is 10 by 6, so 11 and 7 are the first values past its edges. Such a move is
    // dropped whole, not clamped, and the cursor stays where it was.
    for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {11, 1}, {1, 7}, {-5, -5}}) {
        con.goto_xy(x, y);
        EXPECT_EQ(con.where_x(), 3) << x << "," << y;
        EXPECT_EQ(con.where_y(), 2) << x << "," << y;
    }
}

TEST(TextConsole, SetWindowClampsAndHomesTheCursor) {
    TextConsole con;
    con.set_window(-3, 0, 200, 99);
    EXPECT_EQ(con.window(), (Window{1, 1, 80, 25}));
    con.set_window(70, 20, 10, 5);  // right/bottom before left/top
    // A right or bottom edge before the left or top one is raised to it, leaving a window of a
    // single cell.
    EXPECT_EQ(con.window(), (Window{70, 20, 70, 20}));
    EXPECT_EQ(con.cursor_col(), 70);
    EXPECT_EQ(con.cursor_row(), 20);
}

TEST(TextConsole, ClearWindowAndEndOfLineUseTheCurrentAttribute) {
    TextConsole con;
    con.write("keep this row");
    con.set_window(1, 2, 80, 3);
    con.write("abcdef");
    con.set_text_attr(0x1E);
    con.goto_xy(3, 1);
    // Erases from the cursor to the window's right edge without moving the cursor.
    con.clear_eol();
    EXPECT_EQ(con.row_text(2), "ab");
    EXPECT_EQ(con.cell(3, 2), (Cell{' ', 0x1E}));
    // A new attribute applies to later writes; text already on the screen keeps its own.
    EXPECT_EQ(con.cell(2, 2), (Cell{'b', 7}));
    EXPECT_EQ(con.where_x(), 3);

    con.clear_window();
    EXPECT_EQ(con.row_text(1), "keep this row");
    EXPECT_EQ(con.row_text(2), "");
    EXPECT_EQ(con.cell(80, 3), (Cell{' ', 0x1E}));
    // Row 4 lies just below the window, so it still has the starting attribute.
    EXPECT_EQ(con.cell(1, 4), (Cell{' ', 7}));
    EXPECT_EQ(con.cursor_row(), 2);
}

TEST(TextConsole, ColourOperations) {
    struct Case {
        std::uint8_t before;
        bool background;
        int value;
        std::uint8_t after;
    };
    // Bits 0-3 hold the foreground, 4-6 the background and 7 the blink. For 0x17 with colour 20:
    // 20 mod 16 is 4, background 1 stays, and blink adds 0x80, giving 0x94.
    const Case cases[] = {
        {0x17, false, 14, 0x1E},  // keeps the background
        {0x9E, false, 3, 0x13},   // up to 15: blink off
        {0x17, false, 20, 0x94},  // above 15: value mod 16, blink on
        {0x1E, true, 4, 0x4E},    // background bits only
        {0x9E, true, 9, 0x9E},    // value mod 8, blink kept
    };
    for (const Case& c : cases) {
        TextConsole con;
        con.set_text_attr(c.before);
        if (c.background) {
            con.set_text_background(c.value);
        } else {
            con.set_text_color(c.value);
        }
        // The cast prints the attribute as a number; a `uint8_t` would be streamed as a character.
        EXPECT_EQ(con.text_attr(), c.after) << int(c.before) << " " << c.value;
    }
}

TEST(TextConsole, CellAccessIgnoresOutOfRange) {
    TextConsole con;
    con.set_cell(0, 1, Cell{'x', 1});
    con.set_cell(81, 1, Cell{'x', 1});
    con.set_cell(1, 26, Cell{'x', 1});
    // Looks at the whole grid, since a column 81 let through could turn up as a cell of the next
    // row.
    for (const Cell& c : con.cells()) EXPECT_EQ(c, (Cell{' ', 7}));
    // Reading outside the screen gives a default `Cell` rather than a neighbour's.
    EXPECT_EQ(con.cell(0, 0), Cell{});

    con.write_cells(75, 25, "0123456789", 0x70);
    // Columns 75 to 80 have room for six characters; the other four are cut, not wrapped or
    // scrolled.
    EXPECT_EQ(con.row_text(25), std::string(74, ' ') + "012345");
    EXPECT_EQ(con.cursor_col(), 1);  // writing cells leaves the cursor alone
    // Unlike `row_text`, the bytes keep the row's full width.
    EXPECT_EQ(con.row_bytes(25).size(), 80u);
}

TEST(TextConsole, GenerationMovesOnChange) {
    TextConsole con;
    const auto g0 = con.generation();
    con.put_char('a');
    const auto g1 = con.generation();
    // Tests that the counter grew, not by how much, so one change may raise it by several.
    EXPECT_GT(g1, g0);
    (void)con.row_text(1);
    EXPECT_EQ(con.generation(), g1);
    con.goto_xy(5, 5);
    // Moving the cursor alone counts as a change, although no cell differs.
    EXPECT_GT(con.generation(), g1);
}

}  // namespace
