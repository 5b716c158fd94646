// A door session for tests: the global session and the ANSI interpreter are
// reset, and the session runs on an in-memory console, a scripted keyboard,
// a FakeClock and (for a remote caller) a MemoryPort. Every layer above the
// door uses it.
//
//   class StoreTest : public DoorFixture {};
//   TEST_F(StoreTest, BuysRam) {
//       start_remote();
//       type_caller("r4\r");
//       ...
//       EXPECT_TRUE(caller_screen_contains("You now have"));
//   }
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "comm/memory_port.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/program_exit.h"
#include "platform/scripted_backend.h"
#include "support/fake_clock.h"
#include "support/vterm_screen.h"

/// How the fixture's session is set up.
struct SessionSetup {
    std::string real_name = "Test Caller";
    std::string alias = "Tester";
    std::int16_t minutes = 60;  ///< time left when the session starts
    bool ansi = true;
    std::uint8_t comm_type = 2;  ///< remote only: 1 serial, 2 telnet
    std::int32_t baud = 38400;
    std::uint8_t page_length = 24;
    /// The local keyboard is the operator's (false: a caller on the standard
    /// streams, so there are no hot keys and no status line).
    bool operator_console = true;
    /// Whether the scripted backend says it is a real terminal.
    bool operator_terminal = true;
    /// The clock at the start (a Wednesday noon by default).
    LocalTime start{2026, 12, 23, 3, 12, 0, 0, 0};
};

class DoorFixture : public ::testing::Test {
  protected:
    DoorFixture();
    ~DoorFixture() override;

    /// A running local session (as after "-L" and the name prompt): local
    /// window rows 1-24, time set, status line drawn. `setup.minutes` is used
    /// as given (a real local session has 999).
    void start_local(const SessionSetup& setup = local_setup());
    /// A running remote session with a MemoryPort as the caller's connection.
    MemoryPort& start_remote(const SessionSetup& setup = SessionSetup{});
    static SessionSetup local_setup();

    // --- keys ------------------------------------------------------------------
    /// Queues bytes as typed by the remote caller.
    void type_caller(std::string_view bytes);
    /// Queues plain keys on the local (operator's) keyboard.
    void type_operator(std::string_view keys);
    /// Queues an extended local key (see scan:: in console_backend.h).
    void press_operator(int scan_code);

    // --- what people see -------------------------------------------------------
    /// Every byte sent to the caller so far (empty in a local session).
    std::string caller_bytes() const;
    /// Returns and forgets the bytes sent to the caller so far.
    std::string take_caller_bytes();
    /// A fresh 80 x 25 terminal showing everything sent to the caller so far.
    /// `rows` = 24 gives a terminal of the output window's height, which
    /// scrolls exactly where the operator's window does.
    std::unique_ptr<VtermScreen> caller_screen(int rows = 25) const;
    /// True when the caller's rendered screen has `text` (UTF-8) on some row.
    bool caller_screen_contains(std::string_view text) const;
    /// Row `row` (1-based) of the operator's console as UTF-8, trailing
    /// spaces removed.
    std::string operator_row(int row) const;
    /// True when some row of the operator's console contains `text`.
    bool operator_screen_contains(std::string_view text) const;
    /// All 25 operator rows joined with "\n" (for failure messages).
    std::string operator_screen() const;

    /// Runs `body`, which must end the program; returns the ProgramEnd. Fails
    /// the test (and returns exit code -1) when `body` returns normally.
    ProgramEnd expect_program_end(const std::function<void()>& body);

    // --- the parts -------------------------------------------------------------
    TextConsole& console() { return *console_; }
    ScriptedBackend& backend() { return *backend_; }
    FakeClock& clock() { return *clock_; }
    /// The caller's connection. The session holds a driver that forwards to
    /// it, so it stays readable after door_end_session released the driver.
    MemoryPort& port() { return *port_; }
    /// The profile the session points at (door32 kind, default idle).
    BuildProfile& profile() { return profile_; }

  private:
    void prepare(const SessionSetup& setup);

    std::unique_ptr<TextConsole> console_;
    std::unique_ptr<ScriptedBackend> backend_;
    std::unique_ptr<FakeClock> clock_;
    std::unique_ptr<MemoryPort> port_;
    BuildProfile profile_;
};
