#include "game/backroom.h"

#include <string>
#include <vector>

#include "data/bar_file.h"
#include "data/cp437_text.h"
#include "data/player_file.h"
#include "door/input.h"
#include "door/output.h"
#include "door/random.h"
#include "game/activity_text.h"
#include "game/ads.h"
#include "game/mail.h"
#include "game/prompts.h"

const BarRegular bar_regulars[8] = {
    {"Hadley Crisp", "I'm gunna write my own BBS software!"},
    {"Zorbin", "My door game will be the BOMB, that is, if I ever write it!"},
    {"Felix Dunmore", "Thank you for supporting Quorvex Software."},
    {"The Wombat", "Where's my darn player edittor???"},
    {"Nuisance", "Why do I only have 3 users on my BBS?"},
    {"Petunia", "Hey guys! How's it goin?"},
    {"Edna", "If I told you I loved you, I lied."},
    {"Rex Mogul", "Please buy my crappy software!"},
};

namespace {

constexpr int kSayLength = 70;

void add_entry(std::string_view speaker, std::string_view said) {
    check_io(bar_add_entry(kBarFileName, speaker, said), "write", kBarFileName);
}

}  // namespace

void bar_separator() {
    std::string rule = "|08";
    for (int i = 0; i < 70; ++i) rule += "─"_cp;
    door_write(rule);
    blank_line();
}

void bar_listen() {
    door_clear_screen();
    check_io(bar_create_if_missing(kBarFileName), "create", kBarFileName);
    door_write_line("|09You listen for a little while, and hear: ");
    bar_separator();
    std::vector<std::string> lines;
    check_io(bar_read_lines(kBarFileName, lines), "read", kBarFileName);
    // A speaker line holds the alias as stored; a background in it ends with
    // the line, so the words said below are not painted in it.
    for (const std::string& line : lines) door_write_line(with_background_ended(line));
    bar_separator();
    door_write("|11Say Something? |03");
    door_write("N");
    char key = door_get_hot_key("\rYN", false);
    last_key = key == 'Y' ? 'Y' : 'N';
    door_write_line(key == 'Y' ? "\b|09Yeah!!" : "\b|09Nope!!");
    if (key == 'Y') bar_say();
}

void bar_say() {
    door_write_line("|11Tell us what's on your mind.");
    door_set_color(15, 1);
    std::string text = without_screen_codes(door_read_line(0, kSayLength, ALLOWED_EXTENDED, ""));
    // The white on blue is the input line's alone: the backroom that follows
    // is not cleared or drawn in it.
    door_set_color(7, 0);
    add_entry(concat({"|01- |03", player.game_name.str()}),
              concat({"|09", followed_by_code(text, "|16")}));
    // One seed per speech: whether a regular chimes in and which one are
    // two draws of the same sequence.
    random_seed_from_clock();
    if (random_below(5) == 2) {
        const BarRegular& r = bar_regulars[random_below(8)];
        add_entry(concat({"|01- |03", r.name}), concat({"|01", r.line, "|16"}));
    }
}

void backroom_menu() {
    for (;;) {
        deliver_waiting_mail();
        show_screen(1, "BACKANSI");
        door_write("|15Q|09uick|15! W|09hat do you want to do|15: |01");
        char key = door_get_hot_key("12CJQ!", true);
        last_key = key;
        switch (key) {
            case '1':
                change_bbs_name();
                break;
            case '2':
                change_game_name();
                break;
            case 'J':
                bar_listen();
                break;
            case '!':
                burnout();
                break;
            case 'Q':
                return;
            default:
                break;
        }
    }
}
