/*
 * Draws the main menu and carries out one choice per call. main_menu_pass delivers mail, lifts
 * counters that are too low, draws the panel and the box unless expert mode is on, then reads a
 * key and passes it to run_choice. It does not loop: quitting only sets `quit_requested`, and the
 * expert switch shows at the next pass. Panel, box and cursor share fixed rows and columns, so
 * moving one means moving the others.
 */
#include "game/main_menu.h"

#include <string>

#include "data/cp437_text.h"
#include "data/player_file.h"
#include "data/screens.h"
#include "door/input.h"
#include "door/output.h"
#include "game/activity_text.h"
#include "game/ads.h"
#include "game/backroom.h"
#include "game/help.h"
#include "game/league_view.h"
#include "game/mail.h"
#include "game/news.h"
#include "game/ranking.h"
#include "game/state.h"
#include "game/store.h"
#include "game/user_messages.h"
#include "game/work.h"
#include "text/ascii.h"

namespace {

// The alias may be 35 characters long, but its row of the panel has room for
// 33 from column 48: a longer one is cut there instead of running onto the
// next row and pushing the whole panel down under the menu box.
constexpr int kAliasRoom = 33;

std::string alias_on_panel(const std::string& alias) {
    // Measured without colour codes, so an alias with 33 visible characters passes unchanged
    // however many codes it holds.
    return static_cast<int>(strip_codes(alias).size()) > kAliasRoom ? fit_width(alias, kAliasRoom)
                                                                    : alias;
}

// The game's name in block letters, three rows of 25 columns.
constexpr std::string_view kTitle[3] = {
    " ══╗╔══╔═╗╔╗ ╔═╗╔═╗╔═╗╦═╗"_cp,
    " ╔═╝╠═ ╠═╝╠╩╗║ ║╠═╣╠╦╝║ ║"_cp,
    " ╚══╚══╩  ╚═╝╚═╝╩ ╩╩╚═╩═╝"_cp,
};

// Placed by absolute position into the space right of the panel, so it has to be drawn after
// show_status_panel. It starts at column 37, row 3, and ends at row 11, or row 12 in a league.
void draw_menu_box() {
    static constexpr std::string_view kBox[9] = {
        "|11═|03═|11═|07═|15═|07═|11═|03═|11═════════════════════════════════"_cp,
        "|03[|11R|03]|07ead Mail        |03[|11L|03]|07ist Sysops"_cp,
        "|03[|11W|03]|07ork on BBS      |03[|11I|03]|07nstructions"_cp,
        "|03[|11P|03]|07lace an ad      |03[|11M|03]|07ake Announcement"_cp,
        "|11═════════════════|03═|11═|07═|15═|07═|11═|03═|11═════════════════"_cp,
        "|03[|11S|03]|07end Mail        |03[|11C|03]|07omputer Store"_cp,
        "|03[|11V|03]|07iew News        |03[|11B|03]|07ackRoom"_cp,
        "|03[|11X|03]|07-Pert Mode      |03[|11Q|03]|07uit"_cp,
        "|11═════════════════════════════════|03═|11═|07═|15═|07═|11═|03═|11═|07"_cp,
    };
    // Stops before the ninth entry, the bottom rule, whose row is not settled until the league has
    // been checked.
    for (int i = 0; i < 8; ++i) {
        door_goto_xy(37, 3 + i);
        door_write_line(kBox[i]);
    }
    // In a league the box grows by the league's row above its bottom rule.
    int bottom = 11;
    if (league_active()) {
        // The league's row takes row 11 and the increment moves the bottom rule to row 12, just
        // above the prompt in row 13.
        door_goto_xy(37, bottom++);
        door_write_line("|03[|11G|03]|07lobal League Standings");
    }
    door_goto_xy(37, bottom);
    door_write_line(kBox[8]);
}

// The activities of the menu keys; "?" does nothing, and the next pass
// redraws the menu.
void run_choice(char key) {
    switch (key) {
        case 'L':
            // Saved and ranked first, so that the list shows this player's present figures.
            save_and_rank();
            list_sysops();
            break;
        case 'I':
            help_menu();
            break;
        case 'M':
            make_announcement();
            break;
        case 'V':
            view_news();
            break;
        case 'X':
            player.expert_mode = !player.expert_mode;
            break;
        case 'Q':
            // Only a request: the code that calls main_menu_pass has to look at the flag and stop.
            quit_requested = true;
            break;
        case 'R':
            read_user_messages();
            break;
        case 'W':
            sysop_work_menu();
            break;
        case 'P':
            place_ad();
            break;
        case 'S':
            // send_player_mail does not clear the screen itself, so it is done here.
            door_clear_screen();
            send_player_mail();
            break;
        case 'C':
            computer_store();
            break;
        case 'B':
            backroom_menu();
            break;
        case 'G':
            // show_league_standings reads the league config without a test, so the check stays
            // here although the key is not offered outside a league.
            if (league_active()) show_league_standings();
            break;
        default:
            break;
    }
}

}  // namespace

// Writes whole lines from the cursor down, so it expects a cleared screen. Each value on the left,
// with the blanks after it, fills 13 columns: work left takes 3 plus 10 blanks, subscribers 8 plus
// 5. A change to one width needs the opposite change in its blanks, or the frame to the right
// shifts.
void show_status_panel() {
    const PlayerRecord& p = player;
    // Ending the name's background keeps a colour chosen by the player from running into the rows
    // below. The alias in the next row is treated the same way.
    door_write_line(
        std::string(
            "|09╔╦╦╦╦|01╦|09╦|07╦|15╦|07╦|09╦|01╦|09╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╗ BBS Name |01■ |15"_cp) +
        with_background_ended(p.bbs_name.str()));
    door_write_line(
        std::string(
            "|09╠╬|23|09 |08┌|15───────────────────────────┐ |16|09╬╣    Sysop |01■ |15"_cp) +
        with_background_ended(alias_on_panel(p.game_name.str())));
    door_write_line("|09╠|01╣|01|23 |08│|15┌|08─────────────────────────┐|15│ |16|09╬╣"_cp);
    // Each title row must stay 25 columns wide to meet the inner frame on both sides.
    for (int i = 0; i < 3; ++i)
        door_write_line(std::string("|09╠|01╣|01|23 |08│|15│"_cp) + (i == 0 ? "|09" : "|01") +
                        std::string(kTitle[i]) + std::string("|08│|15│ |16|09╬╣"_cp));
    door_write_line("|09╠|01╣|01|23 |08│|15└─────────────────────────|08┘|15│ |16|09╬╣"_cp);
    door_write_line(std::string("|09╠|01╣|01|23 |08│   |01Work Left|09■ |15"_cp) +
                    decimal_fitted(p.work_left, 3) + std::string("          |15│ |16|09╬╣"_cp));
    door_write_line(std::string("|09╠|01╣|01|23 |08│ |01Unread Mail|09■ |15"_cp) +
                    decimal_fitted(p.mail_waiting, 3) + std::string("          |15│ |16|09╬╣"_cp));
    door_write_line(std::string("|09╠|01╣|01|23 |08│ |01Subscribers|09■ |15"_cp) +
                    decimal_fitted(p.subscribers, 8) + std::string("     |15│ |16|09╬╣"_cp));
    door_write_line(std::string("|09╠|01╣|23 |08│       |01Users|09■ |15"_cp) +
                    decimal_fitted(p.users, 8) + std::string("     |15│ |16|09╬╣"_cp));
    door_write_line(std::string("|09╠|01╣|23 |08│       |01Modem|09■ |15"_cp) +
                    decimal_fitted(p.modem_speed, 6) + std::string("       |15│ |16|09╬╣ "_cp));
    // This is the panel's 13th row. The words "Enter your choice:" fill columns 37 to 54, and
    // main_menu_pass later puts the cursor behind them.
    door_write_line(std::string("|09╠|01╣|23 |08│       |01Nodes|09■ |15"_cp) +
                    decimal_fitted(p.nodes, 7) + std::string("      |15│ |16"_cp) +
                    std::string("|09╬╣ |15E|09n|01ter |15y|09o|01ur |15c|09h|01oice|15:"_cp));
    door_write_line(std::string("|09╠|01╣|23 |08│         |01RAM|09■ |15"_cp) +
                    decimal_fitted(p.ram, 8) + std::string("     |15│ |16|09╬╬╦╦╦|01╦"_cp) +
                    std::string("|09╦|07╦|15╦|07╦|09╦|01╦|09╦╦╦╦╦╦╦╦╦╦╦╦╦╦╗"_cp));
    door_write_line(std::string("|09╠|01╣|23 |08│    |01HDD Size|09■ |15"_cp) +
                    decimal_fitted(p.hard_drive, 8) + std::string("     |15│ |08┌|15──────"_cp) +
                    std::string("────────────────┐ |16|09╬╣"_cp));
    // The network's name comes from the shared `network_text` and not from the player record, so
    // it has to be up to date before the panel is drawn.
    door_write_line(std::string("|09╠|01╣|23 |08│     |01Network|09■ |15"_cp) +
                    fit_width(network_text, 4) + std::string("         |15│ |08│ |01BBS S"_cp) +
                    std::string("oftware         |15│ |16|09╬╣"_cp));
    door_write_line(std::string("|09╠|01╣|23 |08│       |01Doors|09■ |15"_cp) +
                    decimal_fitted(p.doors, 3) + std::string("          |15│ |08│"_cp) +
                    std::string("|09■ |15"_cp) + fit_width(p.bbs_software.str(), 18) +
                    std::string("|09 ■|15│ |16|09╬╣"_cp));
    door_write_line(std::string("|09╠|01╣|23 |08│     |01CD-Roms|09■ |15"_cp) +
                    decimal_fitted(p.cd_roms, 3) + std::string("          |15│ |08│ "_cp) +
                    std::string("|01CPU Type             |15│ |16|09╬╣"_cp));
    // The dollar sign uses one of the 13 columns, which leaves 12 for the amount.
    door_write_line(std::string("|09╠|01╣|23 |08│       |01Money|09■ |08$"_cp) +
                    decimal_fitted(p.money, 12) + std::string("|15│ |08│"_cp) +
                    std::string("|09■ |15"_cp) + fit_width(p.cpu_name.str(), 18) +
                    std::string(" |09■|15│ |16|09╬╣"_cp));
    door_write_line(
        "|09╠|01╣|23 |08└───────────────────────────|15┘ |08└─────────────────────|08─|15┘ |16|09╬╣"_cp);
    door_write_line(
        "|09╚|01╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩|09╩|07╩|15╩|07╩|09╩|01╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩|09╩|07╩|15╩|07╩|09╩|01╩╩╩╩|09╩╩╩╝|07"_cp);
}

void main_menu_pass() {
    deliver_waiting_mail();
    door_clear_screen();
    // Done before the panel reads the figures. Users below 1 go up to 10, while the other three
    // stop at 0: subscribers of -5 become 0.
    if (player.users < 1) player.users = 10;
    if (player.subscribers < 0) player.subscribers = 0;
    if (player.work_left < 0) player.work_left = 0;
    if (player.mail_waiting < 0) player.mail_waiting = 0;

    if (!player.expert_mode) {
        show_status_panel();
        draw_menu_box();
        // Column 56 of row 13 lies one blank behind the prompt in the panel's nodes row. It has to
        // come after the box, which leaves the cursor elsewhere.
        door_goto_xy(56, 13);
    } else {
        door_write("|11Your Choice |08(|07X=Turn menu ON|08)|15? |07");
    }
    // Expert mode hides the menu but accepts the same keys. "G" is added only in a league.
    last_key = door_get_hot_key(league_active() ? "RWPLIMSVXCBGQ?" : "RWPLIMSVXCBQ?", true);
    // run_choice compares with capitals only, so the key is upper-cased before it is passed on.
    last_key = ascii_upper(last_key);
    run_choice(last_key);
}
