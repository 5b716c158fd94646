/*
 * Asks two yes/no questions in a row: the first can lead into a colour lesson that ends by echoing
 * the player's own line, the second into an instructions screen.
 */
#include "game/help.h"

#include <string>

#include "door/input.h"
#include "door/output.h"
#include "game/activity_text.h"
#include "game/prompts.h"

void help_menu() {
    door_clear_screen();
    door_write("|15Would you like help with colour? ");
    if (ask_yes_no('Y')) colour_lesson();
    door_write("|15Would you like help with the game? ");
    // A no leaves at once, without the closing pause, which belongs to the instructions screen.
    if (!ask_yes_no('N')) return;
    show_screen(1, "INSTRUCTIONS");
    press_any_key();
}

void colour_lesson() {
    // Kept in colour order, because the loop below pairs entry k - 1 with colour k: entry 0
    // describes colour 1.
    static const char* const kColours[15] = {
        "|01 - Dk Blue", "|02 - Dk Green", "|03 - Dk Cyan", "|04 - Dk Red", "|05 - Dk Purple",
        "|06 - Brown",   "|07 - Grey",     "|08 - Dk Grey", "|09 - Blue",   "|10 - Green",
        "|11 - Cyan",    "|12 - Red",      "|13 - Purple",  "|14 - Yellow", "|15 - White",
    };
    door_clear_screen();
    door_write_line(
        "|09So, you want to know about |14c|13o|12l|11o|10r|15s|09? Sure, I'll tell ya.");
    door_write_line("");
    door_write_line(
        "|09Ok, look at your \\ key.  See that thing above the \\? Right, thats called a ");
    door_write_line("|03pipecode|09. (Learn that for the vocab test tomorrow).");
    door_write_raw_line("It should look like this: |");
    door_write_line("|09Now, to use the pipecode for colours, you do it like this:");
    for (int k = 1; k <= 15; ++k) {
        // The text goes out raw so that its code stays readable, so the colour needs its own call:
        // k = 9 shows "|09 - Blue" with foreground 9.
        door_set_foreground(k);
        door_write_raw_line(kColours[k - 1]);
    }
    press_any_key();
    door_write_line("Ok, now you try it.  Enter a string with the pipecode colours...");
    door_write("|01> |11");
    door_set_color(15, 0);
    std::string text = without_screen_codes(door_read_line(0, 75, ALLOWED_EXTENDED, ""));
    door_write_line("Ok, This is what they'll see: ");
    // The line shows in its own colours, but a background in it ends with it:
    // the prompts and screens that follow are not cleared or drawn in it.
    door_write_line(with_background_ended(text));
    press_any_key();
}
