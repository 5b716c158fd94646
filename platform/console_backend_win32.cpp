// The console backends of Windows: the Win32 console (its own character cells,
// key events with their scan codes), and a headless one for a door started
// without a console.
#include <windows.h>

#include <array>
#include <chrono>
#include <deque>

#include "platform/console_backend.h"
#include "platform/console_keys_win32.h"
#include "platform/cp437.h"
#include "platform/program_exit.h"
#include "platform/system.h"

namespace {

using Steady = std::chrono::steady_clock;

bool is_modifier(WORD vk) {
    switch (vk) {
        case VK_SHIFT:
        case VK_CONTROL:
        case VK_MENU:
        case VK_CAPITAL:
        case VK_NUMLOCK:
        case VK_SCROLL:
        case VK_LWIN:
        case VK_RWIN:
        case VK_APPS:
            return true;
        default:
            return false;
    }
}

}  // namespace

void console_key_event_to_keys(const KEY_EVENT_RECORD& k, std::deque<int>& out) {
    if (!k.bKeyDown || is_modifier(k.wVirtualKeyCode)) return;
    const DWORD state = k.dwControlKeyState;
    const bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    const bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    const int scan_code = k.wVirtualScanCode;
    const wchar_t ch = k.uChar.UnicodeChar;
    const int repeat = k.wRepeatCount == 0 ? 1 : k.wRepeatCount;
    for (int i = 0; i < repeat; ++i) {
        // Right Alt together with Ctrl is AltGr on many keyboards: its
        // character counts, not an Alt key.
        if (alt && !(ctrl && ch != 0)) {
            if (scan_code <= 0 || scan_code > 0xFF) return;
            out.push_back(0);
            out.push_back(scan_code >= 2 && scan_code <= 13 ? scan_code + 118 : scan_code);
            continue;
        }
        if (ch == 0) {
            if (scan_code <= 0 || scan_code > 0xFF) return;
            out.push_back(0);
            out.push_back(scan_code);
            continue;
        }
        const auto byte = unicode_to_cp437(static_cast<char32_t>(ch));
        if (!byte) return;
        out.push_back(*byte);
    }
}

namespace {

class Win32ConsoleBackend;
Win32ConsoleBackend* g_active = nullptr;  // the one console in use

class Win32ConsoleBackend : public ConsoleBackend {
  public:
    bool open() {
        in_ = GetStdHandle(STD_INPUT_HANDLE);
        original_out_ = GetStdHandle(STD_OUTPUT_HANDLE);
        if (!GetConsoleMode(in_, &saved_in_mode_)) return false;
        DWORD out_mode = 0;
        if (!GetConsoleMode(original_out_, &out_mode)) return false;
        saved_output_cp_ = GetConsoleOutputCP();
        // A screen buffer of our own, 80 x 25: the operator's screen comes
        // back as it was when the program ends or a shell runs.
        screen_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            CONSOLE_TEXTMODE_BUFFER, nullptr);
        if (screen_ == INVALID_HANDLE_VALUE) return false;
        take_console();
        g_active = this;
        exit_token_ = exit_chain_add([this] { shutdown(); });
        shadow_.fill(Cell{0, 0xFF});
        full_redraw_ = true;
        return true;
    }

    ~Win32ConsoleBackend() override { shutdown(); }

    void present(const TextConsole& console) override {
        if (screen_ == INVALID_HANDLE_VALUE || suspended_) return;
        const int cursor_col = console.cursor_col(), cursor_row = console.cursor_row();
        if (!full_redraw_ && console.generation() == generation_ && cursor_col == cursor_col_ &&
            cursor_row == cursor_row_)
            return;
        const auto& cells = console.cells();
        int first = 0, last = -1;
        for (int row = 0; row < TextConsole::kHeight; ++row) {
            bool changed = full_redraw_;
            for (int col = 0; col < TextConsole::kWidth && !changed; ++col) {
                const std::size_t i = row * TextConsole::kWidth + col;
                changed = !(cells[i] == shadow_[i]);
            }
            if (!changed) continue;
            if (last < 0) first = row;
            last = row;
        }
        if (last >= 0) {
            // One write for the band of rows that changed.
            std::array<CHAR_INFO, TextConsole::kWidth * TextConsole::kHeight> out{};
            for (int row = first; row <= last; ++row) {
                for (int col = 0; col < TextConsole::kWidth; ++col) {
                    const std::size_t i = row * TextConsole::kWidth + col;
                    const Cell cell = cells[i];
                    shadow_[i] = cell;
                    CHAR_INFO& ci = out[(row - first) * TextConsole::kWidth + col];
                    ci.Char.UnicodeChar = static_cast<WCHAR>(cp437_to_unicode(cell.ch));
                    // The console's attribute bits are the PC's: foreground
                    // 0-3, background 4-7 (the blink bit shows as a bright
                    // background, as on a PC with blinking turned off).
                    ci.Attributes = cell.attr;
                }
            }
            const COORD size{TextConsole::kWidth, static_cast<SHORT>(last - first + 1)};
            SMALL_RECT region{0, static_cast<SHORT>(first), TextConsole::kWidth - 1,
                              static_cast<SHORT>(last)};
            WriteConsoleOutputW(screen_, out.data(), size, COORD{0, 0}, &region);
        }
        if (cursor_col >= 1 && cursor_col <= TextConsole::kWidth && cursor_row >= 1 &&
            cursor_row <= TextConsole::kHeight) {
            SetConsoleCursorPosition(screen_, COORD{static_cast<SHORT>(cursor_col - 1),
                                                    static_cast<SHORT>(cursor_row - 1)});
        }
        generation_ = console.generation();
        cursor_col_ = cursor_col;
        cursor_row_ = cursor_row;
        full_redraw_ = false;
    }

    bool key_pressed() override {
        take_input(0, false);
        return !keys_.empty();
    }

    int read_key() override {
        for (;;) {
            if (!keys_.empty()) {
                const int key = keys_.front();
                keys_.pop_front();
                return key;
            }
            if (screen_ == INVALID_HANDLE_VALUE || input_closed_) return -1;
            take_input(INFINITE, false);
        }
    }

    // Sleeps on the console's input handle and the program's signal handle.
    // The input handle is signalled by any input record; records that are no
    // key presses (a key let go, the mouse, the focus, a resize) are read
    // and dropped, and the wait goes on for the time that is left.
    bool wait_key(int timeout_ms) override {
        const Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(timeout_ms);
        const bool ended_before = input_ended();
        for (;;) {
            if (!keys_.empty()) return true;
            if (hangup_received() || terminate_received()) {
                take_input(0, false);
                return !keys_.empty();
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now());
            if (input_ended()) {
                if (!ended_before) return false;  // ended just now: say so
                // No keyboard any more: wait out the time (a signal ends it).
                if (left.count() > 0) sleep_until_signal(static_cast<int>(left.count()));
                return false;
            }
            if (left.count() <= 0) {
                take_input(0, false);
                return !keys_.empty();
            }
            take_input(static_cast<DWORD>(left.count()), true);
        }
    }

    bool is_operator_terminal() const override { return true; }
    bool wakes_on_key() const override { return true; }
    bool input_ended() const override { return screen_ == INVALID_HANDLE_VALUE || input_closed_; }
    std::intptr_t key_wait_handle() override {
        if (screen_ == INVALID_HANDLE_VALUE || input_closed_ || suspended_ || !keys_.empty())
            return -1;
        return reinterpret_cast<std::intptr_t>(in_);
    }

    void suspend() override {
        if (screen_ == INVALID_HANDLE_VALUE || suspended_) return;
        give_console();
        suspended_ = true;
    }

    void show_before_shell(std::string_view text) override {
        if (screen_ == INVALID_HANDLE_VALUE || !suspended_) return;
        // The console's own buffer is active again: cleared, then the text.
        const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (out == INVALID_HANDLE_VALUE || !GetConsoleScreenBufferInfo(out, &info)) return;
        const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
        DWORD done = 0;
        const COORD home{0, 0};
        FillConsoleOutputCharacterA(out, ' ', cells, home, &done);
        FillConsoleOutputAttribute(out, info.wAttributes, cells, home, &done);
        SetConsoleCursorPosition(out, home);
        WriteConsoleA(out, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
    }

    void resume() override {
        if (screen_ == INVALID_HANDLE_VALUE || !suspended_) return;
        suspended_ = false;
        take_console();
        full_redraw_ = true;
    }

    void shutdown() override {
        if (screen_ == INVALID_HANDLE_VALUE) return;
        if (!suspended_) give_console();
        CloseHandle(screen_);
        screen_ = INVALID_HANDLE_VALUE;
        if (g_active == this) g_active = nullptr;
        exit_chain_remove(exit_token_);
    }

  private:
    void take_console() {
        SetConsoleOutputCP(437);
        // Keys as they are: Ctrl-C is a key (not a break), no line editing,
        // no echo.
        SetConsoleMode(in_, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
        SetConsoleActiveScreenBuffer(screen_);
        // The window first (it may not be larger than the buffer), then the
        // buffer; either may fail on a console that cannot take 80 x 25.
        SMALL_RECT win{0, 0, TextConsole::kWidth - 1, TextConsole::kHeight - 1};
        SetConsoleWindowInfo(screen_, TRUE, &win);
        SetConsoleScreenBufferSize(screen_, COORD{TextConsole::kWidth, TextConsole::kHeight});
        SetConsoleWindowInfo(screen_, TRUE, &win);
        CONSOLE_CURSOR_INFO cursor{25, TRUE};
        SetConsoleCursorInfo(screen_, &cursor);
        FlushConsoleInputBuffer(in_);
    }

    void give_console() {
        SetConsoleActiveScreenBuffer(original_out_);
        SetConsoleMode(in_, saved_in_mode_);
        if (saved_output_cp_ != 0) SetConsoleOutputCP(saved_output_cp_);
    }

    // Reads the console's waiting input events, waiting at most `timeout_ms`
    // for the first (and, with `signals`, only until a signal the program
    // acts on).
    void take_input(DWORD timeout_ms, bool signals) {
        if (input_closed_) return;
        HANDLE handles[2] = {in_};
        DWORD handle_count = 1;
        const std::intptr_t wake = signals ? signal_wake_handle() : -1;
        if (wake >= 0) handles[handle_count++] = reinterpret_cast<HANDLE>(wake);
        const DWORD wait = WaitForMultipleObjects(handle_count, handles, FALSE, timeout_ms);
        if (wait == WAIT_FAILED) {
            input_closed_ = true;
            return;
        }
        if (wait != WAIT_OBJECT_0) return;
        DWORD count = 0;
        if (!GetNumberOfConsoleInputEvents(in_, &count)) {
            input_closed_ = true;
            return;
        }
        while (count > 0) {
            INPUT_RECORD records[64];
            DWORD got = 0;
            if (!ReadConsoleInputW(in_, records, count > 64 ? 64 : count, &got) || got == 0) return;
            for (DWORD i = 0; i < got; ++i) {
                if (records[i].EventType == KEY_EVENT)
                    console_key_event_to_keys(records[i].Event.KeyEvent, keys_);
            }
            count -= got;
        }
    }

    HANDLE in_ = INVALID_HANDLE_VALUE;
    HANDLE original_out_ = INVALID_HANDLE_VALUE;
    HANDLE screen_ = INVALID_HANDLE_VALUE;
    DWORD saved_in_mode_ = 0;
    UINT saved_output_cp_ = 0;
    bool suspended_ = false;
    bool input_closed_ = false;
    bool full_redraw_ = true;
    int exit_token_ = -1;
    std::uint64_t generation_ = ~0ull;
    int cursor_col_ = 0, cursor_row_ = 0;
    std::array<Cell, TextConsole::kWidth * TextConsole::kHeight> shadow_{};
    std::deque<int> keys_;
};

}  // namespace

std::unique_ptr<ConsoleBackend> make_terminal_backend() {
    if (g_active) return nullptr;  // one console, one backend
    auto backend = std::make_unique<Win32ConsoleBackend>();
    if (!backend->open()) return nullptr;
    return backend;
}
