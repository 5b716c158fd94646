#include "door/program.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "door/ansi.h"
#include "door/caller_charset.h"
#include "door/operator_side.h"
#include "door/output.h"
#include "door/random.h"
#include "door/settings.h"
#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/cp437.h"
#include "platform/door_host.h"
#include "platform/file.h"
#include "platform/program_exit.h"
#include "platform/system.h"
#include "platform/version.h"
#include "text/ascii.h"
#include "text/game_files.h"

namespace {

void print_usage(const BuildProfile& profile) {
    for (const std::string& line : profile.usage_lines) std::cout << line << '\n';
    std::cout.flush();
}

// "-L" and "/L" in any case mean local mode; anything else is a drop file.
std::string session_target(const std::string& argument) {
    const std::string upper = ascii_upper(argument);
    return upper == "-L" || upper == "/L" ? std::string("LOCAL") : argument;
}

// Whose the terminal on the standard streams is.
//
// The local console is drawn on that terminal, and its keys are the
// operator's (hot keys, the shell, the time keys), only when it can be
// nobody's but the operator's:
//   - local mode ("-L"): the operator is the player;
//   - a DOOR32.SYS serial or telnet session whose caller is on a descriptor
//     of its own, not on (or a copy of) standard input, output or error.
// Every other session runs headless with no operator keyboard: a DOS-style
// remote session always has its caller on the standard streams (its driver
// serves them), a DOOR32.SYS session on handle 0, 1, 2 or -1 is a "stdio
// door", and a session that a drop file calls local may still have been
// connected to a caller by the BBS (where a caller can be on the standard
// streams at all: on Windows such a session is the operator's). Nothing of the operator's console
// may reach such a caller, and no byte of theirs may reach an operator key.
//
// The descriptor judged is the one the driver really serves, not line 2 of
// the drop file: a handle that names nothing usable puts the caller on the
// standard streams, whatever number it gave.
std::int64_t caller_descriptor() {
    return session.port ? static_cast<std::int64_t>(session.port->get_handle())
                        : std::int64_t{session.comm_handle};
}

bool caller_on_own_descriptor(const BuildProfile& profile) {
    if (profile.kind != BuildProfile::Kind::door32 || session.local_mode || !session.port)
        return false;
    const std::int64_t caller = caller_descriptor();
    return caller >= 0 && !shares_standard_stream(caller);
}

// Whether standard error is the caller's terminal: a caller on the standard
// streams (every DOS-style remote session; a DOOR32.SYS one on handle -1 or
// a copy of a standard stream) whose terminal standard error also is.
bool caller_owns_standard_error(const BuildProfile& profile) {
    if (session.local_mode) return false;
    if (profile.kind == BuildProfile::Kind::dos)
        return same_open_file(2, 0) || same_open_file(2, 1);
    if (!caller_on_own_descriptor(profile)) return same_open_file(2, 0) || same_open_file(2, 1);
    return same_open_file(2, caller_descriptor());
}

// The fatal I/O-error report is the operator's. Where standard error would
// show it to the caller, it is added to this file in the working folder.
constexpr const char* kReportLog = game_file::door_log;

// Opened as the data files are: a link or a pipe in its place is refused.
void append_report_to_log(const std::string& report) {
    File log;
    if (log.open(kReportLog, File::Mode::append) != 0) return;
    const std::string line = cp437_to_log_text(report) + '\n';
    log.append(line.data(), line.size());
}

// Which way the running session reaches its caller, for the door log: the
// channel its driver serves.
const char* channel_name() {
    return session.local_mode ? "local" : caller_channel_name(session.channel);
}

// Moves to the game folder when the profile works there (ZEP-BBS works in
// its own folder; ZEP-DOS in the one it was started in).
void change_to_game_folder(const BuildProfile& profile) {
    if (profile.change_to_program_dir) {
        if (const std::string dir = program_directory(); !dir.empty()) change_directory(dir);
    }
}

// A refused start, told to the sysop: the event in the door log of the game
// folder, and the line for standard error that it returns (empty where the
// caller may be reading standard error and the log has the line). The line
// is written once the console has given the terminal back.
std::string tell_refused_start(const BuildProfile& profile, const std::string& problem,
                               const std::function<void(std::string_view event)>& log,
                               bool caller_owns_stderr) {
    const std::string event = "start refused: " + problem;
    if (log) log(event);
    if (caller_owns_stderr && log) return "";
    return profile.program_name + ": " + event + "\n";
}

constexpr const char* kMaintenanceLine =
    "The game is closed for maintenance. Please try again later.";

std::unique_ptr<ConsoleBackend> operator_terminal() {
    std::unique_ptr<ConsoleBackend> backend;
    if (standard_streams_are_terminal()) backend = make_terminal_backend();
    return backend;
}

// The console backend once the session has started and the drop file has
// said where the caller is. Local mode took the operator's terminal before
// the start (it asks for the name there); a drop-file session, started
// headless, takes it now when the caller cannot be on it: a caller on a
// descriptor of its own, or a session the drop file calls local where no
// caller can be on the standard streams. Returns true when it changed.
bool choose_console_backend(const BuildProfile& profile, bool local,
                            std::unique_ptr<ConsoleBackend>& backend) {
    if (local) return false;
    const bool local_by_drop_file = session.local_mode && !callers_may_use_standard_streams();
    if (!caller_on_own_descriptor(profile) && !local_by_drop_file) return false;
    std::unique_ptr<ConsoleBackend> terminal = operator_terminal();
    if (!terminal) return false;
    backend->shutdown();
    backend = std::move(terminal);
    return true;
}

}  // namespace

std::string session_start_event() {
    std::string event = "session start: ";
    event += channel_name();
    if (!session.bbs_name.empty()) event += ", BBS " + session.bbs_name;
    // Which build played: a sysop reading the log after an upgrade sees
    // from which session on the new programs ran.
    event += ", Zepboard ";
    event += zep_version();
    return event;
}

std::string session_end_event() {
    std::string event = "session end: ";
    event += session_end_text(session.end_reason);
    if (!session.end_report.empty()) event += ": " + session.end_report;
    return event;
}

int door_program(const BuildProfile& profile, int argc, char** argv,
                 const std::function<void()>& game,
                 const std::function<void(std::string_view event)>& log,
                 const std::function<std::string()>& check) {
    TextConsole console;
    std::unique_ptr<ConsoleBackend> backend;
    session.end_reason = SessionEnd::none;
    session.end_report.clear();
    // Every fatal report is kept for the session's end line. Where the
    // caller owns standard error it goes to zepboard.log instead of the
    // screen: as the end line when the session ran and the log is kept,
    // as a line of its own otherwise.
    bool report_to_log = false;
    std::string sysop_line;  // a refused start's line for standard error
    set_report_writer([&report_to_log, &log](const std::string& report) {
        session.end_report = report;
        if (!report_to_log) {
            std::fputs(report.c_str(), stderr);
            std::fputc('\n', stderr);
            std::fflush(stderr);
        } else if (!log || session.end_reason == SessionEnd::none) {
            append_report_to_log(report);
        }
    });

    const int exit_code = run_program([&]() -> int {
        ansi_reset();
        door_install_hooks();
        install_signal_handlers();
        random_set_16bit_bound(profile.random_bound_16bit);
        session.profile = &profile;
        session.console = &console;
        session.clock = &system_clock();

        if (argc != 2) {
            print_usage(profile);
            return 0;
        }
        const std::string target = session_target(argv[1]);
        const bool local = ascii_upper(target) == "LOCAL";

        // Local mode asks for the name at the console, so its terminal is
        // taken before the session starts; a drop-file session decides once
        // the drop file has said where the caller is.
        if (local) backend = operator_terminal();
        if (!backend) backend = make_headless_backend();
        session.backend = backend.get();
        session.operator_console = local;
        // Every end shows the console's last state before the terminal is
        // given back, so the operator sees how the session ended.
        exit_chain_add([&backend, &console] {
            if (!backend) return;
            backend->present(console);
            backend->shutdown();
        });

        if (const std::uint8_t r = door_start_session(target); r != 0) {
            std::cout << door_start_error_text(r) << '\n';
            std::cout.flush();
            // The log belongs in the game folder, wherever the drop file was.
            change_to_game_folder(profile);
            sysop_line = tell_refused_start(profile, session.start_problem, log, false);
            return 0;
        }

        if (choose_console_backend(profile, local, backend)) {
            session.backend = backend.get();
            session.operator_console = true;
            if (session.hooks.draw_status_line)
                session.hooks.draw_status_line(session.status_help_form);
        }

        report_to_log = caller_owns_standard_error(profile);

        // The data and screen files are found in the program's folder. The
        // change comes after the drop file was read, so that a drop-file path
        // relative to the folder the BBS started us in still names that file.
        change_to_game_folder(profile);
        door_read_settings();

        // What every later step needs is looked at now: a caller is turned
        // away at the door rather than dropped in the middle of a game.
        if (check) {
            if (const std::string problem = check(); !problem.empty()) {
                door_write_line(kMaintenanceLine);
                door_flush_output();
                sysop_line = tell_refused_start(profile, problem, log, report_to_log);
                door_end_session();
                return kFatalIoExitCode;
            }
        }

        // A door log that is a link or a pipe is refused as a data file
        // is, before the session runs: nothing is written through it.
        if (log) {
            File probe;
            if (const int err = probe.open(kReportLog, File::Mode::append); err == kNotRegularFile)
                fatal_io_error("open", kReportLog, err);
        }

        session.end_reason = SessionEnd::running;
        if (log) log(session_start_event());

        // The caller's character set comes from the game folder's setting
        // and the node's variable, or from asking the terminal: after the
        // folder change, before the first screen.
        door_choose_caller_charset();

        game();
        session_ending(SessionEnd::quit);
        door_end_session();
        return 0;
    });

    if (session.end_reason != SessionEnd::none) {
        if (!session.end_report.empty()) {
            session.end_reason = SessionEnd::fatal;
        } else if (session.end_reason == SessionEnd::running) {
            // Every other way out of a running game (leaving the menu, a
            // burnout, declining a new BBS) is the caller's own.
            session.end_reason = SessionEnd::quit;
        }
        if (log) log(session_end_event());
    }

    set_report_writer(nullptr);
    if (backend) backend->shutdown();
    if (!sysop_line.empty()) {
        std::fputs(sysop_line.c_str(), stderr);
        std::fflush(stderr);
    }
    session.port.reset();
    session.backend = nullptr;
    session.console = nullptr;
    session.profile = nullptr;
    return exit_code;
}
