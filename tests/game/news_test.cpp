/*
 * Checks the daily newspaper file: when it rolls over to the old one, how lines and items are
 * added, and how the caller reads it. The first line holds a day number, and check_news_day
 * compares it with today's to decide whether the paper moves to the old file. Writers start a new
 * paper themselves if there is none or it is empty, and the next check must then leave it alone.
 * Several nodes share the file, so some tests write from child processes and then look for lost,
 * torn or mixed text.
 */
#include <gtest/gtest.h>

#include <functional>

#include "platform/file.h"

#include "data/game_day.h"
#include "data/news_masthead.h"
#include "data/player_file.h"
#include "game/news.h"
#include "game/prompts.h"
#include "support/fork_children.h"
#include "support/game_fixture.h"
#include "text/game_files.h"

namespace {

class NewsTest : public GameFixture {
  protected:
    void SetUp() override {
        write_game_data();
        start_game("Test Caller");  // a Wednesday: day 3
    }
    static std::string paper(int day, const std::string& items) {
        // The date in this masthead is a week before the fixture's clock, even for the paper
        // called today's. It has no say in the roll-over; the day number alone decides.
        return news_new_paper(day, 2026, 12, 16) + items;
    }
};

TEST_F(NewsTest, TheFirstRunOfADayRollsThePaperOver) {
    struct Case {
        const char* name;
        bool exists;
        std::string before;
        bool rolled;
    } cases[] = {
        {"yesterday's paper", true, paper(2, "old item\r\n\r\n"), true},
        {"today's paper", true, paper(3, "today\r\n\r\n"), false},
        {"a paper from a week ago", true, paper(3, "last week\r\n"), false},
        {"no paper", false, "", true},
        {"an empty paper", true, "", true},
        {"LF line ends", true, "1\nitem\n", true},
    };
    for (const Case& c : cases) {
        // Both papers outlive a pass of the loop, so they are removed here, or the old one from
        // the last case would spoil the checks on whether it exists.
        std::remove(game_file::news);
        std::remove(game_file::old_news);
        if (c.exists) write_file(game_file::news, c.before);
        // An empty paper is a roll-over cut short: yesterday's paper went to
        // zepnews.old already and is kept there.
        const bool cut_short = c.exists && c.before.empty();
        if (cut_short) write_file(game_file::old_news, "kept\r\n");
        check_news_day();
        std::string fresh = news_new_paper(3, 2026, 12, 23);
        if (c.rolled) {
            EXPECT_EQ(file(game_file::news), fresh) << c.name;
            std::string old = c.before;
            // Line ends are made uniform on the way to the old file: a bare LF comes out as CR LF.
            if (old == "1\nitem\n") old = "1\r\nitem\r\n";
            if (cut_short) old = "kept\r\n";
            // With no paper to move, a new one is started but no old one appears. An empty paper
            // counts as existing, and the old file then keeps the text it had.
            EXPECT_EQ(has_file(game_file::old_news), c.exists) << c.name;
            if (c.exists) {
                EXPECT_EQ(file(game_file::old_news), old) << c.name;
            }
        } else {
            EXPECT_EQ(file(game_file::news), c.before) << c.name;
            EXPECT_FALSE(has_file(game_file::old_news)) << c.name;
        }
    }
}

TEST_F(NewsTest, AFirstLineThatIsNoNumberIsFatal) {
    write_file(game_file::news, "Tuesday\r\n");
    EXPECT_EQ(expect_program_end([] { check_news_day(); }).exit_code, kFatalIoExitCode);
    // The paper is left exactly as it was, neither rolled over nor replaced, when its day cannot
    // be read.
    EXPECT_EQ(file(game_file::news), "Tuesday\r\n");
}

TEST_F(NewsTest, AnnouncementsOfNothingOrOneSpaceAddNothing) {
    struct Case {
        const char* typed;
        // Exactly one space counts as nothing, but two are text and are printed as typed. An added
        // item is a header, the text and an empty line.
        std::string added;
    } cases[] = {
        {"\r", ""},
        {" \r", ""},
        {"  \r", "|05|14Zed |13says|15:|07\r\n  \r\n\r\n"},
        {"Hello |12all\r", "|05|14Zed |13says|15:|07\r\nHello |12all\r\n\r\n"},
    };
    for (const Case& c : cases) {
        // A paper with today's number is in place, so the announcement adds no masthead and the
        // file can be compared as a whole.
        write_file(game_file::news, "3\r\n");
        start_game("Test Caller");
        player.game_name.set("|14Zed");
        type_caller(c.typed);
        make_announcement();
        EXPECT_EQ(file(game_file::news), "3\r\n" + c.added) << c.typed;
    }
}

TEST_F(NewsTest, ALongPaperPausesAfterEvery22Lines) {
    std::string text = "3\r\n";
    // With the day number the file has 41 lines. A pause after 22 leaves at most 19, too few for
    // another, so exactly one wait is expected.
    for (int i = 1; i <= 40; ++i) text += "item " + std::to_string(i) + "\r\n";
    write_file(game_file::news, text);
    std::string at_pause;
    answer_when_asked({" "});
    // Keeps a copy of the hook that answers the waits before it is replaced. The new hook looks at
    // the screen first and then calls the copy; calling port().on_empty instead would call itself
    // without end.
    auto inner = port().on_empty;
    port().on_empty = [&, inner](MemoryPort& p) {
        if (at_pause.empty() && waits_answered() == 0) at_pause = caller_screen()->row_text(23);
        inner(p);
    };
    show_text_file(game_file::news);
    EXPECT_EQ(waits_answered(), 1);
    EXPECT_NE(at_pause.find("Press Any Key"), std::string::npos) << at_pause;
    EXPECT_NE(caller_bytes().find("item 22\r\n"), std::string::npos);
    EXPECT_TRUE(caller_screen_contains("item 40"));
}

TEST_F(NewsTest, SStopsTheListingAndPPausesIt) {
    std::string text = "3\r\n";
    for (int i = 1; i <= 10; ++i) text += "item " + std::to_string(i) + "\r\n";
    write_file(game_file::news, text);
    // The key is already waiting when the listing starts, yet the first item still appears: the
    // listing stops between lines, not before them.
    type_caller("s");
    show_text_file(game_file::news);
    EXPECT_TRUE(caller_screen_contains("item 1"));
    EXPECT_FALSE(caller_screen_contains("item 2"));

    start_game("Test Caller");
    // The p halts the listing and the space lets it go on to the end. If p were ignored, the space
    // would not be used as the answer to a pause.
    type_caller("p ");
    show_text_file(game_file::news);
    EXPECT_TRUE(caller_screen_contains("item 10"));
    EXPECT_EQ(port().input_left(), 0u) << "the pause took the second key";
}

TEST_F(NewsTest, ViewingTheNewsOffersYesterdays) {
    struct Case {
        // Enter takes Continue, and x is passed over until c arrives. After Y a space is needed
        // both when the old paper is shown and when there is none to show.
        const char* keys;
        bool old_exists;
        const char* shown;
        char key;
    } cases[] = {
        {"\r", true, "Continue", 'C'},
        {"xc", true, "Continue", 'C'},
        {"y ", true, "old news item", 'Y'},
        {"Y ", false, "Sorry, No old news available at this time.", 'Y'},
    };
    for (const Case& c : cases) {
        write_file(game_file::news, "3\r\ntoday's item\r\n");
        std::remove(game_file::old_news);
        if (c.old_exists) write_file(game_file::old_news, "2\r\nold news item\r\n");
        start_game("Test Caller");
        type_caller(c.keys);
        view_news();
        EXPECT_EQ(last_key, c.key) << c.keys;
        EXPECT_TRUE(caller_screen_contains(c.shown)) << c.keys << "\n" << screen_text();
        EXPECT_EQ(port().input_left(), 0u) << c.keys;
    }
}

TEST_F(NewsTest, TwoNodesAppendingAtOnceLoseNoLine) {
    write_file(game_file::news, "3\r\n");
    // Separate processes stand for the nodes, so nothing in memory can keep the writers apart; the
    // order must come from how the file itself is written.
    ASSERT_TRUE(run_in_child_processes(2, [](int i) {
        for (int n = 0; n < 200; ++n)
            news_append_line("node " + std::to_string(i) + " line " + std::to_string(n));
        return true;
    }));
    std::string news = file(game_file::news);
    for (int i = 0; i < 2; ++i)
        for (int n = 0; n < 200; ++n)
            ASSERT_NE(
                news.find("node " + std::to_string(i) + " line " + std::to_string(n) + "\r\n"),
                std::string::npos);
    // Starts with the 3 bytes of the day line. Both node numbers have one digit, so the lengths
    // for node 0 serve for node 1. An equal total rules out repeats that the search above would
    // miss.
    std::size_t want = 3;
    for (int i = 0; i < 2; ++i)
        for (int n = 0; n < 200; ++n) want += ("node 0 line " + std::to_string(n) + "\r\n").size();
    EXPECT_EQ(news.size(), want) << "every line once, none torn";
}

TEST_F(NewsTest, NewsWrittenWhileThePaperIsMissingOrEmptyStartsANewPaperFirst) {
    struct Case {
        const char* name;
        bool exists;
        std::function<void()> write;
        std::string items;
    } cases[] = {
        {"a line, no paper", false, [] { news_append_line("|07a line"); }, "|07a line\r\n"},
        {"a line, empty paper", true, [] { news_append_line("|07a line"); }, "|07a line\r\n"},
        {"an item, no paper", false,
         [] {
             news_append_item({"|05Ay says:", "hello"});
         },
         "|05Ay says:\r\nhello\r\n\r\n"},
        {"an item, empty paper", true, [] { news_append_item({"one line"}); }, "one line\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(game_file::news);
        // An old paper is present in each case, so a writer that rolled the empty paper over
        // instead of just starting a new one would be caught overwriting it.
        write_file(game_file::old_news, "2\r\nyesterday\r\n");
        if (c.exists) write_file(game_file::news, "");
        c.write();
        EXPECT_EQ(file(game_file::news), news_new_paper(3, 2026, 12, 23) + c.items);
        EXPECT_EQ(file(game_file::old_news), "2\r\nyesterday\r\n") << "yesterday's paper stays";
        // The next start reads the day number and keeps the paper.
        check_news_day();
        EXPECT_EQ(file(game_file::news), news_new_paper(3, 2026, 12, 23) + c.items);
    }
}

TEST_F(NewsTest, EachItemGoesInWholeWhileAnotherNodeWritesItsOwn) {
    write_file(game_file::news, "3\r\n");
    constexpr int kItems = 150;
    ASSERT_TRUE(run_in_child_processes(3, [](int node) {
        for (int n = 0; n < kItems; ++n) {
            const std::string id = std::to_string(node) + "/" + std::to_string(n);
            news_append_item({"|05node " + id + " |13says|15:|07", "words of " + id});
        }
        return true;
    }));
    std::vector<std::string> lines = split_lines(file(game_file::news));
    // One day line and three lines for each of the 3 * 150 = 450 items make 1351.
    ASSERT_EQ(lines.size(), 1u + 3 * kItems * 3);
    int items = 0;
    for (std::size_t i = 1; i + 2 < lines.size(); i += 3) {
        const std::string header = lines[i];
        ASSERT_EQ(header.rfind("|05node ", 0), 0u) << "line " << i << ": " << header;
        // The prefix "|05node " is 8 characters long, and the id, such as 2/17, runs from there to
        // the next blank.
        const std::string id = header.substr(8, header.find(' ', 8) - 8);
        EXPECT_EQ(lines[i + 1], "words of " + id) << "the text follows its own header";
        EXPECT_EQ(lines[i + 2], "") << "then the closing empty line";
        ++items;
    }
    EXPECT_EQ(items, 3 * kItems);
}

TEST_F(NewsTest, AnAnnouncementIsOneItem) {
    player.game_name.set("|14Ay");
    type_caller("alpha line\r");
    make_announcement();
    // There is no paper at the start, so the announcement brings the masthead with it. Skipping
    // exactly that length leaves the item, which must be all that follows.
    EXPECT_EQ(file(game_file::news).substr(news_new_paper(3, 2026, 12, 23).size()),
              "|05|14Ay |13says|15:|07\r\nalpha line\r\n\r\n");
}

}  // namespace
