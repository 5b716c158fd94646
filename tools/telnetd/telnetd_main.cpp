// zep-telnetd: plays ZEP-BBS over telnet on this machine.
//
// It listens on a loopback port, asks each caller's name, writes a DOOR32.SYS
// into a node folder of its own (nodes/<n>/ under the game folder) and runs
// the door there with the connection's descriptor inherited, the way a BBS
// starts a socket door. Several callers play at once, one node each. The door
// is started straight from an argument vector (no shell), and the caller's
// name only ever reaches the drop file, cleaned.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/telnet_protocol.h"
#include "platform/file.h"
#include "platform/version.h"
#include "tools/telnetd/front_end.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kNameTime = std::chrono::seconds(120);
constexpr auto kCloseTime = std::chrono::seconds(3);
constexpr int kNameTries = 3;

struct Options {
    int port = 2323;
    std::string game_dir;
    int nodes = 8;
    int minutes = 60;
};

enum class Phase { asking, playing, closing, done };

struct Connection {
    int fd = -1;
    Phase phase = Phase::asking;
    std::string peer;
    TelnetDecoder decoder;
    NameLine line;
    int tries = 0;
    Clock::time_point deadline;
    int node = 0;
    pid_t pid = -1;
    std::string name;
};

int signal_pipe[2] = {-1, -1};
volatile sig_atomic_t stop_requested = 0;

void on_signal(int signo) {
    if (signo == SIGTERM || signo == SIGINT || signo == SIGHUP) stop_requested = 1;
    const int saved = errno;
    const char b = static_cast<char>(signo);
    [[maybe_unused]] ssize_t n = ::write(signal_pipe[1], &b, 1);
    errno = saved;
}

void log_line(const std::string& text) {
    std::fprintf(stderr, "zep-telnetd: %s\n", text.c_str());
}

void usage(std::FILE* to) {
    std::fputs(
        "Usage: zep-telnetd [--port N] [--game-dir DIR] [--nodes N] [--minutes N]\n"
        "  Listens on 127.0.0.1 (port 2323 unless given; 0 picks a free one), asks each\n"
        "  caller's name and runs ZEP-BBS from the game folder (default: this program's\n"
        "  folder) with a DOOR32.SYS in nodes/<n>/. --nodes callers at once (default 8),\n"
        "  each with --minutes minutes (default 60).\n",
        to);
}

bool parse_number(const char* text, int low, int high, int& out) {
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < low || v > high) return false;
    out = static_cast<int>(v);
    return true;
}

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

void send_text(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                if (::poll(&p, 1, 1000) > 0) continue;
            }
            return;  // a caller who cannot take a prompt is dropped by the reads
        }
        done += static_cast<std::size_t>(n);
    }
}

bool make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0755) == 0) return true;
    struct stat st {};
    return errno == EEXIST && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool write_drop_file(const std::string& folder, const std::string& text) {
    const std::string temp = folder + "/door32.sys.new";
    const int fd =
        ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(temp.c_str());
        return false;
    }
    return ::rename(temp.c_str(), (folder + "/door32.sys").c_str()) == 0;
}

class FrontEnd {
  public:
    explicit FrontEnd(Options o) : o_(std::move(o)), node_pid_(o_.nodes + 1, 0) {}

    bool listen_on_loopback();
    int run();

  private:
    void accept_callers();
    void greet(Connection& c);
    void on_input(Connection& c);
    void start_door(Connection& c);
    void finish(Connection& c);
    void begin_closing(Connection& c);
    void reap_children();
    void check_deadlines();

    Options o_;
    std::string door_;
    int listener_ = -1;
    std::vector<pid_t> node_pid_;
    std::vector<std::unique_ptr<Connection>> conns_;
};

bool FrontEnd::listen_on_loopback() {
    door_ = o_.game_dir + "/ZEP-BBS";
    if (::access(door_.c_str(), X_OK) != 0) {
        log_line("no door to run: " + door_);
        return false;
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0) return false;
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(o_.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0) {
        log_line("cannot listen on 127.0.0.1:" + std::to_string(o_.port) + ": " +
                 std::strerror(errno));
        return false;
    }
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    std::printf("zep-telnetd: listening on 127.0.0.1:%d, game folder %s\n", ntohs(addr.sin_port),
                o_.game_dir.c_str());
    std::fflush(stdout);
    return true;
}

void FrontEnd::greet(Connection& c) {
    send_text(c.fd, std::string_view(reinterpret_cast<const char*>(telnet::kAnnouncement.data()),
                                     telnet::kAnnouncement.size()));
    send_text(c.fd, "\r\nZepboard telnet front end\r\n\r\nEnter your name: ");
}

void FrontEnd::accept_callers() {
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) return;
        auto c = std::make_unique<Connection>();
        c->fd = fd;
        char ip[INET_ADDRSTRLEN] = "?";
        ::inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
        c->peer = std::string(ip) + ":" + std::to_string(ntohs(peer.sin_port));
        c->deadline = Clock::now() + kNameTime;
        log_line("call from " + c->peer);
        greet(*c);
        conns_.push_back(std::move(c));
    }
}

void FrontEnd::on_input(Connection& c) {
    std::uint8_t buf[512];
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n <= 0) {
        if (c.phase == Phase::asking) log_line(c.peer + " left at the name prompt");
        finish(c);
        return;
    }
    if (c.phase == Phase::closing) return;  // the session is over: drain only
    std::vector<std::uint8_t> data, replies;
    c.decoder.feed(buf, static_cast<std::size_t>(n), data, replies);
    if (!replies.empty()) {
        send_text(c.fd,
                  std::string_view(reinterpret_cast<const char*>(replies.data()), replies.size()));
    }
    send_text(c.fd, c.line.feed(
                        std::string_view(reinterpret_cast<const char*>(data.data()), data.size())));
    if (!c.line.done()) return;
    c.name = clean_caller_name(c.line.text());
    if (c.name.empty()) {
        if (++c.tries >= kNameTries) {
            send_text(c.fd, "No name given. Goodbye.\r\n");
            begin_closing(c);
            return;
        }
        c.line.clear();
        send_text(c.fd, "Enter your name: ");
        return;
    }
    start_door(c);
}

void FrontEnd::start_door(Connection& c) {
    int node = 0;
    for (int n = 1; n <= o_.nodes; ++n) {
        if (node_pid_[n] == 0) {
            node = n;
            break;
        }
    }
    if (node == 0) {
        send_text(c.fd, "All nodes are busy. Please call again later.\r\n");
        begin_closing(c);
        return;
    }
    const std::string folder = o_.game_dir + "/nodes/" + std::to_string(node);
    Door32Caller caller{c.fd, c.name, o_.minutes, node};
    if (!make_folder(o_.game_dir + "/nodes") || !make_folder(folder) ||
        !write_drop_file(folder, door32_text(caller))) {
        log_line("cannot write the drop file in " + folder + ": " + std::strerror(errno));
        send_text(c.fd, "Sorry, the door cannot be started right now.\r\n");
        begin_closing(c);
        return;
    }
    send_text(c.fd, "Hello, " + c.name + ". Node " + std::to_string(node) + " is yours.\r\n");

    const std::string drop = folder + "/door32.sys";
    std::vector<std::string> args = {door_, drop};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        send_text(c.fd, "Sorry, the door cannot be started right now.\r\n");
        begin_closing(c);
        return;
    }
    if (pid == 0) {
        // The door: its own session, standard streams on /dev/null (so no
        // two nodes draw over each other), the caller's socket at the number
        // the drop file gives, and no other descriptor of the front end.
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP, SIGPIPE}) ::sigaction(s, &dfl, nullptr);
        ::setsid();
        const int null_fd = ::open("/dev/null", O_RDWR);
        if (null_fd < 0) ::_exit(127);
        for (int std_fd = 0; std_fd <= 2; ++std_fd) ::dup2(null_fd, std_fd);
        const int flags = ::fcntl(c.fd, F_GETFD);
        ::fcntl(c.fd, F_SETFD, flags & ~FD_CLOEXEC);
        if (c.fd > 3) ::close_range(3, static_cast<unsigned>(c.fd) - 1, 0);
        ::close_range(static_cast<unsigned>(c.fd) + 1, ~0U, 0);
        if (::chdir(o_.game_dir.c_str()) != 0) ::_exit(127);
        ::execv(door_.c_str(), argv.data());
        ::_exit(127);
    }
    c.pid = pid;
    c.node = node;
    c.phase = Phase::playing;
    node_pid_[node] = pid;
    log_line("node " + std::to_string(node) + ": " + c.name + " (" + c.peer + ") plays, pid " +
             std::to_string(pid));
}

void FrontEnd::begin_closing(Connection& c) {
    // Half-close and read what the caller still sends: closing a socket with
    // unread input would reset the connection and could cost the caller the
    // last screen.
    ::shutdown(c.fd, SHUT_WR);
    c.phase = Phase::closing;
    c.deadline = Clock::now() + kCloseTime;
}

void FrontEnd::finish(Connection& c) {
    if (c.fd >= 0) ::close(c.fd);
    c.fd = -1;
    c.phase = Phase::done;
}

void FrontEnd::reap_children() {
    int status = 0;
    pid_t pid;
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
        for (auto& c : conns_) {
            if (c->pid != pid) continue;
            node_pid_[c->node] = 0;
            const std::string how = WIFEXITED(status)
                                        ? "exit code " + std::to_string(WEXITSTATUS(status))
                                        : "signal " + std::to_string(WTERMSIG(status));
            log_line("node " + std::to_string(c->node) + ": " + c->name + " done, " + how);
            c->pid = -1;
            begin_closing(*c);
        }
    }
}

void FrontEnd::check_deadlines() {
    const auto now = Clock::now();
    for (auto& c : conns_) {
        if (c->phase == Phase::asking && now >= c->deadline) {
            send_text(c->fd, "\r\nNo name given. Goodbye.\r\n");
            begin_closing(*c);
        } else if (c->phase == Phase::closing && now >= c->deadline) {
            finish(*c);
        }
    }
    std::erase_if(conns_, [](const auto& c) { return c->phase == Phase::done; });
}

int FrontEnd::run() {
    auto stop_at = Clock::time_point::max();
    for (;;) {
        if (stop_requested && stop_at == Clock::time_point::max()) {
            // Callers still playing are hung up: each door sees lost carrier.
            log_line("stopping");
            ::close(listener_);
            listener_ = -1;
            for (auto& c : conns_) {
                if (c->pid > 0) ::kill(c->pid, SIGHUP);
                if (c->phase == Phase::asking) begin_closing(*c);
            }
            stop_at = Clock::now() + std::chrono::seconds(10);
        }
        if (listener_ < 0 && conns_.empty()) return 0;
        if (Clock::now() >= stop_at) {
            for (auto& c : conns_) {
                if (c->pid > 0) ::kill(c->pid, SIGKILL);
            }
            while (::waitpid(-1, nullptr, 0) > 0) {
            }
            return 0;
        }
        std::vector<pollfd> fds;
        std::vector<Connection*> owners;
        fds.push_back({signal_pipe[0], POLLIN, 0});
        owners.push_back(nullptr);
        if (listener_ >= 0) {
            fds.push_back({listener_, POLLIN, 0});
            owners.push_back(nullptr);
        }
        for (auto& c : conns_) {
            // While the door plays, the connection is the door's alone.
            if (c->phase == Phase::asking || c->phase == Phase::closing) {
                fds.push_back({c->fd, POLLIN, 0});
                owners.push_back(c.get());
            }
        }
        if (::poll(fds.data(), fds.size(), 250) < 0 && errno != EINTR) return 1;
        if (fds[0].revents & POLLIN) {
            char buf[64];
            while (::read(signal_pipe[0], buf, sizeof buf) > 0) {
            }
        }
        reap_children();
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (owners[i] == nullptr) {
                accept_callers();
            } else if (owners[i]->phase == Phase::asking || owners[i]->phase == Phase::closing) {
                on_input(*owners[i]);
            }
        }
        check_deadlines();
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse_options(argc, argv, o)) {
        usage(stderr);
        return 2;
    }
    // Descriptors 0 to 2 must be taken, so that no caller's socket gets one
    // of the numbers a door's standard streams use.
    int spare = -1;
    do {
        spare = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    } while (spare >= 0 && spare <= 2);
    if (spare > 2) ::close(spare);
    if (o.game_dir.empty()) o.game_dir = program_directory();
    char resolved[PATH_MAX];
    if (o.game_dir.empty() || ::realpath(o.game_dir.c_str(), resolved) == nullptr) {
        std::fprintf(stderr, "zep-telnetd: no such game folder: %s\n", o.game_dir.c_str());
        return 1;
    }
    o.game_dir = resolved;

    if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return 1;
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    for (int s : {SIGCHLD, SIGTERM, SIGINT, SIGHUP}) ::sigaction(s, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    FrontEnd front_end(o);
    if (!front_end.listen_on_loopback()) return 1;
    return front_end.run();
}
