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
    /// From now on every row counts as drawn before: contains_new() looks
    /// only at rows the program writes to after this call (a row scrolled
    /// keeps what it was; a row written to, erased included, is new).
    void mark_drawn();
    /// True when some row written to since mark_drawn() contains `text`.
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
    std::vector<bool> row_new_;  // per row: written to since mark_drawn()
    EscState esc_state_ = EscState::none;
    std::string csi_params_;
};
