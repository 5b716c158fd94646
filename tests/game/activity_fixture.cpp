/*
 * Builds the surroundings in which the activity tests run and gives them helpers to play an
 * activity and look at its results. The activities work on globals such as player, player_slot and
 * the random source, so the constructor sets these and the destructor clears them again. play
 * types the keys and runs the activity, after which caller_text and times_shown read what was
 * sent. put_player and read_slot work on scores.dat itself, so a change to the global player shows
 * there only once it has been saved.
 */
#include "activity_fixture.h"

#include <fstream>

#include "data/player_file.h"
#include "game/new_day.h"
#include "game/work.h"
#include "platform/cp437.h"
#include "support/scores_file.h"

namespace {

// Each inner list becomes one file, numbered from 1: the first is zep-scr.1, the fifth zep-scr.5.
const std::vector<std::vector<std::string>> kSections = {
    {"STORE", "WORKMENU", "BACKANSI", "LISTSYSOPSHDR"},
    {"MSG1", "MSG2", "MSG3", "MSG4", "MSG5", "MSG6", "MSG7", "MSG8", "MSG9"},
    {"CHAT1", "CHAT2", "CHAT3", "CHAT4", "CHAT5", "CHAT6", "CHAT7", "CHAT8", "CHAT9"},
    {"ADS1", "ADS2", "ADS3", "ADS4A", "ADS4B", "ADS5"},
    {"SPY1", "SPY2", "SPY3A", "SPY3B", "SPY4", "SPY5", "SPY6A", "SPY6B", "SPY7", "SPY8", "SPY9",
     "SPY10"},
};

}  // namespace

// A queued value that does not fit is cut to the highest allowed one, so the game still gets a
// valid number: 25 under a bound of 25 gives 24. The flag stays set, and play reports it as a
// failure.
std::uint32_t EventRandom::below(std::uint32_t bound) {
    bounds.push_back(bound);
    if (values.empty()) return 0;
    std::uint32_t v = values.front();
    values.pop_front();
    if (v >= bound) {
        out_of_range = true;
        return bound - 1;
    }
    return v;
}

// The order matters. The directory change comes before the game's files are opened by bare name,
// and open_player_file comes before put_player, which can only write into a file that exists.
ActivityTest::ActivityTest() {
    cd_ = std::make_unique<ScopedChdir>(dir_.path());
    for (std::size_t f = 0; f < kSections.size(); ++f) {
        std::string text = "text before the first section\r\n";
        for (const std::string& s : kSections[f]) text += "@" + s + "\r\n[" + s + "]\r\n";
        dir_.write("zep-scr." + std::to_string(f + 1), text);
    }
    random_set_source(&random_);
    chore_flags = ChoreFlags{};
    start_remote();
    port().on_empty = [](MemoryPort& p) { p.set_carrier(false); };
    open_player_file();
    player = make_player("TEST CALLER", "Tester");
    player_slot = 1;
    put_player(1, player);
    user_message_count = 0;
    cpu_type_count = 0;
    software_type_count = 0;
}

// The game holds a plain pointer to random_, which is about to be destroyed; null makes it use its
// own generator again.
ActivityTest::~ActivityTest() {
    random_set_source(nullptr);
    player = PlayerRecord{};
    player_slot = 0;
}

void ActivityTest::draws(std::initializer_list<std::uint32_t> values) {
    for (std::uint32_t v : values) random_.values.push_back(v);
}

// Only an ended program gives false. Keys left over or a draw out of range are recorded as
// failures, yet the result is still true and the test goes on.
bool ActivityTest::play(std::string_view keys, const std::function<void()>& body) {
    type_caller(keys);
    try {
        body();
    } catch (const ProgramEnd& end) {
        ADD_FAILURE() << "the program ended (code " << end.exit_code << ") with "
                      << port().input_left() << " keys left; the caller saw:\n"
                      << caller_text();
        return false;
    }
    EXPECT_EQ(port().input_left(), 0u) << "keys left over; the caller saw:\n" << caller_text();
    EXPECT_FALSE(random_.out_of_range);
    return true;
}

// An escape sequence runs from ESC [ to the first byte from 0x40 to 0x7e, so "\x1b[1;31mHi"
// becomes "Hi". A sequence cut off at the end swallows the rest.
std::string ActivityTest::caller_text() const {
    const std::string& bytes = caller_bytes();
    std::string plain;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            i += 2;
            while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7e)) ++i;
            continue;
        }
        plain += bytes[i];
    }
    return cp437_to_utf8(plain);
}

// The search moves on by one character after a hit, so overlapping matches count too: "aa" is
// found twice in "aaa".
int ActivityTest::times_shown(std::string_view text) const {
    std::string all = caller_text();
    int n = 0;
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

// Opening for both reading and writing keeps the other slots' bytes; for writing alone it would
// empty the file. It does not create a missing file.
void ActivityTest::put_player(int slot, const PlayerRecord& record) {
    PlayerImage image{};
    encode(record, image);
    std::fstream f(dir_.file("scores.dat"), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(slot) * PlayerRecord::kSize);
    f.write(reinterpret_cast<const char*>(image.data()), image.size());
}

PlayerRecord ActivityTest::read_slot(int slot) const {
    return player_in_slot(dir_.read("scores.dat"), slot);
}

PlayerRecord ActivityTest::make_player(const std::string& real_name, const std::string& alias) {
    PlayerRecord r;
    set_starting_equipment(r);
    r.real_name.set(real_name);
    r.bbs_name.set(alias + "'s Board");
    r.game_name.set(alias);
    r.mail_waiting = 10;
    r.work_left = 20;
    r.last_day_played = 3;
    return r;
}

// The count leaves out record 0: two messages make a file of three records and a count of 2.
void ActivityTest::put_messages(const std::vector<UserMessage>& messages) {
    std::string bytes(UserMessage::kSize, '\0');
    for (const UserMessage& m : messages) {
        MessageImage image{};
        encode(m, image);
        bytes.append(reinterpret_cast<const char*>(image.data()), image.size());
    }
    dir_.write("messages.dat", bytes);
    user_message_count = static_cast<std::int32_t>(messages.size());
}
