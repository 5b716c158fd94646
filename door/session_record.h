// The one global DoorSession record of the caller's session and what every
// unit of the door reads through it (defined in session_record.cpp): below
// the session's start and end (session.h), which use the units that read it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/caller_port.h"
#include "comm/drivers.h"
#include "door/caller_keys.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/console_backend.h"

struct DoorSession;

/// How a session ended, recorded where it ends (the first reason counts), for
/// whatever the program does last: the game's end of session (which keeps
/// the player's progress), the door log.
enum class SessionEnd {
    none,             // not started (a usage text, a refused drop file)
    running,          // started, not ended yet
    quit,             // the caller left the game
    hangup,           // the caller's connection was lost
    time_up,          // the caller's time ran out
    inactivity,       // no key for too long
    kicked,           // the operator's kick key
    terminated,       // ended by the system (a termination signal)
    game_full,        // a new player found no free slot
    already_playing,  // the caller plays on another node now
    fatal,            // the fatal I/O-error report
};

/// A test seam, and no extension point: the door's procedures for the
/// events of a session (carrier lost, inactivity, the status line, chat,
/// the time warnings, kick, the -More- prompt, the shell). The door installs
/// its own (door_install_hooks, operator_side.h) and nothing in the
/// programs replaces them; tests and the fuzz harness do, to see an event
/// happen or to keep it from ending their process.
struct DoorHooks {
    std::function<void()> on_carrier_lost;
    std::function<void()> on_inactivity;
    std::function<void(bool help_form)> draw_status_line;
    std::function<void()> chat;
    std::function<void()> on_five_minute_warning;
    std::function<void()> on_time_expired;
    std::function<void()> kick;
    std::function<std::uint8_t()> more_prompt;
    std::function<void()> shell;
};

/// Which drop files, driver, usage text and random bound a build uses. Each
/// executable's main() passes one; both live in one test binary.
struct BuildProfile {
    enum class Kind { door32, dos };
    Kind kind = Kind::door32;
    /// Usage text, line by line, printed when the arguments are wrong.
    std::vector<std::string> usage_lines;
    /// Change to the program's own folder before anything else.
    bool change_to_program_dir = false;
    /// The program's name in what it tells the sysop ("ZEP-BBS: start
    /// refused: ..." on standard error and in the door log).
    std::string program_name = "ZEP-BBS";
    /// The DOS-style random generator takes a 16-bit bound.
    bool random_bound_16bit = false;
    /// Creates and opens the driver for a remote caller, or returns nullptr
    /// when the connection cannot be used (start result 4). Unset: no remote
    /// caller can be served.
    std::function<std::unique_ptr<CallerPort>(DoorSession&)> open_port;
    /// Gives the processor away for a moment inside the key wait; may return
    /// early when input arrives, and may take up to the session's
    /// idle_budget_ms when it can wake on input. Unset: the session's default
    /// idle.
    std::function<void(DoorSession&)> idle;
};

struct DoorSession {
    // From the drop file (or local mode).
    // The caller's channel: what the drop file asks for until the driver is
    // open, then what it serves (comm/drivers.h).
    CallerChannel channel = CallerChannel::local;
    std::int32_t comm_handle = 0;  // descriptor, or DOS COM port number
    std::int32_t baud = 38400;
    bool local_mode = true;
    std::string real_name;         // up to 30
    std::string alias;             // up to 30
    std::int16_t time_left = 999;  // minutes when the door starts
    std::uint8_t ansi_mode = 1;    // 1 = ANSI
    std::uint8_t page_length = 24;
    bool game_server = false;  // players of many boards (DropFileInfo)
    std::int32_t node = 0;     // 0 when the drop file names none
    std::string bbs_name;      // as the drop file names it

    /// How long the key wait's idle call may sleep at most: the time until the
    /// key wait has something to do (set before each call).
    int idle_budget_ms = 30;

    /// Seconds without a key before the session ends (zep-bbs.cfg's
    /// "inactivity", door_read_settings; 180 unless it says otherwise).
    int inactivity_seconds = 180;

    /// How the session ended (set by whatever ends it; the first one counts).
    SessionEnd end_reason = SessionEnd::none;
    /// The fatal report that ended the session, when one did.
    std::string end_report;
    /// Why door_start_session refused the start, for the sysop: the file,
    /// the line where there is one, and the reason
    /// ("/bbs/node1/door32.sys, line 2: not a number").
    std::string start_problem;
    /// What the caller's terminal shows (door_choose_caller_charset).
    CallerCharset charset = CallerCharset::cp437;

    std::unique_ptr<CallerPort> port;
    DoorHooks hooks;

    // Input and timing state.
    bool key_from_local = false;
    // The caller's bytes on their way to keys: the one queue they wait in
    // and the one decoder (read from the line by caller_receive).
    CallerKeys caller_keys;
    // Monotonic clock: until when the answer to a cursor-position question
    // the charset probe gave up on may still come (0: none owed).
    std::uint64_t late_answer_until_ms = 0;
    std::uint64_t last_activity_ms = 0;  // monotonic clock, at the last key wait
    std::int16_t next_status_minute = 0;
    bool status_help_form = false;
    bool in_chat = false;
    bool warned_five = false;
    std::int16_t limit_start = 0, limit_end = 0;
    // The clock's minute and the monotonic clock at the last look at the
    // time left, to tell midnight and a clock that was set from time passing.
    std::int16_t minute_seen = 0;
    std::uint64_t monotonic_seen_ms = 0;

    /// Whether the local keyboard belongs to the operator: false whenever the
    /// caller may be on the standard streams, so a caller can never reach the
    /// operator's hot keys, the shell or the status line.
    bool operator_console = true;

    // The platform the session runs on (set before door_start_session).
    TextConsole* console = nullptr;
    ConsoleBackend* backend = nullptr;
    Clock* clock = nullptr;
    const BuildProfile* profile = nullptr;
};

/// The one session of the program.
extern DoorSession session;

/// The clock of session `s`: the one a test set, else the system's.
Clock& clock_of(const DoorSession& s);
/// The clock of the session (clock_of(session)).
Clock& door_clock();

/// Whether the caller is on a line (not local play).
bool caller_on_line();

/// Shows the operator's console copy, where there is a console to show.
void present_console();
