#include "game/work.h"

#include <string>

#include "data/player_file.h"
#include "data/screens.h"
#include "door/input.h"
#include "door/output.h"
#include "door/random.h"
#include "game/mail.h"
#include "game/new_day.h"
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
        field = add_clamped(field, random_below(gain_below));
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

void finish_event() {
    chore_upkeep();
    blank_line();
    press_any_key();
}

void change(std::int32_t& field, std::int32_t by) {
    field = add_clamped(field, by);
}

}  // namespace

void work_header() {
    door_clear_screen();
    door_write_line("|01                              Doing Sysop Work!");
    blank_line();
}

void sysop_work_menu() {
    for (;;) {
        deliver_waiting_mail();
        show_screen(1, "WORKMENU");
        door_goto_xy(23, 13);
        door_write_raw(decimal(player.work_left));
        door_goto_xy(16, 21);
        door_set_foreground(1);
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
    door_goto_xy(10, 8);
    door_write_line("|07128|08K RAM");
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
    int e = random_below(9) + 1;
    event(3, "CHAT" + std::to_string(e));
    switch (e) {
        case 1:
            change(player.subscribers, 1);
            break;
        case 2:
            change(player.users, 5);
            break;
        case 3:
            change(player.subscribers, 5);
            break;
        case 4:
            change(player.users, -5);
            break;
        case 7:
            change(player.money, 100);
            break;
        case 9:
            change(player.users, 10);
            break;
        default:
            break;
    }
    finish_event();
}

void chore_answer_ads() {
    int e = random_below(5) + 1;
    switch (e) {
        case 1:
            event(4, "ADS1");
            change(player.users, random_below(5));
            break;
        case 2:
            event(4, "ADS2");
            change(player.subscribers, 10);
            break;
        case 3:
            event(4, "ADS3");
            change(player.subscribers, -20);
            break;
        case 4:
            if (player.money > 5000) {
                event(4, "ADS4A");
                change(player.money, -5000);
                change(player.subscribers, 150);
            } else {
                event(4, "ADS4B");
            }
            break;
        default:
            event(4, "ADS5");
            break;
    }
    finish_event();
}

void chore_spy() {
    int e = random_below(10) + 1;
    std::string section = "SPY" + std::to_string(e);
    if (e == 3) section = player.cd_roms >= 3 ? "SPY3A" : "SPY3B";
    if (e == 6) section = player.doors == 0 ? "SPY6A" : "SPY6B";
    event(5, section);
    switch (e) {
        case 1:
            change(player.subscribers, 1);
            break;
        case 2:
            change(player.users, -1);
            break;
        case 4:
            change(player.work_left, -1);
            break;
        case 5:
            change(player.users, -5);
            break;
        case 7:
            change(player.money, 100);
            break;
        case 9:
            change(player.subscribers, -1);
            break;
        case 10:
            change(player.ram, 1);
            break;
        default:
            break;
    }
    finish_event();
}

void chore_read_messages() {
    int e = random_below(9) + 1;
    event(2, "MSG" + std::to_string(e));
    switch (e) {
        case 1:
            change(player.mail_waiting, 4);
            break;
        case 2:
            change(player.users, 5);
            break;
        case 6:
        case 8:
            change(player.subscribers, 3);
            break;
        case 7:
            change(player.users, 10);
            break;
        case 9:
            change(player.users, -2);
            change(player.subscribers, -3);
            break;
        default:
            break;
    }
    finish_event();
}
