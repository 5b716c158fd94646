#include "support/game_fixture.h"

#include <filesystem>

#include "data/player_file.h"
#include "data/screens.h"
#include "game/state.h"
#include "support/scores_file.h"

std::uint32_t ScriptedRandom::below(std::uint32_t bound) {
    bounds.push_back(bound);
    if (values_.empty() || bound == 0) return 0;
    std::uint32_t v = values_.front();
    values_.pop_front();
    return v % bound;
}

GameFixture::GameFixture() : chdir_(dir_.path()) {
    random_set_source(&random_);
}

GameFixture::~GameFixture() {
    random_set_source(nullptr);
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
    read_today();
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
    dir_.write("scores.dat", scores_file_with(players));
}

PlayerRecord GameFixture::read_slot(int slot) const {
    return player_in_slot(dir_.read("scores.dat"), slot);
}

bool GameFixture::has_file(const std::string& name) const {
    return std::filesystem::exists(dir_.file(name));
}

void GameFixture::write_game_data(int messages) {
    std::string screens;
    for (const char* name : {"INTRO", "NEWPLAYER", "NEWALIAS", "LISTSYSOPSHDR", "INSTRUCTIONS",
                             "STORE", "WORKMENU", "BACKANSI"})
        screens += std::string("@") + name + "\r\n" + name + " shown\r\n";
    dir_.write("zep-scr.1", screens);
    dir_.write("cputypes.dat", "2\r\n8088\r\n1\r\n100\r\n80286\r\n4\r\n400\r\n");
    dir_.write("software.dat", "2\r\nRBBS\r\n1\r\n50\r\nTinyHost\r\n2\r\n250\r\n");
    dir_.write("messages.dat",
               std::string(static_cast<std::size_t>(messages + 1) * UserMessage::kSize, '\0'));
}

std::string GameFixture::caller_text() const {
    auto screen = caller_screen();
    std::string out;
    for (int row = 1; row <= 25; ++row) out += screen->row_text(row) + "\n";
    return out;
}

void GameFixture::answer_when_asked(std::vector<std::string> answers) {
    auto queue = std::make_shared<std::deque<std::string>>(answers.begin(), answers.end());
    auto last_size = std::make_shared<std::size_t>(static_cast<std::size_t>(-1));
    *waits_ = 0;
    auto waits = waits_;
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
