#include "game/play.h"

#include "data/player_file.h"
#include "data/player_lock.h"
#include "door/input.h"
#include "door/output.h"
#include "door/random.h"
#include "game/activity_text.h"
#include "game/league_view.h"
#include "game/mail.h"
#include "game/main_menu.h"
#include "game/new_day.h"
#include "game/news.h"
#include "game/prompts.h"
#include "game/ranking.h"
#include "game/state.h"
#include "platform/program_exit.h"

void load_game_data() {
    check_news_day();
    user_message_count = count_user_messages();
    load_catalogues();
}

void closing_sequence() {
    save_and_rank();
    list_sysops();
    blank_line();
    door_write_line("                      |01Thank you for using |09Zepboard|15!");
    blank_line();
    game_delay(400);
    door_write("|01Closing |09Zepboard |01Game. Please wait, |03" +
               with_background_ended(player.game_name.str()));
    game_delay(400);
    // Saved with the ranking already; again only if something changed since.
    save_player_if_changed(caller_key());
    door_write(" |15. |11. |03. |09Click |01!");
    blank_line();
}

namespace {

// The caller's hold on their player while this node plays it.
PlayerNodeLock caller_node;

// Claims the caller's player for this node, or ends the session (nothing
// read or written) when another node plays it now.
void claim_caller_node() {
    bool held = false;
    check_io(caller_node.claim(kPlayingLockFileName, caller_key(), held), "lock",
             kPlayingLockFileName);
    if (held) return;
    blank_line();
    door_write_line("|12You are already playing Zepboard on another node|15.");
    end_game_session(SessionEnd::already_playing);
}

void play() {
    read_today();
    random_seed_from_clock();
    show_screen(1, "INTRO");
    load_game_data();
    league_session_start();
    quit_requested = false;

    open_player_file();
    claim_caller_node();
    enter_game();
    press_any_key();

    // A record made by the editor, or one whose alias was cleared, gets an
    // alias before play goes on (saved with it at once, like a new one).
    if (player.game_name.empty()) {
        show_screen(1, "NEWALIAS");
        read_alias_on_form();
    }
    network_text = player.networked ? "Yes" : "No";

    view_news();
    deliver_waiting_mail();
    while (!quit_requested) main_menu_pass();
    closing_sequence();
    session_ending(SessionEnd::quit);
}

}  // namespace

void end_of_session() {
    // Quit has saved in the closing sequence; every other end that keeps
    // progress saves here, under the lock, found again by name.
    if (player_in_play && session.end_reason != SessionEnd::quit &&
        session_end_keeps_progress(session.end_reason))
        save_player(caller_key());
    // The league hears of the standings of every end but a fatal one (whose
    // files may be what failed).
    if (session.end_reason != SessionEnd::fatal) league_session_end();
    player_in_play = false;
    caller_node.release();
}

void game_session() {
    player_in_play = false;
    session.end_reason = SessionEnd::running;
    try {
        play();
    } catch (const ProgramEnd& end) {
        if (end.exit_code != 0) session.end_reason = SessionEnd::fatal;
        end_of_session();
        throw;
    }
    end_of_session();
}
