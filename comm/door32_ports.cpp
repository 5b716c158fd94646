#include "comm/drivers.h"

std::unique_ptr<CommPort> open_door32_port(int comm_type, std::int64_t handle) {
    (void)comm_type, (void)handle;
    return nullptr;  // No serial or telnet driver is built in yet.
}
