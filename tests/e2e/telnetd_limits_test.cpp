// zep-telnetd against callers who would take it down: descriptors run out,
// a caller floods without reading, a client toggles options for ever or
// never ends a sub-negotiation, too many callers wait at the name prompt or
// come from one address. The real program, over real loopback sockets; what
// it refuses it says in its log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kStepMs = 10000;

// zep-telnetd on a free loopback port over a copy of the game, with the
// options given; `prefix` runs it under another program (prlimit).
class Telnetd {
  public:
    explicit Telnetd(std::vector<std::string> options, std::vector<std::string> prefix = {}) {
        copy_staged_game(game_.path());
        ChildOptions o;
        o.argv = std::move(prefix);
        for (const std::string& a : {game_.file("zep-telnetd"), std::string("--port"),
                                     std::string("0"), std::string("--game-dir"), game_.path()}) {
            o.argv.push_back(a);
        }
        o.argv.insert(o.argv.end(), options.begin(), options.end());
        o.working_dir = game_.path();
        o.streams = ChildOptions::Streams::pipes;
        std::string error;
        EXPECT_TRUE(process.start(o, &error)) << error;
        if (process.wait_for_output("\n", kStepMs)) {
            const std::string& out = process.output();
            const auto at = out.find("listening on ");
            const auto colon = out.find_last_of(':', out.find(','));
            if (at != std::string::npos && colon != std::string::npos) {
                address = out.substr(at + 13, colon - at - 13);
                port = std::stoi(out.substr(colon + 1));
            }
        }
    }
    // Stopped as a sysop stops it: every door it started is hung up and
    // waited for before the game folder goes.
    ~Telnetd() {
        if (process.send_signal(SIGTERM)) process.wait_exit(20000);
    }
    bool logged(const std::string& text, int timeout_ms = kStepMs) {
        return process.wait_until(
            [&] { return process.error_output().find(text) != std::string::npos; }, timeout_ms);
    }
    int count(const std::string& text) {
        process.read_output(0);
        int n = 0;
        for (auto at = log().find(text); at != std::string::npos; at = log().find(text, at + 1)) {
            ++n;
        }
        return n;
    }
    const std::string& log() const { return process.error_output(); }
    /// Seconds of processor time the front end has used so far.
    double cpu_seconds() const {
        std::ifstream in("/proc/" + std::to_string(process.pid()) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14 || i == 15) ticks += std::stol(field);  // user and system time
        }
        return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    }

    TempDir game_;
    ChildProcess process;
    std::string address;
    int port = 0;
};

// A raw client socket, optionally from a chosen local address.
class Client {
  public:
    explicit Client(int port, const char* from = nullptr, int receive_buffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0) {
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        }
        if (from != nullptr) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, from, &local.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    /// Ends both directions (a send blocked in another thread returns).
    void shut_down() { ::shutdown(fd_, SHUT_RDWR); }
    /// Reads until `text` has arrived (true), the line closes or time runs out.
    bool see(std::string_view text, int timeout_ms = kStepMs) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (received_.find(text) == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0 || !read(static_cast<int>(left))) return false;
        }
        return true;
    }
    /// Reads until the far end closes (true) or time runs out.
    bool closed_within(int timeout_ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!eof_) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return false;
            read(static_cast<int>(left));
        }
        return true;
    }
    /// Reads what arrives within `timeout_ms`; false once closed.
    bool read(int timeout_ms) {
        if (eof_) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return true;
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        received_.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    const std::string& received() const { return received_; }

  private:
    int fd_ = -1;
    bool connected_ = false;
    bool eof_ = false;
    std::string received_;
};

const std::string kPrompt = "Enter your name: ";

// Callers waiting in the backlog while descriptors are out cost the front
// end nothing: it rests instead of retrying accept at a full core, says so
// once, and serves the next caller as soon as a descriptor is free.
TEST(TelnetdLimits, OutOfDescriptorsItRestsAndServesTheNextCallerOnceOneIsFree) {
    Telnetd fe({"--max-connections", "100", "--max-waiting", "100", "--max-per-address", "100"},
               {"prlimit", "--nofile=16:16", "--"});
    ASSERT_GT(fe.port, 0) << fe.log();
    // One caller comes and goes first. (A sanitizer build checks the type
    // behind each kind of call once, and needs a descriptor for it: it has
    // one now, and none once they are out.)
    {
        Client first(fe.port);
        ASSERT_TRUE(first.see(kPrompt));
    }
    ASSERT_TRUE(fe.logged("left at the name prompt")) << fe.log();
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 26; ++i) {
        idle.push_back(std::make_unique<Client>(fe.port));
        ASSERT_TRUE(idle.back()->connected()) << i;
    }
    ASSERT_TRUE(fe.logged("cannot accept a caller: Too many open files")) << fe.log();
    // Idle while out of descriptors (retrying at once kept a core busy and
    // made thousands of failed accepts a second).
    const double before = fe.cpu_seconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_LT(fe.cpu_seconds() - before, 0.3);
    EXPECT_EQ(fe.count("cannot accept a caller"), 1) << fe.log();

    Client caller(fe.port);
    ASSERT_TRUE(caller.connected());
    idle.clear();
    EXPECT_TRUE(caller.see(kPrompt)) << caller.received() << fe.log();
    EXPECT_TRUE(fe.logged("accepting callers again after ")) << fe.log();
    ASSERT_TRUE(caller.send("Deb Scriptor\r\n"));
    EXPECT_TRUE(caller.see("Node 1 is yours")) << caller.received();
}

// One caller floods the prompt with keys that echo and never reads: the
// others' echoes come at once (a send waiting on the flooder held every
// echo for a second or more), and the flooder is dropped at its queue's
// bound.
TEST(TelnetdLimits, ACallerWhoNeverReadsDelaysNoOtherEchoAndIsDropped) {
    Telnetd fe({});
    ASSERT_GT(fe.port, 0) << fe.log();
    Client flooder(fe.port, nullptr, 4096);
    ASSERT_TRUE(flooder.see(kPrompt));
    Client other(fe.port);
    ASSERT_TRUE(other.see(kPrompt));

    std::string keys;
    for (int i = 0; i < 4096; ++i) keys += "a\x7f";  // each echoes "a\b \b"
    std::thread flood([&] {
        while (flooder.send(keys)) {
        }
    });
    // A key every tenth of a second for a second and a half, while the
    // flood goes on (or until the flooder is dropped).
    const std::string typed = "Quick Brown Fox";
    for (std::size_t i = 0; i < typed.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto sent = Clock::now();
        ASSERT_TRUE(other.send(typed.substr(i, 1)));
        ASSERT_TRUE(other.see(kPrompt + typed.substr(0, i + 1))) << other.received();
        EXPECT_LT(Clock::now() - sent, std::chrono::milliseconds(500)) << "key " << i;
    }
    flooder.shut_down();
    flood.join();
    EXPECT_TRUE(fe.logged("dropped 127.0.0.1:")) << fe.log();
    EXPECT_NE(fe.log().find(": it does not read ("), std::string::npos) << fe.log();
    ASSERT_TRUE(other.send("\r\n"));
    EXPECT_TRUE(other.see("Hello, Quick Brown Fox. Node 1 is yours.")) << other.received();
}

// Ten thousand option toggles at the prompt: the front end answers a
// client's real negotiation, not every toggle (it once sent 60,000 bytes of
// answers), and the caller can still give a name.
TEST(TelnetdLimits, TelnetAnswersAtThePromptHaveABudget) {
    Telnetd fe({});
    ASSERT_GT(fe.port, 0) << fe.log();
    Client c(fe.port);
    ASSERT_TRUE(c.see(kPrompt));
    const std::size_t greeting = c.received().size();
    std::string toggles;
    for (int i = 0; i < 1000; ++i) toggles += "\xFF\xFD\x01\xFF\xFE\x01";  // DO / DONT echo
    for (int round = 0; round < 10; ++round) {
        ASSERT_TRUE(c.send(toggles));
        c.read(0);
    }
    ASSERT_TRUE(c.send("Tog Gler\r\n"));
    ASSERT_TRUE(c.see("Hello, Tog Gler.")) << c.received().size();
    const std::size_t answers = c.received().find("Tog Gler") - greeting;
    EXPECT_LE(answers, 1536u);
    EXPECT_GE(answers, 3u);  // the first toggles were answered
    EXPECT_TRUE(fe.logged(": no more telnet answers after 1536 bytes")) << fe.log();
}

// A sub-negotiation that never ends (a 10 KB terminal type) is no name:
// its bytes are discarded until IAC SE, and the name typed after is taken.
TEST(TelnetdLimits, AnUnendedSubnegotiationNeverBecomesAName) {
    Telnetd fe({});
    ASSERT_GT(fe.port, 0) << fe.log();
    Client c(fe.port);
    ASSERT_TRUE(c.see(kPrompt));
    ASSERT_TRUE(c.send("\xFF\xFA\x18" + std::string("\0", 1) + std::string(10000, 'X') + "\r\n"));
    c.read(300);
    EXPECT_EQ(c.received().find('X'), std::string::npos);
    EXPECT_EQ(c.received().find("Hello"), std::string::npos);
    ASSERT_TRUE(c.send("\xFF\xF0Zed Zulu\r\n"));
    ASSERT_TRUE(c.see("Hello, Zed Zulu. Node 1 is yours.")) << c.received();
    EXPECT_EQ(c.received().find('X'), std::string::npos);
}

// Each cap turns the next caller away with a line that says why, logs the
// refusal, and frees up again when a caller leaves. The per-address cap
// counts one address only: a caller from another is served.
TEST(TelnetdLimits, EachCapRefusesTheNextCallerAndLogsIt) {
    const struct {
        const char* option;
        const char* told;
        const char* logged;
        bool other_address_served;
    } caps[] = {
        {"--max-waiting", "All lines are busy.", "too many callers before the door (at most 2)",
         false},
        {"--max-connections", "All lines are busy.", "too many connections (at most 2)", false},
        {"--max-per-address", "Too many connections from your address.",
         "too many connections from its address (at most 2)", true},
    };
    for (const auto& cap : caps) {
        SCOPED_TRACE(cap.option);
        std::vector<std::string> options = {"--max-waiting",     "50", "--max-connections", "50",
                                            "--max-per-address", "50"};
        for (std::size_t i = 0; i < options.size(); i += 2) {
            if (options[i] == cap.option) options[i + 1] = "2";
        }
        Telnetd fe(options);
        ASSERT_GT(fe.port, 0) << fe.log();
        auto first = std::make_unique<Client>(fe.port);
        Client second(fe.port);
        ASSERT_TRUE(first->see(kPrompt));
        ASSERT_TRUE(second.see(kPrompt));
        Client refused(fe.port);
        EXPECT_TRUE(refused.see(cap.told)) << refused.received();
        EXPECT_TRUE(refused.closed_within(kStepMs));
        EXPECT_EQ(refused.received().find(kPrompt), std::string::npos);
        EXPECT_TRUE(fe.logged("refused 127.0.0.1:")) << fe.log();
        EXPECT_NE(fe.log().find(cap.logged), std::string::npos) << fe.log();

        Client elsewhere(fe.port, "127.0.0.2");
        ASSERT_TRUE(elsewhere.connected());
        if (cap.other_address_served) {
            EXPECT_TRUE(elsewhere.see(kPrompt)) << elsewhere.received();
        } else {
            EXPECT_TRUE(elsewhere.closed_within(kStepMs));
            EXPECT_EQ(elsewhere.received().find(kPrompt), std::string::npos);
            elsewhere.close();
        }
        // One leaves: the next caller from the first address is served.
        first.reset();
        ASSERT_TRUE(fe.logged("left at the name prompt")) << fe.log();
        Client next(fe.port);
        EXPECT_TRUE(next.see(kPrompt)) << next.received();
    }
}

// A caller who gives no name in time is let go, and that is logged.
TEST(TelnetdLimits, ASilentCallerIsLetGoAtTheNameTime) {
    Telnetd fe({"--name-time", "1"});
    ASSERT_GT(fe.port, 0) << fe.log();
    Client c(fe.port);
    ASSERT_TRUE(c.see(kPrompt));
    EXPECT_TRUE(c.see("No name given. Goodbye.", 5000)) << c.received();
    EXPECT_TRUE(c.closed_within(kStepMs));
    EXPECT_TRUE(fe.logged("timed out before the door")) << fe.log();
}

// --listen picks the address: callers reach it there and nowhere else.
TEST(TelnetdLimits, ListensOnTheAddressGiven) {
    Telnetd fe({"--listen", "127.0.0.2"});
    ASSERT_GT(fe.port, 0) << fe.process.output() << fe.log();
    EXPECT_EQ(fe.address, "127.0.0.2");
    Client wrong(fe.port);  // 127.0.0.1
    EXPECT_FALSE(wrong.connected());

    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(fe.port));
    ::inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    char buf[256];
    pollfd p{fd, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, kStepMs), 1);
    EXPECT_GT(::recv(fd, buf, sizeof buf, 0), 0);
    ::close(fd);

    Telnetd bad({"--listen", "not-an-address"});
    const auto end = bad.process.wait_exit(kStepMs);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(end->code, 1);
    EXPECT_NE(bad.log().find("not an IPv4 or IPv6 address: not-an-address"), std::string::npos)
        << bad.log();
}

// Started by a service manager with a listening socket of its own making
// (descriptor 3, LISTEN_PID naming the process), it serves there: the
// socket may be a low port the front end could not bind itself.
TEST(TelnetdLimits, ServesOnTheSocketAServiceManagerPasses) {
    TempDir game;
    copy_staged_game(game.path());
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    const int port = ntohs(a.sin_port);

    ChildProcess fe;
    ChildOptions o;
    // The shell's own process id is the front end's once it has exec'd.
    o.argv = {"/bin/sh",
              "-c",
              "export LISTEN_PID=$$ LISTEN_FDS=1; exec \"$0\" \"$@\"",
              game.file("zep-telnetd"),
              "--game-dir",
              game.path(),
              "--port",
              "1"};
    o.working_dir = game.path();
    o.streams = ChildOptions::Streams::pipes;
    o.inherit = {{listener, 3}};
    ASSERT_TRUE(fe.start(o));
    ::close(listener);
    ASSERT_TRUE(fe.wait_for_output("\n", kStepMs)) << fe.error_output();
    EXPECT_NE(fe.output().find("listening on 127.0.0.1:" + std::to_string(port) + ","),
              std::string::npos)
        << fe.output();
    Client c(port);
    ASSERT_TRUE(c.connected());
    EXPECT_TRUE(c.see(kPrompt)) << c.received() << fe.error_output();
    c.close();
    ASSERT_TRUE(fe.send_signal(SIGTERM));
    EXPECT_TRUE(fe.wait_exit(kStepMs).has_value());
}

}  // namespace
