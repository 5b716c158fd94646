// The door log's bytes as the real ZEP-BBS writes them: names and the BBS's
// name from a drop file hold code page 437 letters, among them the bytes an
// 8-bit terminal runs as CSI (155), ST (156) and OSC (157); the log shows
// them as letters in UTF-8 and holds no byte that acts on a terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/drop_file_text.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace {

constexpr int kWaitMs = 10000;

TEST(LogBytes, CodePage437LettersFromTheDropFileReachTheLogAsUtf8AndNothingElse) {
    TempDir game;
    copy_staged_game(game.path(), std::vector<std::string>{"ZEP-BBS"});
    Door32Sys drop;
    drop.comm_type = "0";  // the caller on the standard streams (the pty)
    drop.bbs =
        "Caf\x82 \x9b"
        "2J\x9d"
        "0;x\x9c";
    drop.real_name =
        "Ren\x82 \x9a"
        "ber";
    drop.alias =
        "\x9b"
        "31m\x90";
    game.write("door32.sys", drop.text());

    ChildProcess child;
    ChildOptions o;
    o.argv = {game.file("ZEP-BBS"), game.file("door32.sys")};
    o.working_dir = game.path();
    ASSERT_TRUE(child.start(o));
    // Once the game shows its first screen the session has started (and
    // said so in the log); the hang-up ends it with a second line.
    ASSERT_TRUE(child.wait_until([&] { return !child.output().empty(); }, kWaitMs));
    child.read_output(500);
    child.hang_up();
    ASSERT_TRUE(child.wait_exit(kWaitMs).has_value());

    const std::string log = game.read(game_file::door_log);
    EXPECT_NE(log.find(" node 1 René Über (¢31mÉ): session start: stdio, BBS Café ¢2J¥0;x£"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" node 1 René Über (¢31mÉ): session end: hang-up"), std::string::npos)
        << log;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const auto b = static_cast<unsigned char>(log[i]);
        EXPECT_TRUE(b == '\n' || (b >= 32 && b != 127)) << "control byte " << int(b) << " at " << i;
        // Bytes 128-159 only as continuation bytes of a UTF-8 letter.
        if (b >= 0x80 && b < 0xA0) {
            ASSERT_GT(i, 0u);
            const auto before = static_cast<unsigned char>(log[i - 1]);
            EXPECT_TRUE(before >= 0x80) << "byte " << int(b) << " alone at " << i;
        }
    }
}

}  // namespace
