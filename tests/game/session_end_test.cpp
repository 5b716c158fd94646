// Every end of a game session: what is kept, what is saved, and the names a
// player may take.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>

#include "data/mail_file.h"
#include "data/player_file.h"
#include "data/player_lock.h"
#include "door/time_allowance.h"
#include "game/play.h"
#include "game/state.h"
#include "platform/console_backend.h"
#include "platform/system.h"
#include "support/game_fixture.h"
#include "text/ascii.h"
#include "text/game_files.h"

namespace {

// Plays sessions from scripted answers, ends them in a given way and reads the files afterwards.
// SetUp writes the game data but starts no game, because a test may first put its players on file.
// port and press_operator are made public because the causes in the table below reach the test
// through a SessionEndTest reference, which protected access from a derived test would not allow.
class SessionEndTest : public GameFixture {
  public:
    using DoorFixture::port;
    using DoorFixture::press_operator;

  protected:
    void SetUp() override { write_game_data(1); }
    // A signal raised by a test leaves a flag behind, which must not reach the next session.
    void TearDown() override { reset_signal_flags(); }

    // Once the caller has answered everything, `cause` ends the session at
    // the next key wait (nothing at all: the caller idles out).
    void end_after_answers(std::vector<std::string> answers, std::function<void()> cause) {
        // Counted before the move below gives the vector away.
        const std::size_t count = answers.size();
        answer_when_asked(std::move(answers));
        // Keeps the handler that answer_when_asked has just installed; the one put in its place
        // calls it first.
        auto answer = port().on_empty;
        // The handler outlives this function and may be copied, so the flag is shared between the
        // copies; it lets cause run once.
        auto fired = std::make_shared<bool>(false);
        port().on_empty = [this, answer, count, cause, fired](MemoryPort& p) {
            // The cause has to wait until the answers are both given and read. When the last one
            // has just been fed, input_left is not 0 and the handler returns; at the following
            // wait nothing is fed, and cause fires.
            answer(p);
            if (*fired || p.input_left() != 0 ||
                static_cast<std::size_t>(waits_answered()) != count)
                return;
            *fired = true;
            if (cause) cause();
        };
    }

    // The letters in mail.dat to `mail_name`, by read byte.
    std::vector<std::uint8_t> letters_to(const std::string& mail_name) {
        std::vector<std::uint8_t> found;
        std::int64_t count = 0;
        EXPECT_EQ(mail_count_records(kMailFileName, count), 0);
        for (std::int64_t n = 0; n < count; ++n) {
            MailRecord r;
            EXPECT_EQ(mail_read_record(kMailFileName, n, r), 0);
            // The stored name is put in capitals before comparing, so mail_name has to be passed
            // in capitals too.
            if (ascii_upper(r.to.str()) == mail_name) found.push_back(r.read);
        }
        return found;
    }

    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }
};

// The causes strike after the same play, and the saved record must be the same whichever it was:
// the ad costs 50, so 1000 becomes 950, and its 10 subscribers turn 5 into 15. The exit code is 0
// throughout, and end_reason tells the ends apart.
TEST_F(SessionEndTest, EveryEndButTheFatalReportKeepsWhatThePlayerDid) {
    struct Case {
        const char* name;
        std::function<void(SessionEndTest&)> cause;
        SessionEnd reason;
    };
    const Case cases[] = {
        {"inactivity", nullptr, SessionEnd::inactivity},
        {"carrier lost", [](SessionEndTest& t) { t.port().set_carrier(false); },
         SessionEnd::hangup},
        {"hang-up signal",
         [](SessionEndTest&) {
             install_signal_handlers();
             std::raise(SIGHUP);
         },
         SessionEnd::hangup},
        {"kick", [](SessionEndTest& t) { t.press_operator(scan::alt_k); }, SessionEnd::kicked},
        {"time used up", [](SessionEndTest&) { door_set_time_left(0); }, SessionEnd::time_up},
        {"termination signal",
         [](SessionEndTest&) {
             install_signal_handlers();
             std::raise(SIGTERM);
         },
         SessionEnd::terminated},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRecord r = make_player("ADA LOVELACE", "Countess", 5);
        // Day 3 is the current day, so no daily start changes the figures.
        r.last_day_played = 3;
        r.money = 1000;
        write_players({make_player("BOB", "Bob", 50), r});
        start_game("Ada Lovelace");
        random_.queue({9});  // the ad brings 10 subscribers
        // Any key, today's paper, then an ad placed and its pause: the
        // session ends at the main menu.
        end_after_answers({" ", "\r", "p", "y", " "}, [&] {
            if (c.cause) c.cause(*this);
        });
        const ProgramEnd end = expect_program_end([] { game_session(); });
        // The flags must be down again before the next case starts its session.
        reset_signal_flags();
        EXPECT_EQ(end.exit_code, 0);
        EXPECT_EQ(session.end_reason, c.reason) << session_end_text(session.end_reason);
        const PlayerRecord saved = read_slot(2);
        EXPECT_EQ(saved.real_name.str(), "ADA LOVELACE");
        EXPECT_EQ(saved.money, 950);
        EXPECT_EQ(saved.subscribers, 15);
        EXPECT_EQ(saved.ads_placed, 1);
        EXPECT_EQ(read_slot(1).real_name.str(), "BOB") << "found again by name";
    }
}

TEST_F(SessionEndTest, ANewPlayerIsSavedAtOnceAndNeverSetUpTwice) {
    start_game("Ada Lovelace");
    // Set up, then the caller idles out at the first pause after it.
    answer_when_asked({" ", "y", "Engine Room\r", "|14Countess\r"});
    expect_program_end([] { game_session(); });
    EXPECT_EQ(session.end_reason, SessionEnd::inactivity);
    PlayerRecord saved = read_slot(1);
    EXPECT_EQ(saved.real_name.str(), "ADA LOVELACE");
    EXPECT_EQ(saved.game_name.str(), "|14Countess");
    EXPECT_EQ(saved.work_left, 20);
    // The welcome letter is already on file but unread, as the session ended before it was shown.
    EXPECT_EQ(letters_to("COUNTESS"), (std::vector<std::uint8_t>{mail_waiting_letter}));

    // The same day again: straight to the game, the welcome letter shown
    // once and then read.
    start_game("Ada Lovelace");
    // No set-up form this time: a key, continue, n at the letter, quit, and a key after the sysop
    // list.
    answer_when_asked({" ", "\r", "n", "q", " "});
    game_session();
    EXPECT_EQ(session.end_reason, SessionEnd::quit);
    EXPECT_FALSE(caller_screen_contains("Do you want to set up a Zep-BBS?")) << screen_text();
    EXPECT_EQ(read_slot(2).real_name.str(), "") << "one record";
    EXPECT_EQ(letters_to("COUNTESS"), (std::vector<std::uint8_t>{mail_read}));
    // Two sessions but one news line: coming back does not announce the board again.
    EXPECT_EQ(count(file(game_file::news), "came online today"), 1);
}

// The daily start is saved before the phone company's pause, so a caller lost there has used the
// day. The second session neither draws the work again nor reports the phone lines a second time.
TEST_F(SessionEndTest, AHangUpAtThePhoneCompanysPauseKeepsTheDayAndItsOneLetter) {
    PlayerRecord r = make_player("ADA LOVELACE", "Countess", 5);
    r.last_day_played = 2;  // yesterday: the daily start runs
    r.nodes_waiting = 2;
    write_players({r});
    start_game("Ada Lovelace");
    random_.queue({6, 4, 6});  // the lines fail; 5 work left, 7 letters
    answer_when_asked({});     // the caller is gone at the first pause
    expect_program_end([] { game_session(); });
    EXPECT_EQ(session.end_reason, SessionEnd::inactivity);
    PlayerRecord saved = read_slot(1);
    EXPECT_EQ(saved.last_day_played, 3);
    EXPECT_EQ(saved.work_left, 5);
    EXPECT_EQ(saved.mail_waiting, 7);
    // The two nodes stay waiting because the lines failed.
    EXPECT_EQ(saved.nodes_waiting, 2);
    EXPECT_EQ(letters_to("COUNTESS"), (std::vector<std::uint8_t>{mail_waiting_letter}));

    // The same day again: no second daily start, the letter shown once.
    start_game("Ada Lovelace");
    answer_when_asked({" ", "\r", "n", "q", " "});
    game_session();
    EXPECT_EQ(letters_to("COUNTESS"), (std::vector<std::uint8_t>{mail_read}));
    EXPECT_EQ(count(file(game_file::news), "phone lines today"), 1);
    EXPECT_EQ(read_slot(1).work_left, 5) << "no second daily start";
}

// The board's name is in but the alias is not, so nothing may be left of the caller: no record, no
// news line and no letter.
TEST_F(SessionEndTest, ACallerWhoHangsUpBeforeTheAliasIsNotSetUp) {
    start_game("Ada Lovelace");
    answer_when_asked({" ", "y", "Engine Room\r"});
    expect_program_end([] { game_session(); });
    EXPECT_EQ(read_slot(1).real_name.str(), "");
    EXPECT_EQ(file(game_file::news).find("Engine Room"), std::string::npos);
    EXPECT_EQ(letters_to(""), std::vector<std::uint8_t>{});
}

// In both cases there is no player to save when the session ends: the new caller never got a
// record, and the burnt-out player's was freed. Saving here, as the other ends do, would bring a
// record back.
TEST_F(SessionEndTest, EndsThatLeaveNoPlayerInPlaySaveNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        bool burnout;
    };
    const Case cases[] = {
        {"a new caller who declines", {" ", "n"}, false},
        {"burnout", {" ", "\r", "b", "!", "y"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRecord r = make_player("BOB", "Bob", 50);
        r.last_day_played = 3;
        write_players({r});
        // Bob has the record in slot 1; Ada Lovelace has none and is offered a new board.
        start_game(c.burnout ? "Bob" : "Ada Lovelace");
        answer_when_asked(c.answers);
        const ProgramEnd end = expect_program_end([] { game_session(); });
        EXPECT_EQ(end.exit_code, 0);
        // The caller's own way out.
        EXPECT_EQ(session.end_reason, SessionEnd::quit) << session_end_text(session.end_reason);
        EXPECT_EQ(read_slot(2).real_name.str(), "");
        EXPECT_EQ(read_slot(1).real_name.str(), c.burnout ? "" : "BOB");
    }
}

TEST_F(SessionEndTest, APlayerWhoPlaysOnAnotherNodeIsToldSoAndNothingIsTouched) {
    PlayerRecord r = make_player("ADA LOVELACE", "Countess", 5);
    r.last_day_played = 2;  // a daily start is due: it must not run
    write_players({r});
    const std::string before = file(game_file::players);
    // Plays the part of the other node: it holds the lock under Ada's record name until release is
    // called.
    PlayerNodeLock other_node;
    bool held = false;
    // The result 0 means that the call worked; whether the lock was obtained is told by held, so
    // both are checked.
    ASSERT_EQ(other_node.claim(kPlayingLockFileName, "ADA LOVELACE", held), 0);
    ASSERT_TRUE(held);
    start_game("Ada Lovelace");
    answer_when_asked({" ", " ", " "});
    const ProgramEnd end = expect_program_end([] { game_session(); });
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(session.end_reason, SessionEnd::already_playing);
    EXPECT_TRUE(caller_screen_contains("You are already playing Zepboard on another node."))
        << screen_text();
    // Compared byte for byte, since even the daily start that is due must leave no trace.
    EXPECT_EQ(file(game_file::players), before);

    // Another player plays meanwhile; once the other node is done, so does
    // this one.
    start_game("Bob");
    // The lock goes by player: Bob, who has no record, gets as far as the offer of a new board and
    // declines.
    answer_when_asked({" ", "n"});
    expect_program_end([] { game_session(); });
    EXPECT_EQ(session.end_reason, SessionEnd::quit);
    // Without this the next session would end as already_playing again.
    other_node.release();
    start_game("Ada Lovelace");
    answer_when_asked({" ", " ", "\r", "q", " "});
    game_session();
    EXPECT_EQ(session.end_reason, SessionEnd::quit);
}

// Aliases are compared without colour codes and without regard to case: "|09cOUNTESS" and the
// stored "|12Countess" both come to COUNTESS. Letters are looked up by that name, so two players
// sharing it could not be told apart in the mail file.
TEST_F(SessionEndTest, AnAliasThatShowsNothingOrIsAnotherPlayersMailNameIsAskedAgain) {
    struct Case {
        const char* name;
        const char* refused;  // typed first, refused
        bool taken;           // refused with the line below the form
    };
    const Case cases[] = {
        {"colour codes only", "|04|12\r", false},
        {"spaces and codes", "|04  \r", false},
        {"another player's alias", "Countess\r", true},
        {"in another case, with other codes", "|09cOUNTESS\r", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerRecord r = make_player("ADA LOVELACE", "|12Countess", 5);
        r.last_day_played = 3;
        write_players({r});
        // Letters from earlier cases would otherwise add to the count, and the check below expects
        // exactly one to AMAZING GRACE.
        std::remove(kMailFileName);
        start_game("Grace Hopper");
        answer_when_asked({" ", "y", "Cellar\r", c.refused, "Amazing Grace\r"});
        expect_program_end([] { game_session(); });
        EXPECT_EQ(read_slot(2).game_name.str(), "Amazing Grace");
        EXPECT_EQ(read_slot(1).game_name.str(), "|12Countess");
        // The line about another player belongs to the taken names; an alias that shows nothing is
        // asked for again without it.
        EXPECT_EQ(
            caller_bytes().find("Another player already goes by that name") != std::string::npos,
            c.taken);
        EXPECT_EQ(letters_to("AMAZING GRACE").size(), 1u);
        EXPECT_EQ(letters_to("COUNTESS").size(), 0u) << "no letter to the other player";
    }
}

// Grace has a record but no alias, so the question comes up outside the new player's form, and the
// same refusal has to apply there.
TEST_F(SessionEndTest, ARecordWithoutAnAliasMayNotTakeAnotherPlayersEither) {
    PlayerRecord a = make_player("ADA LOVELACE", "Countess", 5);
    PlayerRecord g = make_player("GRACE HOPPER", "", 5);
    a.last_day_played = g.last_day_played = 3;
    write_players({a, g});
    start_game("Grace Hopper");
    // The first name is refused and Amazing Grace answers the repeated question; were countess
    // accepted, the later answers would reach the wrong prompts.
    answer_when_asked({" ", "countess\r", "Amazing Grace\r", "\r", "q", " "});
    game_session();
    EXPECT_EQ(read_slot(2).game_name.str(), "Amazing Grace");
    EXPECT_TRUE(caller_screen_contains("Thank you for using Zepboard!"));
}

}  // namespace
