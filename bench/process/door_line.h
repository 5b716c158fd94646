// What the benchmarks that drive real programs share: a game folder made
// from the staged game, starting a door with the caller's line on a
// descriptor, loopback sockets, and the caller's end of the line (bytes in,
// text out with escape sequences and telnet commands taken out). Each
// benchmark program defines kBenchName, the name its errors carry.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "data/records.h"
#include "text/game_files.h"

extern const char* const kBenchName;

namespace bench {

using Steady = std::chrono::steady_clock;

inline double seconds_since(Steady::time_point t) {
    return std::chrono::duration<double>(Steady::now() - t).count();
}

[[noreturn]] inline void die(const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", kBenchName, what.c_str());
    std::exit(1);
}

// ------------------------------------------------------------ game folders

// A fresh folder under /tmp named `prefix` + a unique ending, with the
// staged game's programs and data files copied into it, none of the files
// a game writes as it is played (the benchmark lays out its own players).
inline std::string new_game_folder(const std::string& stage, const std::string& prefix) {
    namespace fs = std::filesystem;
    std::string tmpl = "/tmp/" + prefix + "XXXXXX";
    if (!::mkdtemp(tmpl.data())) die("mkdtemp");
    for (const auto& e : fs::directory_iterator(stage)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        if (written_by_play(name) || name.ends_with(".jnl")) continue;
        fs::copy_file(e.path(), fs::path(tmpl) / name);
        fs::permissions(fs::path(tmpl) / name, e.status().permissions());
    }
    return tmpl;
}

// Board `n` of a benchmark's players, owned by `real_name`: a modest board
// with money to spend and work left today.
inline PlayerRecord bench_player(int n, const std::string& real_name) {
    PlayerRecord r;
    r.real_name.set(real_name);
    r.bbs_name.set("Bench Board " + std::to_string(n));
    r.game_name.set("Sysop " + std::to_string(n));
    r.users = 10 * n;
    r.nodes = 1;
    r.money = 100 * n;
    r.ram = 640;
    r.hard_drive = 20;
    r.modem_speed = 2400;
    r.max_nodes = 4;
    r.max_ram = 1024;
    r.work_left = 10;
    r.cpu_name.set("8088");
    r.bbs_software.set("Board Software");
    return r;
}

// The player file's bytes: `players` in slots 1.., the rest empty.
inline std::string player_file_bytes(const std::vector<PlayerRecord>& players) {
    std::string scores(PlayerRecord::kSize * 101, '\0');
    for (std::size_t i = 0; i < players.size(); ++i) {
        PlayerImage image{};
        encode(players[i], image);
        scores.replace((i + 1) * PlayerRecord::kSize, PlayerRecord::kSize,
                       reinterpret_cast<const char*>(image.data()), image.size());
    }
    return scores;
}

// ---------------------------------------------------------------- processes

struct Child {
    pid_t pid = -1;
    ~Child() { stop(); }
    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        for (int i = 0; i < 300; ++i) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

// Starts `argv` in `dir`: the caller's descriptor `line` at `line_fd` (or as
// the standard streams with line_fd -1), the rest on /dev/null. With
// `terminal` the line is a pseudo-terminal's slave that becomes the child's
// controlling terminal.
inline pid_t spawn(const std::vector<std::string>& argv, const std::string& dir, int line,
                   int line_fd, bool terminal = false) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    if (terminal) {
        ::setsid();
        ::ioctl(line, TIOCSCTTY, 0);
    }
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) _exit(126);
    const int null = ::open("/dev/null", O_RDWR);
    if (line_fd < 0) {
        ::dup2(line, 0);
        ::dup2(line, 1);
        ::dup2(null, 2);
    } else {
        ::dup2(null, 0);
        ::dup2(null, 1);
        if (!std::getenv("ZEP_BENCH_SHOW_ERRORS")) ::dup2(null, 2);
        if (line == line_fd) {
            ::fcntl(line, F_SETFD, 0);  // dup2 onto itself keeps close-on-exec
        } else {
            ::dup2(line, line_fd);
        }
    }
    for (int fd = 3; fd < 1024; ++fd) {
        if (fd != line_fd) ::close(fd);
    }
    ::setenv("TERM", "xterm", 1);
    ::execv(args[0], args.data());
    _exit(127);
}

// ------------------------------------------------------------------ sockets

inline void no_delay(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// A listening socket on a loopback port the system picks; `port` gets it.
inline int loopback_listener(int backlog, int& port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) die("bind");
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    ::listen(listener, backlog);
    port = ntohs(a.sin_port);
    return listener;
}

// A connection to loopback port `port`, each key sent at once.
inline int connect_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) die("connect");
    no_delay(fd);
    return fd;
}

struct SocketPair {
    int door = -1, caller = -1;
    SocketPair() {
        int port = 0;
        const int listener = loopback_listener(1, port);
        caller = connect_loopback(port);
        door = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
        no_delay(door);
    }
    ~SocketPair() {
        if (door >= 0) ::close(door);
        if (caller >= 0) ::close(caller);
    }
    void close_door_end() {
        ::close(door);
        door = -1;
    }
};

// The caller's end of a line: keeps what arrived, as bytes and as text with
// escape sequences and telnet commands taken out.
class Line {
  public:
    explicit Line(int fd) : fd_(fd) {}
    int fd() const { return fd_; }
    const std::string& text() const { return text_; }
    std::size_t bytes() const { return bytes_; }
    /// Bytes of the game's (telnet commands not counted).
    std::size_t data() const { return data_; }

    void send(const std::string& s) {
        std::size_t done = 0;
        while (done < s.size()) {
            const ssize_t n = ::write(fd_, s.data() + done, s.size() - done);
            if (n <= 0) die("write to the door failed");
            done += static_cast<std::size_t>(n);
        }
    }
    // Reads what is there, waiting up to `ms` for the first of it.
    bool pump(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char buf[65536];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) return false;
        bytes_ += static_cast<std::size_t>(n);
        for (ssize_t i = 0; i < n; ++i) take(static_cast<unsigned char>(buf[i]));
        return true;
    }
    // Waits until the text from `from` on holds `what`.
    bool wait_for(const std::string& what, std::size_t from = 0, int ms = 15000) {
        const auto until = Steady::now() + std::chrono::milliseconds(ms);
        while (text_.find(what, std::min(from, text_.size())) == std::string::npos) {
            const int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Steady::now())
                    .count());
            if (left <= 0) return false;
            pump(left);
        }
        return true;
    }
    // Reads until nothing comes for `quiet_ms`.
    void settle(int quiet_ms) {
        while (pump(quiet_ms)) {
        }
    }
    std::size_t mark() const { return text_.size(); }

  private:
    void take(unsigned char c) {
        if (state_ <= 2 && c != 255) ++data_;
        switch (state_) {
            case 0:
                if (c == 27) {
                    state_ = 1;
                } else if (c == 255) {
                    state_ = 3;
                } else {
                    text_ += static_cast<char>(c);
                }
                break;
            case 1:  // after ESC
                state_ = c == '[' ? 2 : 0;
                params_.clear();
                break;
            case 2:  // inside ESC [
                if (c >= 0x40 && c <= 0x7E) {
                    state_ = 0;
                    // Where is the cursor? Answered as a terminal does (always
                    // the same place: a code page 437 terminal to the probe).
                    if (c == 'n' && params_ == "6") send("\x1b[1;1R");
                } else {
                    params_ += static_cast<char>(c);
                }
                break;
            case 3:  // after IAC
                state_ = (c >= 251 && c <= 254) ? 4 : 0;
                if (c == 255) {
                    text_ += static_cast<char>(c);
                    state_ = 0;
                }
                break;
            case 4:  // the option of a negotiation
                state_ = 0;
                break;
        }
    }
    int fd_;
    int state_ = 0;
    std::string params_;  // of the escape sequence being read
    std::size_t data_ = 0;
    std::string text_;
    std::size_t bytes_ = 0;
};

}  // namespace bench
