// What both POSIX queued drivers share, run over each one's own kind of line:
// TelnetPort over a socket pair, SerialPort over a pseudo-terminal pair.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "comm/serial_port_posix.h"
#include "comm/telnet_port_posix.h"
#include "driver_test_util.h"

namespace {

// Carries both kinds of line in every test, though the chosen driver adopts just one. The port is
// declared after the two pairs, so it is destroyed before them and lets go of its descriptor while
// they still exist.
struct Rig {
    SocketPair sockets;
    PtyPair pty;
    std::unique_ptr<QueuedPort> port;
    int caller = -1;
    std::string preamble;  // what the driver sends by itself at the start
    bool telnet = false;
};

// The make function runs in SetUp, so each test adopts a fresh pair. It must set the port and the
// caller's descriptor, and the preamble if the driver speaks first.
struct Kind {
    const char* name;
    std::function<void(Rig&)> make;
};

// GoogleTest finds this by argument lookup when it prints a parameter; without it, it would fall
// back to dumping the bytes of the struct.
void PrintTo(const Kind& k, std::ostream* os) {
    *os << k.name;
}

class QueuedDrivers : public ::testing::TestWithParam<Kind> {
  protected:
    void SetUp() override {
        GetParam().make(rig);
        ASSERT_NE(rig.port, nullptr);
        ASSERT_TRUE(rig.port->is_ok());
        // The preamble is read off here so that a later caller_gets starts at the test's own
        // bytes. For the serial kind it is empty and zero bytes are asked for.
        ASSERT_EQ(read_for(rig.caller, rig.preamble.size(), kDriverWaitMs), rig.preamble);
    }
    QueuedPort& port() { return *rig.port; }
    std::string caller_gets(std::size_t n) { return read_for(rig.caller, n, kDriverWaitMs); }

    Rig rig;
};

TEST_P(QueuedDrivers, SendCharBlockAndDrain) {
    EXPECT_TRUE(port().send_char('a'));
    std::int32_t written = -1;
    const std::string block = "bcdef";
    port().send_block(reinterpret_cast<const std::uint8_t*>(block.data()), 5, written);
    EXPECT_EQ(written, 5);
    // The door's drain: what it sent has left the driver.
    ASSERT_TRUE(eventually([&] { return port().output_pending() <= 1; }));
    std::int32_t in_free, out_free, in_used, out_used;
    port().get_buffer_status(in_free, out_free, in_used, out_used);
    EXPECT_LE(out_used, 1);
    // The single character and the block come out as one stream in the order sent: 1 + 5 = 6
    // bytes.
    EXPECT_EQ(caller_gets(6), "abcdef");
}

TEST_P(QueuedDrivers, ReadBlockTakesWhatArrivedInOrder) {
    write_all(rig.caller, "0123456789");
    // Bytes reach the input queue some time after the caller writes them. Waiting for all ten
    // keeps the block reads below from depending on timing.
    ASSERT_TRUE(eventually([&] {
        std::int32_t a, b, in_used, d;
        port().get_buffer_status(a, b, in_used, d);
        return in_used == 10;
    }));
    std::uint8_t buf[16] = {};
    std::int32_t read = 0;
    port().read_block(buf, 4, read);
    EXPECT_EQ(read, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "0123");
    EXPECT_EQ(port().read_char(), '4');
    // Four bytes went to the first block and '4' to read_char, so exactly five are left. The
    // string is built with the returned count, so a short read fails the comparison.
    port().read_block(buf, 5, read);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), static_cast<std::size_t>(read)), "56789");
    EXPECT_FALSE(port().char_available());
}

TEST_P(QueuedDrivers, ResumeWithReopenKeepsTheLineWorking) {
    port().suspend(false);
    EXPECT_FALSE(rig.port->workers_running());
    port().resume(true);
    EXPECT_TRUE(rig.port->workers_running());
    EXPECT_TRUE(port().is_ok());
    EXPECT_TRUE(port().carrier());
    // A byte from the caller has to get through the restarted workers, which shows more than the
    // state flags do.
    write_all(rig.caller, "z");
    ASSERT_TRUE(port().wait_input(kDriverWaitMs));
    EXPECT_EQ(port().read_char(), 'z');
}

TEST_P(QueuedDrivers, HangUpDuringAKeyWaitEndsTheWait) {
    // The delay gives the wait below time to start, so that the hang-up normally comes in the
    // middle of it.
    std::thread hang_up([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (rig.telnet) {
            rig.sockets.close_side(1);
        } else {
            rig.pty.close_master();
        }
    });
    const auto start = std::chrono::steady_clock::now();
    // wait_input also returns false when its time runs out. The limit of 20 s is therefore well
    // above the 10 s allowed below, and only a wait ended by the hang-up passes both checks.
    EXPECT_FALSE(port().wait_input(20000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_FALSE(port().carrier());
    // The thread uses the rig by reference, so it must end before the fixture is destroyed.
    hang_up.join();
}

TEST_P(QueuedDrivers, SendWhileTheCallerIsGoneReturnsAtOnce) {
    if (rig.telnet) {
        rig.sockets.close_side(1);
    } else {
        rig.pty.close_master();
    }
    // The driver notices the hang-up in its own time; sending sooner would test a line that still
    // looks alive.
    ASSERT_TRUE(eventually([&] { return !port().carrier(); }));
    std::string big(40000, 'x');
    std::int32_t written = -1;
    port().send_block(reinterpret_cast<const std::uint8_t*>(big.data()), 40000, written);
    // Nobody will ever make room again, so a send that waited for space would hang here. The count
    // checked below is that of this second call.
    port().send_block(reinterpret_cast<const std::uint8_t*>(big.data()), 40000, written);
    EXPECT_LE(written, 32768);
    EXPECT_FALSE(port().wait_input(10));
}

INSTANTIATE_TEST_SUITE_P(Drivers, QueuedDrivers,
                         ::testing::Values(Kind{"TelnetOverSocketPair",
                                                [](Rig& r) {
                                                    auto p = std::make_unique<TelnetPort>();
                                                    p->open_handle(r.sockets.fd[0]);
                                                    r.caller = r.sockets.fd[1];
                                                    r.telnet = true;
                                                    // The length is given because the text holds a zero
                                                    // byte: built from the pointer alone, the string
                                                    // would stop after 5 of the 9 bytes.
                                                    r.preamble = std::string(
                                                        "\xFF\xFB\x01\xFF\xFB\x00\xFF\xFB\x03", 9);
                                                    r.port = std::move(p);
                                                }},
                                           Kind{"SerialOverPseudoTerminal",
                                                [](Rig& r) {
                                                    auto p = std::make_unique<SerialPort>();
                                                    p->open_handle(r.pty.slave);
                                                    r.caller = r.pty.master;
                                                    r.port = std::move(p);
                                                }}),
                         [](const ::testing::TestParamInfo<Kind>& p) {
                             // The result becomes part of the test's name, so each kind's name
                             // must be unique and made of letters and digits.
                             return std::string(p.param.name);
                         });

}  // namespace
