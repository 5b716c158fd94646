#include "text/game_files.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Every program, and every test, takes a game folder's file names from the
// table; these are the names sysops, BBS menus and older games know the
// files by (docs/game-data.md), so a change to one is a change of the folder.
TEST(GameFiles, EachFileHasTheNameItIsKnownByOnDisk) {
    struct Case {
        const char* in_table;
        const char* on_disk;
    };
    const Case cases[] = {
        {game_file::players, "scores.dat"},
        {game_file::cpu_types, "cputypes.dat"},
        {game_file::software, "software.dat"},
        {game_file::messages, "messages.dat"},
        {game_file::news, "zepnews.asc"},
        {game_file::old_news, "zepnews.old"},
        {game_file::bar, "bar.dat"},
        {game_file::mail, "mail.dat"},
        {game_file::door_log, "zepboard.log"},
        {game_file::old_door_log, "zepboard.old"},
        {game_file::playing_lock, "playing.lck"},
        {game_file::bulletin_ansi, "zepscore.ans"},
        {game_file::bulletin_ascii, "zepscore.asc"},
        {game_file::bulletin_json, "zepscore.json"},
        {game_file::bulletin_html, "zepscore.html"},
        {game_file::bulletin_order, "zepscore.seq"},
        {game_file::league, "league.cfg"},
        {game_file::league_standings, "league.dat"},
        {game_file::settings, "zep-bbs.cfg"},
        {game_file::manifest, "zepboard.manifest"},
        {game_file::first_screen, "zep-scr.1"},
    };
    std::set<std::string> listed;
    for (const GameFile& f : kGameFiles) EXPECT_TRUE(listed.insert(f.name).second) << f.name;
    for (const Case& c : cases) {
        EXPECT_STREQ(c.in_table, c.on_disk);
        EXPECT_EQ(listed.count(c.on_disk), 1u) << c.on_disk << " is not listed once";
    }
    EXPECT_EQ(listed.size(), std::size(cases)) << "a file the table lists has no case here";

    for (int n = 1; n <= game_file::screen_files; ++n)
        EXPECT_EQ(game_file::screen(n), "zep-scr." + std::to_string(n));
    EXPECT_EQ(game_file::screen_files, 5);
    EXPECT_EQ(game_file::screen(1), game_file::first_screen);
}

}  // namespace
