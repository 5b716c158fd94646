#include "game/ranking.h"

#include <cerrno>
#include <vector>

#include "data/player_file.h"
#include "data/screens.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "game/new_day.h"
#include "platform/file.h"
#include "platform/program_exit.h"
#include "text/pipe_text.h"

namespace {

constexpr std::int64_t kRecord = PlayerRecord::kSize;

// The spinner between the brackets of the "Sorting" line; state 7 draws
// nothing, so the previous character stays.
void draw_spinner(int state) {
    static const char kSpinner[] = {0, '\xFA', '\xF9', '*', '\x0F', '*', '\xF9'};
    if (state >= 7) return;
    door_goto_xy(22, 1);
    door_set_foreground(9);
    door_write_raw(std::string(1, kSpinner[state]));
}

bool in_order(const std::vector<std::int32_t>& subs, int end) {
    for (int i = 1; i < end; ++i)
        if (subs[i] < subs[i + 1]) return false;
    return true;
}

// Spinner frames and key checks are drawn at most this often while sorting:
// the sort itself runs in memory and takes microseconds, and a frame per
// step would send the caller thousands of bytes for nothing.
constexpr std::uint64_t kFrameMs = 100;

std::uint64_t now_ms() {
    return session.clock != nullptr ? session.clock->monotonic_ms() : 0;
}

}  // namespace

void rank_players() {
    door_clear_screen();
    door_write("|01Sorting High Scores |15[ ] |09Press Any Key To Abort!");

    File file;
    if (int err = file.open(kPlayerFileName, File::Mode::read_write); err != 0)
        fatal_io_error("open", kPlayerFileName, err);
    if (int err = file.lock_exclusive(); err != 0) fatal_io_error("lock", kPlayerFileName, err);

    // The whole file is read once under the lock; the neighbour swaps then
    // run on the images in memory and only the slots that changed are written
    // back, which leaves exactly the bytes a record-by-record sort would.
    std::vector<PlayerImage> images(kPlayerSlots + 1);
    std::vector<std::int32_t> subs(kPlayerSlots + 1, 0);
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        if (int err = file.read_at(slot * kRecord, images[slot].data(), kRecord); err != 0)
            fatal_io_error("read", kPlayerFileName, err < 0 ? EIO : err);
        PlayerRecord r;
        decode(images[slot], r);
        subs[slot] = r.subscribers;
    }
    std::vector<PlayerImage> original = images;

    int end = kPlayerSlots;
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        PlayerRecord r;
        decode(images[slot], r);
        if (r.real_name.empty()) {
            end = slot;
            break;
        }
    }

    if (end > 1) {
        int spinner = 1, j = 0;
        bool abort = false;
        std::uint64_t last_frame = 0;
        bool first = true;
        do {
            std::uint64_t t = now_ms();
            bool frame = first || t - last_frame >= kFrameMs;
            spinner = spinner >= 7 ? 1 : spinner + 1;
            if (frame) {
                // The key is only looked at, not read: it answers the next
                // prompt.
                if (door_key_waiting()) abort = true;
                draw_spinner(spinner);
                last_frame = t;
                first = false;
            }
            j = j >= end - 1 ? 1 : j + 1;
            if (subs[j] < subs[j + 1]) {
                std::swap(images[j], images[j + 1]);
                std::swap(subs[j], subs[j + 1]);
            }
        } while (!in_order(subs, end) && !abort);
    }

    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        if (images[slot] == original[slot]) continue;
        if (int err = file.write_at(slot * kRecord, images[slot].data(), kRecord); err != 0)
            fatal_io_error("write", kPlayerFileName, err);
    }
    file.unlock();
    file.close();
}

void save_and_rank() {
    if (save_player() == SaveResult::file_full) {
        // A new player whose free slot another node filled meanwhile: there
        // is no room left to keep this BBS.
        blank_line();
        door_write_line("Sorry, Full Game Today! Maybe some other time!");
        session_ending(SessionEnd::game_full);
        program_end(0);
    }
    rank_players();
    enter_game();
}

void list_sysops() {
    show_screen(1, "LISTSYSOPSHDR");
    std::vector<PlayerRecord> all = read_all_players();
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        const PlayerRecord& r = all[slot];
        if (r.real_name.empty()) continue;
        door_write("|15  " + fit_width(r.game_name.str(), 24) + "|16|07" +
                   fit_width(r.bbs_name.str(), 25) + "|16|15" +
                   fit_width(std::to_string(r.users), 8));
        door_write_line(fit_width(std::to_string(r.subscribers), 12) + "|08" +
                        std::to_string(r.nodes));
    }
    press_any_key();
}
