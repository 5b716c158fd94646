/*
 * Builds and reads back player files in memory, and makes sample boards to put in them. A record
 * passes through encode into a fixed-size image that is laid over its slot's bytes, and the reader
 * takes the same offset back through decode. The boards carry a weekday as their last day played:
 * two take it from the caller, while board_played_today reads the local clock and may first wait
 * for midnight to pass.
 */
#include "support/scores_file.h"

#include <chrono>
#include <ctime>
#include <thread>

void put_player_slot(std::string& bytes, int slot, const PlayerRecord& record) {
    PlayerImage image{};
    encode(record, image);
    // The slot number is the record index, so slot 3 starts at 3 * kSize; a start past the end of
    // bytes makes replace throw std::out_of_range.
    bytes.replace(static_cast<std::size_t>(slot) * PlayerRecord::kSize, PlayerRecord::kSize,
                  reinterpret_cast<const char*>(image.data()), image.size());
}

std::string scores_file_with(const std::vector<PlayerRecord>& players) {
    // Slot 0 plus slots 1 to 100, so at most 100 players fit.
    std::string bytes(PlayerRecord::kSize * 101, '\0');
    for (std::size_t i = 0; i < players.size(); ++i) {
        put_player_slot(bytes, static_cast<int>(i + 1), players[i]);
    }
    return bytes;
}

PlayerRecord player_in_slot(const std::string& bytes, int slot) {
    PlayerImage image{};
    const std::size_t at = static_cast<std::size_t>(slot) * PlayerRecord::kSize;
    for (std::size_t i = 0; i < image.size() && at + i < bytes.size(); ++i) {
        image[i] = static_cast<std::uint8_t>(bytes[at + i]);
    }
    PlayerRecord r;
    decode(image, r);
    return r;
}

namespace {

std::tm local_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

int local_weekday_now() {
    wait_clear_of_midnight();
    return local_now().tm_wday;
}

void wait_clear_of_midnight() {
    constexpr int kMarginSeconds = 120;
    constexpr int kDay = 24 * 60 * 60;
    for (;;) {
        const std::tm t = local_now();
        // At 23:57:59, 121 seconds remain and it returns; at 23:58:00 exactly 120 remain and it
        // waits. Past midnight the remainder jumps to about a full day, which ends the loop.
        if (kDay - (t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec) > kMarginSeconds) return;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

PlayerRecord harbour_lights(int day) {
    PlayerRecord r;
    r.real_name.set("GRACE HOPPER");
    r.bbs_name.set("Harbour Lights");
    r.game_name.set("Amazing Grace");
    r.cpu_name.set("8088");
    r.bbs_software.set("RBBS");
    r.users = 100;
    r.money = 500;
    r.nodes = 1;
    r.last_day_played = static_cast<std::int16_t>(day);
    return r;
}

PlayerRecord returning_board(const std::string& real_name, const std::string& alias, int today) {
    PlayerRecord r;
    r.real_name.set(real_name);
    r.bbs_name.set(alias + " Online");
    r.cpu_name.set("386DX");
    r.bbs_software.set("RBBS");
    r.users = 40;
    r.subscribers = 12;
    r.nodes = 2;
    r.money = 300;
    r.ram = 1;
    r.hard_drive = 100;
    r.modem_speed = 14400;
    r.max_nodes = 4;
    r.max_ram = 8;
    r.last_day_played = static_cast<std::int16_t>(today);
    r.work_left = 10;
    r.game_name.set(alias);
    return r;
}

PlayerRecord board_played_today(const std::string& real_name, const std::string& alias,
                                const std::string& bbs_name, std::int32_t users,
                                std::int32_t subscribers) {
    PlayerRecord r;
    r.real_name.set(real_name);
    r.game_name.set(alias);
    r.bbs_name.set(bbs_name);
    r.cpu_name.set("8088");
    r.bbs_software.set("RBBS");
    r.users = users;
    r.subscribers = subscribers;
    r.nodes = 1;
    r.money = 100;
    r.last_day_played = static_cast<std::int16_t>(local_weekday_now());
    return r;
}
