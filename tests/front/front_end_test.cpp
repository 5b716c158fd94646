// The front-end library with a protocol of the test's own and a door that is
// a shell script: a relayed door gets its own end of a pair and every byte
// both ways, its last output included, and a caller who stops reading slows
// its own door instead of being dropped or losing bytes.
#include "front/front_end.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace {

constexpr int kWaitMs = 10000;

// Before the door: Enter starts a relayed door. In it: what the caller
// sends goes to the door as it is, what the door writes comes back upper
// case (a wrapping a chunk boundary cannot change).
class ShoutPeer : public front::Peer {
  public:
    void received(front::Connection& c, std::string_view bytes) override {
        if (c.in_door()) {
            c.to_door(bytes);
            return;
        }
        if (bytes.find('\r') == std::string_view::npos) return;
        front::Caller caller;
        caller.name = "Rel Ay";
        caller.minutes = 5;
        ASSERT_EQ(c.start_door(caller, front::Handover::relay), front::DoorStart::started);
        c.send("door " + std::to_string(c.node()) + "\r\n");
    }
    void from_door(front::Connection& c, std::string_view bytes) override {
        std::string up(bytes);
        for (char& ch : up) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        c.send(up);
    }
    void door_ended(front::Connection& c, const std::string& how) override {
        c.send("[" + how + "]");
        c.close();
    }
};

class ShoutProtocol : public front::Protocol {
  public:
    std::unique_ptr<front::Peer> open(front::Connection& c) override {
        c.send("go? ");
        return std::make_unique<ShoutPeer>();
    }
    std::string refusal_text(front::Refusal) override { return "busy\r\n"; }
};

// A front end serving on a thread of its own, with a door script.
class Served {
  public:
    explicit Served(const std::string& door_script, front::Limits limits = {}) {
        dir_.write("door.sh", "#!/bin/bash\n" + door_script);
        ::chmod(dir_.file("door.sh").c_str(), 0755);
        front::DoorSetup setup{dir_.path(), 2, "test-front", dir_.file("door.sh")};
        front_end_ = std::make_unique<front::FrontEnd>(protocol_, limits, setup,
                                                       [this](const std::string& line) {
                                                           std::lock_guard<std::mutex> lock(mutex_);
                                                           log_.push_back(line);
                                                       });
        std::string error;
        EXPECT_TRUE(front_end_->listen("127.0.0.1", 0, &error)) << error;
        port = front_end_->port();
        thread_ = std::thread([this] { front_end_->run(); });
    }
    ~Served() {
        front_end_->request_stop();
        if (thread_.joinable()) thread_.join();
    }
    std::string log() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string all;
        for (const auto& line : log_) all += line + "\n";
        return all;
    }
    bool logged(const std::string& text) { return logged_within(text, kWaitMs); }
    bool logged_within(const std::string& text, int timeout_ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (const auto& line : log_) {
                    if (line.find(text) != std::string::npos) return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    std::string read(const std::string& name) const { return dir_.read(name); }
    /// Joins the thread; the counts are safe to read after.
    const front::FrontEnd::Counts& stop() {
        front_end_->request_stop();
        if (thread_.joinable()) thread_.join();
        return front_end_->counts();
    }

    int port = 0;

  private:
    TempDir dir_;
    ShoutProtocol protocol_;
    std::mutex mutex_;
    std::vector<std::string> log_;
    std::unique_ptr<front::FrontEnd> front_end_;
    std::thread thread_;
};

int dial(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return fd;
}

// Reads until `text` has arrived, the peer closes or time runs out.
std::string read_until(int fd, const std::string& text, std::string got = {}) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// The door: an echo on the descriptor its drop file names (in bash: the
// number may be past 9, which a plain sh cannot redirect).
const std::string kEchoDoor =
    "fd=$(sed -n 2p \"$1\" | tr -d '\\r')\neval \"exec cat <&$fd >&$fd\"\n";

TEST(FrontEndRelay, TheDoorGetsItsEndOfAPairAndEveryByteBothWays) {
    Served s(kEchoDoor);
    const int fd = dial(s.port);
    ASSERT_NE(read_until(fd, "go? ").find("go? "), std::string::npos);
    ASSERT_EQ(::send(fd, "\r", 1, 0), 1);
    ASSERT_NE(read_until(fd, "door 1\r\n").find("door 1\r\n"), std::string::npos);
    ASSERT_TRUE(s.logged("node 1: Rel Ay (127.0.0.1:"));

    std::string sent;
    for (int i = 0; i < 2000; ++i) sent += "line " + std::to_string(i) + " \xff\r\n";
    ASSERT_EQ(::send(fd, sent.data(), sent.size(), 0), static_cast<ssize_t>(sent.size()));
    std::string want = sent;
    for (char& ch : want) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    const std::string got = read_until(fd, want);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want) << s.log();

    // The drop file names the door's end of the pair, and the BBS.
    const std::string drop = s.read("nodes/1/door32.sys");
    EXPECT_EQ(drop.substr(0, 3), "2\r\n");
    EXPECT_NE(drop.find("\r\n115200\r\ntest-front\r\n1\r\nRel Ay\r\n"), std::string::npos) << drop;

    // The caller's half-close reaches the door as end of input: it ends,
    // and the protocol says goodbye on the connection.
    ::shutdown(fd, SHUT_WR);
    EXPECT_NE(read_until(fd, "[exit code 0]").find("[exit code 0]"), std::string::npos);
    EXPECT_TRUE(s.logged("node 1: Rel Ay done, exit code 0"));
    ::close(fd);
}

// A door that writes more than the kernel holds, to a caller who reads
// nothing: the front end holds the door back once the caller's queue is half
// full, so the caller is never dropped; the door killed meanwhile, the caller
// gets what was queued and the goodbye, and another caller is served
// throughout.
TEST(FrontEndRelay, ACallerWhoStopsReadingHoldsBackOnlyItsOwnDoor) {
    front::Limits limits;
    limits.close_time = std::chrono::milliseconds(300);
    Served s(
        "fd=$(sed -n 2p \"$1\" | tr -d '\\r')\n"
        "eval \"exec head -c 100000000 /dev/zero >&$fd\"\n",
        limits);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(s.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_NE(read_until(fd, "go? ").find("go? "), std::string::npos);
    ASSERT_EQ(::send(fd, "\r", 1, 0), 1);
    ASSERT_TRUE(s.logged(") plays, pid "));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // every buffer fills

    const int other = dial(s.port);
    EXPECT_NE(read_until(other, "go? ").find("go? "), std::string::npos);
    ::close(other);

    const std::string log = s.log();
    const auto at = log.find(") plays, pid ");
    ASSERT_EQ(::kill(std::stoi(log.substr(at + 13)), SIGKILL), 0);
    ASSERT_TRUE(s.logged("done, signal 9"));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    int large = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &large, sizeof large);
    const std::string got = read_until(fd, "[signal 9]");
    EXPECT_EQ(got.substr(got.size() - 10), "[signal 9]");
    EXPECT_LT(got.size(), 100000000u);
    ::close(fd);
    EXPECT_EQ(s.stop().dropped, 0) << s.log();
}

}  // namespace
