#include "data/score_bulletins.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/fork_children.h"
#include "support/scores_file.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"
#include "text/game_files.h"

namespace {

// A fixed time keeps the output repeatable. The 21, 5 and 9 appear as 21:05 in the ANSI list and
// as 21:05:09 in the JSON.
const LocalTime kWhen{2026, 12, 24, 4, 21, 5, 9, 0};

PlayerRecord board(const std::string& real, const std::string& alias, const std::string& bbs,
                   std::int32_t subscribers) {
    PlayerRecord r;
    r.real_name.set(real);
    r.game_name.set(alias);
    r.bbs_name.set(bbs);
    r.users = 40;
    r.subscribers = subscribers;
    r.nodes = 2;
    return r;
}

// Slots 1..n as after a ranking, slot 0 unused, the rest free.
std::vector<PlayerRecord> slots_of(const std::vector<PlayerRecord>& boards) {
    // Index 0 stays empty and ranks 1 to 100 use the other slots, so the caller may pass at most
    // 100 boards; the indexing below has no bounds check.
    std::vector<PlayerRecord> slots(101);
    for (std::size_t i = 0; i < boards.size(); ++i) slots[i + 1] = boards[i];
    return slots;
}

// The names carry what each format has to handle: colour codes inside an alias, quotes and a
// backslash for JSON, the CP437 bytes 0x82 (é) and 0xE9 (Θ), and screen control codes around Bob.
// Subscribers already fall from 310 to 5, so the order given is the rank order.
std::vector<PlayerRecord> three_boards() {
    return slots_of({board("ADA", "|12Red|09Baron", "The \"Quoted\" Board", 310),
                     board("GRACE", "Amazing Grace", "Back\\slash \x82t\xE9", 120),
                     board("BOB", "|CLBob|CR", "Plain BBS", 5)});
}

TEST(ScoreBulletins, AnsiShowsTheListInColourOnEightyColumns) {
    const std::string ans = bulletin_ansi(bulletin_rows(three_boards()), kWhen);
    VtermScreen screen(80, 25, VtermScreen::Input::cp437);
    screen.feed(ans);
    EXPECT_EQ(screen.row_text(2),
              "║                    The Sysops of the Zepboard League                     ║");
    EXPECT_EQ(screen.row_text(4),
              "  Sysop                   BBS Name                 Users   Subscribers Nodes");
    EXPECT_EQ(screen.row_text(6),
              "  RedBaron                The \"Quoted\" Board            40         310     2");
    EXPECT_EQ(screen.row_text(7),
              "  Amazing Grace           Back\\slash étΘ                40         120     2");
    // A name's clear-screen and new-line codes never reach the caller.
    EXPECT_EQ(screen.row_text(8),
              "  Bob                     Plain BBS                     40           5     2");
    EXPECT_EQ(screen.row_text(10), "  Written 2026-12-24 21:05");
    // The alias keeps its own colours; the BBS name is grey, as in the game.
    EXPECT_EQ(screen.cell(3, 6).fg, 12);
    EXPECT_EQ(screen.cell(6, 6).fg, 9);
    EXPECT_EQ(screen.cell(27, 6).fg, 7);
    EXPECT_EQ(screen.cell(3, 7).fg, 15);
    EXPECT_EQ(screen.cell(1, 1).fg, 9);
}

TEST(ScoreBulletins, AsciiIsThePlainList) {
    const std::string asc = bulletin_ascii(bulletin_rows(three_boards()), kWhen);
    const std::vector<std::string> lines = split_lines(asc);
    // Stops the test on a wrong count, because the checks below index into the lines. The first
    // board is at index 5, the same sixth line as on the ANSI screen.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[5],
              "  RedBaron                The \"Quoted\" Board            40         310     2");
    EXPECT_EQ(lines[7],
              "  Bob                     Plain BBS                     40           5     2");
    EXPECT_EQ(asc.find('|'), std::string::npos);
    EXPECT_EQ(asc.find('\x1b'), std::string::npos);
    EXPECT_NE(asc.find("\r\n"), std::string::npos);
}

TEST(ScoreBulletins, JsonIsEscapedUtf8InRankOrder) {
    const std::string json = bulletin_json(bulletin_rows(three_boards()), kWhen);
    EXPECT_EQ(json,
              "{\n"
              "  \"written\": \"2026-12-24T21:05:09\",\n"
              "  \"boards\": [\n"
              "    {\"rank\": 1, \"alias\": \"RedBaron\", \"bbs\": \"The \\\"Quoted\\\" Board\", "
              "\"users\": 40, \"subscribers\": 310, \"nodes\": 2},\n"
              "    {\"rank\": 2, \"alias\": \"Amazing Grace\", \"bbs\": \"Back\\\\slash \xC3\xA9t"
              "\xCE\x98\", \"users\": 40, \"subscribers\": 120, \"nodes\": 2},\n"
              "    {\"rank\": 3, \"alias\": \"Bob\", \"bbs\": \"Plain BBS\", \"users\": 40, "
              "\"subscribers\": 5, \"nodes\": 2}\n"
              "  ]\n"
              "}\n");
    // With no rows the array closes on the same line, which still leaves valid JSON.
    EXPECT_EQ(bulletin_json({}, kWhen),
              "{\n  \"written\": \"2026-12-24T21:05:09\",\n  \"boards\": []\n}\n");
}

// A full game: every one of the 100 boards, no line past 80 columns, even
// with the longest names and numbers.
TEST(ScoreBulletins, AFullListOfAHundredBoardsFitsItsColumns) {
    std::vector<PlayerRecord> boards;
    // Aliases are 40 visible letters behind a colour code, and the letter cycles from A to Z, so
    // board 26 starts with A again. Subscriber counts have ten digits and fall by one per board,
    // which keeps the list in rank order.
    for (int i = 0; i < 100; ++i)
        boards.push_back(board("P" + std::to_string(i), "|14" + std::string(40, 'A' + i % 26),
                               std::string(25, 'b'), 2000000000 - i));
    const std::vector<BulletinRow> rows = bulletin_rows(slots_of(boards));
    ASSERT_EQ(rows.size(), 100u);
    const std::string ans = bulletin_ansi(rows, kWhen);
    // The boards take rows 6 to 105, so the screen is made 120 rows high to keep the list from
    // scrolling.
    VtermScreen screen(80, 120, VtermScreen::Input::cp437);
    screen.feed(ans);
    for (int i = 0; i < 100; ++i) {
        const std::string row = screen.row_text(6 + i);
        // The node count ends at column 76. These names are plain ASCII, so the byte size equals
        // the number of columns, and an alias that was not cut would make the row longer.
        EXPECT_EQ(row.size(), 76u) << row;
        EXPECT_EQ(row.substr(0, 3), "  " + std::string(1, 'A' + i % 26)) << row;
    }
    for (const std::string& line : split_lines(bulletin_ascii(rows, kWhen)))
        EXPECT_LE(line.size(), 79u) << line;
    const std::string json = bulletin_json(rows, kWhen);
    EXPECT_NE(json.find("{\"rank\": 100, "), std::string::npos);
    EXPECT_EQ(json.find("{\"rank\": 101, "), std::string::npos);
}

TEST(ScoreBulletins, FromScoresDatWritesAllThreeFiles) {
    TempDir dir;
    EXPECT_NE(write_score_bulletins_from_file(dir.path(), kWhen), 0) << "no scores.dat";
    dir.write(game_file::players, scores_file_with({board("ADA", "Ada", "Engine BBS", 9)}));
    ASSERT_EQ(write_score_bulletins_from_file(dir.path(), kWhen), 0);
    EXPECT_NE(dir.read(game_file::bulletin_ansi).find("Engine BBS"), std::string::npos);
    EXPECT_NE(dir.read(game_file::bulletin_ascii).find("Engine BBS"), std::string::npos);
    EXPECT_NE(dir.read(game_file::bulletin_json).find("\"bbs\": \"Engine BBS\""),
              std::string::npos);
}

// The bulletins' list as the JSON shows it: each board's name in order.
std::string boards_shown(const TempDir& dir) {
    const std::string json = dir.read(game_file::bulletin_json);
    std::string out;
    for (std::size_t at = json.find("\"bbs\": \""); at != std::string::npos;
         at = json.find("\"bbs\": \"", at + 1)) {
        const std::size_t from = at + 8;
        out += json.substr(from, json.find('"', from) - from) + ";";
    }
    return out;
}

TEST(ScoreBulletins, ALaterRankingIsNeverCoveredByAnOlderOneThatFinishesAfterIt) {
    // Six rankings took their numbers in order and write in the order of the
    // steps, each at its own minute: what the three files show afterwards.
    struct Step {
        int ranking;
        const char* board;
        BulletinWrite how;
        const char* shown;  // the board the files show
        int minute;         // and the minute they were written
    } steps[] = {
        {2, "Second", BulletinWrite::when_changed, "Second", 1},
        {1, "First", BulletinWrite::when_changed, "Second", 1},   // older: dropped
        {4, "Second", BulletinWrite::when_changed, "Second", 1},  // the same list: left
        {3, "Third", BulletinWrite::when_changed, "Second", 1},   // older than 4
        {5, "Second", BulletinWrite::always, "Second", 5},        // asked for: written
        {6, "Sixth", BulletinWrite::when_changed, "Sixth", 6},
    };
    TempDir dir;
    std::uint64_t numbers[7] = {};
    for (int i = 1; i <= 6; ++i) {
        ASSERT_EQ(take_bulletin_number(dir.path(), numbers[i]), 0);
        EXPECT_LT(numbers[i - 1], numbers[i]) << "numbers rise";
    }
    int minute = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE("ranking " + std::to_string(s.ranking));
        const LocalTime when{2026, 12, 24, 4, 4, ++minute, 0, 0};
        ASSERT_EQ(write_score_bulletins(dir.path(), slots_of({board("A", "a", s.board, 1)}), when,
                                        numbers[s.ranking], s.how),
                  0);
        EXPECT_EQ(boards_shown(dir), std::string(s.shown) + ";");
        for (const char* name : {game_file::bulletin_ansi, game_file::bulletin_ascii})
            EXPECT_NE(dir.read(name).find(s.shown), std::string::npos) << name;
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2026-12-24 04:%02d", s.minute);
        EXPECT_NE(dir.read(game_file::bulletin_ascii).find(stamp), std::string::npos) << stamp;
    }
    // A bulletin gone is written again, though the list is the same.
    std::remove(dir.file(game_file::bulletin_ascii).c_str());
    std::uint64_t next = 0;
    ASSERT_EQ(take_bulletin_number(dir.path(), next), 0);
    ASSERT_EQ(
        write_score_bulletins(dir.path(), slots_of({board("A", "a", "Sixth", 1)}), kWhen, next), 0);
    EXPECT_NE(dir.read(game_file::bulletin_ascii).find("Sixth"), std::string::npos);
}

TEST(ScoreBulletins, RankingsRacingOnSeveralNodesLeaveTheLastOnesList) {
    // Each node ranks (takes its number under the lock of scores.dat, its
    // list a board named after the number) and writes the bulletins after
    // the lock, again and again, all at once: the files end with the list of
    // the last number taken, never an older one that finished later.
    TempDir dir;
    dir.write(game_file::players, scores_file_with({board("ADA", "Ada", "Start", 1)}));
    const std::string folder = dir.path();
    ASSERT_TRUE(run_in_child_processes(4, [&](int) {
        for (int round = 0; round < 50; ++round) {
            std::uint64_t number = 0;
            {
                File scores;
                if (scores.open(folder + "/" + game_file::players, File::Mode::read_write) != 0 ||
                    scores.lock_exclusive() != 0 || take_bulletin_number(folder, number) != 0)
                    return false;
            }
            const std::vector<PlayerRecord> slots =
                slots_of({board("ADA", "Ada", "Board " + std::to_string(number), 1)});
            if (write_score_bulletins(folder, slots, kWhen, number) != 0) return false;
        }
        return true;
    }));
    EXPECT_EQ(boards_shown(dir), "Board 200;");
    EXPECT_NE(dir.read(game_file::bulletin_ascii).find("Board 200 "), std::string::npos);
    EXPECT_NE(dir.read(game_file::bulletin_ansi).find("Board 200 "), std::string::npos);
    // No temporary file is left behind by the writers that lost.
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

}  // namespace
