#include "fuzz/support/fuzz_session.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "door/ansi.h"
#include "door/timing.h"
#include "platform/program_exit.h"
#include "platform/system.h"

namespace fs = std::filesystem;

namespace {

// The session owns and destroys its driver when it ends; this one forwards to
// the FuzzSession's MemoryPort, which lives until the input is done.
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
    session.hooks.shell = [] { fuzz_fail("a caller byte reached the operator's shell"); };
    session.hooks.kick = [] { fuzz_fail("a caller byte reached the operator's kick key"); };
    session.hooks.chat = [] { fuzz_fail("a caller byte reached the operator's chat key"); };

    session.real_name = "Fuzz Caller";
    session.alias = "Fuzzer";
    session.time_left = 60;
    session.ansi_mode = 1;
    session.page_length = 24;
    session.local_mode = false;
    session.comm_type = 2;
    session.comm_handle = 5;
    session.port = std::make_unique<ForwardingPort>(*port_);
    session.port->open_handle(session.comm_handle);
    door_set_time_left(session.time_left);
    session.next_status_minute = minutes_since_midnight();
    console_->set_window(1, 1, 80, 24);
    session.hooks.draw_status_line(session.status_help_form);
}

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
