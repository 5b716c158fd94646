// Creating the driver for a remote caller, from what the drop file says.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "comm/caller_port.h"

/// The way a caller reaches the door: what a drop file asks for, and once the
/// driver is open, what it really serves.
enum class CallerChannel : std::uint8_t {
    local,             // no caller's line: the operator plays
    telnet,            // a connected socket the door speaks telnet on
    raw_socket,        // a socket whose telnet the BBS (or the game server) decodes
    serial,            // a serial line or a terminal of its own
    standard_streams,  // the caller on standard input and output (a "stdio door")
    fossil,            // the DOS-style build's emulated FOSSIL driver
};

/// The channel's name in the door log: "local", "telnet", "plain socket",
/// "serial", "stdio" or "FOSSIL".
const char* caller_channel_name(CallerChannel channel);

/// What DOOR32.SYS line 1 asks for: comm type 0 local, 1 serial, 2 telnet.
/// Types 0 and 2 ask for raw_socket instead when `bbs_decodes_telnet`: line
/// 4 names a BBS that proxies the socket with telnet already decoded. No
/// channel for any other type.
std::optional<CallerChannel> door32_channel(int comm_type, bool bbs_decodes_telnet);

/// DOOR32.SYS: the driver for the channel line 1 asks for (local, serial,
/// telnet or raw_socket) and the handle on line 2. A connected socket gets
/// telnet handling (plain bytes on POSIX for raw_socket), a terminal a plain
/// byte stream; a handle of -1, a handle of 0 that is no socket, a handle
/// that names no open descriptor, and local put the caller on the standard
/// streams (keys from standard input, bytes to standard output). Returns an
/// opened driver, and in `served` (when given) the channel it serves: telnet,
/// raw_socket, serial (a terminal that is no standard stream) or
/// standard_streams. nullptr, with `served` untouched, when no caller can be
/// reached that way (start result 4 for serial and telnet; local then stays a
/// local session).
std::unique_ptr<CallerPort> open_door32_port(CallerChannel channel, std::int64_t handle,
                                             CallerChannel* served = nullptr);

/// DOS-style drop files: the FOSSIL driver on COM port `port` at `rate`,
/// 8 data bits, no parity, 1 stop bit, behind its slot table's adapter
/// (comm/comm_port.h). nullptr when no driver answers.
std::unique_ptr<CallerPort> open_dos_port(int port, std::int32_t rate);
