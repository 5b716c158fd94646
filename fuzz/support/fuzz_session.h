// What every fuzz target shares: a door session on an in-memory console, a
// scripted keyboard, a FakeClock and a MemoryPort for the caller, rebuilt for
// each input, plus checks of the 80 x 25 model and a private work folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "comm/memory_port.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/scripted_backend.h"
#include "support/fake_clock.h"

/// Stops the run with a message on standard error; libFuzzer then keeps the
/// input that broke the invariant.
[[noreturn]] void fuzz_fail(const char* what);

#define FUZZ_CHECK(cond)                                                    \
    do {                                                                    \
        if (!(cond)) fuzz_fail(__FILE__ ":" FUZZ_STR(__LINE__) ": " #cond); \
    } while (0)
#define FUZZ_STR(x) FUZZ_STR2(x)
#define FUZZ_STR2(x) #x

/// A fresh remote session whose caller types `keys`. When the keys run out
/// the carrier drops, so every key wait ends (with a ProgramEnd) instead of
/// waiting for ever. The operator's hot keys (shell, kick, chat) fail the run
/// when reached: no caller byte may ever get to them.
class FuzzSession {
  public:
    explicit FuzzSession(std::string_view keys);
    ~FuzzSession();
    FuzzSession(const FuzzSession&) = delete;
    FuzzSession& operator=(const FuzzSession&) = delete;

    TextConsole& console() { return *console_; }
    MemoryPort& port() { return *port_; }
    /// Checks that the window lies on the screen and the cursor in the window.
    void check_console() const;

  private:
    std::unique_ptr<TextConsole> console_;
    std::unique_ptr<ScriptedBackend> backend_;
    std::unique_ptr<FakeClock> clock_;
    MemoryPort* port_ = nullptr;
    BuildProfile profile_;
};

/// Checks the window and cursor of any console model.
void check_console_bounds(const TextConsole& console);

/// Moves the process into a private empty folder once (under the system's
/// temporary folder) so targets that read files by their game names work on
/// their own copies. Returns the folder.
const std::string& fuzz_work_dir();

/// Writes `bytes` to `name` in the current folder, replacing it.
void fuzz_write_file(const std::string& name, std::string_view bytes);
/// The whole content of `name` ("" when it cannot be read).
std::string fuzz_read_file(const std::string& name);
/// Removes `name` when present.
void fuzz_remove_file(const std::string& name);
