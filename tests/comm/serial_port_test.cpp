/*
 * Runs the serial driver against a pseudo-terminal: the port adopts the slave end and the test
 * plays the caller on the master end. The fixture records the slave's terminal settings before
 * adoption, so that tests can check they come back when the port lets go. Bytes and hang-ups cross
 * between the ends in their own time, so the tests wait for them with a limit. The table of rates,
 * parities and data bits needs no device and works on a bare termios structure. The remaining
 * checks cover suspending, ending on a stalled line, closing, and opens that must fail.
 */
#include "comm/serial_port_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <thread>

#include "driver_test_util.h"
#include "platform/program_exit.h"

namespace {

class SerialPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GE(pty.slave, 0);
        // This has to come before open_handle, which switches the line to raw; taken later, the
        // snapshot would hold the driver's settings and the restore checks would compare the wrong
        // thing.
        ASSERT_EQ(::tcgetattr(pty.slave, &before), 0);
        port.open_handle(pty.slave);
        ASSERT_TRUE(port.is_ok());
    }
    // Each byte gets its own wait, and the first wait that fails ends the loop. Missing bytes thus
    // give a short string and a failed comparison, not a hang.
    std::string read_port(int n) {
        std::string s;
        for (int i = 0; i < n && port.wait_input(kDriverWaitMs); ++i)
            s += static_cast<char>(port.read_char());
        return s;
    }
    // Compares the four flag words, the control characters and the output speed. The input speed
    // is not looked at.
    bool same_settings(const termios& a, const termios& b) {
        return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
               a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
               cfgetospeed(&a) == cfgetospeed(&b);
    }

    PtyPair pty;
    termios before{};
    // Declared after the pair, so it is destroyed first and can still restore the terminal.
    SerialPort port;
};

TEST_F(SerialPortTest, LineIsRawWhileAdoptedAndRestoredAfterwards) {
    termios now{};
    ASSERT_EQ(::tcgetattr(pty.slave, &now), 0);
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(now.c_oflag & OPOST, 0u);
    EXPECT_EQ(now.c_iflag & ICRNL, 0u);
    // CSIZE is a mask of several bits, so the masked value is compared with CS8 and not just
    // tested for being nonzero.
    EXPECT_EQ(now.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_FALSE(port.has_modem_lines());
    port.release();
    ASSERT_EQ(::tcgetattr(pty.slave, &now), 0);
    EXPECT_TRUE(same_settings(now, before));
    EXPECT_TRUE(fd_open(pty.slave));
    // The non-blocking flag belongs to the open file description, so if it stayed set, every other
    // holder of the same terminal would see it.
    EXPECT_EQ(::fcntl(pty.slave, F_GETFL) & O_NONBLOCK, 0);
}

TEST_F(SerialPortTest, BytesPassUnchangedBothWays) {
    // Enter, Ctrl-C, Ctrl-\, Ctrl-S and high bytes are keys, not line events.
    const std::string keys("a\r\x03\x1c\x13\xB0\xFF\n", 8);
    // In an ordinary terminal mode ICRNL would turn the '\r' into '\n', ISIG would take \x03 and
    // \x1c for signals, and IXON would swallow \x13.
    write_all(pty.master, keys);
    EXPECT_EQ(read_port(8), keys);
    // Output processing could put an extra '\r' before the '\n', and telnet would double the \xFF;
    // here 13 bytes go in and the same 13 come out.
    const std::string screen("\x1b[2J\xDB\xB1line\r\n\xFF", 13);
    port.send_string(screen);
    EXPECT_EQ(read_for(pty.master, screen.size(), kDriverWaitMs), screen);
}

TEST_F(SerialPortTest, ArrivingByteWakesTheKeyWait) {
    // Shows that nothing is queued yet, so the later success can only come from the typed byte.
    EXPECT_FALSE(port.wait_input(20));
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        write_all(pty.master, "y");
    });
    EXPECT_TRUE(port.wait_input(10000));
    typist.join();
    EXPECT_EQ(port.read_char(), 'y');
}

TEST_F(SerialPortTest, PseudoTerminalHasCarrierUntilItHangsUp) {
    EXPECT_TRUE(port.carrier());
    std::uint8_t line = 0x33, modem = 0x05;
    port.get_modem_status(line, modem);
    EXPECT_EQ(line, 0x33);
    // Only the carrier bit 0x80 is added: 0x05 becomes 0x85, and the line status keeps the value
    // it came with.
    EXPECT_EQ(modem, 0x85);
    pty.close_master();
    EXPECT_TRUE(eventually([&] { return !port.carrier(); }));
    // Starting from 0 shows that no carrier bit is added once the line is gone.
    modem = 0;
    port.get_modem_status(line, modem);
    EXPECT_EQ(modem, 0);
    // With the line dead and nothing queued, the read reports 0 bytes and does not wait for two.
    std::uint8_t buf[2];
    std::int32_t read = -1;
    port.read_block(buf, 2, read);
    EXPECT_EQ(read, 0);
    std::int32_t written = -1;
    port.send_block(buf, 2, written);  // returns; nothing waits for a dead line
    EXPECT_FALSE(port.wait_input(10));
}

// Rate 11520 stands for 115200. A refused row must leave everything as it was: {4800, 'N', 9}
// keeps 2400 baud, even parity and 7 bits, although 4800 alone would be a valid rate.
TEST(SerialLineSettings, RatesParityAndDataBits) {
    struct {
        std::int32_t rate;
        char parity;
        int bits;
        bool applies;
        speed_t expect_speed;
        tcflag_t expect_parity;
        tcflag_t expect_size;
    } table[] = {
        {11520, 'N', 8, true, B115200, 0, CS8},
        {-1, 'N', 8, true, B2400, 0, CS8},  // a negative rate keeps the present one
        {9600, 'E', 7, true, B9600, PARENB, CS7},
        {19200, 'O', 8, true, B19200, PARENB | PARODD, CS8},
        {38400, 'M', 5, true, B38400, PARENB | PARODD | CMSPAR, CS5},
        {57600, 'S', 6, true, B57600, 0, CS6},       // unknown parity: none
        {12345, 'E', 7, false, B2400, PARENB, CS7},  // a rate the device cannot take
        {0, 'E', 7, false, B2400, PARENB, CS7},      // 0 would hang the line up
        {4800, 'N', 9, false, B2400, PARENB, CS7},   // nor 9 data bits
    };
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << row.rate << " " << row.parity << row.bits);
        termios t{};
        cfsetospeed(&t, B2400);
        cfsetispeed(&t, B2400);
        // The start is the opposite of the usual 8N1, so that each change shows. The row {-1, 'N',
        // 8} goes from 2400 7E2 to 2400 8N1.
        t.c_cflag |= PARENB | CS7 | CSTOPB;
        const bool applied = serial_line_settings(t, row.rate, row.parity, row.bits);
        EXPECT_EQ(applied, row.applies);
        EXPECT_EQ(cfgetospeed(&t), row.expect_speed);
        EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR), row.expect_parity);
        EXPECT_EQ(t.c_cflag & CSIZE, row.expect_size);
        // The second stop bit is cleared exactly when the settings were applied, so it doubles as
        // a check that a refusal wrote nothing.
        EXPECT_EQ((t.c_cflag & CSTOPB) == 0, row.applies);
    }
}

TEST_F(SerialPortTest, SetLineReachesTheDevice) {
    port.set_line(11520, 'N', 8, 1);
    // The short form 11520 reads back as the full rate. The calls below show that -1 keeps the
    // present rate and that an unsupported rate leaves the last good one.
    EXPECT_EQ(port.get_rate(), 115200);
    port.set_line(-1, 'N', 8, 1);
    EXPECT_EQ(port.get_rate(), 115200);
    port.set_line(9600, 'N', 8, 1);
    EXPECT_EQ(port.get_rate(), 9600);
    port.set_line(12345, 'N', 8, 1);
    EXPECT_EQ(port.get_rate(), 9600);
}

TEST_F(SerialPortTest, FlowControlOnlyAdds) {
    port.set_flow_control(true, false, false);
    termios t{};
    ::tcgetattr(pty.slave, &t);
    EXPECT_NE(t.c_iflag & IXON, 0u);
    EXPECT_EQ(t.c_iflag & IXOFF, 0u);
    // False means "leave alone", not "switch off": IXON from the first call must still be set
    // after this one adds IXOFF.
    port.set_flow_control(false, true, false);
    ::tcgetattr(pty.slave, &t);
    EXPECT_NE(t.c_iflag & IXON, 0u);
    EXPECT_NE(t.c_iflag & IXOFF, 0u);
}

TEST_F(SerialPortTest, BufferStatusAndPurge) {
    write_all(pty.master, "abc");
    ASSERT_TRUE(eventually([&] {
        std::int32_t a, b, c, d;
        port.get_buffer_status(a, b, c, d);
        return c == 3;
    }));
    std::int32_t in_free, out_free, in_used, out_used;
    port.get_buffer_status(in_free, out_free, in_used, out_used);
    // The queue holds 32768 bytes and three are used: 32768 - 3 = 32765.
    EXPECT_EQ(in_free, 32765);
    EXPECT_EQ(out_free, 32768);
    EXPECT_TRUE(port.char_available());
    port.purge_input();
    EXPECT_FALSE(port.char_available());
    port.purge_output();
    // Asks for room for the whole queue, which is there only if the output is empty.
    EXPECT_TRUE(port.ready_to_send(32768));
    EXPECT_EQ(port.get_handle(), pty.slave);
}

TEST_F(SerialPortTest, SuspendResumeAndTheExitChain) {
    port.suspend(false);
    EXPECT_FALSE(port.workers_running());
    port.resume(false);
    EXPECT_TRUE(port.workers_running());
    write_all(pty.master, "q");
    EXPECT_EQ(read_port(1), "q");
    // Nobody calls release() here: running the exit chain must by itself stop the workers and
    // restore the terminal, yet leave the descriptor open.
    exit_chain_run();
    EXPECT_FALSE(port.workers_running());
    termios now{};
    ::tcgetattr(pty.slave, &now);
    EXPECT_TRUE(same_settings(now, before));
    EXPECT_TRUE(fd_open(pty.slave));
}

TEST_F(SerialPortTest, EndingWithAStalledLineStillEndsPromptly) {
    // The caller's side stops reading: the pty's buffer fills, the writer
    // cannot write, and ending must not wait on the device.
    const std::string block(32768, 'w');
    // Eight blocks are 262144 bytes at most; the loop leaves earlier, as soon as the queue shows
    // that the line no longer drains.
    for (int i = 0; i < 8; ++i) {
        // Only a queue with room for the whole block is given one: a send
        // that has to wait for room would wait for ever on the stalled line.
        if (!port.ready_to_send(32768)) break;
        std::int32_t written = 0;
        port.send_block(reinterpret_cast<const std::uint8_t*>(block.data()), 32768, written);
        if (written < 32768) break;
        std::int32_t a, b, c, out_used;
        port.get_buffer_status(a, b, c, out_used);
        if (out_used >= 32768) break;
    }
    const auto start = std::chrono::steady_clock::now();
    port.release();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(fd_open(pty.slave));
}

TEST_F(SerialPortTest, CloseClosesTheDescriptor) {
    port.close();
    EXPECT_FALSE(port.carrier());
    EXPECT_FALSE(fd_open(pty.slave));
    // The driver has closed this number already, so the pair must not go on holding it.
    pty.slave = -1;
}

TEST(SerialPortOpen, NotOpenDescriptorAndMissingDeviceFail) {
    SerialPort port;
    // A number far above the descriptors a test process has open, so it names nothing.
    port.open_handle(987654);
    EXPECT_FALSE(port.is_ok());
    EXPECT_FALSE(port.carrier());
    SerialPort none;
    EXPECT_FALSE(none.open_port(0));
    EXPECT_FALSE(none.is_ok());
}

}  // namespace
