// How sessions end, through the real programs: a caller who hangs up keeps
// what they did, and one player plays on one node at a time.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <csignal>
#include <memory>
#include <string>

#include "data/mail_file.h"
#include "data/records.h"
#include "support/caller_line.h"
#include "support/child_process.h"
#include "support/loopback.h"
#include "support/scores_file.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace {

constexpr int kStepMs = 15000;

// The loopback telnet front end on a copy of the staged game; each caller
// that connects gets a door of its own.
class FrontEnd {
  public:
    explicit FrontEnd(TempDir& game) : game_(game) {
        ChildOptions o;
        o.argv = {game.file("zep-telnetd"), "--port", "0", "--game-dir", game.path()};
        o.working_dir = game.path();
        o.screen_input = VtermScreen::Input::utf8;
        o.cols = 240;
        if (front_.start(o)) port_ = front_.wait_for_port("listening on ", kStepMs);
        started_ = port_ > 0;
    }
    ~FrontEnd() {
        if (started_) {
            front_.send_signal(SIGTERM);
            front_.wait_exit(kStepMs);
        }
    }
    bool started() const { return started_; }

    // A caller connected and named: past the front end's name prompt.
    std::unique_ptr<SocketCallerLine> call(const std::string& name) {
        const int fd = connect_loopback(port_);
        if (fd < 0) return nullptr;
        auto c = std::make_unique<SocketCallerLine>(fd, Client::putty, 80, 25);
        if (!c->send_raw(connect_burst(Client::putty)) || !c->see("Enter your name:") ||
            !c->type(name + "\r\n"))
            return nullptr;
        return c;
    }

    // Waits until the front end says the door of `name`'s `nth` call (1, 2 ...)
    // has ended.
    bool door_done(const std::string& name, int nth) {
        return front_.wait_until(
            [&] {
                const std::string& out = front_.output();
                int seen = 0;
                for (auto at = out.find(name + " done"); at != std::string::npos;
                     at = out.find(name + " done", at + 1))
                    ++seen;
                return seen >= nth;
            },
            kStepMs);
    }
    std::string log() const { return front_.output(); }

  private:
    TempDir& game_;
    ChildProcess front_;
    bool started_ = false;
    int port_ = 0;
};

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The read bytes of the letters in mail.dat addressed to `mail_name`.
std::vector<int> letters_to(TempDir& game, const std::string& mail_name) {
    std::vector<int> found;
    std::int64_t records = 0;
    EXPECT_EQ(mail_count_records(game.file(game_file::mail), records), 0);
    for (std::int64_t n = 0; n < records; ++n) {
        MailRecord r;
        EXPECT_EQ(mail_read_record(game.file(game_file::mail), n, r), 0);
        if (r.to.str() == mail_name) found.push_back(r.read);
    }
    return found;
}

PlayerRecord player_named(TempDir& game, const std::string& key) {
    const std::string bytes = game.read(game_file::players);
    for (int slot = 1; slot <= 100; ++slot) {
        PlayerRecord r = player_in_slot(bytes, slot);
        if (r.real_name.str() == key) return r;
    }
    return PlayerRecord{};
}

TEST(SessionEnds, ACallerWhoHangsUpKeepsWhatTheyDidAndIsSetUpOnce) {
    wait_clear_of_midnight();
    TempDir game;
    copy_staged_game(game.path());
    FrontEnd front(game);
    ASSERT_TRUE(front.started()) << front.log();

    // A new caller sets up a board, reads the welcome letter, places an ad
    // and hangs up at the main menu.
    {
        auto c = front.call("Ann One");
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->see_new("Press Any Key")) << c->text();
        ASSERT_TRUE(c->type(" "));
        ASSERT_TRUE(c->see_new("Do you want to set up a Zep-BBS")) << c->text();
        ASSERT_TRUE(c->type("y"));
        ASSERT_TRUE(c->see_new("Name of your BBS:")) << c->text();
        ASSERT_TRUE(c->type("Engine Room\r"));
        ASSERT_TRUE(c->see_new("Your alias:")) << c->text();
        ASSERT_TRUE(c->type("|14Annie\r"));
        ASSERT_TRUE(c->see_new("Press Any Key")) << c->text();
        ASSERT_TRUE(c->type(" "));
        ASSERT_TRUE(c->see_new("esterday's News")) << c->text();
        ASSERT_TRUE(c->type("c"));
        ASSERT_TRUE(c->see_new("Welcome to the game! I hope you enjoy it!")) << c->text();
        ASSERT_TRUE(c->see_new("essage command")) << c->text();
        ASSERT_TRUE(c->type("n"));
        ASSERT_TRUE(c->see_new("Enter your choice:")) << c->text();
        ASSERT_TRUE(c->type("p"));
        ASSERT_TRUE(c->see_new("Would you like to place an ad")) << c->text();
        ASSERT_TRUE(c->type("y"));
        ASSERT_TRUE(c->see_new("Press Any Key")) << c->text();
        ASSERT_TRUE(c->type(" "));
        ASSERT_TRUE(c->see_new("Enter your choice:")) << c->text();
        c->hang_up();
    }
    ASSERT_TRUE(front.door_done("Ann One", 1)) << front.log();
    PlayerRecord saved = player_named(game, "ANN ONE");
    EXPECT_EQ(saved.game_name.str(), "|14Annie");
    EXPECT_EQ(saved.money, 50) << "the ad is paid for";
    EXPECT_EQ(saved.ads_placed, 1);
    EXPECT_GE(saved.subscribers, 1);
    EXPECT_EQ(letters_to(game, "Annie"), std::vector<int>{mail_read});

    // The next call: no second set-up, no second welcome, no second
    // announcement; the ad is still there.
    {
        auto c = front.call("Ann One");
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->see_new("Press Any Key")) << c->text();
        ASSERT_TRUE(c->type(" "));
        ASSERT_TRUE(c->see_new("esterday's News")) << c->text();
        EXPECT_EQ(c->received().find("set up a Zep-BBS"), std::string::npos);
        ASSERT_TRUE(c->type("c"));
        ASSERT_TRUE(c->see_new("Enter your choice:")) << c->text();
        EXPECT_EQ(c->received().find("Welcome to the game!"), std::string::npos);
        c->hang_up();
    }
    ASSERT_TRUE(front.door_done("Ann One", 2)) << front.log();
    EXPECT_EQ(count(game.read(game_file::news), "came online today"), 1);
    EXPECT_EQ(letters_to(game, "Annie").size(), 1u);
    EXPECT_EQ(player_named(game, "ANN ONE").money, 50);
}

TEST(SessionEnds, APlayerPlaysOnOneNodeAtATimeAndACrashedNodeHoldsNobody) {
    wait_clear_of_midnight();
    TempDir game;
    copy_staged_game(game.path());
    PlayerRecord ann;
    ann.real_name.set("ANN ONE");
    ann.game_name.set("Annie");
    ann.bbs_name.set("Engine Room");
    ann.cpu_name.set("8088");
    ann.bbs_software.set("RBBS");
    ann.users = 10;
    ann.nodes = 1;
    ann.money = 777;
    ann.last_day_played = static_cast<std::int16_t>(local_weekday_now());
    game.write(game_file::players, scores_file_with({ann}));

    // Ann plays at the console (local mode) and stays at the main menu.
    ChildProcess local;
    ChildOptions o;
    o.argv = {game.file("ZEP-BBS"), "-L"};
    o.working_dir = game.path();
    ASSERT_TRUE(local.start(o));
    PtyCallerLine console(local);
    ASSERT_TRUE(console.see_new("Enter your name:")) << console.text();
    ASSERT_TRUE(console.type("Ann One\r"));
    ASSERT_TRUE(console.see_new("Press Any Key")) << console.text();
    ASSERT_TRUE(console.type(" "));
    ASSERT_TRUE(console.see_new("esterday's News")) << console.text();
    ASSERT_TRUE(console.type("c"));
    ASSERT_TRUE(console.see_new("Enter your choice:")) << console.text();
    const std::string before = game.read(game_file::players);

    // Ann calls in on another node meanwhile: told so, and that door ends
    // without touching her record.
    FrontEnd front(game);
    ASSERT_TRUE(front.started()) << front.log();
    {
        auto c = front.call("Ann One");
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->see_new("You are already playing Zepboard on another node.")) << c->text();
        ASSERT_TRUE(front.door_done("Ann One", 1)) << front.log();
    }
    EXPECT_EQ(game.read(game_file::players), before);

    // Someone else plays on all the while.
    {
        auto c = front.call("Bob Two");
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->see_new("Press Any Key")) << c->text();
        ASSERT_TRUE(c->type(" "));
        ASSERT_TRUE(c->see_new("Do you want to set up a Zep-BBS")) << c->text();
        c->hang_up();
        ASSERT_TRUE(front.door_done("Bob Two", 1)) << front.log();
    }

    // The console's door is killed outright: its lock goes with it, and
    // Ann plays on the other node.
    ASSERT_TRUE(local.send_signal(SIGKILL));
    ASSERT_TRUE(local.wait_exit(kStepMs).has_value());
    {
        auto c = front.call("Ann One");
        ASSERT_TRUE(c);
        ASSERT_TRUE(c->see_new("Press Any Key")) << c->text();
        ASSERT_TRUE(c->type(" "));
        ASSERT_TRUE(c->see_new("esterday's News")) << c->text();
        ASSERT_TRUE(c->type("c"));
        ASSERT_TRUE(c->see_new("Enter your choice:")) << c->text();
        EXPECT_EQ(c->received().find("already playing"), std::string::npos);
        c->hang_up();
        ASSERT_TRUE(front.door_done("Ann One", 2)) << front.log();
    }
    EXPECT_EQ(player_named(game, "ANN ONE").money, 777);
}

}  // namespace
