// FossilPort through the in-memory interrupt 14h: the line parameter byte,
// the registers every slot loads, a driver that is not loaded, and output
// under flow control.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/comm_port.h"
#include "comm/fossil_port.h"
#include "comm/memory_fossil.h"
#include "platform/clock.h"
#include "support/fake_clock.h"

namespace {

// One row for fossil_line_parameters(): the settings and the byte they must pack into. In the
// expected bytes the rate code sits in bits 7-5, parity in bits 4-3, the second stop bit in bit 2
// and the data bits, less five, in bits 1-0.
struct ParamCase {
    std::int32_t rate;
    char parity;
    int data_bits;
    int stop_bits;
    std::uint8_t expected;
};

class LineParameters : public ::testing::TestWithParam<ParamCase> {};

TEST_P(LineParameters, ByteMatchesTheLineSettings) {
    const ParamCase& c = GetParam();
    EXPECT_EQ(fossil_line_parameters(c.rate, c.parity, c.data_bits, c.stop_bits), c.expected)
        << "rate " << c.rate << " parity " << c.parity << " data " << c.data_bits << " stop "
        << c.stop_bits;
}

// 9600 'E' 7 1 gives 0xFA: rate 111, parity 11, stop 0, data 10. 1200 'O' 7 2 gives 0x8E: 100, 01,
// 1, 10. Values outside the table fall back instead of failing: an unlisted rate gets code 001,
// 'M' and a small 'o' count as no parity, and 9 data bits get the code for 5.
INSTANTIATE_TEST_SUITE_P(Cases, LineParameters,
                         ::testing::Values(
                             // COM2 at 2400 8N1, and the 38400 code for every rate the table lacks.
                             ParamCase{2400, 'N', 8, 1, 0xA3}, ParamCase{0, 'N', 8, 1, 0x23},
                             ParamCase{38400, 'N', 8, 1, 0x23}, ParamCase{57600, 'N', 8, 1, 0x23},
                             ParamCase{115200, 'N', 8, 1, 0x23}, ParamCase{300, 'N', 8, 1, 0x23},
                             ParamCase{600, 'N', 8, 1, 0x23}, ParamCase{-1, 'N', 8, 1, 0x23},
                             ParamCase{9600, 'E', 7, 1, 0xFA},
                             // Every rate code.
                             ParamCase{1200, 'N', 8, 1, 0x83}, ParamCase{4800, 'N', 8, 1, 0xC3},
                             ParamCase{9600, 'N', 8, 1, 0xE3}, ParamCase{19200, 'N', 8, 1, 0x03},
                             // Parity, stop bits, data bits.
                             ParamCase{19200, 'O', 8, 1, 0x0B}, ParamCase{19200, 'E', 8, 1, 0x1B},
                             ParamCase{19200, 'M', 8, 1, 0x03}, ParamCase{19200, 'o', 8, 1, 0x03},
                             ParamCase{19200, 'N', 8, 2, 0x07}, ParamCase{19200, 'N', 6, 1, 0x01},
                             ParamCase{19200, 'N', 7, 1, 0x02}, ParamCase{19200, 'N', 5, 1, 0x00},
                             ParamCase{19200, 'N', 9, 1, 0x00}, ParamCase{1200, 'O', 7, 2, 0x8E}));

// The port works on the driver and the clock given to it, so both are declared before it: members
// are destroyed in reverse order, which keeps them alive for as long as the port.
class FossilPortTest : public ::testing::Test {
  protected:
    MemoryFossil driver;
    FakeClock clock;
    FossilPort port{driver, clock};
};

// The caller numbers ports from one, DX from zero, so COM2 shows as 1 there and in get_handle().
// The initialise call has to come first and the line byte second.
TEST_F(FossilPortTest, OpenInitialisesThePortThenSetsTheLine) {
    EXPECT_TRUE(port.open(2, 2400, 8, 'N', 1));
    ASSERT_EQ(driver.calls().size(), 2u);
    const Registers& init = driver.calls()[0].in;
    EXPECT_EQ(init.ah(), 0x04);
    EXPECT_EQ(init.bx, 0x4F50);
    EXPECT_EQ(init.dx, 1);
    const Registers& line = driver.calls()[1].in;
    EXPECT_EQ(line.ah(), 0x00);
    EXPECT_EQ(line.al(), 0xA3);
    EXPECT_EQ(line.dx, 1);
    EXPECT_FALSE(port.open_failed);
    EXPECT_TRUE(port.is_ok());
    EXPECT_EQ(port.get_handle(), 1);
}

// One way to open a port. `port_index` is the DX value the first call must carry, `sets_line`
// whether the slot also sends function 0x00.
struct OpenCase {
    const char* name;
    std::function<bool(FossilPort&)> open;  // the result the slot reports
    std::uint16_t port_index;
    bool sets_line;
};

// Runs each way of opening twice, against a driver that does not answer and one that does, so that
// a slot that always failed could not pass. open_handle() takes the same one-based number as the
// others: handle 2 is index 1.
TEST_F(FossilPortTest, OpenFailsWhenNoDriverAnswers) {
    const std::vector<OpenCase> cases = {
        {"open", [](FossilPort& p) { return p.open(1, 38400, 8, 'N', 1); }, 0, true},
        {"open_port", [](FossilPort& p) { return p.open_port(3); }, 2, false},
        {"open_handle",
         [](FossilPort& p) {
             p.open_handle(2);
             return !p.open_failed;
         },
         1, false},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFossil absent;
        absent.loaded = false;
        FossilPort p(absent, clock);
        EXPECT_FALSE(c.open(p));
        EXPECT_TRUE(p.open_failed);
        EXPECT_FALSE(p.is_ok());
        ASSERT_GE(absent.calls().size(), 1u);
        EXPECT_EQ(absent.calls()[0].in.ah(), 0x04);
        EXPECT_EQ(absent.calls()[0].in.dx, c.port_index);
        // The line is still set when open was asked for it, as on DOS.
        EXPECT_EQ(absent.count(0x00), c.sets_line ? 1u : 0u);

        MemoryFossil present;
        FossilPort q(present, clock);
        EXPECT_TRUE(c.open(q));
        EXPECT_FALSE(q.open_failed);
    }
}

// One slot, the calls it must make (function and the registers it loads),
// and a check of what it returned.
struct SlotCase {
    const char* name;
    std::function<void(MemoryFossil&)> prepare;
    std::function<void(FossilPort&, MemoryFossil&)> run;
    // The AH values of the calls, complete and in order: an extra call fails the case, and an
    // empty list means the slot must not touch the driver.
    std::vector<std::uint8_t> functions;
    // Runs only when the functions matched, so it may index the calls that `functions` lists
    // without checking the size.
    std::function<void(const std::vector<MemoryFossil::Call>&)> check_registers;
};

// One row per slot, or several where the driver's state changes the result. The traffic at the
// interrupt is compared too, so a slot that returns the right value through a different or an
// additional call still fails.
TEST_F(FossilPortTest, EverySlotMakesItsCalls) {
    auto no_prepare = [](MemoryFossil&) {};
    auto no_check = [](const std::vector<MemoryFossil::Call>&) {};
    const std::vector<SlotCase> cases = {
        {"get_modem_status",
         [](MemoryFossil& d) { d.feed("x"); },
         [](FossilPort& p, MemoryFossil&) {
             std::uint8_t line = 0, modem = 0;
             p.get_modem_status(line, modem);
             EXPECT_EQ(line, 0x61);   // data ready, output room and empty
             EXPECT_EQ(modem, 0x88);  // carrier
         },
         {0x03},
         no_check},
        {"set_line",
         no_prepare,
         [](FossilPort& p, MemoryFossil&) { p.set_line(9600, 'E', 7, 1); },
         {0x00},
         [](const auto& calls) { EXPECT_EQ(calls[0].in.al(), 0xFA); }},
        {"get_rate",
         no_prepare,
         [](FossilPort& p, MemoryFossil& d) {
             // 0x83 is the byte for 1200 8N1, yet 115200 is expected: the rate does not come from
             // the driver's setting, and no call is made to ask for it.
             d.line_parameters = 0x83;
             EXPECT_EQ(p.get_rate(), 115200);
         },
         {},
         no_check},
        {"get_buffer_status",
         [](MemoryFossil& d) {
             d.feed("0123456789");
             d.output_room = 100;
         },
         [](FossilPort& p, MemoryFossil&) {
             std::int32_t in_free = 0, out_free = 0, in_used = 0, out_used = 0;
             p.get_buffer_status(in_free, out_free, in_used, out_used);
             // Free and used add up to the buffer size: 1014 + 10 on input and 100 + 924 on output
             // both make 1024.
             EXPECT_EQ(in_free, 1014);
             EXPECT_EQ(in_used, 10);
             EXPECT_EQ(out_free, 100);
             EXPECT_EQ(out_used, 924);
         },
         {0x1B},
         [](const auto& calls) {
             // CX tells the driver how many bytes it may write at ES:DI, so the buffer behind the
             // pointer must hold at least those 21.
             EXPECT_EQ(calls[0].in.cx, 21);
             EXPECT_GE(calls[0].in.es_di_size, 21u);
             EXPECT_NE(calls[0].in.es_di, nullptr);
         }},
        {"set_dtr on",
         no_prepare,
         [](FossilPort& p, MemoryFossil& d) {
             p.set_dtr(true);
             EXPECT_TRUE(d.dtr);
         },
         {0x06},
         [](const auto& calls) { EXPECT_EQ(calls[0].in.al(), 1); }},
        {"set_dtr off",
         no_prepare,
         [](FossilPort& p, MemoryFossil& d) {
             p.set_dtr(false);
             EXPECT_FALSE(d.dtr);
         },
         {0x06},
         [](const auto& calls) { EXPECT_EQ(calls[0].in.al(), 0); }},
        {"char_available",
         [](MemoryFossil& d) { d.feed("k"); },
         [](FossilPort& p, MemoryFossil&) { EXPECT_TRUE(p.char_available()); },
         {0x03},
         no_check},
        {"char_available when empty",
         no_prepare,
         [](FossilPort& p, MemoryFossil&) { EXPECT_FALSE(p.char_available()); },
         {0x03},
         no_check},
        {"carrier",
         no_prepare,
         [](FossilPort& p, MemoryFossil&) { EXPECT_TRUE(p.carrier()); },
         {0x03},
         no_check},
        {"carrier lost",
         [](MemoryFossil& d) { d.carrier = false; },
         [](FossilPort& p, MemoryFossil&) { EXPECT_FALSE(p.carrier()); },
         {0x03},
         no_check},
        {"ready_to_send",
         no_prepare,
         [](FossilPort& p, MemoryFossil&) { EXPECT_TRUE(p.ready_to_send(5000)); },
         {0x03},
         no_check},
        {"ready_to_send when held",
         [](MemoryFossil& d) { d.output_room = 0; },
         [](FossilPort& p, MemoryFossil&) { EXPECT_FALSE(p.ready_to_send(1)); },
         {0x03},
         no_check},
        {"read_char",
         [](MemoryFossil& d) { d.feed("Q"); },
         [](FossilPort& p, MemoryFossil&) { EXPECT_EQ(p.read_char(), 'Q'); },
         {0x02},
         no_check},
        {"send_char",
         no_prepare,
         [](FossilPort& p, MemoryFossil& d) {
             EXPECT_TRUE(p.send_char(0xDB));
             EXPECT_EQ(d.sent(), "\xDB");
         },
         {0x19},
         [](const auto& calls) {
             EXPECT_EQ(calls[0].in.cx, 1);
             EXPECT_EQ(calls[0].block_in, "\xDB");
         }},
        {"get_driver_info",
         no_prepare,
         [](FossilPort& p, MemoryFossil&) {
             EXPECT_EQ(p.get_driver_info(), MemoryFossil::ident_text);
         },
         {0x1B},
         [](const auto& calls) { EXPECT_EQ(calls[0].in.cx, 21); }},
        {"get_handle",
         no_prepare,
         [](FossilPort& p, MemoryFossil&) { EXPECT_EQ(p.get_handle(), 1); },
         {},
         no_check},
        {"is_ok",
         no_prepare,
         [](FossilPort& p, MemoryFossil&) { EXPECT_TRUE(p.is_ok()); },
         {},
         no_check},
        {"close",
         no_prepare,
         [](FossilPort& p, MemoryFossil& d) {
             p.close();
             EXPECT_FALSE(d.initialised);
         },
         {0x05},
         no_check},
        {"send_block",
         no_prepare,
         [](FossilPort& p, MemoryFossil& d) {
             // Starts at -1, which no transfer reports, so a slot that leaves the count untouched
             // fails.
             std::int32_t written = -1;
             p.send_block(reinterpret_cast<const std::uint8_t*>("hello"), 5, written);
             EXPECT_EQ(written, 5);
             EXPECT_EQ(d.sent(), "hello");
         },
         {0x19},
         [](const auto& calls) {
             EXPECT_EQ(calls[0].in.cx, 5);
             EXPECT_EQ(calls[0].block_in, "hello");
         }},
        {"send_block into a nearly full buffer",
         [](MemoryFossil& d) { d.output_room = 3; },
         [](FossilPort& p, MemoryFossil& d) {
             std::int32_t written = -1;
             p.send_block(reinterpret_cast<const std::uint8_t*>("hello"), 5, written);
             // One attempt, no retry: three of the five bytes fit, and `written` tells the caller
             // that two are still to be sent.
             EXPECT_EQ(written, 3);
             EXPECT_EQ(d.sent(), "hel");
         },
         {0x19},
         no_check},
        {"read_block",
         [](MemoryFossil& d) { d.feed("abc"); },
         [](FossilPort& p, MemoryFossil&) {
             std::uint8_t buf[8] = {};
             std::int32_t read = -1;
             // CX carries the room in the buffer, not the number of bytes waiting: 8 are asked
             // for, 3 come back, and the call does not wait for more.
             p.read_block(buf, 8, read);
             EXPECT_EQ(read, 3);
             EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 3), "abc");
         },
         {0x18},
         [](const auto& calls) { EXPECT_EQ(calls[0].in.cx, 8); }},
        {"purge_output",
         no_prepare,
         [](FossilPort& p, MemoryFossil&) { p.purge_output(); },
         {0x09},
         no_check},
        {"purge_input",
         [](MemoryFossil& d) { d.feed("junk"); },
         [](FossilPort& p, MemoryFossil& d) {
             p.purge_input();
             EXPECT_EQ(d.input_left(), 0u);
         },
         {0x0A},
         no_check},
        {"suspend and resume",
         no_prepare,
         [](FossilPort& p, MemoryFossil&) {
             p.suspend(true);
             p.resume(true);
         },
         {},
         no_check},
        {"wait_output_drained",
         no_prepare,
         [](FossilPort& p, MemoryFossil&) { p.wait_output_drained(nullptr); },
         {0x1B},
         no_check},
        {"send_string",
         no_prepare,
         [](FossilPort& p, MemoryFossil& d) {
             p.send_string("abc");
             EXPECT_EQ(d.sent(), "abc");
         },
         {0x19},
         [](const auto& calls) { EXPECT_EQ(calls[0].in.cx, 3); }},
        {"send_string drops what does not fit",
         [](MemoryFossil& d) { d.output_room = 2; },
         [](FossilPort& p, MemoryFossil& d) {
             // With room for two bytes the 'c' is dropped; the single 0x19 call shows that there
             // is no second try.
             p.send_string("abc");
             EXPECT_EQ(d.sent(), "ab");
         },
         {0x19},
         no_check},
        {"set_flow_control software send and hardware",
         no_prepare,
         [](FossilPort& p, MemoryFossil&) { p.set_flow_control(true, false, true); },
         {0x0F},
         [](const auto& calls) { EXPECT_EQ(calls[0].in.al(), 0x03); }},
        {"set_flow_control software receive",
         no_prepare,
         [](FossilPort& p, MemoryFossil&) { p.set_flow_control(false, true, false); },
         {0x0F},
         [](const auto& calls) { EXPECT_EQ(calls[0].in.al(), 0x08); }},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFossil d;
        FossilPort p(d, clock);
        ASSERT_TRUE(p.open_port(2));
        // Forgets the initialise call made by open_port(), which would otherwise head each
        // recorded list.
        d.clear_calls();
        c.prepare(d);
        c.run(p, d);
        std::vector<std::uint8_t> made;
        for (const auto& call : d.calls()) {
            made.push_back(call.in.ah());
            EXPECT_EQ(call.in.dx, 1) << "every call names port index 1 (COM2)";
        }
        EXPECT_EQ(made, c.functions);
        if (made == c.functions) c.check_registers(d.calls());
    }
}

// A count is 32 bits wide but CX holds 16, so it is limited, not cut: 70000 becomes 65535, where
// keeping the low word would give 4464. Negative counts become 0. The calls are made even for a
// count of 0, hence two in each round.
TEST_F(FossilPortTest, TransferCountsFitInOneWord) {
    ASSERT_TRUE(port.open_port(1));
    std::vector<std::uint8_t> big(70000, 'z');
    const std::vector<std::pair<std::int32_t, std::uint16_t>> cases = {
        {70000, 0xFFFF}, {65535, 0xFFFF}, {0, 0}, {-5, 0}};
    for (auto [count, cx] : cases) {
        SCOPED_TRACE(count);
        driver.clear_calls();
        std::int32_t written = -1, read = -1;
        port.send_block(big.data(), count, written);
        port.read_block(big.data(), count, read);
        ASSERT_EQ(driver.calls().size(), 2u);
        EXPECT_EQ(driver.calls()[0].in.cx, cx);
        EXPECT_EQ(driver.calls()[1].in.cx, cx);
        EXPECT_EQ(written, cx);
        EXPECT_EQ(read, 0);
    }
}

// With no byte waiting and no carrier none can come, so read_char() gives 0 instead of blocking.
// The caller has to ask carrier() to tell that 0 from a received zero byte.
TEST_F(FossilPortTest, ReadCharAfterHangUpReturnsInsteadOfWaiting) {
    ASSERT_TRUE(port.open_port(1));
    driver.carrier = false;
    EXPECT_EQ(port.read_char(), 0);
    EXPECT_FALSE(port.carrier());
}

// Output under flow control: the caller holds the output back (Ctrl-S, a slow
// modem) and the port waits by time instead of dropping bytes.
class FlowControlTest : public FossilPortTest {
  protected:
    // Each test starts with the output held: an `output_room` of 0 takes nothing. A positive value
    // takes that many bytes, and -1 takes all that is offered.
    void SetUp() override {
        ASSERT_TRUE(port.open_port(1));
        driver.clear_calls();
        driver.output_room = 0;
    }
    // Returns the count send_block_wait() reports. `slice` runs between attempts; when it is null
    // the port's idle call runs instead, which the stall tests below rely on.
    std::int32_t send(const std::string& text, const SliceProc& slice) {
        std::int32_t written = -1;
        port.send_block_wait(reinterpret_cast<const std::uint8_t*>(text.data()),
                             static_cast<std::int32_t>(text.size()), written, slice);
        return written;
    }
};

// Nothing here moves the fake clock, so only a limit counted in attempts could end the wait early.
// The exact count shows one slice for each failed attempt and none after the release.
TEST_F(FlowControlTest, HeldOutputGoesOutWholeOnceReleased) {
    // Far more attempts than a count of rate / 8 (14400) would allow.
    int slices = 0;
    auto slice = [&] {
        ++slices;
        if (slices == 20000) driver.output_room = -1;
    };
    const std::string text(300, 'A');
    EXPECT_EQ(send(text, slice), 300);
    EXPECT_EQ(driver.sent(), text);
    EXPECT_EQ(slices, 20000);
}

TEST_F(FlowControlTest, ABlockTrickledOutArrivesInOrder) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 26);
    // Opens room for seven bytes after each transmit call that finds or leaves none. The 3000
    // bytes therefore need at least 429 pieces, and each must continue where the last one stopped.
    driver.after_call = [](MemoryFossil& d, const MemoryFossil::Call& c) {
        if (c.in.ah() == 0x19 && d.output_room == 0) d.output_room = 7;
    };
    EXPECT_EQ(send(text, [] {}), 3000);
    EXPECT_EQ(driver.sent(), text);
}

// Four bytes fit at once and the other six wait. The carrier goes in the tenth slice, and the
// count of exactly 10 shows that no further slice follows. The result is what was taken before the
// loss.
TEST_F(FlowControlTest, LostCarrierEndsTheWait) {
    driver.output_room = 4;
    int slices = 0;
    auto slice = [&] {
        if (++slices == 10) driver.carrier = false;
    };
    EXPECT_EQ(send("0123456789", slice), 4);
    EXPECT_EQ(slices, 10);
    EXPECT_EQ(driver.sent(), "0123");
}

// send_char() has no slice parameter, so its wait runs the call given to set_idle(). The fifth
// idle call opens the buffer and the next attempt succeeds.
TEST_F(FlowControlTest, SendCharUsesTheIdleCallWhileHeld) {
    int idles = 0;
    port.set_idle([&] {
        if (++idles == 5) driver.output_room = -1;
    });
    EXPECT_TRUE(port.send_char('x'));
    EXPECT_EQ(idles, 5);
    EXPECT_EQ(driver.sent(), "x");
}

TEST_F(FlowControlTest, ATerminalThatNeverReadsCostsOneStallLimit) {
    // Each idle call lets a second pass.
    int idles = 0;
    port.set_idle([&] {
        ++idles;
        clock.advance_ms(1000);
    });
    // At one second per idle call, this limit makes the 180 idle calls expected below.
    port.set_stall_limit_ms(180'000);
    EXPECT_FALSE(port.send_char('a'));
    EXPECT_EQ(idles, 180);

    // Stalled: the next bytes get one attempt each and no wait.
    idles = 0;
    driver.clear_calls();
    EXPECT_FALSE(port.send_char('b'));
    EXPECT_EQ(send("cd", nullptr), 0);
    EXPECT_EQ(idles, 0);
    EXPECT_EQ(driver.count(0x19), 2u);

    // Once the terminal reads again, waiting resumes.
    driver.output_room = 1;
    // Room for one byte: 'e' is taken, which ends the stalled state, so 'f' waits a full new limit
    // of 180 idle calls before the send gives up and reports 1.
    EXPECT_EQ(send("ef", nullptr), 1);
    EXPECT_EQ(idles, 180);
    EXPECT_EQ(driver.sent(), "e");
}

// The session's stall procedure gives a caller who stopped reading up
// before the driver's own limit: it is asked with the time nothing was
// taken, and once it gives up nothing waits any more.
TEST_F(FlowControlTest, TheStallProcedureGivesTheCallerUpFirst) {
    driver.output_room = 0;
    port.set_idle([&] { clock.advance_ms(1000); });
    std::uint64_t longest_asked = 0;
    // Asked with the time since output last moved; true means give up. With one second per idle
    // call the answer turns true at 5000.
    port.set_send_stall_proc([&](std::uint64_t still_ms) {
        longest_asked = std::max(longest_asked, still_ms);
        return still_ms >= 5000;
    });
    EXPECT_FALSE(port.send_char('a'));
    EXPECT_EQ(longest_asked, 5000u);
    EXPECT_TRUE(port.output_abandoned());
    // An idle call would move the clock on by a second, so an unchanged clock proves that neither
    // of the later sends waited.
    const std::uint64_t at = clock.monotonic_ms();
    EXPECT_EQ(send("bc", nullptr), 0);
    EXPECT_FALSE(port.send_char('d'));
    EXPECT_EQ(clock.monotonic_ms(), at);
}

TEST_F(FlowControlTest, WaitInputGivesTimeAwayUntilAByteArrives) {
    int idles = 0;
    port.set_idle([&] {
        clock.advance_ms(30);
        if (++idles == 3) driver.feed("k");
    });
    // The byte arrives in the third idle call, 90 ms in, so the wait ends far short of its 1000
    // ms.
    EXPECT_TRUE(port.wait_input(1000));
    EXPECT_EQ(idles, 3);

    idles = 0;
    port.set_idle([&] {
        ++idles;
        clock.advance_ms(30);
    });
    // Takes the 'k' out first; left there, it would end the next wait at once. Three idle calls of
    // 30 ms then use up the 90.
    EXPECT_EQ(port.read_char(), 'k');
    EXPECT_FALSE(port.wait_input(90));
    EXPECT_EQ(idles, 3);
}

// The door reaches the FOSSIL driver only through the adapter: each of its
// operations lands on the slot that does it.
TEST(SlotTablePortTest, TheDoorsOperationsReachTheirSlots) {
    // Declared before `door` so that they outlive it, since it takes over the port that uses them.
    MemoryFossil driver;
    FakeClock clock;
    auto owned = std::make_unique<FossilPort>(driver, clock);
    // Taken before the move: ownership goes to `door`, but the object keeps its address, so the
    // reference stays good while `door` lives.
    FossilPort& fossil = *owned;
    // Lets the stall near the end run out in fake time; the port's waits would otherwise leave the
    // clock where it is.
    fossil.set_idle([&] { clock.advance_ms(1000); });
    ASSERT_TRUE(fossil.open_port(2));
    SlotTablePort door(std::move(owned));
    EXPECT_EQ(&door.slots(), &fossil);

    EXPECT_TRUE(door.carrier());
    EXPECT_EQ(door.get_handle(), 1);
    EXPECT_FALSE(door.char_available());
    driver.feed("k");
    EXPECT_TRUE(door.wait_input(1000));
    EXPECT_EQ(door.read_char(), 'k');

    const std::string text = "hi\xFF";
    door.send_chars(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    EXPECT_TRUE(door.send_char('!'));
    EXPECT_EQ(driver.sent(), text + "!");

    // What the driver still holds: its output buffer less the room left.
    EXPECT_EQ(door.output_pending(), 0);
    driver.output_room = 24;
    // Pending output is worked out from the driver's answer, not from a count of what the door
    // wrote: changing the room alone changes the figure.
    EXPECT_EQ(door.output_pending(), MemoryFossil::output_size - 24);

    // The session's stall procedure is the driver's.
    driver.output_room = 0;
    door.set_send_stall_proc([](std::uint64_t still_ms) { return still_ms >= 3000; });
    EXPECT_FALSE(door.send_char('x'));
    // Seen through the door and on the port itself, so giving up on the caller holds for both.
    EXPECT_TRUE(door.output_abandoned());
    EXPECT_TRUE(fossil.output_abandoned());

    driver.carrier = false;
    EXPECT_FALSE(door.carrier());
    // From here only the calls of close() are counted. The carrier is already gone, and the driver
    // must still be released, exactly once.
    driver.clear_calls();
    door.close();
    EXPECT_EQ(driver.count(fossil::deinitialise), 1u);
}

}  // namespace
