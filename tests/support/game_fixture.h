// A game session for tests: a DoorFixture remote caller playing in a fresh
// temporary game directory, with the game core's globals reset, a scripted
// random source and helpers to lay out and inspect the data files.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "data/records.h"
#include "door/random.h"
#include "support/door_fixture.h"
#include "support/temp_dir.h"

/// A random source that hands out queued values (each taken modulo the
/// bound asked for), then 0; it records every bound asked for.
class ScriptedRandom : public RandomSource {
  public:
    void seed(std::uint64_t) override {}
    std::uint32_t below(std::uint32_t bound) override;
    void queue(std::initializer_list<std::uint32_t> values) {
        values_.insert(values_.end(), values);
    }
    void reset() {
        values_.clear();
        bounds.clear();
    }
    std::vector<std::uint32_t> bounds;

  private:
    std::deque<std::uint32_t> values_;
};

class GameFixture : public DoorFixture {
  protected:
    GameFixture();
    ~GameFixture() override;

    /// Starts a remote session for `real_name` and resets the game's globals
    /// (player, slot, catalogues, quit flag, today from the fake clock, which
    /// starts on a Wednesday noon plus `days_later` days).
    void start_game(const std::string& real_name = "Test Caller", int days_later = 0);

    /// A player record as the game builds it for a new BBS.
    static PlayerRecord make_player(const std::string& real_name, const std::string& alias,
                                    std::int32_t subscribers);
    /// Writes scores.dat: slots 1.. from `players`, the rest zero, 101 records.
    void write_players(const std::vector<PlayerRecord>& players);
    /// Reads slot `slot` of scores.dat.
    PlayerRecord read_slot(int slot) const;
    /// The bytes of a file of the game directory ("" when missing).
    std::string file(const std::string& name) const { return dir_.read(name); }
    void write_file(const std::string& name, const std::string& bytes) const {
        dir_.write(name, bytes);
    }
    bool has_file(const std::string& name) const;

    /// Screen file 1 with one line per section, "<NAME> shown", and the
    /// default catalogues and a message base of `messages` zero messages.
    void write_game_data(int messages = 1);

    /// Types each of `answers` only once the door really waits for a key
    /// (the line has gone quiet), so a listing's look for a waiting key does
    /// not take it early. `waits` counts the waits answered.
    void answer_when_asked(std::vector<std::string> answers);
    int waits_answered() const { return *waits_; }

    /// The caller's screen rendered from everything sent so far.
    std::string caller_text() const;

    TempDir dir_;
    ScriptedRandom random_;

  private:
    ScopedChdir chdir_;
    std::shared_ptr<int> waits_ = std::make_shared<int>(0);
};
