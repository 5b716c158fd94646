// DOS and BIOS services of the DOS-style profile: finding out which
// multitasker the door runs under, and the idle call that gives the rest of
// a time slice back to it.
#pragma once

#include <cstdint>
#include <functional>

#include "comm/registers.h"
#include "platform/clock.h"

/// Raising a software interrupt (21h, 28h, 2Fh, 15h) with a register block.
class DosServices {
  public:
    virtual ~DosServices() = default;
    /// Performs interrupt `number`; a call nothing answers leaves the
    /// registers as they were.
    virtual void interrupt(std::uint8_t number, Registers& regs) = 0;
};

enum class Multitasker : std::uint8_t { none = 0, os2 = 1, windows = 2, desqview = 3 };

/// Detection in this order: DOS version major 20 or more (21h, AH 30h) is
/// OS/2; the DESQview check (21h, AX 2B01h, CX 4445h, DX 5351h) answering AL
/// other than FFh is DESQview; the Windows enhanced-mode check (2Fh, AX
/// 160Ah) answering AX 0 is Windows; else none.
Multitasker detect_multitasker(DosServices& dos);

/// One idle call: interrupt 28h with no multitasker; 2Fh AX 1680h (release
/// the time slice) under OS/2 or Windows; 15h AX 1000h (pause) under
/// DESQview.
void dos_idle(DosServices& dos, Multitasker multitasker);

/// The DOS services the door gets on a system that is not DOS: a DOS 6.22
/// with no multitasker of its own. Every idle call gives the processor back
/// through `give_away` (a short wait for the caller's input).
class EmulatedDos : public DosServices {
  public:
    static constexpr std::uint8_t version_major = 6;
    static constexpr std::uint8_t version_minor = 22;

    explicit EmulatedDos(std::function<void()> give_away) : give_away_(std::move(give_away)) {}
    void interrupt(std::uint8_t number, Registers& regs) override;
    /// How many idle calls (28h, 2Fh/1680h, 15h/1000h) were served.
    std::uint64_t idle_calls() const { return idle_calls_; }

  private:
    std::function<void()> give_away_;
    std::uint64_t idle_calls_ = 0;
};

/// The detected multitasker and the idle call made with it.
class DosIdle {
  public:
    explicit DosIdle(DosServices& dos) : dos_(dos) {}
    /// Detects (again) and remembers the multitasker.
    Multitasker detect();
    /// The idle call; detects first when detect() has not run.
    void idle();
    /// none until detected.
    Multitasker multitasker() const { return multitasker_; }
    bool detected() const { return detected_; }

  private:
    DosServices& dos_;
    Multitasker multitasker_ = Multitasker::none;
    bool detected_ = false;
};

/// How long the program's idle call waits for the caller's input at most.
constexpr int dos_idle_wait_ms = 30;

/// The program's multitasker and idle call, over the emulated DOS.
DosIdle& program_dos_idle();

/// The DOS-style profile's idle call (detecting the multitasker on first
/// use). While the resident FOSSIL driver serves a caller it waits up to
/// `longest_ms` for their input (or room for its output, or a hang-up or
/// termination signal); otherwise (local mode) it waits up to `longest_ms`
/// with `local_wait` (the operator's keyboard, which wakes on a key or a
/// signal) when there is one, and else sleeps dos_idle_wait_ms on `clock`.
void dos_idle_call(Clock& clock, int longest_ms = dos_idle_wait_ms,
                   const std::function<void(int)>& local_wait = nullptr);
