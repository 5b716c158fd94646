/*
 * Draws the player's board as a fixed text picture, one door_write_line per row from the cursor
 * downwards. Values come straight from the global `player`, except the network text, which is a
 * session value. Colour codes inside the strings take no columns, so the frame stays straight only
 * while each value is fitted to its width and the blanks after it make up the rest. Nothing here
 * clears the screen or places the cursor; the caller does that first.
 */
#include "game/status_panel.h"

#include <string>
#include <string_view>

#include "data/cp437_text.h"
#include "data/player_file.h"
#include "door/output.h"
#include "game/activity_text.h"
#include "game/state.h"
#include "text/ascii.h"

namespace {

// The alias may be 35 characters long, but its row of the panel has room for
// 33 from column 48: a longer one is cut there instead of running onto the
// next row and pushing the whole panel down under the menu box.
constexpr int kAliasRoom = 33;

// Length is judged without colour codes, since they take no room on the row. The 33 columns from
// column 48 end at column 80. An alias that fits is returned unchanged and unpadded, because
// nothing follows it on its row.
std::string alias_on_panel(const std::string& alias) {
    return static_cast<int>(strip_codes(alias).size()) > kAliasRoom ? fit_width(alias, kAliasRoom)
                                                                    : alias;
}

// The game's name in block letters, three rows of 25 columns.
constexpr std::string_view kTitle[3] = {
    " ══╗╔══╔═╗╔╗ ╔═╗╔═╗╔═╗╦═╗"_cp,
    " ╔═╝╠═ ╠═╝╠╩╗║ ║╠═╣╠╦╝║ ║"_cp,
    " ╚══╚══╩  ╚═╝╚═╝╩ ╩╩╚═╩═╝"_cp,
};

}  // namespace

void show_status_panel() {
    const PlayerRecord& p = player;
    door_write_line(
        std::string(
            "|09╔╦╦╦╦|01╦|09╦|07╦|15╦|07╦|09╦|01╦|09╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╦╗ BBS Name |01■ |15"_cp) +
        with_background_ended(p.bbs_name.str()));
    door_write_line(
        std::string(
            "|09╠╬|23|09 |08┌|15───────────────────────────┐ |16|09╬╣    Sysop |01■ |15"_cp) +
        with_background_ended(alias_on_panel(p.game_name.str())));
    door_write_line("|09╠|01╣|01|23 |08│|15┌|08─────────────────────────┐|15│ |16|09╬╣"_cp);
    // The first title row is written in colour 09 and the other two in 01. Each row of kTitle must
    // stay 25 columns wide to meet the frame on its right.
    for (int i = 0; i < 3; ++i)
        door_write_line(std::string("|09╠|01╣|01|23 |08│|15│"_cp) + (i == 0 ? "|09" : "|01") +
                        std::string(kTitle[i]) + std::string("|08│|15│ |16|09╬╣"_cp));
    door_write_line("|09╠|01╣|01|23 |08│|15└─────────────────────────|08┘|15│ |16|09╬╣"_cp);
    // In this row and the value rows below, the value and the blanks after it fill 13 columns: 3 +
    // 10 here, 8 + 5 for the subscribers, "$" + 12 for the money. Change a width and the blanks
    // must change with it.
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
    // Nodes ordered in the store but still in nodes_waiting are not counted here. The choice
    // prompt is part of this row, so it also shows when the store displays the panel.
    door_write_line(std::string("|09╠|01╣|23 |08│       |01Nodes|09■ |15"_cp) +
                    decimal_fitted(p.nodes, 7) + std::string("      |15│ |16"_cp) +
                    std::string("|09╬╣ |15E|09n|01ter |15y|09o|01ur |15c|09h|01oice|15:"_cp));
    door_write_line(std::string("|09╠|01╣|23 |08│         |01RAM|09■ |15"_cp) +
                    decimal_fitted(p.ram, 8) + std::string("     |15│ |16|09╬╬╦╦╦|01╦"_cp) +
                    std::string("|09╦|07╦|15╦|07╦|09╦|01╦|09╦╦╦╦╦╦╦╦╦╦╦╦╦╦╗"_cp));
    door_write_line(std::string("|09╠|01╣|23 |08│    |01HDD Size|09■ |15"_cp) +
                    decimal_fitted(p.hard_drive, 8) + std::string("     |15│ |08┌|15──────"_cp) +
                    std::string("────────────────┐ |16|09╬╣"_cp));
    // The store changes player.networked, not network_text, so buying a network there leaves this
    // row as it was.
    door_write_line(std::string("|09╠|01╣|23 |08│     |01Network|09■ |15"_cp) +
                    fit_width(network_text, 4) + std::string("         |15│ |08│ |01BBS S"_cp) +
                    std::string("oftware         |15│ |16|09╬╣"_cp));
    // The inner box is 22 columns wide: two before the name, 18 for the name and two after it. The
    // CPU name below follows the same sum.
    door_write_line(std::string("|09╠|01╣|23 |08│       |01Doors|09■ |15"_cp) +
                    decimal_fitted(p.doors, 3) + std::string("          |15│ |08│"_cp) +
                    std::string("|09■ |15"_cp) + fit_width(p.bbs_software.str(), 18) +
                    std::string("|09 ■|15│ |16|09╬╣"_cp));
    door_write_line(std::string("|09╠|01╣|23 |08│     |01CD-Roms|09■ |15"_cp) +
                    decimal_fitted(p.cd_roms, 3) + std::string("          |15│ |08│ "_cp) +
                    std::string("|01CPU Type             |15│ |16|09╬╣"_cp));
    door_write_line(std::string("|09╠|01╣|23 |08│       |01Money|09■ |08$"_cp) +
                    decimal_fitted(p.money, 12) + std::string("|15│ |08│"_cp) +
                    std::string("|09■ |15"_cp) + fit_width(p.cpu_name.str(), 18) +
                    std::string(" |09■|15│ |16|09╬╣"_cp));
    door_write_line(
        "|09╠|01╣|23 |08└───────────────────────────|15┘ |08└─────────────────────|08─|15┘ |16|09╬╣"_cp);
    // The closing 07 takes the colour away from the frame's, so text written after the panel does
    // not inherit it.
    door_write_line(
        "|09╚|01╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩|09╩|07╩|15╩|07╩|09╩|01╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩╩|09╩|07╩|15╩|07╩|09╩|01╩╩╩╩|09╩╩╩╝|07"_cp);
}
