/*
 * Runs reset_game() and checks which files it rewrites, to what exact contents, and which it must
 * leave alone. fill_old_game() first gives the files recognisable contents, so an untouched file
 * can be told from a rewritten one. kResetFiles names the five files a reset writes; a file added
 * to the reset belongs there too.
 */
#include <gtest/gtest.h>

#include "data/cp437_text.h"
#include "data/news_masthead.h"
#include "editor/editor.h"
#include "editor_fixture.h"
#include "platform/file.h"
#include "text/game_files.h"

namespace {

using EditorResetTest = EditorTest;

const char* const kResetFiles[] = {game_file::players, game_file::news, game_file::old_news,
                                   game_file::bar, game_file::mail};

void fill_old_game(const TempDir& dir) {
    for (const char* f : kResetFiles) dir.write(f, std::string("old ") + f + "\r\n");
    dir.write(game_file::cpu_types, "0\r\n");
    dir.write(game_file::software, "1\r\nRBBS\r\n1\r\n0\r\n");
    dir.write(game_file::messages, std::string(10000, 'm'));
}

TEST_F(EditorResetTest, AnsweringNoOrEnterTouchesNothing) {
    // A bare Enter must count as No, and the prompt shows No for it just as for 'n'.
    for (const char* answer : {"n", "\r"}) {
        fill_old_game(dir);
        keys.type(answer);
        reset_game(ctx);
        for (const char* f : kResetFiles) {
            EXPECT_EQ(dir.read(f), std::string("old ") + f + "\r\n") << answer;
        }
        EXPECT_EQ(console.row_text(1), "ARE YOU SURE YOU WANT TO COMPLETELY RESET THE GAME?! No");
    }
}

TEST_F(EditorResetTest, YesRewritesEveryGameFileAndNothingElse) {
    fill_old_game(dir);
    // The question ignores 'x' and '?' and waits on until 'y'.
    script({"x?y", " "});
    reset_game(ctx);

    EXPECT_EQ(screen_at(1)[0], "ARE YOU SURE YOU WANT TO COMPLETELY RESET THE GAME?! Yes");
    EXPECT_EQ(screen_at(1)[1], "Done!");

    EXPECT_EQ(dir.read(game_file::players), std::string(101 * 433, '\0'));
    EXPECT_EQ(dir.read(game_file::old_news), "");
    EXPECT_EQ(dir.read(game_file::mail), "");
    EXPECT_TRUE(file_exists(dir.file(game_file::old_news)));
    EXPECT_TRUE(file_exists(dir.file(game_file::mail)));

    const std::vector<std::string> bar = split_lines(dir.read(game_file::bar));
    ASSERT_EQ(bar.size(), 17u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(bar[i], "") << i;
    EXPECT_EQ(bar[16], "|15The game has been reset! Good luck!");
    // The split lines do not show how they ended, so the raw bytes are checked for CR LF.
    EXPECT_EQ(dir.read(game_file::bar).substr(0, 4), "\r\n\r\n");

    const std::string news = dir.read(game_file::news);
    const std::vector<std::string> lines = split_lines(news);
    ASSERT_EQ(lines.size(), 13u);
    EXPECT_EQ(lines[0], "6");  // the Saturday of the fixture's date
    // 7 March 2026: month and day padded on the right to two columns.
    EXPECT_NE(lines[8].find("|01N|08ews |01F|08or|09: |083 |01/|087 |01/|082026"),
              std::string::npos);
    const auto masthead = news_masthead_lines(2026, 3, 7);
    // lines[0] is the weekday, so masthead line i is at 1 + i, and the date checked above in
    // lines[8] is masthead[7].
    for (int i = 0; i < 9; ++i) EXPECT_EQ(lines[1 + i], masthead[i]) << i;
    EXPECT_EQ(lines[10], "");
    EXPECT_EQ(lines[11], std::string("|15«|10«|02« |14The Game has been RESET! |02»|10»|15»"_cp));
    EXPECT_EQ(lines[12], "");
    // The raw tail shows that the closing blank line has a CR LF of its own.
    EXPECT_EQ(news.substr(news.size() - 4), "\r\n\r\n");

    // The catalogues and the messages are not part of the reset.
    EXPECT_EQ(dir.read(game_file::cpu_types), "0\r\n");
    EXPECT_EQ(dir.read(game_file::software), "1\r\nRBBS\r\n1\r\n0\r\n");
    EXPECT_EQ(dir.read(game_file::messages), std::string(10000, 'm'));
}

TEST_F(EditorResetTest, CreatesFilesThatDidNotExist) {
    keys.type("y ");
    reset_game(ctx);
    for (const char* f : kResetFiles) EXPECT_TRUE(file_exists(dir.file(f))) << f;
    // The size is the same 101 slots of 433 bytes as when an old file is replaced.
    EXPECT_EQ(dir.read(game_file::players).size(), 43733u);
}

}  // namespace
