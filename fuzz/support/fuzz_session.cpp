/*
 * Builds and tears down the simulated door session that the fuzz targets run against, and gives
 * them file helpers and a scratch folder. The global session only borrows the console, backend,
 * clock and profile that a FuzzSession owns, so one FuzzSession may exist at a time and the global
 * must be reset before those objects go. The caller's port lives in a file-level pointer and is
 * reached through a ForwardingPort held by the session. The scratch folder is made on first use
 * and kept for the whole process, so files from one input are still there for the next.
 */
#include "fuzz/support/fuzz_session.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "comm/forwarding_port.h"
#include "door/ansi.h"
#include "door/operator_side.h"
#include "door/time_allowance.h"
#include "platform/program_exit.h"
#include "platform/system.h"

namespace fs = std::filesystem;

namespace {

// Runs at both ends of a FuzzSession, so exit procedures, session fields and signal flags left by
// one input do not leak into the next, even when that input ended in an exception.
void reset_globals() {
    exit_chain_run();
    session = DoorSession{};
    ansi_reset();
    reset_signal_flags();
}

std::unique_ptr<MemoryPort> g_port;

}  // namespace

void fuzz_fail(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void check_console_bounds(const TextConsole& c) {
    const Window& w = c.window();
    FUZZ_CHECK(w.left >= 1 && w.top >= 1);
    FUZZ_CHECK(w.right <= TextConsole::kWidth && w.bottom <= TextConsole::kHeight);
    FUZZ_CHECK(w.left <= w.right && w.top <= w.bottom);
    FUZZ_CHECK(c.cursor_col() >= w.left && c.cursor_col() <= w.right);
    FUZZ_CHECK(c.cursor_row() >= w.top && c.cursor_row() <= w.bottom);
}

FuzzSession::FuzzSession(std::string_view keys) {
    reset_globals();
    console_ = std::make_unique<TextConsole>();
    // A real operator terminal with no keys on it: any hot key that runs
    // must have come from the caller.
    backend_ = std::make_unique<ScriptedBackend>(true);
    // A fixed start time makes an input that depends on the clock replay the same way.
    clock_ = std::make_unique<FakeClock>(LocalTime{2026, 12, 23, 3, 12, 0, 0, 0});
    g_port = std::make_unique<MemoryPort>();
    port_ = g_port.get();
    port_->feed(keys);
    port_->on_empty = [](MemoryPort& p) { p.set_carrier(false); };

    session.console = console_.get();
    session.backend = backend_.get();
    session.clock = clock_.get();
    session.profile = &profile_;
    door_install_hooks();
    // These three are set after door_install_hooks so that they replace whatever it put there.
    session.hooks.shell = [] { fuzz_fail("a caller byte reached the operator's shell"); };
    session.hooks.kick = [] { fuzz_fail("a caller byte reached the operator's kick key"); };
    session.hooks.chat = [] { fuzz_fail("a caller byte reached the operator's chat key"); };

    session.real_name = "Fuzz Caller";
    session.alias = "Fuzzer";
    session.time_left = 60;
    session.ansi_mode = 1;
    session.page_length = 24;
    session.local_mode = false;
    session.channel = CallerChannel::telnet;
    session.comm_handle = 5;
    session.port = std::make_unique<ForwardingPort>(*port_);
    port_->open_handle(session.comm_handle);
    door_set_time_left(session.time_left);
    session.next_status_minute = minutes_since_midnight();
    console_->set_window(1, 1, 80, 24);
    session.hooks.draw_status_line(session.status_help_form);
}

// The order matters: the reset drops the session's ForwardingPort before the port it was built on
// is freed, and it clears the borrowed pointers before the members they point to are destroyed.
FuzzSession::~FuzzSession() {
    reset_globals();
    g_port.reset();
}

void FuzzSession::check_console() const {
    check_console_bounds(*console_);
}

namespace {
std::string g_work_dir;
}  // namespace

const std::string& fuzz_work_dir() {
    if (g_work_dir.empty()) {
        std::random_device rd;
        fs::path p = fs::temp_directory_path() /
                     ("zep-fuzz-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        fs::create_directories(p);
        fs::current_path(p);
        g_work_dir = p.string();
        // The folder goes when the fuzzer ends normally; a crash leaves it for
        // a look at the files the input made.
        std::atexit([] {
            // The error code keeps a failed clean-up from throwing inside an exit handler, which
            // would terminate the process. The process steps out of the folder first because some
            // systems refuse to remove a current directory.
            std::error_code ec;
            fs::current_path(fs::temp_directory_path(), ec);
            fs::remove_all(g_work_dir, ec);
        });
    }
    return g_work_dir;
}

void fuzz_write_file(const std::string& name, std::string_view bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fuzz_fail("the fuzzer could not write its input file");
}

std::string fuzz_read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void fuzz_remove_file(const std::string& name) {
    std::error_code ec;
    fs::remove(name, ec);
}
