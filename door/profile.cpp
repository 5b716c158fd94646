#include "comm/dos_services.h"
#include "comm/drivers.h"
#include "door/session.h"

namespace {

const char* const kTitle = "ZEP-BBS.EXE : Zepboard 2.41";
const char* const kNotice = "Copyright (c) 2026 the Zepboard developers";

}  // namespace

BuildProfile door32_profile() {
    BuildProfile p;
    p.kind = BuildProfile::Kind::door32;
    p.usage_lines = {
        kTitle, kNotice, "", "Local mode: ZEP-BBS -L", "", "Example : ZEP-BBS C:\\BBS\\DOOR32.SYS"};
    // The data and screen files sit beside the program, while a BBS starts
    // doors in a folder of its own choosing (its node folder, its own
    // folder). So this build works in the program's folder on every system,
    // not only where the original did it. Drop-file paths given relative to
    // the starting folder are made absolute before the change.
    p.change_to_program_dir = true;
    p.random_bound_16bit = false;
    // Comm type 0 reaches the adapter only from a drop file that may still
    // come with a caller (see door_start_session); the drivers then go by
    // what the descriptor really is, and by the standard streams.
    p.open_port = [](DoorSession& s) {
        return open_door32_port(s.channel, s.comm_handle, &s.channel);
    };
    return p;
}

BuildProfile dos_profile() {
    BuildProfile p;
    p.kind = BuildProfile::Kind::dos;
    p.program_name = "ZEP-DOS";
    p.usage_lines = {kTitle,
                     kNotice,
                     "",
                     "Local mode: ZEP-BBS -L",
                     "",
                     "Example : ZEP-BBS C:\\BBS\\DORINFO1.DEF",
                     "          ZEP-BBS C:\\BBS\\DOOR.SYS",
                     "          ZEP-BBS C:\\BBS\\CHAIN.TXT"};
    // The DOS-style build works in the folder it was started in.
    p.change_to_program_dir = false;
    p.random_bound_16bit = true;
    p.open_port = [](DoorSession& s) {
        std::unique_ptr<CallerPort> port = open_dos_port(s.comm_handle, s.baud);
        if (port) s.channel = CallerChannel::fossil;
        return port;
    };
    // The DOS idle call (through the multitasker found on first use) instead
    // of the key wait's own.
    // While a caller's line is served, the idle call sleeps until their input
    // or the key wait's next piece of work.
    // In local mode it waits on the operator's keyboard when that wakes on
    // a key.
    p.idle = [](DoorSession& s) {
        std::function<void(int)> keys;
        if (s.local_mode && s.operator_console && s.backend && s.backend->wakes_on_key() &&
            s.backend->is_operator_terminal()) {
            keys = [&s](int ms) { s.backend->wait_key(ms); };
        }
        dos_idle_call(clock_of(s), s.idle_budget_ms, keys);
    };
    return p;
}
