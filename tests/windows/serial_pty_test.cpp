// The Windows serial driver on a COM port that wine maps to a pseudo-terminal
// (cmake/pty-echo.py): the far end sends every byte back upper-cased, and
// hangs up on "~". ZEP_TEST_COM_PORT names the port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "comm/serial_port_win32.h"

namespace {

int test_port() {
    const char* value = std::getenv("ZEP_TEST_COM_PORT");
    return value ? std::atoi(value) : 0;
}

std::string receive(CommPort& port, std::size_t count, int ms = 5000) {
    std::string got;
    for (int waited = 0; got.size() < count && waited < ms; waited += 20) {
        while (port.char_available() && got.size() < count)
            got += static_cast<char>(port.read_char());
        if (got.size() < count) port.wait_input(20);
    }
    return got;
}

class SerialPtyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (test_port() == 0) GTEST_SKIP() << "no COM port mapped to a pseudo-terminal";
        ASSERT_TRUE(port.open(test_port(), 38400, 8, 'N', 1));
        ASSERT_TRUE(port.is_ok());
        ASSERT_TRUE(port.workers_running());
    }
    void TearDown() override { port.close(); }
    SerialPort port;
};

TEST_F(SerialPtyTest, BytesGoOutAndComeBack) {
    EXPECT_TRUE(port.carrier());  // a pseudo-terminal has no modem lines
    port.send_string("hello, caller");
    EXPECT_EQ(receive(port, 13), "HELLO, CALLER");
}

TEST_F(SerialPtyTest, OneByteSendsArriveWholeAndInOrder) {
    std::string sent, want;
    for (int i = 0; i < 3000; ++i) {
        const char c = static_cast<char>('a' + i % 26);
        sent += c;
        want += static_cast<char>(c - 'a' + 'A');
    }
    for (char c : sent) ASSERT_TRUE(port.send_char(static_cast<std::uint8_t>(c)));
    EXPECT_EQ(receive(port, want.size(), 10000), want);
}

TEST_F(SerialPtyTest, AHangUpEndsTheCarrierAndAWaitingRead) {
    port.send_string("ok~");
    EXPECT_EQ(receive(port, 2), "OK");
    bool lost = false;
    for (int i = 0; i < 250 && !lost; ++i) {
        lost = !port.carrier();
        if (!lost) port.wait_input(20);
    }
    EXPECT_TRUE(lost);
    std::uint8_t b = 0;
    std::int32_t n = -1;
    port.read_block(&b, 1, n);
    EXPECT_EQ(n, 0);
}

}  // namespace
