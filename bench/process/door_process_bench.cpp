// What a node costs on the machine it runs on, measured on the real ZEP-BBS
// process the way a BBS starts it, each figure beside a raw figure of the
// same machine taken in the same run:
//
//   idle      a caller at a prompt for 20 s, over telnet (DOOR32.SYS comm
//             type 2 on a loopback socket), over the standard streams and at
//             the local console (-L on a pseudo-terminal, ZEP-BBS and the
//             DOS-style ZEP-DOS), and the editor zep-config at its menu: the door's
//             wake-ups per second (context switches of all its threads) and
//             its processor time, beside a process blocked in a read
//   redraw    the main menu drawn again ("?"): time until the caller has all
//             of it, beside one write of as many bytes on a loopback socket;
//             and the door's processor time per redraw
//   echo      a key typed at a line prompt until its echo is back, beside a
//             plain TCP loopback round trip
//
//             Redraw and echo are taken twice: with the caller and every
//             thread of the door on one core, then on two (see Placement),
//             each beside raw figures taken in the same placement.
//   start-up  exec until the first byte of the game reaches the caller, with
//             100 players in the player file, beside exec of a program that
//             writes one byte
//
// Usage: zep_process_bench [game-folder] [idle-seconds]
// The game folder holds ZEP-BBS and its data files (the staged build folder
// by default). With ZEP_BENCH_KEEP set the copies made of it stay in /tmp
// (for a profiler: perf record -g zep_process_bench ...), and ZEP_BENCH_REDRAWS
// sets the number of redraws (200).
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "data/records.h"
#include "door_line.h"

const char* const kBenchName = "zep_process_bench";

#ifndef ZEP_STAGE_DIR
#define ZEP_STAGE_DIR "gamedir"
#endif

namespace {

namespace fs = std::filesystem;
using namespace bench;

// ---------------------------------------------------------------- processes

// Context switches and processor time of every thread of a process, from
// /proc/<pid>/task/*/status and schedstat.
struct ProcessCost {
    long long switches = 0;  // voluntary and involuntary
    long long cpu_ns = 0;
    long long main_cpu_ns = 0;  // the thread the game runs on
    long long main_switches = 0;
    int threads = 0;
};

ProcessCost cost_of(pid_t pid) {
    ProcessCost c;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return c;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const std::string task = dir + "/" + e->d_name;
        std::ifstream status(task + "/status");
        std::string line;
        const bool main_thread = std::atoi(e->d_name) == pid;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                const long long n = std::atoll(line.substr(line.find(':') + 1).c_str());
                c.switches += n;
                if (main_thread) c.main_switches += n;
            }
        }
        std::ifstream sched(task + "/schedstat");
        long long run_ns = 0;
        if (sched >> run_ns) {
            c.cpu_ns += run_ns;
            if (main_thread) c.main_cpu_ns += run_ns;
        }
        ++c.threads;
    }
    ::closedir(d);
    return c;
}

// ------------------------------------------------------------- placement

// Where the caller and the door run. On one core a wake-up of the other side
// is a run-queue insertion; across two it is an interrupt to a processor
// that sleeps, which on a virtual machine the hypervisor must deliver (tens
// of microseconds where guest halt polling is off). Each figure is taken in
// each placement, with its raw figure in the same one.
struct Placement {
    const char* name;
    int caller_cpu;
    int door_cpu;
};

// The processors this program may run on, lowest first.
std::vector<int> allowed_cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) die("sched_getaffinity");
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

// Runs thread `tid` (0: the calling one) on the processors in `cpus`.
void run_thread_on(pid_t tid, const std::vector<int>& cpus) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int cpu : cpus) CPU_SET(cpu, &set);
    if (::sched_setaffinity(tid, sizeof set, &set) != 0) die("sched_setaffinity");
}

// Runs every thread of process `pid` on the processors in `cpus`.
void run_process_on(pid_t pid, const std::vector<int>& cpus) {
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = ::opendir(dir.c_str());
    if (!d) die("no threads of the door");
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] != '.') run_thread_on(std::atoi(e->d_name), cpus);
    }
    ::closedir(d);
}

// ------------------------------------------------------------- game folder

std::string today_real_name(int n) {
    return "BENCH PLAYER " + std::to_string(n);
}

class GameFolder {
  public:
    GameFolder(const std::string& stage, int players) : dir_(new_game_folder(stage, "zep-bench-")) {
        std::vector<PlayerRecord> records;
        for (int i = 1; i <= players; ++i) records.push_back(bench_player(i, today_real_name(i)));
        write(game_file::players, player_file_bytes(records));
        fs::create_directories(fs::path(dir_) / "node1");
    }
    ~GameFolder() {
        // ZEP_BENCH_KEEP keeps the folders, so a profiler finds the programs.
        if (std::getenv("ZEP_BENCH_KEEP")) return;
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& path() const { return dir_; }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }
    // A DOOR32.SYS for comm type `type` on descriptor `handle`.
    std::string drop(int type, int handle, const std::string& real_name) const {
        write("node1/door32.sys", std::to_string(type) + "\n" + std::to_string(handle) +
                                      "\n38400\nBench BBS 1.0\n7\n" + real_name + "\n" + real_name +
                                      "\n50\n120\n1\n1\n");
        return file("node1/door32.sys");
    }

  private:
    std::string dir_;
};

// ------------------------------------------------------------- the caller

// A new player from the intro to the main menu. `at_line_prompt` runs at the
// first line prompt (the name of the player's BBS).
void new_player_to_menu(Line& c, const std::function<void()>& at_line_prompt) {
    auto step = [&](const std::string& see, const std::string& send) {
        if (!c.wait_for(see)) die("no \"" + see + "\" from the door; it sent: " + c.text());
        c.send(send);
    };
    step("Press Any Key", " ");
    step("Do you want to set up a Zep-BBS", "Y");
    if (!c.wait_for("Setting up your new BBS")) die("no line prompt: " + c.text());
    c.settle(100);
    if (at_line_prompt) at_line_prompt();
    c.send("Bench Board\r");
    step("Your name as a sysop", "Bencher\r");
    std::size_t from = c.mark();
    if (!c.wait_for("Press Any Key", from)) die("no key prompt: " + c.text());
    c.send(" ");
    if (!c.wait_for("ontinue Game", from)) die("no continue: " + c.text());
    c.send("C");
    for (int steps = 0; steps < 100; ++steps) {
        from = c.mark();
        c.settle(150);
        const std::string seen = c.text().substr(from);
        if (seen.find("Enter your choice:") != std::string::npos) return;
        if (seen.find("End of message command") != std::string::npos) {
            c.send("N");
        } else if (seen.find("Press Any Key") != std::string::npos ||
                   seen.find("-More-") != std::string::npos) {
            c.send(" ");
        }
    }
    die("no main menu: " + c.text());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A plain TCP loopback round trip: one byte there and back through a thread
// on `echo_cpu` that echoes it with blocking calls.
double raw_round_trip_us(int rounds, int echo_cpu) {
    SocketPair p;
    std::thread echo([&] {
        run_thread_on(0, {echo_cpu});
        char b;
        while (::read(p.door, &b, 1) == 1) {
            if (::write(p.door, &b, 1) != 1) break;
        }
    });
    std::vector<double> t;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Steady::now();
        char b = 'k';
        if (::write(p.caller, &b, 1) != 1 || ::read(p.caller, &b, 1) != 1) die("echo");
        t.push_back(seconds_since(t0) * 1e6);
    }
    ::shutdown(p.caller, SHUT_WR);
    echo.join();
    return median(t);
}

// One write of `bytes` bytes on a loopback socket until the far end has them.
double raw_write_us(std::size_t bytes, int rounds) {
    SocketPair p;
    const std::string data(bytes, 'x');
    std::vector<double> t;
    std::vector<char> buf(bytes + 1);
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Steady::now();
        if (::write(p.door, data.data(), data.size()) != static_cast<ssize_t>(data.size()))
            die("raw write");
        std::size_t got = 0;
        while (got < bytes) {
            const ssize_t n = ::read(p.caller, buf.data(), buf.size());
            if (n <= 0) die("raw read");
            got += static_cast<std::size_t>(n);
        }
        t.push_back(seconds_since(t0) * 1e6);
    }
    return median(t);
}

struct Row {
    std::string what, door, raw, ratio, goal;
    bool met;
};

std::string fmt(const char* f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    ::signal(SIGPIPE, SIG_IGN);
    const std::string stage = argc > 1 ? argv[1] : ZEP_STAGE_DIR;
    const int idle_seconds = argc > 2 ? std::atoi(argv[2]) : 20;
    if (!fs::exists(fs::path(stage) / "ZEP-BBS")) die("no ZEP-BBS in " + stage);
    std::vector<Row> rows;

    // ---- start-up with 100 players: exec to the first byte of the game.
    {
        GameFolder game(stage, 100);
        std::vector<double> door_t, text_t, raw_t;
        for (int i = 0; i < 15; ++i) {
            SocketPair p;
            const std::string drop = game.drop(2, 5, today_real_name(50));
            const auto t0 = Steady::now();
            Child door;
            door.pid = spawn({game.file("ZEP-BBS"), drop}, game.path(), p.door, 5);
            p.close_door_end();
            Line c(p.caller);
            // The telnet announcement comes first; what counts is the game's
            // first byte (the terminal question), then its first text.
            while (c.data() == 0) {
                if (!c.pump(5000)) {
                    int status = 0;
                    ::waitpid(door.pid, &status, 0);
                    door.pid = -1;
                    die("the door sent nothing at start-up (exit status " + std::to_string(status) +
                        ")");
                }
            }
            door_t.push_back(seconds_since(t0) * 1e3);
            while (c.text().empty()) {
                if (!c.pump(5000)) die("no text from the door at start-up");
            }
            text_t.push_back(seconds_since(t0) * 1e3);
            door.stop();

            SocketPair q;
            const auto t1 = Steady::now();
            Child raw;
            raw.pid = spawn({"/bin/echo", "x"}, "", q.door, -1);
            q.close_door_end();
            Line r(q.caller);
            if (!r.pump(5000)) die("echo wrote nothing");
            raw_t.push_back(seconds_since(t1) * 1e3);
            ::waitpid(raw.pid, nullptr, 0);
            raw.pid = -1;
        }
        const double d = median(door_t), t = median(text_t), r = median(raw_t);
        rows.push_back({"start-up, exec to first byte, 100 players", fmt("%.2f ms", d),
                        fmt("%.2f ms exec of echo", r), fmt("%.1fx", d / r), "<= 5 ms", d <= 5.0});
        rows.push_back({"start-up, exec to first text (after the probe)", fmt("%.2f ms", t),
                        fmt("%.2f ms exec of echo", r), fmt("%.1fx", t / r), "-", true});
    }

    // ---- telnet caller: echo at a line prompt, main-menu redraw, in each
    // placement of the caller and the door.
    const std::vector<int> cpus = allowed_cpus();
    std::vector<Placement> placements = {{"one core", cpus[0], cpus[0]}};
    if (cpus.size() > 1) placements.push_back({"two cores", cpus[0], cpus[1]});
    GameFolder game(stage, 99);
    SocketPair tp;
    Child telnet_door;
    telnet_door.pid =
        spawn({game.file("ZEP-BBS"), game.drop(2, 5, "Telnet Tess")}, game.path(), tp.door, 5);
    tp.close_door_end();
    Line tc(tp.caller);
    const auto place = [&](const Placement& p) {
        run_thread_on(0, {p.caller_cpu});
        run_process_on(telnet_door.pid, {p.door_cpu});
    };
    const auto unplace = [&] {
        run_thread_on(0, cpus);
        run_process_on(telnet_door.pid, cpus);
    };
    std::vector<double> raw_rtt(placements.size());
    new_player_to_menu(tc, [&] {
        for (std::size_t k = 0; k < placements.size(); ++k) {
            const Placement& where = placements[k];
            place(where);
            raw_rtt[k] = raw_round_trip_us(2000, where.door_cpu);
            std::vector<double> echo_us;
            for (int i = 0; i < 200; ++i) {
                const std::size_t from = tc.mark();
                const auto t0 = Steady::now();
                tc.send("x");
                if (!tc.wait_for("x", from, 5000)) die("no echo");
                echo_us.push_back(seconds_since(t0) * 1e6);
                const std::size_t erase = tc.mark();
                tc.send("\b");
                if (!tc.wait_for("\b \b", erase, 5000)) die("no erase");
            }
            const double echo = median(echo_us);
            rows.push_back({std::string("key to echo at a line prompt, ") + where.name,
                            fmt("%.1f us", echo), fmt("%.1f us TCP round trip", raw_rtt[k]),
                            fmt("%.1fx", echo / raw_rtt[k]), "<= 5x", echo <= 5 * raw_rtt[k]});
        }
        unplace();
    });

    // The new player's letters were just written; on a board the mail file
    // has mostly been still for a while, which the door notices.
    tc.settle(2200);
    // One redraw untimed, to learn how many bytes make it.
    std::size_t bytes0 = tc.bytes();
    tc.send("?");
    tc.settle(300);
    const std::size_t redraw_bytes = tc.bytes() - bytes0;
    if (redraw_bytes < 1000)
        die("the menu's redraw is only " + std::to_string(redraw_bytes) + " bytes");
    // ZEP_BENCH_REDRAWS draws more, for a profiler to sample the redraws alone.
    const int redraws =
        std::getenv("ZEP_BENCH_REDRAWS") ? std::atoi(std::getenv("ZEP_BENCH_REDRAWS")) : 200;
    for (std::size_t k = 0; k < placements.size(); ++k) {
        const Placement& where = placements[k];
        // The goals are judged on one core, where a wake-up costs what the
        // line's own round trip lets it; across two cores of this machine
        // that round trip alone can take more than ten writes.
        const bool judged = k == 0;
        place(where);
        tc.settle(100);
        std::vector<double> redraw_us;
        const ProcessCost before = cost_of(telnet_door.pid);
        for (int i = 0; i < redraws; ++i) {
            bytes0 = tc.bytes();
            const auto t0 = Steady::now();
            tc.send("?");
            while (tc.bytes() - bytes0 < redraw_bytes) {
                if (!tc.pump(5000)) die("the redraw stopped short");
            }
            redraw_us.push_back(seconds_since(t0) * 1e6);
            if (tc.bytes() - bytes0 != redraw_bytes) die("redraws differ in size");
        }
        const ProcessCost after = cost_of(telnet_door.pid);
        const double redraw = median(redraw_us);
        const double raw_write = raw_write_us(redraw_bytes, 2000);
        const double cpu_us = static_cast<double>(after.cpu_ns - before.cpu_ns) / redraws / 1e3;
        rows.push_back(
            {"main-menu redraw (" + std::to_string(redraw_bytes) + " bytes), " + where.name,
             fmt("%.1f us", redraw), fmt("%.1f us one write", raw_write),
             fmt("%.1fx", redraw / raw_write), judged ? "<= 10x" : "-",
             !judged || redraw <= 10 * raw_write});
        // The key's way to the door and the first byte's way back are a
        // round trip of the line's, which no door can save: what is left is
        // the door's.
        rows.push_back({"  the redraw less one TCP round trip", fmt("%.1f us", redraw - raw_rtt[k]),
                        fmt("%.1f us one write", raw_write),
                        fmt("%.1fx", (redraw - raw_rtt[k]) / raw_write), "-", true});
        rows.push_back({std::string("door CPU per redraw, ") + where.name, fmt("%.1f us", cpu_us),
                        "-", "-", judged ? "<= 50 us" : "-", !judged || cpu_us <= 50});
        const double game_cpu_us =
            static_cast<double>(after.main_cpu_ns - before.main_cpu_ns) / redraws / 1e3;
        const double switches = static_cast<double>(after.switches - before.switches) / redraws;
        const double game_switches =
            static_cast<double>(after.main_switches - before.main_switches) / redraws;
        rows.push_back({"  of it the game thread's; its wake-ups",
                        fmt("%.1f us", game_cpu_us) + fmt("; %.2f", game_switches) +
                            fmt(" of %.2f wake-ups", switches),
                        "-", "-", "-", true});
    }
    unplace();

    // ---- idle: the telnet door at its menu, a door on the standard streams
    // and one at the local console, side by side, beside a blocked process.
    int sp[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sp) != 0) die("socketpair");
    GameFolder stdio_game(stage, 99);
    Child stdio_door;
    stdio_door.pid = spawn({stdio_game.file("ZEP-BBS"), stdio_game.drop(2, -1, "Stdio Sam")},
                           stdio_game.path(), sp[0], -1);
    ::close(sp[0]);
    Line sc(sp[1]);
    new_player_to_menu(sc, nullptr);

    // A door at the local console (-L on an 80 x 25 pseudo-terminal), logged
    // in and left at the game's first key wait; the pseudo-terminal's end.
    // A door's "-L" is left off for the editor, which takes no options.
    const auto start_at_console = [](GameFolder& game, Child& door, const char* program,
                                     const char* name) {
        std::vector<std::string> argv = {game.file(program)};
        if (std::string(program) != "zep-config") argv.push_back("-L");
        int master = -1, slave = -1;
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) die("openpty");
        door.pid = spawn(argv, game.path(), slave, -1, true);
        ::close(slave);
        Line line(master);
        line.settle(500);
        line.send(std::string(name) + "\r");
        line.settle(1000);  // at the first key wait of the game
        return line;
    };
    GameFolder local_game(stage, 99);
    Child local_door;
    Line lc = start_at_console(local_game, local_door, "ZEP-BBS", "Local Lou");
    // The DOS-style build, whose idle call is the emulated DOS's.
    GameFolder dos_game(stage, 99);
    Child dos_door;
    Line dc = start_at_console(dos_game, dos_door, "ZEP-DOS", "Dos Dot");
    // The operator's editor at its main menu (Enter past its title).
    GameFolder editor_game(stage, 99);
    Child editor;
    Line ec = start_at_console(editor_game, editor, "zep-config", "");

    Child blocked;
    int hold[2];
    if (::pipe(hold) != 0) die("pipe");
    blocked.pid = spawn({"/bin/cat"}, "", hold[0], -1);
    ::close(hold[0]);

    tc.settle(200);
    sc.settle(200);
    struct Idle {
        const char* name;
        pid_t pid;
        ProcessCost before;
    };
    std::vector<Idle> idle = {
        {"telnet", telnet_door.pid, {}},          {"standard streams", stdio_door.pid, {}},
        {"local console", local_door.pid, {}},    {"ZEP-DOS local", dos_door.pid, {}},
        {"zep-config, its menu", editor.pid, {}}, {"raw", blocked.pid, {}}};
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (auto& i : idle) i.before = cost_of(i.pid);
    const auto idle_t0 = Steady::now();
    // The local console's screen is read as it comes (a full pty would hold
    // the door); the other callers send nothing, the door nothing to them.
    while (seconds_since(idle_t0) < idle_seconds) {
        lc.pump(100);
        dc.pump(100);
        ec.pump(100);
    }
    const double wall = seconds_since(idle_t0);
    double raw_wakeups = 0;
    for (auto& i : idle) {
        const ProcessCost now = cost_of(i.pid);
        const double wakeups = static_cast<double>(now.switches - i.before.switches) / wall;
        const double cpu = static_cast<double>(now.cpu_ns - i.before.cpu_ns) / (wall * 1e9) * 100;
        if (std::string(i.name) == "raw") {
            raw_wakeups = wakeups;
            continue;
        }
        rows.push_back({std::string("idle at a prompt, ") + i.name + " (" +
                            std::to_string(now.threads) + " threads)",
                        fmt("%.2f wake-ups/s", wakeups) + fmt(", %.4f %% CPU", cpu), "see raw", "-",
                        "<= 1/s, <= 0.01 %", wakeups <= 1.0 && cpu <= 0.01});
    }
    for (auto& r : rows) {
        if (r.raw == "see raw") r.raw = fmt("%.2f wake-ups/s blocked read", raw_wakeups);
    }
    ::close(hold[1]);

    std::printf("\n%-52s | %-32s | %-30s | %-7s | %-18s | %s\n", "what", "door", "raw, same run",
                "ratio", "goal", "met");
    std::printf("%s\n", std::string(154, '-').c_str());
    bool all = true;
    for (const auto& r : rows) {
        std::printf("%-52s | %-32s | %-30s | %-7s | %-18s | %s\n", r.what.c_str(), r.door.c_str(),
                    r.raw.c_str(), r.ratio.c_str(), r.goal.c_str(),
                    r.goal == "-" ? "-"
                    : r.met       ? "yes"
                                  : "NO");
        all = all && r.met;
    }
    std::printf("\n%s\n", all ? "every goal met" : "some goals not met");
    return 0;
}
