#include "comm/dos_services.h"

#include "comm/fossil_emulator.h"
#include "platform/clock.h"

Multitasker detect_multitasker(DosServices& dos) {
    Registers version;
    version.set_ah(0x30);
    dos.interrupt(0x21, version);
    if (version.al() >= 20) return Multitasker::os2;

    Registers desqview;
    desqview.ax = 0x2B01;
    desqview.cx = 0x4445;  // "DE"
    desqview.dx = 0x5351;  // "SQ"
    dos.interrupt(0x21, desqview);
    if (desqview.al() != 0xFF) return Multitasker::desqview;

    Registers windows;
    windows.ax = 0x160A;
    dos.interrupt(0x2F, windows);
    if (windows.ax == 0) return Multitasker::windows;

    return Multitasker::none;
}

void dos_idle(DosServices& dos, Multitasker multitasker) {
    Registers regs;
    switch (multitasker) {
        case Multitasker::none:
            dos.interrupt(0x28, regs);
            break;
        case Multitasker::os2:
        case Multitasker::windows:
            regs.ax = 0x1680;
            dos.interrupt(0x2F, regs);
            break;
        case Multitasker::desqview:
            regs.ax = 0x1000;
            dos.interrupt(0x15, regs);
            break;
    }
}

void EmulatedDos::interrupt(std::uint8_t number, Registers& regs) {
    auto give_away = [this] {
        ++idle_calls_;
        if (give_away_) give_away_();
    };
    switch (number) {
        case 0x21:
            if (regs.ah() == 0x30) {
                regs.ax = static_cast<std::uint16_t>((version_minor << 8) | version_major);
                regs.bx = 0;
                regs.cx = 0;
            } else if (regs.ah() == 0x2B) {
                // Set date: this DOS never changes the host's date, so it
                // answers as for a date it refuses.
                regs.set_al(0xFF);
            }
            break;
        case 0x28:
            give_away();
            break;
        case 0x2F:
            // 160Ah (Windows enhanced mode?) goes unanswered: AX stays 160Ah.
            if (regs.ax == 0x1680) {
                give_away();
                regs.set_al(0x00);
            }
            break;
        case 0x15:
            if (regs.ax == 0x1000) give_away();
            break;
        default:
            break;
    }
}

Multitasker DosIdle::detect() {
    multitasker_ = detect_multitasker(dos_);
    detected_ = true;
    return multitasker_;
}

void DosIdle::idle() {
    if (!detected_) detect();
    dos_idle(dos_, multitasker_);
}

namespace {

// The clock of the idle call in progress; the emulated DOS's time-slice
// services sleep on it when no caller's line can be waited on.
Clock* idle_clock = nullptr;
// How long the idle call in progress may wait on the caller's line.
int idle_longest_ms = dos_idle_wait_ms;
// The idle call's wait for the operator's keyboard, when it has one.
const std::function<void(int)>* idle_local_wait = nullptr;

}  // namespace

DosIdle& program_dos_idle() {
    static EmulatedDos dos([] {
        FossilEmulator& driver = resident_fossil();
        if (driver.active()) {
            driver.wait_for_activity(idle_longest_ms);
        } else if (idle_local_wait && *idle_local_wait) {
            (*idle_local_wait)(idle_longest_ms);
        } else {
            (idle_clock ? *idle_clock : system_clock()).sleep_ms(dos_idle_wait_ms);
        }
    });
    static DosIdle idle(dos);
    return idle;
}

void dos_idle_call(Clock& clock, int longest_ms, const std::function<void(int)>& local_wait) {
    Clock* outer = idle_clock;
    const int outer_longest = idle_longest_ms;
    const std::function<void(int)>* outer_wait = idle_local_wait;
    idle_clock = &clock;
    idle_longest_ms = longest_ms > 0 ? longest_ms : dos_idle_wait_ms;
    idle_local_wait = &local_wait;
    program_dos_idle().idle();
    idle_clock = outer;
    idle_longest_ms = outer_longest;
    idle_local_wait = outer_wait;
}
