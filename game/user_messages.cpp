/*
 * Lets the player read and answer mail drawn at random from the message base. For each message the
 * text is shown, one key picks a response, the matching reply is printed, and the effect is
 * applied to the player. The loop runs until player.mail_waiting is used up or the player stops.
 */
#include "game/user_messages.h"

#include "data/cp437_text.h"
#include "data/player_file.h"
#include "door/input.h"
#include "door/output.h"
#include "door/random.h"
#include "game/activity_text.h"
#include "game/message_box.h"
#include "game/new_day.h"
#include "game/prompts.h"
#include "text/ascii.h"

// The numbers follow the order of the message's response texts, not that of the on-screen menu,
// where L comes before D.
int response_index(char key) {
    switch (key) {
        case 'R':
            return 1;
        case 'D':
            return 2;
        case 'L':
            return 3;
        case 'G':
            return 4;
        default:
            return 0;
    }
}

char ask_response() {
    // The message counts as read once the question is put, whichever answer follows.
    player.mail_waiting = add_clamped(player.mail_waiting, -1);
    blank_line();
    door_write(
        "|15[|01R|15]|07eply Kindly  |15[|01L|15]|07ock-Out User  |15[|01D|15]|07elete Message  "
        "|15");
    door_write_line("[|01G|15]|07ive him a screenful!");
    door_write("|07E|08nd |07o|08f |07m|08essage |07c|08ommand|15: |03");
    return door_get_hot_key("RLDG", true);
}

void show_user_message(const UserMessage& message) {
    show_message_box(message.subject.str(), message.from.str());
    // The first line is written even when empty; later empty lines are skipped.
    door_write_line("|03" + message.text[0].str());
    for (std::size_t k = 1; k < message.text.size(); ++k)
        if (!message.text[k].empty()) door_write_line("|03" + message.text[k].str());
    int index = response_index(ask_response());
    if (index < 1) return;  // ask_response only accepts R, D, L and G
    // Indexes start at 1 but the array at 0: "L" gives 3 and prints response[2].
    door_write_line("|11" + message.response[static_cast<std::size_t>(index - 1)].str());
    apply_user_response(message, index);
}

void read_user_messages() {
    if (player.mail_waiting <= 0) {
        door_clear_screen();
        blank_line();
        door_write_line("|03You've read all your mail!");
        press_any_key();
        return;
    }
    if (user_message_count <= 0) {
        // An empty message base has nothing to draw from; the player's
        // messages stay waiting for when the operator adds some.
        door_clear_screen();
        blank_line();
        door_write_line("|03Your users are quiet today. There are no messages to read.");
        press_any_key();
        return;
    }
    for (;;) {
        UserMessage message;
        // Messages are numbered from 1, hence the + 1. Draws are independent, so one may come up
        // twice.
        read_user_message(random_below(user_message_count) + 1, message);
        show_user_message(message);
        if (player.mail_waiting <= 0) break;
        door_write("|09Continue reading messages|01? |03");
        if (!ask_yes_no('Y')) break;
    }
    if (player.mail_waiting <= 0) door_write_line("|03You've read all your mail!");
    press_any_key();
}
