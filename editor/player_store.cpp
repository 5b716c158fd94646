/*
 * Binds one path to the data layer's player file functions; prepare comes first and words a bad
 * size for the operator, while the other methods pass their arguments straight on.
 */
#include "editor/player_store.h"

#include "data/player_file.h"

std::optional<std::string> PlayerStore::prepare() {
    // A size comes back only on failure; an empty result means the file is usable.
    if (const std::optional<std::int64_t> size = open_or_pad_player_file(path_)) {
        return path_ + " is damaged: its size (" + std::to_string(*size) +
               " bytes) is not a whole number of " + std::to_string(PlayerRecord::kSize) +
               "-byte records. Nothing was changed.";
    }
    return std::nullopt;
}

PlayerImage PlayerStore::read(int slot) {
    return read_player_slot(path_, slot);
}

bool PlayerStore::write_if_unchanged(int slot, const PlayerImage& expected,
                                     const PlayerImage& image, PlayerImage& now) {
    return write_player_slot_if_unchanged(path_, slot, expected, image, now);
}

void PlayerStore::reset() {
    reset_player_file(path_);
}
