// Presenting the local console and reading the operator's keyboard.
//
// The backend shows a TextConsole somewhere (a real terminal through ncursesw,
// nowhere when the program has no terminal, a script in tests) and is the one
// source of local keys. Keys use the PC convention: read_key() gives a byte;
// 0 means an extended key whose scan code the next read_key() returns.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/console.h"

/// Scan codes of the extended keys the door and editor care about.
namespace scan {
constexpr int alt_j = 36, alt_k = 37, alt_z = 44, alt_c = 46;
constexpr int alt_minus = 130, alt_equals = 131;
constexpr int f1 = 59, home = 71, up = 72, page_up = 73, left = 75, right = 77;
constexpr int end = 79, down = 80, page_down = 81, insert = 82, del = 83;
}  // namespace scan

class ConsoleBackend {
  public:
    virtual ~ConsoleBackend() = default;

    /// Shows the console's current state (only what changed since the last
    /// call, on a real terminal). Cheap when nothing changed.
    virtual void present(const TextConsole& console) = 0;

    /// True when a key is waiting (never blocks).
    virtual bool key_pressed() = 0;
    /// The next key byte, waiting for one if needed; 0 for an extended key,
    /// whose scan code the next call returns. -1 when there is no keyboard
    /// (headless) or the terminal's input has ended.
    virtual int read_key() = 0;
    /// Waits at most `timeout_ms` for a key; true when one is waiting.
    virtual bool wait_key(int timeout_ms) = 0;
    /// True when wait_key() sleeps until a key or a signal the program
    /// handles, so the key wait may give it all the time until its next
    /// piece of work; false for a backend that is looked at in short slices.
    virtual bool wakes_on_key() const { return false; }
    /// True once the keyboard is gone for good (the terminal's input ended):
    /// read_key() gives -1 from then on. A wait_key() during which the input
    /// ends returns false at once; later ones wait out their time.
    virtual bool input_ended() const { return false; }
    /// A handle (a descriptor on POSIX) that is ready when a key may be read,
    /// for a wait on it together with the caller's line; -1 when the backend
    /// cannot be waited on that way just now (a key half-read, say).
    virtual std::intptr_t key_wait_handle() { return -1; }

    /// True when this backend is a real terminal the operator sits at, so its
    /// keys are the operator's (hot keys, shell). False when headless.
    virtual bool is_operator_terminal() const = 0;

    /// Gives the terminal back to the system (before a shell runs) and takes
    /// it again afterwards, redrawing everything.
    virtual void suspend() = 0;
    virtual void resume() = 0;
    /// After suspend(): clears the screen the shell is about to run on (the
    /// terminal's own, not the door's picture) and writes `text` there.
    virtual void show_before_shell(std::string_view text) { (void)text; }

    /// Restores the terminal for good (program end). Safe to call twice.
    virtual void shutdown() = 0;
};

/// A backend on the terminal of standard input/output (ncursesw), or nullptr
/// when they are not a terminal.
std::unique_ptr<ConsoleBackend> make_terminal_backend();

/// A backend that shows nothing and has no keyboard.
std::unique_ptr<ConsoleBackend> make_headless_backend();
