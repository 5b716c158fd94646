#include "data/door_log.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <string>
#include <vector>

#include "platform/file.h"
#include "support/fork_children.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace {

const LocalTime kLogged{2026, 12, 5, 6, 9, 4, 7, 0};

TEST(DoorLog, LineTellsTimeNodeNamesAndEvent) {
    struct Case {
        DoorLogCaller who;
        std::string event, line;
    };
    const Case cases[] = {
        {{3, "John Smith", "Zappy"},
         "session start: telnet, BBS Mystic 1.12",
         "2026-12-05 09:04:07 node 3 John Smith (Zappy): session start: telnet, BBS Mystic 1.12"},
        // A drop file that names no node; a handle that is the real name is
        // named once.
        {{0, "Ada", "Ada"}, "new player", "2026-12-05 09:04:07 node ? Ada: new player"},
        // No handle.
        {{12, "Ada", ""}, "burnout", "2026-12-05 09:04:07 node 12 Ada: burnout"},
        // The alias the caller plays under, once the player is known.
        {{1, "Bob Caller", "Bob Caller", "Bobby's Board"},
         "session end: quit",
         "2026-12-05 09:04:07 node 1 Bob Caller as Bobby's Board: session end: quit"},
        {{2, "John Smith", "Johnny", "Zappy"},
         "session end: hang-up",
         "2026-12-05 09:04:07 node 2 John Smith (Johnny) as Zappy: session end: hang-up"},
        // The operator's own events, and a door that refused to start.
        {{0, "", ""}, "reset", "2026-12-05 09:04:07 zep-config: reset"},
        {{0, "", "", "", "ZEP-BBS"},
         "start refused: door32.sys: No such file or directory",
         "2026-12-05 09:04:07 ZEP-BBS: start refused: door32.sys: No such file or directory"},
        // Control bytes never break the line nor reach the sysop's terminal.
        {{1, "Eve\r\nforged line", "\x1b[2Jx"},
         "quit\n",
         "2026-12-05 09:04:07 node 1 Eve  forged line ( [2Jx): quit "},
        // Code page 437 letters are written as UTF-8: 130 é, 155 ¢, 156 £,
        // 157 ¥ (alone, the last three are an 8-bit terminal's CSI, ST and
        // OSC), 144 É, 154 Ü, 205 ═, 255 a no-break space.
        {{2, "Ren\x82",
          "\x9b"
          "2J\x9d"
          "0;x\x9c"},
         "BBS \x90\x9a \xcd\xff",
         "2026-12-05 09:04:07 node 2 René (¢2J¥0;x£): BBS ÉÜ ═\u00a0"},
    };
    for (const Case& c : cases) EXPECT_EQ(door_log_line(kLogged, c.who, c.event), c.line);
}

// Whatever bytes a name holds, the log file is UTF-8 in which no byte acts on
// a terminal: no control byte but the line ends, and no byte 128-159 outside
// the encoding of a letter.
TEST(DoorLog, NoByteOfTheFileActsOnATerminal) {
    TempDir dir;
    std::string every_byte;
    for (int b = 1; b < 256; ++b) every_byte += static_cast<char>(b);
    const std::string alias(every_byte.rbegin(), every_byte.rend());
    ASSERT_EQ(door_log_event(dir.path(), kLogged, DoorLogCaller{4, every_byte, alias}, every_byte),
              0);
    const std::string log = dir.read(game_file::door_log);
    ASSERT_FALSE(log.empty());
    ASSERT_EQ(log.back(), '\n');
    std::size_t letters = 0;
    for (std::size_t i = 0; i + 1 < log.size();) {
        const auto b = static_cast<unsigned char>(log[i]);
        ASSERT_TRUE(b >= 32 && b != 127) << "control byte " << int(b) << " at " << i;
        if (b < 128) {
            ++i;
            continue;
        }
        // A lead byte and its continuation bytes, of a code point that is
        // no control character (U+0080-U+009F are C1 controls).
        const int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : -1;
        ASSERT_GT(extra, 0) << "byte " << int(b) << " alone at " << i;
        char32_t c = b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const auto cont = static_cast<unsigned char>(log[i + k]);
            ASSERT_EQ(cont & 0xC0, 0x80) << "at " << i + k;
            c = (c << 6) | (cont & 0x3F);
        }
        EXPECT_FALSE(c >= 0x80 && c < 0xA0) << "C1 control at " << i;
        i += static_cast<std::size_t>(extra) + 1;
        ++letters;
    }
    EXPECT_EQ(letters, 3u * 128u) << "each of 128-255, three times";
}

TEST(DoorLog, AppendsLinesAndMovesAFullLogToTheOldFile) {
    TempDir dir;
    const std::string log = dir.file(game_file::door_log), old = dir.file(game_file::old_door_log);
    ASSERT_EQ(door_log_append(log, old, "one", 20), 0);
    ASSERT_EQ(door_log_append(log, old, "two", 20), 0);
    EXPECT_EQ(dir.read(game_file::door_log), "one\ntwo\n");
    EXPECT_FALSE(file_exists(old));
    // The log has passed its cap once a line makes it larger: at the next
    // line everything so far goes to zepboard.old and the log starts again
    // with that line; the next move replaces the old file.
    ASSERT_EQ(door_log_append(log, old, "three-three-three", 20), 0);
    EXPECT_EQ(dir.read(game_file::door_log), "one\ntwo\nthree-three-three\n");
    ASSERT_EQ(door_log_append(log, old, "four", 20), 0);
    EXPECT_EQ(dir.read(game_file::old_door_log), "one\ntwo\nthree-three-three\n");
    EXPECT_EQ(dir.read(game_file::door_log), "four\n");
    for (const char* line : {"five-five-five-five", "six"})
        ASSERT_EQ(door_log_append(log, old, line, 20), 0);
    EXPECT_EQ(dir.read(game_file::old_door_log), "four\nfive-five-five-five\n");
    EXPECT_EQ(dir.read(game_file::door_log), "six\n");
}

TEST(DoorLog, AFolderThatCannotBeWrittenIsReportedNotThrown) {
    TempDir dir;
    EXPECT_NE(door_log_event(dir.file("missing"), kLogged, {1, "A", "B"}, "quit"), 0);
}

// Several nodes write at once: every line arrives whole and in its node's
// order; with room enough none is lost, and with a small cap the moves to
// zepboard.old still leave only whole lines in both files.
TEST(DoorLog, NodesAppendingAtOnceNeverMixOrLoseLines) {
    constexpr int kNodes = 4, kLines = 200;
    const std::string padding(60, '.');
    for (const std::int64_t cap : {std::int64_t{1} << 20, std::int64_t{4000}}) {
        SCOPED_TRACE(cap);
        TempDir dir;
        const std::string log = dir.file(game_file::door_log),
                          old = dir.file(game_file::old_door_log);
        ASSERT_TRUE(run_in_child_processes(kNodes, [&](int node) {
            for (int i = 0; i < kLines; ++i) {
                const std::string line =
                    "node " + std::to_string(node) + " line " + std::to_string(i) + " " + padding;
                if (door_log_append(log, old, line, cap) != 0) return false;
            }
            return true;
        }));
        std::size_t total = 0;
        for (const char* name : {game_file::old_door_log, game_file::door_log}) {
            std::vector<int> last(kNodes, -1);
            const std::string text = dir.read(name);
            ASSERT_TRUE(text.empty() || text.back() == '\n');
            for (const std::string& line : split_lines(text)) {
                int node = -1, i = -1;
                char rest[80] = {};
                ASSERT_EQ(std::sscanf(line.c_str(), "node %d line %d %79s", &node, &i, rest), 3)
                    << line;
                ASSERT_GE(node, 0);
                ASSERT_LT(node, kNodes);
                EXPECT_GT(i, last[node]) << "each node's lines stay in its order";
                last[node] = i;
                EXPECT_EQ(rest, padding) << line;
                ++total;
            }
            if (cap < 10000) {
                EXPECT_LE(text.size(), static_cast<std::size_t>(cap) + 200);
            }
        }
        if (cap > 100000) {
            EXPECT_EQ(total, static_cast<std::size_t>(kNodes * kLines));
        }
    }
}

}  // namespace
