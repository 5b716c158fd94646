// Eight nodes at once through the real ZEP-BBS in one game folder: each
// caller announces a line, writes a letter and (every other one) says a line
// in the bar, then quits; some hang up and some doors are killed at random
// moments. Afterwards every player stands in scores.dat exactly once, and
// every announcement, letter and bar line is there exactly once when its
// node finished it, at most once (and whole) when it was cut off.
//
// The moments are drawn from a seed printed with any failure, so a failing
// run can be played again (ZEP_MANY_NODES_SEED).
#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/file_journal.h"
#include "data/mail_file.h"
#include "data/records.h"
#include "platform/file.h"
#include "support/child_process.h"
#include "support/scores_file.h"
#include "support/screen_script.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kNodes = 8;
constexpr int kWaitMs = 20000;  // eight doors share the machine

std::string node_name(int n) {
    return "NODE " + std::to_string(n);
}

// The eight callers and two players who never play here: the letters go to
// them, so none is delivered (and its record reused) during the run.
std::string players_file() {
    std::vector<PlayerRecord> all;
    for (int n = 1; n <= kNodes + 2; ++n) {
        PlayerRecord r = board_played_today(n <= kNodes       ? node_name(n)
                                            : n == kNodes + 1 ? "IDLE ONE"
                                                              : "IDLE TWO",
                                            n <= kNodes       ? "Alias" + std::to_string(n)
                                            : n == kNodes + 1 ? "Idle One"
                                                              : "Idle Two",
                                            "Board " + std::to_string(n), 50, 10 * n);
        r.ram = 1;
        r.hard_drive = 10;
        r.max_nodes = 1;
        r.max_ram = 1;
        r.work_left = 5;
        all.push_back(r);
    }
    return scores_file_with(all);
}

// What a node does. A step whose `done` is set is seen only once that piece
// of work went into its file.
enum class Work { none, announcement, letter, bar_line };
struct Step {
    std::string text, keys;
    Work done = Work::none;
};

std::vector<Step> session(int n) {
    const std::string id = std::to_string(n);
    std::vector<Step> steps = {
        {"Enter your name:", "Node " + id + "\r"},
        {"Press Any Key", " "},
        {"esterday's News:", "c"},
        {"Enter your choice:", "m"},
        {"one line to put", "news from node " + id + "\r"},
        {"Enter your choice:", "s", Work::announcement},
        {"Send mail to whom", "Idle One\r"},
        {"Message Topic:", "from node " + id + "\r"},
        {"1>", "letter " + id + "\r"},
        {"2>", "\r"},
        {"Mail sent!", "", Work::letter},
        {"Press Any Key", " "},
    };
    if (n % 2 == 1) {
        steps.insert(steps.end(), {{"Enter your choice:", "b"},
                                   {"hat do you want to do", "j"},
                                   {"Say Something?", "y"},
                                   {"on your mind", "bar line " + id + "\r"},
                                   {"hat do you want to do", "q", Work::bar_line}});
    }
    // The list of sysops after the quit: its own prompt, not the ranking's
    // "Press Any Key To Abort!" before it (a key there cuts the ranking
    // short).
    steps.push_back({"Enter your choice:", "q"});
    steps.push_back({"Press Any Key --", " "});
    return steps;
}

enum class Fate { plays_to_the_end, hangs_up, killed };
struct Node {
    Fate fate = Fate::plays_to_the_end;
    std::size_t cut_after = 0;  // steps played before the end comes
    int delay_ms = 0;           // and how long after the last of them
    std::vector<Work> done;
    std::string report;
};

std::mutex copy_or_start;  // see crash_sweep_test.cpp: "text file busy"

// Pages through today's paper, which other nodes may have made longer
// than a screen, and continues at its prompt. False when the prompt did not
// come.
bool past_the_news(ChildProcess& child) {
    VtermScreen& screen = *child.screen();
    for (int pages = 0; pages < 20; ++pages) {
        if (!child.wait_until(
                [&] {
                    return !child.running() || screen.contains("esterday's News:") ||
                           screen.contains("-- Press Any Key");
                },
                kWaitMs))
            return false;
        if (screen.contains("esterday's News:")) return child.type("c");
        const std::string before = screen.screen_text();
        if (!child.send(" ")) return false;
        // The next page comes once the key is read. (The pause line may stay
        // in view; a key too many is dropped by the listing or the prompt.
        // The operator's console sends only the cells that changed, so the
        // same pause line on the next page is not drawn anew.)
        child.wait_until([&] { return screen.screen_text() != before; }, kWaitMs);
    }
    return false;
}

// The callers who get that far type their announcement at the same moment,
// so the nodes write their items into the paper together.
struct TogetherAt {
    std::string text;
    std::barrier<> meet;
};

void play_node(const TempDir& dir, int n, Node& node, TogetherAt& together) {
    const std::vector<Step> steps = session(n);
    bool met = false;
    struct Leave {
        bool& met;
        TogetherAt& t;
        ~Leave() {
            if (!met) t.meet.arrive_and_drop();
        }
    } leave{met, together};
    ChildProcess child;
    ChildOptions o;
    o.argv = {dir.file("ZEP-BBS"), "-L"};
    o.working_dir = dir.path();
    o.env = {{"TERM", "xterm"}};
    {
        std::lock_guard<std::mutex> turn(copy_or_start);
        if (!child.start(o, &node.report)) return;
    }
    VtermScreen& screen = *child.screen();
    const std::size_t stop = node.fate == Fate::plays_to_the_end ? steps.size() : node.cut_after;
    for (std::size_t i = 0; i < stop; ++i) {
        if (steps[i].text == together.text && !met) {
            if (!child.wait_for_new_text(steps[i].text, kWaitMs)) {
                node.report = "no \"" + steps[i].text + "\"";
                return;
            }
            met = true;
            together.meet.arrive_and_wait();
        }
        // Each text drawn after the keys before it (the same prompt left on
        // the screen is not the door asking again).
        const bool played =
            steps[i].text == "esterday's News:"
                ? past_the_news(child)
                : child.wait_until(
                      [&] { return !child.running() || screen.contains_new(steps[i].text); },
                      kWaitMs) &&
                      child.running() && (steps[i].keys.empty() || child.type(steps[i].keys));
        if (!played) {
            node.report = "step " + std::to_string(i) + " (\"" + steps[i].text +
                          "\") did not come:\n" + child.screen()->screen_text();
            return;
        }
        if (steps[i].done != Work::none) node.done.push_back(steps[i].done);
    }
    if (node.fate != Fate::plays_to_the_end) {
        // A random moment: some time after the last step the caller played.
        std::this_thread::sleep_for(std::chrono::milliseconds(node.delay_ms));
        if (node.fate == Fate::hangs_up) child.hang_up();
        if (node.fate == Fate::killed) child.send_signal(SIGKILL);
    }
    const auto exit = child.wait_exit(kWaitMs);
    if (!exit) {
        node.report = "the door did not end:\n" + child.screen()->screen_text();
    } else if (node.fate == Fate::plays_to_the_end && !(*exit == ChildExit{true, 0, 0})) {
        node.report = "the door ended with " + std::to_string(exit->code) + "/" +
                      std::to_string(exit->signal);
    }
}

bool has(const std::vector<Work>& done, Work w) {
    return std::find(done.begin(), done.end(), w) != done.end();
}

int count_lines(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

TEST(ManyNodes, EveryPlayerLetterAnnouncementAndBarLineIsThereOnce) {
    unsigned seed = std::random_device{}();
    if (const char* s = std::getenv("ZEP_MANY_NODES_SEED"))
        seed = static_cast<unsigned>(std::stoul(s));
    SCOPED_TRACE("ZEP_MANY_NODES_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);

    wait_clear_of_midnight();
    TempDir dir;
    copy_staged_game(dir.path(), {{"ZEP-BBS"}});
    dir.write(game_file::players, players_file());

    // Half play to the end; the others hang up or are killed, each after a
    // random step of their session and a random part of a second.
    std::vector<Node> nodes(kNodes + 1);
    for (int n = 1; n <= kNodes; ++n) {
        Node& node = nodes[static_cast<std::size_t>(n)];
        const int roll = static_cast<int>(rng() % 4);
        node.fate = roll < 2 ? Fate::plays_to_the_end : roll == 2 ? Fate::hangs_up : Fate::killed;
        node.cut_after = 1 + rng() % (session(n).size() - 1);
        node.delay_ms = static_cast<int>(rng() % 400);
    }
    TogetherAt together{"one line to put", std::barrier<>(kNodes)};
    std::vector<std::thread> threads;
    for (int n = 1; n <= kNodes; ++n) {
        threads.emplace_back(
            [&, n] { play_node(dir, n, nodes[static_cast<std::size_t>(n)], together); });
    }
    for (auto& t : threads) t.join();
    for (int n = 1; n <= kNodes; ++n)
        ASSERT_EQ(nodes[static_cast<std::size_t>(n)].report, "") << "node " << n;

    // One more caller afterwards: whatever a killed door left half done is
    // mended as the files are opened, and the game plays on.
    Node last;
    const ScreenScript start = {{"Enter your name:", "Idle Two\r"}, {"Press Any Key", " "}};
    const ScreenScript quit = {{"Enter your choice:", "b"}, {"hat do you want to do", "j"},
                               {"Say Something?", "n"},     {"hat do you want to do", "q"},
                               {"Enter your choice:", "q"}, {"Press Any Key --", " "}};
    {
        ChildProcess child;
        ChildOptions o;
        o.argv = {dir.file("ZEP-BBS"), "-L"};
        o.working_dir = dir.path();
        ASSERT_TRUE(child.start(o));
        ASSERT_EQ(play_screen_script(child, start, kWaitMs, ScriptWait::drawn_anew), start.size());
        ASSERT_TRUE(past_the_news(child)) << child.screen()->screen_text();
        const std::size_t played = play_screen_script(child, quit, kWaitMs, ScriptWait::drawn_anew);
        const auto exit = child.wait_exit(kWaitMs);
        EXPECT_EQ(played, quit.size()) << child.screen()->screen_text();
        ASSERT_TRUE(exit.has_value()) << child.screen()->screen_text();
        EXPECT_EQ(*exit, (ChildExit{true, 0, 0})) << child.screen()->screen_text();
    }

    // Every player exactly once, and no change left half made.
    const std::string scores = dir.read(game_file::players);
    ASSERT_EQ(scores.size(), 101u * PlayerRecord::kSize);
    std::vector<std::string> names;
    for (int slot = 1; slot <= 100; ++slot) {
        PlayerRecord r = player_in_slot(scores, slot);
        if (!r.real_name.empty()) names.push_back(r.real_name.str());
    }
    std::sort(names.begin(), names.end());
    std::vector<std::string> want;
    for (int n = 1; n <= kNodes; ++n) want.push_back(node_name(n));
    want.push_back("IDLE ONE");
    want.push_back("IDLE TWO");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(names, want);
    EXPECT_FALSE(journal_pending(dir.file(game_file::players)));
    EXPECT_FALSE(journal_pending(dir.file(game_file::bar)));

    const std::vector<std::string> news = split_lines(dir.read(game_file::news));
    const std::vector<std::string> bar = split_lines(dir.read(game_file::bar));
    std::vector<MailRecord> letters;
    std::int64_t records = 0;
    ASSERT_EQ(mail_count_records(dir.file(game_file::mail), records), 0);
    for (std::int64_t i = 0; i < records; ++i) {
        MailRecord r;
        ASSERT_EQ(mail_read_record(dir.file(game_file::mail), i, r), 0);
        letters.push_back(r);
    }

    for (int n = 1; n <= kNodes; ++n) {
        SCOPED_TRACE("node " + std::to_string(n));
        const Node& node = nodes[static_cast<std::size_t>(n)];
        const std::string id = std::to_string(n);

        // The announcement: its header, its line and the empty line, once.
        const std::string header = "|05Alias" + id + " |13says|15:|07";
        const int headers = count_lines(news, header);
        EXPECT_EQ(headers, count_lines(news, "news from node " + id));
        EXPECT_EQ(headers, has(node.done, Work::announcement) ? 1 : headers > 1 ? -1 : headers);
        for (std::size_t i = 0; i < news.size(); ++i) {
            if (news[i] != header) continue;
            ASSERT_LT(i + 2, news.size());
            EXPECT_EQ(news[i + 1], "news from node " + id);
            EXPECT_EQ(news[i + 2], "");
        }

        // The letter to Idle One, never delivered, so never reused.
        int mine = 0;
        for (const MailRecord& r : letters) {
            if (r.topic.str() != "from node " + id) continue;
            ++mine;
            EXPECT_EQ(r.to.str(), "IDLE ONE");
            EXPECT_EQ(r.lines[0].str(), "letter " + id);
            EXPECT_EQ(r.read, mail_waiting_letter);
        }
        EXPECT_EQ(mine, has(node.done, Work::letter) ? 1 : mine > 1 ? -1 : mine);

        // The bar line, under its speaker. At most four callers and four
        // regulars speak, so nothing said here scrolls out of the nine.
        const int said = count_lines(bar, "|09bar line " + id + "|16");
        EXPECT_EQ(said, has(node.done, Work::bar_line) ? 1 : said > 1 ? -1 : said);
    }
    // The bar is whole entries: a speaker line, then what was said.
    ASSERT_EQ(bar.size(), 18u);
    for (std::size_t i = 0; i < bar.size(); i += 2) {
        if (bar[i].empty() && bar[i + 1].empty()) continue;  // still the new bar's blank lines
        EXPECT_EQ(bar[i].rfind("|01- |03", 0), 0u) << "line " << i + 1 << ": " << bar[i];
    }
}

}  // namespace
