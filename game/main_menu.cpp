#include "game/main_menu.h"

#include <string>
#include <string_view>

#include "data/cp437_text.h"
#include "data/player_file.h"
#include "door/input.h"
#include "door/output.h"
#include "game/activity_text.h"
#include "game/ads.h"
#include "game/backroom.h"
#include "game/help.h"
#include "game/league_view.h"
#include "game/mail.h"
#include "game/news.h"
#include "game/prompts.h"
#include "game/ranking.h"
#include "game/state.h"
#include "game/status_panel.h"
#include "game/store.h"
#include "game/user_messages.h"
#include "game/work.h"
#include "text/ascii.h"

namespace {

// The main menu, one row per activity: its key, the rest of its word on the
// menu box, and what it runs. The box, the keys the menu takes and the
// dispatch all come from this table, so a key is never shown without
// working nor works without being shown. Rows come in pairs, left and right
// column of a line of the box; the box has a rule after its third line; a
// row with `shown` (the league's) stands alone on a line of its own below
// the others, only while `shown` says so.
struct MenuEntry {
    char key;
    std::string_view rest;  // the word after "[key]"
    void (*run)();
    bool (*shown)() = nullptr;
};

constexpr MenuEntry kMenu[] = {
    {'R', "ead Mail", read_user_messages},
    {'L', "ist Sysops",
     [] {
         save_and_rank();
         list_sysops();
     }},
    {'W', "ork on BBS", sysop_work_menu},
    {'I', "nstructions", help_menu},
    {'P', "lace an ad", place_ad},
    {'M', "ake Announcement", make_announcement},
    {'S', "end Mail",
     [] {
         door_clear_screen();
         send_player_mail();
     }},
    {'C', "omputer Store", computer_store},
    {'V', "iew News", view_news},
    {'B', "ackRoom", backroom_menu},
    {'X', "-Pert Mode", [] { player.expert_mode = !player.expert_mode; }},
    {'Q', "uit", [] { quit_requested = true; }},
    {'G', "lobal League Standings", show_league_standings, league_active},
};

// The left column of a line is this wide; the right one starts after it.
constexpr int kLeftColumn = 19;
constexpr int kPairLinesBeforeRule = 3;

bool shown(const MenuEntry& e) {
    return e.shown == nullptr || e.shown();
}

std::string menu_item(const MenuEntry& e) {
    return std::string("|03[|11") + e.key + "|03]|07" + std::string(e.rest);
}

void draw_menu_box() {
    static constexpr std::string_view kTopRule =
        "|11═|03═|11═|07═|15═|07═|11═|03═|11═════════════════════════════════"_cp;
    static constexpr std::string_view kMiddleRule =
        "|11═════════════════|03═|11═|07═|15═|07═|11═|03═|11═════════════════"_cp;
    static constexpr std::string_view kBottomRule =
        "|11═════════════════════════════════|03═|11═|07═|15═|07═|11═|03═|11═|07"_cp;
    int y = 3;
    const auto line = [&y](std::string_view text) {
        door_goto_xy(37, y++);
        door_write_line(text);
    };
    line(kTopRule);
    int pairs = 0;
    const MenuEntry* left = nullptr;
    for (const MenuEntry& e : kMenu) {
        if (e.shown != nullptr) continue;
        if (left == nullptr) {
            left = &e;
            continue;
        }
        const int padding = kLeftColumn - 3 - static_cast<int>(left->rest.size());
        line(menu_item(*left) + std::string(static_cast<std::size_t>(padding), ' ') + menu_item(e));
        left = nullptr;
        if (++pairs == kPairLinesBeforeRule) line(kMiddleRule);
    }
    // Rows that come and go (the league's) stand alone above the bottom rule.
    for (const MenuEntry& e : kMenu)
        if (e.shown != nullptr && e.shown()) line(menu_item(e));
    line(kBottomRule);
}

void run_choice(char key) {
    for (const MenuEntry& e : kMenu) {
        if (e.key == key && shown(e)) {
            e.run();
            return;
        }
    }
}

}  // namespace

std::string main_menu_keys() {
    std::string keys;
    for (const MenuEntry& e : kMenu)
        if (shown(e)) keys += e.key;
    return keys + "?";
}

void main_menu_pass() {
    deliver_waiting_mail();
    door_clear_screen();
    if (player.users < 1) player.users = 10;
    if (player.subscribers < 0) player.subscribers = 0;
    if (player.work_left < 0) player.work_left = 0;
    if (player.mail_waiting < 0) player.mail_waiting = 0;

    if (!player.expert_mode) {
        show_status_panel();
        draw_menu_box();
        door_goto_xy(56, 13);
    } else {
        door_write("|11Your Choice |08(|07X=Turn menu ON|08)|15? |07");
    }
    last_key = door_get_hot_key(main_menu_keys(), true);
    last_key = ascii_upper(last_key);
    run_choice(last_key);
}
