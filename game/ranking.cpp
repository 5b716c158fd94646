#include "game/ranking.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "data/player_file.h"
#include "data/score_bulletins.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "game/new_day.h"
#include "game/prompts.h"
#include "game/state.h"
#include "game/sysop_log.h"
#include "platform/file.h"
#include "platform/program_exit.h"
#include "platform/system.h"
#include "text/board_identity.h"
#include "text/pipe_text.h"

namespace {

// The spinner between the brackets of the "Sorting" line; state 7 draws
// nothing, so the previous character stays.
void draw_spinner(int state) {
    static const char kSpinner[] = {0, '\xFA', '\xF9', '*', '\x0F', '*', '\xF9'};
    if (state >= 7) return;
    door_goto_xy(22, 1);
    door_set_foreground(9);
    door_write_raw(std::string(1, kSpinner[state]));
}

bool is_free(const PlayerImage& image) {
    return image[0] == 0;  // the length byte of real_name
}

std::int32_t subscribers_of(const PlayerImage& image) {
    PlayerRecord r;
    decode(image, r);
    return r.subscribers;
}

// The list as a ranking left it, and the number of its bulletins: taken
// under the lock of scores.dat, the bulletins written after it is given back.
struct RankedList {
    std::vector<PlayerImage> images;
    std::uint64_t number = 0;
    bool numbered = false;
};

// Under the lock, after the ranking's change: what the bulletins need.
void note_ranked(RankedList& list, const std::vector<PlayerImage>& images) {
    list.images = images;
    const int err = take_bulletin_number("", list.number);
    list.numbered = err == 0;
    if (err != 0)
        log_caller_event(std::string("score bulletins not written: ") + kBulletinOrderName + ": " +
                         error_text(err));
}

// The score bulletins follow every ranking. A bulletin that cannot be
// written does not end the caller's session; the door log says so.
void write_bulletins(const RankedList& list) {
    if (!list.numbered) return;
    std::vector<PlayerRecord> slots(list.images.size());
    for (std::size_t slot = 1; slot < list.images.size(); ++slot)
        decode(list.images[slot], slots[slot]);
    Clock& clock = door_clock();
    std::string failed;
    if (const int err = write_score_bulletins("", slots, clock.now(), list.number,
                                              BulletinWrite::when_changed, &failed);
        err != 0)
        log_caller_event("score bulletins not written: " + failed + ": " + error_text(err));
}

}  // namespace

void rank_slots(std::vector<PlayerImage>& slots, bool first_step_only) {
    if (slots.size() < 2) return;
    // Every used slot takes part, wherever a burnout left a hole; the free
    // slots follow the players in the order they stood.
    std::stable_partition(slots.begin() + 1, slots.end(),
                          [](const PlayerImage& image) { return !is_free(image); });
    auto used_end = std::find_if(slots.begin() + 1, slots.end(), is_free);
    if (first_step_only) {
        // What one compare-and-swap of neighbours does: the first two.
        if (used_end - slots.begin() > 2 && subscribers_of(slots[1]) < subscribers_of(slots[2]))
            std::swap(slots[1], slots[2]);
        return;
    }
    // Equal counts keep their order: the same order that swapping
    // neighbours until none is out of order leaves.
    std::stable_sort(slots.begin() + 1, used_end, [](const PlayerImage& a, const PlayerImage& b) {
        return subscribers_of(a) > subscribers_of(b);
    });
}

namespace {

// The "Sorting" line and its spinner. The key is only looked at, not read:
// it answers the next prompt. The ranking runs in memory in a moment, so a
// key waiting when it starts is the only one that can stop it early; returns
// whether one is.
bool show_sorting_line() {
    door_clear_screen();
    door_write("|01Sorting High Scores |15[ ] |09Press Any Key To Abort!");
    const bool stop_early = door_key_waiting();
    draw_spinner(2);
    return stop_early;
}

}  // namespace

void rank_players() {
    const bool stop_early = show_sorting_line();
    // Read, sort and write back under one lock; the write-back changes every
    // moved slot at once, so a crash never leaves a player twice or lost.
    // The score bulletins follow, from the ranked list, once the lock is gone.
    RankedList list;
    change_player_slots([&](std::vector<PlayerImage>& slots) { rank_slots(slots, stop_early); },
                        [&](const std::vector<PlayerImage>& images) { note_ranked(list, images); });
    write_bulletins(list);
}

void free_and_rank() {
    const bool stop_early = show_sorting_line();
    RankedList list;
    free_player_record_and(
        caller_key(), [&](std::vector<PlayerImage>& slots) { rank_slots(slots, stop_early); },
        [&](const std::vector<PlayerImage>& images) { note_ranked(list, images); });
    write_bulletins(list);
}

void save_and_rank() {
    const bool stop_early = show_sorting_line();
    // The save and the ranking are one change under one lock: one journal,
    // and the player is found in the new slot from the ranked list itself.
    RankedList list;
    const SaveResult saved = save_player_and(
        caller_key(), [&](std::vector<PlayerImage>& slots) { rank_slots(slots, stop_early); },
        [&](const std::vector<PlayerImage>& images) { note_ranked(list, images); });
    if (saved == SaveResult::file_full) {
        // A new player whose free slot another node filled meanwhile: there
        // is no room left to keep this BBS.
        blank_line();
        door_write_line("Sorry, Full Game Today! Maybe some other time!");
        end_game_session(SessionEnd::game_full);
    }
    write_bulletins(list);
}

namespace {

// The alias, and in a game of many boards the player's board beside it.
std::string name_column(const PlayerRecord& r) {
    if (!session.game_server) return fit_width(r.game_name.str(), 24);
    const std::string tag(board_of_served_name(r.real_name.str()));
    constexpr int kTagWidth = 1 + static_cast<int>(kBoardTagMax);
    return fit_width(r.game_name.str(), 24 - kTagWidth - 1) + " |08" +
           fit_width(tag.empty() ? std::string() : "@" + tag, kTagWidth);
}

}  // namespace

void list_sysops() {
    show_screen(1, "LISTSYSOPSHDR");
    std::vector<PlayerRecord> all = read_all_players();
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        const PlayerRecord& r = all[slot];
        if (r.real_name.empty()) continue;
        door_write("|15  " + name_column(r) + "|16|07" + fit_width(r.bbs_name.str(), 25) +
                   "|16|15" + fit_width(std::to_string(r.users), 8));
        door_write_line(fit_width(std::to_string(r.subscribers), 12) + "|08" +
                        std::to_string(r.nodes));
    }
    press_any_key();
}
