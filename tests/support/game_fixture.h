// A game session for tests: a DoorFixture remote caller playing in a fresh
// temporary game directory, with the game core's globals reset, a scripted
// random source and helpers to lay out and inspect the data files.
//
// Two ways to start: start_game() for the session's own flow (screen files
// with one "<NAME> shown" line per section from write_game_data(), no player
// yet), or start_activity() for an activity (ActivityTest below does it):
// screen files whose sections name themselves ("[CHAT3]"), the tester in slot
// 1, and a caller whose connection drops once the typed keys run out, so a
// test that forgot a key ends instead of waiting.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"
#include "door/random.h"
#include "support/door_fixture.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

/// A random source that hands out queued values, then 0. A value not below
/// the bound asked for is taken modulo the bound and flagged in out_of_range.
/// It records every bound asked for and counts the seeds.
class ScriptedRandom : public RandomSource {
  public:
    void seed(std::uint64_t) override { ++seeds; }
    std::uint32_t below(std::uint32_t bound) override;
    void queue(std::initializer_list<std::uint32_t> more) { values.insert(values.end(), more); }
    void reset() {
        values.clear();
        bounds.clear();
        out_of_range = false;
    }

    std::deque<std::uint32_t> values;
    std::vector<std::uint32_t> bounds;
    int seeds = 0;
    bool out_of_range = false;
};

class GameFixture : public DoorFixture {
  protected:
    GameFixture();
    ~GameFixture() override;

    // --- starting --------------------------------------------------------------
    /// Starts a remote session for `real_name` and resets the game's globals
    /// (player, slot, catalogues, quit flag, today from the fake clock, which
    /// starts on a Wednesday noon plus `days_later` days).
    void start_game(const std::string& real_name = "Test Caller", int days_later = 0);
    /// Starts a remote session for an activity: self-naming screen files, an
    /// empty player file with starting_player("TEST CALLER", "Tester") in slot
    /// 1 as the player, no catalogues or messages, fresh chore flags; the
    /// caller's carrier drops when the typed keys run out.
    void start_activity();

    // --- players and files -----------------------------------------------------
    /// A player record as the game builds it for a new BBS, with `subscribers`.
    static PlayerRecord make_player(const std::string& real_name, const std::string& alias,
                                    std::int32_t subscribers);
    /// A player with the game's starting equipment and the given names (10
    /// letters waiting, 20 work left, last played on day 3).
    static PlayerRecord starting_player(const std::string& real_name, const std::string& alias);
    /// Writes scores.dat: slots 1.. from `players`, the rest zero, 101 records.
    void write_players(const std::vector<PlayerRecord>& players);
    /// Writes `record` into slot `slot` of the existing scores.dat.
    void put_player(int slot, const PlayerRecord& record);
    /// Reads slot `slot` of scores.dat.
    PlayerRecord read_slot(int slot) const;
    /// Screen file 1 with one line per section, "<NAME> shown", and the
    /// default catalogues and a message base of `messages` zero messages.
    void write_game_data(int messages = 1);
    /// Writes messages.dat with record 0 empty and `messages` after it, and
    /// sets user_message_count.
    void put_messages(const std::vector<UserMessage>& messages);

    /// The bytes of a file of the game directory ("" when missing).
    std::string file(const std::string& name) const { return dir_.read(name); }
    void write_file(const std::string& name, const std::string& bytes) const {
        dir_.write(name, bytes);
    }
    bool has_file(const std::string& name) const;
    std::string news() const { return dir_.read(game_file::news); }
    const TempDir& dir() const { return dir_; }

    // --- the caller --------------------------------------------------------------
    /// Queues random values, in the order they will be drawn.
    void draws(std::initializer_list<std::uint32_t> values) { random_.queue(values); }
    /// Runs `body` with the caller typing `keys`. Returns false (and adds a
    /// failure showing what was sent) when the program ended instead, for
    /// example because the keys ran out; fails too when keys are left over or
    /// a drawn value was out of range.
    bool play(std::string_view keys, const std::function<void()>& body);
    /// Types each of `answers` only once the door really waits for a key
    /// (the line has gone quiet), so a listing's look for a waiting key does
    /// not take it early. `waits` counts the waits answered.
    void answer_when_asked(std::vector<std::string> answers);
    int waits_answered() const { return *waits_; }

    /// The caller's 80 x 25 screen as it stands now, rendered from everything
    /// sent so far: 25 rows, each ended with "\n".
    std::string screen_text() const;
    /// Everything the caller was sent, as one text: colour and cursor
    /// sequences removed, code page 437 shown as UTF-8.
    std::string sent_text() const;
    /// How often `text` appears in sent_text().
    int times_shown(std::string_view text) const;

    TempDir dir_;
    ScriptedRandom random_;

  private:
    ScopedChdir chdir_;
    std::shared_ptr<int> waits_ = std::make_shared<int>(0);
};

/// The game fixture started for an activity (start_activity()).
class ActivityTest : public GameFixture {
  protected:
    ActivityTest() { start_activity(); }
};
