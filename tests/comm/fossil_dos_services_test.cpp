// The multitasker detection order and the idle call of each outcome, over
// DOS services scripted to answer as each system does.
#include <gtest/gtest.h>

#include <vector>

#include "comm/dos_services.h"

namespace {

// One raised interrupt, with the registers as they were on entry.
struct Interrupt {
    std::uint8_t number;
    Registers in;
};

// Answers like a DOS of the given version, with or without DESQview and
// Windows in enhanced mode; records every interrupt raised.
class ScriptedDos : public DosServices {
  public:
    std::uint8_t major = 6;
    bool desqview = false;
    bool windows = false;
    std::vector<Interrupt> raised;

    // Stands in for the system: the three flags above choose the answers. A request it does not
    // recognise leaves the registers as they came.
    void interrupt(std::uint8_t number, Registers& regs) override {
        // Recorded before the answer is written, since the answer overwrites AX and the tests
        // check what was asked.
        raised.push_back({number, regs});
        if (number == 0x21 && regs.ah() == 0x30) {
            // The major version goes into AL and zero into AH, so major 20 is answered as AX =
            // 0x0014.
            regs.ax = static_cast<std::uint16_t>(major);
        } else if (number == 0x21 && regs.ax == 0x2B01) {
            // DOS refuses the impossible date; DESQview answers its version.
            regs.ax = desqview ? 0x2B02 : 0x2BFF;
        } else if (number == 0x2F && regs.ax == 0x160A && windows) {
            // Zero in AX is the sign of enhanced mode. Without Windows this branch is skipped and
            // the caller finds its own 0x160A still there.
            regs.ax = 0;
        }
    }
};

// One system and the outcome expected of it. An idle_ax of 0 means that AX is not checked for that
// idle call.
struct DetectCase {
    const char* name;
    std::uint8_t major;
    bool desqview;
    bool windows;
    Multitasker expected;
    std::uint8_t idle_interrupt;
    std::uint16_t idle_ax;
};

TEST(MultitaskerDetection, EachOutcomeAndItsIdleCall) {
    // The rows with several systems present fix the priority: a major of 20 or more comes first,
    // then DESQview, then Windows.
    const std::vector<DetectCase> cases = {
        {"plain DOS", 6, false, false, Multitasker::none, 0x28, 0},
        {"OS/2 2.x reports major 20", 20, false, false, Multitasker::os2, 0x2F, 0x1680},
        {"a major past 20 wins over the other checks", 30, true, true, Multitasker::os2, 0x2F,
         0x1680},
        {"major 19 is not OS/2", 19, false, false, Multitasker::none, 0x28, 0},
        {"DESQview", 6, true, false, Multitasker::desqview, 0x15, 0x1000},
        {"DESQview before Windows", 7, true, true, Multitasker::desqview, 0x15, 0x1000},
        {"Windows enhanced mode", 7, false, true, Multitasker::windows, 0x2F, 0x1680},
    };
    for (const DetectCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedDos dos;
        dos.major = c.major;
        dos.desqview = c.desqview;
        dos.windows = c.windows;
        DosIdle idle(dos);
        EXPECT_EQ(idle.detect(), c.expected);

        // Drops the interrupts raised by the detection, so that what remains is the idle call
        // alone.
        dos.raised.clear();
        idle.idle();
        ASSERT_EQ(dos.raised.size(), 1u);
        EXPECT_EQ(dos.raised[0].number, c.idle_interrupt);
        if (c.idle_ax != 0) {
            EXPECT_EQ(dos.raised[0].in.ax, c.idle_ax);
        }
    }
}

// With nothing found all three questions are asked, so the record shows their full order: the DOS
// version, DESQview, then Windows.
TEST(MultitaskerDetection, AsksInOrderWithTheCheckRegisters) {
    ScriptedDos dos;
    EXPECT_EQ(detect_multitasker(dos), Multitasker::none);
    ASSERT_EQ(dos.raised.size(), 3u);
    EXPECT_EQ(dos.raised[0].number, 0x21);
    EXPECT_EQ(dos.raised[0].in.ah(), 0x30);
    EXPECT_EQ(dos.raised[1].number, 0x21);
    EXPECT_EQ(dos.raised[1].in.ax, 0x2B01);
    EXPECT_EQ(dos.raised[1].in.cx, 0x4445);
    EXPECT_EQ(dos.raised[1].in.dx, 0x5351);
    EXPECT_EQ(dos.raised[2].number, 0x2F);
    EXPECT_EQ(dos.raised[2].in.ax, 0x160A);

    // Found early, the later checks are not made.
    ScriptedDos os2;
    os2.major = 20;
    detect_multitasker(os2);
    // The version question alone settles it, so one interrupt is raised instead of three.
    EXPECT_EQ(os2.raised.size(), 1u);
}

TEST(MultitaskerDetection, TheIdleDetectsFirstWhenNotYetDone) {
    ScriptedDos dos;
    dos.windows = true;
    DosIdle idle(dos);
    EXPECT_FALSE(idle.detected());
    idle.idle();
    EXPECT_TRUE(idle.detected());
    EXPECT_EQ(idle.multitasker(), Multitasker::windows);
    // Three interrupts for the detection, which finds Windows at its last question, and one for
    // the idle itself.
    ASSERT_EQ(dos.raised.size(), 4u);
    EXPECT_EQ(dos.raised[3].number, 0x2F);
    EXPECT_EQ(dos.raised[3].in.ax, 0x1680);
    idle.idle();
    // The second idle adds a single interrupt, because the outcome of the detection is remembered.
    EXPECT_EQ(dos.raised.size(), 5u);
}

TEST(EmulatedDos, IsPlainDosWhoseIdleGivesTheProcessorAway) {
    int given = 0;
    // The callback stands for giving the processor away; counting its runs shows which services
    // reach it.
    EmulatedDos dos([&] { ++given; });

    Registers version;
    version.set_ah(0x30);
    dos.interrupt(0x21, version);
    // Version 6.22, with the major number in AL and the minor in AH.
    EXPECT_EQ(version.al(), 6);
    EXPECT_EQ(version.ah(), 22);

    DosIdle idle(dos);
    EXPECT_EQ(idle.detect(), Multitasker::none);
    idle.idle();
    idle.idle();
    EXPECT_EQ(given, 2);

    // Every idle service gives time away, whichever the detection picked.
    for (Multitasker m : {Multitasker::os2, Multitasker::windows, Multitasker::desqview}) {
        dos_idle(dos, m);
    }
    // Two calls through DosIdle and three made directly.
    EXPECT_EQ(given, 5);
    EXPECT_EQ(dos.idle_calls(), 5u);

    // Functions it lacks leave the registers alone.
    Registers other;
    other.ax = 0x4C00;
    dos.interrupt(0x2F, other);
    EXPECT_EQ(other.ax, 0x4C00);
    EXPECT_EQ(given, 5);
}

}  // namespace
