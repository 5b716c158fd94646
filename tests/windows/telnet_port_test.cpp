// The Windows telnet driver in this process, on a connected loopback socket:
// one end is adopted by the driver, the test plays the caller's client on the
// other.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/telnet_port_win32.h"
#include "windows/loopback_sockets.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// How long a test waits for the driver's threads to hand bytes over: every
// wait ends as soon as they arrive, and wine on a loaded machine can keep a
// thread waiting for seconds.
constexpr int kWaitMs = 10000;

struct LoopbackPair {
    SOCKET door = INVALID_SOCKET;    // handed to the driver
    SOCKET client = INVALID_SOCKET;  // the caller's side

    LoopbackPair() {
        const LoopbackSockets s = connect_loopback();
        door = s.door;
        client = s.client;
    }
    ~LoopbackPair() {
        close_client();
        if (door != INVALID_SOCKET) closesocket(door);
    }
    void close_client() {
        if (client != INVALID_SOCKET) closesocket(client);
        client = INVALID_SOCKET;
    }

    void send_from_client(const Bytes& b) const {
        ASSERT_EQ(
            send(client, reinterpret_cast<const char*>(b.data()), static_cast<int>(b.size()), 0),
            static_cast<int>(b.size()));
    }
    /// What the client receives: until `count` bytes came or `ms` passed.
    Bytes client_receives(std::size_t count, int ms = kWaitMs) const {
        Bytes got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(client, &readable);
            timeval wait{0, 20000};
            if (select(0, &readable, nullptr, nullptr, &wait) != 1) continue;
            char buf[4096];
            const int n = recv(client, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.insert(got.end(), buf, buf + n);
        }
        return got;
    }
};

/// What the game reads from the driver: until `count` bytes came or time ran out.
Bytes game_reads(CallerPort& port, std::size_t count, int ms = kWaitMs) {
    Bytes got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
        if (port.wait_input(30)) got.push_back(port.read_char());
    }
    return got;
}

const Bytes kAnnouncement(telnet::kAnnouncement.begin(), telnet::kAnnouncement.end());

class TelnetPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(pair.door, INVALID_SOCKET);
        port.open_handle(static_cast<CommHandle>(pair.door));
        ASSERT_TRUE(port.is_ok());
        ASSERT_EQ(pair.client_receives(kAnnouncement.size()), kAnnouncement);
    }
    LoopbackPair pair;
    TelnetPort port;
};

TEST_F(TelnetPortTest, ClientBytesBecomeDataAndAnswers) {
    struct Case {
        const char* what;
        Bytes sent;
        Bytes data;
        Bytes answer;
    };
    const Case cases[] = {
        {"doubled 255", {'a', 255, 255, 'b'}, {'a', 255, 'b'}, {}},
        {"DO ECHO", {255, 253, 1, 'x'}, {'x'}, {255, 251, 1}},
        {"DO terminal type", {255, 253, 24, 'x'}, {'x'}, {255, 252, 24}},
        {"DONT binary", {255, 254, 0, 'x'}, {'x'}, {255, 252, 0}},
        {"WILL window size is consumed whole", {255, 251, 31, 'x'}, {'x'}, {255, 254, 31}},
        {"CR LF is one Enter", {'y', 13, 10, 'z'}, {'y', 13, 'z'}, {}},
    };
    for (const Case& c : cases) {
        LoopbackPair other;
        ASSERT_NE(other.door, INVALID_SOCKET);
        TelnetPort fresh;
        fresh.open_handle(static_cast<CommHandle>(other.door));
        ASSERT_EQ(other.client_receives(kAnnouncement.size()), kAnnouncement) << c.what;
        other.send_from_client(c.sent);
        EXPECT_EQ(game_reads(fresh, c.data.size()), c.data) << c.what;
        EXPECT_EQ(other.client_receives(c.answer.size()), c.answer) << c.what;
        EXPECT_EQ(other.client_receives(1, 200), Bytes{}) << c.what << ": nothing more";
    }
}

TEST_F(TelnetPortTest, ACommandSplitAcrossTwoReceivesIsStillOneCommand) {
    pair.send_from_client({'a', 255});
    EXPECT_EQ(game_reads(port, 1), Bytes{'a'});
    Sleep(50);
    pair.send_from_client({253, 1, 'b'});
    EXPECT_EQ(game_reads(port, 1), Bytes{'b'});
    EXPECT_EQ(pair.client_receives(3), (Bytes{255, 251, 1}));
}

TEST_F(TelnetPortTest, SentByte255GoesOutDoubled) {
    const Bytes data = {'A', 255, 'B', 255, 255};
    std::int32_t written = 0;
    port.send_block(data.data(), static_cast<std::int32_t>(data.size()), written);
    EXPECT_EQ(written, 5);
    EXPECT_EQ(pair.client_receives(8), (Bytes{'A', 255, 255, 'B', 255, 255, 255, 255}));
}

TEST_F(TelnetPortTest, ABlockLargerThanTheQueueIsCutToTheRoomAndArrivesWhole) {
    const Bytes data(40000, 'x');
    std::int32_t written = 0;
    port.send_block(data.data(), static_cast<std::int32_t>(data.size()), written);
    EXPECT_GT(written, 0);
    EXPECT_LE(written, RingBuffer::kCapacity);
    const Bytes got = pair.client_receives(static_cast<std::size_t>(written));
    EXPECT_EQ(got.size(), static_cast<std::size_t>(written));
    EXPECT_EQ(pair.client_receives(1, 200).size(), 0u);
}

// While the game sends a stream full of 255s, the client negotiates many
// options. What arrives must read as the sent data, every 255 doubled, with
// the answers as whole three-byte commands between the data bytes.
TEST_F(TelnetPortTest, AnswersNeverLandInsideTheDataOrSplitADoubled255) {
    Bytes data;
    for (int i = 0; i < 30000; ++i)
        data.push_back(i % 3 == 0 ? 255 : static_cast<std::uint8_t>('a' + i % 26));
    Bytes negotiation;
    for (std::uint8_t option = 40; option < 140; ++option) {
        negotiation.insert(negotiation.end(), {255, 253, option});
    }
    std::size_t sent = 0;
    std::size_t next_option = 0;
    while (sent < data.size()) {
        std::int32_t written = 0;
        const std::int32_t chunk =
            static_cast<std::int32_t>(std::min<std::size_t>(997, data.size() - sent));
        port.send_block(data.data() + sent, chunk, written);
        ASSERT_EQ(written, chunk);
        sent += static_cast<std::size_t>(written);
        if (next_option < negotiation.size()) {
            pair.send_from_client(
                Bytes(negotiation.begin() + next_option, negotiation.begin() + next_option + 3));
            next_option += 3;
            port.char_available();  // the game asks for input, so the reader looks
        }
    }
    for (int i = 0; i < 20; ++i) {
        port.char_available();
        Sleep(10);
    }
    const std::size_t escaped = data.size() + 10000;  // 10000 bytes of 255 were doubled
    const std::size_t answers = 3 * (next_option / 3);
    const Bytes got = pair.client_receives(escaped + answers, 10000);
    ASSERT_EQ(got.size(), escaped + answers);

    Bytes decoded;
    std::size_t commands = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != 255) {
            decoded.push_back(got[i]);
            continue;
        }
        ASSERT_LT(i + 1, got.size());
        if (got[i + 1] == 255) {
            decoded.push_back(255);
            i += 1;
        } else {
            ASSERT_EQ(got[i + 1], 252) << "at " << i;  // WONT, the answer to each DO
            ASSERT_LT(i + 2, got.size());
            ++commands;
            i += 2;
        }
    }
    EXPECT_EQ(decoded, data);
    EXPECT_EQ(commands, next_option / 3);
}

TEST_F(TelnetPortTest, ThePeerClosingDropsTheCarrier) {
    EXPECT_TRUE(port.carrier());
    pair.close_client();
    bool lost = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (!lost && std::chrono::steady_clock::now() < deadline) {
        lost = !port.carrier();
        if (!lost) port.wait_input(10);
    }
    EXPECT_TRUE(lost);
    std::uint8_t line = 1, modem = 0;
    port.get_modem_status(line, modem);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(modem, 8);
    // A read that waits for a byte returns instead of waiting for ever.
    std::uint8_t b = 0;
    std::int32_t read = -1;
    port.read_block(&b, 1, read);
    EXPECT_EQ(read, 0);
}

// A limit far beyond any test's patience: a wait that ends before it ended
// because something woke it.
constexpr int kLongWaitMs = 30000;

// Sends `marker` from the client after a pause, unless disarmed first: it
// ends a wait that nothing else woke, so the test reports the fault (the
// marker read as input) instead of hanging.
class Watchdog {
  public:
    Watchdog(const LoopbackPair& pair, std::uint8_t marker, int after_ms = 15000)
        : event_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
        thread_ = std::thread([this, &pair, marker, after_ms] {
            if (WaitForSingleObject(event_, static_cast<DWORD>(after_ms)) != WAIT_OBJECT_0)
                pair.send_from_client({marker});
        });
    }
    ~Watchdog() { disarm(); }
    void disarm() {
        SetEvent(event_);
        if (thread_.joinable()) thread_.join();
        CloseHandle(event_);
        event_ = nullptr;
    }

  private:
    HANDLE event_;
    std::thread thread_;
};

TEST_F(TelnetPortTest, ALongWaitEndsWhenTheClientSends) {
    EXPECT_TRUE(port.wakes_on_input());
    std::thread client([this] {
        Sleep(100);  // the wait has most likely begun
        pair.send_from_client({'k'});
    });
    const bool got = port.wait_input(kLongWaitMs);
    client.join();
    EXPECT_TRUE(got);
    ASSERT_TRUE(port.char_available());
    EXPECT_EQ(port.read_char(), 'k');
}

TEST_F(TelnetPortTest, ALongWaitEndsWhenThePeerCloses) {
    std::thread client([this] {
        Sleep(100);
        pair.close_client();
    });
    EXPECT_FALSE(port.wait_input(kLongWaitMs));
    client.join();
    // The wait ended because the line was lost, not because its time ran out.
    EXPECT_FALSE(port.carrier());
}

TEST_F(TelnetPortTest, AWaitOnAnotherHandleTooEndsWhenThatHandleIsSet) {
    HANDLE other = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(other, nullptr);
    Watchdog watchdog(pair, 'W');
    std::thread setter([other] {
        Sleep(100);
        SetEvent(other);
    });
    const bool input = port.wait_input_or(reinterpret_cast<std::intptr_t>(other), kLongWaitMs);
    setter.join();
    watchdog.disarm();
    EXPECT_FALSE(input) << "the wait ended only when the watchdog sent a byte";
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_OBJECT_0);
    CloseHandle(other);
    // A byte still ends the same wait.
    std::thread client([this] {
        Sleep(100);
        pair.send_from_client({'b'});
    });
    HANDLE unset = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_TRUE(port.wait_input_or(reinterpret_cast<std::intptr_t>(unset), kLongWaitMs));
    client.join();
    CloseHandle(unset);
    EXPECT_EQ(port.read_char(), 'b');
}

TEST_F(TelnetPortTest, StoppingTheWorkersEndsALongWait) {
    std::thread stopper([this] {
        Sleep(100);
        port.suspend(false);
    });
    Watchdog watchdog(pair, 'W');
    EXPECT_FALSE(port.wait_input(kLongWaitMs));
    stopper.join();
    watchdog.disarm();
    EXPECT_FALSE(port.workers_running());
    EXPECT_FALSE(port.wakes_on_input());
    port.resume(false);
    EXPECT_TRUE(port.wakes_on_input());
}

// The client's negotiation is answered, and a hang-up seen, while the game
// asks the driver for nothing at all (busy drawing, or between its waits).
TEST_F(TelnetPortTest, TheClientIsAnsweredWhileTheGameAsksForNothing) {
    Sleep(300);  // long past the reader's first look at the socket
    pair.send_from_client({255, 253, 1, 'q'});
    EXPECT_EQ(pair.client_receives(3), (Bytes{255, 251, 1}));
    pair.close_client();
    std::uint8_t line = 1, modem = 0;
    for (int i = 0; i < 500 && modem != 8; ++i) {
        port.get_modem_status(line, modem);  // a status query asks for no input
        if (modem != 8) Sleep(20);
    }
    EXPECT_EQ(modem, 8) << "the hang-up was not seen";
    EXPECT_EQ(game_reads(port, 1), Bytes{'q'});
}

// A caller who never reads: once the socket and the queue are full a send
// waits only until the stall procedure gives the caller up; that send and
// every later one then return at once, and the carrier still holds. (Were
// the wait endless, closing the client after 15 s ends it and fails this.)
TEST_F(TelnetPortTest, ASendTheLineTakesNothingOfIsGivenUpByTheStallProcedure) {
    constexpr std::uint64_t kLimitMs = 500;
    std::uint64_t longest_asked = 0;
    port.set_send_stall_proc([&](std::uint64_t still_ms) {
        longest_asked = std::max(longest_asked, still_ms);
        return still_ms >= kLimitMs;
    });
    HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::thread watchdog([&] {
        if (WaitForSingleObject(done, 15000) != WAIT_OBJECT_0) pair.close_client();
    });
    const Bytes block(8192, 'q');
    const auto start = std::chrono::steady_clock::now();
    std::int32_t written = 0;
    for (int i = 0; i < 4096 && !port.output_abandoned() && port.carrier(); ++i)
        port.send_block(block.data(), static_cast<std::int32_t>(block.size()), written);
    const auto waited = std::chrono::steady_clock::now() - start;
    SetEvent(done);
    watchdog.join();
    CloseHandle(done);
    ASSERT_TRUE(port.output_abandoned());
    EXPECT_GE(longest_asked, kLimitMs);
    EXPECT_LT(waited, std::chrono::seconds(15));
    EXPECT_TRUE(port.carrier());
    const auto again = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i)
        port.send_block(block.data(), static_cast<std::int32_t>(block.size()), written);
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::seconds(2));
}

// A caller's program sends a file of keys and hangs up its sending side at
// once, while the game is busy and takes none of them: the hang-up is seen
// all the same, even behind more keys than the input queue holds (which
// once waited there until the game had taken the whole queue), and every
// key still comes, in order.
TEST(TelnetPortTypeAhead, AHangUpBehindTheKeysIsSeenBeforeTheGameTakesThem) {
    const struct {
        const char* what;
        std::size_t keys;
    } cases[] = {
        {"fewer keys than the input queue holds", 16 * 1024},
        {"twice as many keys as the input queue holds", 2 * RingBuffer::kCapacity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackPair pair;
        ASSERT_NE(pair.door, INVALID_SOCKET);
        TelnetPort port;
        port.open_handle(static_cast<CommHandle>(pair.door));
        ASSERT_EQ(pair.client_receives(kAnnouncement.size()), kAnnouncement);
        Bytes keys(c.keys);
        for (std::size_t i = 0; i < keys.size(); ++i)
            keys[i] = static_cast<std::uint8_t>('a' + i % 26);
        u_long non_blocking = 1;
        ioctlsocket(pair.client, FIONBIO, &non_blocking);
        std::size_t sent = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (sent < keys.size() && std::chrono::steady_clock::now() < deadline) {
            const int n = send(pair.client, reinterpret_cast<const char*>(keys.data() + sent),
                               static_cast<int>(keys.size() - sent), 0);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else {
                Sleep(5);
            }
        }
        ASSERT_EQ(sent, keys.size()) << "the door's socket took no more keys";
        ASSERT_EQ(shutdown(pair.client, SD_SEND), 0);
        bool lost = false;
        const auto hung_up = std::chrono::steady_clock::now();
        while (!lost &&
               std::chrono::steady_clock::now() - hung_up < std::chrono::milliseconds(kWaitMs)) {
            lost = !port.carrier();
            if (!lost) Sleep(10);
        }
        EXPECT_TRUE(lost) << "the hang-up waits behind the keys";
        Bytes got;
        std::uint8_t chunk[4096];
        for (std::int32_t n = 1; n > 0 && got.size() < keys.size();) {
            port.read_block(chunk, sizeof chunk, n);
            got.insert(got.end(), chunk, chunk + n);
        }
        EXPECT_EQ(got.size(), keys.size());
        EXPECT_TRUE(got == keys) << "the keys came changed or out of order";
    }
}

TEST(TelnetPortRelease, TheSocketGoesBackBlocking) {
    LoopbackPair pair;
    ASSERT_NE(pair.door, INVALID_SOCKET);
    auto port = std::make_unique<TelnetPort>();
    port->open_handle(static_cast<CommHandle>(pair.door));
    ASSERT_EQ(pair.client_receives(kAnnouncement.size()), kAnnouncement);
    port.reset();
    // A receive on a blocking socket waits for the byte the client sends
    // meanwhile; a non-blocking one would fail at once.
    std::thread client([&pair] {
        Sleep(200);
        pair.send_from_client({'z'});
    });
    char got = 0;
    const int n = recv(pair.door, &got, 1, 0);
    client.join();
    EXPECT_EQ(n, 1);
    EXPECT_EQ(got, 'z');
}

TEST(TelnetPortRelease, DestroyingTheDriverSendsWhatWasQueuedAndLeavesTheSocketOpen) {
    LoopbackPair pair;
    ASSERT_NE(pair.door, INVALID_SOCKET);
    auto port = std::make_unique<TelnetPort>();
    port->open_handle(static_cast<CommHandle>(pair.door));
    ASSERT_EQ(pair.client_receives(kAnnouncement.size()), kAnnouncement);
    const Bytes bye = {'b', 'y', 'e'};
    std::int32_t written = 0;
    port->send_block(bye.data(), 3, written);
    port.reset();
    EXPECT_EQ(pair.client_receives(3), bye);
    // The socket still works: it belongs to the BBS.
    const char more = 'z';
    EXPECT_EQ(send(pair.door, &more, 1, 0), 1);
    EXPECT_EQ(pair.client_receives(1), Bytes{'z'});
}

}  // namespace
