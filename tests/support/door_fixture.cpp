/*
 * Points the global session at an in-memory console, scripted keyboard, clock and port that the
 * fixture owns, then brings it up as a local or remote session. The constructor prepares a
 * session, and each start call prepares a fresh one before it sets channel, time and status line.
 * Tests feed keys to the port or keyboard and read back the sent bytes or console rows.
 */
#include "support/door_fixture.h"

#include "comm/forwarding_port.h"
#include "door/ansi.h"
#include "door/operator_side.h"
#include "door/time_allowance.h"
#include "platform/system.h"

namespace {

// The exit chain runs first, while the session still has its pointers and hooks. The destructor
// calls this before its members are destroyed, so those pointers are still valid.
void reset_globals() {
    exit_chain_run();
    session = DoorSession{};
    ansi_reset();
    reset_signal_flags();
}

}  // namespace

DoorFixture::DoorFixture() {
    prepare(local_setup());
}

DoorFixture::~DoorFixture() {
    reset_globals();
}

SessionSetup DoorFixture::local_setup() {
    SessionSetup s;
    s.real_name = "Local Sysop";
    s.alias = "Local Sysop";
    s.minutes = 999;
    s.comm_type = 0;
    return s;
}

void DoorFixture::prepare(const SessionSetup& setup) {
    // Comes before the new objects are made, because the old session may still point at the
    // console, clock and port that the assignments below destroy.
    reset_globals();
    console_ = std::make_unique<TextConsole>();
    backend_ = std::make_unique<ScriptedBackend>(setup.operator_terminal);
    clock_ = std::make_unique<FakeClock>(setup.start);
    port_ = std::make_unique<MemoryPort>();
    profile_ = BuildProfile{};

    session.console = console_.get();
    session.backend = backend_.get();
    session.clock = clock_.get();
    session.profile = &profile_;
    // The reset replaced the session's hooks too; a start call draws the status line through the
    // ones installed here.
    door_install_hooks();

    session.real_name = setup.real_name.substr(0, 30);
    session.alias = setup.alias.substr(0, 30);
    session.time_left = setup.minutes;
    session.ansi_mode = setup.ansi ? 1 : 0;
    session.page_length = setup.page_length;
    session.operator_console = setup.operator_console;
}

void DoorFixture::start_local(const SessionSetup& setup) {
    prepare(setup);
    session.local_mode = true;
    session.channel = CallerChannel::local;
    session.comm_handle = 0;
    session.baud = 38400;
    door_set_time_left(session.time_left);
    session.next_status_minute = minutes_since_midnight();
    console_->set_window(1, 1, 80, 24);
    session.hooks.draw_status_line(session.status_help_form);
}

MemoryPort& DoorFixture::start_remote(const SessionSetup& setup) {
    prepare(setup);
    session.local_mode = false;
    // A comm_type other than 1 becomes telnet, even the 0 from local_setup().
    session.channel = setup.comm_type == 1 ? CallerChannel::serial : CallerChannel::telnet;
    session.comm_handle = 5;
    session.baud = setup.baud;
    session.port = std::make_unique<ForwardingPort>(*port_);
    port_->open_handle(session.comm_handle);
    door_set_time_left(session.time_left);
    session.next_status_minute = minutes_since_midnight();
    console_->set_window(1, 1, 80, 24);
    session.hooks.draw_status_line(session.status_help_form);
    return *port_;
}

void DoorFixture::type_caller(std::string_view bytes) {
    port_->feed(bytes);
}

void DoorFixture::type_operator(std::string_view keys) {
    backend_->type(keys);
}

void DoorFixture::press_operator(int scan_code) {
    backend_->press_extended(scan_code);
}

std::string DoorFixture::caller_bytes() const {
    return port_->sent();
}

std::string DoorFixture::take_caller_bytes() {
    return port_->take_sent();
}

// Replays the recorded bytes on each call, so output already removed by take_caller_bytes() is
// missing from the screen.
std::unique_ptr<VtermScreen> DoorFixture::caller_screen(int rows) const {
    auto screen = std::make_unique<VtermScreen>(80, rows, VtermScreen::Input::cp437);
    screen->feed(port_->sent());
    return screen;
}

bool DoorFixture::caller_screen_contains(std::string_view text) const {
    return caller_screen()->contains(text);
}

std::string DoorFixture::operator_row(int row) const {
    return console_->row_text(row);
}

// Searches row by row, so text that wraps onto the next row is not found.
bool DoorFixture::operator_screen_contains(std::string_view text) const {
    for (int row = 1; row <= TextConsole::kHeight; ++row) {
        if (console_->row_text(row).find(text) != std::string::npos) return true;
    }
    return false;
}

std::string DoorFixture::operator_screen() const {
    std::string out;
    for (int row = 1; row <= TextConsole::kHeight; ++row) {
        if (row > 1) out += '\n';
        out += console_->row_text(row);
    }
    return out;
}

// Catches only ProgramEnd; another exception passes on to the test. The failure is non-fatal, so
// the test continues with the returned value.
ProgramEnd DoorFixture::expect_program_end(const std::function<void()>& body) {
    try {
        body();
    } catch (const ProgramEnd& end) {
        return end;
    }
    ADD_FAILURE() << "expected the program to end, but it went on";
    return ProgramEnd{-1, {}};
}
