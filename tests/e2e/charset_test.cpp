// ZEP-BBS over a real loopback socket to a caller whose terminal is UTF-8 or
// code page 437: the door asks the terminal (or obeys the sysop's setting and
// the node's variable) and both terminals show the same cells.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/caller_line.h"
#include "support/child_process.h"
#include "support/loopback.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"
#include "text/game_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStepMs = 15000;
using Input = VtermScreen::Input;

// The staged game folder, programs included, without any player data.
class GameFolder {
  public:
    GameFolder() {
        for (const auto& e : fs::directory_iterator(ZEP_STAGE_DIR)) {
            if (!e.is_regular_file()) continue;
            const std::string name = e.path().filename().string();
            if (name == game_file::players || name == game_file::mail || name == game_file::bar ||
                name.rfind("zepnews", 0) == 0 || name == game_file::settings)
                continue;
            fs::copy_file(e.path(), fs::path(dir_.path()) / name);
        }
    }
    const std::string& path() const { return dir_.path(); }
    void write(const std::string& name, const std::string& bytes) const { dir_.write(name, bytes); }

  private:
    TempDir dir_;
};

struct Call {
    Call(Input terminal_ = Input::utf8, Answers answers_ = Answers::at_once,
         std::string settings_ = "", std::optional<std::string> node_ = {}, bool ansi_ = true,
         Client client_ = Client::syncterm)
        : terminal(terminal_),
          answers(answers_),
          settings(std::move(settings_)),
          node(std::move(node_)),
          ansi(ansi_),
          client(client_) {}
    Input terminal;
    Answers answers;
    std::string settings;             ///< zep-bbs.cfg ("" for none)
    std::optional<std::string> node;  ///< ZEP_CHARSET
    bool ansi;
    Client client;
};

// One caller on one node: the door started as a socket door (DOOR32.SYS
// comm type 2), the caller's terminal on the far end.
class Node {
  public:
    explicit Node(const Call& call) {
        constexpr int kSocket = 5;
        if (!call.settings.empty()) game.write(game_file::settings, call.settings);
        const std::string drop = game.path() + "/door32.sys";
        std::ofstream(drop, std::ios::binary)
            << "2\n"
            << kSocket << "\n38400\nTest BBS\n1\nAda Lovelace\nAda\n50\n45\n"
            << (call.ansi ? "1" : "0") << "\n1\n";
        ChildOptions o;
        o.argv = {game.path() + "/ZEP-BBS", drop};
        o.working_dir = game.path();
        o.streams = ChildOptions::Streams::null;
        o.inherit = {{net.door, kSocket}};
        if (call.node) {
            o.env["ZEP_CHARSET"] = *call.node;
        } else {
            o.unset_env = {"ZEP_CHARSET"};
        }
        started = door.start(o, &error);
        ::close(net.door);
        net.door = -1;
        line = std::make_unique<SocketCallerLine>(net.far, call.client, 80, 25, call.terminal,
                                                  call.answers);
        net.far = -1;
        line->send_raw(connect_burst(call.client));
    }
    ~Node() {
        line->hang_up();
        door.wait_exit(kStepMs);
    }

    GameFolder game;
    Loopback net;
    ChildProcess door;
    std::unique_ptr<SocketCallerLine> line;
    bool started = false;
    std::string error;
};

using Cells = std::vector<ScreenCell>;

Cells cells_of(const VtermScreen& s) {
    Cells out;
    for (int row = 1; row <= s.rows(); ++row)
        for (int col = 1; col <= s.cols(); ++col) out.push_back(s.cell(col, row));
    return out;
}

// The intro, the new player's form with the BBS name typed in, and the main
// menu, as the caller's terminal shows them.
std::vector<Cells> play_to_menu(SocketCallerLine& line) {
    std::vector<Cells> seen;
    const std::string enter = enter_key(Client::syncterm);
    // Each picture is taken once the door has drawn all of it (up to its
    // last cells: a pause of the door under load is not its end) and waits.
    EXPECT_TRUE(line.see_new("Press Any Key ---")) << line.text();
    EXPECT_TRUE(line.quiet());
    seen.push_back(cells_of(line.screen()));
    line.type(" ");
    EXPECT_TRUE(line.see_new("Do you want to set up a Zep-BBS")) << line.text();
    line.type("Y");
    EXPECT_TRUE(line.see_new("Setting up your new BBS")) << line.text();
    line.type("Wire Works");
    EXPECT_TRUE(line.see_new("Wire Works")) << line.text();
    EXPECT_TRUE(line.quiet());
    seen.push_back(cells_of(line.screen()));
    line.type(enter);
    EXPECT_TRUE(line.see_new("Your name as a sysop")) << line.text();
    line.type("Admiral G" + enter);
    EXPECT_TRUE(line.see_new("Press Any Key")) << line.text();
    line.type(" ");
    EXPECT_TRUE(line.see_new("ontinue Game")) << line.text();
    line.type("C");
    if (!line.answer_to_main_menu()) {
        ADD_FAILURE() << "no main menu: " << line.text();
        return seen;
    }
    // The status panel is drawn after the menu: wait for its last row.
    line.see_new("Enter your choice:");
    EXPECT_TRUE(line.quiet());
    seen.push_back(cells_of(line.screen()));
    return seen;
}

// The intro's logo, drawn in half blocks.
constexpr const char* kLogo = "▄▄▄▄▄▄▄ ▄▄▄▄▄▄▄";

// The door takes an answer that comes after kProbeAnswerMs for none, and
// code page 437 is then its right choice. On a machine loaded far past its
// cores the caller here may be run later than that (it was once, on two
// cores): a call that needs a UTF-8 terminal's answers in time is made again
// after that outcome, this many calls in all (a wrong decision fails every
// one).
constexpr int kCallsForTheAnswers = 3;

bool probed(SocketCallerLine& line) {
    return line.received().find("\x1b[6n") != std::string::npos;
}
bool sent_utf8(SocketCallerLine& line) {
    return line.received().find(kLogo) != std::string::npos;
}

TEST(CallerCharset, UTF8AndCodePage437TerminalsShowTheSameCells) {
    // Each node is told its caller's character set (the probe has tests of
    // its own below), so a slow test machine cannot change the outcome.
    std::map<Input, std::vector<Cells>> seen;
    for (Input terminal : {Input::cp437, Input::utf8}) {
        SCOPED_TRACE(terminal == Input::utf8 ? "UTF-8 terminal" : "code page 437 terminal");
        Node node(Call{terminal, Answers::at_once, "", terminal == Input::utf8 ? "utf8" : "cp437"});
        ASSERT_TRUE(node.started) << node.error;
        seen[terminal] = play_to_menu(*node.line);
        EXPECT_EQ(sent_utf8(*node.line), terminal == Input::utf8);
        EXPECT_TRUE(node.line->screen().contains("Enter your choice:"));
    }
    const auto& a = seen[Input::cp437];
    const auto& b = seen[Input::utf8];
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    const char* names[] = {"intro", "form", "main menu"};
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t k = 0; k < a[i].size(); ++k) {
            ASSERT_EQ(a[i][k], b[i][k])
                << names[i] << ": column " << k % 80 + 1 << ", row " << k / 80 + 1;
        }
    }
}

// Who decides: the node's variable, else the game folder's setting, else the
// probe (ANSI callers only). A terminal that does not answer in time, or at
// all, gets code page 437.
TEST(CallerCharset, TheSettingTheNodeAndTheProbeDecide) {
    struct Case {
        const char* name;
        Call call;
        bool probe, utf8;
    };
    const Case cases[] = {
        {"UTF-8 terminal answers", {Input::utf8, Answers::at_once}, true, true},
        // Also what a BBS that turns the door's bytes into UTF-8 for its
        // caller looks like: our UTF-8 character became two.
        {"code page 437 terminal answers", {Input::cp437, Answers::at_once}, true, false},
        {"terminal never answers", {Input::utf8, Answers::never}, true, false},
        {"plain telnet client answers",
         {Input::utf8, Answers::at_once, "", {}, true, Client::gnu_telnet},
         true,
         true},
        {"folder says cp437", {Input::utf8, Answers::at_once, "charset = cp437\n"}, false, false},
        {"folder says utf8", {Input::cp437, Answers::at_once, "charset = utf8\n"}, false, true},
        {"folder says auto", {Input::utf8, Answers::at_once, "charset = auto\n"}, true, true},
        {"node says utf8", {Input::cp437, Answers::at_once, "", "utf8"}, false, true},
        {"node over folder",
         {Input::utf8, Answers::at_once, "charset = utf8\n", "cp437"},
         false,
         false},
        {"node says auto over folder",
         {Input::utf8, Answers::at_once, "charset = cp437\n", "auto"},
         true,
         true},
        {"no ANSI: no probe", {Input::utf8, Answers::at_once, "", {}, false}, false, false},
    };
    // One caller after the other (each terminal answers while it is read),
    // each hung up once seen; the doors' hang-up notices run meanwhile.
    std::vector<std::unique_ptr<Node>> nodes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // (kCallsForTheAnswers: a late answer makes code page 437.)
        const bool needs_answers_in_time = c.call.answers == Answers::at_once && c.probe && c.utf8;
        for (int call = 1;; ++call) {
            nodes.push_back(std::make_unique<Node>(c.call));
            Node& node = *nodes.back();
            ASSERT_TRUE(node.started) << node.error;
            ASSERT_TRUE(node.line->see_new("Press Any Key")) << node.line->text();
            if (!needs_answers_in_time || sent_utf8(*node.line) || call == kCallsForTheAnswers)
                break;
            node.line->hang_up();
        }
        Node& node = *nodes.back();
        EXPECT_EQ(probed(*node.line), c.probe);
        EXPECT_EQ(sent_utf8(*node.line), c.utf8);
        // The logo comes out whole where the door chose what the terminal is.
        if (c.call.ansi && c.utf8 == (c.call.terminal == Input::utf8)) {
            EXPECT_TRUE(node.line->screen().contains(kLogo)) << node.line->text();
        }
        node.line->hang_up();
    }
}

// The caller's answers are never keys, whenever they come, and keys typed
// while the door asks are kept in order.
TEST(CallerCharset, AnswersAreNoKeysAndKeysTypedMeanwhileAreKept) {
    {
        SCOPED_TRACE("answered late: after the intro is up");
        Node node(Call{Input::utf8, Answers::held});
        ASSERT_TRUE(node.started) << node.error;
        ASSERT_TRUE(node.line->see_new("Press Any Key")) << node.line->text();
        EXPECT_FALSE(sent_utf8(*node.line));
        ASSERT_TRUE(node.line->send_held_answers());
        // Were the answer a key, the intro would be gone with it and this Y
        // would set the board up; it must only press the intro's key.
        node.line->type("Y");
        ASSERT_TRUE(node.line->see_new("Do you want to set up a Zep-BBS")) << node.line->text();
        node.line->type("Y");
        ASSERT_TRUE(node.line->see_new("Setting up your new BBS")) << node.line->text();
        node.line->type("Name" + enter_key(Client::syncterm));
        ASSERT_TRUE(node.line->see_new("Your name as a sysop")) << node.line->text();
        EXPECT_FALSE(node.line->screen().contains("YName")) << node.line->text();
    }
    {
        SCOPED_TRACE("keys typed while the door asks");
        Node node(Call{Input::utf8, Answers::held});
        ASSERT_TRUE(node.started) << node.error;
        ASSERT_TRUE(node.line->until([&] { return probed(*node.line); })) << node.line->text();
        // Two keys, the terminal's answer, then the door asks again.
        node.line->type(" Y");
        ASSERT_TRUE(node.line->send_held_answers());
        ASSERT_TRUE(node.line->until([&] {
            node.line->send_held_answers();
            return node.line->screen().contains("Setting up your new BBS");
        })) << node.line->text();
        EXPECT_TRUE(sent_utf8(*node.line));
    }
}

// Every kind of Enter is one Enter, and DEL and Ctrl-H both erase, on each
// kind of client.
// From the intro to the sysop's name of a new board: the board's name typed
// with a DEL and a Control-H that take back the slip, ended by `enter`.
void new_board_with_both_backspaces(CallerLine& line, const std::string& enter) {
    ASSERT_TRUE(line.see_new("Press Any Key")) << line.text();
    line.type(" ");
    ASSERT_TRUE(line.see_new("Do you want to set up a Zep-BBS")) << line.text();
    line.type("Y");
    ASSERT_TRUE(line.see_new("Setting up your new BBS")) << line.text();
    line.type("Wire Wxz\x7f\borks");
    ASSERT_TRUE(line.see_new("Wire Works")) << line.text();
    line.type(enter);
    ASSERT_TRUE(line.see_new("Your name as a sysop")) << line.text();
}

TEST(CallerCharset, EveryEnterIsOneEnterAndBothBackspacesErase) {
    struct Case {
        Client client;
        std::string enter;
    };
    const Case cases[] = {
        {Client::syncterm, "\r"},
        {Client::putty, "\r\n"},
        {Client::gnu_telnet, std::string("\r\0", 2)},
        {Client::gnu_telnet, "\n"},
    };
    std::vector<std::unique_ptr<Node>> nodes;
    for (const Case& c : cases)
        nodes.push_back(
            std::make_unique<Node>(Call{Input::utf8, Answers::at_once, "", {}, true, c.client}));
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(std::to_string(static_cast<int>(c.client)) + ": " +
                     std::to_string(c.enter.size()) + " byte Enter " +
                     std::to_string(static_cast<unsigned char>(c.enter[0])));
        Node& node = *nodes[i];
        ASSERT_TRUE(node.started) << node.error;
        auto& line = *node.line;
        ASSERT_NO_FATAL_FAILURE(new_board_with_both_backspaces(line, c.enter));
        EXPECT_FALSE(line.screen().contains("Wxz")) << line.text();
        // One Enter: the sysop's name is still asked for, nothing entered.
        line.type("Ace" + c.enter);
        ASSERT_TRUE(line.see_new("Press Any Key")) << line.text();
        EXPECT_TRUE(line.screen().contains("Ace")) << line.text();
    }
    for (auto& node : nodes) node->line->hang_up();
}

// The same on the byte-stream channels: a stdio door on a pseudo-terminal
// and on pipes, and a serial line (a pseudo-terminal passed as comm type 1).
enum class Channel { pty, pipes, serial };

class StreamCaller : public CallerLine {
  public:
    StreamCaller(ChildProcess& door, int line_fd) : door_(door), fd_(line_fd) {}
    ~StreamCaller() override { hang_up(); }
    bool send(std::string_view keys) override {
        if (fd_ < 0) return door_.send(keys);
        return ::write(fd_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }
    bool pump(int ms) override {
        if (fd_ < 0) {
            door_.read_output(ms);
            screen_.feed(std::string_view(door_.output()).substr(fed_));
            fed_ = door_.output().size();
            return true;
        }
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return true;
        char buf[4096];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) return false;
        received_.append(buf, static_cast<std::size_t>(n));
        screen_.feed(std::string_view(buf, static_cast<std::size_t>(n)));
        return true;
    }
    VtermScreen& screen() override { return screen_; }
    const std::string& received() override { return fd_ < 0 ? door_.output() : received_; }
    void hang_up() override {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        } else {
            door_.close_input();
        }
    }

  private:
    ChildProcess& door_;
    int fd_;
    VtermScreen screen_{80, 25, Input::cp437};
    std::size_t fed_ = 0;
    std::string received_;
};

struct StreamNode {
    StreamNode(Channel channel) {
        ChildOptions o;
        o.argv = {game.path() + "/ZEP-BBS", game.path() + "/door32.sys"};
        o.working_dir = game.path();
        o.env["ZEP_CHARSET"] = "cp437";
        o.answer_queries = false;
        int master = -1, slave = -1;
        std::string first_lines = "0\n-1\n";
        if (channel == Channel::serial) {
            if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
            first_lines = "1\n5\n";
            o.streams = ChildOptions::Streams::null;
            o.inherit = {{slave, 5}};
        } else {
            o.streams =
                channel == Channel::pty ? ChildOptions::Streams::pty : ChildOptions::Streams::pipes;
        }
        game.write("door32.sys",
                   first_lines + "38400\nTest BBS\n1\nAda Lovelace\nAda\n50\n45\n1\n1\n");
        started = door.start(o, &error);
        if (slave >= 0) ::close(slave);
        line = std::make_unique<StreamCaller>(door, master);
    }
    GameFolder game;
    ChildProcess door;
    std::unique_ptr<StreamCaller> line;
    bool started = false;
    std::string error;
};

TEST(CallerCharset, EveryEnterIsOneEnterOnPtyPipesAndSerial) {
    const std::string enters[] = {"\r", "\r\n", std::string("\r\0", 2), "\n"};
    struct Case {
        Channel channel;
        std::string enter;
    };
    std::vector<Case> cases;
    for (Channel ch : {Channel::pty, Channel::pipes, Channel::serial})
        for (const std::string& e : enters) cases.push_back({ch, e});
    std::vector<std::unique_ptr<StreamNode>> nodes;
    for (const Case& c : cases) nodes.push_back(std::make_unique<StreamNode>(c.channel));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("channel " + std::to_string(static_cast<int>(c.channel)) + ", Enter of " +
                     std::to_string(c.enter.size()) + " bytes starting " +
                     std::to_string(static_cast<int>(c.enter[0])));
        StreamNode& node = *nodes[i];
        ASSERT_TRUE(node.started) << node.error;
        CallerLine& line = *node.line;
        ASSERT_NO_FATAL_FAILURE(new_board_with_both_backspaces(line, c.enter));
        line.type("Ace" + c.enter);
        ASSERT_TRUE(line.see_new("Press Any Key")) << line.text();
        line.hang_up();
    }
}

// Starts zep-telnetd on a free port of its own choosing, for callers of both
// kinds of terminal (the node variable unset); returns the port, or 0.
int start_front_end(const GameFolder& game, ChildProcess& front_end) {
    ChildOptions o;
    o.argv = {game.path() + "/zep-telnetd", "--port", "0", "--game-dir", game.path()};
    o.working_dir = game.path();
    o.streams = ChildOptions::Streams::pipes;
    o.unset_env = {"ZEP_CHARSET"};
    return front_end.start(o) ? front_end.wait_for_port("listening on ", kStepMs) : 0;
}

// zep-telnetd serves both kinds of terminal alike: its name prompt takes
// every Enter and both Backspaces, and the door it starts asks the terminal.
TEST(CallerCharset, TheTelnetFrontEndServesBothKindsOfTerminal) {
    struct Case {
        Input terminal;
        std::string enter;
    };
    const Case cases[] = {
        {Input::utf8, "\n"},
        {Input::utf8, std::string("\r\0", 2)},
        {Input::cp437, "\r\n"},
        {Input::cp437, "\n"},
    };
    GameFolder game;
    ChildProcess front_end;
    const int port = start_front_end(game, front_end);
    ASSERT_GT(port, 0) << front_end.output();

    char suffix = 'A';  // a name of its own for each caller
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.terminal == Input::utf8 ? "UTF-8" : "cp437") + ", Enter of " +
                     std::to_string(c.enter.size()) + " bytes");
        // (kCallsForTheAnswers: a late answer makes code page 437.)
        for (int call = 1;; ++call) {
            ++suffix;
            const int fd = connect_loopback(port);
            ASSERT_GE(fd, 0);
            SocketCallerLine line(fd, Client::gnu_telnet, 80, 25, c.terminal, Answers::at_once);
            ASSERT_TRUE(line.see_new("Enter your name:")) << line.text();
            const std::string before = line.screen().row_text(line.screen().cursor_row());
            line.type("Tess Txy\x7f\bester " + std::string(1, suffix) + c.enter);
            ASSERT_TRUE(line.until([&] {
                return line.received().find("\r\nHello, Tess Tester " + std::string(1, suffix) +
                                            ". Node") != std::string::npos;
            })) << line.received();
            ASSERT_TRUE(line.see_new("Press Any Key")) << line.text();
            if (c.terminal == Input::utf8 && !sent_utf8(line) && call < kCallsForTheAnswers) {
                line.hang_up();
                continue;
            }
            EXPECT_TRUE(line.screen().contains(kLogo)) << line.text();
            EXPECT_TRUE(probed(line));
            EXPECT_EQ(sent_utf8(line), c.terminal == Input::utf8);
            EXPECT_NE(before.find("Enter your name:"), std::string::npos) << before;
            line.hang_up();
            break;
        }
    }
    front_end.send_signal(SIGTERM);
    front_end.wait_exit(kStepMs);
}

// What a newcomer does: Debian's telnet in an ordinary UTF-8 terminal window,
// through zep-telnetd. The terminal answers the door's question itself.
TEST(CallerCharset, DebiansTelnetInAUtf8TerminalShowsEveryBoxAndArrow) {
    if (!fs::exists("/usr/bin/telnet")) GTEST_SKIP() << "no telnet (scripts/setup.sh installs it)";
    GameFolder game;
    ChildProcess front_end;
    const int port = start_front_end(game, front_end);
    ASSERT_GT(port, 0) << front_end.output();

    ChildOptions o;
    o.argv = {"/usr/bin/telnet", "127.0.0.1", std::to_string(port)};
    o.streams = ChildOptions::Streams::pty;
    o.screen_input = Input::utf8;
    o.answer_queries = true;
    o.env["TERM"] = "xterm-256color";
    o.env["LANG"] = "C.UTF-8";
    // (kCallsForTheAnswers: a late answer makes code page 437.) Each call
    // gives a name of its own: the door of the one before may still be
    // ending.
    std::unique_ptr<ChildProcess> call_made;
    for (int call = 1;; ++call) {
        call_made = std::make_unique<ChildProcess>();
        ChildProcess& telnet = *call_made;
        std::string error;
        ASSERT_TRUE(telnet.start(o, &error)) << error;
        VtermScreen& screen = *telnet.screen();
        ASSERT_TRUE(telnet.wait_for_text("Enter your name:", kStepMs)) << screen.screen_text();
        // The terminal's Backspace key sends DEL; its Enter key sends CR.
        telnet.type(
            "Newt Nx\x7f"
            "ewcomer " +
            std::string(1, static_cast<char>('A' + call)) + "\r");
        ASSERT_TRUE(telnet.wait_for_new_text("Press Any Key", kStepMs)) << screen.screen_text();
        if (screen.contains(kLogo) || call == kCallsForTheAnswers) break;
        telnet.hang_up();
        telnet.wait_exit(kStepMs);
    }
    ChildProcess& telnet = *call_made;
    VtermScreen& screen = *telnet.screen();
    const auto shows = [&](std::string_view text) {
        return telnet.wait_for_new_text(text, kStepMs);
    };
    EXPECT_TRUE(screen.contains(kLogo)) << screen.screen_text();
    telnet.type(" ");
    ASSERT_TRUE(shows("Do you want to set up a Zep-BBS")) << screen.screen_text();
    telnet.type("Y");
    ASSERT_TRUE(shows("Setting up your new BBS")) << screen.screen_text();
    telnet.type("Cellar Doxz\x7f\x7for");
    ASSERT_TRUE(shows("──► Cellar Door")) << screen.screen_text();
    EXPECT_TRUE(screen.contains("╔══════")) << screen.screen_text();
    EXPECT_TRUE(screen.contains("◄──")) << screen.screen_text();
    EXPECT_FALSE(screen.contains("Doxz")) << screen.screen_text();
    telnet.type("\r");
    ASSERT_TRUE(shows("Your name as a sysop")) << screen.screen_text();
    telnet.hang_up();
    front_end.send_signal(SIGTERM);
    front_end.wait_exit(kStepMs);
}

}  // namespace
