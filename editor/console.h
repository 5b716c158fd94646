// The editor's console layer: coloured text, prompts and line input on the
// local console, for zep-config only.
//
// Its colour codes are not the game's pipe codes: it writes by the editor
// grammar of text/pipe_text.h ("|nn" sets a foreground (01-15) or background
// (16-23) colour, a pair that is no number (or "00") is shown as text, a grave
// accent with one character selects a foreground; no clear-screen or new-line
// codes).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/console_backend.h"

/// The longest line the line editor accepts.
inline constexpr std::size_t kEditorLineMax = 255;

class EditorConsole {
  public:
    /// Works on `console`, shown through and fed by `backend`; both outlive it.
    EditorConsole(TextConsole& console, ConsoleBackend& backend)
        : console_(console), backend_(backend) {}

    TextConsole& screen() { return console_; }

    /// When set, key waits poll and end the program (exit code
    /// kEditorKeyboardGoneExit) as soon as this returns true: the program's
    /// main uses it for hang-up and termination signals.
    std::function<bool()> stop_requested;

    /// Writes `text` with its colour codes interpreted; no line end.
    void write(std::string_view text);
    /// write(), then CR LF (scrolling the window at its bottom).
    void write_line(std::string_view text);
    /// Writes a text kept in the data files (a name, a message line) with its
    /// colour codes, then sets the background back to black: a background code
    /// in the data colours that text only, not the rest of the editor's screens.
    void write_stored(std::string_view text);
    /// Writes bytes as they are, without interpreting codes.
    void write_raw(std::string_view bytes);

    /// Waits for a key in `allowed` (a-z count as A-Z); others are ignored.
    /// Returns the upper-cased key; nothing is echoed.
    char get_choice(std::string_view allowed);
    /// The yes/no question after a prompt the caller wrote: shows `default_answer`
    /// ('Y' or 'N'), takes Y, N or Enter (= the default), replaces the letter
    /// with "Yes" or "No" and ends the line. Returns 'Y' or 'N'.
    char ask_yes_no(char default_answer);
    /// Shows the press-any-key prompt, waits for one key and erases the prompt,
    /// leaving the cursor where the prompt began.
    void press_any_key();
    /// Reads a line with echo (Backspace deletes, Enter ends and moves to the
    /// next line); returns at most `capacity` bytes of it.
    std::string read_text(std::size_t capacity);
    /// Reads a line; blank lines are skipped (the prompt keeps waiting). The
    /// first word is read as a decimal number with an optional sign, the rest
    /// of the line is dropped. Nothing when the word is not a number or does
    /// not fit 32 bits.
    std::optional<std::int32_t> read_number();

    /// Waits for the next character key (presenting the screen first).
    /// Extended keys are dropped. When the keyboard is gone for good the
    /// program ends (program_end).
    int wait_key();

  private:
    void set_foreground(int color);
    void set_background(int color);
    /// The raw line editor behind read_text and read_number.
    std::string read_line();

    TextConsole& console_;
    ConsoleBackend& backend_;
    bool last_was_cr_ = false;
};

/// Exit code when the keyboard closes under the editor (the terminal went away).
inline constexpr int kEditorKeyboardGoneExit = 1;

/// The first 80 bytes of `text` with a-z turned into A-Z.
std::string editor_upper_case(std::string_view text);
