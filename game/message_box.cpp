/*
 * Draws a fixed-width header whose last part reads its alias and message total from the current
 * player, not from the arguments.
 */
#include "game/message_box.h"

#include "data/cp437_text.h"
#include "data/player_file.h"
#include "door/output.h"
#include "game/activity_text.h"
#include "game/prompts.h"
#include "text/ascii.h"

void show_message_box(std::string_view title, std::string_view from) {
    door_clear_screen();
    door_write_line(
        concat({"  |09┌|01─ |03Title|15: |11"_cp, with_background_ended(fit_width(title, 30)),
                "               |09-                  |01─┐"_cp}));
    // No line end here: the next write completes this row. Its parts, 12 + 20 + 11 + 20 + 15
    // columns, bring the corner to column 78, under the one above.
    door_write(
        concat({"|01  └─|09─ |03From|15: |11"_cp, fit_width(from, 20), "       |03To|15: |11",
                with_background_ended(fit_width(player.game_name.str(), 20))}));
    door_write_line("    |09· |01∙|09∙ |01──|09─|01──┘"_cp);
    blank_line();
    door_write(concat({" |03msg |111   |03of |11", fit_width(decimal(player.mail_waiting), 3),
                       " |09─ |01─  ─|09─ |01──|09─|01─────────|09──|01"_cp}));
    door_write_line("─────────────────|09─|01─────────────────────"_cp);
    blank_line();
}
