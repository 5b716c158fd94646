#include "support/scores_file.h"

#include <ctime>

void put_player_slot(std::string& bytes, int slot, const PlayerRecord& record) {
    PlayerImage image{};
    encode(record, image);
    bytes.replace(static_cast<std::size_t>(slot) * PlayerRecord::kSize, PlayerRecord::kSize,
                  reinterpret_cast<const char*>(image.data()), image.size());
}

std::string scores_file_with(const std::vector<PlayerRecord>& players) {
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

int local_weekday_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_wday;
}
