#include "comm/drivers.h"

std::unique_ptr<CommPort> open_dos_port(int port, std::int32_t rate) {
    (void)port, (void)rate;
    return nullptr;  // No FOSSIL driver is built in yet.
}
