#include "game/play.h"

#include "data/player_file.h"
#include "data/screens.h"
#include "door/input.h"
#include "door/output.h"
#include "door/random.h"
#include "game/activity_text.h"
#include "game/mail.h"
#include "game/main_menu.h"
#include "game/new_day.h"
#include "game/news.h"
#include "game/ranking.h"
#include "game/state.h"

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
    save_player();
    door_write(" |15. |11. |03. |09Click |01!");
    blank_line();
}

void game_session() {
    read_today();
    random_seed_from_clock();
    show_screen(1, "INTRO");
    load_game_data();
    quit_requested = false;

    open_player_file();
    enter_game();
    press_any_key();

    // A record made by the editor, or one whose alias was cleared, gets an
    // alias before play goes on.
    if (player.game_name.empty()) {
        show_screen(1, "NEWALIAS");
        while (player.game_name.empty()) {
            door_goto_xy(7, 8);
            door_set_color(14, 1);
            player.game_name.set(without_screen_codes(door_read_line(0, 35, ALLOWED_EXTENDED, "")));
        }
        // The field's colours end with it: the news is not cleared in blue.
        door_set_color(7, 0);
    }
    network_text = player.networked ? "Yes" : "No";

    view_news();
    deliver_waiting_mail();
    while (!quit_requested) main_menu_pass();
    closing_sequence();
}
