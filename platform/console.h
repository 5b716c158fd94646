// The local text console: an in-memory 80 x 25 screen of code page 437 cells.
//
// This model is the truth of what the operator sees. The door layer's ANSI
// interpreter, the operator's status line, the screen save and the editor all
// work on it; a ConsoleBackend (console_backend.h) only presents it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 7;
    bool operator==(const Cell&) const = default;
};

/// A rectangle of the screen, 1-based and inclusive, in absolute columns/rows.
struct Window {
    int left = 1, top = 1, right = 80, bottom = 25;
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
    bool operator==(const Window&) const = default;
};

class TextConsole {
  public:
    static constexpr int kWidth = 80;
    static constexpr int kHeight = 25;

    TextConsole();

    // --- output window -----------------------------------------------------
    /// Sets the output window (absolute, 1-based, inclusive); values are
    /// clamped to the screen. The cursor moves to the window's top-left cell.
    void set_window(int left, int top, int right, int bottom);
    const Window& window() const { return window_; }

    // --- cursor, relative to the window (1-based) ------------------------------
    /// Moves the cursor to column x, row y of the window; a position outside
    /// the window is ignored.
    void goto_xy(int x, int y);
    int where_x() const { return cursor_col_ - window_.left + 1; }
    int where_y() const { return cursor_row_ - window_.top + 1; }
    /// Absolute cursor position (1-based).
    int cursor_col() const { return cursor_col_; }
    int cursor_row() const { return cursor_row_; }

    // --- text attribute ----------------------------------------------------
    std::uint8_t text_attr() const { return attr_; }
    void set_text_attr(std::uint8_t a) { attr_ = a; }
    /// Foreground: a value above 15 sets (value mod 16) with blink on; up to 15
    /// sets that colour with blink off. Background bits are kept.
    void set_text_color(int color) {
        const int value = color & 0xFF;
        const std::uint8_t blink = value > 15 ? 0x80 : 0x00;
        attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (value & 0x0F) | blink);
    }
    /// Background bits 4-6 = value mod 8; foreground and blink kept.
    void set_text_background(int color) {
        attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((color & 0x07) << 4));
    }

    // --- writing -------------------------------------------------------------
    /// Writes one byte at the cursor in the current attribute. BEL (7) rings,
    /// BS (8) moves one column left (not past the window's left edge), CR (13)
    /// goes to the window's first column, LF (10) goes down a row, scrolling
    /// the window at its bottom. Every other byte is shown as its glyph; after a
    /// glyph in the window's last column the cursor wraps to the next line when
    /// the next glyph comes (as a terminal does), so where_x() then still gives
    /// the last column.
    void put_char(std::uint8_t ch);
    void write(std::string_view bytes);
    /// Clears the window with the current attribute; cursor to its top-left.
    void clear_window();
    /// Clears from the cursor to the end of the window's line.
    void clear_eol();

    // --- direct cell access (absolute, 1-based; out of range is ignored) -----
    Cell cell(int col, int row) const;
    void set_cell(int col, int row, Cell c);
    /// Writes text into cells starting at (col, row) in attribute `attr`,
    /// without moving the cursor; stops at the right edge of the screen.
    void write_cells(int col, int row, std::string_view text, std::uint8_t attr);

    /// All 2000 cells, row-major.
    const std::array<Cell, kWidth * kHeight>& cells() const { return cells_; }
    void set_cells(const std::array<Cell, kWidth * kHeight>& cells);

    // --- for backends and tests -----------------------------------------------
    /// The characters of absolute row `row` (1-based) as code page 437 bytes.
    std::string row_bytes(int row) const;
    /// The same as UTF-8, trailing spaces removed (for comparing in tests).
    std::string row_text(int row) const;
    /// Counts the BEL bytes written since the last call, and resets the count.
    int take_bells();
    /// Goes up by one on every change of a cell or the cursor; backends use it
    /// to skip presenting an unchanged screen.
    std::uint64_t generation() const { return generation_; }

  private:
    void scroll_up();
    void line_feed();
    void touch() { ++generation_; }
    Cell& at(int col, int row) { return cells_[(row - 1) * kWidth + (col - 1)]; }

    std::array<Cell, kWidth * kHeight> cells_{};
    Window window_{};
    int cursor_col_ = 1, cursor_row_ = 1;
    std::uint8_t attr_ = 7;
    int bells_ = 0;
    std::uint64_t generation_ = 0;
    /// Set after a glyph lands in the window's last column: the cursor stays
    /// there and the next glyph wraps first (CR, LF, BS and moves cancel it).
    bool wrap_pending_ = false;
};
