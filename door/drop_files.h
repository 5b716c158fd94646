// Drop files: what a BBS writes about the caller before it starts the door.
//
// The parsers are pure functions over the file's text, so every format, every
// field and every truncation is tested without files. read_drop_file() adds
// the one file access: a bounded read of a regular file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "comm/drivers.h"
#include "door/session_record.h"

/// The drop-file formats the door understands.
enum class DropFileKind { door32_sys, door_sys, chain_txt, dorinfo };

/// The fields a drop file gives; the rest of DoorSession is not in them.
struct DropFileInfo {
    std::uint8_t comm_type = 0;
    std::int32_t comm_handle = 0;
    std::int32_t baud = 0;
    bool local_mode = true;
    std::string real_name;  // cut to 30
    std::string alias;      // cut to 30
    std::int16_t time_left = 0;
    std::uint8_t ansi_mode = 0;
    std::uint8_t page_length = 24;
    /// The channel the file asks for: DOOR32.SYS line 1 (comm/drivers.h
    /// door32_channel: raw_socket where the BBS named on line 4 proxies the
    /// caller's socket with telnet already decoded and re-escapes what the
    /// door sends, so the socket carries plain bytes); fossil for a remote
    /// caller of a DOS-style file; local otherwise (and for a DOOR32.SYS comm
    /// type of none of 0, 1 and 2, which comm_type keeps for the refusal).
    /// Whether a caller is named at all is local_mode.
    CallerChannel channel = CallerChannel::local;
    /// DOOR32.SYS only: the game server (text/board_identity.h) started the
    /// door; its players come from many boards, each real name "Name@TAG".
    /// The server relays plain bytes too (a raw_socket channel).
    bool game_server = false;
    /// The node the caller is on (0 when the file does not say) and the BBS
    /// the file names (its software on DOOR32.SYS line 4, the board's name
    /// in CHAIN.TXT and DORINFOn.DEF; empty when it names none).
    std::int32_t node = 0;
    std::string bbs_name;
};

/// Why a drop file was refused, for the sysop: the line (1-based; 0 where
/// the fault is the whole file) and what is wrong, in words ("not a number",
/// or the system's reason such as "Permission denied").
struct DropFileProblem {
    int line = 0;
    std::string reason;
};

/// Results shared with door_start_session.
constexpr std::uint8_t kDropFileOk = 0;
constexpr std::uint8_t kDropFileNotFound = 1;
constexpr std::uint8_t kDropFileReadError = 2;

/// Longest name or alias kept.
constexpr std::size_t kDropNameLength = 30;
/// No drop file is larger than this; a larger one is not a drop file.
constexpr std::size_t kDropFileMaxBytes = 64 * 1024;
/// No line of a drop file is longer than this.
constexpr std::size_t kDropLineMaxBytes = 255;

/// Which reader the (already upper-cased) argument names for a profile, by
/// substring search, first match wins. False when it names none ("LOCAL" is
/// not a drop file either; the caller checks it first).
bool drop_file_kind_for(BuildProfile::Kind profile, std::string_view upper_argument,
                        DropFileKind& kind);

/// Parses drop-file text (CR LF or LF line ends, an end-of-file byte 26 ends
/// the text). Returns kDropFileOk with `info` filled, or kDropFileReadError
/// when the text is not a usable drop file of that kind: control bytes, a
/// line longer than kDropLineMaxBytes, no caller's name, and for DOOR32.SYS a
/// missing line or a number line that is not a number. DOS-style files may
/// end early: their missing lines read as empty.
/// When it refuses the text and `problem` is given, says which line and why.
std::uint8_t parse_drop_file(DropFileKind kind, std::string_view text, DropFileInfo& info,
                             DropFileProblem* problem = nullptr);

/// Reads the drop file at `path` (opened exactly as given) and parses it.
/// kDropFileNotFound when it is missing or not a regular file (a directory, a
/// device, a pipe); kDropFileReadError when reading fails, it is larger than
/// kDropFileMaxBytes, or parse_drop_file refuses it.
/// When it refuses the file and `problem` is given, says why (the system's
/// reason for a file that cannot be opened or read).
std::uint8_t read_drop_file(DropFileKind kind, const std::string& path, DropFileInfo& info,
                            DropFileProblem* problem = nullptr);
