#include "door/input.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "door/caller_charset.h"
#include "door/output.h"
#include "door/session.h"
#include "door/time_allowance.h"
#include "platform/console_backend.h"
#include "platform/program_exit.h"
#include "platform/system.h"
#include "text/ascii.h"

namespace {

std::string byte_range(int first, int last) {
    std::string s;
    for (int c = first; c <= last; ++c) s += static_cast<char>(c);
    return s;
}

// One idle slice where the door cannot sleep until its input comes.
constexpr int kIdleMs = 30;
// How far past a minute's start the key wait wakes to act on it.
constexpr int kPastTheMinuteMs = 5;

// The local keyboard counts only when it is the operator's: a caller on the
// standard streams must never reach the hot keys or the shell.
bool local_keyboard() {
    return session.operator_console && session.backend && session.backend->is_operator_terminal();
}

// A hang-up signal means the caller is gone, whatever the line says. In local
// mode the caller is the operator, gone with the terminal's input (a terminal
// that was not the door's controlling one sends no hang-up signal); the
// operator's terminal going away while a caller plays on the line ends
// nothing.
bool caller_present() {
    if (hangup_received()) return false;
    if (caller_on_line()) return session.port->carrier();
    return !(local_keyboard() && session.backend->input_ended());
}

bool local_key_waiting() {
    return local_keyboard() && session.backend->key_pressed();
}

// The longest pause allowed between the bytes of one key: a slow line
// (300 bits/s gives a byte each 33 ms) or a terminal that sends an Escape
// and the rest of a cursor key apart. Escape typed alone reaches the game
// this much later.
constexpr int kKeyBytesGapMs = 50;

bool late_answer_owed() {
    return door_clock().monotonic_ms() < session.late_answer_until_ms;
}

// The longest pause allowed now: while a cursor-position answer may still
// come late (kLateAnswerMs), up to the end of that time.
int key_bytes_gap_ms() {
    const std::uint64_t now = door_clock().monotonic_ms();
    if (now >= session.late_answer_until_ms) return kKeyBytesGapMs;
    return static_cast<int>(
        std::max<std::uint64_t>(kKeyBytesGapMs, session.late_answer_until_ms - now));
}

// The caller's keys come decoded (caller_keys.h): one Enter for each kind of
// line end, Backspace for DEL, UTF-8 characters as code page 437 bytes, a
// cursor or function key as 0, a cursor-position answer as nothing.

// Whether the caller's line holds a key, or the start of an escape sequence
// that its next bytes (or the line falling silent) make one of. Never waits.
bool caller_input_waiting() {
    caller_receive();
    return session.caller_keys.key_ready() || session.caller_keys.escape_begun();
}

// Whether a caller's key waits, as far as can be told without waiting: the
// first bytes of a late cursor-position answer, still on their way, are
// none (a listing that stops for a key goes on).
bool caller_key_waiting() {
    if (!caller_input_waiting()) return false;
    const CallerKeys& keys = session.caller_keys;
    return keys.key_ready() || !(late_answer_owed() && keys.answer_begun());
}

// The caller's next key. An escape sequence begun is read to its end, its
// bytes allowed key_bytes_gap_ms apart. Nothing when what came was no key
// (a late cursor-position answer).
std::optional<char> take_caller_key() {
    CallerKeys& keys = session.caller_keys;
    for (;;) {
        caller_receive();
        if (const auto key = keys.take_key()) return static_cast<char>(*key);
        if (!keys.escape_begun()) return std::nullopt;
        if (!session.port->wait_input(key_bytes_gap_ms())) keys.line_silent();
    }
}

// Milliseconds until the key wait has something to do without a key: the
// next minute of the clock (the status line shows it, and the time left, its
// warning and its end change only then) or the inactivity limit, whichever
// comes first. A little past the minute, so the new minute has come.
int ms_until_next_duty() {
    Clock& c = door_clock();
    const LocalTime t = c.now();
    const std::int64_t to_minute = (60 - t.second) * 1000LL - t.millisecond + kPastTheMinuteMs;
    const std::int64_t idle =
        static_cast<std::int64_t>(c.monotonic_ms() - session.last_activity_ms);
    const std::int64_t to_inactivity = static_cast<std::int64_t>(door_inactivity_ms()) - idle;
    const std::int64_t wait = std::min(to_minute, to_inactivity);
    return static_cast<int>(std::clamp<std::int64_t>(wait, 1, 60 * 1000 + kPastTheMinuteMs));
}

// Sleeps until a caller byte, a local key, a signal the program acts on, or
// the next moment the key wait has something to do: drivers and keyboards
// that wake on their own input are given that whole time, in one wait.
// Returns false when one of them cannot, and the wait is left to the slices.
bool wait_for_events() {
    const bool port = caller_on_line();
    const bool keyboard = local_keyboard();
    if (port && !session.port->wakes_on_input()) return false;
    if (keyboard && !session.backend->wakes_on_key()) return false;
    if (!port && !keyboard) return false;
    const int wait_ms = ms_until_next_duty();
    if (port && keyboard) {
        const std::intptr_t keys = session.backend->key_wait_handle();
        if (keys < 0) return false;
        session.port->wait_input_or(keys, wait_ms);
    } else if (port) {
        session.port->wait_input(wait_ms);
    } else {
        session.backend->wait_key(wait_ms);
    }
    return true;
}

// Gives the processor away for up to kIdleMs, waking early when a caller byte
// or a local key arrives. When the waits return early without input (or cannot
// wait at all, as in tests) the rest of the slice is slept on the session's
// clock, so time always moves on while the door idles.
void default_idle() {
    if (wait_for_events()) return;
    Clock& c = door_clock();
    const std::uint64_t start = c.monotonic_ms();
    bool input = false;
    if (caller_on_line() && local_keyboard()) {
        input = session.port->wait_input(kIdleMs * 2 / 3);
        if (!input) input = session.backend->wait_key(kIdleMs / 3);
    } else if (caller_on_line()) {
        input = session.port->wait_input(kIdleMs);
    } else if (local_keyboard()) {
        input = session.backend->wait_key(kIdleMs);
    }
    if (input) return;
    const std::uint64_t elapsed = c.monotonic_ms() - start;
    if (elapsed < static_cast<std::uint64_t>(kIdleMs))
        c.sleep_ms(kIdleMs - static_cast<int>(elapsed));
}

void idle() {
    if (session.profile && session.profile->idle) {
        session.idle_budget_ms = ms_until_next_duty();
        session.profile->idle(session);
    } else {
        default_idle();
    }
}

// The status line is drawn again whenever the clock shows a minute other
// than the one it was last drawn in (the minute before next_status_minute).
// A minute that went by while no key wait ran (a shell, a long piece of work)
// still counts, and so does a clock that was set back (the end of daylight
// saving), so the line never stops following the clock. After the day's last
// minute next_status_minute is 1: both that minute and minute 0 count as
// drawn then.
bool status_minute_due(std::int16_t minute) {
    if (session.next_status_minute == 1 && minute == 1439) return false;
    return minute != (session.next_status_minute + 1439) % 1440;
}

void redraw_status_line() {
    if (session.hooks.draw_status_line) session.hooks.draw_status_line(session.status_help_form);
}

void call(const std::function<void()>& hook) {
    if (hook) hook();
}

// The caller stopped taking what the door sends and a send gave them up
// (door_send_stalled): the session ends as it does for a caller who stopped
// typing, or whose time ran out meanwhile. What the hooks still write is
// dropped by the driver.
[[noreturn]] void end_for_stalled_output() {
    if (door_time_left() <= 0) {
        call(session.hooks.on_time_expired);
        door_end(SessionEnd::time_up);
    }
    call(session.hooks.on_inactivity);
    door_end(SessionEnd::inactivity);
}

void operator_key(int scan_code) {
    switch (scan_code) {
        case scan::alt_j:
            call(session.hooks.shell);
            break;
        case scan::alt_k:
            call(session.hooks.kick);
            break;
        case scan::alt_z:
            session.status_help_form = !session.status_help_form;
            redraw_status_line();
            break;
        case scan::alt_c:
            if (!session.in_chat) {
                session.in_chat = true;
                struct ChatGuard {
                    ~ChatGuard() { session.in_chat = false; }
                } guard;
                call(session.hooks.chat);
            }
            break;
        case scan::alt_minus: {
            const std::int16_t left = door_time_left();
            if (left >= 2) {
                door_set_time_left(static_cast<std::int16_t>(left - 1));
                redraw_status_line();
            }
            break;
        }
        case scan::alt_equals: {
            const std::int16_t left = door_time_left();
            if (left <= 1439) {
                door_set_time_left(static_cast<std::int16_t>(left + 1));
                redraw_status_line();
            }
            break;
        }
        default:
            break;
    }
}

}  // namespace

const std::string ALLOWED_PRINTABLE = byte_range(32, 126);
const std::string ALLOWED_EXTENDED = byte_range(32, 254);
const std::string ALLOWED_NUMBER = "1234567890-";

bool door_key_waiting() {
    if (local_key_waiting()) return true;
    return caller_on_line() && caller_key_waiting();
}

char door_get_key() {
    session.last_activity_ms = door_clock().monotonic_ms();
    present_console();
    while (!local_key_waiting()) {
        if (terminate_received()) {
            // An orderly end asked for by the system (SIGTERM, SIGINT).
            door_end(SessionEnd::terminated);
        }
        // Keys the caller typed ahead count only while the caller is there:
        // after a hang-up the session ends, however many are still queued.
        const bool caller_there = caller_present();
        if (caller_there && caller_on_line() && session.port->output_abandoned())
            end_for_stalled_output();
        if (caller_there && caller_on_line() && caller_input_waiting()) {
            session.key_from_local = false;
            if (const std::optional<char> key = take_caller_key()) return *key;
            continue;
        }
        if (caller_there) {
            // Idle time is counted on the monotonic clock: midnight and a
            // clock that is set (daylight saving, a corrected clock) change
            // nothing in it.
            const std::uint64_t idle_ms = door_clock().monotonic_ms() - session.last_activity_ms;
            const std::int16_t minute = minutes_since_midnight();
            if (idle_ms >= door_inactivity_ms()) {
                call(session.hooks.on_inactivity);
                session.last_activity_ms = door_clock().monotonic_ms();
            } else if (status_minute_due(minute)) {
                redraw_status_line();
                const int next = minute + 1;
                session.next_status_minute = static_cast<std::int16_t>(next > 1439 ? 1 : next);
            } else if (door_time_left() == 5 && !session.warned_five) {
                call(session.hooks.on_five_minute_warning);
                session.warned_five = true;
            } else if (door_time_left() > 0) {
                present_console();
                idle();
            } else {
                call(session.hooks.on_time_expired);
            }
        } else {
            call(session.hooks.on_carrier_lost);
        }
    }
    const int key = session.backend->read_key();
    if (key != 0) {
        session.key_from_local = true;
        return static_cast<char>(key);
    }
    operator_key(session.backend->read_key());
    return 0;
}

char door_get_hot_key(std::string_view allowed, bool echo) {
    for (;;) {
        char key = door_get_key();
        key = ascii_upper(key);
        if (allowed.find(key) == std::string_view::npos) continue;
        if (echo) door_write_raw_line(std::string_view(&key, 1));
        return key;
    }
}

std::string door_read_line(int case_mode, int max_length, std::string_view allowed,
                           std::string_view initial) {
    if (max_length < 0) max_length = 0;
    if (max_length > 255) max_length = 255;
    const std::size_t limit = static_cast<std::size_t>(max_length);
    std::string line;
    if (!initial.empty()) {
        line = std::string(initial.substr(0, limit));
        door_write_raw(line);
    }
    for (;;) {
        const char key = door_get_key();
        if (key == 8) {
            if (!line.empty()) {
                line.pop_back();
                door_backspace(1);
            }
        } else if (key == 13) {
            break;
        } else if (line.size() < limit && allowed.find(key) != std::string_view::npos) {
            char c = key;
            switch (case_mode) {
                case 1:
                    c = ascii_upper(c);
                    break;
                case 2:
                    c = ascii_lower(c);
                    break;
                case 3:
                    c = (line.empty() || line.back() == ' ') ? ascii_upper(c) : ascii_lower(c);
                    break;
                default:
                    break;
            }
            line += c;
            door_write_raw(std::string_view(&c, 1));
        }
    }
    door_write_raw_line("");
    return line;
}

bool door_caller_still_there() {
    if (hangup_received()) return false;
    if (!caller_on_line()) return true;
    // A caller given up for not reading has not seen it.
    if (session.port->output_abandoned()) return false;
    // Bounded, so a line that stopped taking bytes cannot hold the door.
    constexpr std::uint64_t kDrainMs = 5000;
    Clock& clock = door_clock();
    const std::uint64_t start = clock.monotonic_ms();
    for (;;) {
        if (session.port->output_pending() <= 0 || !session.port->carrier() || hangup_received() ||
            clock.monotonic_ms() - start >= kDrainMs)
            break;
        clock.sleep_ms(10);
    }
    return !hangup_received() && session.port->carrier();
}

std::uint8_t door_more_prompt() {
    const std::uint8_t attr = session.console ? session.console->text_attr() : 7;
    door_write("|12-More- |14(|15Y|14)es, (|15N|14)o, (|15C|14)ontinuous? |15");
    const char key = door_get_hot_key("\rYNC", false);
    const int column = session.console ? session.console->where_x() : 0;
    door_backspace(column);
    door_set_color(attr & 0x0F, (attr >> 4) & 0x07);
    switch (key) {
        case 'N':
            return 2;
        case 'C':
            return 3;
        default:
            return 1;
    }
}
