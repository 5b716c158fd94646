// The Windows console's key wait, on the console wine gives the test on a
// pseudo-terminal (tests/windows/in_console.py): keys are put into its input
// buffer from another thread, as the operator's keyboard would.
#include <gtest/gtest.h>

#include <winsock2.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "comm/telnet_port_win32.h"
#include "platform/console_backend.h"
#include "windows/loopback_sockets.h"

namespace {

// A limit far beyond any test's patience: a wait that ends before it ended
// because something woke it.
constexpr int kLongWaitMs = 30000;

INPUT_RECORD key_record(wchar_t ch, WORD scan, BOOL down = TRUE) {
    INPUT_RECORD r{};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down;
    r.Event.KeyEvent.wRepeatCount = 1;
    r.Event.KeyEvent.wVirtualKeyCode = static_cast<WORD>(ch >= L'a' ? ch - L'a' + 'A' : ch);
    r.Event.KeyEvent.wVirtualScanCode = scan;
    r.Event.KeyEvent.uChar.UnicodeChar = ch;
    return r;
}

INPUT_RECORD focus_record() {
    INPUT_RECORD r{};
    r.EventType = FOCUS_EVENT;
    r.Event.FocusEvent.bSetFocus = TRUE;
    return r;
}

INPUT_RECORD mouse_record() {
    INPUT_RECORD r{};
    r.EventType = MOUSE_EVENT;
    r.Event.MouseEvent.dwMousePosition = COORD{3, 4};
    r.Event.MouseEvent.dwEventFlags = MOUSE_MOVED;
    return r;
}

// The keyboard's side: writes records into the console's input buffer.
void type(std::initializer_list<INPUT_RECORD> records) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    for (const INPUT_RECORD& r : records) {
        DWORD written = 0;
        WriteConsoleInputW(in, &r, 1, &written);
    }
}

class ConsoleWaitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The console of the terminal the test runs on (in_console.py).
        backend = make_terminal_backend();
        if (!backend && std::getenv("ZEP_TEST_CONSOLE")) FAIL() << "no console on the terminal";
        if (!backend) GTEST_SKIP() << "no console";
    }
    void TearDown() override {
        if (backend) backend->shutdown();
    }
    std::unique_ptr<ConsoleBackend> backend;
};

TEST_F(ConsoleWaitTest, AKeyEndsALongWait) {
    EXPECT_TRUE(backend->wakes_on_key());
    std::thread keyboard([] {
        Sleep(100);  // the wait has most likely begun
        type({key_record(L'x', 45)});
    });
    const bool got = backend->wait_key(kLongWaitMs);
    keyboard.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(backend->read_key(), 'x');
    EXPECT_FALSE(backend->key_pressed());
}

// The input handle is signalled by every record; those that are no key
// presses must not end the wait as if a key had come, nor be read as one.
TEST_F(ConsoleWaitTest, RecordsThatAreNoKeysDoNotEndTheWait) {
    std::thread keyboard([] {
        type({focus_record(), mouse_record(), key_record(L'x', 45, FALSE)});
        Sleep(200);
        type({key_record(L'k', 37)});
    });
    const bool got = backend->wait_key(kLongWaitMs);
    keyboard.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(backend->read_key(), 'k');
    EXPECT_FALSE(backend->key_pressed());
}

TEST_F(ConsoleWaitTest, TheKeyHandleIsOfferedOnlyWhileNoKeyIsWaiting) {
    ASSERT_NE(backend->key_wait_handle(), -1);
    type({key_record(L'a', 30), key_record(L'b', 48)});
    ASSERT_TRUE(backend->wait_key(kLongWaitMs));
    // A key already read from the console would not signal the handle.
    EXPECT_EQ(backend->key_wait_handle(), -1);
    EXPECT_EQ(backend->read_key(), 'a');
    EXPECT_EQ(backend->key_wait_handle(), -1);
    EXPECT_EQ(backend->read_key(), 'b');
    EXPECT_NE(backend->key_wait_handle(), -1);
    backend->suspend();
    EXPECT_EQ(backend->key_wait_handle(), -1);
    backend->resume();
    EXPECT_NE(backend->key_wait_handle(), -1);
}

// A caller on a telnet line and the operator at the console: one wait on
// both, which a local key ends.
TEST_F(ConsoleWaitTest, ALocalKeyEndsTheWaitOnTheCallersLine) {
    const LoopbackSockets pair = connect_loopback();
    const SOCKET door = pair.door, client = pair.client;
    ASSERT_NE(door, INVALID_SOCKET);
    {
        TelnetPort port;
        port.open_handle(static_cast<CommHandle>(door));
        ASSERT_TRUE(port.wakes_on_input());
        // Should the wait not wake for the key, a byte from the client ends
        // it after a while, and the test sees input instead of a key.
        HANDLE disarm = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        std::thread watchdog([disarm, client] {
            if (WaitForSingleObject(disarm, 15000) != WAIT_OBJECT_0) send(client, "W", 1, 0);
        });
        std::thread keyboard([] {
            Sleep(100);
            type({key_record(L'q', 16)});
        });
        const std::intptr_t keys = backend->key_wait_handle();
        ASSERT_NE(keys, -1);
        const bool input = port.wait_input_or(keys, kLongWaitMs);
        keyboard.join();
        SetEvent(disarm);
        watchdog.join();
        CloseHandle(disarm);
        EXPECT_FALSE(input) << "the wait ended only when the watchdog sent a byte";
        EXPECT_TRUE(backend->key_pressed());
        EXPECT_EQ(backend->read_key(), 'q');
    }
    closesocket(client);
    closesocket(door);
}

}  // namespace
