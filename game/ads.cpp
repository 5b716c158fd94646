/*
 * Runs the screens where a player pays for an advert or a new name, or gives up the board for
 * good. Each one delivers waiting mail, clears the screen, asks for consent and then changes the
 * global player record. The two renames share one routine. An advert and a new BBS name change
 * only the record in memory here, while a new alias is written to the player file at once and a
 * burnout frees the record and ends the session.
 */
#include "game/ads.h"

#include <string>

#include "data/player_file.h"
#include "door/input.h"
#include "door/output.h"
#include "door/random.h"
#include "game/activity_text.h"
#include "game/mail.h"
#include "game/news.h"
#include "game/prompts.h"
#include "game/ranking.h"
#include "game/state.h"
#include "game/sysop_log.h"
#include "platform/program_exit.h"
#include "text/ascii.h"

namespace {

constexpr std::int32_t kAdPrice = 50;
constexpr std::int32_t kAdsPerDay = 5;
constexpr std::int32_t kRenamePrice = 100;
// Limits what is typed, colour codes included, so a name with many codes has fewer visible
// characters.
constexpr int kNameLength = 25;

struct RenameTexts {
    const char* title;
    const char* price;
    const char* question;
    const char* prompt;
};

constexpr const char* kAliasTaken =
    "|12Another player already goes by that name. Please choose another.";

// Reads the new name into `field` until it shows something.
template <std::size_t N>
void read_new_name(const RenameTexts& t, ShortString<N>& field) {
    do {
        field.set("");
        door_write_line(
            "|07Pssst.. Here's a hint.. You can use pipe (or GRUE) |04C|05O|02L|03O|09R|07S|15!");
        blank_line();
        door_write(t.prompt);
        // Screen codes are taken out before the test for a visible name, so typing only "|CL"
        // leaves an empty field and the question is asked again. A name made only of colour codes
        // or spaces is turned down the same way.
        field.set(without_screen_codes(door_read_line(0, kNameLength, ALLOWED_EXTENDED, "")));
    } while (shows_nothing(field.str()));
}

// `alias`: the field is the player's alias, which no other player may have
// (by mail name). A bought alias is saved with its price at once, under the
// same lock as the check; one another player has is refused, costs nothing,
// and the player chooses again.
template <std::size_t N>
void rename(const RenameTexts& t, ShortString<N>& field, bool alias) {
    deliver_waiting_mail();
    door_clear_screen();
    door_write_line(t.title);
    blank_line();
    door_write_line(t.price);
    if (player.money < kRenamePrice) {
        door_write_line("|14And you don't have that much...");
        press_any_key();
        return;
    }
    door_write(t.question);
    if (!ask_yes_no('N')) {
        press_any_key();
        return;
    }
    blank_line();
    // Both values are kept from before the first try, because the loop overwrites the name and the
    // money on each round.
    const ShortString<N> old_name = field;
    const std::int32_t old_money = player.money;
    for (;;) {
        read_new_name(t, field);
        // The price is taken from the saved amount, so repeated tries are charged once. With $150,
        // a refused alias goes from 50 back to 150, and the next try gives 50 again.
        player.money = add_clamped(old_money, -kRenamePrice);
        // For a BBS name the first test already returns, so no save is attempted here. For an
        // alias, only name_taken leads to another round; any other result ends the loop with the
        // new name and price in the record.
        if (!alias || save_player_with_unique_alias(caller_key()) != SaveResult::name_taken) return;
        field = old_name;
        player.money = old_money;
        door_write_line(kAliasTaken);
    }
}

}  // namespace

void place_ad() {
    deliver_waiting_mail();
    door_clear_screen();
    door_write_line("|04************** |12Placing an Ad |04******************");
    blank_line();
    door_write_line("|15It costs $50 to place an Ad in one of the local papers for 1 week");
    door_write_line("|15But it will bring in some users...");
    blank_line();
    if (player.money < kAdPrice) {
        door_write_line("|14You don't have enough money!");
        press_any_key();
        return;
    }
    // Refuses from the fifth ad on record: with 4 placed the player may buy one more, with 5 no
    // longer.
    if (player.ads_placed > kAdsPerDay - 1) {
        door_write_line("|04You can only place 5 ads per day!");
        press_any_key();
        return;
    }
    door_write("|07Would you like to place an ad|08: |09");
    if (!ask_yes_no('Y')) return;
    player.ads_placed += 1;
    // The money check above lets exactly $50 through, which leaves 0.
    player.money -= kAdPrice;
    std::int32_t n = random_below(25) + 1;
    door_write_line(concat({"|12You call up a local newspaper, place an ad, and it brings in ",
                            decimal(n), " more subscibers."}));
    press_any_key();
    player.subscribers = add_clamped(player.subscribers, n);
}

// Passes false, so two boards may have the same name; only the alias is checked against other
// players.
void change_bbs_name() {
    rename(
        {"|15************** |09Changing Your BBS Name |15*****************",
         "|03So you want to change your BBS name... It'll cost ya.. $100.",
         "|11Do you want to change your name? |09", "|03What would you like to name your BBS|15: "},
        player.bbs_name, false);
}

void change_game_name() {
    rename(
        {"|15************** |09Changing Your Alias |15*****************",
         "|03So you want to change your Alias... It'll cost ya.. $100.",
         "|11Do you want to change your alias? |09", "|03What would you like to be known as|15: "},
        player.game_name, true);
}

void burnout() {
    deliver_waiting_mail();
    door_clear_screen();
    door_set_foreground(20);
    door_write_line("SYSOP BURNOUT!! WARNING!!");
    blank_line();
    door_write_line(
        "|03You begin to wonder, is it really worth it, do you really need to run this");
    door_write_line(
        "board? All your users ever do is complain, and they never even thank you for it");
    blank_line();
    door_write("|01Do you really want to shut down your BBS? |09");
    deliver_waiting_mail();
    if (!ask_yes_no('N')) {
        door_write_line("|11You shake those thoughts! It has passed.. This time........");
        press_any_key();
        return;
    }
    // The log entry and the news item are written while the record still holds the player. The
    // alias is closed off first because it may set a background: "|17Bob" becomes "|17Bob|16", so
    // the rest of the news line is not painted in Bob's colour.
    log_caller_event("burnout");
    news_append_item({concat({"|12", with_background_ended(player.game_name.str()),
                              " |04died of SysOp burnout today|15!"})});
    player.subscribers = -5;
    // Saved, ranked and freed as one step: a crash leaves the board as it
    // was or gone, never saved but not freed.
    free_and_rank();
    // Cleared before the farewell is written, so that code which runs if the caller drops during
    // it already finds no player in play.
    player_in_play = false;
    door_clear_screen();
    door_write_line("|04Sorry to hear that|15. |04Please play again soon|15.");
    door_write_line("|04Your board no longer fExists.");
    game_delay(600);
    // The caller's own way out; the record is freed, so nothing is saved.
    end_game_session(SessionEnd::quit);
}
