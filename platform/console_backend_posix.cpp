// The console backends of POSIX systems: a real terminal through ncursesw, and
// a headless one for a door started without a terminal.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <fcntl.h>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <thread>

#include "platform/console_backend.h"
#include "platform/cp437.h"
#include "platform/key_decoder.h"
#include "platform/program_exit.h"
#include "platform/system.h"
#include "platform/terminfo_posix.h"

namespace {

// How long an ESC waits for the rest of a key sequence before it counts as
// the Escape key on its own.
constexpr int kEscapeWaitMs = 60;

// PC colour number (0-7) to the curses colour.
constexpr std::array<short, 8> kPcToCurses = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                              COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                              COLOR_YELLOW, COLOR_WHITE};

using Steady = std::chrono::steady_clock;

bool utf8_locale() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Code page 437 is drawn as Unicode, so the terminal must take UTF-8. Only
// the character type is set: numbers and messages keep the C locale.
void choose_character_locale() {
    std::setlocale(LC_CTYPE, "");
    if (utf8_locale()) return;
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
        if (std::setlocale(LC_CTYPE, name) && utf8_locale()) return;
    }
}

class TerminalBackend;
TerminalBackend* g_active = nullptr;  // the one terminal in curses mode

// What a crash needs to give the terminal back: the modes from before curses
// and the terminal's own sequences that leave its full-screen mode. Filled
// in before the handlers are installed; the handlers only read them.
termios g_shell_modes{};
bool g_have_shell_modes = false;
char g_leave_sequence[128] = {};
std::size_t g_leave_length = 0;
volatile sig_atomic_t g_crash_restore = 0;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

// A resize of the terminal wakes the key wait through a pipe of its own, so a
// wait may last as long as it likes and still draw the new size at once. The
// handler only writes a byte; the wait empties the pipe.
int g_resize_read = -1, g_resize_write = -1;

extern "C" void on_resize(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe is readable already: nothing is lost when this fails.
    [[maybe_unused]] const ssize_t n = write(g_resize_write, &byte, 1);
    errno = saved;
}

// Made once, before curses starts: curses leaves a resize handler of the
// program's own alone.
void watch_resizes() {
    if (g_resize_read >= 0) return;
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
    g_resize_read = fds[0];
    g_resize_write = fds[1];
    struct sigaction sa {};
    sa.sa_handler = on_resize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &sa, nullptr);
}

// True when the terminal was resized since the last call.
bool take_resize() {
    if (g_resize_read < 0) return false;
    char buf[64];
    bool resized = false;
    while (read(g_resize_read, buf, sizeof buf) > 0) resized = true;
    return resized;
}

// A crash cannot run the exit chain; this restores the terminal with
// async-signal-safe calls only, then lets the signal do what it does.
extern "C" void restore_on_crash(int signo) {
    if (g_crash_restore) {
        ssize_t ignored = write(STDOUT_FILENO, g_leave_sequence, g_leave_length);
        (void)ignored;
        if (g_have_shell_modes) tcsetattr(STDIN_FILENO, TCSANOW, &g_shell_modes);
    }
    signal(signo, SIG_DFL);
    raise(signo);
}

void append_capability(const char* name) {
    char* cap = tigetstr(name);
    if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return;
    const std::size_t n = std::strlen(cap);
    if (g_leave_length + n >= sizeof g_leave_sequence) return;
    std::memcpy(g_leave_sequence + g_leave_length, cap, n);
    g_leave_length += n;
}

void arm_crash_restore() {
    g_leave_length = 0;
    for (const char* cap : {"sgr0", "cnorm", "rmcup"}) append_capability(cap);
    g_crash_restore = 1;
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int signo : kCrashSignals) {
        struct sigaction old {};
        sigaction(signo, nullptr, &old);
        if (old.sa_handler != SIG_DFL) continue;  // someone else handles it
        struct sigaction sa {};
        sa.sa_handler = restore_on_crash;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESETHAND;
        sigaction(signo, &sa, nullptr);
    }
}

class TerminalBackend : public ConsoleBackend {
  public:
    bool open() {
        choose_character_locale();
        g_have_shell_modes = tcgetattr(STDIN_FILENO, &g_shell_modes) == 0;
        // An unknown TERM is spoken to as xterm, whose language most terminals
        // understand. Asked first: a failed start of curses leaks memory.
        char fallback[] = "xterm";
        char* type = terminal_type_known(nullptr) ? nullptr : fallback;
        if (type && !terminal_type_known(type)) return false;
        watch_resizes();
        screen_ = newterm(type, stdout, stdin);
        if (!screen_) return false;
        set_term(screen_);
        raw();  // Ctrl-C, Ctrl-Z, Ctrl-S are keys here, not signals
        noecho();
        nonl();
        intrflush(stdscr, FALSE);
        keypad(stdscr, FALSE);  // keys are decoded by KeyDecoder from raw bytes
        meta(stdscr, TRUE);
        scrollok(stdscr, FALSE);
        leaveok(stdscr, FALSE);
        setup_colours();
        erase();
        refresh();
        g_active = this;
        exit_token_ = exit_chain_add([this] { shutdown(); });
        // Also when the program ends by exit() without the exit chain. Added
        // after the chain is in use, so this runs before the chain's own
        // clean-up at exit.
        static bool at_exit_registered = false;
        if (!at_exit_registered) {
            at_exit_registered = true;
            std::atexit([] {
                if (g_active) g_active->shutdown();
            });
        }
        arm_crash_restore();
        shadow_.fill(Cell{0, 0xFF});
        full_redraw_ = true;
        return true;
    }

    ~TerminalBackend() override { shutdown(); }

    void present(const TextConsole& console) override {
        if (!screen_ || suspended_) return;
        follow_terminal_size();
        const int cursor_col = console.cursor_col(), cursor_row = console.cursor_row();
        if (!full_redraw_ && console.generation() == generation_ && cursor_col == cursor_col_ &&
            cursor_row == cursor_row_)
            return;
        const int rows = std::min(LINES, TextConsole::kHeight);
        const int cols = std::min(COLS, TextConsole::kWidth);
        const auto& cells = console.cells();
        for (int row = 1; row <= TextConsole::kHeight; ++row) {
            for (int col = 1; col <= TextConsole::kWidth; ++col) {
                const std::size_t i = (row - 1) * TextConsole::kWidth + (col - 1);
                const Cell cell = cells[i];
                if (!full_redraw_ && cell == shadow_[i]) continue;
                shadow_[i] = cell;
                // A terminal smaller than the console shows what fits.
                if (row <= rows && col <= cols) draw_cell(col, row, cell);
            }
        }
        if (cursor_row >= 1 && cursor_row <= rows && cursor_col >= 1 && cursor_col <= cols) {
            move(cursor_row - 1, cursor_col - 1);
        } else {
            move(std::max(0, std::min(rows, LINES) - 1), std::max(0, std::min(cols, COLS) - 1));
        }
        refresh();
        generation_ = console.generation();
        presented_ = true;
        cursor_col_ = cursor_col;
        cursor_row_ = cursor_row;
        full_redraw_ = false;
    }

    bool key_pressed() override {
        take_input(0);
        return !keys_.empty();
    }

    int read_key() override {
        for (;;) {
            if (!keys_.empty()) {
                const int key = keys_.front();
                keys_.pop_front();
                return key;
            }
            if (input_closed_ || !screen_) return -1;
            take_input(1000);
        }
    }

    bool wait_key(int timeout_ms) override {
        const Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(timeout_ms);
        const bool ended_before = input_ended();
        for (;;) {
            if (!keys_.empty()) return true;
            if (hangup_received() || terminate_received() || interrupted_) {
                interrupted_ = false;
                take_input(0);
                return !keys_.empty();
            }
            if (input_ended()) {
                // Ended just now: say so, so that a program that ends with
                // its keyboard does not sleep on first.
                if (!ended_before) return false;
                // No keyboard any more: wait out the time rather than spin.
                const auto left = deadline - Steady::now();
                if (left > Steady::duration::zero()) std::this_thread::sleep_for(left);
                return false;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
            if (left.count() <= 0) {
                take_input(0);
                return !keys_.empty();
            }
            take_input(static_cast<int>(left.count()));
        }
    }

    bool is_operator_terminal() const override { return true; }
    bool wakes_on_key() const override { return true; }
    bool input_ended() const override { return input_closed_ || !screen_; }
    std::intptr_t key_wait_handle() override {
        if (input_closed_ || !screen_ || suspended_ || decoder_.pending() || !keys_.empty()) {
            return -1;
        }
        return STDIN_FILENO;
    }

    void suspend() override {
        if (!screen_ || suspended_) return;
        endwin();
        suspended_ = true;
        g_crash_restore = 0;  // the terminal is the shell's now
    }

    void show_before_shell(std::string_view text) override {
        if (!screen_ || !suspended_) return;
        // The terminal is in its normal modes on its normal screen now: the
        // clear comes from its own description, then the text as it is.
        const char* clear = tigetstr("clear");
        if (clear != nullptr && clear != reinterpret_cast<char*>(-1)) {
            std::fputs(clear, stdout);
        } else {
            std::fputs("\x1b[H\x1b[2J", stdout);
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }

    void resume() override {
        if (!screen_ || !suspended_) return;
        suspended_ = false;
        // Back in curses mode with the whole picture drawn again: the shell
        // left the terminal in any state.
        reset_prog_mode();
        g_crash_restore = 1;
        follow_terminal_size();
        clearok(curscr, TRUE);
        refresh();
        full_redraw_ = true;
    }

    void shutdown() override {
        if (!screen_) return;
        g_crash_restore = 0;
        if (!suspended_) {
            curs_set(1);
            endwin();
            leave_last_picture();
        }
        delscreen(screen_);
        screen_ = nullptr;
        if (g_active == this) g_active = nullptr;
        exit_chain_remove(exit_token_);
        std::fflush(stdout);
    }

  private:
    // Leaving full-screen mode brings back what the terminal showed before the
    // program started, which would wipe the farewell (or the editor's closing
    // logo) at once. Write the last picture onto the normal screen, rows 1-24
    // without the blank rows around them and cut to the terminal's width (a
    // longer row would wrap into the next), so the operator still sees how
    // the session ended.
    void leave_last_picture() {
        if (!presented_) return;
        constexpr int kRows = TextConsole::kHeight - 1;  // row 25 is the status line
        winsize ws{};
        const int width = ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0
                              ? std::min<int>(ws.ws_col, TextConsole::kWidth)
                              : TextConsole::kWidth;
        auto blank_row = [&](int row) {
            for (int col = 1; col <= TextConsole::kWidth; ++col) {
                const Cell c = shadow_[(row - 1) * TextConsole::kWidth + (col - 1)];
                if ((c.ch != ' ' && c.ch != 0) || (c.attr & 0x70) != 0) return false;
            }
            return true;
        };
        int first = 1, last = kRows;
        while (first <= last && blank_row(first)) ++first;
        while (last >= first && blank_row(last)) --last;
        static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
        std::string out;
        for (int row = first; row <= last; ++row) {
            int end = width;
            while (end > 0) {
                const Cell c = shadow_[(row - 1) * TextConsole::kWidth + (end - 1)];
                if ((c.ch != ' ' && c.ch != 0) || (c.attr & 0x70) != 0) break;
                --end;
            }
            int attr = -1;
            for (int col = 1; col <= end; ++col) {
                const Cell c = shadow_[(row - 1) * TextConsole::kWidth + (col - 1)];
                if (colours_ && c.attr != attr) {
                    attr = c.attr;
                    out += "\x1b[0;3" + std::to_string(kAnsi[attr & 7]) + ";4" +
                           std::to_string(kAnsi[(attr >> 4) & 7]) + ((attr & 8) ? ";1" : "") + "m";
                }
                append_utf8(out, cp437_to_unicode(c.ch == 0 ? ' ' : c.ch));
            }
            out += colours_ ? "\x1b[0m\r\n" : "\r\n";
        }
        if (!out.empty()) std::fwrite(out.data(), 1, out.size(), stdout);
    }

    void setup_colours() {
        if (!has_colors()) return;
        start_color();
        // Pair 0 is light grey on black, the PC screen's own colours.
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);
        sixteen_ = COLORS >= 16 && COLOR_PAIRS >= 128;
        colours_ = true;
        pairs_.fill(-1);
        next_pair_ = 1;
    }

    // The colour pair for PC foreground `fg` (0-15, or 0-7 on an 8-colour
    // terminal) on background `bg` (0-7), made when first needed.
    short pair_for(int fg, int bg) {
        if (fg == 7 && bg == 0) return 0;
        const int key = bg * 16 + fg;
        if (pairs_[key] >= 0) return pairs_[key];
        if (next_pair_ >= COLOR_PAIRS) return bg == 0 ? 0 : pair_for(7, 0);
        const short fore = static_cast<short>(kPcToCurses[fg & 7] + (fg >= 8 ? 8 : 0));
        const short back = kPcToCurses[bg & 7];
        const short pair = static_cast<short>(next_pair_++);
        init_pair(pair, fore, back);
        pairs_[key] = pair;
        return pair;
    }

    void draw_cell(int col, int row, Cell cell) {
        const int fg = cell.attr & 0x0F, bg = (cell.attr >> 4) & 0x07;
        const bool blink = (cell.attr & 0x80) != 0;
        attr_t attrs = A_NORMAL;
        short pair = 0;
        if (colours_ && sixteen_) {
            pair = pair_for(fg, bg);
        } else if (colours_) {
            pair = pair_for(fg & 7, bg);
            if (fg & 8) attrs |= A_BOLD;  // bright through bold
        } else {
            if (fg & 8) attrs |= A_BOLD;
            if (bg != 0) attrs |= A_REVERSE;
        }
        if (blink) attrs |= A_BLINK;
        wchar_t text[2] = {static_cast<wchar_t>(cp437_to_unicode(cell.ch)), 0};
        if (text[0] == 0) text[0] = L' ';
        cchar_t cc{};
        setcchar(&cc, text, attrs, pair, nullptr);
        // The bottom-right cell reports an error (the cursor cannot move on)
        // but is drawn all the same.
        mvadd_wch(row - 1, col - 1, &cc);
    }

    // Takes on a new terminal size (checked directly, so a resize is seen
    // even when no key was read) and draws everything again after one.
    void follow_terminal_size() {
        winsize ws{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0 &&
            (ws.ws_row != LINES || ws.ws_col != COLS)) {
            resizeterm(ws.ws_row, ws.ws_col);
            erase();
            clearok(curscr, TRUE);
            full_redraw_ = true;
        }
    }

    // Reads what the keyboard sent, waiting at most `timeout_ms` for the first
    // byte, and decodes it into keys.
    void take_input(int timeout_ms) {
        if (input_closed_ || !screen_) return;
        if (suspended_) {
            // The keyboard is the shell's: wait without reading it.
            if (timeout_ms > 0) poll(nullptr, 0, timeout_ms);
            return;
        }
        int wait = timeout_ms;
        if (decoder_.pending()) {
            const auto since =
                std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - last_byte_)
                    .count();
            const int left = kEscapeWaitMs - static_cast<int>(since);
            if (left <= 0) {
                add_keys(decoder_.flush());
                if (!keys_.empty()) return;
            } else {
                wait = std::min(wait, left);
            }
        }
        // A signal the program acts on (hang-up, termination) ends the wait,
        // and so does a resize: the key wait presents the console again.
        pollfd p[3] = {{STDIN_FILENO, POLLIN, 0},
                       {static_cast<int>(signal_wake_handle()), POLLIN, 0},
                       {g_resize_read, POLLIN, 0}};
        if (hangup_received() || terminate_received()) wait = 0;
        int r = poll(p, 3, wait);
        interrupted_ = (r < 0 && errno == EINTR) || take_resize();
        if (r > 0 && !(p[0].revents & (POLLIN | POLLHUP | POLLERR))) r = 0;
        if (r <= 0) {
            if (r == 0 && decoder_.pending() && wait < timeout_ms) take_input(0);
            return;
        }
        char buf[256];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            last_byte_ = Steady::now();
            add_keys(decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n))));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            input_closed_ = true;  // the terminal is gone
            add_keys(decoder_.flush());
        }
    }

    void add_keys(const std::vector<int>& keys) {
        keys_.insert(keys_.end(), keys.begin(), keys.end());
    }

    SCREEN* screen_ = nullptr;
    int exit_token_ = 0;
    bool suspended_ = false;
    bool colours_ = false, sixteen_ = false;
    std::array<short, 128> pairs_{};
    int next_pair_ = 1;
    std::array<Cell, TextConsole::kWidth * TextConsole::kHeight> shadow_{};
    bool full_redraw_ = true;
    bool presented_ = false;
    std::uint64_t generation_ = 0;
    int cursor_col_ = 0, cursor_row_ = 0;
    KeyDecoder decoder_;
    std::deque<int> keys_;
    Steady::time_point last_byte_{};
    bool input_closed_ = false;
    bool interrupted_ = false;  // the last wait for input ended on a signal
};

}  // namespace

std::unique_ptr<ConsoleBackend> make_terminal_backend() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return nullptr;
    if (g_active) return nullptr;  // one terminal, one backend
    auto backend = std::make_unique<TerminalBackend>();
    if (!backend->open()) return nullptr;
    return backend;
}
