// Creating the driver for a remote caller, from what the drop file says.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/comm_port.h"

/// DOOR32.SYS: the driver for comm type 0, 1 or 2 and the handle on line 2.
/// A connected socket gets telnet handling (plain bytes on POSIX when
/// `bbs_decodes_telnet`: the BBS proxies it with telnet already decoded), a
/// terminal a plain byte stream; a handle of -1, a handle of 0 that is no
/// socket, a handle that names no open descriptor, and comm type 0 put the
/// caller on the standard streams (keys from standard input, bytes to
/// standard output). Returns an opened driver, or nullptr when no caller can
/// be reached that way (start result 4 for types 1 and 2; type 0 then stays
/// a local session).
std::unique_ptr<CommPort> open_door32_port(int comm_type, std::int64_t handle,
                                           bool bbs_decodes_telnet = false);

/// DOS-style drop files: the FOSSIL driver on COM port `port` at `rate`,
/// 8 data bits, no parity, 1 stop bit. nullptr when no driver answers.
std::unique_ptr<CommPort> open_dos_port(int port, std::int32_t rate);
