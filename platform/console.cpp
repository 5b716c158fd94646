/*
 * Keeps the screen as a row-major array of cells and interprets a byte stream onto it. write()
 * stores runs of glyphs directly and hands everything else to put_char(), so both must leave the
 * cursor, the pending wrap and the generation count in the same state. The cursor is stored in
 * absolute columns and rows, although goto_xy() takes positions relative to the window.
 */
#include "platform/console.h"

#include <algorithm>

#include "platform/cp437.h"

TextConsole::TextConsole() = default;

void TextConsole::set_window(int left, int top, int right, int bottom) {
    // Clamping left first gives right a valid lower bound, so the window holds at least one cell:
    // left 90 and right 10 both become 80.
    left = std::clamp(left, 1, kWidth);
    right = std::clamp(right, left, kWidth);
    top = std::clamp(top, 1, kHeight);
    bottom = std::clamp(bottom, top, kHeight);
    window_ = Window{left, top, right, bottom};
    cursor_col_ = left;
    cursor_row_ = top;
    wrap_pending_ = false;
    touch();
}

void TextConsole::goto_xy(int x, int y) {
    if (x < 1 || y < 1 || x > window_.width() || y > window_.height()) return;
    cursor_col_ = window_.left + x - 1;
    cursor_row_ = window_.top + y - 1;
    wrap_pending_ = false;
    touch();
}

void TextConsole::line_feed() {
    if (cursor_row_ < window_.bottom) {
        ++cursor_row_;
    } else {
        scroll_up();
    }
}

void TextConsole::put_char(std::uint8_t ch) {
    switch (ch) {
        case 7:
            // A bell changes no cell and no cursor position, so it leaves without touch() and
            // keeps a pending wrap.
            ++bells_;
            return;
        case 8:
            wrap_pending_ = false;
            if (cursor_col_ > window_.left) --cursor_col_;
            break;
        case 13:
            wrap_pending_ = false;
            cursor_col_ = window_.left;
            break;
        case 10:
            wrap_pending_ = false;
            line_feed();
            break;
        default:
            // The wrap is deferred until the next glyph, as a terminal does, so
            // a line of exactly the window's width followed by CR LF takes one
            // row here just as it does on the caller's screen.
            if (wrap_pending_) {
                wrap_pending_ = false;
                cursor_col_ = window_.left;
                line_feed();
            }
            at(cursor_col_, cursor_row_) = Cell{ch, attr_};
            if (cursor_col_ < window_.right) {
                ++cursor_col_;
            } else {
                wrap_pending_ = true;
            }
            break;
    }
    touch();
}

void TextConsole::write(std::string_view bytes) {
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        // A run of glyphs that fits on the cursor's line is copied in one
        // go, exactly as put_char() would place it byte by byte; controls,
        // a pending wrap and a cursor outside the window take put_char().
        const int room = window_.right - cursor_col_ + 1;
        std::size_t j = i;
        // at() checks no bounds, so the cursor is tested before a pointer into the cells is taken.
        if (!wrap_pending_ && room > 0 && cursor_col_ >= 1 && cursor_row_ >= 1 &&
            cursor_row_ <= kHeight) {
            // The glyphs are placed as they are looked at.
            const std::size_t limit = std::min(n, i + static_cast<std::size_t>(room));
            Cell* cell = &at(cursor_col_, cursor_row_);
            const std::uint8_t attr = attr_;
            while (j < limit) {
                const auto c = static_cast<std::uint8_t>(bytes[j]);
                if (c < 14 && (c == 7 || c == 8 || c == 10 || c == 13)) break;
                *cell++ = Cell{c, attr};
                ++j;
            }
        }
        // Nothing was copied: a control byte comes first or the fast path was barred. put_char()
        // takes exactly one byte, so the loop still advances.
        if (j == i) {
            put_char(static_cast<std::uint8_t>(bytes[i++]));
            continue;
        }
        const int count = static_cast<int>(j - i);
        // With the window's right edge at 80 and the cursor at 78, room is 3. Three glyphs leave
        // the cursor at 80 with a wrap pending; two also leave it at 80, but with that column
        // still free.
        if (count == room) {
            cursor_col_ = window_.right;
            wrap_pending_ = true;
        } else {
            cursor_col_ += count;
        }
        // One step per glyph, the same total that put_char() would reach through touch().
        generation_ += static_cast<std::uint64_t>(count);
        i = j;
    }
}

void TextConsole::clear_window() {
    // One row is filled cell by cell; the others are copies of it.
    Cell* const first = &at(window_.left, window_.top);
    const int width = window_.width();
    std::fill(first, first + width, Cell{' ', attr_});
    for (int row = window_.top + 1; row <= window_.bottom; ++row)
        std::copy(first, first + width, &at(window_.left, row));
    cursor_col_ = window_.left;
    cursor_row_ = window_.top;
    wrap_pending_ = false;
    touch();
}

void TextConsole::clear_eol() {
    for (int col = cursor_col_; col <= window_.right; ++col)
        at(col, cursor_row_) = Cell{' ', attr_};
    touch();
}

// Copies from the top down, so each row is read before it is overwritten. The generation is left
// to put_char(), which calls touch() after the line feed.
void TextConsole::scroll_up() {
    for (int row = window_.top; row < window_.bottom; ++row) {
        for (int col = window_.left; col <= window_.right; ++col) at(col, row) = at(col, row + 1);
    }
    for (int col = window_.left; col <= window_.right; ++col)
        at(col, window_.bottom) = Cell{' ', attr_};
}

Cell TextConsole::cell(int col, int row) const {
    if (col < 1 || col > kWidth || row < 1 || row > kHeight) return Cell{};
    // Column 1 of row 2 gives index 80.
    return cells_[(row - 1) * kWidth + (col - 1)];
}

void TextConsole::set_cell(int col, int row, Cell c) {
    if (col < 1 || col > kWidth || row < 1 || row > kHeight) return;
    at(col, row) = c;
    touch();
}

void TextConsole::write_cells(int col, int row, std::string_view text, std::uint8_t attr) {
    if (row < 1 || row > kHeight) return;
    for (char c : text) {
        if (col > kWidth) break;
        // Columns left of the screen are skipped but still counted: text starting at column -1
        // shows from its third character.
        if (col >= 1) at(col, row) = Cell{static_cast<std::uint8_t>(c), attr};
        ++col;
    }
    touch();
}

void TextConsole::set_cells(const std::array<Cell, kWidth * kHeight>& cells) {
    cells_ = cells;
    touch();
}

std::string TextConsole::row_bytes(int row) const {
    std::string out;
    if (row < 1 || row > kHeight) return out;
    out.reserve(kWidth);
    for (int col = 1; col <= kWidth; ++col) out += static_cast<char>(cell(col, row).ch);
    return out;
}

std::string TextConsole::row_text(int row) const {
    // An out-of-range row arrives here as an empty string and stays empty. NUL cells at the end
    // are trimmed like spaces.
    std::string bytes = row_bytes(row);
    while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\0')) bytes.pop_back();
    std::string out;
    for (char c : bytes) {
        const char32_t u = cp437_to_unicode(static_cast<std::uint8_t>(c));
        // A byte that maps to 0 becomes a space, which keeps NUL out of the result.
        append_utf8(out, u == 0 ? U' ' : u);
    }
    return out;
}

int TextConsole::take_bells() {
    const int n = bells_;
    bells_ = 0;
    return n;
}
