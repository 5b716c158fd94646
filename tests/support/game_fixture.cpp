/*
 * Runs the game core on the remote door session, with its data files in a temporary directory and
 * its random numbers taken from a queue. A start call resets the globals, and the file helpers lay
 * out players, screens and messages as the game's own record images. play() then types the keys,
 * runs a piece of the game and checks that the keys were used up, after which tests inspect the
 * files or the text sent to the caller.
 */
#include "support/game_fixture.h"

#include <filesystem>
#include <fstream>

#include "data/player_file.h"
#include "game/new_day.h"
#include "game/prompts.h"
#include "game/state.h"
#include "game/work.h"
#include "platform/cp437.h"
#include "support/fake_clock.h"
#include "support/scores_file.h"
#include "text/game_files.h"

namespace {

// The sections of the activities' screen files, each shown as "[NAME]".
const std::vector<std::vector<std::string>> kActivitySections = {
    {"STORE", "WORKMENU", "BACKANSI", "LISTSYSOPSHDR"},
    {"MSG1", "MSG2", "MSG3", "MSG4", "MSG5", "MSG6", "MSG7", "MSG8", "MSG9"},
    {"CHAT1", "CHAT2", "CHAT3", "CHAT4", "CHAT5", "CHAT6", "CHAT7", "CHAT8", "CHAT9"},
    {"ADS1", "ADS2", "ADS3", "ADS4A", "ADS4B", "ADS5"},
    {"SPY1", "SPY2", "SPY3A", "SPY3B", "SPY4", "SPY5", "SPY6A", "SPY6B", "SPY7", "SPY8", "SPY9",
     "SPY10"},
};

}  // namespace

// The bound is recorded even when no value is used. An empty queue or a bound of 0 gives 0 and
// leaves the queue alone, which also keeps the modulo from dividing by zero. A queued 7 with bound
// 5 gives 2 and sets out_of_range.
std::uint32_t ScriptedRandom::below(std::uint32_t bound) {
    bounds.push_back(bound);
    if (values.empty() || bound == 0) return 0;
    const std::uint32_t v = values.front();
    values.pop_front();
    if (v >= bound) out_of_range = true;
    return v % bound;
}

// dir_ is declared before chdir_, so the directory exists before the change into it and outlives
// chdir_ on the way out.
GameFixture::GameFixture() : chdir_(dir_.path()) {
    random_set_source(&random_);
}

GameFixture::~GameFixture() {
    // Must be undone here: the base destructor runs the exit chain after random_ is gone, and the
    // game would be left with a dangling source.
    random_set_source(nullptr);
    player = PlayerRecord{};
    player_slot = 0;
}

void GameFixture::start_game(const std::string& real_name, int days_later) {
    SessionSetup setup;
    setup.real_name = real_name;
    // The session starts on the later day (the time left counts from its
    // start, so the clock is not moved on under a running session).
    FakeClock later(setup.start);
    later.advance_seconds(static_cast<std::int64_t>(days_later) * 24 * 3600);
    setup.start = later.now();
    start_remote(setup);
    // Drops queued values, so draws() has to come after start_game(). The seeds count is kept.
    random_.reset();
    player = PlayerRecord{};
    player_slot = 0;
    cpu_types = {};
    software_types = {};
    cpu_type_count = software_type_count = 0;
    user_message_count = 0;
    quit_requested = false;
    network_text = "No";
    last_key = ' ';
    // Comes after start_remote(), which puts the clock with the chosen day into the session.
    read_today();
}

void GameFixture::start_activity() {
    // Index 0 becomes screen file 1. STORE, for example, is written as a line "@STORE" followed by
    // a line "[STORE]".
    for (std::size_t f = 0; f < kActivitySections.size(); ++f) {
        std::string text = "text before the first section\r\n";
        for (const std::string& s : kActivitySections[f]) text += "@" + s + "\r\n[" + s + "]\r\n";
        dir_.write(game_file::screen(f + 1), text);
    }
    chore_flags = ChoreFlags{};
    start_remote();
    // Set after start_remote(), which makes a new port. answer_when_asked() uses the same
    // callback, so calling it later replaces this hang-up.
    port().on_empty = [](MemoryPort& p) { p.set_carrier(false); };
    // The player file has to exist before put_player() below, which cannot create it.
    open_player_file();
    player = starting_player("TEST CALLER", "Tester");
    player_slot = 1;
    put_player(1, player);
    user_message_count = 0;
    cpu_type_count = 0;
    software_type_count = 0;
}

PlayerRecord GameFixture::make_player(const std::string& real_name, const std::string& alias,
                                      std::int32_t subscribers) {
    PlayerRecord r;
    r.real_name.set(real_name);
    r.game_name.set(alias);
    r.bbs_name.set(alias + " BBS");
    r.cpu_name.set("8088");
    r.bbs_software.set("RBBS");
    r.users = 10;
    r.subscribers = subscribers;
    r.nodes = 1;
    r.money = 100;
    return r;
}

void GameFixture::write_players(const std::vector<PlayerRecord>& players) {
    dir_.write(game_file::players, scores_file_with(players));
}

PlayerRecord GameFixture::starting_player(const std::string& real_name, const std::string& alias) {
    PlayerRecord r;
    // Equipment goes in first, so the values set below win over it.
    set_starting_equipment(r);
    r.real_name.set(real_name);
    r.bbs_name.set(alias + "'s Board");
    r.game_name.set(alias);
    r.mail_waiting = 10;
    r.work_left = 20;
    r.last_day_played = 3;
    return r;
}

// Opening for both input and output keeps the other records but fails on a missing file. The slot
// is a record index: slot 1 starts one record length in, after record 0.
void GameFixture::put_player(int slot, const PlayerRecord& record) {
    PlayerImage image{};
    encode(record, image);
    std::fstream f(dir_.file(game_file::players), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(slot) * PlayerRecord::kSize);
    f.write(reinterpret_cast<const char*>(image.data()), image.size());
}

PlayerRecord GameFixture::read_slot(int slot) const {
    return player_in_slot(dir_.read(game_file::players), slot);
}

bool GameFixture::has_file(const std::string& name) const {
    return std::filesystem::exists(dir_.file(name));
}

void GameFixture::write_game_data(int messages) {
    std::string screens;
    for (const char* name : {"INTRO", "NEWPLAYER", "NEWALIAS", "LISTSYSOPSHDR", "INSTRUCTIONS",
                             "STORE", "WORKMENU", "BACKANSI"})
        screens += std::string("@") + name + "\r\n" + name + " shown\r\n";
    dir_.write(game_file::first_screen, screens);
    dir_.write(game_file::cpu_types, "2\r\n8088\r\n1\r\n100\r\n80286\r\n4\r\n400\r\n");
    dir_.write(game_file::software, "2\r\nRBBS\r\n1\r\n50\r\nTinyHost\r\n2\r\n250\r\n");
    // One record more than asked for, because record 0 is not a message: 1 message gives two zero
    // records.
    dir_.write(game_file::messages,
               std::string(static_cast<std::size_t>(messages + 1) * UserMessage::kSize, '\0'));
}

// The zero record at the front puts the first message in record 1. An empty list still writes that
// record and sets the count to 0.
void GameFixture::put_messages(const std::vector<UserMessage>& messages) {
    std::string bytes(UserMessage::kSize, '\0');
    for (const UserMessage& m : messages) {
        MessageImage image{};
        encode(m, image);
        bytes.append(reinterpret_cast<const char*>(image.data()), image.size());
    }
    dir_.write(game_file::messages, bytes);
    user_message_count = static_cast<std::int32_t>(messages.size());
}

// The result tells only whether the body returned. Leftover keys or an out-of-range draw fail the
// test, but true is still returned.
bool GameFixture::play(std::string_view keys, const std::function<void()>& body) {
    type_caller(keys);
    try {
        body();
    } catch (const ProgramEnd& end) {
        ADD_FAILURE() << "the program ended (code " << end.exit_code << ") with "
                      << port().input_left() << " keys left; the caller saw:\n"
                      << sent_text();
        return false;
    }
    EXPECT_EQ(port().input_left(), 0u) << "keys left over; the caller saw:\n" << sent_text();
    EXPECT_FALSE(random_.out_of_range);
    return true;
}

std::string GameFixture::screen_text() const {
    auto screen = caller_screen();
    std::string out;
    for (int row = 1; row <= 25; ++row) out += screen->row_text(row) + "\n";
    return out;
}

// Text comes in the order it was sent, not as it is placed on the screen.
std::string GameFixture::sent_text() const {
    const std::string& bytes = caller_bytes();
    std::string plain;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\x1b' && i + 1 < bytes.size() && bytes[i + 1] == '[') {
            // Skips the escape and bracket, then the parameters up to the final byte, which the
            // loop's own increment passes over. "ESC[1;31mHi" leaves "Hi". A sequence cut off at
            // the end just ends the loop.
            i += 2;
            while (i < bytes.size() && !(bytes[i] >= 0x40 && bytes[i] <= 0x7e)) ++i;
            continue;
        }
        plain += bytes[i];
    }
    return cp437_to_utf8(plain);
}

int GameFixture::times_shown(std::string_view text) const {
    std::string all = sent_text();
    int n = 0;
    // Moves on by one byte, so overlapping matches count: "aa" occurs twice in "aaa".
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
}

void GameFixture::answer_when_asked(std::vector<std::string> answers) {
    // The queue and size are shared pointers because the callback outlives this call.
    auto queue = std::make_shared<std::deque<std::string>>(answers.begin(), answers.end());
    auto last_size = std::make_shared<std::size_t>(static_cast<std::size_t>(-1));
    *waits_ = 0;
    auto waits = waits_;
    // An answer needs two calls with the same amount sent. At 100 bytes the first call notes 100
    // and returns, and the second feeds an answer. The size is then set to a value no output
    // matches, so the next answer needs two quiet calls again. Once the queue is empty nothing
    // more is typed.
    port().on_empty = [queue, last_size, waits](MemoryPort& p) {
        // A look for a waiting key comes once between outputs; a key wait
        // asks again and again while nothing is sent.
        if (p.sent().size() != *last_size) {
            *last_size = p.sent().size();
            return;
        }
        if (queue->empty()) return;
        p.feed(queue->front());
        queue->pop_front();
        ++*waits;
        *last_size = static_cast<std::size_t>(-1);
    };
}
