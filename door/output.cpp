#include "door/output.h"

#include <array>
#include <string>

#include "door/ansi.h"
#include "door/caller_charset.h"
#include "door/session.h"
#include "text/pipe_text.h"

namespace {

constexpr std::array<const char*, 16> kForeground = {
    "\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m", "\x1b[0;31m", "\x1b[0;35m",
    "\x1b[0;33m", "\x1b[0;37m", "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
    "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m",
};
constexpr std::array<const char*, 8> kBackground = {
    "\x1b[40m", "\x1b[44m", "\x1b[42m", "\x1b[46m", "\x1b[41m", "\x1b[45m", "\x1b[43m", "\x1b[47m",
};

bool remote() {
    return !session.local_mode && session.port;
}

std::uint8_t current_attr() {
    return session.console ? session.console->text_attr() : 7;
}

}  // namespace

void door_flush_output() {
    if (remote()) session.port->flush_output();
}

void door_write_raw(std::string_view text) {
    // The operator's copy and the caller's bytes are independent of each
    // other, so each takes the whole text in one call.
    if (session.console) ansi_write(*session.console, text);
    if (remote()) caller_send_text(text);
}

void door_write_raw_line(std::string_view text) {
    door_write_raw(text);
    door_write_raw("\r\n");
}

void door_write(std::string_view text) {
    PipeTokenizer tokens(text, CodeGrammar::door);
    for (PipeToken t; tokens.next(t);) {
        switch (t.kind) {
            case PipeToken::Kind::text:
                door_write_raw(t.source);
                break;
            case PipeToken::Kind::foreground:
                door_set_foreground(t.color);
                break;
            case PipeToken::Kind::background:
                door_set_background(t.color);
                break;
            case PipeToken::Kind::clear_screen:
                door_clear_screen();
                break;
            case PipeToken::Kind::new_line:
                door_write_raw_line("");
                break;
        }
    }
}

void door_write_line(std::string_view text) {
    // Unlike a 255-byte string, the line end is never cut off a long line.
    // No code takes a CR or LF as its second or third character, so the
    // text's codes are the same with the line end written after it.
    door_write(text);
    door_write_raw("\r\n");
}

void door_clear_screen() {
    if (session.console) session.console->clear_window();
    if (!remote()) return;
    // The form feed clears the screen of a BBS terminal and reaches non-ANSI
    // callers too. Many terminals take it as a mere line feed, so ANSI callers
    // also get the erase-and-home sequence. The local window is already clear:
    // a form feed would only leave its glyph there.
    caller_send(12);
    if (session.ansi_mode == 1) {
        for (char c : std::string_view("\x1b[2J\x1b[H")) caller_send(static_cast<std::uint8_t>(c));
    }
}

void door_backspace(int count) {
    if (count > 255) count = 255;
    for (int i = 0; i < count; ++i) door_write_raw("\b \b");
}

void door_set_color(int foreground, int background) {
    if (session.ansi_mode != 1) return;
    if (foreground >= 0 && foreground <= 15) door_write_raw(kForeground[foreground]);
    if (background >= 0 && background <= 7) door_write_raw(kBackground[background]);
}

void door_set_foreground(int color) {
    const int background = (current_attr() >> 4) & 0x07;
    if (color >= 16 && color <= 31) {
        // The blinking colours of the PC attribute (colour + 16), such as the
        // burnout warning's 20, blinking red. The reset first makes the blink
        // code switch blink on rather than flip it.
        if (session.ansi_mode != 1) return;
        door_write_raw("\x1b[0m");
        door_set_color(color - 16, background);
        door_write_raw("\x1b[5m");
        return;
    }
    door_set_color(color, background);
}

void door_set_background(int color) {
    door_set_color(current_attr() & 0x0F, color);
}

void door_goto_xy(int column, int row) {
    if (session.ansi_mode != 1) return;
    door_write_raw("\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H");
}
