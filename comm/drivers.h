// Creating the driver for a remote caller, from what the drop file says.
#pragma once

#include <cstdint>
#include <memory>

#include "comm/comm_port.h"

/// DOOR32.SYS: comm type 1 (serial) or 2 (telnet) on the inherited handle.
/// Returns an opened driver, or nullptr when the handle cannot serve as that
/// kind of connection (the session then refuses with start result 4).
std::unique_ptr<CommPort> open_door32_port(int comm_type, std::int64_t handle);

/// DOS-style drop files: the FOSSIL driver on COM port `port` at `rate`,
/// 8 data bits, no parity, 1 stop bit. nullptr when no driver answers.
std::unique_ptr<CommPort> open_dos_port(int port, std::int32_t rate);
