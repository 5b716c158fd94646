// zep-telnetd: plays ZEP-BBS over telnet.
//
// It listens (on loopback unless told otherwise), asks each caller's name,
// writes a DOOR32.SYS into a node folder of its own (nodes/<n>/ under the
// game folder) and runs the door there with the connection's socket
// inherited, the way a BBS starts a socket door. Several callers play at
// once, one node each. The door is started straight from an argument vector
// (no shell), and the caller's name only ever reaches the drop file, cleaned.
// The connections, their caps and queues, and the doors are the front-end
// library's (front/front_end.h); this file is the telnet name prompt.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/telnet_protocol.h"
#include "front/front_end.h"
#include "front/name_line.h"
#include "front/web_door.h"
#include "platform/file.h"
#include "platform/version.h"

namespace {

// Counts empty names: the first two bring the prompt back, the third ends the call.
constexpr int kNameTries = 3;
// Telnet answers one connection gets at the name prompt, in bytes: a client
// negotiates a few dozen options at most, a peer toggling options for ever
// gets no more than this.
constexpr std::size_t kAnswerBudget = 3 * 512;

// Holds the defaults, which parse_options overwrites one by one. Two values are completed later in
// main: an empty game_dir becomes the program's own folder, and name_seconds becomes
// limits.prompt_time. A web_port of -1 means no browser door, since 0 already asks for any free
// port.
struct Options {
    std::string listen = "127.0.0.1";
    int port = 2323;
    std::string game_dir;
    int nodes = 8;
    int minutes = 60;
    int name_seconds = 120;
    front::Limits limits;
    // The browser door, when a web port is given.
    int web_port = -1;
    std::string web_listen = "127.0.0.1";
    std::vector<std::string> web_origins;
};

void log_line(const std::string& text) {
    std::fprintf(stderr, "zep-telnetd: %s\n", text.c_str());
}

void usage(std::FILE* to) {
    std::fputs(
        "Usage: zep-telnetd [--listen ADDRESS] [--port N] [--game-dir DIR] [--nodes N]\n"
        "                   [--minutes N] [--max-connections N] [--max-waiting N]\n"
        "                   [--max-per-address N] [--name-time SECONDS]\n"
        "                   [--web-port N [--web-listen ADDRESS] [--web-origin ORIGIN]...]\n"
        "       zep-telnetd --version\n"
        "  Listens on ADDRESS (default 127.0.0.1; 0.0.0.0 or :: for every interface),\n"
        "  port 2323 unless given (0 picks a free one), asks each caller's name and runs\n"
        "  ZEP-BBS from the game folder (default: this program's folder) with a\n"
        "  DOOR32.SYS in nodes/<n>/. --nodes callers play at once (default 8), each with\n"
        "  --minutes minutes (default 60). It holds at most --max-connections connections\n"
        "  (default 16), --max-waiting of them at the name prompt (default 8) and\n"
        "  --max-per-address from one address (default 4); a caller at the prompt has\n"
        "  --name-time seconds to give a name (default 120). Started by a service\n"
        "  manager's socket (LISTEN_PID, LISTEN_FDS), it serves on that instead.\n"
        "  --web-port also serves the browser door (a page with a terminal, and the\n"
        "  scores at /scores) on that port of --web-listen (default 127.0.0.1); its\n"
        "  WebSocket is taken only from pages of the same host, or of each --web-origin\n"
        "  given (e.g. https://bbs.example.org behind a TLS proxy).\n",
        to);
}

// Takes a whole decimal number from low to high and writes out only on success, so a rejected
// value leaves the default standing. Null and empty text are refused, which lets callers pass a
// missing argument or an unset variable directly.
bool parse_number(const char* text, int low, int high, int& out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an older error would
    // otherwise look like a bad number.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // The end check refuses trailing text: "12x" stops at the x. The range is tested on the long,
    // before the cast to int could change the value.
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

// Returns false at the first bad argument; options read before it have already changed o, so the
// caller must not go on with it. When an option is repeated the last one wins, except
// --web-origin, which adds to a list.
bool parse_options(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "-h" || a == "--help") {
            usage(stdout);
            std::exit(0);
        } else if (a == "--version") {
            std::printf("zep-telnetd %s\n", zep_version());
            std::exit(0);
        } else if (a == "--port" && parse_number(value, 0, 65535, o.port)) {
            ++i;
        } else if (a == "--nodes" && parse_number(value, 1, 99, o.nodes)) {
            ++i;
        } else if (a == "--minutes" && parse_number(value, 1, 1440, o.minutes)) {
            ++i;
        } else if (a == "--max-connections" && parse_number(value, 1, 4096, o.limits.connections)) {
            ++i;
        } else if (a == "--max-waiting" && parse_number(value, 1, 4096, o.limits.before_door)) {
            ++i;
        } else if (a == "--max-per-address" && parse_number(value, 1, 4096, o.limits.per_address)) {
            ++i;
        } else if (a == "--name-time" && parse_number(value, 1, 3600, o.name_seconds)) {
            ++i;
        } else if (a == "--web-port" && parse_number(value, 0, 65535, o.web_port)) {
            ++i;
        } else if (a == "--web-listen" && value != nullptr && *value != '\0') {
            o.web_listen = value;
            ++i;
        } else if (a == "--web-origin" && value != nullptr && *value != '\0') {
            o.web_origins.push_back(value);
            ++i;
        } else if (a == "--listen" && value != nullptr && *value != '\0') {
            o.listen = value;
            ++i;
        } else if (a == "--game-dir" && value != nullptr) {
            o.game_dir = value;
            ++i;
        } else {
            std::fprintf(stderr, "zep-telnetd: bad option or value: %s\n", a.c_str());
            return false;
        }
    }
    return true;
}

// The view points into the vector and holds only until the vector is next changed.
std::string_view bytes_of(const std::vector<std::uint8_t>& v) {
    return {reinterpret_cast<const char*>(v.data()), v.size()};
}

// One caller at the name prompt.
class NamePrompt : public front::Peer {
  public:
    explicit NamePrompt(int minutes) : minutes_(minutes) {}

    // Each piece from the caller is split by the decoder into typed bytes, in data_, and telnet
    // answers owed, in replies_. The answers go out first, then the echo, and only a finished line
    // is taken as a name. A failed send ends the work at once.
    void received(front::Connection& c, std::string_view bytes) override {
        // Both buffers are members only to reuse their memory; they must start empty, or the last
        // call's bytes would be handled again.
        data_.clear();
        replies_.clear();
        decoder_.feed(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), data_,
                      replies_);
        if (!answer(c)) return;
        const std::string echo =
            line_.feed(std::string_view(reinterpret_cast<const char*>(data_.data()), data_.size()));
        if (!echo.empty() && !c.send(echo)) return;
        // The line is still being typed; line_ and decoder_ keep their state for the next piece.
        if (!line_.done()) return;
        const std::string name = front::clean_caller_name(line_.text());
        // Tested after cleaning, so a line with nothing usable left in it counts as a try just
        // like a bare Enter.
        if (name.empty()) {
            if (++tries_ >= kNameTries) {
                c.send("No name given. Goodbye.\r\n");
                c.close();
                return;
            }
            // Without this the line would still count as done and the next try could not begin.
            line_.clear();
            c.send("Enter your name: ");
            return;
        }
        // Each result needs its own ending: only a started door keeps the connection, while the
        // other two tell the caller why and close it.
        switch (c.start_door({name, minutes_, {}, {}})) {
            case front::DoorStart::started:
                c.send("Hello, " + name + ". Node " + std::to_string(c.node()) + " is yours.\r\n");
                break;
            case front::DoorStart::nodes_busy:
                c.front_end().log("no free node for " + name + " (" + c.peer() + ")");
                c.send("All nodes are busy. Please call again later.\r\n");
                c.close();
                break;
            case front::DoorStart::failed:
                c.send("Sorry, the door cannot be started right now.\r\n");
                c.close();
                break;
        }
    }

    void timed_out(front::Connection& c) override {
        c.send("\r\nNo name given. Goodbye.\r\n");
        c.close();
    }

    void hung_up(front::Connection& c) override {
        c.front_end().log(c.peer() + " left at the name prompt");
    }

  private:
    // Sends the telnet answers owed, within the connection's budget.
    bool answer(front::Connection& c) {
        if (replies_.empty()) return true;
        // answered_ never exceeds the budget, since take is at most what is left, so the
        // subtraction cannot wrap. With 1530 of the 1536 bytes used and 9 owed, take is 6; the
        // other 3 are dropped and later answers get 0.
        std::size_t take = std::min(replies_.size(), kAnswerBudget - answered_);
        take -= take % 3;  // whole commands only
        // The flag keeps this to one log line for each connection, however long the peer goes on
        // asking.
        if (take < replies_.size() && !budget_logged_) {
            budget_logged_ = true;
            c.front_end().log(c.peer() + ": no more telnet answers after " +
                              std::to_string(answered_ + take) + " bytes");
        }
        answered_ += take;
        if (take == 0) return true;
        return c.send(bytes_of(replies_).substr(0, take));
    }

    int minutes_;
    TelnetDecoder decoder_;
    front::NameLine line_;
    int tries_ = 0;
    std::size_t answered_ = 0;
    bool budget_logged_ = false;
    std::vector<std::uint8_t> data_, replies_;
};

// Greets each new connection and gives it a NamePrompt of its own. It keeps no list or count of
// callers; the minutes are all it passes on.
class TelnetProtocol : public front::Protocol {
  public:
    explicit TelnetProtocol(int minutes) : minutes_(minutes) {}

    std::unique_ptr<front::Peer> open(front::Connection& c) override {
        // The telnet announcement comes before any text, so the client can begin negotiating
        // before the name is typed.
        c.send(std::string_view(reinterpret_cast<const char*>(telnet::kAnnouncement.data()),
                                telnet::kAnnouncement.size()));
        c.send("\r\nZepboard telnet front end\r\n\r\nEnter your name: ");
        return std::make_unique<NamePrompt>(minutes_);
    }

    std::string refusal_text(front::Refusal why) override {
        if (why == front::Refusal::per_address) {
            return "\r\nToo many connections from your address. Please call again later.\r\n";
        }
        return "\r\nAll lines are busy. Please call again later.\r\n";
    }

  private:
    int minutes_;
};

// A service manager that made the listening socket for us passes it as
// descriptor 3, with LISTEN_PID naming this process (socket activation):
// --listen and --port then give way to it. The variables are not passed on
// to the doors.
constexpr int kFirstPassedSocket = 3;

// True only if LISTEN_PID is this very process. Variables inherited from a parent that was itself
// activated name another process and are ignored. Call it once: it removes the variables, so a
// second call would return false.
bool socket_activated() {
    const char* pid = std::getenv("LISTEN_PID");
    const char* fds = std::getenv("LISTEN_FDS");
    int listen_pid = 0, listen_fds = 0;
    const bool ours = parse_number(pid, 1, INT_MAX, listen_pid) && listen_pid == ::getpid() &&
                      parse_number(fds, 1, 64, listen_fds);
    // Done whatever the result, and only after the parsing, because pid and fds point into the
    // environment that unsetenv changes.
    for (const char* name : {"LISTEN_PID", "LISTEN_FDS", "LISTEN_FDNAMES"}) ::unsetenv(name);
    return ours;
}

}  // namespace

// Settles the options, folder and door program before opening a port, so a wrong setup ends the
// program at once rather than failing each caller. It returns 2 for a bad command line and 1 for a
// failed start.
int main(int argc, char** argv) {
    Options o;
    if (!parse_options(argc, argv, o)) {
        usage(stderr);
        return 2;
    }
    o.limits.prompt_time = std::chrono::seconds(o.name_seconds);
    if (o.game_dir.empty()) o.game_dir = program_directory();
    char resolved[PATH_MAX];
    // An empty folder here means the program's own directory could not be found either. realpath
    // also makes the path absolute, so the paths built from it hold in whatever folder a process
    // runs.
    if (o.game_dir.empty() || ::realpath(o.game_dir.c_str(), resolved) == nullptr) {
        std::fprintf(stderr, "zep-telnetd: no such game folder: %s\n", o.game_dir.c_str());
        return 1;
    }
    o.game_dir = resolved;

    front::DoorSetup door;
    door.game_dir = o.game_dir;
    door.nodes = o.nodes;
    door.bbs_name = "zep-telnetd";
    door.program = o.game_dir + "/ZEP-BBS";
    if (::access(door.program.c_str(), X_OK) != 0) {
        log_line("no door to run: " + door.program);
        return 1;
    }
    TelnetProtocol protocol(o.minutes);
    front::FrontEnd front_end(protocol, o.limits, door, log_line);
    std::string error;
    // Only one of the two calls runs. It comes before any door can start, so the activation
    // variables are gone from the environment by then.
    if (!(socket_activated() ? front_end.adopt(kFirstPassedSocket, &error)
                             : front_end.listen(o.listen, o.port, &error))) {
        log_line(error);
        return 1;
    }
    std::printf("zep-telnetd: listening on %s, game folder %s\n", front_end.where().c_str(),
                o.game_dir.c_str());
    // Lives in main's scope rather than inside the if, because the front end uses it for as long
    // as run lasts.
    std::unique_ptr<front::WebDoor> web;
    // 0 counts as given and picks a free port; only the default of -1 skips the browser door.
    if (o.web_port >= 0) {
        front::WebSite site;
        site.page_dir = o.game_dir + "/web";
        site.game_dir = o.game_dir;
        site.origins = o.web_origins;
        site.minutes = o.minutes;
        web = std::make_unique<front::WebDoor>(site, log_line);
        if (!front_end.listen(*web, o.web_listen, o.web_port, front::kWebDoorPerAddress, &error)) {
            log_line(error);
            return 1;
        }
        // where(1) is the second listener, the one just added; the telnet one above is where()
        // with no index.
        std::printf("zep-telnetd: browser door on http://%s/\n", front_end.where(1).c_str());
    }
    // Pushes the listening lines out before run takes over, as stdout to a pipe or file would
    // otherwise hold them back. They are how a script learns a port that was chosen for it.
    std::fflush(stdout);
    return front_end.run();
}
