// The activities played through the real ZEP-BBS by callers on pseudo-
// terminals (stdio doors): one caller buys RAM in the store, answers a user's
// message and writes to a second player, who is in the game on another node
// at the same time and gets the letter at the next menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/mail_file.h"
#include "data/records.h"
#include "support/child_process.h"
#include "support/mail_script.h"
#include "support/scores_file.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 10000;

class GameDir {
  public:
    GameDir() : game_(tmp_.file("game")), work_(tmp_.file("work")) {
        fs::create_directory(game_);
        fs::create_directory(work_);
        copy_staged_game(game_);
    }
    std::string game_file(const std::string& name) const { return game_ + "/" + name; }
    std::string work_file(const std::string& name) const { return work_ + "/" + name; }
    const std::string& work() const { return work_; }

    void write_players(const std::vector<PlayerRecord>& players) const {
        std::ofstream(game_file(game_file::players), std::ios::binary) << scores_file_with(players);
    }
    PlayerRecord read_player(int slot) const {
        return player_in_slot(tmp_.read(std::string("game/") + game_file::players), slot);
    }

  private:
    TempDir tmp_;
    std::string game_, work_;
};

// A returning board whose owner may run a better one and has two letters.
PlayerRecord sysop(const std::string& real_name, const std::string& alias, int today) {
    PlayerRecord r = returning_board(real_name, alias, today);
    r.can_run_better = true;
    r.mail_waiting = 2;
    return r;
}

// One caller on a node of their own: a drop file in their node folder and the
// game on a pseudo-terminal that renders what a BBS caller's terminal shows.
class Caller {
  public:
    Caller(const GameDir& dir, int node, const std::string& name) : name_(name) {
        std::string folder = dir.work_file("node" + std::to_string(node));
        fs::create_directories(folder);
        std::ofstream(folder + "/door32.sys") << "2\n0\n38400\nTest BBS 1.0\n"
                                              << node << "\n"
                                              << name << "\n"
                                              << name << "\n50\n45\n1\n"
                                              << node << "\n";
        ChildOptions o;
        o.argv = {dir.game_file("ZEP-BBS"), "node" + std::to_string(node) + "/door32.sys"};
        o.working_dir = dir.work();
        o.screen_input = VtermScreen::Input::cp437;
        started_ = child_.start(o, &error_);
    }
    bool started() const { return started_; }
    const std::string& error() const { return error_; }

    /// Waits until `text` is drawn on the caller's screen after the last
    /// keys typed (a prompt left over from before is not the door asking
    /// again), then types `keys`.
    bool when(std::string_view text, std::string_view keys) {
        VtermScreen& screen = *child_.screen();
        if (!child_.wait_until([&] { return screen.contains_new(text); }, kWaitMs)) {
            ADD_FAILURE() << name_ << " never saw \"" << text << "\"; the screen:\n"
                          << screen.screen_text();
            return false;
        }
        return keys.empty() || child_.type(keys);
    }
    bool sees(std::string_view text) { return child_.wait_for_text(text, kWaitMs); }
    std::string screen() { return child_.screen()->screen_text(); }
    std::optional<ChildExit> wait_exit() { return child_.wait_exit(kWaitMs); }

  private:
    std::string name_, error_;
    ChildProcess child_;
    bool started_ = false;
};

constexpr const char* kMenuPrompt = "Enter your choice:";
// The prompt itself, not the ranking's "Press Any Key To Abort!" after a
// quit: a key there would cut the ranking short.
constexpr const char* kAnyKey = "Press Any Key --";

// Gets a returning caller from the start-up to the main menu.
bool to_main_menu(Caller& c) {
    return c.when(kAnyKey, " ") && c.when("ontinue Game or View", "\r") && c.sees(kMenuPrompt);
}

TEST(Activities, BuyRamAnswerAMessageAndWriteToAPlayerOnAnotherNode) {
    GameDir dir;
    const int today = local_weekday_now();
    dir.write_players(
        {sysop("GRACE HOPPER", "Amazing", today), sysop("BOB BUILDER", "|14Bob`2by", today)});

    // Bob comes in first and waits at his main menu.
    Caller bob(dir, 2, "Bob Builder");
    ASSERT_TRUE(bob.started()) << bob.error();
    ASSERT_TRUE(to_main_menu(bob));

    Caller grace(dir, 1, "Grace Hopper");
    ASSERT_TRUE(grace.started()) << grace.error();
    ASSERT_TRUE(to_main_menu(grace));

    // The store: four megs of RAM for $200.
    ASSERT_TRUE(grace.when(kMenuPrompt, "c"));
    ASSERT_TRUE(grace.when("What would you like to buy?", "r"));
    ASSERT_TRUE(grace.when("Mini-Stats", ""));
    EXPECT_TRUE(grace.sees("Current RAM: 1"));
    ASSERT_TRUE(grace.when("How many more megs of RAM would you like?", "4\r"));
    ASSERT_TRUE(grace.when("Thank you! You now have 5 megs of RAM!", " "));
    ASSERT_TRUE(grace.when("What would you like to buy?", "q"));

    // A user's message, answered kindly; then no more for now.
    ASSERT_TRUE(grace.when(kMenuPrompt, "r"));
    ASSERT_TRUE(grace.when("msg 1   of 2", ""));
    ASSERT_TRUE(grace.when("End of message command:", "r"));
    ASSERT_TRUE(grace.when("Continue reading messages?", "n"));
    ASSERT_TRUE(grace.when(kAnyKey, " "));

    // A letter to Bob, by his alias without its colours.
    ASSERT_TRUE(send_letter(grace, "bobby", "Lunch", "Shall we talk about nodes?"));

    // Bob's next menu shows it at once, from Grace's alias.
    ASSERT_TRUE(bob.when(kMenuPrompt, "?"));
    ASSERT_TRUE(bob.when("Shall we talk about nodes?", ""));
    EXPECT_TRUE(bob.sees("From: AMAZING"));
    EXPECT_TRUE(bob.sees("Title: Lunch"));
    ASSERT_TRUE(bob.when("End of message command:", "n"));

    // Both leave; the closing saves them.
    for (Caller* c : {&grace, &bob}) {
        ASSERT_TRUE(c->when(kMenuPrompt, "q"));
        ASSERT_TRUE(c->when(kAnyKey, " "));
        auto exit = c->wait_exit();
        ASSERT_TRUE(exit.has_value()) << c->screen();
        EXPECT_EQ(*exit, (ChildExit{true, 0, 0}));
    }

    PlayerRecord g, b;
    for (int slot = 1; slot <= 2; ++slot) {
        PlayerRecord r = dir.read_player(slot);
        (r.real_name.str() == "GRACE HOPPER" ? g : b) = r;
    }
    EXPECT_EQ(g.ram, 5);
    EXPECT_EQ(g.mail_waiting, 1);
    EXPECT_EQ(b.real_name.str(), "BOB BUILDER");

    // The letter is in mail.dat once, read.
    std::int64_t count = 0;
    ASSERT_EQ(mail_count_records(dir.game_file(game_file::mail), count), 0);
    ASSERT_EQ(count, 1);
    MailRecord letter;
    ASSERT_EQ(mail_read_record(dir.game_file(game_file::mail), 0, letter), 0);
    EXPECT_EQ(letter.to.str(), "BOBBY");
    EXPECT_EQ(letter.from.str(), "AMAZING");
    EXPECT_EQ(letter.lines[0].str(), "Shall we talk about nodes?");
    EXPECT_EQ(letter.read, 1);
}

}  // namespace
