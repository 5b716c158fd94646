// The game server end to end: the real zep-server on a loopback port, real
// ZEP-BBS doors, callers of several boards reaching one game with Debian's own
// RLogin client (on a pseudo-terminal) and with a scripted client that
// speaks both orders of the start-up's fields; and every refusal against the
// real server, with its line to the caller, its line in the log and nothing
// written to the game folder.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "data/records.h"
#include "support/caller_line.h"
#include "support/child_process.h"
#include "support/loopback.h"
#include "support/mail_script.h"
#include "support/scores_file.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace fs = std::filesystem;
using namespace std::string_literals;

namespace {

constexpr int kWaitMs = 15000;
constexpr const char* kMenuPrompt = "Enter your choice:";
// The prompt itself, not the ranking's "Press Any Key To Abort!" after a
// quit: a key there would cut the ranking short.
constexpr const char* kAnyKey = "Press Any Key --";

// The account this test runs as: Debian's client sends it as the client
// user, so the boards it calls for hold it as their secret.
std::string account_name() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : "";
}

// A game folder, a config beside it and the server running on them.
class GameServer {
  public:
    explicit GameServer(const std::string& boards, const std::string& top = "") {
        game_ = tmp_.file("game");
        fs::create_directory(game_);
        copy_staged_game(game_);
        config_ = tmp_.file("zep-server.cfg");
        write_config(top + "listen = 127.0.0.1:0\n" + boards + "[game ZEP]\nfolder = " + game_ +
                     "\nnodes = 8\n");
    }
    ~GameServer() {
        if (server_.running()) {
            server_.send_signal(SIGTERM);
            server_.wait_exit(kWaitMs);
        }
    }
    void write_config(const std::string& text, mode_t mode = 0600) const {
        std::ofstream(config_, std::ios::trunc) << text;
        ::chmod(config_.c_str(), mode);
    }
    bool start() {
        ChildOptions o;
        o.argv = {game_ + "/zep-server", "--config", config_};
        o.streams = ChildOptions::Streams::pipes;
        if (!server_.start(o)) return false;
        port_ = server_.wait_for_port("listening on ", kWaitMs);
        return port_ > 0;
    }
    std::string game_file(const std::string& name) const { return game_ + "/" + name; }
    const std::string& game() const { return game_; }
    const std::string& config() const { return config_; }
    int port() const { return port_; }
    ChildProcess& process() { return server_; }
    const std::string& log() const { return server_.error_output(); }
    bool log_has(const std::string& text, int ms = kWaitMs) {
        return server_.wait_until([&] { return log().find(text) != std::string::npos; }, ms);
    }
    void write_players(const std::vector<PlayerRecord>& players) const {
        std::ofstream(game_file(game_file::players), std::ios::binary) << scores_file_with(players);
    }

  private:
    TempDir tmp_;
    std::string game_, config_;
    ChildProcess server_;
    int port_ = 0;
};

std::string local_peer(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
}

std::string startup(const std::string& client_user, const std::string& server_user,
                    const std::string& terminal) {
    return "\0"s + client_user + "\0"s + server_user + "\0"s + terminal + "\0"s;
}

// The scripted client: the start-up, then a window message (which must not
// reach the door as keys), then plain bytes with Enter as CR.
std::unique_ptr<SocketCallerLine> scripted_call(int port, const std::string& client_user,
                                                const std::string& server_user) {
    const int fd = connect_loopback(port);
    if (fd < 0) return nullptr;
    auto line = std::make_unique<SocketCallerLine>(fd, Client::bbs_proxy, 80, 25);
    if (!line->send(startup(client_user, server_user, "xtrn=ZEP/38400") +
                    "\xff\xffss\x00\x19\x00\x50\x00\x00\x00\x00"s))
        return nullptr;
    return line;
}

// One caller, on either client, seen as the screen their terminal shows.
struct Player {
    std::string alias;
    std::unique_ptr<SocketCallerLine> socket;  // the scripted client
    std::unique_ptr<ChildProcess> rlogin;      // Debian's client on a pty
    std::unique_ptr<PtyCallerLine> pty;

    CallerLine& line() { return socket ? static_cast<CallerLine&>(*socket) : *pty; }
    // Waits until `text` is drawn after the last keys typed (a prompt left
    // on the screen from before is not the door asking again), then types
    // `keys`.
    bool when(std::string_view text, std::string_view keys) {
        if (!line().see_new(text)) {
            ADD_FAILURE() << alias << " never saw \"" << text << "\"; the screen:\n"
                          << line().text();
            return false;
        }
        return keys.empty() || line().type(keys);
    }
    bool to_main_menu() {
        return when(kAnyKey, " ") && when("ontinue Game or View", "\r") && when(kMenuPrompt, "");
    }
};

Player debian_rlogin(int port, const std::string& user_field, const std::string& alias) {
    Player p;
    p.alias = alias;
    p.rlogin = std::make_unique<ChildProcess>();
    ChildOptions o;
    o.argv = {"rlogin", "-p", std::to_string(port), "-l", user_field, "127.0.0.1"};
    o.env["TERM"] = "xtrn=ZEP";
    o.screen_input = VtermScreen::Input::cp437;
    std::string error;
    EXPECT_TRUE(p.rlogin->start(o, &error)) << error << " (scripts/setup.sh installs rlogin)";
    p.pty = std::make_unique<PtyCallerLine>(*p.rlogin);
    return p;
}

Player scripted(int port, const std::string& client_user, const std::string& server_user,
                const std::string& alias) {
    Player p;
    p.alias = alias;
    p.socket = scripted_call(port, client_user, server_user);
    EXPECT_NE(p.socket, nullptr);
    return p;
}

TEST(GameServer, PlayersOfTwoBoardsMeetInOneGameAndWriteToEachOther) {
    const std::string account = account_name();
    ASSERT_FALSE(account.empty());
    // HAVEN's BBS sends the secret first (as Debian's client must: its
    // client user is the account); PIER's sends the user first.
    GameServer server("[board HAVEN]\nsecret = " + account +
                      "\nfields = secret,user\nnodes = 4\n"
                      "[board PIER]\nsecret = pier k3y\nfields = user,secret\nnodes = 4\n"
                      "[board DOCK]\nsecret = " +
                      account + "\nfields = secret,user\nnodes = 4\n");
    const int today = local_weekday_now();
    // Their records from earlier calls, keyed by name and board.
    server.write_players({returning_board("ALICE@HAVEN", "Amazing", today),
                          returning_board("BOB@HAVEN", "Bobcat", today),
                          returning_board("CAROL@PIER", "Carousel", today),
                          returning_board("DAVE@PIER", "Daredevil", today),
                          returning_board("ERIN@DOCK", "Egret", today)});
    ASSERT_TRUE(server.start()) << server.log();

    std::vector<Player> players;
    players.push_back(debian_rlogin(server.port(), "[HAVEN]Alice", "Amazing"));
    players.push_back(scripted(server.port(), account, "[HAVEN]Bob", "Bobcat"));
    players.push_back(scripted(server.port(), "[PIER]Carol", "pier k3y", "Carousel"));
    players.push_back(scripted(server.port(), "[PIER]  Dave ", "pier k3y", "Daredevil"));
    // A second board's caller on Debian's client too.
    players.push_back(debian_rlogin(server.port(), "[DOCK]Erin", "Egret"));
    for (Player& p : players) ASSERT_TRUE(p.to_main_menu()) << p.alias << "\n" << server.log();
    Player& alice = players[0];
    Player& carol = players[2];

    // One sysop list for all: every alias with its board beside it.
    for (Player& p : players) {
        ASSERT_TRUE(p.when(kMenuPrompt, "l"));
        for (const char* shown :
             {"Amazing        @HAVEN", "Bobcat         @HAVEN", "Carousel       @PIER",
              "Daredevil      @PIER", "Egret          @DOCK"})
            EXPECT_TRUE(p.line().see(shown)) << p.alias << " misses " << shown << ":\n"
                                             << p.line().text();
        ASSERT_TRUE(p.line().type(" "));
        ASSERT_TRUE(p.line().gone("@PIER"));
    }

    // Alice of HAVEN writes to Carol of PIER by her alias, and Carol answers.
    ASSERT_TRUE(send_letter(alice, "carousel", "Harbours", "Greetings from the haven."));
    ASSERT_TRUE(carol.when(kMenuPrompt, "?"));
    ASSERT_TRUE(carol.when("Greetings from the haven.", ""));
    EXPECT_TRUE(carol.line().screen().contains("From: AMAZING")) << carol.line().text();
    ASSERT_TRUE(carol.when("End of message command:", "n"));
    ASSERT_TRUE(send_letter(carol, "amazing", "Piers", "The pier says hello."));
    ASSERT_TRUE(alice.when(kMenuPrompt, "?"));
    ASSERT_TRUE(alice.when("The pier says hello.", ""));
    EXPECT_TRUE(alice.line().screen().contains("From: CAROUSEL")) << alice.line().text();
    ASSERT_TRUE(alice.when("End of message command:", "n"));

    for (Player& p : players) {
        ASSERT_TRUE(p.when(kMenuPrompt, "q"));
        ASSERT_TRUE(p.when(kAnyKey, " "));
    }
    for (const char* who : {"Alice@HAVEN", "Bob@HAVEN", "Carol@PIER", "Dave@PIER", "Erin@DOCK"})
        EXPECT_TRUE(server.log_has(std::string(who) + " done, exit code 0")) << server.log();

    // The players kept their records (keyed by name and board), and the door
    // log names each player's board and user.
    std::ifstream in(server.game_file(game_file::players), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::map<std::string, int> found;
    for (int slot = 1; slot <= 5; ++slot) ++found[player_in_slot(bytes, slot).real_name.str()];
    EXPECT_EQ(found, (std::map<std::string, int>{{"ALICE@HAVEN", 1},
                                                 {"BOB@HAVEN", 1},
                                                 {"CAROL@PIER", 1},
                                                 {"DAVE@PIER", 1},
                                                 {"ERIN@DOCK", 1}}));
    std::ifstream door_log(server.game_file(game_file::door_log));
    const std::string log_text((std::istreambuf_iterator<char>(door_log)),
                               std::istreambuf_iterator<char>());
    for (const char* who : {"Alice@HAVEN (Alice) as Amazing", "Bob@HAVEN (Bob) as Bobcat",
                            "Carol@PIER (Carol) as Carousel", "Dave@PIER (Dave) as Daredevil"})
        EXPECT_NE(log_text.find(who), std::string::npos) << who << "\n" << log_text;
    // The secrets never reach the server's log.
    EXPECT_EQ(server.log().find("pier k3y"), std::string::npos) << server.log();
}

}  // namespace

namespace {

// Every file of the game folder with its size and change time.
std::map<std::string, std::pair<std::uintmax_t, long long>> folder_state(const std::string& dir) {
    std::map<std::string, std::pair<std::uintmax_t, long long>> state;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        state[e.path().string()] = {e.is_regular_file() ? e.file_size() : 0,
                                    st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    }
    return state;
}

// Everything the server sends until it closes (at most `ms`).
std::string read_to_close(int fd, int ms) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        timeval tv{0, 100000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        char buf[512];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0) break;
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

struct RefusalCase {
    const char* what;
    std::string sent;  // the caller's bytes ("" sends nothing: too slow)
    std::string caller_line;
    std::string log_reason;
};

TEST(GameServer, RefusesEachFaultWithALineToTheCallerAndOneToTheLog) {
    const std::string boards =
        "[board HAVEN]\nsecret = h4ven\nfields = secret,user\nnodes = 1\n"
        "[board PIER]\nsecret = pier k3y\nfields = user,secret\nnodes = 3\n"
        "[board LOCKED]\nsecret = l0cked\nfields = secret,user\nnodes = 3\nfrom = 192.0.2.1\n";
    GameServer server(boards, "startup-seconds = 1\nper-address = 3\n");
    ASSERT_TRUE(server.start()) << server.log();
    const std::string zep = "xtrn=ZEP/38400";
    const std::vector<RefusalCase> cases = {
        {"wrong secret", startup("h4ven!", "[HAVEN]Bob", zep), "wrong secret for board HAVEN.",
         "wrong secret for board HAVEN"},
        {"secret of another board", startup("pier k3y", "[HAVEN]Bob", zep),
         "wrong secret for board HAVEN.", "wrong secret for board HAVEN"},
        {"unknown board", startup("h4ven", "[NOPE]Bob", zep), "board NOPE is not served here.",
         "unknown board NOPE"},
        {"no board tag", startup("h4ven", "Bob", zep), "no board tag before the user name",
         "no board tag in the start-up"},
        {"fields in the other order", startup("pier k3y", "[PIER]Carol", zep),
         "board PIER sends its RLogin fields in the other order.",
         "board PIER sent the user in the server user field; its config says fields = "
         "user,secret"},
        {"address not in the board's list", startup("l0cked", "[LOCKED]Lee", zep),
         "board LOCKED does not call from this address.",
         "board LOCKED called from an address not in its from list"},
        {"no user name", startup("h4ven", "[HAVEN]  ", zep), "no user name after the board tag.",
         "board HAVEN sent no user name"},
        {"unknown game", startup("h4ven", "[HAVEN]Bob", "xtrn=CHESS/38400"),
         "the terminal type xtrn=CHESS names no game here",
         "no game for terminal type xtrn=CHESS (board HAVEN, user Bob)"},
        {"no game named", startup("h4ven", "[HAVEN]Bob", "xterm/38400"),
         "the terminal type xterm names no game here",
         "no game for terminal type xterm (board HAVEN, user Bob)"},
        {"malformed start-up", "\xff\xfd\x18\xff\xfb\x1f"s, "not an RLogin start-up.",
         "malformed start-up: the start-up does not begin with a NUL byte"},
        {"a field too long", "\0"s + std::string(65, 'x') + "\0"s, "not an RLogin start-up.",
         "malformed start-up: a start-up field is too long"},
        {"too slow", "", "no RLogin start-up within 1 seconds.", "no start-up within 1 seconds"},
        {"start-up never finished", "\0h4ven\0[HAVEN]Bob"s, "no RLogin start-up within 1 seconds.",
         "no start-up within 1 seconds"},
    };
    const auto before = folder_state(server.game());
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = connect_loopback(server.port());
        ASSERT_GE(fd, 0);
        const std::string peer = local_peer(fd);
        if (!c.sent.empty()) {
            ASSERT_EQ(::send(fd, c.sent.data(), c.sent.size(), 0),
                      static_cast<ssize_t>(c.sent.size()));
        }
        const std::string got = read_to_close(fd, 5000);
        ::close(fd);
        // One line, ended once.
        EXPECT_NE(got.find("zep-server: " + c.caller_line), std::string::npos) << got;
        EXPECT_EQ(got.find("\r\n"), got.size() - 2) << got;
        const std::string log_line = "zep-server: refused " + peer + ": " + c.log_reason + "\n";
        ASSERT_TRUE(server.log_has(log_line, 5000)) << server.log();
        EXPECT_EQ(server.log().find(log_line), server.log().rfind(log_line));
    }
    EXPECT_EQ(folder_state(server.game()), before) << "a refusal wrote to the game folder";
    EXPECT_EQ(server.log().find("h4ven"), std::string::npos) << server.log();
    EXPECT_EQ(server.log().find("pier k3y"), std::string::npos) << server.log();

    // Too many at once from one address: the fourth waits for nothing.
    std::vector<int> held;
    for (int i = 0; i < 3; ++i) held.push_back(connect_loopback(server.port()));
    ASSERT_TRUE(server.log_has("call from", 5000));
    const int extra = connect_loopback(server.port());
    const std::string extra_peer = local_peer(extra);
    EXPECT_EQ(read_to_close(extra, 5000),
              "zep-server: too many connections from your address; try again later.\r\n");
    EXPECT_TRUE(
        server.log_has("refused " + extra_peer + ": too many connections from its address", 5000))
        << server.log();
    ::close(extra);
    for (int fd : held) {
        read_to_close(fd, 5000);  // each let go at its start-up deadline
        ::close(fd);
    }
    // The server counts them until it has read their end (a slow build may
    // take a while): the address is free again once a call is not refused.
    for (int tries = 0; tries < 100; ++tries) {
        const int probe = connect_loopback(server.port());
        const std::string said = read_to_close(probe, 100);
        ::close(probe);
        if (said.find("too many connections") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(folder_state(server.game()), before) << "a refusal wrote to the game folder";

    // A board over its cap of nodes: HAVEN's one node is taken.
    Player first = scripted(server.port(), "h4ven", "[HAVEN]Hana", "Hana");
    ASSERT_TRUE(first.when(kAnyKey, ""));
    const int second = connect_loopback(server.port());
    const std::string second_peer = local_peer(second);
    const std::string bytes = startup("h4ven", "[HAVEN]Bob", zep);
    ASSERT_EQ(::send(second, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(read_to_close(second, 5000),
              "\0zep-server: board HAVEN has all its 1 nodes in use; try again later.\r\n"s);
    ::close(second);
    EXPECT_TRUE(server.log_has("refused " + second_peer +
                               ": board HAVEN is at its cap of 1 nodes (user Bob)\n"))
        << server.log();
    EXPECT_FALSE(fs::exists(server.game_file("nodes/2"))) << "no second node was made";

    // A door that dies leaves the server serving: the first caller's door is
    // killed, and the board's node is free again for the next caller.
    const std::string& log = server.log();
    const std::size_t pid_at = log.find("Hana@HAVEN (");
    ASSERT_NE(pid_at, std::string::npos) << log;
    const std::size_t pid_text = log.find("pid ", pid_at);
    ASSERT_NE(pid_text, std::string::npos) << log;
    // Killed outright: a sanitizer's handler would turn a SIGSEGV into an exit.
    ASSERT_EQ(::kill(std::stoi(log.substr(pid_text + 4)), SIGKILL), 0);
    ASSERT_TRUE(server.log_has("Hana@HAVEN done, signal 9")) << server.log();
    Player next = scripted(server.port(), "h4ven", "[HAVEN]Bob", "Bob");
    EXPECT_TRUE(next.when(kAnyKey, "")) << server.log();
}

// One server, two games: each caller's door runs in the folder of the game
// the terminal type names, on that game's own nodes.
TEST(GameServer, EachGameRunsInItsOwnFolderOnItsOwnNodes) {
    TempDir other;
    copy_staged_game(other.path());
    GameServer server(
        "[board HAVEN]\nsecret = h4ven\nfields = secret,user\nnodes = 4\n"
        "[game Second]\nfolder = " +
        other.path() + "\nnodes = 2\n");
    ASSERT_TRUE(server.start()) << server.log();
    Player first = scripted(server.port(), "h4ven", "[HAVEN]Ann", "Ann");
    ASSERT_TRUE(first.when(kAnyKey, ""));
    const int fd = connect_loopback(server.port());
    auto second = std::make_unique<SocketCallerLine>(fd, Client::bbs_proxy, 80, 25);
    ASSERT_TRUE(second->send(startup("h4ven", "[HAVEN]Ben", "XTRN=second/9600")));
    ASSERT_TRUE(second->see(kAnyKey)) << second->text() << server.log();
    for (const std::string& folder : {server.game(), other.path()}) {
        std::ifstream drop(folder + "/nodes/1/door32.sys");
        const std::string text((std::istreambuf_iterator<char>(drop)),
                               std::istreambuf_iterator<char>());
        EXPECT_NE(text.find(folder == server.game() ? "\r\nAnn@HAVEN\r\nAnn\r\n"
                                                    : "\r\nBen@HAVEN\r\nBen\r\n"),
                  std::string::npos)
            << folder << ":\n"
            << text;
        EXPECT_NE(text.find("\r\nZEP-SERVER "), std::string::npos) << text;
        EXPECT_FALSE(fs::exists(folder + "/nodes/2")) << folder;
    }
    EXPECT_TRUE(server.log_has("board HAVEN, user Ben (")) << server.log();
    EXPECT_NE(server.log().find("): game Second, node 1"), std::string::npos) << server.log();
}

// The secrets are the config's: a file that others may read is refused
// before anything listens.
TEST(GameServer, RefusesAConfigThatOthersMayRead) {
    GameServer server("[board HAVEN]\nsecret = h4ven\nfields = secret,user\nnodes = 1\n");
    for (mode_t mode : {0640, 0604, 0660, 0602}) {
        SCOPED_TRACE(mode);
        ::chmod(server.config().c_str(), mode);
        ChildProcess p;
        ChildOptions o;
        o.argv = {server.game_file("zep-server"), "--config", server.config()};
        o.streams = ChildOptions::Streams::pipes;
        ASSERT_TRUE(p.start(o));
        const auto exit = p.wait_exit(kWaitMs);
        ASSERT_TRUE(exit.has_value());
        EXPECT_EQ(*exit, (ChildExit{true, 1, 0}));
        EXPECT_NE(p.error_output().find("must be readable by its owner only"), std::string::npos)
            << p.error_output();
        EXPECT_EQ(p.output().find("listening"), std::string::npos);
    }
    // A broken line is named.
    server.write_config("[board HAVEN]\nsecret = h4ven\nfields = both\n");
    ChildProcess p;
    ChildOptions o;
    o.argv = {server.game_file("zep-server"), "--config", server.config()};
    o.streams = ChildOptions::Streams::pipes;
    ASSERT_TRUE(p.start(o));
    ASSERT_TRUE(p.wait_exit(kWaitMs).has_value());
    EXPECT_NE(p.error_output().find("zep-server.cfg: line 3: fields is secret,user or user,secret"),
              std::string::npos)
        << p.error_output();
}

}  // namespace
