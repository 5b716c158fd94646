// The emulated driver's pipe line on Windows: the test plays the front end
// on the far ends of two pipes that stand in for the standard handles.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>
#include <thread>

#include "comm/fossil_emulator.h"

namespace {

// A limit far beyond any test's patience: a wait that ends before it ended
// because something woke it.
constexpr int kLongWaitMs = 30000;

struct Pipe {
    HANDLE r = nullptr, w = nullptr;
    Pipe() { CreatePipe(&r, &w, nullptr, 0); }
    ~Pipe() {
        close_read();
        close_write();
    }
    void close_read() {
        if (r) CloseHandle(r);
        r = nullptr;
    }
    void close_write() {
        if (w) CloseHandle(w);
        w = nullptr;
    }
    void write(const std::string& s) const {
        DWORD n = 0;
        WriteFile(w, s.data(), static_cast<DWORD>(s.size()), &n, nullptr);
    }
};

// The line on the standard handles, which point at the pipes only while it
// is made.
std::unique_ptr<FossilLine> line_on(const Pipe& to_door, const Pipe& from_door) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, to_door.r);
    SetStdHandle(STD_OUTPUT_HANDLE, from_door.w);
    auto line = open_stream_line(0, 1);
    SetStdHandle(STD_INPUT_HANDLE, in);
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    return line;
}

// Everything the line holds now, or -1 when it is gone.
std::string take_all(FossilLine& line, int& last) {
    std::string got;
    std::uint8_t buf[512];
    while ((last = line.receive(buf, sizeof buf)) > 0) got.append(buf, buf + last);
    return got;
}

// Ends a wait that nothing else woke by sending `marker`, unless disarmed
// first; the test then sees the marker among the bytes.
class Watchdog {
  public:
    Watchdog(const Pipe& pipe, std::string marker)
        : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
        thread_ = std::thread([this, &pipe, marker] {
            if (WaitForSingleObject(event_, 15000) != WAIT_OBJECT_0) pipe.write(marker);
        });
    }
    ~Watchdog() { disarm(); }
    void disarm() {
        if (!thread_.joinable()) return;
        SetEvent(event_);
        thread_.join();
        CloseHandle(event_);
    }

  private:
    HANDLE event_;
    std::thread thread_;
};

TEST(FossilPipeLine, ALongWaitEndsWhenBytesCome) {
    Pipe to_door, from_door;
    auto line = line_on(to_door, from_door);
    ASSERT_NE(line, nullptr);
    int last = 0;
    EXPECT_EQ(take_all(*line, last), "");
    EXPECT_EQ(last, 0);
    Watchdog watchdog(to_door, "W");
    std::thread front_end([&to_door] {
        Sleep(100);  // the wait has most likely begun
        to_door.write("k");
    });
    line->wait(kLongWaitMs, false);
    front_end.join();
    watchdog.disarm();
    EXPECT_EQ(take_all(*line, last), "k") << "the wait ended only when the watchdog wrote";
    // And again, with the first bytes taken.
    std::thread again([&to_door] {
        Sleep(100);
        to_door.write("ok");
    });
    Watchdog second(to_door, "W");
    line->wait(kLongWaitMs, false);
    again.join();
    second.disarm();
    EXPECT_EQ(take_all(*line, last), "ok");
}

TEST(FossilPipeLine, AFrontEndThatLeavesEndsTheWaitAfterItsLastBytes) {
    Pipe to_door, from_door;
    auto line = line_on(to_door, from_door);
    ASSERT_NE(line, nullptr);
    int last = 0;
    EXPECT_EQ(take_all(*line, last), "");
    std::thread front_end([&to_door] {
        Sleep(100);
        to_door.write("bye");
        to_door.close_write();
    });
    line->wait(kLongWaitMs, false);
    front_end.join();
    // The last bytes first, then the line is gone.
    std::string got;
    for (int i = 0; i < 1000 && last != -1; ++i) {
        got += take_all(*line, last);
        if (last != -1) line->wait(kLongWaitMs, false);
    }
    EXPECT_EQ(got, "bye");
    EXPECT_EQ(last, -1);
}

// More than the line buffers at once, sent before the game takes any: every
// byte arrives, in order, as the game takes them.
TEST(FossilPipeLine, MoreBytesThanTheBufferHoldsArriveWholeAndInOrder) {
    Pipe to_door, from_door;
    auto line = line_on(to_door, from_door);
    ASSERT_NE(line, nullptr);
    std::string sent;
    for (int i = 0; i < 20000; ++i) sent += static_cast<char>('a' + i % 26);
    int last = 0;
    take_all(*line, last);  // the line starts reading
    std::thread front_end([&to_door, &sent] { to_door.write(sent); });
    std::string got;
    for (int i = 0; i < 100000 && got.size() < sent.size() && last != -1; ++i) {
        line->wait(kLongWaitMs, false);
        got += take_all(*line, last);
    }
    front_end.join();
    EXPECT_EQ(got, sent);
}

TEST(FossilPipeLine, BytesGoOutOnTheOtherPipe) {
    Pipe to_door, from_door;
    auto line = line_on(to_door, from_door);
    ASSERT_NE(line, nullptr);
    const std::string text = "hello";
    EXPECT_EQ(line->transmit(reinterpret_cast<const std::uint8_t*>(text.data()), 5), 5);
    char buf[8] = {};
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(from_door.r, buf, 5, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), text);
}

// The line is destroyed while its reader waits for bytes that never come:
// that must end, and leave what comes later in the pipe for whoever reads
// it next.
TEST(FossilPipeLine, DestroyingTheLineWhileItWaitsLeavesLaterBytesInThePipe) {
    Pipe to_door, from_door;
    {
        auto line = line_on(to_door, from_door);
        ASSERT_NE(line, nullptr);
        line->wait(50, false);  // the reader is running, and blocked
    }
    to_door.write("n");
    char c = 0;
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(to_door.r, &c, 1, &n, nullptr));
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(c, 'n');
}

}  // namespace
