#include "comm/telnet_port_posix.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "comm/telnet_protocol.h"
#include "driver_test_util.h"
#include "platform/program_exit.h"
#include "platform/system.h"

namespace {

const std::string kAnnounce("\xFF\xFB\x01\xFF\xFB\x00\xFF\xFB\x03", 9);

class TelnetPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GE(pair.fd[0], 0);
        port.open_handle(pair.fd[0]);
        ASSERT_TRUE(port.is_ok());
        ASSERT_EQ(read_for(caller(), kAnnounce.size(), kDriverWaitMs), kAnnounce);
    }
    int caller() const { return pair.fd[1]; }
    std::string read_port(int n) {
        std::string s;
        for (int i = 0; i < n && port.wait_input(kDriverWaitMs); ++i)
            s += static_cast<char>(port.read_char());
        return s;
    }

    SocketPair pair;
    TelnetPort port;
};

TEST_F(TelnetPortTest, AnnouncesThenSendsWith255Doubled) {
    const std::string data(
        "a\xFF"
        "b\r\n",
        5);
    port.send_string(data);
    EXPECT_EQ(read_for(caller(), 6, kDriverWaitMs), std::string("a\xFF\xFF"
                                                                "b\r\n",
                                                                6));
}

TEST_F(TelnetPortTest, CommandsAnsweredAndKeptOutOfTheInput) {
    write_all(caller(), std::string("a\xFF\xFD\x18"
                                    "b\xFF\xFB\x1F\xFF\xFA\x1F\x00\x50\x00\x19\xFF\xF0"
                                    "c\xFF\xFF",
                                    20));
    EXPECT_EQ(read_port(4), "abc\xFF");
    EXPECT_EQ(read_for(caller(), 6, kDriverWaitMs), std::string("\xFF\xFC\x18\xFF\xFE\x1F", 6));
    EXPECT_FALSE(port.char_available());
}

TEST_F(TelnetPortTest, EnterArrivesAsOneCarriageReturnWhateverTheClientSends) {
    write_all(caller(), std::string("1\r\n2\r\0"
                                    "3\r4\n",
                                    10));
    EXPECT_EQ(read_port(8), "1\r2\r3\r4\r");
}

TEST_F(TelnetPortTest, AnArrivingByteWakesTheKeyWaitAtOnce) {
    EXPECT_FALSE(port.wait_input(20));
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        write_all(caller(), "k");
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(port.wait_input(10000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    typist.join();
    EXPECT_EQ(port.read_char(), 'k');
}

TEST_F(TelnetPortTest, PeerClosingDropsCarrierAndEndsWaits) {
    std::uint8_t line = 9, modem = 0;
    port.get_modem_status(line, modem);
    EXPECT_EQ(line, 0);
    EXPECT_EQ(modem, 8 | 128);
    write_all(caller(), "z");
    pair.close_side(1);
    EXPECT_TRUE(eventually([&] { return !port.carrier(); }));
    port.get_modem_status(line, modem);
    EXPECT_EQ(modem, 8);
    EXPECT_EQ(port.read_char(), 'z');  // what arrived before the close is kept
    std::uint8_t buf[4];
    std::int32_t read = -1;
    port.read_block(buf, 4, read);  // must not wait for ever
    EXPECT_EQ(read, 0);
    std::int32_t written = -1;
    port.send_block(buf, 4, written);
    EXPECT_FALSE(port.wait_input(10));
}

// The key wait reads the caller's bytes itself, and the reader keeps off the
// socket meanwhile and while the game draws. When the game stays away (a
// pause, a long piece of work) the reader takes the socket over again: the
// caller's options are answered, keys queued and a hang-up seen with no key
// wait running; and a key wait that runs sees the hang-up on its own.
TEST_F(TelnetPortTest, BetweenKeyWaitsTheReaderStillAnswersQueuesAndSeesAHangUp) {
    write_all(caller(), "k");
    ASSERT_TRUE(port.wait_input(kDriverWaitMs));
    EXPECT_EQ(port.read_char(), 'k');

    write_all(caller(), std::string("\xFF\xFD\x18m", 4));
    EXPECT_EQ(read_for(caller(), 3, kDriverWaitMs), "\xFF\xFC\x18");
    EXPECT_TRUE(eventually([&] { return port.char_available(); }));
    EXPECT_EQ(port.read_char(), 'm');

    pair.close_side(1);
    EXPECT_TRUE(eventually([&] { return !port.carrier(); }));
}

TEST_F(TelnetPortTest, AKeyWaitRightAfterAnotherSeesTheHangUpItself) {
    write_all(caller(), "k");
    ASSERT_TRUE(port.wait_input(kDriverWaitMs));
    EXPECT_EQ(port.read_char(), 'k');
    std::thread bbs([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        pair.close_side(1);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(port.wait_input(3600 * 1000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    bbs.join();
    EXPECT_FALSE(port.carrier());
}

TEST_F(TelnetPortTest, BufferStatusPurgeAndReadiness) {
    write_all(caller(), "hello");
    ASSERT_TRUE(eventually([&] {
        std::int32_t a, b, c, d;
        port.get_buffer_status(a, b, c, d);
        return c == 5;
    }));
    std::int32_t in_free, out_free, in_used, out_used;
    port.get_buffer_status(in_free, out_free, in_used, out_used);
    EXPECT_EQ(in_free, 32768 - 5);
    EXPECT_EQ(out_free, 32768);
    EXPECT_EQ(out_used, 0);
    EXPECT_TRUE(port.ready_to_send(32768));
    EXPECT_FALSE(port.ready_to_send(32769));
    port.purge_input();
    EXPECT_FALSE(port.char_available());
    port.purge_output();
    EXPECT_EQ(port.get_handle(), pair.fd[0]);
}

TEST_F(TelnetPortTest, OversizedSendAcceptsAtMostTheQueueAndReportsIt) {
    const std::vector<std::uint8_t> big(40000, 'x');
    std::int32_t written = 0;
    port.send_block(big.data(), 40000, written);
    EXPECT_EQ(written, 32768);
    EXPECT_EQ(read_for(caller(), 32768, 5000).size(), 32768u);
}

// A caller who reads slowly forces partial sends; the stream that arrives is
// still exactly the data with 255 doubled, with the answers to a flood of
// negotiation interleaved only between whole units.
TEST_F(TelnetPortTest, PartialSendsAndAnswersNeverCorruptTheStream) {
    int small = 4096;
    ::setsockopt(pair.fd[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    ::setsockopt(pair.fd[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::vector<std::uint8_t> data(300000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i % 7 == 0 ? 255 : i * 31);
    }
    std::atomic<bool> done{false};
    std::vector<std::uint8_t> received;
    std::thread client([&] {
        int round = 0;
        while (!done) {
            // Ask for echo on and off over and over, so answers keep coming.
            const std::uint8_t ask[3] = {255, static_cast<std::uint8_t>(round++ % 2 ? 254 : 253),
                                         1};
            ::send(pair.fd[1], ask, 3, MSG_NOSIGNAL);
            pollfd p{pair.fd[1], POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                std::uint8_t buf[700];
                const ssize_t n = ::read(pair.fd[1], buf, sizeof buf);
                if (n <= 0) break;
                received.insert(received.end(), buf, buf + n);
            }
        }
        for (;;) {
            pollfd p{pair.fd[1], POLLIN, 0};
            if (::poll(&p, 1, 300) <= 0) break;
            std::uint8_t buf[65536];
            const ssize_t n = ::read(pair.fd[1], buf, sizeof buf);
            if (n <= 0) break;
            received.insert(received.end(), buf, buf + n);
        }
    });
    std::size_t sent = 0;
    while (sent < data.size()) {
        std::int32_t written = 0;
        const auto chunk =
            static_cast<std::int32_t>(std::min<std::size_t>(997, data.size() - sent));
        port.send_block(data.data() + sent, chunk, written);
        ASSERT_TRUE(port.carrier());
        sent += static_cast<std::size_t>(written);
    }
    ASSERT_TRUE(eventually(
        [&] {
            std::int32_t a, b, c, out_used;
            port.get_buffer_status(a, b, c, out_used);
            return out_used == 0;
        },
        20000));
    done = true;
    client.join();
    // Decode what arrived as a client would: the data must come out whole,
    // and everything else must be well-formed answers about echo.
    std::vector<std::uint8_t> decoded;
    std::size_t answers = 0;
    for (std::size_t i = 0; i < received.size(); ++i) {
        if (received[i] != 255) {
            decoded.push_back(received[i]);
            continue;
        }
        ASSERT_LT(i + 1, received.size());
        if (received[i + 1] == 255) {
            decoded.push_back(255);
            ++i;
            continue;
        }
        ASSERT_LT(i + 2, received.size());
        const std::uint8_t verb = received[i + 1], option = received[i + 2];
        ASSERT_TRUE(verb == 251 || verb == 252) << "at " << i;
        ASSERT_TRUE(option == 1 || (answers < 3 && (option == 0 || option == 3))) << "at " << i;
        ++answers;
        i += 2;
    }
    EXPECT_GT(answers, 3u);
    EXPECT_EQ(decoded.size(), data.size());
    EXPECT_TRUE(decoded == data);
}

TEST_F(TelnetPortTest, EndingNeverClosesTheSocketAndNeverHangsOnIt) {
    // The caller stops reading: the queue fills and the writer is stuck.
    int small = 4096;
    ::setsockopt(pair.fd[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const std::vector<std::uint8_t> big(32768, 'q');
    std::int32_t written = 0;
    port.send_block(big.data(), 32768, written);
    port.send_block(big.data(), 100, written);
    const auto start = std::chrono::steady_clock::now();
    port.release();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(port.workers_running());
    EXPECT_TRUE(fd_open(pair.fd[0]));
}

// A caller who reads slowly keeps a send going however long it takes; one
// who stops reading leaves it waiting only until the stall procedure gives
// them up. It is asked with how long the line has taken nothing, which
// starts again whenever the caller reads. Given up, that send and every
// later one return at once, their bytes dropped; the carrier still holds.
TEST_F(TelnetPortTest, ASendTheLineTakesNothingOfIsGivenUpByTheStallProcedure) {
    constexpr std::uint64_t kLimitMs = 1000;
    std::uint64_t longest_asked = 0;
    port.set_send_stall_proc([&](std::uint64_t still_ms) {
        longest_asked = std::max(longest_asked, still_ms);
        return still_ms >= kLimitMs;
    });
    const std::vector<std::uint8_t> block(8192, 'q');
    std::atomic<bool> reading{true};
    std::atomic<std::size_t> got{0};
    std::thread slow_reader([&] {
        while (reading) {
            got += read_for(caller(), 4096, 20).size();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    // Far more than the queue and the socket hold, at the reader's pace.
    for (int i = 0; i < 40; ++i) {
        std::int32_t written = 0;
        port.send_block(block.data(), static_cast<std::int32_t>(block.size()), written);
        ASSERT_EQ(written, static_cast<std::int32_t>(block.size())) << "block " << i;
    }
    reading = false;
    slow_reader.join();
    EXPECT_FALSE(port.output_abandoned());
    EXPECT_LT(longest_asked, kLimitMs);
    EXPECT_GT(got, std::size_t{65536});

    // Now nobody reads: the queue fills, then a send waits for the limit.
    // (A send that would wait for ever is ended by a hang-up after 10 s.)
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!done) ::shutdown(caller(), SHUT_RDWR);
    });
    const auto start = std::chrono::steady_clock::now();
    std::int32_t written = 0;
    for (int i = 0; i < 40 && !port.output_abandoned() && port.carrier(); ++i)
        port.send_block(block.data(), static_cast<std::int32_t>(block.size()), written);
    const auto waited = std::chrono::steady_clock::now() - start;
    done = true;
    watchdog.join();
    ASSERT_TRUE(port.output_abandoned());
    EXPECT_GE(waited, std::chrono::milliseconds(kLimitMs));
    EXPECT_LT(waited, std::chrono::seconds(10));
    EXPECT_TRUE(port.carrier());
    const auto again = std::chrono::steady_clock::now();
    // (A few hundred single bytes: under a thread sanitizer on two cores
    // each costs far more than the call itself.)
    for (int i = 0; i < 10; ++i) {
        port.send_block(block.data(), static_cast<std::int32_t>(block.size()), written);
        for (std::size_t k = 0; k < 256; ++k) port.send_char(block[k]);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - again, std::chrono::milliseconds(500));
    // Letting go of the line gives such a caller no more time either.
    const auto release = std::chrono::steady_clock::now();
    port.release();
    EXPECT_LT(std::chrono::steady_clock::now() - release, std::chrono::milliseconds(500));
}

TEST_F(TelnetPortTest, ExitChainStopsTheWorkers) {
    exit_chain_run();
    EXPECT_FALSE(port.workers_running());
    EXPECT_TRUE(fd_open(pair.fd[0]));
}

TEST_F(TelnetPortTest, SuspendAndResumeRestartTheWorkers) {
    port.suspend(false);
    EXPECT_FALSE(port.workers_running());
    port.resume(false);
    EXPECT_TRUE(port.workers_running());
    EXPECT_TRUE(port.is_ok());
    write_all(caller(), "r");
    EXPECT_EQ(read_port(1), "r");
}

TEST_F(TelnetPortTest, CloseAndDtrOffHangUpTheCaller) {
    port.set_dtr(true);
    EXPECT_TRUE(port.carrier());
    port.set_dtr(false);
    EXPECT_FALSE(port.carrier());
    EXPECT_EQ(port.get_handle(), -1);
    char c;
    EXPECT_EQ(::read(caller(), &c, 1), 0);  // end of file at the caller
    pair.fd[0] = -1;                        // closed by the driver
}

TEST(TelnetPortOpen, NotOpenDescriptorFailsWithoutThreads) {
    TelnetPort port;
    port.open_handle(987654);
    EXPECT_FALSE(port.is_ok());
    EXPECT_FALSE(port.workers_running());
    EXPECT_FALSE(port.carrier());
    EXPECT_FALSE(port.open_port(0));
}

}  // namespace

namespace {

// On a TCP connection the driver switches off the delay of small sends while
// it owns the socket (its writer batches already), and puts it back.
TEST(TelnetPortTcp, SmallSendDelayOffWhileAdoptedAndPutBack) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    ::listen(listener, 1);
    const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    const int door = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    const auto no_delay = [&] {
        int v = -1;
        socklen_t l = sizeof v;
        ::getsockopt(door, IPPROTO_TCP, TCP_NODELAY, &v, &l);
        return v;
    };
    ASSERT_EQ(no_delay(), 0);
    {
        TelnetPort port;
        port.open_handle(door);
        EXPECT_NE(no_delay(), 0);
        port.send_string("over tcp");
        EXPECT_EQ(read_for(client, kAnnounce.size() + 8, kDriverWaitMs), kAnnounce + "over tcp");
    }
    EXPECT_EQ(no_delay(), 0);
    ::close(door);
    ::close(client);
}

}  // namespace

namespace {

// Whether `fd` holds exactly `want` right now, without waiting for it.
std::string ready_now(int fd) {
    char buf[4096];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

TEST_F(TelnetPortTest, TheSendersOwnThreadPutsTheBytesOnTheSocket) {
    // A block is on the socket when the send returns: no thread in between.
    port.send_string("block\xFF");
    EXPECT_EQ(ready_now(caller()), std::string("block\xFF\xFF", 7));
    // One-byte sends gather until the key wait, which sends them at once.
    for (char c : std::string("keys")) port.send_char(static_cast<std::uint8_t>(c));
    EXPECT_FALSE(port.char_available());
    EXPECT_EQ(ready_now(caller()), "keys");
    // And before a pause without a key wait.
    port.send_char('!');
    port.flush_output();
    EXPECT_EQ(ready_now(caller()), "!");
    // And when the game asks how much output is still to go (it waits for
    // that to reach nothing, as before a letter is marked read).
    port.send_char('?');
    std::int32_t in_free = 0, out_free = 0, in_used = 0, out_used = 0;
    port.get_buffer_status(in_free, out_free, in_used, out_used);
    EXPECT_EQ(out_used, 0);
    EXPECT_EQ(ready_now(caller()), "?");
}

TEST_F(TelnetPortTest, ARunOfBytesIsSentAsThatManyOneByteSends) {
    // Gathered until the key wait, as one-byte sends are, and escaped.
    const std::string few = "run\xFFof";
    port.send_chars(reinterpret_cast<const std::uint8_t*>(few.data()), few.size());
    EXPECT_FALSE(port.char_available());
    EXPECT_EQ(ready_now(caller()), std::string("run\xFF\xFFof", 7));
    // Longer than the gathering area, with runs cut across its edge.
    std::string many, wire;
    for (int i = 0; i < 700; ++i) {
        const char c = i % 61 == 0 ? '\xFF' : static_cast<char>('a' + i % 26);
        many.push_back(c);
        wire.push_back(c);
        if (c == '\xFF') wire.push_back(c);
    }
    for (std::size_t at = 0, n = 1; at < many.size(); at += n, n = n * 3 % 97 + 1)
        port.send_chars(reinterpret_cast<const std::uint8_t*>(many.data()) + at,
                        std::min(n, many.size() - at));
    EXPECT_FALSE(port.char_available());
    std::string got;
    while (got.size() < wire.size()) {
        const std::string more = ready_now(caller());
        if (more.empty()) break;
        got += more;
    }
    EXPECT_EQ(got, wire);
}

TEST_F(TelnetPortTest, AHangUpSignalEndsAnInputWaitWithNoTimeLimit) {
    install_signal_handlers();
    reset_signal_flags();
    std::thread bbs([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::kill(::getpid(), SIGHUP);
    });
    // Without the signal's wake-up this would sleep for the whole hour.
    EXPECT_FALSE(port.wait_input(3600 * 1000));
    bbs.join();
    EXPECT_TRUE(hangup_received());
    reset_signal_flags();
}

}  // namespace
