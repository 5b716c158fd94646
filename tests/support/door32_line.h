// Opening the DOOR32.SYS driver from the numbers a drop file writes: line 1's
// comm type (none of 0, 1 and 2 gives no driver) and line 2's handle.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "comm/drivers.h"

inline std::unique_ptr<CallerPort> open_door32_line(int comm_type, std::int64_t handle,
                                                    bool bbs_decodes_telnet = false,
                                                    CallerChannel* served = nullptr) {
    const std::optional<CallerChannel> channel = door32_channel(comm_type, bbs_decodes_telnet);
    return channel ? open_door32_port(*channel, handle, served) : nullptr;
}
