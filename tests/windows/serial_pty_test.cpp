// The Windows serial driver on a COM port that wine maps to a pseudo-terminal
// (cmake/pty-echo.py): the far end sends every byte back upper-cased, and
// hangs up on "~". ZEP_TEST_COM_PORT names the port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "comm/drivers.h"
#include "comm/serial_port_win32.h"

namespace {

int test_port() {
    const char* value = std::getenv("ZEP_TEST_COM_PORT");
    return value ? std::atoi(value) : 0;
}

std::string receive(CallerPort& port, std::size_t count, int ms = 5000) {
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

TEST_F(SerialPtyTest, AHangUpEndsALongWaitAtOnce) {
    EXPECT_TRUE(port.wakes_on_input());
    port.send_string("ok~");
    EXPECT_EQ(receive(port, 2), "OK");
    // The limit is far beyond the test's patience: the wait ends because the
    // line went, and says so.
    EXPECT_FALSE(port.wait_input(30000));
    EXPECT_FALSE(port.carrier());
}

// The far end stops reading; the writer is then stuck in a device write that
// never completes. Ending the session must still end: the write in flight is
// cancelled (never issued again) and the workers stop.
TEST(SerialPtyStuck, ALineThatTakesNothingStillLetsTheSessionEnd) {
    if (test_port() == 0) GTEST_SKIP() << "no COM port mapped to a pseudo-terminal";
    auto port = std::make_unique<SerialPort>();
    ASSERT_TRUE(port->open(test_port(), 38400, 8, 'N', 1));
    port->send_string("!");
    Sleep(300);
    // One queue full: more would wait for room for as long as the carrier
    // holds, which on a stuck line is for ever.
    const std::string block(RingBuffer::kCapacity, 'x');
    std::int32_t written = 0;
    port->send_block(reinterpret_cast<const std::uint8_t*>(block.data()),
                     static_cast<std::int32_t>(block.size()), written);
    EXPECT_EQ(written, RingBuffer::kCapacity);
    Sleep(500);  // the writer is in its device write now
    HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread closing([&] {
        port.reset();
        SetEvent(ended);
    });
    // The queued bytes get their moment to drain; then the workers stop.
    EXPECT_EQ(WaitForSingleObject(ended, 20000), WAIT_OBJECT_0);
    if (WaitForSingleObject(ended, 0) == WAIT_OBJECT_0) {
        closing.join();
    } else {
        closing.detach();
    }
    CloseHandle(ended);
}

}  // namespace

namespace {

// The BBS's own comm handle, as DOOR32.SYS hands it over.
TEST(SerialPtyAdopt, TheBbsHandleGetsTheSerialDriverAndStaysOpen) {
    if (test_port() == 0) GTEST_SKIP() << "no COM port mapped to a pseudo-terminal";
    HANDLE bbs = CreateFileA(serial_device_name(test_port()).c_str(), GENERIC_READ | GENERIC_WRITE,
                             0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(bbs, INVALID_HANDLE_VALUE);
    {
        std::unique_ptr<CallerPort> port =
            open_door32_port(CallerChannel::serial, reinterpret_cast<std::intptr_t>(bbs));
        ASSERT_NE(port, nullptr);
        auto* serial = dynamic_cast<SerialPort*>(port.get());
        ASSERT_NE(serial, nullptr);
        EXPECT_EQ(port->get_handle(), reinterpret_cast<CommHandle>(bbs));
        serial->send_string("door");
        EXPECT_EQ(receive(*port, 4), "DOOR");
    }
    // The driver is gone and the handle is still the BBS's: it carries bytes
    // both ways.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    EXPECT_TRUE(GetCommState(bbs, &dcb));
    OVERLAPPED ov{};
    ov.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD done = 0;
    if (!WriteFile(bbs, "bbs", 3, &done, &ov) && GetLastError() == ERROR_IO_PENDING) {
        ASSERT_EQ(WaitForSingleObject(ov.hEvent, 5000), WAIT_OBJECT_0);
        GetOverlappedResult(bbs, &ov, &done, TRUE);
    }
    EXPECT_EQ(done, 3u);
    std::string echoed;
    for (int i = 0; i < 100 && echoed.size() < 3; ++i) {
        char buf[8] = {};
        DWORD got = 0;
        ResetEvent(ov.hEvent);
        if (!ReadFile(bbs, buf, sizeof buf, &got, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING) break;
            if (WaitForSingleObject(ov.hEvent, 50) != WAIT_OBJECT_0) CancelIoEx(bbs, &ov);
            GetOverlappedResult(bbs, &ov, &got, TRUE);
        }
        echoed.append(buf, got);
        if (got == 0) Sleep(20);
    }
    EXPECT_EQ(echoed, "BBS");
    CloseHandle(ov.hEvent);
    CloseHandle(bbs);
}

}  // namespace
