// ZEP-BBS reached the way a Linux BBS hands a caller to a door: over a real
// loopback TCP connection through zep-telnetd (a socket door, DOOR32.SYS comm
// type 2), and over a pseudo-terminal as the serial line (comm type 1). What
// the caller receives is rendered on an 80 x 25 terminal screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/version.h"
#include "support/child_process.h"
#include "support/loopback.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"
#include "support/vterm_screen.h"
#include "text/game_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStepMs = 15000;
// Lost carrier ends the door after its three-second notice; well within this.
constexpr int kHangUpMs = 10000;

// The staged game folder copied whole, programs included: ZEP-BBS works in
// the folder it lives in.
class GameFolder {
  public:
    GameFolder() { copy_staged_game(dir_.path()); }
    const std::string& path() const { return dir_.path(); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    std::string read(const std::string& name) const { return dir_.read(name); }
    void write(const std::string& name, const std::string& bytes) const { dir_.write(name, bytes); }

  private:
    TempDir dir_;
};

// A caller's terminal program on a descriptor: renders what arrives and, on
// telnet, negotiates the way common clients do.
class Caller {
  public:
    Caller() = default;
    ~Caller() {
        if (fd_ >= 0) ::close(fd_);
    }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;

    void attach(int fd, bool telnet) {
        fd_ = fd;
        telnet_ = telnet;
    }
    bool connect_loopback(int port) {
        const int fd = ::connect_loopback(port);
        if (fd < 0) return false;
        attach(fd, true);
        return true;
    }

    bool send(std::string_view bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                if (n < 0 && errno == ENOTSOCK) {
                    const ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
                    if (w <= 0) return false;
                    done += static_cast<std::size_t>(w);
                    continue;
                }
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    }

    /// Reads what arrives within `timeout_ms`; false once the line is closed.
    bool pump(int timeout_ms) {
        if (closed_) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return true;
        char buf[8192];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) {
            closed_ = true;
            return false;
        }
        if (telnet_) {
            decode(reinterpret_cast<const unsigned char*>(buf), static_cast<std::size_t>(n));
        } else {
            screen_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
            received_.append(buf, static_cast<std::size_t>(n));
        }
        return true;
    }

    bool until(const std::function<bool()>& done, int timeout_ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            if (!pump(50) && !done()) return false;
        }
        return true;
    }
    bool see(std::string_view text, int timeout_ms = kStepMs) {
        return until([&] { return screen_.contains(text); }, timeout_ms);
    }
    /// Like see(), but only text drawn after the last type() counts.
    bool see_new(std::string_view text, int timeout_ms = kStepMs) {
        return until([&] { return screen_.contains_new(text); }, timeout_ms);
    }
    /// Marks what has come so far as seen, then sends `bytes`: what the door
    /// draws in answer is what see_new() looks for.
    bool type(std::string_view bytes) {
        for (std::size_t had = received_.size(); pump(0) && received_.size() != had;)
            had = received_.size();
        screen_.mark_drawn();
        return send(bytes);
    }
    bool gone(std::string_view text) {
        return until([&] { return !screen_.contains(text); }, kStepMs);
    }
    /// Waits for the far end to close the line.
    bool closed_within(int timeout_ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!closed_ && std::chrono::steady_clock::now() < end) pump(50);
        return closed_;
    }
    /// Drops the connection without a word; with `reset`, as a crashed
    /// client or a dropped network does.
    void vanish(bool reset) {
        if (reset) {
            linger l{1, 0};
            ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        }
        ::close(fd_);
        fd_ = -1;
        closed_ = true;
    }

    VtermScreen& screen() { return screen_; }
    std::string text() const { return screen_.screen_text(); }
    /// Every data byte received so far (telnet commands removed).
    const std::string& received() const { return received_; }
    /// The server's option commands seen, as "WILL 1" and so on.
    const std::set<std::string>& offers() const { return offers_; }

  private:
    void decode(const unsigned char* p, std::size_t n) {
        std::string data;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char b = p[i];
            switch (state_) {
                case 0:
                    if (b == 255) {
                        state_ = 1;
                    } else {
                        data.push_back(static_cast<char>(b));
                    }
                    break;
                case 1:
                    if (b == 255) {
                        data.push_back(static_cast<char>(255));
                        state_ = 0;
                    } else if (b >= 251) {
                        verb_ = b;
                        state_ = 2;
                    } else {
                        state_ = 0;
                    }
                    break;
                case 2:
                    answer(verb_, b);
                    state_ = 0;
                    break;
            }
        }
        screen_.feed(data);
        received_ += data;
    }
    void answer(unsigned char verb, unsigned char option) {
        static const char* const names[] = {"WILL", "WONT", "DO", "DONT"};
        offers_.insert(std::string(names[verb - 251]) + " " + std::to_string(option));
        if (!answered_.insert(verb * 256 + option).second) return;  // answer once
        unsigned char reply = 0;
        if (verb == 251) reply = (option <= 1 || option == 3) ? 253 : 254;
        if (verb == 253) reply = (option == 0 || option == 3) ? 251 : 252;
        if (reply == 0) return;
        const char bytes[3] = {static_cast<char>(255), static_cast<char>(reply),
                               static_cast<char>(option)};
        send(std::string_view(bytes, 3));
    }

    int fd_ = -1;
    bool telnet_ = false;
    bool closed_ = false;
    int state_ = 0;
    unsigned char verb_ = 0;
    std::set<int> answered_;
    std::set<std::string> offers_;
    std::string received_;
    VtermScreen screen_;
};

// What a common client offers right after connecting: window size, terminal
// speed, terminal type and environment, echo and suppress-go-ahead.
const std::string kClientOffers(
    "\xFF\xFB\x1F\xFF\xFB\x20\xFF\xFB\x18\xFF\xFB\x27\xFF\xFD\x01\xFF\xFB\x03\xFF\xFD\x03", 21);

// zep-telnetd on a free loopback port, serving a copy of the game folder.
class FrontEnd {
  public:
    explicit FrontEnd(const GameFolder& game) {
        ChildOptions o;
        o.argv = {
            game.file("zep-telnetd"), "--port", "0", "--game-dir", game.path(), "--minutes", "30"};
        o.working_dir = game.path();
        o.streams = ChildOptions::Streams::pipes;
        std::string error;
        started_ = process.start(o, &error);
        EXPECT_TRUE(started_) << error;
        if (started_) port = process.wait_for_port("listening on ", kStepMs);
    }
    /// Waits for the front end to log `text` (on its standard error).
    bool logged(const std::string& text, int timeout_ms) {
        return process.wait_until(
            [&] { return process.error_output().find(text) != std::string::npos; }, timeout_ms);
    }

    ChildProcess process;
    int port = 0;

  private:
    bool started_ = false;
};

// The prompt itself ("Press Any Key --"), not the ranking's "Press Any Key
// To Abort!" after a quit: a key there would cut the ranking short.
void press_any_key(Caller& c) {
    ASSERT_TRUE(c.see_new("Press Any Key --")) << c.text();
    ASSERT_TRUE(c.type(" "));
    ASSERT_TRUE(c.gone("Press Any Key --")) << c.text();
}

// Reads the waiting letters and pages on until the main menu is up.
void reach_menu(Caller& c) {
    // Each answer goes to what the door drew after the last one.
    const auto prompt = [&] {
        for (const char* p : {"[Q]uit", "End of message command", "Press Any Key", "-More-"}) {
            if (c.screen().contains_new(p)) return std::string(p);
        }
        return std::string();
    };
    for (int step = 0; step < 80; ++step) {
        ASSERT_TRUE(c.until([&] { return !prompt().empty(); }, kStepMs)) << c.text();
        const std::string seen = prompt();
        if (seen == "[Q]uit") return;
        ASSERT_TRUE(c.type(seen == "End of message command" ? "N" : " "));
    }
    FAIL() << "no main menu: " << c.text();
}

// A new player from the intro to the main menu. Over telnet, Enter is sent
// the ways clients send it: CR LF, then CR NUL; a serial terminal sends CR.
void play_new_player_to_menu(Caller& c, const std::string& bbs, const std::string& sysop,
                             bool telnet = true) {
    ASSERT_NO_FATAL_FAILURE(press_any_key(c));
    ASSERT_TRUE(c.see_new("Do you want to set up a Zep-BBS")) << c.text();
    ASSERT_TRUE(c.type("Y"));
    ASSERT_TRUE(c.see_new("Setting up your new BBS")) << c.text();
    ASSERT_TRUE(c.type(bbs + (telnet ? "\r\n" : "\r")));
    ASSERT_TRUE(c.see_new("Your name as a sysop")) << c.text();
    ASSERT_TRUE(c.type(sysop + (telnet ? std::string("\r\0", 2) : std::string("\r"))));
    ASSERT_NO_FATAL_FAILURE(press_any_key(c));
    ASSERT_TRUE(c.see_new("ontinue Game")) << c.text();
    ASSERT_TRUE(c.type("C"));
    ASSERT_NO_FATAL_FAILURE(reach_menu(c));
}

void quit_from_menu(Caller& c) {
    ASSERT_TRUE(c.type("Q"));
    ASSERT_NO_FATAL_FAILURE(press_any_key(c));
    ASSERT_TRUE(c.see_new("Click")) << c.text();
}

void call_front_end(Caller& c, FrontEnd& fe, const std::string& name) {
    ASSERT_GT(fe.port, 0) << fe.process.error_output();
    ASSERT_TRUE(c.connect_loopback(fe.port));
    ASSERT_TRUE(c.send(kClientOffers));
    ASSERT_TRUE(c.see("Enter your name:")) << c.text();
    ASSERT_TRUE(c.type(name + "\r\n"));
}

TEST(TelnetCaller, PlaysANewPlayerToTheMainMenuAndQuits) {
    GameFolder game;
    FrontEnd fe(game);
    Caller c;
    ASSERT_NO_FATAL_FAILURE(call_front_end(c, fe, "Tess Tester"));
    // Every option offer was answered and none reached the screen: the name
    // echoes exactly as typed.
    ASSERT_TRUE(
        c.until([&] { return c.received().find("Node 1 is yours") != std::string::npos; }, kStepMs))
        << c.received();
    EXPECT_NE(c.received().find("Enter your name: Tess Tester\r\nHello, Tess Tester."),
              std::string::npos)
        << c.received();
    EXPECT_TRUE(c.offers().count("WILL 1"));
    EXPECT_TRUE(c.offers().count("WILL 0"));
    EXPECT_TRUE(c.offers().count("DONT 31"));
    EXPECT_TRUE(c.offers().count("DONT 24"));
    EXPECT_TRUE(c.offers().count("DONT 39"));

    ASSERT_NO_FATAL_FAILURE(play_new_player_to_menu(c, "Wire Test BBS", "Telnetta"));
    // The status panel beside the menu, as the caller's terminal shows it.
    EXPECT_EQ(c.screen().row_text(1),
              "╔╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╗ BBS Name ■ Wire Test BBS")
        << c.text();
    EXPECT_EQ(c.screen().row_text(2), "╠╬ ┌───────────────────────────┐ ╬╣    Sysop ■ Telnetta")
        << c.text();
    EXPECT_TRUE(c.screen().contains("Money■ $100")) << c.text();
    EXPECT_TRUE(c.screen().contains("Enter your choice:")) << c.text();
    ASSERT_NO_FATAL_FAILURE(quit_from_menu(c));

    // The door ends, and the front end hangs up after it.
    EXPECT_TRUE(c.closed_within(kStepMs));
    EXPECT_TRUE(fe.logged("node 1: Tess Tester done, exit code 0", kStepMs))
        << fe.process.error_output();
    const std::string scores = game.read(game_file::players);
    EXPECT_NE(scores.find("Wire Test BBS"), std::string::npos);
    EXPECT_NE(scores.find("Telnetta"), std::string::npos);
    const std::string drop = game.read("nodes/1/door32.sys");
    EXPECT_EQ(drop.substr(0, 2), "2\r");
    EXPECT_NE(drop.find("\r\nTess Tester\r\nTess Tester\r\n10\r\n30\r\n1\r\n1\r\n"),
              std::string::npos)
        << drop;
    EXPECT_EQ(log_events(game.read(game_file::door_log)),
              (std::vector<std::string>{
                  "node 1 Tess Tester: session start: telnet, BBS zep-telnetd, Zepboard " +
                      std::string(zep_version()),
                  "node 1 Tess Tester as Telnetta: new player",
                  "node 1 Tess Tester as Telnetta: session end: quit"}));
    // The quit ranked the list: the bulletins show the new board.
    EXPECT_NE(game.read(game_file::bulletin_json).find("\"bbs\": \"Wire Test BBS\""),
              std::string::npos);
    EXPECT_NE(game.read(game_file::bulletin_ascii).find("Wire Test BBS"), std::string::npos);
    EXPECT_NE(game.read(game_file::bulletin_ansi).find("Wire Test BBS"), std::string::npos);
}

struct Vanish {
    const char* name;
    bool reset;
};

void PrintTo(const Vanish& v, std::ostream* os) {
    *os << v.name;
}

class TelnetVanish : public ::testing::TestWithParam<Vanish> {};

TEST_P(TelnetVanish, MidPromptEndsTheDoorPromptlyAndSavesNothing) {
    GameFolder game;
    FrontEnd fe(game);
    {
        Caller first;
        ASSERT_NO_FATAL_FAILURE(call_front_end(first, fe, "Saved Sam"));
        ASSERT_NO_FATAL_FAILURE(play_new_player_to_menu(first, "Sams Board", "Sam"));
        ASSERT_NO_FATAL_FAILURE(quit_from_menu(first));
        ASSERT_TRUE(fe.logged("Saved Sam done, exit code 0", kStepMs)) << fe.process.error_output();
    }
    const std::string before = game.read(game_file::players);
    ASSERT_FALSE(before.empty());

    Caller second;
    ASSERT_NO_FATAL_FAILURE(call_front_end(second, fe, "Gone Gary"));
    ASSERT_NO_FATAL_FAILURE(press_any_key(second));
    ASSERT_TRUE(second.see_new("Do you want to set up a Zep-BBS")) << second.text();
    ASSERT_TRUE(second.type("Y"));
    ASSERT_TRUE(second.see_new("Setting up your new BBS")) << second.text();
    ASSERT_TRUE(second.type("Half a na"));
    ASSERT_TRUE(second.see("Half a na")) << second.text();
    second.vanish(GetParam().reset);

    EXPECT_TRUE(fe.logged("Gone Gary done, exit code 0", kHangUpMs)) << fe.process.error_output();
    EXPECT_EQ(game.read(game_file::players), before);
}

INSTANTIATE_TEST_SUITE_P(Ways, TelnetVanish,
                         ::testing::Values(Vanish{"Closes", false}, Vanish{"Resets", true}),
                         [](const ::testing::TestParamInfo<Vanish>& p) {
                             return std::string(p.param.name);
                         });

TEST(TelnetCaller, LeavingAtTheNamePromptStartsNoDoor) {
    GameFolder game;
    FrontEnd fe(game);
    {
        Caller c;
        ASSERT_GT(fe.port, 0) << fe.process.error_output();
        ASSERT_TRUE(c.connect_loopback(fe.port));
        ASSERT_TRUE(c.see("Enter your name:")) << c.text();
        ASSERT_TRUE(c.send("Half"));
        ASSERT_TRUE(c.see("Enter your name: Half")) << c.text();
        c.vanish(true);
    }
    EXPECT_TRUE(fe.logged("left at the name prompt", kStepMs)) << fe.process.error_output();
    EXPECT_FALSE(fs::exists(game.file("nodes")));
    // The front end goes on serving the next caller.
    Caller next;
    ASSERT_NO_FATAL_FAILURE(call_front_end(next, fe, "Next Ned"));
    EXPECT_TRUE(next.see("Press Any Key")) << next.text();
}

// Whatever a caller types at the name prompt, the drop file gets one clean
// line of printable text, and the name never becomes part of a path.
TEST(TelnetCaller, TheNameIsCleanedBeforeItReachesTheDropFile) {
    GameFolder game;
    FrontEnd fe(game);
    Caller c;
    ASSERT_GT(fe.port, 0) << fe.process.error_output();
    ASSERT_TRUE(c.connect_loopback(fe.port));
    ASSERT_TRUE(c.see("Enter your name:")) << c.text();
    // A colour sequence, an arrow key, a bell and other control bytes, runs
    // of spaces, path and shell characters, then more than fits.
    ASSERT_TRUE(c.send(std::string("\x1b[31m  ../Mal\x07lo\x1b[Dry \x01  O'Hara;$(id)|x\x7f"
                                   "y",
                                   41) +
                       "/and/so/on/and/so/forth\r\n"));
    ASSERT_TRUE(c.see("Press Any Key")) << c.text();
    const std::string drop = game.read("nodes/1/door32.sys");
    // At most 30 characters are kept as typed (Delete took the "x" back);
    // the runs of spaces then become one.
    EXPECT_NE(drop.find("\r\n../Mallory O'Hara;$(id)|y/\r\n../Mallory O'Hara;$(id)|y/\r\n"),
              std::string::npos)
        << drop;
    std::vector<std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(game.file("nodes"))) {
        entries.push_back(fs::relative(e.path(), game.path()).string());
    }
    EXPECT_EQ(entries, (std::vector<std::string>{"nodes/1", "nodes/1/door32.sys"}));
    c.vanish(false);
    EXPECT_TRUE(fe.logged("done, exit code 0", kHangUpMs)) << fe.process.error_output();
}

TEST(TelnetCaller, TwoCallersPlayAtOnceOnTheirOwnNodes) {
    GameFolder game;
    FrontEnd fe(game);
    Caller a, b;
    ASSERT_NO_FATAL_FAILURE(call_front_end(a, fe, "Ann One"));
    ASSERT_TRUE(a.see("Press Any Key")) << a.text();
    ASSERT_NO_FATAL_FAILURE(call_front_end(b, fe, "Bob Two"));
    ASSERT_TRUE(b.see("Press Any Key")) << b.text();
    EXPECT_NE(a.received().find("Node 1 is yours"), std::string::npos);
    EXPECT_NE(b.received().find("Node 2 is yours"), std::string::npos);
    ASSERT_NO_FATAL_FAILURE(press_any_key(a));
    ASSERT_NO_FATAL_FAILURE(press_any_key(b));
    EXPECT_TRUE(a.see("Do you want to set up a Zep-BBS")) << a.text();
    EXPECT_TRUE(b.see("Do you want to set up a Zep-BBS")) << b.text();
    EXPECT_NE(game.read("nodes/1/door32.sys").find("Ann One"), std::string::npos);
    EXPECT_NE(game.read("nodes/2/door32.sys").find("Bob Two"), std::string::npos);
    a.vanish(false);
    b.vanish(false);
    EXPECT_TRUE(fe.logged("Ann One done, exit code 0", kHangUpMs)) << fe.process.error_output();
    EXPECT_TRUE(fe.logged("Bob Two done, exit code 0", kHangUpMs)) << fe.process.error_output();
}

// The serial line: DOOR32.SYS comm type 1 on an inherited pseudo-terminal,
// the door's standard streams on /dev/null as a socket-door BBS gives them.
class SerialCaller : public ::testing::Test {
  protected:
    void SetUp() override {
        int master = -1, slave = -1;
        ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        fs::create_directories(game.file("node1"));
        game.write("node1/door32.sys",
                   "1\n5\n38400\nTest BBS 1.0\n7\nSerial Sue\nSue\n50\n45\n1\n1\n");
        ChildOptions o;
        o.argv = {game.file("ZEP-BBS"), game.file("node1/door32.sys")};
        o.working_dir = game.path();
        o.streams = ChildOptions::Streams::null;
        o.inherit = {{slave, 5}};
        std::string error;
        const bool started = door.start(o, &error);
        ::close(slave);  // the door holds the line now
        caller.attach(master, false);
        ASSERT_TRUE(started) << error;
    }

    GameFolder game;
    ChildProcess door;
    Caller caller;
};

TEST_F(SerialCaller, PlaysANewPlayerToTheMainMenuAndQuits) {
    ASSERT_NO_FATAL_FAILURE(play_new_player_to_menu(caller, "Null Modem BBS", "Sue", false));
    EXPECT_TRUE(caller.screen().contains("BBS Name ■ Null Modem BBS")) << caller.text();
    ASSERT_NO_FATAL_FAILURE(quit_from_menu(caller));
    const auto end = door.wait_exit(kStepMs);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, (ChildExit{true, 0, 0}));
    EXPECT_NE(game.read(game_file::players).find("Null Modem BBS"), std::string::npos);
    EXPECT_EQ(log_events(game.read(game_file::door_log)),
              (std::vector<std::string>{
                  "node 1 Serial Sue (Sue): session start: serial, BBS Test BBS 1.0, Zepboard " +
                      std::string(zep_version()),
                  "node 1 Serial Sue (Sue) as Sue: new player",
                  "node 1 Serial Sue (Sue) as Sue: session end: quit"}));
}

TEST_F(SerialCaller, HangingUpMidPromptEndsTheDoorWithoutSaving) {
    ASSERT_NO_FATAL_FAILURE(press_any_key(caller));
    ASSERT_TRUE(caller.see("Do you want to set up a Zep-BBS")) << caller.text();
    caller.vanish(false);  // the master side closes: the line hangs up
    const auto end = door.wait_exit(kHangUpMs);
    ASSERT_TRUE(end.has_value()) << "the door must notice the hang-up";
    EXPECT_EQ(*end, (ChildExit{true, 0, 0}));
    EXPECT_EQ(game.read(game_file::players).find("SERIAL SUE"), std::string::npos);
    EXPECT_EQ(log_events(game.read(game_file::door_log)),
              (std::vector<std::string>{
                  "node 1 Serial Sue (Sue): session start: serial, BBS Test BBS 1.0, Zepboard " +
                      std::string(zep_version()),
                  "node 1 Serial Sue (Sue): session end: hang-up"}));
}

}  // namespace
