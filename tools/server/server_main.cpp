// zep-server: a game that the players of many boards play together, live.
//
// Each board's BBS sends its callers here over RLogin with a board tag and
// a user name in one field of the start-up and the board's secret in the
// other (tools/server/admission.h); the terminal type names the game. The
// server checks them against zep-server.cfg (owner-only, read at start),
// then starts a real ZEP-BBS for the caller in that game's folder, on a
// relayed socket pair, with a DOOR32.SYS whose real name is "Name@TAG"
// (text/board_identity.h). Everything else (caps, deadlines, queues, doors
// and their reaping) is the front-end library's (front/front_end.h).
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "front/front_end.h"
#include "front/rlogin.h"
#include "front/web_door.h"
#include "platform/version.h"
#include "text/ascii.h"
#include "text/board_identity.h"
#include "tools/server/admission.h"
#include "tools/server/server_config.h"

namespace {

// Goes to stderr, so stdout carries only the listening lines and the help or version text. main
// also hands this function to the front end and the web door as their log.
void log_line(const std::string& text) {
    std::fprintf(stderr, "zep-server: %s\n", text.c_str());
}

void usage(std::FILE* to) {
    std::fputs(
        "Usage: zep-server [--config FILE] [--listen ADDRESS:PORT] [--version]\n"
        "  Serves the games of FILE (default: zep-server.cfg in the current folder) to\n"
        "  the RLogin callers of the boards it lists. FILE must be readable by its owner\n"
        "  only. --listen replaces the file's listen (default 127.0.0.1:5513; port 0\n"
        "  picks a free one).\n",
        to);
}

// Reads the config, refusing a file that others may read or write.
bool load_config(const std::string& path, ServerConfig& config) {
    // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link. O_CLOEXEC
    // keeps the descriptor from passing to a program started later.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        log_line("cannot open " + path + ": " + std::strerror(errno));
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        log_line(path + " is not a regular file");
        ::close(fd);
        return false;
    }
    // Any group or other bit is enough to refuse: 0644 & 077 leaves 044, while 0600 and 0400 leave
    // 0. The owner must be the effective user, so a 0600 file of someone else is refused too.
    if (st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        char mode[8];
        // The mask leaves at most four octal digits, such as 0644, so the text and its NUL fit in
        // the eight bytes.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        log_line(path +
                 " holds the boards' secrets and must be readable by its owner only"
                 " (it is mode " +
                 std::string(mode) + (st.st_uid != ::geteuid() ? ", owned by another user" : "") +
                 "): chown it to this user and chmod 600 it");
        ::close(fd);
        return false;
    }
    std::string text;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal can interrupt the read before any byte arrives; that is no error, so the read
        // is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            log_line("cannot read " + path + ": " + std::strerror(errno));
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // Stops reading as soon as the text is past the limit, so a huge file costs at most one
        // buffer more than the limit. The overlong text still goes to the parser.
        if (text.size() > kServerConfigMaxBytes) break;
    }
    ::close(fd);
    std::string error;
    std::optional<ServerConfig> parsed = parse_server_config(text, &error);
    if (!parsed) {
        log_line(path + ": " + error);
        return false;
    }
    // Assigned only after the whole text has parsed, so the caller never sees a half-filled
    // config.
    config = std::move(*parsed);
    return true;
}

// The peer's address as bytes, for the boards' from lists.
bool address_bytes(const std::string& text, unsigned char out[16], bool& v6) {
    v6 = text.find(':') != std::string::npos;
    return ::inet_pton(v6 ? AF_INET6 : AF_INET, text.c_str(), out) == 1;
}

// Declared ahead because the two classes need each other: a peer keeps a Server reference, and
// Server::open makes peers. The peer's methods that use the server therefore have their bodies
// below the Server class.
class Server;

// One RLogin caller, from the first byte to the end of the door. It begins by collecting the
// start-up in reader_, then moves once, to either refused_ or started_. Bytes arriving after a
// refusal are dropped; bytes arriving after a start go through input_ to the door.
class RloginPeer : public front::Peer {
  public:
    explicit RloginPeer(Server& server) : server_(server) {}
    ~RloginPeer() override;

    void received(front::Connection& c, std::string_view bytes) override;
    void from_door(front::Connection& c, std::string_view bytes) override { c.send(bytes); }
    void door_ended(front::Connection& c, const std::string& how) override;
    void timed_out(front::Connection& c) override;

  private:
    void start(front::Connection& c, std::string_view rest);
    void refuse(front::Connection& c, const std::string& caller_line, const std::string& reason,
                bool after_startup);
    void leave_board();

    // Used by the destructor through leave_board, so the Server must outlive its peers. main
    // ensures this by declaring the server before the front end.
    Server& server_;
    RloginStartupReader reader_;
    RloginInput input_;
    // Empty while no node is held. It is set only when the board's count has been raised, so it
    // also tells leave_board whether there is anything to give back.
    std::string board_;  // the tag whose node count this caller holds
    bool refused_ = false;
    bool started_ = false;  // handed to a door: bytes go to it
};

// Makes one RloginPeer for each connection and holds what the peers share: the config and the
// count of running doors for each board. The count lives here because a board's cap spans its
// callers in all games.
class Server : public front::Protocol {
  public:
    explicit Server(const ServerConfig& config) : config_(config) {}

    std::unique_ptr<front::Peer> open(front::Connection&) override {
        return std::make_unique<RloginPeer>(*this);
    }
    // These callers get plain text with no accepting NUL in front. Any reason other than the
    // per-address cap gets the general message.
    std::string refusal_text(front::Refusal why) override {
        if (why == front::Refusal::per_address)
            return "zep-server: too many connections from your address; try again later.\r\n";
        return "zep-server: too many callers at once; try again later.\r\n";
    }

    const ServerConfig& config() const { return config_; }
    std::map<std::string, int>& board_nodes() { return board_nodes_; }

  private:
    // A reference, not a copy: the config in main has to stay alive and in place as long as the
    // server.
    const ServerConfig& config_;
    std::map<std::string, int> board_nodes_;  // board tag -> doors running
};

// Covers a connection that goes away without door_ended having run; otherwise the board would lose
// that node until the server restarts.
RloginPeer::~RloginPeer() {
    leave_board();
}

// Safe to call twice: the first call clears board_, so the second returns at once. That matters
// because door_ended and the destructor both call it, and a second decrement would let the board
// exceed its cap.
void RloginPeer::leave_board() {
    if (board_.empty()) return;
    --server_.board_nodes()[board_];
    board_.clear();
}

// Ends the call with two texts: caller_line for the caller's screen and reason for the log, which
// can name details the caller is not told. after_startup is true only when the start-up was good
// and the accepting NUL has not been sent yet.
void RloginPeer::refuse(front::Connection& c, const std::string& caller_line,
                        const std::string& reason, bool after_startup) {
    refused_ = true;
    c.front_end().log("refused " + c.peer() + ": " + reason);
    // After a good start-up the client waits for its NUL before it shows
    // anything; the line then reaches the caller's screen.
    c.send(std::string(after_startup ? 1 : 0, kRloginAccept) + caller_line + "\r\n");
    c.close();
}

// Start-up bytes may come in any number of pieces. reader_ keeps its place between calls, so an
// incomplete start-up just waits for the next piece or for timed_out.
void RloginPeer::received(front::Connection& c, std::string_view bytes) {
    if (refused_) return;
    if (started_) {
        std::string data;
        // The filter takes the client's window-size messages out of the stream. A piece that holds
        // nothing else leaves data empty, and then the door is sent nothing.
        input_.feed(bytes, data);
        if (!data.empty()) c.to_door(data);
        return;
    }
    if (reader_.state() != RloginStartupReader::State::reading) return;
    // feed returns how many bytes belonged to the start-up. What is left after the cut was sent
    // early by the client, and start passes it on so that it isn't lost.
    bytes.remove_prefix(reader_.feed(bytes));
    if (reader_.state() == RloginStartupReader::State::malformed) {
        refuse(c, "zep-server: not an RLogin start-up.",
               std::string("malformed start-up: ") + reader_.reason(), false);
        return;
    }
    if (reader_.state() == RloginStartupReader::State::done) start(c, bytes);
}

// Runs once, when the start-up is complete. The order is admission, the board's cap, the accepting
// NUL, then the door with its game's own cap. The node is counted last, so no refusal on the way
// has a count to undo.
void RloginPeer::start(front::Connection& c, std::string_view rest) {
    unsigned char address[16] = {};
    bool v6 = false;
    address_bytes(c.address(), address, v6);
    const ServerConfig& config = server_.config();
    const Admission a = admit(config, reader_.startup(), address, v6);
    if (a.verdict != Verdict::admitted) {
        refuse(c, a.caller_line, a.log_reason, true);
        return;
    }
    const BoardConfig& board = *a.board;
    // The first caller of a board creates its entry at 0. The reference stays valid until the
    // increment below, since std::map does not move its elements when others are added.
    int& running = server_.board_nodes()[board.tag];
    // With nodes = 3, a caller who finds 2 running gets in and makes it 3; the next finds 3 >= 3
    // and is refused.
    if (running >= board.nodes) {
        refuse(c,
               "zep-server: board " + board.tag + " has all its " + std::to_string(board.nodes) +
                   " nodes in use; try again later.",
               "board " + board.tag + " is at its cap of " + std::to_string(board.nodes) +
                   " nodes (user " + a.user + ")",
               true);
        return;
    }
    front::Caller caller;
    caller.name = served_real_name(a.user, board.tag);
    caller.alias = a.user;
    caller.minutes = config.minutes;
    // Sent before the door starts, so the client has its NUL before any output of the game. This
    // is why the two refusals below pass false: a second NUL would be one too many.
    c.send(std::string(1, kRloginAccept));
    switch (c.start_door(caller, front::Handover::relay, a.game_index)) {
        case front::DoorStart::started:
            break;
        case front::DoorStart::nodes_busy:
            refuse(
                c,
                "zep-server: game " + a.game->code + " has all its nodes in use; try again later.",
                "game " + a.game->code + " is at its cap of " + std::to_string(a.game->nodes) +
                    " nodes (board " + board.tag + ", user " + a.user + ")",
                false);
            return;
        case front::DoorStart::failed:
            refuse(c, "zep-server: the game cannot be started right now.",
                   "the door of game " + a.game->code + " could not be started", false);
            return;
    }
    // From here the node is held: the count and board_ must change together, as leave_board lowers
    // the count only for a non-empty board_.
    ++running;
    board_ = board.tag;
    started_ = true;
    c.front_end().log("board " + board.tag + ", user " + a.user + " (" + c.peer() + "): game " +
                      a.game->code + ", node " + std::to_string(c.node()));
    // Ask for the window size; the client sends it in band, where the relay
    // takes it out.
    c.send_urgent(kRloginAskWindow);
    std::string data;
    input_.feed(rest, data);
    if (!data.empty()) c.to_door(data);
}

// Gives the node back as soon as the door ends rather than when the peer is destroyed, so the
// board's next caller need not wait for the connection to go.
void RloginPeer::door_ended(front::Connection& c, const std::string&) {
    leave_board();
    c.close();
}

// No start-up was completed, so the message goes out without the accepting NUL.
void RloginPeer::timed_out(front::Connection& c) {
    refuse(c,
           "zep-server: no RLogin start-up within " +
               std::to_string(server_.config().startup_seconds) + " seconds.",
           "no start-up within " + std::to_string(server_.config().startup_seconds) + " seconds",
           false);
}

}  // namespace

// Exits with 2 for a bad command line and 1 when the config, a game folder, a door or a port
// fails. Every game is checked before the first port opens, so no caller reaches a server with a
// missing door.
int main(int argc, char** argv) {
    std::string config_path = kServerConfigName;
    std::string listen;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Null for the last argument. An option that lacks its value then matches no branch that
        // needs one and ends up as a bad option.
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "-h" || a == "--help") {
            usage(stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("zep-server %s\n", zep_version());
            return 0;
        } else if (a == "--config" && value) {
            config_path = value;
            ++i;
        } else if (a == "--listen" && value) {
            listen = value;
            ++i;
        } else {
            log_line("bad option or value: " + a);
            usage(stderr);
            return 2;
        }
    }
    ServerConfig config;
    if (!load_config(config_path, config)) return 1;
    // Done after the file is loaded, so --listen wins wherever it stands on the command line.
    if (!listen.empty()) {
        if (!parse_listen_address(listen, config.listen_host, config.port)) {
            log_line("--listen is ADDRESS:PORT (an IPv6 address in brackets): " + listen);
            return 2;
        }
    }

    // Filled in the order of config.games, with no gaps because any failure ends the program. The
    // same index therefore means the same game in both lists, which start_door and the browser
    // door rely on.
    std::vector<front::DoorSetup> games;
    for (const GameConfig& g : config.games) {
        char resolved[PATH_MAX];
        if (::realpath(g.folder.c_str(), resolved) == nullptr) {
            log_line("game " + g.code + " (line " + std::to_string(g.line) +
                     "): no such game folder: " + g.folder);
            return 1;
        }
        front::DoorSetup d;
        d.game_dir = resolved;
        d.nodes = g.nodes;
        d.bbs_name = std::string(kGameServerBbsName) + " " + zep_version();
        d.program = d.game_dir + "/ZEP-BBS";
        if (::access(d.program.c_str(), X_OK) != 0) {
            log_line("game " + g.code + " (line " + std::to_string(g.line) +
                     "): no door to run: " + d.program);
            return 1;
        }
        games.push_back(d);
    }

    front::Limits limits;
    limits.connections = config.connections;
    // Equal to the total cap, so callers still in their start-up have no tighter limit of their
    // own.
    limits.before_door = config.connections;
    limits.per_address = config.per_address;
    limits.prompt_time = std::chrono::seconds(config.startup_seconds);

    Server server(config);
    front::FrontEnd front_end(server, limits, games, log_line);
    std::string error;
    if (!front_end.listen(config.listen_host, config.port, &error)) {
        log_line(error);
        return 1;
    }
    std::printf("zep-server: listening on %s, %zu board(s), %zu game(s)\n",
                front_end.where().c_str(), config.boards.size(), config.games.size());
    // The browser door: its own port, one game, its players a board of
    // their own (config.web.tag).
    std::unique_ptr<front::WebDoor> web;
    if (config.web.enabled) {
        front::WebSite site;
        for (std::size_t i = 0; i < config.games.size(); ++i) {
            if (!equal_ignoring_case(config.games[i].code, config.web.game)) continue;
            site.game = i;
            site.game_dir = games[i].game_dir;
        }
        site.page_dir = site.game_dir + "/web";
        site.origins = config.web.origins;
        site.minutes = config.minutes;
        site.board_tag = config.web.tag;
        site.door_speaks_telnet = false;
        web = std::make_unique<front::WebDoor>(site, log_line);
        if (!front_end.listen(*web, config.web.listen_host, config.web.port,
                              front::kWebDoorPerAddress, &error)) {
            log_line(error);
            return 1;
        }
        std::printf("zep-server: browser door on http://%s/ for game %s\n",
                    front_end.where(1).c_str(), config.web.game.c_str());
    }
    // run does not return while the server is serving, and stdout to a pipe or file is buffered.
    // Without the flush, a program waiting for the listening line, which tells the port chosen for
    // port 0, would not see it.
    std::fflush(stdout);
    return front_end.run();
}
