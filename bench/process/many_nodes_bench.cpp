// Many nodes on one game folder: 1, 8, 32 and 64 real ZEP-BBS doors at
// once, each driven over telnet (DOOR32.SYS comm type 2 on a loopback
// socket) by a scripted caller that plays a returning player's session and
// calls again:
//
//   the start, to the first key prompt (the player file opened, the player
//   found), the news, redraws of the main menu ("?"), the help, expert mode
//   turned over (so the quit has a change to save), and the quit (save,
//   ranking, score bulletins, sysop list, the closing pause and its save).
//
// Each redraw is set beside a raw exchange of the same bytes by another
// process over its own loopback socket, in the same run: one byte there, the
// redraw's count of bytes back. The runs are made at the disk's own speed
// and with every fsync and fdatasync made 5 ms slower (a slow disk) by a
// shim preloaded into the doors (sync_shim.c), which also counts the syncs,
// those made under the exclusive lock of scores.dat, and the time that lock
// is held.
//
// Printed per run: the quit's p50 and p99 (the door's own time: from Q until
// the sysop list has come, and from the closing pause's end until the
// closing line; the pause itself, 400 ms, is the game's and not counted),
// session start p99 (exec until the first key prompt), redraw p50/p99 beside
// the raw exchange, syncs per session (and how many under the lock), and the
// share of the run's time the lock is held exclusively.
//
// Usage: zep_nodes_bench [game-folder] [sync-shim]
// ZEP_NODES_BENCH_NODES lists the node counts ("1,8,32,64"), and
// ZEP_NODES_BENCH_DELAYS_US the sync delays ("0,5000").
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/records.h"
#include "door_line.h"
#include "support/scores_file.h"
#include "sync_stats.h"

const char* const kBenchName = "zep_nodes_bench";

#ifndef ZEP_STAGE_DIR
#define ZEP_STAGE_DIR "gamedir"
#endif
#ifndef ZEP_SYNC_SHIM
#define ZEP_SYNC_SHIM "libzep_sync_shim.so"
#endif

namespace {

namespace fs = std::filesystem;
using namespace bench;

constexpr int kRedrawsPerSession = 10;
constexpr int kClosingPauseMs = 400;  // the game's own pause before the closing save

std::string node_name(int n) {
    return "NODE " + std::to_string(n);
}

// The staged game with a player for every node, each played today.
class GameFolder {
  public:
    GameFolder(const std::string& stage, int nodes) : dir_(new_game_folder(stage, "zep-nodes-")) {
        std::vector<PlayerRecord> players;
        for (int n = 1; n <= nodes; ++n) {
            PlayerRecord r = board_played_today(node_name(n), "Node" + std::to_string(n),
                                                "Board " + std::to_string(n), 10 * n, 5 * n);
            r.mail_waiting = 0;
            players.push_back(r);
        }
        std::ofstream(dir_ + "/" + game_file::players, std::ios::binary)
            << scores_file_with(players);
        for (int n = 1; n <= nodes; ++n) {
            const std::string node = dir_ + "/node" + std::to_string(n);
            fs::create_directories(node);
            std::ofstream(node + "/door32.sys") << "2\n5\n38400\nBench BBS 1.0\n"
                                                << n << "\n"
                                                << node_name(n) << "\n"
                                                << node_name(n) << "\n50\n120\n1\n"
                                                << n << "\n";
        }
    }
    ~GameFolder() {
        if (std::getenv("ZEP_BENCH_KEEP")) return;
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    const std::string& path() const { return dir_; }

  private:
    std::string dir_;
};

// The shim's counters, in a file every door of the run maps.
class SharedStats {
  public:
    SharedStats() {
        char tmpl[] = "/tmp/zep-sync-stats-XXXXXX";
        const int fd = ::mkstemp(tmpl);
        if (fd < 0) die("mkstemp");
        path_ = tmpl;
        if (::ftruncate(fd, sizeof(SyncStats)) != 0) die("ftruncate");
        void* m = ::mmap(nullptr, sizeof(SyncStats), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (m == MAP_FAILED) die("mmap");
        stats_ = static_cast<SyncStats*>(m);
    }
    ~SharedStats() {
        ::munmap(stats_, sizeof(SyncStats));
        ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }
    SyncStats read() const {
        SyncStats s;
        s.syncs = __atomic_load_n(&stats_->syncs, __ATOMIC_RELAXED);
        s.syncs_under_lock = __atomic_load_n(&stats_->syncs_under_lock, __ATOMIC_RELAXED);
        s.held_ns = __atomic_load_n(&stats_->held_ns, __ATOMIC_RELAXED);
        s.holds = __atomic_load_n(&stats_->holds, __ATOMIC_RELAXED);
        return s;
    }

  private:
    std::string path_;
    SyncStats* stats_ = nullptr;
};

// The raw side: another process that answers each byte on any of its
// connections with as many bytes as the connection asked for at its start
// (four bytes, little-endian), all with blocking writes. It ends when the
// listening socket is shut down and every connection has closed.
class RawPeer {
  public:
    RawPeer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) die("bind");
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        ::listen(listener_, 128);
        pid_ = ::fork();
        if (pid_ == 0) serve();
    }
    ~RawPeer() {
        ::close(listener_);
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    // A connection to the raw peer that gets `bytes` back for each byte.
    int connect(std::uint32_t bytes) const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port_);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) die("raw connect");
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        unsigned char n[4] = {
            static_cast<unsigned char>(bytes), static_cast<unsigned char>(bytes >> 8),
            static_cast<unsigned char>(bytes >> 16), static_cast<unsigned char>(bytes >> 24)};
        if (::write(fd, n, 4) != 4) die("raw connect");
        return fd;
    }

  private:
    [[noreturn]] void serve() {
        struct Conn {
            int fd;
            std::uint32_t want = 0;
            int got = 0;
            unsigned char n[4] = {};
        };
        std::vector<Conn> conns;
        std::vector<char> reply;
        for (;;) {
            std::vector<pollfd> p = {{listener_, POLLIN, 0}};
            for (const Conn& c : conns) p.push_back({c.fd, POLLIN, 0});
            if (::poll(p.data(), p.size(), -1) < 0) continue;
            if (p[0].revents & POLLIN) {
                const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    const int one = 1;
                    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    Conn c;
                    c.fd = fd;
                    conns.push_back(c);
                }
            }
            for (std::size_t i = 1; i < p.size(); ++i) {
                if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                Conn& c = conns[i - 1];
                char buf[256];
                const ssize_t n = ::read(c.fd, buf, sizeof buf);
                if (n <= 0) {
                    ::close(c.fd);
                    c.fd = -1;
                    continue;
                }
                for (ssize_t k = 0; k < n; ++k) {
                    if (c.got < 4) {
                        c.n[c.got++] = static_cast<unsigned char>(buf[k]);
                        if (c.got == 4)
                            c.want = c.n[0] | c.n[1] << 8 | c.n[2] << 16 |
                                     static_cast<std::uint32_t>(c.n[3]) << 24;
                        continue;
                    }
                    reply.assign(c.want, 'x');
                    std::size_t done = 0;
                    while (done < reply.size()) {
                        const ssize_t w = ::write(c.fd, reply.data() + done, reply.size() - done);
                        if (w <= 0) break;
                        done += static_cast<std::size_t>(w);
                    }
                }
            }
            conns.erase(
                std::remove_if(conns.begin(), conns.end(), [](const Conn& c) { return c.fd < 0; }),
                conns.end());
        }
    }
    int listener_ = -1;
    int port_ = 0;
    pid_t pid_ = -1;
};

double raw_exchange_us(int fd, std::size_t bytes) {
    std::vector<char> buf(65536);
    const auto t0 = Steady::now();
    const char b = '?';
    if (::write(fd, &b, 1) != 1) die("raw write");
    std::size_t got = 0;
    while (got < bytes) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n <= 0) die("raw read");
        got += static_cast<std::size_t>(n);
    }
    return seconds_since(t0) * 1e6;
}

// What one node's caller measured.
struct Figures {
    std::vector<double> quit_ms, start_ms, redraw_us, raw_us;
    int sessions = 0;
    std::string failure;
};

// Answers the game's prompts until `target` comes; false when the door
// stops answering first.
bool play_until(Line& c, std::size_t& from, const std::string& target) {
    struct Answer {
        const char* prompt;
        const char* keys;
    };
    static const Answer kAnswers[] = {
        {"esterday's News:", "c"},       {"Press Any Key", " "},    {"-More-", " "},
        {"End of message command", "N"}, {"help with colour", "n"}, {"help with the game", "y"},
    };
    for (int steps = 0; steps < 200; ++steps) {
        std::size_t best = std::string::npos, best_end = 0;
        const char* keys = nullptr;
        bool is_target = false;
        const std::string& t = c.text();
        const std::size_t at = t.find(target, from);
        if (at != std::string::npos) {
            best = at;
            best_end = at + target.size();
            is_target = true;
        }
        for (const Answer& a : kAnswers) {
            const std::size_t p = t.find(a.prompt, from);
            if (p != std::string::npos && p < best) {
                best = p;
                best_end = p + std::strlen(a.prompt);
                keys = a.keys;
                is_target = false;
            }
        }
        if (best == std::string::npos) {
            if (!c.pump(20000)) return false;
            continue;
        }
        from = best_end;
        if (is_target) return true;
        c.send(keys);
    }
    return false;
}

constexpr const char* kExpertPrompt = "X=Turn menu ON";

// Call `call` (0, 1, ...) of node `node`: the door started with `env` added to this
// program's environment, its session played; the raw exchanges go over
// `raw_fd`, connected at the first redraw once its size is known.
void call_once(const GameFolder& game, int node, int call, const std::vector<std::string>& env,
               const RawPeer& raw, int& raw_fd, std::size_t& redraw_bytes, Figures& f) {
    SocketPair p;
    const std::string program = game.path() + "/ZEP-BBS";
    const std::string drop = game.path() + "/node" + std::to_string(node) + "/door32.sys";
    char* const args[] = {const_cast<char*>(program.c_str()), const_cast<char*>(drop.c_str()),
                          nullptr};
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    const bool show_errors = std::getenv("ZEP_BENCH_SHOW_ERRORS") != nullptr;
    const auto t0 = Steady::now();
    Child door;
    door.pid = ::fork();
    if (door.pid == 0) {
        // Only async-signal-safe calls here: the caller's threads go on.
        if (::chdir(game.path().c_str()) != 0) _exit(126);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        if (!show_errors) ::dup2(null, 2);
        if (p.door == 5) {
            ::fcntl(5, F_SETFD, 0);
        } else {
            ::dup2(p.door, 5);
        }
        for (int fd = 6; fd < 1024; ++fd) ::close(fd);
        ::execve(args[0], args, envp.data());
        _exit(127);
    }
    p.close_door_end();
    Line c(p.caller);
    std::size_t from = 0;
    if (!c.wait_for("Press Any Key", 0, 30000)) {
        f.failure = "node " + std::to_string(node) + ": no first key prompt: " + c.text();
        return;
    }
    f.start_ms.push_back(seconds_since(t0) * 1e3);
    if (!play_until(c, from, call % 2 == 1 ? kExpertPrompt : "Enter your choice:")) {
        f.failure = "node " + std::to_string(node) + ": no main menu: " + c.text().substr(from);
        return;
    }
    if (call % 2 == 1) {
        // The last call ended in expert mode: the menu on again.
        c.send("x");
        if (!play_until(c, from, "Enter your choice:")) {
            f.failure = "node " + std::to_string(node) + ": no menu after expert mode";
            return;
        }
    }
    // The news, then the redraws beside the raw exchanges.
    c.send("v");
    if (!play_until(c, from, "Enter your choice:")) {
        f.failure = "node " + std::to_string(node) + ": no menu after the news";
        return;
    }
    c.settle(20);
    from = c.mark();
    for (int i = 0; i < kRedrawsPerSession; ++i) {
        const std::size_t bytes0 = c.bytes();
        const auto r0 = Steady::now();
        c.send("?");
        if (!c.wait_for("Enter your choice:", from, 20000)) {
            f.failure = "node " + std::to_string(node) + ": no redraw";
            return;
        }
        f.redraw_us.push_back(seconds_since(r0) * 1e6);
        from = c.mark();
        if (redraw_bytes == 0) {
            c.settle(50);  // anything after the prompt belongs to it
            redraw_bytes = c.bytes() - bytes0;
            raw_fd = raw.connect(static_cast<std::uint32_t>(redraw_bytes));
            from = c.mark();
        }
        f.raw_us.push_back(raw_exchange_us(raw_fd, redraw_bytes));
    }
    c.send("i");
    if (!play_until(c, from, "Enter your choice:")) {
        f.failure = "node " + std::to_string(node) + ": no menu after the help";
        return;
    }
    // Every other call ends in expert mode, so each quit has a change to save.
    if (call % 2 == 0) {
        c.send("x");
        if (!play_until(c, from, kExpertPrompt)) {
            f.failure = "node " + std::to_string(node) + ": no expert prompt";
            return;
        }
    }
    c.settle(20);
    from = c.mark();
    // The quit: Q to the sysop list, and the closing save after the pause.
    const auto q0 = Steady::now();
    c.send("q");
    // The "Sorting" line ("Press Any Key To Abort!"), then the list's own key
    // prompt once the save, the ranking and the bulletins are done.
    const std::string sorting = "To Abort!";
    if (!c.wait_for(sorting, from, 30000)) {
        f.failure = "node " + std::to_string(node) + ": no sorting line";
        return;
    }
    from = c.text().find(sorting, from) + sorting.size();
    if (!c.wait_for("Press Any Key", from, 30000)) {
        f.failure = "node " + std::to_string(node) + ": no sysop list";
        return;
    }
    double quit = seconds_since(q0);
    from = c.mark();
    c.send(" ");
    if (!c.wait_for("Please wait", from, 30000)) {
        f.failure = "node " + std::to_string(node) + ": no closing line";
        return;
    }
    const auto w0 = Steady::now();
    if (!c.wait_for("Click", from, 30000)) {
        f.failure = "node " + std::to_string(node) + ": no closing click";
        return;
    }
    quit += seconds_since(w0) - kClosingPauseMs / 1e3;
    f.quit_ms.push_back(quit * 1e3);
    from = c.mark();
    // What follows until the door ends, answered as it comes.
    while (c.pump(20000)) {
        if (c.text().find("Press Any Key", from) != std::string::npos) {
            from = c.mark();
            c.send(" ");
        }
    }
    int status = 0;
    ::waitpid(door.pid, &status, 0);
    door.pid = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        f.failure = "node " + std::to_string(node) + ": the door ended with status " +
                    std::to_string(status);
        return;
    }
    ++f.sessions;
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t i = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

struct RunResult {
    int nodes = 0;
    long delay_us = 0;
    int sessions = 0;
    double quit_p50 = 0, quit_p99 = 0, start_p99 = 0;
    double redraw_p50 = 0, redraw_p99 = 0, raw_p50 = 0, raw_p99 = 0;
    double syncs = 0, syncs_locked = 0, held_share = 0;
};

// Every node calls `calls` times.
RunResult run(const std::string& stage, const std::string& shim, int nodes, long delay_us,
              int calls) {
    GameFolder game(stage, nodes);
    SharedStats stats;
    RawPeer raw;
    const std::vector<std::string> env = {"LD_PRELOAD=" + shim, "ZEP_SYNC_STATS=" + stats.path(),
                                          "ZEP_SYNC_DELAY_US=" + std::to_string(delay_us),
                                          std::string("ZEP_SYNC_LOCKED=") + game_file::players,
                                          "TERM=xterm"};
    std::vector<Figures> figures(static_cast<std::size_t>(nodes));
    const auto t0 = Steady::now();
    std::vector<std::thread> threads;
    for (int n = 1; n <= nodes; ++n) {
        threads.emplace_back([&, n] {
            // The callers come in one after another across a session's time,
            // not all in the same millisecond, as a board's callers do.
            std::this_thread::sleep_for(std::chrono::milliseconds(2000 * (n - 1) / nodes));
            Figures& f = figures[static_cast<std::size_t>(n - 1)];
            int raw_fd = -1;
            std::size_t redraw_bytes = 0;
            for (int i = 0; i < calls && f.failure.empty(); ++i)
                call_once(game, n, i, env, raw, raw_fd, redraw_bytes, f);
            if (raw_fd >= 0) ::close(raw_fd);
        });
    }
    for (auto& t : threads) t.join();
    const double wall = seconds_since(t0);
    RunResult r;
    r.nodes = nodes;
    r.delay_us = delay_us;
    Figures all;
    for (const Figures& f : figures) {
        if (!f.failure.empty()) die(f.failure);
        all.quit_ms.insert(all.quit_ms.end(), f.quit_ms.begin(), f.quit_ms.end());
        all.start_ms.insert(all.start_ms.end(), f.start_ms.begin(), f.start_ms.end());
        all.redraw_us.insert(all.redraw_us.end(), f.redraw_us.begin(), f.redraw_us.end());
        all.raw_us.insert(all.raw_us.end(), f.raw_us.begin(), f.raw_us.end());
        r.sessions += f.sessions;
    }
    const SyncStats s = stats.read();
    r.quit_p50 = percentile(all.quit_ms, 0.5);
    r.quit_p99 = percentile(all.quit_ms, 0.99);
    r.start_p99 = percentile(all.start_ms, 0.99);
    r.redraw_p50 = percentile(all.redraw_us, 0.5);
    r.redraw_p99 = percentile(all.redraw_us, 0.99);
    r.raw_p50 = percentile(all.raw_us, 0.5);
    r.raw_p99 = percentile(all.raw_us, 0.99);
    r.syncs = static_cast<double>(s.syncs) / r.sessions;
    r.syncs_locked = static_cast<double>(s.syncs_under_lock) / r.sessions;
    r.held_share = static_cast<double>(s.held_ns) / 1e9 / wall;
    return r;
}

std::vector<long> list_of(const char* env, const char* fallback) {
    std::vector<long> out;
    std::stringstream in(std::getenv(env) ? std::getenv(env) : fallback);
    std::string item;
    while (std::getline(in, item, ',')) out.push_back(std::atol(item.c_str()));
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    const std::string stage = argc > 1 ? argv[1] : ZEP_STAGE_DIR;
    const std::string shim = fs::absolute(argc > 2 ? argv[2] : ZEP_SYNC_SHIM).string();
    if (!fs::exists(fs::path(stage) / "ZEP-BBS")) die("no ZEP-BBS in " + stage);
    if (!fs::exists(shim)) die("no sync shim at " + shim);
    std::printf(
        "\nMany nodes on one game folder: a returning player's session per call\n"
        "(start, news, %d redraws, help, expert mode, quit), every node calling again.\n\n",
        kRedrawsPerSession);
    std::printf("%-10s %5s %8s | %8s %8s | %9s | %-19s | %-19s | %6s | %5s | %s\n", "syncs",
                "nodes", "sessions", "quit p50", "p99", "start p99", "redraw p50 / p99",
                "raw p50 / p99", "syncs", "under", "lock held");
    std::printf("%s\n", std::string(130, '-').c_str());
    for (const long delay : list_of("ZEP_NODES_BENCH_DELAYS_US", "0,5000")) {
        for (const long nodes : list_of("ZEP_NODES_BENCH_NODES", "1,8,32,64")) {
            // Enough quits for a p99 at one node; two calls each at many.
            const int calls = nodes == 1 ? 24 : nodes <= 8 ? 4 : 2;
            const RunResult r = run(stage, shim, static_cast<int>(nodes), delay, calls);
            char redraw[40], rawx[40];
            std::snprintf(redraw, sizeof redraw, "%.0f / %.0f us", r.redraw_p50, r.redraw_p99);
            std::snprintf(rawx, sizeof rawx, "%.0f / %.0f us", r.raw_p50, r.raw_p99);
            std::printf(
                "%-10s %5d %8d | %5.1f ms %5.1f ms | %6.1f ms | %-19s | %-19s | %6.1f | %5.1f | "
                "%5.1f %%\n",
                delay == 0 ? "disk" : (std::to_string(delay / 1000) + " ms").c_str(), r.nodes,
                r.sessions, r.quit_p50, r.quit_p99, r.start_p99, redraw, rawx, r.syncs,
                r.syncs_locked, r.held_share * 100);
            std::fflush(stdout);
        }
    }
    std::printf(
        "\nGoals with 5 ms syncs at 64 nodes: quit <= 50 ms p50, <= 200 ms p99; start <= 50 "
        "ms p99;\nthe lock held <= 25 %% of the time; <= 4 syncs a session, none under the "
        "lock but the journal's.\n");
    return 0;
}
