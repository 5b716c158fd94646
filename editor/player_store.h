// scores.dat as the editor reaches it, in the folder it edits: the data
// layer's player file (data/player_file.h) one slot at a time, each read and
// each write under the same exclusive advisory lock the game takes, so an
// edit and a running game never interleave inside one operation.
//
// A write first re-reads the slot under the lock and compares it with the
// bytes the operator's copy was read from; when they differ (the game saved or
// ranked meanwhile) nothing is written and the caller decides what to do.
#pragma once

#include <optional>
#include <string>

#include "data/player_file.h"
#include "data/records.h"

inline constexpr int kPlayerSlotCount = kPlayerSlots;

class PlayerStore {
  public:
    explicit PlayerStore(std::string path) : path_(std::move(path)) {}

    /// Makes sure the file can be edited: a missing file is created as 101
    /// zero records; a file that is a whole number of records but shorter is
    /// padded with zero records. Returns a sentence for the operator when the
    /// file is damaged (its size is not a whole number of records) and must
    /// not be touched. I/O failures end the program with the fatal report.
    std::optional<std::string> prepare();

    /// The bytes of `slot` (1..100).
    PlayerImage read(int slot);

    /// Writes `image` into `slot` when the slot still holds `expected`.
    /// Returns true when written; false (with the slot's present bytes in
    /// `now`) when it changed meanwhile.
    bool write_if_unchanged(int slot, const PlayerImage& expected, const PlayerImage& image,
                            PlayerImage& now);

    /// Rewrites the whole file as 101 zero records (the game reset).
    void reset();

    const std::string& path() const { return path_; }

  private:
    std::string path_;
};
