#include "door/session.h"

#include <algorithm>
#include <iostream>

#include "door/drop_files.h"
#include "door/local_login.h"
#include "door/time_allowance.h"
#include "platform/door_host.h"
#include "platform/program_exit.h"
#include "platform/system.h"
#include "text/ascii.h"

std::uint64_t door_inactivity_ms() {
    return static_cast<std::uint64_t>(std::max(session.inactivity_seconds, 1)) * 1000ULL;
}

bool door_send_stalled(std::uint64_t stalled_ms) {
    return hangup_received() || terminate_received() || stalled_ms >= door_inactivity_ms() ||
           door_time_left() <= 0;
}

namespace {

constexpr std::uint8_t kUnknownType = 3;
constexpr std::uint8_t kPortFailed = 4;

BuildProfile::Kind profile_kind() {
    return session.profile ? session.profile->kind : BuildProfile::Kind::door32;
}

void adopt(const DropFileInfo& info) {
    session.channel = info.channel;
    session.comm_handle = info.comm_handle;
    session.baud = info.baud;
    session.local_mode = info.local_mode;
    session.real_name = info.real_name;
    session.alias = info.alias;
    session.time_left = info.time_left;
    session.ansi_mode = info.ansi_mode;
    session.page_length = info.page_length;
    session.game_server = info.game_server;
    session.node = info.node;
    session.bbs_name = info.bbs_name;
}

// The operator types the player's name. Nobody there to type one (standard
// input ended, the terminal hung up) ends the program as an orderly end.
void start_local_mode() {
    ConsoleBackend* keyboard =
        session.operator_console && session.backend && session.backend->is_operator_terminal()
            ? session.backend
            : nullptr;
    std::string name;
    const LineSource standard_input = [](std::string& line) {
        return read_standard_input_line(line, 255);
    };
    if (!read_local_name(session.console, keyboard, standard_input, keyboard ? nullptr : &std::cout,
                         name))
        program_end(0);
    session.channel = CallerChannel::local;
    session.comm_handle = 0;
    session.real_name = name;
    session.alias = name;
    session.time_left = 999;
    session.ansi_mode = 1;
    session.baud = 38400;
    session.page_length = 24;
    session.local_mode = true;
    session.node = 0;
    session.bbs_name.clear();
    session.game_server = false;
}

// A DOOR32.SYS type other than 0, 1 and 2 names no channel and is refused
// like a driver that cannot open; the refusal says why in
// session.start_problem (after the drop file's path).
bool refuse_unknown_comm_type(const DropFileInfo& info, const std::string& drop_file) {
    if (profile_kind() != BuildProfile::Kind::door32 || door32_channel(info.comm_type, false))
        return false;
    session.start_problem = drop_file + ", line 1: comm type " + std::to_string(info.comm_type) +
                            " is none of 0 (local), 1 (serial) and 2 (telnet)";
    return true;
}

// Creates and opens the caller's driver; a refusal says why in
// session.start_problem (after the drop file's path).
bool open_remote_port(const std::string& drop_file) {
    if (session.profile && session.profile->open_port)
        session.port = session.profile->open_port(session);
    if (session.port) return true;
    if (profile_kind() == BuildProfile::Kind::door32) {
        session.start_problem = drop_file + ", line 2: handle " +
                                std::to_string(session.comm_handle) +
                                " is no connected socket or terminal this door was given";
    } else {
        session.start_problem = drop_file + ": port " + std::to_string(session.comm_handle) +
                                ": the caller's line could not be opened";
    }
    return false;
}

std::string problem_text(const std::string& path, const DropFileProblem& problem) {
    std::string text = path;
    if (problem.line > 0) text += ", line " + std::to_string(problem.line);
    return text + ": " + problem.reason;
}

// BBSes on Linux write DOOR32.SYS comm type 0 for connected callers too: a
// socket handle on line 2, or the caller on the standard streams of a "stdio
// door" (handle 0 or -1). The DOS-style files likewise say "COM0" (or a
// remote flag of 0) where the BBS has no serial port to name, while the
// caller is on the standard streams that the emulated FOSSIL driver serves.
// When the driver family finds a live connection there, the session serves
// it as a remote caller; when there is none, the session stays local as the
// drop file says.
void adopt_caller_of_local_drop_file() {
    if (!session.profile || !session.profile->open_port) return;
    const bool dos = profile_kind() == BuildProfile::Kind::dos;
    const std::int32_t named_port = session.comm_handle;
    // The emulated driver serves the same line on every port; a file that
    // names none is served as the first.
    if (dos && named_port <= 0) session.comm_handle = 1;
    session.port = session.profile->open_port(session);
    if (session.port) {
        session.local_mode = false;
    } else {
        session.comm_handle = named_port;
    }
}

}  // namespace

const char* session_end_text(SessionEnd end) {
    switch (end) {
        case SessionEnd::none:
            return "not started";
        case SessionEnd::running:
            return "still running";
        case SessionEnd::quit:
            return "quit";
        case SessionEnd::hangup:
            return "hang-up";
        case SessionEnd::time_up:
            return "time used up";
        case SessionEnd::inactivity:
            return "inactivity";
        case SessionEnd::kicked:
            return "kicked by the operator";
        case SessionEnd::terminated:
            return "ended by the system";
        case SessionEnd::game_full:
            return "game full";
        case SessionEnd::already_playing:
            return "already playing on another node";
        case SessionEnd::fatal:
            return "fatal report";
    }
    return "unknown";
}

void session_ending(SessionEnd reason) {
    if (session.end_reason == SessionEnd::none || session.end_reason == SessionEnd::running)
        session.end_reason = reason;
}

std::uint8_t door_start_session(const std::string& argument) {
    const std::string upper = ascii_upper(argument);
    session.start_problem.clear();
    if (upper == "LOCAL") {
        start_local_mode();
    } else {
        DropFileKind kind;
        if (!drop_file_kind_for(profile_kind(), upper, kind)) {
            session.start_problem = argument + ": names no drop file this door reads (" +
                                    (profile_kind() == BuildProfile::Kind::door32
                                         ? std::string("DOOR32.SYS")
                                         : std::string("DOOR.SYS, CHAIN.TXT or DORINFOn.DEF")) +
                                    ")";
            return kUnknownType;
        }
        DropFileInfo info;
        DropFileProblem problem;
        // The file is opened by the path as given: only the type is matched
        // on the upper-cased text, so case-sensitive file systems work.
        if (const std::uint8_t r = read_drop_file(kind, argument, info, &problem);
            r != kDropFileOk) {
            session.start_problem = problem_text(argument, problem);
            return r;
        }
        adopt(info);
        if (refuse_unknown_comm_type(info, argument)) return kPortFailed;
    }

    if (!session.local_mode && !open_remote_port(argument)) {
        session.port.reset();
        return kPortFailed;
    }
    if (session.local_mode && upper != "LOCAL") adopt_caller_of_local_drop_file();
    if (session.port) session.port->set_send_stall_proc(door_send_stalled);
    door_set_time_left(session.time_left);
    session.next_status_minute = minutes_since_midnight();
    if (session.console) session.console->set_window(1, 1, 80, 24);
    if (session.hooks.draw_status_line) session.hooks.draw_status_line(session.status_help_form);
    return 0;
}

void door_end_session() {
    if (session.port) {
        // A DOS-style driver is closed; a DOOR32.SYS handle belongs to the BBS
        // and stays open (the driver's destructor stops its workers only).
        if (profile_kind() == BuildProfile::Kind::dos) session.port->close();
        session.port.reset();
    }
    if (TextConsole* console = session.console) {
        console->set_text_attr(7);
        console->set_window(1, 1, 80, 25);
        console->goto_xy(1, 25);
        console->put_char('\r');
        console->put_char('\n');
        if (session.backend) session.backend->present(*console);
    }
}

[[noreturn]] void door_end(SessionEnd reason) {
    session_ending(reason);
    door_end_session();
    program_end(0);
}

bool session_end_keeps_progress(SessionEnd end) {
    switch (end) {
        case SessionEnd::running:
        case SessionEnd::quit:
        case SessionEnd::hangup:
        case SessionEnd::time_up:
        case SessionEnd::inactivity:
        case SessionEnd::kicked:
        case SessionEnd::terminated:
            return true;
        default:
            return false;
    }
}

const char* door_start_error_text(std::uint8_t result) {
    switch (result) {
        case 1:
            return "ERROR: Drop file not found.";
        case 2:
            return "ERROR: Error reading drop file";
        case 3:
            return "ERROR: Unknown drop file type";
        case 4:
            return "ERROR: Unable to open communications port";
        default:
            return "";
    }
}
