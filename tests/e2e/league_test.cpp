// Three boards in a league on loopback: a hub and two members, each game
// folder with its own binkd. Players play through the real door, the
// mailers poll, the hub's nightly step merges, and after one more exchange
// both members' league screens show every board's players in order. Files
// that are forged, replayed or of another league change nothing.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "data/records.h"
#include "league/standings_file.h"
#include "support/child_process.h"
#include "support/scores_file.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 20000;  // a hang-up ends after the door's own 3 s farewell
// 29 characters, within the 12 to 200 that zep-config accepts. The show test expects exactly that
// length in the output, so a change here must be carried over there.
constexpr const char* kKey = "a key for the loopback league";

// Looks in the two usual install folders, then falls back to the bare name.
std::string binkd_program() {
    for (const char* p : {"/usr/sbin/binkd", "/usr/bin/binkd"})
        if (fs::exists(p)) return p;
    return "binkd";
}

// A port nobody listens on now (the kernel's pick for a bound socket).
int free_port() {
    // The zeroed address leaves the port at 0, which asks the kernel to choose one; getsockname
    // then tells which. The result is 0 if any call fails. The socket is closed before returning,
    // so another process can take the port before the mailer binds it, and start_hub_mailer
    // therefore tries more than once.
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), len) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (s >= 0) ::close(s);
    return port;
}

// A probe by really connecting: a success opens a connection to the listener and closes it at once
// without sending anything.
bool accepts_connections(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (s >= 0) ::close(s);
    return ok;
}

// The board name comes from the first five characters of the alias: "Ann One" gives "Ann O Net",
// which the session-end test looks for in the sent file.
PlayerRecord seeded(const std::string& real, const std::string& alias, std::int32_t subscribers) {
    PlayerRecord r = board_played_today(real, alias, alias.substr(0, 5) + " Net", 20, subscribers);
    r.mail_waiting = 0;
    r.work_left = 20;
    return r;
}

// One board: a copy of the staged game, the mailer's folders and config.
class Board {
  public:
    Board(const TempDir& tmp, const std::string& name, const std::string& address)
        : name_(name), address_(address), root_(tmp.file(name)), port_(free_port()) {
        // The empty entry stands for the board's root itself. The game gets its own subfolder,
        // apart from the mailer's outbound, inbound and temporary inbound.
        for (const char* d : {"", "/game", "/out", "/in", "/tin"})
            fs::create_directories(root_ + d);
        copy_staged_game(game(), std::vector<std::string>{"ZEP-BBS", "zep-config"});
    }
    std::string game() const { return root_ + "/game"; }
    std::string path(const std::string& rel) const { return root_ + "/" + rel; }
    const std::string& address() const { return address_; }
    int port() const { return port_; }
    // Changes only the number held here. Configurations already written still name the old port
    // and must be written again.
    void pick_another_port() { port_ = free_port(); }
    // A file that cannot be opened reads as an empty string, so a caller that needs the file has
    // to check for content.
    std::string read(const std::string& rel) const {
        std::ifstream in(path(rel), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The temporary stream is closed at the end of the statement, so the bytes have left this
    // process before the next program is started. Earlier contents are replaced.
    void write(const std::string& rel, const std::string& bytes) const {
        std::ofstream(path(rel), std::ios::binary) << bytes;
    }

    // The board's player file, holding `players` in slots 1, 2, ...
    void write_players(const std::vector<PlayerRecord>& players) const {
        write(std::string("game/") + game_file::players, scores_file_with(players));
    }

    // binkd's configuration: this node and the nodes it talks to.
    void write_binkd_config(const std::vector<const Board*>& peers) const {
        std::string c = "domain fidonet " + path("out") + " 21\n" + "address " + address_ +
                        "@fidonet\n" + "sysname \"Board " + name_ + "\"\nsysop \"" + name_ +
                        "\"\nlocation \"loopback\"\nnodeinfo 115200,TCP,BINKP\n" + "iport " +
                        std::to_string(port_) + "\ninbound " + path("in") + "\ntemp-inbound " +
                        path("tin") + "\nlog " + path("binkd.log") + "\npid-file " +
                        path("binkd.pid") + "\n";
        // Each peer's port is read at the time of the call, so peers must have their final ports
        // first. Both ends of a link get the same session password because all configurations are
        // written here.
        for (const Board* p : peers)
            c += "node " + p->address() + "@fidonet 127.0.0.1:" + std::to_string(p->port()) +
                 " loopsecret\n";
        write("binkd.cfg", c);
    }

    // zep-config in the game folder, on pipes.
    ChildOptions zep_config_options(const std::vector<std::string>& args) const {
        ChildOptions o;
        o.argv = {game() + "/zep-config"};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.working_dir = game();
        o.streams = ChildOptions::Streams::pipes;
        return o;
    }

    // Sets this board up in the league `league` whose hub is 21:1/100, with
    // kKey for the key on standard input.
    ChildExit new_league(const std::string& league = "L", const std::string& title = "B",
                         std::string* out = nullptr) const {
        return zep_config(
            {"league", "new", league, title, address_, "21:1/100", path("out"), path("in")},
            std::string(kKey) + "\n", out);
    }

    // Runs zep-config in the game folder with `input` on standard input.
    ChildExit zep_config(const std::vector<std::string>& args, const std::string& input = "",
                         std::string* out = nullptr) const {
        return run(zep_config_options(args), input, out);
    }
    static ChildExit run(const ChildOptions& o, const std::string& input = "",
                         std::string* out = nullptr) {
        ChildProcess child;
        if (!child.start(o)) return {};
        if (!input.empty()) child.send(input);
        child.close_input();
        auto exit = child.wait_exit(kWaitMs);
        if (out) *out = child.output() + child.error_output();
        return exit.value_or(ChildExit{});
    }

    // One call of the hub: sends what is queued, takes what waits here.
    ChildExit poll(const Board& hub) const {
        ChildProcess child;
        ChildOptions o;
        // Calls this one hub once and quits. The mailer's output is discarded, so the callers show
        // binkd.log when a poll fails.
        o.argv = {binkd_program(), "-p", "-P", hub.address(), path("binkd.cfg")};
        o.streams = ChildOptions::Streams::null;
        if (!child.start(o)) return {};
        return child.wait_exit(kWaitMs).value_or(ChildExit{});
    }

  private:
    std::string name_, address_, root_;
    int port_;
};

// Plays one session in local mode: `name` logs in, `at_menu` runs at the
// main menu (its keys), then Q and the sysop list end it.
void play(const Board& board, const std::string& name, bool new_player,
          const std::function<void(ChildProcess&)>& at_menu = nullptr) {
    ChildProcess child;
    ChildOptions o;
    o.argv = {board.game() + "/ZEP-BBS", "-L"};
    o.working_dir = board.game();
    ASSERT_TRUE(child.start(o));
    VtermScreen& screen = *child.screen();
    ASSERT_TRUE(child.wait_for_new_text("Enter your name:", kWaitMs)) << screen.screen_text();
    ASSERT_TRUE(child.type(name + "\r"));
    ASSERT_TRUE(child.wait_for_new_text("Press Any Key", kWaitMs)) << screen.screen_text();
    ASSERT_TRUE(child.type(" "));
    if (new_player) {
        ASSERT_TRUE(child.wait_for_new_text("Do you want to set up a Zep-BBS? Y", kWaitMs))
            << screen.screen_text();
        ASSERT_TRUE(child.type("y"));
        ASSERT_TRUE(child.wait_for_new_text("Name of your BBS:", kWaitMs)) << screen.screen_text();
        ASSERT_TRUE(child.type("Fresh Start\r"));
        ASSERT_TRUE(child.wait_for_new_text("Your alias:", kWaitMs)) << screen.screen_text();
        ASSERT_TRUE(child.type("Newcomer\r"));
        ASSERT_TRUE(child.wait_for_new_text("Press Any Key", kWaitMs)) << screen.screen_text();
        ASSERT_TRUE(child.type(" "));
    }
    ASSERT_TRUE(child.wait_for_new_text("esterday's News", kWaitMs)) << screen.screen_text();
    ASSERT_TRUE(child.type("c"));
    if (new_player) {
        ASSERT_TRUE(child.wait_for_new_text("Welcome to the game!", kWaitMs))
            << screen.screen_text();
        ASSERT_TRUE(child.type("n"));
    }
    ASSERT_TRUE(child.wait_for_new_text("Enter your choice:", kWaitMs)) << screen.screen_text();
    if (at_menu) at_menu(child);
    ASSERT_TRUE(child.wait_for_new_text("Enter your choice:", kWaitMs)) << screen.screen_text();
    ASSERT_TRUE(child.type("q"));
    // The list's own prompt, not the ranking's "Press Any Key To Abort!": a
    // key there would cut the ranking short.
    ASSERT_TRUE(child.wait_for_new_text("Press Any Key --", kWaitMs)) << screen.screen_text();
    ASSERT_TRUE(child.type(" "));
    auto exit = child.wait_exit(kWaitMs);
    ASSERT_TRUE(exit.has_value()) << screen.screen_text();
    EXPECT_EQ(exit->code, 0);
}

class LeagueOnLoopback : public ::testing::Test {
  protected:
    // The addresses reappear in file names as four-digit hex numbers, net then node: 1/100 is
    // 00010064 and 1/200 is 000100c8.
    LeagueOnLoopback()
        : hub(tmp, "hub", "21:1/100"), a(tmp, "a", "21:1/200"), b(tmp, "b", "21:1/300") {}

    void SetUp() override {
        wait_clear_of_midnight();
        hub.write_players({seeded("HUB ONE", "Hub One", 500), seeded("HUB TWO", "Hub Two", 50)});
        a.write_players({seeded("ANN ONE", "|09Ann One", 700), seeded("ANN TWO", "Ann Two", 10)});
        b.write_players({seeded("BOB ONE", "Bob One", 300)});
        for (Board* board : {&hub, &a, &b}) {
            const std::string which = board == &hub ? "hub" : board == &a ? "a" : "b";
            std::string out;
            const ChildExit made = board->new_league("Loopback League", "Board " + which, &out);
            ASSERT_EQ(made, (ChildExit{true, 0, 0})) << out;
        }
        for (const Board* m : {&a, &b})
            ASSERT_EQ(hub.zep_config({"league", "member", "add", m->address()}),
                      (ChildExit{true, 0, 0}));
        start_hub_mailer();
        a.write_binkd_config({&hub});
        b.write_binkd_config({&hub});
    }

    // The hub's binkd answers calls; a port taken meanwhile is replaced.
    void start_hub_mailer() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            // Written anew in each round, since the round before may have ended by choosing
            // another port.
            hub.write_binkd_config({&a, &b});
            ChildOptions o;
            o.argv = {binkd_program(), "-s", hub.path("binkd.cfg")};
            o.streams = ChildOptions::Streams::null;
            ASSERT_TRUE(hub_mailer.start(o));
            // A started process is not yet a listening one, so the port itself is tried until it
            // answers. Polls made earlier would find nobody.
            if (hub_mailer.wait_until([&] { return accepts_connections(hub.port()); }, kWaitMs))
                return;
            // The old mailer is stopped and waited for before the same ChildProcess object is
            // started again.
            hub_mailer.send_signal(SIGTERM);
            hub_mailer.wait_exit(kWaitMs);
            hub.pick_another_port();
        }
        FAIL() << "the hub's binkd does not answer:\n" << hub.read("binkd.log");
    }

    // The league screen of a member, row by row.
    std::vector<std::string> league_screen(const Board& board) {
        std::vector<std::string> rows;
        play(board, "Ann One", false, [&](ChildProcess& child) {
            ASSERT_TRUE(child.type("g"));
            ASSERT_TRUE(child.wait_for_new_text("Press Any Key", kWaitMs))
                << child.screen()->screen_text();
            for (int r = 1; r <= 24; ++r) rows.push_back(child.screen()->row_text(r));
            ASSERT_TRUE(child.type(" "));
        });
        return rows;
    }

    // Members are destroyed in reverse order: the mailer's object first, then the boards, and the
    // folder they work in last.
    TempDir tmp;
    Board hub, a, b;
    ChildProcess hub_mailer;
};

TEST_F(LeagueOnLoopback, ThreeBoardsExchangeStandingsThroughTheirMailers) {
    // A newcomer signs up on board b; the others play a session each.
    ASSERT_NO_FATAL_FAILURE(play(b, "New Comer", true));
    ASSERT_NO_FATAL_FAILURE(play(a, "Ann Two", false));
    ASSERT_NO_FATAL_FAILURE(play(hub, "Hub Two", false));
    EXPECT_NE(a.read("out/00010064.flo").find("/game/league/out/"), std::string::npos)
        << "the session's end queued a's standings for the hub";

    for (const Board* m : {&a, &b})
        ASSERT_EQ(m->poll(hub), (ChildExit{true, 0, 0})) << m->read("binkd.log");
    std::string out;
    ASSERT_EQ(hub.zep_config({"league", "run"}, "", &out), (ChildExit{true, 0, 0})) << out;
    EXPECT_NE(out.find("merged the standings of 3 boards, 6 players"), std::string::npos) << out;
    for (const Board* m : {&a, &b})
        ASSERT_EQ(m->poll(hub), (ChildExit{true, 0, 0})) << m->read("binkd.log");

    const std::vector<std::string> order = {"Ann One", "Hub One", "Bob One",
                                            "Hub Two", "Ann Two", "Newcomer"};
    for (const Board* m : {&a, &b}) {
        // Board b has no "Ann One": its league screen is seen by its newcomer.
        std::vector<std::string> rows;
        if (m == &a) {
            rows = league_screen(*m);
        } else {
            play(*m, "New Comer", false, [&](ChildProcess& child) {
                ASSERT_TRUE(child.type("g"));
                ASSERT_TRUE(child.wait_for_new_text("Press Any Key", kWaitMs))
                    << child.screen()->screen_text();
                for (int r = 1; r <= 24; ++r) rows.push_back(child.screen()->row_text(r));
                ASSERT_TRUE(child.type(" "));
            });
        }
        ASSERT_GE(rows.size(), 15u);
        EXPECT_NE(rows[0].find("Loopback League"), std::string::npos) << rows[0];
        std::size_t next = 0;
        for (const std::string& row : rows)
            if (next < order.size() && row.find(" " + order[next] + " ") != std::string::npos)
                ++next;
        EXPECT_EQ(next, order.size()) << "players in order on " << m->address() << ":\n"
                                      << [&] {
                                             std::string s;
                                             for (const auto& r : rows) s += r + "\n";
                                             return s;
                                         }();
        const std::string own = m == &a ? "Board a" : "Board b";
        bool marked = false;
        for (const std::string& row : rows)
            marked = marked || (row.rfind("»", 0) == 0 && row.find(own) != std::string::npos);
        EXPECT_TRUE(marked) << "this board's rows are marked";
    }

    // What the network may also bring: a forged file, a replay of the
    // standings already taken, a file of another league.
    const std::string taken = a.read("game/league/standings");
    std::string forged = taken;
    forged.replace(forged.find("Ann One"), 7, "Ann Won");
    Board x(tmp, "x", "21:1/100");
    x.write_players({seeded("XAVER", "Xaver", 9999)});
    ASSERT_EQ(x.new_league("Other League", "Board x"), (ChildExit{true, 0, 0}));
    ASSERT_EQ(x.zep_config({"league", "member", "add", "21:1/200"}), (ChildExit{true, 0, 0}));
    ASSERT_EQ(x.zep_config({"league", "run"}), (ChildExit{true, 0, 0}));
    const std::string other = x.read("game/league/out/0015000100c80000/00010064.zlt");
    ASSERT_FALSE(other.empty());
    a.write("in/00010064.zlt", forged);
    a.write("in/00010064.zlt.1", taken);
    a.write("in/00010064.zlt.2", other);
    ASSERT_EQ(a.zep_config({"league", "run"}, "", &out), (ChildExit{true, 0, 0})) << out;
    EXPECT_EQ(a.read("game/league/standings"), taken);
    const std::string log = a.read(std::string("game/") + game_file::door_log);
    EXPECT_NE(log.find("refused 00010064.zlt from the inbound (bad signature)"), std::string::npos)
        << log;
    EXPECT_NE(log.find("refused 00010064.zlt.1 from the inbound (older than one already taken)"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("refused 00010064.zlt.2 from the inbound (for another league)"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find(kKey), std::string::npos);
}

// A nightly step killed while it queued the standings (at the rename of the
// file to send) leaves the hub's busy flag and a temporary file. The
// mailer leaves the node alone meanwhile; the next step sees that the flag's
// process has ended, takes it over, cleans up and queues, and the next poll
// carries the standings to the hub.
TEST_F(LeagueOnLoopback, AStepKilledWhileQueuingDoesNotStopTheLink) {
    ChildOptions killed = a.zep_config_options({"league", "run"});
    killed.env["LD_PRELOAD"] = ZEP_KILL_LIBRARY;
    killed.env["ZEP_KILL_FILES"] = "000100c8.zls";
    killed.env["ZEP_KILL_AT"] = "1";
    const char* asan = std::getenv("ASAN_OPTIONS");
    killed.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") +
                                 (asan != nullptr ? ":" : "") + "verify_asan_link_order=0";
    ASSERT_EQ(Board::run(killed), (ChildExit{false, -1, SIGKILL}));
    const std::string flag = a.read("out/00010064.bsy");
    ASSERT_FALSE(flag.empty()) << "the killed step held the hub's busy flag";
    const std::string payloads = a.path("game/league/out/0015000100640000");
    auto temporaries = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(payloads))
            n += e.path().filename().string().find(".tmp-") != std::string::npos;
        return n;
    };
    EXPECT_EQ(temporaries(), 1) << "the file it was writing";

    ASSERT_EQ(a.poll(hub), (ChildExit{true, 0, 0})) << a.read("binkd.log");
    EXPECT_FALSE(fs::exists(hub.path("in/000100c8.zls"))) << "nothing was queued";
    EXPECT_TRUE(fs::exists(a.path("out/00010064.bsy")));

    std::string out;
    ASSERT_EQ(a.zep_config({"league", "run"}, "", &out), (ChildExit{true, 0, 0})) << out;
    EXPECT_NE(
        out.find("took over the busy flag " + a.path("out/00010064.bsy") + " (left by process " +
                 flag.substr(0, flag.find('\n')) + ", which has ended)"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("queued this board's standings for 21:1/100"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(a.path("out/00010064.bsy")));
    EXPECT_EQ(temporaries(), 0);

    ASSERT_EQ(a.poll(hub), (ChildExit{true, 0, 0})) << a.read("binkd.log");
    const std::string arrived = hub.read("in/000100c8.zls");
    EXPECT_NE(arrived.find("kind board\nleague Loopback League\nfrom 21:1/200\n"),
              std::string::npos)
        << arrived;
}

}  // namespace

namespace {

// zep-config's league command as the nightly event sees it: its exit codes
// and what it prints, the key never among it.
TEST(LeagueCommand, ExitCodesTellTheSchedulerWhatHappened) {
    TempDir tmp;
    Board board(tmp, "m", "21:1/200");
    std::string out;
    EXPECT_EQ(board.zep_config({"league", "run"}, "", &out), (ChildExit{true, 2, 0}));
    EXPECT_NE(out.find("league.cfg is not there"), std::string::npos) << out;
    EXPECT_EQ(board.zep_config({"league", "new", "L", "B", "21:1/200", "21:1/100",
                                board.path("out"), board.path("in")},
                               "short\n", &out),
              (ChildExit{true, 2, 0}))
        << "a key that is too short";
    EXPECT_NE(out.find("key must be 12 to 200 characters long"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(board.game() + "/" + game_file::league));

    ASSERT_EQ(board.new_league(), (ChildExit{true, 0, 0}));
    EXPECT_EQ(fs::status(board.game() + "/" + game_file::league).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << "the file that holds the key is its owner's alone";
    // (No key on its input: the refusal comes before it is asked for, and a
    // key written to a program that has ended would be written to nobody.)
    EXPECT_EQ(board.zep_config({"league", "new", "M", "B", "21:1/200", "21:1/100",
                                board.path("out"), board.path("in")},
                               "", &out),
              (ChildExit{true, 2, 0}))
        << "an existing league file is not made anew";
    EXPECT_NE(out.find("league.cfg is already there"), std::string::npos) << out;
    EXPECT_EQ(board.zep_config({"league", "show"}, "", &out), (ChildExit{true, 0, 0}));
    EXPECT_NE(out.find("league   = L\n"), std::string::npos) << out;
    EXPECT_NE(out.find("key      = (set, 29 characters)"), std::string::npos) << out;
    EXPECT_EQ(out.find(kKey), std::string::npos) << out;
    EXPECT_EQ(board.zep_config({"league", "set", "hub", "21:1"}, "", &out),
              (ChildExit{true, 2, 0}));
    EXPECT_EQ(board.zep_config({"league", "frobnicate"}, "", &out), (ChildExit{true, 2, 0}));
    EXPECT_NE(out.find("usage: zep-config league run | show"), std::string::npos) << out;

    // The mailer holds the hub's busy flag: nothing queued, come back later.
    board.write("out/00010064.bsy", "");
    EXPECT_EQ(board.zep_config({"league", "run"}, "", &out), (ChildExit{true, 3, 0}));
    EXPECT_NE(out.find("the mailer is busy with 21:1/100"), std::string::npos) << out;
    EXPECT_FALSE(fs::exists(board.path("out/00010064.flo")));
    fs::remove(board.path("out/00010064.bsy"));
    EXPECT_EQ(board.zep_config({"league", "run"}, "", &out), (ChildExit{true, 0, 0})) << out;
    EXPECT_TRUE(fs::exists(board.path("out/00010064.flo")));

    // An inbound that is not there is a failure the sysop must see.
    ASSERT_EQ(board.zep_config({"league", "set", "inbound", board.path("nowhere")}),
              (ChildExit{true, 0, 0}));
    EXPECT_EQ(board.zep_config({"league", "run"}, "", &out), (ChildExit{true, 1, 0}));
    EXPECT_NE(out.find("cannot be read"), std::string::npos) << out;

    // A broken file is named with its line.
    board.write(std::string("game/") + game_file::league, "league = L\ncolour = red\n");
    EXPECT_EQ(board.zep_config({"league", "run"}, "", &out), (ChildExit{true, 2, 0}));
    EXPECT_NE(out.find("league.cfg line 2: unknown field \"colour\""), std::string::npos) << out;
}

}  // namespace

namespace {

// A caller who hangs up still has their standings sent at the session's end.
TEST(LeagueSessionEnd, AHangUpSendsTheStandingsToo) {
    TempDir tmp;
    Board board(tmp, "m", "21:1/200");
    board.write_players({seeded("ANN ONE", "Ann One", 700)});
    ASSERT_EQ(board.new_league("L League", "Board m"), (ChildExit{true, 0, 0}));
    ChildProcess child;
    ChildOptions o;
    o.argv = {board.game() + "/ZEP-BBS", "-L"};
    o.working_dir = board.game();
    ASSERT_TRUE(child.start(o));
    ASSERT_TRUE(child.wait_for_text("Enter your name:", kWaitMs));
    ASSERT_TRUE(child.send("Ann One\r"));
    ASSERT_TRUE(child.wait_for_text("Press Any Key", kWaitMs)) << child.screen()->screen_text();
    EXPECT_FALSE(fs::exists(board.path("out/00010064.flo"))) << "nothing sent before the end";
    child.hang_up();
    ASSERT_TRUE(child.wait_exit(kWaitMs).has_value());
    const std::string flow = board.read("out/00010064.flo");
    ASSERT_NE(flow.find("/game/league/out/0015000100640000/000100c8.zls"), std::string::npos)
        << flow;
    const std::string sent =
        board.read(flow.substr(1, flow.size() - 2).substr(board.path("").size()));
    EXPECT_NE(sent.find("\t700\t20\t100\tAnn One\tAnn O Net\n"), std::string::npos) << sent;
}

}  // namespace

namespace {

// The key reaches zep-config only on its standard input: typed at a prompt
// that does not show it, or piped in; never from the command line.
TEST(LeagueKey, IsAskedForAtATerminalAndNotShown) {
    TempDir tmp;
    Board board(tmp, "m", "21:1/200");
    struct Step {
        std::vector<std::string> args;
        std::string key;
    };
    const Step steps[] = {
        {{"league", "new", "L", "B", "21:1/200", "21:1/100", board.path("out"), board.path("in")},
         "first secret of the league"},
        {{"league", "set", "key", "-"}, "second secret of the league"},
    };
    // Standings this board keeps, signed with the first key: a new key signs
    // them again.
    LeagueFile kept;
    kept.kind = LeagueFile::Kind::league;
    kept.league = "L";
    kept.from = *parse_ftn_address("21:1/100");
    kept.to = *parse_ftn_address("21:1/200");
    kept.serial = 5;
    kept.day = 20261224;
    kept.boards.push_back({kept.from, 20261224, 0, 0, "The Hub"});
    for (const Step& step : steps) {
        SCOPED_TRACE(step.args[1]);
        if (&step == &steps[1]) {
            fs::create_directories(board.path("game/league"));
            board.write("game/league/standings", write_league_file(kept, steps[0].key));
        }
        ChildProcess child;
        ChildOptions o = board.zep_config_options(step.args);
        o.streams = ChildOptions::Streams::pty;
        ASSERT_TRUE(child.start(o));
        ASSERT_TRUE(
            child.wait_for_text("The league key (12 to 200 characters, not shown as you "
                                "type), then Enter:",
                                kWaitMs))
            << child.screen()->screen_text();
        termios modes{};
        ASSERT_TRUE(child.terminal_modes(modes));
        EXPECT_EQ(modes.c_lflag & ECHO, 0u) << "echo is off while the key is typed";
        ASSERT_TRUE(child.send(step.key + "\r"));
        const auto exit = child.wait_exit(kWaitMs);
        ASSERT_TRUE(exit.has_value());
        EXPECT_EQ(*exit, (ChildExit{true, 0, 0})) << child.screen()->screen_text();
        EXPECT_FALSE(child.screen()->contains(step.key.substr(0, 12)))
            << child.screen()->screen_text();
        EXPECT_NE(board.read(std::string("game/") + game_file::league)
                      .find("key      = " + step.key + "\n"),
                  std::string::npos);
    }
    const LeagueReadResult r = read_league_file(board.read("game/league/standings"), steps[1].key);
    EXPECT_TRUE(r.file) << r.refusal;
}

TEST(LeagueKey, IsNeverTakenFromTheCommandLine) {
    TempDir tmp;
    Board board(tmp, "m", "21:1/200");
    ASSERT_EQ(board.new_league(), (ChildExit{true, 0, 0}));
    const std::string before = board.read(std::string("game/") + game_file::league);
    std::string out;
    for (const char* value : {"a secret on the command line", "--", ""}) {
        EXPECT_EQ(board.zep_config({"league", "set", "key", value}, "", &out),
                  (ChildExit{true, 2, 0}))
            << value;
        EXPECT_NE(out.find("the key is never taken from the command line, where other users of "
                           "the machine and the shell's history see it: run \"zep-config league "
                           "set key -\" and type it, or give it on standard input"),
                  std::string::npos)
            << out;
        EXPECT_EQ(board.read(std::string("game/") + game_file::league), before);
    }
    EXPECT_EQ(board.zep_config({"league", "set", "key", "-"}, "a piped secret of the league\n"),
              (ChildExit{true, 0, 0}));
    EXPECT_NE(board.read(std::string("game/") + game_file::league)
                  .find("key      = a piped secret of the league\n"),
              std::string::npos);
}

// Every nightly step says what it did, and what it did not and why.
TEST(LeagueCommand, ASecondRunTheSameDaySaysWhyNothingWasSent) {
    wait_clear_of_midnight();
    TempDir tmp;
    Board board(tmp, "m", "21:1/200");
    board.write_players({seeded("ANN ONE", "Ann One", 700)});
    ASSERT_EQ(board.new_league(), (ChildExit{true, 0, 0}));
    std::string first, second;
    ASSERT_EQ(board.zep_config({"league", "run"}, "", &first), (ChildExit{true, 0, 0}));
    EXPECT_EQ(first, "nothing for the league in the inbound " + board.path("in") +
                         "\nqueued this board's standings for 21:1/100 (1 players)\n");
    ASSERT_EQ(board.zep_config({"league", "run"}, "", &second), (ChildExit{true, 0, 0}));
    EXPECT_EQ(second, "nothing for the league in the inbound " + board.path("in") +
                          "\nthis board's standings were sent today already and have not "
                          "changed since: nothing sent\n");
}

// Root writes and reads whatever the permissions say: a test of them runs
// zep-config as nobody, who owns the board's folders as the door's user
// would; what it receives stays root's.
void run_as_the_doors_user(const Board& board, ChildOptions& o) {
    for (const std::string& d :
         {board.path(""), board.game(), board.path("out"), board.path("in")}) {
        for (const auto& e : fs::recursive_directory_iterator(d))
            if (e.path().parent_path() != fs::path(board.path("in"))) {
                ASSERT_EQ(::lchown(e.path().c_str(), 65534, 65534), 0) << e.path();
            }
        ASSERT_EQ(::chown(d.c_str(), 65534, 65534), 0);
    }
    o.run_as_uid = 65534;
    o.run_as_gid = 65534;
}

// A file in the inbound the door may not read is refused and moved aside
// once, as any other refused file; the next run does not meet it again.
TEST(LeagueCommand, AnUnreadableInboundFileIsRefusedOnce) {
    TempDir tmp;
    Board board(tmp, "m", "21:1/200");
    ASSERT_EQ(board.new_league(), (ChildExit{true, 0, 0}));
    board.write("in/00010064.zlt", "the hub's standings");
    fs::permissions(board.path("in/00010064.zlt"), fs::perms::none);
    ChildOptions o = board.zep_config_options({"league", "run"});
    if (geteuid() == 0) {
        const std::string closed = folder_closed_to_others(board.path(""));
        if (!closed.empty()) GTEST_SKIP() << closed << " is closed to other users";
        ASSERT_NO_FATAL_FAILURE(run_as_the_doors_user(board, o));
    }
    std::string out;
    EXPECT_EQ(Board::run(o, "", &out), (ChildExit{true, 0, 0})) << out;
    EXPECT_NE(out.find("refused 00010064.zlt from the inbound (unreadable (Permission denied, "
                       "error 13)), moved to league/refused/00010064.zlt."),
              std::string::npos)
        << out;
    EXPECT_TRUE(fs::is_empty(board.path("in")));
    EXPECT_EQ(Board::run(o, "", &out), (ChildExit{true, 0, 0})) << out;
    EXPECT_EQ(out.find("refused"), std::string::npos) << out;
    const std::string log = board.read(std::string("game/") + game_file::door_log);
    const std::string refused = "refused 00010064.zlt from the inbound";
    EXPECT_EQ(log.find(refused, log.find(refused) + 1), std::string::npos) << "logged once:\n"
                                                                           << log;
}

// An inbound the door's user may read but not write (the mailer's own):
// its league files cannot be claimed, and the nightly step says so and
// fails instead of leaving this board out of the league in silence.
TEST(LeagueCommand, AnInboundTheDoorCannotWriteIsAFailure) {
    TempDir tmp;
    Board board(tmp, "m", "21:1/200");
    ASSERT_EQ(board.new_league(), (ChildExit{true, 0, 0}));
    board.write("in/00010064.zlt", "the hub's standings");
    ChildOptions o = board.zep_config_options({"league", "run"});
    if (geteuid() == 0) {
        const std::string closed = folder_closed_to_others(board.path(""));
        if (!closed.empty()) GTEST_SKIP() << closed << " is closed to other users";
        ASSERT_NO_FATAL_FAILURE(run_as_the_doors_user(board, o));
        ASSERT_EQ(::chown(board.path("in").c_str(), 0, 0), 0);
    }
    fs::permissions(board.path("in"), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
    if (geteuid() != 0)
        fs::permissions(board.path("in"), fs::perms::owner_write, fs::perm_options::remove);
    std::string out;
    EXPECT_EQ(Board::run(o, "", &out), (ChildExit{true, 1, 0})) << out;
    const std::string line = "00010064.zlt in the inbound " + board.path("in") +
                             " cannot be claimed (Permission denied, error 13); the door's user "
                             "must be able to rename and remove files there";
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_NE(board.read(std::string("game/") + game_file::door_log).find(line), std::string::npos);
    EXPECT_TRUE(fs::exists(board.path("in/00010064.zlt")));
    fs::permissions(board.path("in"), fs::perms::owner_all);
}

}  // namespace
