// A terminal screen for tests: the bytes a program sends are rendered the way
// a person's terminal would show them, through libvterm.
//
// Two kinds of input: what a BBS caller receives (code page 437 with ANSI
// sequences, where a form feed clears the screen) and what a program writes to
// an ordinary UTF-8 terminal (the operator's console through ncurses).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

/// One character cell as seen on screen, in PC colour numbers.
struct ScreenCell {
    char32_t ch = U' ';
    int fg = 7;  ///< 0-15: PC colour number, bold folded into the bright colours
    int bg = 0;  ///< 0-7 (a bright background reads as its dark colour)
    bool blink = false;
    bool operator==(const ScreenCell&) const = default;
};

class VtermScreen {
  public:
    enum class Input {
        cp437,  ///< a BBS caller's stream: code page 437 bytes, ANSI, FF clears
        utf8,   ///< an ordinary terminal's stream (UTF-8 text, xterm sequences)
    };

    explicit VtermScreen(int cols = 80, int rows = 25, Input input = Input::cp437);
    ~VtermScreen();
    VtermScreen(const VtermScreen&) = delete;
    VtermScreen& operator=(const VtermScreen&) = delete;

    /// Renders `bytes` (any split: a sequence or character cut between two
    /// calls is completed by the next).
    void feed(std::string_view bytes);

    /// Changes the size, as a terminal window does when dragged.
    void resize(int cols, int rows);

    int cols() const { return cols_; }
    int rows() const { return rows_; }

    /// Row `row` (1-based) as UTF-8 with trailing spaces removed; "" outside.
    std::string row_text(int row) const;
    /// Every row joined with "\n" (trailing spaces of each row removed).
    std::string screen_text() const;
    /// True when some row contains `text` (UTF-8).
    bool contains(std::string_view text) const;
    /// From now on every cell counts as drawn before: contains_new() looks
    /// only at cells the program writes to after this call (a row scrolled
    /// keeps what it was; a cell written to, erased included, is new).
    void mark_drawn();
    /// True when `text` stands on some row where at least one of its cells
    /// was written since mark_drawn(): a key echoed beside an old prompt
    /// leaves the prompt old, a text whose changed part alone was sent
    /// (as curses does) is new.
    bool contains_new(std::string_view text) const;
    /// The cell at column `col`, row `row` (1-based); a blank cell outside.
    ScreenCell cell(int col, int row) const;
    /// Cursor position, 1-based.
    int cursor_col() const;
    int cursor_row() const;

    /// The bytes the terminal sent back (answers to cursor-position and
    /// device-attribute queries), emptied by the call.
    std::string take_replies();
    /// Counts BEL characters rendered since the last call, and resets it.
    int take_bells();

  private:
    void push(std::string_view utf8);
    /// Row `row` as UTF-8, trailing spaces kept; with `columns`, the 0-based
    /// column each byte of it stands in.
    std::string row_with_columns(int row, std::vector<int>* columns) const;
    static void on_output(const char* s, std::size_t len, void* self);
    static int on_bell(void* self);
    // libvterm's damage and moverect callbacks (its rectangle type is
    // anonymous, so they live in the .cpp file and reach in from there).
    struct Callbacks;
    friend struct Callbacks;

    enum class EscState { none, escape, csi };

    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermState* state_ = nullptr;
    int cols_, rows_;
    Input input_;
    std::string replies_;
    int bells_ = 0;
    std::size_t cell_index(int row, int col) const {  // 0-based
        return static_cast<std::size_t>(row) * static_cast<std::size_t>(cols_) +
               static_cast<std::size_t>(col);
    }
    std::vector<bool> cell_new_;  // per cell, row by row: written since mark_drawn()
    EscState esc_state_ = EscState::none;
    std::string csi_params_;
};
