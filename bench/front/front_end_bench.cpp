// What a front end costs as callers grow: 1, 16, 64 and 100 scripted callers
// at once, each on a real ZEP-BBS node, through the game server (RLogin)
// and through zep-telnetd (a name prompt, then telnet), beside a raw echo
// server taken in the same run:
//
//   start     nodes started per second: every caller connecting at once,
//             until the last has the game's first screen
//   echo      a key typed at a line prompt until its echo is back (p50, p99
//             over every caller's keys, all callers typing at once)
//   redraw    the main menu drawn again ("?") until its prompt is back
//   cpu/op    the front end's own processor time per key or redraw it
//             carried: flat as callers grow means its cost per caller is
//
// The raw echo server sends each key straight back, and for "?" a block as
// large as the main menu, from one poll loop in a process of its own.
//
// Usage: zep_front_bench [game-folder]   (the staged build folder by default)
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../process/door_line.h"
#include "data/records.h"
#include "text/game_files.h"

#ifndef ZEP_STAGE_DIR
#define ZEP_STAGE_DIR "gamedir"
#endif

const char* const kBenchName = "zep_front_bench";

namespace {

namespace fs = std::filesystem;
using namespace bench;

constexpr int kRedraws = 10;
constexpr int kKeys = 12;
constexpr int kTelnetdNodes = 99;  // the most zep-telnetd serves
constexpr const char* kSecret = "bench secret";

double us_since(Steady::time_point t) {
    return std::chrono::duration<double, std::micro>(Steady::now() - t).count();
}

// Processor time of every thread of `pid`, in µs (the scheduler's own
// nanosecond count, /proc/<pid>/task/*/schedstat).
double cpu_us(pid_t pid) {
    double ns = 0;
    const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code ec;
    for (const auto& t : fs::directory_iterator(tasks, ec)) {
        std::ifstream sched(t.path() / "schedstat");
        long long run_ns = 0;
        if (sched >> run_ns) ns += static_cast<double>(run_ns);
    }
    return ns / 1000;
}

// ------------------------------------------------------------- game folder

class GameFolder {
  public:
    // `key(n)` is the player record key of caller n.
    GameFolder(const std::string& stage, int players, const std::function<std::string(int)>& key)
        : dir_(new_game_folder(stage, "zep-front-bench-")) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        ::localtime_r(&now, &local);
        std::vector<PlayerRecord> records;
        for (int i = 1; i <= players; ++i) {
            PlayerRecord r = bench_player(i, key(i));
            r.last_day_played = static_cast<std::int16_t>(local.tm_wday);
            records.push_back(r);
        }
        std::ofstream(dir_ + "/" + game_file::players, std::ios::binary)
            << player_file_bytes(records);
    }
    ~GameFolder() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const std::string& path() const { return dir_; }

  private:
    std::string dir_;
};

// ------------------------------------------------------------ the callers

// A caller's end of the line: the shared one, on a connection of its own,
// closed at the end, waiting as long as a hundred callers at once may take.
class Caller : public Line {
  public:
    explicit Caller(int port) : Line(connect_loopback(port)) {}
    ~Caller() { ::close(fd()); }
    Caller(const Caller&) = delete;
    Caller& operator=(const Caller&) = delete;
    bool wait_for(const std::string& what, std::size_t from) {
        return Line::wait_for(what, from, 30000);
    }
};

enum class Path { server, telnetd, raw };

struct Samples {
    std::vector<double> echo, redraw, start;
    std::mutex lock;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

// One caller: in, to the main menu, then (all at once with the others)
// redraws and keys at a line prompt.
void play(Path path, int port, int n, std::barrier<>& at_menu, std::barrier<>& done,
          Samples& samples) {
    const auto t0 = Steady::now();
    Caller line(port);
    double start_us = 0;
    std::vector<double> echo, redraw;
    if (path != Path::raw) {
        if (path == Path::server) {
            line.send(std::string("\0", 1) + kSecret + std::string("\0", 1) + "[BENCH]P" +
                      std::to_string(n) + std::string("\0", 1) + "xtrn=ZEP/38400" +
                      std::string("\0", 1));
        } else {
            if (!line.wait_for("Enter your name:", 0)) die("no name prompt");
            line.send("P" + std::to_string(n) + "\r");
        }
        if (!line.wait_for("Press Any Key", 0)) die("no first screen: " + line.text());
        start_us = us_since(t0);
        line.send(" ");
        if (!line.wait_for("ontinue Game or View", 0)) die("no continue: " + line.text());
        line.send("\r");
        if (!line.wait_for("Enter your choice:", 0)) die("no main menu: " + line.text());
    }
    at_menu.arrive_and_wait();
    for (int i = 0; i < kRedraws; ++i) {
        const std::size_t from = line.mark();
        const auto t = Steady::now();
        line.send("?");
        if (!line.wait_for("Enter your choice:", from)) die("no redraw: " + line.text());
        redraw.push_back(us_since(t));
    }
    if (path != Path::raw) {
        line.send("s");
        if (!line.wait_for("Send mail to whom?", line.mark())) die("no line prompt");
    }
    for (int i = 0; i < kKeys; ++i) {
        const std::size_t from = line.mark();
        const std::string key(1, static_cast<char>('a' + i));
        const auto t = Steady::now();
        line.send(key);
        if (!line.wait_for(key, from)) die("no echo: " + line.text());
        echo.push_back(us_since(t));
    }
    {
        std::lock_guard<std::mutex> hold(samples.lock);
        samples.echo.insert(samples.echo.end(), echo.begin(), echo.end());
        samples.redraw.insert(samples.redraw.end(), redraw.begin(), redraw.end());
        if (path != Path::raw) samples.start.push_back(start_us);
    }
    done.arrive_and_wait();
}

// ------------------------------------------------------------ the servers

// The raw echo server: keys back as they come, a menu-sized block for "?".
pid_t start_raw_server(int& port) {
    const int listener = loopback_listener(256, port);
    const pid_t pid = ::fork();
    if (pid != 0) {
        ::close(listener);
        return pid;
    }
    const std::string menu = std::string(2600, '.') + "Enter your choice: ";
    std::vector<pollfd> fds{{listener, POLLIN, 0}};
    for (;;) {
        ::poll(fds.data(), fds.size(), -1);
        for (std::size_t i = fds.size(); i-- > 0;) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            if (i == 0) {
                const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    no_delay(fd);
                    fds.push_back({fd, POLLIN, 0});
                }
                continue;
            }
            char buf[256];
            const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
            if (n <= 0) {
                ::close(fds[i].fd);
                fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            for (ssize_t k = 0; k < n; ++k) {
                if (buf[k] == '?')
                    ::send(fds[i].fd, menu.data(), menu.size(), MSG_NOSIGNAL);
                else
                    ::send(fds[i].fd, buf + k, 1, MSG_NOSIGNAL);
            }
        }
    }
}

// Starts `argv`; its standard output's first line names the port.
pid_t start_front_end(const std::vector<std::string>& argv, int& port) {
    int out[2];
    if (::pipe(out) != 0) die("pipe");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        const int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 2);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(out[1]);
    std::string first;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') first += c;
    ::close(out[0]);
    const std::size_t at = first.find("127.0.0.1:");
    if (at == std::string::npos) die("the front end did not start: " + first);
    port = std::atoi(first.c_str() + at + 10);
    return pid;
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

struct Result {
    int callers = 0;
    double echo50 = 0, echo99 = 0, redraw50 = 0, redraw99 = 0, starts_per_s = 0, cpu_per_op = 0;
};

Result run(Path path, int callers, const std::string& stage) {
    const int players = std::min(callers, 100);
    GameFolder game(stage, players, [&](int n) {
        return (path == Path::server ? "P" + std::to_string(n) + "@BENCH"
                                     : "P" + std::to_string(n));
    });
    int port = 0;
    pid_t pid = -1;
    std::string config;
    if (path == Path::raw) {
        pid = start_raw_server(port);
    } else if (path == Path::server) {
        config = game.path() + "/zep-server.cfg";
        std::ofstream(config) << "listen = 127.0.0.1:0\nconnections = 256\nper-address = 256\n"
                              << "[board BENCH]\nsecret = " << kSecret
                              << "\nfields = secret,user\nnodes = 128\n"
                              << "[game ZEP]\nfolder = " << game.path() << "\nnodes = 128\n";
        ::chmod(config.c_str(), 0600);
        pid = start_front_end({game.path() + "/zep-server", "--config", config}, port);
    } else {
        pid =
            start_front_end({game.path() + "/zep-telnetd", "--port", "0", "--game-dir", game.path(),
                             "--nodes", std::to_string(kTelnetdNodes), "--max-connections", "256",
                             "--max-waiting", "256", "--max-per-address", "256"},
                            port);
    }
    Samples samples;
    std::barrier<> at_menu(callers + 1), done(callers + 1);
    std::vector<std::thread> threads;
    for (int n = 1; n <= callers; ++n)
        threads.emplace_back(play, path, port, n, std::ref(at_menu), std::ref(done),
                             std::ref(samples));
    at_menu.arrive_and_wait();
    const double cpu_before = cpu_us(pid);
    done.arrive_and_wait();
    const double cpu_after = cpu_us(pid);
    for (auto& t : threads) t.join();
    stop(pid);

    Result r;
    r.callers = callers;
    r.echo50 = percentile(samples.echo, 0.50);
    r.echo99 = percentile(samples.echo, 0.99);
    r.redraw50 = percentile(samples.redraw, 0.50);
    r.redraw99 = percentile(samples.redraw, 0.99);
    // Every caller at the game's first screen: the last one's time counts.
    const double last_start =
        samples.start.empty() ? 0 : *std::max_element(samples.start.begin(), samples.start.end());
    r.starts_per_s = last_start > 0 ? callers / (last_start / 1e6) : 0;
    r.cpu_per_op = (cpu_after - cpu_before) / (callers * (kRedraws + kKeys));
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string stage = argc > 1 ? argv[1] : ZEP_STAGE_DIR;
    if (!fs::exists(stage + "/zep-server") || !fs::exists(stage + "/zep-telnetd"))
        die("no zep-server and zep-telnetd in " + stage);
    std::signal(SIGPIPE, SIG_IGN);
    std::printf(
        "Front ends, %d redraws and %d keys per caller, all callers at once "
        "(µs; starts: nodes started per second; cpu/op: the front end's own "
        "processor time per key or redraw)\n\n",
        kRedraws, kKeys);
    std::printf(
        "| callers | path | echo p50 | echo p99 | redraw p50 | redraw p99 | starts/s "
        "| cpu/op |\n|---|---|---|---|---|---|---|---|\n");
    for (int callers : {1, 16, 64, 100}) {
        for (Path path : {Path::server, Path::telnetd, Path::raw}) {
            const int n = path == Path::telnetd ? std::min(callers, kTelnetdNodes) : callers;
            const Result r = run(path, n, stage);
            const char* name = path == Path::server    ? "zep-server (RLogin)"
                               : path == Path::telnetd ? "zep-telnetd"
                                                       : "raw echo";
            char starts[32] = "-";
            if (path != Path::raw) std::snprintf(starts, sizeof starts, "%.0f", r.starts_per_s);
            std::printf("| %d | %s | %.0f | %.0f | %.0f | %.0f | %s | %.1f |\n", n, name, r.echo50,
                        r.echo99, r.redraw50, r.redraw99, starts, r.cpu_per_op);
            std::fflush(stdout);
        }
    }
    return 0;
}
