#include "support/door_fixture.h"

#include "door/ansi.h"
#include "door/timing.h"
#include "platform/system.h"

namespace {

// The session owns its driver and destroys it at the end of the session; this
// one forwards to the fixture's MemoryPort, which outlives it, so a test can
// still read what the caller got after the program "ended".
class ForwardingPort : public CommPort {
  public:
    explicit ForwardingPort(MemoryPort& inner) : p_(inner) {}

    void open_handle(CommHandle handle) override { p_.open_handle(handle); }
    bool open(int port, std::int32_t rate, int data_bits, char parity, int stop_bits) override {
        return p_.open(port, rate, data_bits, parity, stop_bits);
    }
    bool open_port(int port) override { return p_.open_port(port); }
    void get_modem_status(std::uint8_t& line_status, std::uint8_t& modem_status) override {
        p_.get_modem_status(line_status, modem_status);
    }
    void set_line(std::int32_t rate, char parity, int data_bits, int stop_bits) override {
        p_.set_line(rate, parity, data_bits, stop_bits);
    }
    std::int32_t get_rate() override { return p_.get_rate(); }
    void get_buffer_status(std::int32_t& input_free, std::int32_t& output_free,
                           std::int32_t& input_used, std::int32_t& output_used) override {
        p_.get_buffer_status(input_free, output_free, input_used, output_used);
    }
    void set_dtr(bool on) override { p_.set_dtr(on); }
    bool char_available() override { return p_.char_available(); }
    bool carrier() override { return p_.carrier(); }
    bool ready_to_send(std::int32_t count) override { return p_.ready_to_send(count); }
    std::uint8_t read_char() override { return p_.read_char(); }
    bool send_char(std::uint8_t ch) override { return p_.send_char(ch); }
    std::string get_driver_info() override { return p_.get_driver_info(); }
    CommHandle get_handle() override { return p_.get_handle(); }
    bool is_ok() override { return p_.is_ok(); }
    void close() override { p_.close(); }
    void send_block(const std::uint8_t* data, std::int32_t count, std::int32_t& written) override {
        p_.send_block(data, count, written);
    }
    void read_block(std::uint8_t* data, std::int32_t count, std::int32_t& read) override {
        p_.read_block(data, count, read);
    }
    void purge_output() override { p_.purge_output(); }
    void purge_input() override { p_.purge_input(); }
    void send_string(const std::string& text) override { p_.send_string(text); }
    bool wait_input(int timeout_ms) override { return p_.wait_input(timeout_ms); }

  private:
    MemoryPort& p_;
};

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
    session.comm_type = 0;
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
    session.comm_type = setup.comm_type;
    session.comm_handle = 5;
    session.baud = setup.baud;
    session.port = std::make_unique<ForwardingPort>(*port_);
    session.port->open_handle(session.comm_handle);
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

ProgramEnd DoorFixture::expect_program_end(const std::function<void()>& body) {
    try {
        body();
    } catch (const ProgramEnd& end) {
        return end;
    }
    ADD_FAILURE() << "expected the program to end, but it went on";
    return ProgramEnd{-1, {}};
}
