/*
 * Runs the sysop's work screen: a loop draws the menu, takes one key and calls one chore, until Q
 * leads back to the caller. Housekeeping chores set their flag in chore_flags, so a repeat in the
 * same run only shows a notice. Random events draw a section name, show that screen and then apply
 * the table rows that carry the same name. Both kinds change the shared player record through
 * add_clamped, and chore_upkeep follows once the change is made.
 */
#include "game/work.h"

#include <string>
#include <string_view>

#include "data/player_file.h"
#include "door/input.h"
#include "door/output.h"
#include "door/random.h"
#include "game/mail.h"
#include "game/new_day.h"
#include "game/prompts.h"
#include "game/state.h"
#include "text/ascii.h"

ChoreFlags chore_flags;

namespace {

constexpr const char* kOnceADay = "|11You only need to do this once a day.";

// A housekeeping chore: done once per run, two lines of story and a gain.
void housekeeping(bool& done, const char* first, const char* second, std::int32_t& field,
                  std::int32_t gain_below) {
    work_header();
    if (done) {
        door_write_line(kOnceADay);
    } else {
        done = true;
        door_write_line(first);
        door_write_line(second);
        // The draw starts at 0: with gain_below 20 the gain is 0 to 19, so a chore may bring
        // nothing.
        field = add_clamped(field, random_below(gain_below));
        // Stays inside this branch, so asking for a finished chore again skips the upkeep as well
        // as the gain.
        chore_upkeep();
    }
    blank_line();
    press_any_key();
}

// A random event: its screen from `file`, then its change, then the upkeep.
void event(int file, const std::string& section) {
    work_header();
    show_screen(file, section);
}

// The closing half of an event, kept apart from event() so that the changes fall between the
// screen and the upkeep.
void finish_event() {
    chore_upkeep();
    blank_line();
    press_any_key();
}

void change(std::int32_t& field, std::int32_t by) {
    field = add_clamped(field, by);
}

// What a random event's screen section does to the player: `field` changes
// by `by` (or, for a drawn change, by random_below(by), drawn after the
// screen). A section may have several rows, or none.
struct Outcome {
    // Compared as a whole name, so a row for "SPY1" does not fire for "SPY10".
    std::string_view section;
    // A pointer to member names the field without naming a player, which lets the tables be
    // constexpr; random_event applies it to the global player.
    std::int32_t PlayerRecord::*field;
    std::int32_t by;
    bool drawn = false;
};

using P = PlayerRecord;

// CHAT5, CHAT6 and CHAT8 have no row: they show their story and change nothing.
constexpr Outcome kChatOutcomes[] = {
    {"CHAT1", &P::subscribers, 1}, {"CHAT2", &P::users, 5},   {"CHAT3", &P::subscribers, 5},
    {"CHAT4", &P::users, -5},      {"CHAT7", &P::money, 100}, {"CHAT9", &P::users, 10},
};

// ADS4A is a trade in two rows, 5000 money for 150 subscribers. ADS1 is a drawn change of 0 to 4
// users.
constexpr Outcome kAdsOutcomes[] = {
    {"ADS1", &P::users, 5, true}, {"ADS2", &P::subscribers, 10},   {"ADS3", &P::subscribers, -20},
    {"ADS4A", &P::money, -5000},  {"ADS4A", &P::subscribers, 150},
};

constexpr Outcome kSpyOutcomes[] = {
    {"SPY1", &P::subscribers, 1}, {"SPY2", &P::users, -1},  {"SPY4", &P::work_left, -1},
    {"SPY5", &P::users, -5},      {"SPY7", &P::money, 100}, {"SPY9", &P::subscribers, -1},
    {"SPY10", &P::ram, 1},
};

constexpr Outcome kMessageOutcomes[] = {
    {"MSG1", &P::mail_waiting, 4}, {"MSG2", &P::users, 5},       {"MSG6", &P::subscribers, 3},
    {"MSG7", &P::users, 10},       {"MSG8", &P::subscribers, 3}, {"MSG9", &P::users, -2},
    {"MSG9", &P::subscribers, -3},
};

// The random event `section` of screen file `file`: its screen, what its
// rows do to the player, the upkeep and the key wait.
template <std::size_t N>
void random_event(int file, const std::string& section, const Outcome (&outcomes)[N]) {
    event(file, section);
    for (const Outcome& o : outcomes) {
        // The loop goes on after a match because a section such as MSG9 has two rows, and both
        // must be applied.
        if (o.section != section) continue;
        change(player.*o.field, o.drawn ? random_below(o.by) : o.by);
    }
    finish_event();
}

}  // namespace

void work_header() {
    door_clear_screen();
    door_write_line("|01                              Doing Sysop Work!");
    blank_line();
}

// Each pass draws the whole menu again, since a chore leaves its own screen behind.
void sysop_work_menu() {
    for (;;) {
        deliver_waiting_mail();
        show_screen(1, "WORKMENU");
        // Column first, then row: the number is written into the WORKMENU screen, so this position
        // has to move whenever that screen's layout does.
        door_goto_xy(23, 13);
        door_write_raw(decimal(player.work_left));
        door_goto_xy(16, 21);
        door_set_foreground(1);
        // With no work left only Q is offered. The chores do not test work_left themselves, so
        // this key list is what holds them back.
        char key = door_get_hot_key(player.work_left > 0 ? "123456789Q" : "Q", true);
        last_key = key;
        switch (key) {
            case '1':
                chore_virus_scan();
                break;
            case '2':
                chore_pack_drive();
                break;
            case '3':
                chore_pack_users();
                break;
            case '4':
                chore_clean_computer();
                break;
            case '5':
                chore_check_uploads();
                break;
            case '6':
                chore_chat();
                break;
            case '7':
                chore_answer_ads();
                break;
            case '8':
                chore_spy();
                break;
            case '9':
                chore_read_messages();
                break;
            default:
                return;
        }
    }
}

void chore_pack_drive() {
    housekeeping(chore_flags.drive_packed,
                 "|03You pack your hard drive, and fix some corrupted files.",
                 "It makes things run smoother, and you get more users.", player.users, 20);
}

void chore_pack_users() {
    housekeeping(chore_flags.users_packed,
                 "|03You pack your users file, and remove the people that haven't called",
                 "in months. Your users can login faster now, and love it!", player.users, 20);
}

void chore_clean_computer() {
    housekeeping(chore_flags.computer_cleaned,
                 "|03You turn off your machine, pull the lid off, and clean the dust",
                 "out of it. Your computer suffers from heat stroke less often now.", player.users,
                 5);
}

void chore_check_uploads() {
    housekeeping(chore_flags.uploads_checked,
                 "|03You take some time to make sure that your new uploads are shareware",
                 "and scan them for virii.", player.subscribers, 10);
}

// Expects the cursor on row 4, which chore_virus_scan arranges with the two heading lines and one
// blank line. The counter is later overwritten at a fixed place, so a line added or removed before
// it, here or in the caller, shifts it off row 8.
void scanner_animation() {
    door_write("|07C:\\>");
    for (const char* letter : {"S", "C", "A", "N"}) {
        game_delay(100);
        door_write(letter);
    }
    game_delay(200);
    blank_line();
    game_delay(600);
    // The banner line and an empty line put the RAM counter on row 8.
    door_write_line(
        "|01|16Zep-Scan 2.41|07 - |03virus scanner for BBS systems, |11(c) 2000 |03by the Zep-Scan "
        "crew");
    blank_line();
    door_write_line("|05Scanning memory for critical viruses.");
    game_delay(300);
    door_write_line("|13Scanning |0764|08K RAM");
    game_delay(700);
    // "Scanning " fills columns 1 to 9, so the number starts in column 10. "128K RAM" is written
    // in full because it is one character longer than "64K RAM".
    door_goto_xy(10, 8);
    door_write_line("|07128|08K RAM");
    // These amounts have three digits like 128, so only the digits are replaced and "K RAM" stays.
    // Each write ends the line, hence the new cursor move every time.
    for (const char* amount : {"|07256", "|07512", "|07640"}) {
        game_delay(700);
        door_goto_xy(10, 8);
        door_write_line(amount);
    }
    game_delay(800);
    blank_line();
}

void chore_virus_scan() {
    if (chore_flags.virus_scanned) {
        work_header();
        door_write_line(kOnceADay);
    } else {
        chore_flags.virus_scanned = true;
        work_header();
        blank_line();
        scanner_animation();
        // One draw from 0 to 9 decides: 2 costs 10 megs, 6 gains 10, and the other eight values
        // bring 5 users.
        int r = random_below(10);
        if (r == 2) {
            door_write_line("|04OH NO! |12VIRUS |04found! You lose 10 megs.");
            change(player.hard_drive, -10);
        } else if (r == 6) {
            door_write_line(
                "|04OH NO! |12VIRUS |04found! You capture it before it gets loose, and get 10");
            door_write_line("megs for your quick reaction!");
            change(player.hard_drive, 10);
        } else {
            door_write_line("|02All clear! No virus infections found.");
            change(player.users, 5);
        }
        chore_upkeep();
    }
    blank_line();
    press_any_key();
}

void chore_chat() {
    random_event(3, "CHAT" + std::to_string(random_below(9) + 1), kChatOutcomes);
}

void chore_answer_ads() {
    const int e = random_below(5) + 1;
    std::string section = "ADS" + std::to_string(e);
    // The offer needs more than 5000 because the ADS4A row takes 5000: with 5001 the player keeps
    // 1, while exactly 5000 gives ADS4B, which has no row.
    if (e == 4) section = player.money > 5000 ? "ADS4A" : "ADS4B";
    random_event(4, section, kAdsOutcomes);
}

void chore_spy() {
    const int e = random_below(10) + 1;
    std::string section = "SPY" + std::to_string(e);
    // Sections 3 and 6 only choose which story fits the player's BBS; none of their four variants
    // has a row in kSpyOutcomes.
    if (e == 3) section = player.cd_roms >= 3 ? "SPY3A" : "SPY3B";
    if (e == 6) section = player.doors == 0 ? "SPY6A" : "SPY6B";
    random_event(5, section, kSpyOutcomes);
}

void chore_read_messages() {
    random_event(2, "MSG" + std::to_string(random_below(9) + 1), kMessageOutcomes);
}
