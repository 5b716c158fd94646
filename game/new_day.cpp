#include "game/new_day.h"

#include "data/cp437_text.h"
#include "data/game_day.h"
#include "data/player_file.h"
#include "door/input.h"
#include "door/output.h"
#include "door/random.h"
#include "door/session.h"
#include "game/activity_text.h"
#include "game/mail.h"
#include "game/news.h"
#include "game/prompts.h"
#include "game/state.h"
#include "game/sysop_log.h"
#include "platform/program_exit.h"

namespace {

constexpr int kFieldColumn = 7;
constexpr int kFieldRow = 8;
// The row below the forms where a refused alias is explained.
constexpr int kRefusalRow = 13;

// Reads a form field at column 7, row 8 until the answer shows something: an
// empty answer, or one of colour codes and spaces alone, is asked again (the
// typed codes are wiped from the field first). The form leaves the field's
// colours set (a background among them); they end with the field, so the
// next screen is not cleared or written in them.
std::string read_form_field(int max_length, const std::string& allowed) {
    std::string answer;
    for (;;) {
        door_goto_xy(kFieldColumn, kFieldRow);
        std::string raw = door_read_line(0, max_length, allowed, "");
        answer = without_screen_codes(raw);
        if (!shows_nothing(answer)) break;
        door_goto_xy(kFieldColumn, kFieldRow);
        door_write_raw(std::string(raw.size(), ' '));
    }
    door_set_color(7, 0);
    return answer;
}

// After a refused alias: the reason below the form, and the field emptied
// in its own colours for the next answer.
void refuse_form_alias(std::size_t typed_length) {
    door_goto_xy(3, kRefusalRow);
    door_write("|12Another player already goes by that name. Please choose another.");
    door_set_color(14, 1);
    door_goto_xy(kFieldColumn, kFieldRow);
    door_write_raw(std::string(typed_length, ' '));
}

void clear_refusal_line() {
    door_set_color(7, 0);
    door_goto_xy(1, kRefusalRow);
    door_write_raw(std::string(79, ' '));
}

}  // namespace

SaveResult read_alias_on_form() {
    bool refused = false;
    for (;;) {
        player.game_name.set(read_form_field(35, ALLOWED_EXTENDED));
        const SaveResult result = save_player_with_unique_alias(caller_key());
        if (result != SaveResult::name_taken) {
            if (refused) clear_refusal_line();
            return result;
        }
        refused = true;
        refuse_form_alias(player.game_name.str().size());
    }
}

void set_starting_equipment(PlayerRecord& r) {
    r.cpu_name.set("8088");
    r.bbs_software.set("RBBS");
    r.users = 10;
    r.subscribers = 0;
    r.nodes = 1;
    r.money = 100;
    r.ram = 1;
    r.hard_drive = 10;
    r.modem_speed = 14400;
    r.can_run_better = false;
    r.max_nodes = 1;
    r.max_ram = 1;
    r.nodes_waiting = 0;
}

void enter_game() {
    // Found and read under one hold of the shared lock.
    SlotSearch where = find_and_load_caller(caller_key());
    blank_line();
    if (where.found == 0 && where.free_slot == 0) {
        door_write_line("Sorry, Full Game Today! Maybe some other time!");
        end_game_session(SessionEnd::game_full);
    }
    if (where.found != 0) {
        player_in_play = true;
        if (player.last_day_played != today_day_of_week) start_new_day();
        return;
    }
    new_player_record(where.free_slot, caller_key());
    set_up_new_bbs();
}

void set_up_new_bbs() {
    press_any_key();
    door_clear_screen();
    door_write_line("|01Welcome to Zepboard|15!");
    blank_line();
    door_write("|03Do you want to set up a Zep-BBS|15? ");
    if (!ask_yes_no('Y')) end_game_session(SessionEnd::quit);  // nothing in play to save

    game_delay(400);
    show_screen(1, "NEWPLAYER");
    player.bbs_name.set(read_form_field(25, ALLOWED_PRINTABLE));
    set_starting_equipment(player);
    player.expert_mode = false;
    player.mail_waiting = 10;
    player.work_left = 20;
    player.ads_placed = 0;

    // The new BBS is saved as soon as its alias is accepted, so the other
    // players can mail it and see it on the list at once, and a caller who
    // hangs up now is not set up (nor announced) a second time.
    show_screen(1, "NEWALIAS");
    if (read_alias_on_form() == SaveResult::file_full) {
        // Another node took the last free slot meanwhile.
        blank_line();
        door_write_line("Sorry, Full Game Today! Maybe some other time!");
        end_game_session(SessionEnd::game_full);
    }
    player_in_play = true;
    log_caller_event("new player");
    send_system_mail(player.game_name.str(), kWelcomeSender,
                     "Welcome to the game! I hope you enjoy it!");
    news_append_item({"|11" + player.bbs_name.str() + "|16|03 came online today|08!"});
    door_goto_xy(8, 12);
}

void start_new_day() {
    if (player.subscribers < 1) player.subscribers = 1;
    if (player.users < 10) player.users = 10;
    std::int32_t converts = player.users / 5;
    player.subscribers = add_clamped(player.subscribers, static_cast<std::int64_t>(converts) + 15);
    player.users -= converts;
    player.money = add_clamped(player.money, 3 * static_cast<std::int64_t>(player.subscribers));
    player.ads_placed = 0;
    bool lines_failed = false;
    if (player.nodes_waiting != 0) {
        if (random_below(10) + 1 == 7) {
            lines_failed = true;
        } else {
            player.nodes = add_clamped(player.nodes, player.nodes_waiting);
            player.nodes_waiting = 0;
        }
    }
    player.work_left = random_below(20) + 1;
    player.mail_waiting = random_below(15) + 1;
    // The day is complete before the caller is asked for a key, so a caller
    // who hangs up at that pause keeps the whole of it (and the letter).
    if (lines_failed) phone_company_failed();
}

void phone_company_failed() {
    send_system_mail(player.game_name.str(), kPhoneCompanySender,
                     "We're sorry, but we couldn't install your lines today.");
    news_append_item({"|03The phone co. didn't hook up |11" +
                      with_background_ended(player.game_name.str()) + "'s |03phone lines today"});
    press_any_key();
}

void wipe_out_bbs() {
    set_starting_equipment(player);
    player.ads_placed = 5;
    news_append_item({std::string("|15«|07«|08« |12"_cp) + player.bbs_name.str() +
                      std::string("|16|04 got wiped out today! |08»|07»|15»"_cp)});
}

void chore_upkeep() {
    player.work_left = add_clamped(player.work_left, -1);
    if (player.users < 1) player.users = 10;
    if (player.money < 0) player.money = 0;
    if (player.subscribers < 0) player.subscribers = 0;
    if (static_cast<std::int64_t>(player.users) + player.subscribers >
        static_cast<std::int64_t>(player.nodes) * 200) {
        std::int32_t lost = random_below(player.subscribers / 5) + 1;
        blank_line();
        door_write_line("|04You need more nodes|12! |04You just lost |12" + std::to_string(lost) +
                        "|04subscribers|12!");
        player.subscribers -= lost / 2;
        player.users -= lost / 2;
    } else if (random_below(2) == 1) {
        player.money = add_clamped(player.money, random_below(player.subscribers));
    } else {
        player.mail_waiting = add_clamped(player.mail_waiting, random_below(2));
    }
}

void apply_user_response(const UserMessage& message, int response) {
    if (apply_response_effect(player, message, response) == ResponseEffect::wipe_out)
        wipe_out_bbs();
}
