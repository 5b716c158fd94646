/*
 * Acts for the operator during a session: chat, shell, kick, the status line, the time warnings
 * and the forced ends. door_install_hooks places these functions in session.hooks, and they work
 * on the shared global session. Text sent through the door_write calls reaches both the local
 * console and the caller, while direct writes to session.console stay local. The shell path keeps
 * the local picture in the one saved screen and puts it back afterwards.
 */
#include "door/operator_side.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "door/time_allowance.h"
#include "platform/console.h"
#include "platform/program_exit.h"
#include "platform/system.h"

namespace {

constexpr int kStatusRow = 25;
constexpr std::uint8_t kStatusText = 112;   // black on light grey
constexpr std::uint8_t kStatusFrame = 113;  // blue on light grey
constexpr std::uint8_t kStatusValue = 120;  // dark grey on light grey

constexpr const char* kStatusHelp =
    " Alt-C  Chat     Alt-K  Kick     Alt +/- Time     Alt-J  Shell       Alt-Z Help ";
constexpr const char* kStatusInfo =
    " User                                Baud             Time           Alt-Z Help ";

struct ScreenSave {
    int column = 1, row = 1;
    std::uint8_t attr = 7;
    std::array<Cell, TextConsole::kWidth * TextConsole::kHeight> cells{};
};

// There is a single slot, so a second screen_save overwrites the first and saves do not nest.
std::unique_ptr<ScreenSave> saved_screen;
// Zero means that no exit procedure of this layer is registered.
int exit_token = 0;

bool operator_console() {
    return session.operator_console && session.backend && session.backend->is_operator_terminal();
}

}  // namespace

void screen_save() {
    if (!session.console) return;
    if (!saved_screen) saved_screen = std::make_unique<ScreenSave>();
    saved_screen->column = session.console->cursor_col();
    saved_screen->row = session.console->cursor_row();
    saved_screen->attr = session.console->text_attr();
    saved_screen->cells = session.console->cells();
}

void screen_restore() {
    if (!session.console || !saved_screen) return;
    TextConsole& con = *session.console;
    con.set_cells(saved_screen->cells);
    const Window& w = con.window();
    // The saved position counts from the screen's corner, but goto_xy counts from the window's.
    // With a window starting at column 5, saved column 10 becomes 10 - 5 + 1 = 6. The window in
    // force now is used, not the one at the time of the save.
    con.goto_xy(saved_screen->column - w.left + 1, saved_screen->row - w.top + 1);
    con.set_text_attr(saved_screen->attr);
}

void door_install_hooks() {
    DoorHooks& h = session.hooks;
    h.on_carrier_lost = door_carrier_lost;
    h.on_inactivity = door_inactivity;
    h.draw_status_line = door_draw_status_line;
    h.chat = door_chat;
    h.on_five_minute_warning = door_five_minute_warning;
    h.on_time_expired = door_time_expired;
    h.kick = door_kick;
    h.more_prompt = door_more_prompt;
    h.shell = door_shell;

    // A repeated call takes out the earlier procedure first, so only one stays registered.
    if (exit_token != 0) exit_chain_remove(exit_token);
    exit_token = exit_chain_add([] {
        // Once the procedure has run its token is spent; clearing it keeps a later install from
        // removing it again.
        exit_token = 0;
        saved_screen.reset();
    });
    saved_screen = std::make_unique<ScreenSave>();
}

void door_carrier_lost() {
    session_ending(SessionEnd::hangup);
    if (session.console) {
        session.console->set_text_color(12);
        session.console->write("Connection lost.\r\n");
    }
    // Without this the message might not be on the screen during the three-second pause.
    present_console();
    door_clock().sleep_ms(3000);
    door_end(SessionEnd::hangup);
}

void door_inactivity() {
    session_ending(SessionEnd::inactivity);
    door_write_line("|CR|12* |14Inactivity timeout.");
    door_end(SessionEnd::inactivity);
}

void door_draw_status_line(bool help_form) {
    // The status line is the operator's: nothing is drawn where the local
    // screen may be the caller's.
    if (!session.console || !operator_console()) return;
    TextConsole& con = *session.console;
    if (help_form) {
        con.write_cells(1, kStatusRow, kStatusHelp, kStatusText);
        return;
    }
    con.write_cells(1, kStatusRow, kStatusInfo, kStatusText);
    // The frames go over the blanks of kStatusInfo and the values then go inside them, so this
    // order matters. The baud frame spans columns 43 to 50 and leaves 44 to 49 free, exactly the
    // six characters of "TELNET" or "115200".
    con.write_cells(7, kStatusRow, "[" + std::string(25, ' ') + "]", kStatusFrame);
    con.write_cells(43, kStatusRow, "[      ]", kStatusFrame);
    con.write_cells(60, kStatusRow, "[    ]", kStatusFrame);
    con.write_cells(8, kStatusRow, session.alias.substr(0, 30), kStatusValue);
    std::string line;
    if (session.local_mode) {
        line = "LOCAL";
    } else if (session.channel == CallerChannel::telnet ||
               session.channel == CallerChannel::raw_socket) {
        line = "TELNET";
    } else {
        line = std::to_string(session.baud);
    }
    con.write_cells(44, kStatusRow, line, kStatusValue);
    con.write_cells(61, kStatusRow, std::to_string(door_time_left()), kStatusValue);
}

void door_chat() {
    door_write_line("|CR|14Chat mode engaged...|CR");
    door_set_color(9, 0);
    // Holds only the line being typed, so Backspace cannot reach back into an earlier line.
    std::string buffer;
    bool last_local = true;
    for (;;) {
        const char key = door_get_key();
        // An operator hot key read inside chat gives 0, and the line feed of a
        // terminal that ends lines with CR LF follows Enter: neither is text.
        if (key == 0 || key == 10) continue;
        // The colour follows whoever typed last: 9 for the operator, 11 for the caller. It comes
        // after the skip above, so a hot key does not change it.
        if (session.key_from_local != last_local) {
            last_local = session.key_from_local;
            door_set_color(last_local ? 9 : 11, 0);
        }
        if (key == 8) {
            if (!buffer.empty()) {
                buffer.pop_back();
                door_backspace(1);
            }
        } else if (key == 13) {
            door_write_raw_line("");
            buffer.clear();
        } else if (key == 27) {
            door_write_line("|14|CRChat mode complete...");
            return;
        } else {
            buffer += key;
            door_write_raw(std::string_view(&key, 1));
            // The 79th character triggers the wrap. If the last space is at index 70, the 8
            // characters after it are erased, a new line starts and they are written again there.
            // Without a space the full line stays as it is and the next key starts a new one.
            if (buffer.size() > 78) {
                const std::size_t space = buffer.rfind(' ');
                if (space == std::string::npos) {
                    buffer.clear();
                    door_write_raw_line("");
                } else {
                    buffer = buffer.substr(space + 1);
                    door_backspace(static_cast<int>(buffer.size()));
                    door_write_raw_line("");
                    door_write_raw(buffer);
                }
            }
        }
    }
}

void door_five_minute_warning() {
    // The code is "|15" and the 5 after it is the text, so the line reads "5 minutes remaining".
    door_write_line("|CR|12* |14You have |155 |14minutes remaining.");
}

void door_time_expired() {
    session_ending(SessionEnd::time_up);
    door_write_line("|CR|12* |14You have |150 |14minutes remaining.");
    door_end(SessionEnd::time_up);
}

void door_kick() {
    door_end(SessionEnd::kicked);
}

void door_shell() {
    // Only the operator at a real terminal may shell out.
    if (!operator_console() || !session.console) return;
    door_write_line("|CR|12* |14Sysop has shelled to the OS...");
    door_flush_output();  // the caller sees it while the shell runs
    screen_save();
    present_console();
    // The prompt goes on the screen the shell really runs on: a terminal
    // leaves the door's full-screen picture for its normal screen there. The
    // caller keeps the picture they had.
    session.backend->suspend();
    session.backend->show_before_shell("Type \"EXIT\" to return to door...\r\n");
    run_operator_shell();
    session.backend->resume();
    // This must come before screen_restore, which places the cursor relative to the window.
    // Starting at 1,1 leaves the saved position unchanged, and ending at row 24 keeps the status
    // row outside.
    session.console->set_window(1, 1, 80, 24);
    screen_restore();
    // The time went on while the shell ran, so the restored picture may show an old figure.
    if (session.hooks.draw_status_line) session.hooks.draw_status_line(session.status_help_form);
    door_write_line("|12* |14Sysop has returned from shell...");
}
