#include "comm/dos_services.h"
#include "comm/drivers.h"
#include "comm/fossil_emulator.h"
#include "comm/fossil_port.h"

std::unique_ptr<CallerPort> open_dos_port(int port, std::int32_t rate) {
    auto fossil_port = std::make_unique<FossilPort>(resident_fossil(), system_clock());
    // Waiting for room in the output buffer gives the processor away like
    // the key wait does.
    fossil_port->set_idle([] { dos_idle_call(system_clock()); });
    if (!fossil_port->open(port, rate, 8, 'N', 1)) return nullptr;
    return std::make_unique<SlotTablePort>(std::move(fossil_port));
}
