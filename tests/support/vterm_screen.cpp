#include "support/vterm_screen.h"

#include <vterm.h>

#include <algorithm>
#include <array>
#include <climits>

#include "platform/cp437.h"

namespace {

// ANSI colour index (black red green yellow blue magenta cyan white) to the
// PC colour number (black blue green cyan red magenta brown light grey).
constexpr std::array<int, 8> kAnsiToPc = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

struct VtermScreen::Callbacks {
    // Cells written to or erased are new.
    static int damage(VTermRect rect, void* self) {
        auto* screen = static_cast<VtermScreen*>(self);
        for (int r = std::max(rect.start_row, 0); r < std::min(rect.end_row, screen->rows_); ++r)
            for (int c = std::max(rect.start_col, 0); c < std::min(rect.end_col, screen->cols_);
                 ++c)
                screen->cell_new_[screen->cell_index(r, c)] = true;
        return 1;
    }
    // Whole rows scrolled keep what they were; part of a row moved (a
    // character inserted or deleted) makes the moved cells new. The rows a
    // scroll leaves behind are erased, which libvterm reports as damage.
    static int moverect(VTermRect dest, VTermRect src, void* self) {
        auto* screen = static_cast<VtermScreen*>(self);
        const bool whole_rows = src.start_col == 0 && src.end_col >= screen->cols_;
        const std::vector<bool> before = screen->cell_new_;
        for (int r = dest.start_row; r < dest.end_row; ++r) {
            const int from = src.start_row + (r - dest.start_row);
            if (r < 0 || r >= screen->rows_) continue;
            for (int c = std::max(dest.start_col, 0); c < std::min(dest.end_col, screen->cols_);
                 ++c) {
                const bool kept = whole_rows && from >= 0 && from < screen->rows_;
                screen->cell_new_[screen->cell_index(r, c)] =
                    !kept || before[screen->cell_index(from, c)];
            }
        }
        return 1;
    }
};

VtermScreen::VtermScreen(int cols, int rows, Input input)
    : cols_(cols),
      rows_(rows),
      input_(input),
      cell_new_(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), true) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &VtermScreen::on_output, this);
    state_ = vterm_obtain_state(vt_);
    screen_ = vterm_obtain_screen(vt_);
    // libvterm keeps the pointer, so the table lives as long as the program.
    static const VTermScreenCallbacks callbacks = {
        &Callbacks::damage,
        &Callbacks::moverect,
        nullptr,
        nullptr,
        &VtermScreen::on_bell,
        nullptr,
        nullptr,
        nullptr,
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() {
    vterm_free(vt_);
}

void VtermScreen::resize(int cols, int rows) {
    cols_ = cols;
    rows_ = rows;
    cell_new_.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols), true);
    vterm_set_size(vt_, rows, cols);
}

void VtermScreen::on_output(const char* s, std::size_t len, void* self) {
    static_cast<VtermScreen*>(self)->replies_.append(s, len);
}

int VtermScreen::on_bell(void* self) {
    ++static_cast<VtermScreen*>(self)->bells_;
    return 1;
}

void VtermScreen::push(std::string_view utf8) {
    if (!utf8.empty()) vterm_input_write(vt_, utf8.data(), utf8.size());
}

// The escape state and parameters are members, so a sequence split across two calls is still
// recognised.
void VtermScreen::feed(std::string_view bytes) {
    if (input_ == Input::utf8) {
        push(bytes);
        return;
    }
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        // Follow escape sequences to give ESC [ 2 J the meaning BBS terminals
        // give it: clear the screen and home the cursor.
        if (esc_state_ == EscState::csi) {
            out += c;
            if (b >= 0x40 && b <= 0x7E) {
                // The sequence has already been copied, so ESC [ 2 J goes out followed by ESC [ H.
                // Only the exact parameter "2" counts; ESC [ J and ESC [ 0 J leave the cursor
                // where it is.
                if (b == 'J' && csi_params_ == "2") out += "\x1b[H";
                esc_state_ = EscState::none;
            } else {
                csi_params_ += c;
            }
            continue;
        }
        if (esc_state_ == EscState::escape) {
            out += c;
            if (b == '[') {
                esc_state_ = EscState::csi;
                csi_params_.clear();
            } else {
                // Only ESC [ opens a sequence with parameters; after any other second byte, normal
                // translation resumes.
                esc_state_ = EscState::none;
            }
            continue;
        }
        switch (b) {
            case 0:
                break;  // a NUL shows nothing
            case 27:
                out += c;
                esc_state_ = EscState::escape;
                break;
            case 12:  // form feed: clear and home
                out += "\x1b[2J\x1b[H";
                break;
            case 7:
            case 8:
            case 9:
            case 10:
            case 13:
                out += c;
                break;
            default:
                if (b >= 32 && b < 127) {
                    out += c;
                } else {
                    // Bytes from 127 up, and the control codes not listed above, become
                    // characters: 0xC4 turns into the horizontal line U+2500.
                    append_utf8(out, cp437_to_unicode(b));
                }
        }
    }
    push(out);
}

ScreenCell VtermScreen::cell(int col, int row) const {
    ScreenCell out;
    // A position off the screen yields a default cell instead of asking libvterm.
    if (col < 1 || col > cols_ || row < 1 || row > rows_) return out;
    VTermScreenCell c{};
    VTermPos pos{row - 1, col - 1};
    if (!vterm_screen_get_cell(screen_, pos, &c)) return out;
    out.ch = c.chars[0] == 0 ? U' ' : static_cast<char32_t>(c.chars[0]);

    auto pc_colour = [&](VTermColor col, int fallback) {
        if (VTERM_COLOR_IS_INDEXED(&col) && col.indexed.idx < 16) {
            int idx = col.indexed.idx;
            // Index 9, bright red in ANSI order, maps to 4 and then 12: the low three bits pick
            // the colour and 8 adds brightness.
            return kAnsiToPc[idx & 7] + (idx >= 8 ? 8 : 0);
        }
        if ((VTERM_COLOR_IS_DEFAULT_FG(&col) || VTERM_COLOR_IS_DEFAULT_BG(&col)) &&
            !VTERM_COLOR_IS_INDEXED(&col)) {
            return fallback;
        }
        // A 256-colour index or a true colour: the nearest of the 16.
        vterm_screen_convert_color_to_rgb(screen_, &col);
        int best = fallback;
        long best_d = LONG_MAX;
        for (int i = 0; i < 16; ++i) {
            VTermColor p{};
            vterm_state_get_palette_color(state_, i, &p);
            vterm_screen_convert_color_to_rgb(screen_, &p);
            long dr = long(p.rgb.red) - col.rgb.red, dg = long(p.rgb.green) - col.rgb.green,
                 db = long(p.rgb.blue) - col.rgb.blue;
            long d = dr * dr + dg * dg + db * db;
            // The squared distance is enough for comparing. The strict test keeps the lower
            // palette index on a tie.
            if (d < best_d) best_d = d, best = kAnsiToPc[i & 7] + (i >= 8 ? 8 : 0);
        }
        return best;
    };
    int fg = VTERM_COLOR_IS_DEFAULT_FG(&c.fg) ? 7 : pc_colour(c.fg, 7);
    int bg = VTERM_COLOR_IS_DEFAULT_BG(&c.bg) ? 0 : pc_colour(c.bg, 0);
    // Bold brightens only the eight dark colours, so brown 6 becomes yellow 14 and an already
    // bright colour is unchanged.
    if (c.attrs.bold && fg < 8) fg += 8;
    // Swapping after the bold step matters: bold red on black is 12 on 0, then 0 on 12, and the
    // mask below reduces that background to 4.
    if (c.attrs.reverse) std::swap(fg, bg);
    out.fg = fg;
    out.bg = bg & 7;
    out.blink = c.attrs.blink != 0;
    return out;
}

std::string VtermScreen::row_text(int row) const {
    std::string out = row_with_columns(row, nullptr);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string VtermScreen::row_with_columns(int row, std::vector<int>* columns) const {
    std::string out;
    if (row < 1 || row > rows_) return out;
    for (int col = 1; col <= cols_; ++col) {
        VTermScreenCell c{};
        if (!vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c)) break;
        if (c.chars[0] == 0) {
            // The right half of a wide character has no characters of its own.
            if (col > 1 && c.width == 0) continue;
            out += ' ';
        } else {
            for (int k = 0; k < VTERM_MAX_CHARS_PER_CELL && c.chars[k] != 0; ++k) {
                append_utf8(out, static_cast<char32_t>(c.chars[k]));
            }
        }
        if (columns) columns->resize(out.size(), col - 1);
    }
    return out;
}

std::string VtermScreen::screen_text() const {
    std::string out;
    for (int row = 1; row <= rows_; ++row) {
        if (row > 1) out += '\n';
        out += row_text(row);
    }
    return out;
}

// Each row is searched by itself, so a text that wraps onto the next row is not found. Trailing
// blanks are already trimmed, so a text ending in a space may not match at the end of a row.
bool VtermScreen::contains(std::string_view text) const {
    for (int row = 1; row <= rows_; ++row) {
        if (row_text(row).find(text) != std::string::npos) return true;
    }
    return false;
}

void VtermScreen::mark_drawn() {
    cell_new_.assign(cell_new_.size(), false);
}

bool VtermScreen::contains_new(std::string_view text) const {
    for (int row = 1; row <= rows_; ++row) {
        std::vector<int> columns;
        const std::string line = row_with_columns(row, &columns);
        // An occurrence counts when a cell it stands in was written since
        // the mark: a key echoed beside an old prompt does not make the
        // prompt new, while a program that sends only the cells that
        // changed (curses) still shows a changed text as new.
        for (std::size_t at = line.find(text); at != std::string::npos;
             at = line.find(text, at + 1)) {
            for (std::size_t b = at; b < at + text.size(); ++b)
                if (cell_new_[cell_index(row - 1, columns[b])]) return true;
        }
    }
    return false;
}

int VtermScreen::cursor_col() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(state_, &pos);
    return pos.col + 1;
}

int VtermScreen::cursor_row() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(state_, &pos);
    return pos.row + 1;
}

std::string VtermScreen::take_replies() {
    std::string r;
    // Swapping empties the store, so each reply is handed out once.
    r.swap(replies_);
    return r;
}

int VtermScreen::take_bells() {
    int n = bells_;
    bells_ = 0;
    return n;
}
