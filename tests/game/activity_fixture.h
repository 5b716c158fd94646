// A game directory and a remote caller for the activities' tests: screen
// files whose sections name themselves ("[CHAT3]"), an empty player file,
// a scripted random source and the caller's keys. The caller's connection
// drops when the typed keys run out, so a test that forgot a key ends
// instead of waiting.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "data/records.h"
#include "door/random.h"
#include "support/door_fixture.h"
#include "support/temp_dir.h"

/// Hands out queued values; 0 once the queue is empty. Records every bound.
class EventRandom : public RandomSource {
  public:
    void seed(std::uint64_t) override { ++seeds; }
    std::uint32_t below(std::uint32_t bound) override;

    std::deque<std::uint32_t> values;
    std::vector<std::uint32_t> bounds;
    int seeds = 0;
    /// Set when a queued value was not below the bound asked for.
    bool out_of_range = false;
};

class ActivityTest : public DoorFixture {
  protected:
    ActivityTest();
    ~ActivityTest() override;

    /// Queues random values, in the order they will be drawn.
    void draws(std::initializer_list<std::uint32_t> values);
    /// Runs `body` with the caller typing `keys`. Returns false (and adds a
    /// failure showing the screen) when the program ended instead, for
    /// example because the keys ran out.
    bool play(std::string_view keys, const std::function<void()>& body);

    /// Everything the caller was sent, as text: colour and cursor sequences
    /// removed, code page 437 shown as UTF-8.
    std::string caller_text() const;
    /// How often `text` appears in caller_text().
    int times_shown(std::string_view text) const;

    /// Writes `record` into slot `slot` of scores.dat.
    void put_player(int slot, const PlayerRecord& record);
    PlayerRecord read_slot(int slot) const;
    /// A player with the starting equipment and the given names.
    static PlayerRecord make_player(const std::string& real_name, const std::string& alias);
    /// Writes messages.dat with record 0 empty and `messages` after it, and
    /// sets user_message_count.
    void put_messages(const std::vector<UserMessage>& messages);

    std::string news() const { return dir_.read("zepnews.asc"); }
    const TempDir& dir() const { return dir_; }

    EventRandom random_;

  private:
    TempDir dir_;
    std::unique_ptr<ScopedChdir> cd_;
};
