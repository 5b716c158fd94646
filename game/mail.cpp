#include "game/mail.h"

#include <array>

#include "data/mail_file.h"
#include "data/player_file.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "game/activity_text.h"
#include "game/message_box.h"
#include "game/prompts.h"
#include "text/ascii.h"

namespace {

constexpr int kLetterLines = 15;
constexpr int kLineLength = 75;
constexpr int kTopicLength = 70;
constexpr int kRecipientLength = 40;

std::string my_mail_name() {
    return mail_name_of(player.game_name.str());
}

void store(const MailRecord& letter) {
    check_io(mail_store_letter(kMailFileName, letter), "write", kMailFileName);
}

// Reads up to 15 lines into `letter`, stopping after the first empty one.
void enter_lines(MailRecord& letter) {
    door_write_line("|15Enter your message now. You have |1115|15 lines.");
    for (int i = 0; i < kLetterLines; ++i) {
        door_write(concat({"|11", decimal(i + 1), "|03> "}));
        door_set_color(9, 0);
        std::string line =
            without_screen_codes(door_read_line(0, kLineLength, ALLOWED_PRINTABLE, ""));
        letter.lines[static_cast<std::size_t>(i)].set(line);
        if (line.empty()) break;
    }
}

// The caller writes the lines of `letter` (addressed, with its topic); a
// letter with any line goes out from the caller, `sent` says so. Then the
// caller's key.
void write_and_send(MailRecord& letter, std::string_view sent) {
    enter_lines(letter);
    letter.read = mail_waiting_letter;
    letter.from.set(my_mail_name());
    if (!letter.lines[0].empty()) {
        store(letter);
        blank_line();
        door_write_line(sent);
    }
    press_any_key();
}

}  // namespace

void deliver_waiting_mail() {
    const std::string me = my_mail_name();
    std::int64_t from = 0;
    for (bool first = true;; first = false) {
        MailClaim next;
        if (first) {
            // Before every menu: an unchanged file is not read again, and a
            // missing one is made.
            bool missing = false;
            check_io(mail_find_first_waiting(kMailFileName, me, next, missing), "read",
                     kMailFileName);
            if (missing) check_io(mail_create_if_missing(kMailFileName), "create", kMailFileName);
        } else {
            check_io(mail_find_next(kMailFileName, me, from, next), "read", kMailFileName);
        }
        if (!next.found) break;
        from = next.index + 1;
        const MailRecord& letter = next.letter;
        show_message_box(letter.topic.str(), letter.from.str());
        for (const auto& line : letter.lines) {
            door_write_line("|15" + with_background_ended(line.str()));
            if (line.empty()) break;
        }
        blank_line();
        // The letter is read only once its lines have gone to a caller who
        // is still there: one who hung up gets it again at the next call.
        if (!door_caller_still_there()) {
            if (session.hooks.on_carrier_lost) session.hooks.on_carrier_lost();
            return;
        }
        bool marked = false;
        check_io(mail_mark_read(kMailFileName, next.index, me, marked), "write", kMailFileName);
        door_write_line("|15[|01R|15]|07eply |15[|01N|15]|07ext Message|15");
        door_write("|07E|08nd |07o|08f |07m|08essage |07c|08ommand|15: |03");
        // "Q" goes on to the next letter as "N" does: a letter is never left
        // half-delivered.
        if (door_get_hot_key("RNQ", true) == 'R')
            reply_to_mail(letter.from.str(), letter.topic.str());
    }
}

void reply_to_mail(std::string_view sender, std::string_view topic) {
    blank_line();
    if (sender.empty() || sender == kWelcomeSender || sender == kPhoneCompanySender) return;
    MailRecord letter;
    letter.to.set(ascii_upper(sender));
    std::string re = topic.substr(0, 4) == "Re: " ? std::string(topic) : concat({"Re: ", topic});
    letter.topic.set(cut(re, kTopicLength));
    write_and_send(letter, "|09Mail sent|15!");
}

void send_player_mail() {
    check_io(mail_create_if_missing(kMailFileName), "create", kMailFileName);
    blank_line();
    door_write_line("|15Make sure you enter their WHOLE name (BuT CaSe DoEs NoT MaTtEr!)");
    door_write("|09Send mail to whom|15? |07");
    std::string name = door_read_line(0, kRecipientLength, ALLOWED_PRINTABLE, "");
    if (name.empty()) return;
    MailRecord letter;
    letter.to.set(ascii_upper(name));
    if (!find_player_by_game_name(letter.to.str())) {
        blank_line();
        door_write_line("|12User not found!");
        press_any_key();
        return;
    }
    door_write("|09Message Topic|15: |07");
    letter.topic.set(without_screen_codes(door_read_line(0, kTopicLength, ALLOWED_PRINTABLE, "")));
    blank_line();
    write_and_send(letter, "|09Mail sent!");
}

void send_system_mail(std::string_view to, std::string_view from, std::string_view text) {
    MailRecord letter;
    letter.to.set(strip_codes(to));
    letter.from.set(from);
    letter.topic.set(from);
    letter.lines[0].set(text);
    letter.read = mail_waiting_letter;
    store(letter);
}

bool find_player_by_game_name(std::string_view name) {
    const std::string key = ascii_upper(name);
    bool found = false;
    std::vector<PlayerRecord> players = read_all_players();
    // A freed slot (a burnt-out player) keeps its old alias bytes; letters to
    // it would wait for ever, so only players in the game count.
    for (std::size_t slot = 1; slot < players.size(); ++slot)
        if (!players[slot].real_name.empty() && mail_name_of(players[slot].game_name.str()) == key)
            found = true;
    blank_line();
    return found;
}
