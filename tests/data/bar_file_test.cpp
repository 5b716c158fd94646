/*
 * Checks the bar's text file, where an entry takes two lines, a name and what was said, and each
 * rotation leaves 16 older lines above the new entry. The rotation is tried first on plain
 * vectors, then through bar_add_entry on a file, read back as raw bytes or by bar_read_lines. The
 * last two tests let child processes share one bar, where a lost update or a half-written file
 * would show.
 */
#include "data/bar_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/fork_children.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace {

// Ends every line with CRLF, the last one too, so an empty list gives an empty string.
std::string crlf(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\r\n";
    return out;
}

TEST(BarFile, NewBarIsSixteenEmptyLinesAndTheGreeting) {
    TempDir dir;
    std::string path = dir.file(game_file::bar);
    ASSERT_EQ(bar_create_if_missing(path), 0);
    std::string expected;
    for (int i = 0; i < 16; ++i) expected += "\r\n";
    expected += "|01- |03Orrin Vask\r\n|09Greetings Fellow Sysops! Good luck!\r\n";
    EXPECT_EQ(dir.read(game_file::bar), expected);

    // An existing bar is left alone; an empty one is treated as new.
    dir.write(game_file::bar, "a\r\nb\r\n");
    ASSERT_EQ(bar_create_if_missing(path), 0);
    EXPECT_EQ(dir.read(game_file::bar), "a\r\nb\r\n");
    dir.write(game_file::bar, "");
    ASSERT_EQ(bar_create_if_missing(path), 0);
    EXPECT_EQ(dir.read(game_file::bar), expected);
}

TEST(BarFile, RotationKeepsSixteenLinesAndAddsTwo) {
    struct Case {
        const char* what;
        std::vector<std::string> before;
        std::vector<std::string> kept;  // the 16 lines expected before the new entry
    };
    std::vector<std::string> thirty;
    for (int i = 1; i <= 30; ++i) thirty.push_back("line " + std::to_string(i));
    std::vector<std::string> thirty_kept(thirty.begin() + 2, thirty.begin() + 18);
    std::vector<std::string> initial_kept(14);
    initial_kept.push_back("|01- |03Orrin Vask");
    initial_kept.push_back("|09Greetings Fellow Sysops! Good luck!");
    std::vector<std::string> short_kept = {"c"};
    // Only "c" outlives the drop of two; 15 empty lines below it fill the block, so the new entry
    // still lands at index 16.
    short_kept.resize(16);

    const Case cases[] = {
        {"the new bar", bar_initial_lines(), initial_kept},
        {"a file of thirty lines", thirty, thirty_kept},
        {"a file of three lines", {"a", "b", "c"}, short_kept},
        {"an empty file", {}, std::vector<std::string>(16)},
        {"a single line", {"only"}, std::vector<std::string>(16)},
    };
    for (const Case& c : cases) {
        std::vector<std::string> after = bar_rotate(c.before, "|01- |03Me", "|09hi|16");
        ASSERT_EQ(after.size(), 18u) << c.what;
        EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 16), c.kept) << c.what;
        EXPECT_EQ(after[16], "|01- |03Me") << c.what;
        EXPECT_EQ(after[17], "|09hi|16") << c.what;
    }
}

TEST(BarFile, KeptLinesAreCutToOneHundredAndShownLinesTo255) {
    TempDir dir;
    std::string path = dir.file(game_file::bar);
    std::string long_line(300, 'x');
    dir.write(game_file::bar, crlf({"a", "b", long_line}));
    std::vector<std::string> lines;
    ASSERT_EQ(bar_read_lines(path, lines), 0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].size(), 255u);

    // Adding drops "a" and "b", so the long line moves to index 0 and is cut to 100. The new name
    // line has 8 + 120 = 128 characters, over that limit but under the 255 of reading, so it comes
    // back in full.
    ASSERT_EQ(bar_add_entry(path, "|01- |03" + std::string(120, 'n'), "|09" + long_line + "|16"),
              0);
    ASSERT_EQ(bar_read_lines(path, lines), 0);
    ASSERT_EQ(lines.size(), 18u);
    EXPECT_EQ(lines[0], std::string(100, 'x'));
    // The new entry is written whole and cut only when it is kept later.
    EXPECT_EQ(lines[16].size(), 128u);
}

TEST(BarFile, TenEntriesPushTheGreetingAndTheFirstEntryOut) {
    TempDir dir;
    std::string path = dir.file(game_file::bar);
    ASSERT_EQ(bar_create_if_missing(path), 0);
    for (int i = 1; i <= 10; ++i)
        ASSERT_EQ(bar_add_entry(path, "|01- |03P" + std::to_string(i),
                                "|09said " + std::to_string(i) + "|16"),
                  0);
    std::vector<std::string> lines;
    ASSERT_EQ(bar_read_lines(path, lines), 0);
    std::vector<std::string> expected;
    // Nine entries fill the 18 lines: the ninth add pushes the greeting out and the tenth pushes
    // out entry 1, so 2 to 10 remain.
    for (int i = 2; i <= 10; ++i) {
        expected.push_back("|01- |03P" + std::to_string(i));
        expected.push_back("|09said " + std::to_string(i) + "|16");
    }
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(dir.read(game_file::bar), crlf(expected));
}

TEST(BarFile, AddingToAMissingBarStartsFromEmptyLines) {
    TempDir dir;
    std::string path = dir.file(game_file::bar);
    ASSERT_EQ(bar_add_entry(path, "|01- |03A", "|09b|16"), 0);
    std::vector<std::string> expected(16);
    expected.push_back("|01- |03A");
    expected.push_back("|09b|16");
    EXPECT_EQ(dir.read(game_file::bar), crlf(expected));
}

TEST(BarFile, TwoNodesTalkingAtOnceKeepEveryEntry) {
    TempDir dir;
    std::string path = dir.file(game_file::bar);
    // Eight entries from two nodes fit in the nine the bar keeps, so after
    // every round all eight must be there; a lost rotation would drop one.
    for (int round = 0; round < 8; ++round) {
        // Starts each round from the 18 initial lines, or entries of the round before would be
        // counted in `said`.
        ASSERT_EQ(replace_file(path, crlf(bar_initial_lines())), 0);
        ASSERT_TRUE(run_in_child_processes(2, [&](int child) {
            for (int i = 0; i < 4; ++i)
                if (bar_add_entry(path, "|01- |03Node" + std::to_string(child),
                                  "|09" + std::to_string(i) + "|16") != 0)
                    return false;
            return true;
        }));
        std::vector<std::string> lines;
        ASSERT_EQ(bar_read_lines(path, lines), 0);
        ASSERT_EQ(lines.size(), 18u);
        EXPECT_EQ(lines[0], "|01- |03Orrin Vask") << "round " << round;
        for (int child = 0; child < 2; ++child) {
            std::vector<std::string> said;
            for (std::size_t k = 2; k + 1 < lines.size(); k += 2)
                if (lines[k] == "|01- |03Node" + std::to_string(child))
                    said.push_back(lines[k + 1]);
            EXPECT_EQ(said, (std::vector<std::string>{"|090|16", "|091|16", "|092|16", "|093|16"}))
                << "round " << round << ", node " << child;
        }
    }
}

TEST(BarFile, AReaderNeverSeesAHalfWrittenBar) {
    TempDir dir;
    std::string path = dir.file(game_file::bar);
    // Made before the children start, so the reader has 18 lines to find from its first read.
    ASSERT_EQ(bar_create_if_missing(path), 0);
    ASSERT_TRUE(run_in_child_processes(2, [&](int child) {
        for (int i = 0; i < 150; ++i) {
            if (child == 0) {
                if (bar_add_entry(path, "|01- |03Writer", "|09line " + std::to_string(i) + "|16") !=
                    0)
                    return false;
            } else {
                std::vector<std::string> lines;
                // The new bar and each rotated one have 18 lines, so another count means a partial
                // file. Failure goes back as false because gtest's ASSERT macros need a function
                // returning void.
                if (bar_read_lines(path, lines) != 0 || lines.size() != 18) return false;
            }
        }
        return true;
    }));
}

}  // namespace
