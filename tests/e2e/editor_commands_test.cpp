// zep-config's commands for schedulers and cron, run as the real program
// with no terminal: their output, exit codes, refusals and the files they
// leave.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/file_journal.h"
#include "editor/league_command.h"
#include "platform/system.h"
#include "support/child_process.h"
#include "support/drop_file_text.h"
#include "support/scores_file.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace {

namespace fs = std::filesystem;

// Each test builds a fresh `GameData` folder, adds or damages files in it, runs one command
// through `zep_config()` and compares the returned `CommandRun` and the folder with what is
// expected. The exit codes follow one pattern: 0 when the work is done, 1 when `check` finds
// problems or `bulletins` has no player file to work from, 2 when the arguments are wrong or the
// editor has no terminal. Player files come from `player()` records packed by
// `scores_file_with()`. Nothing is shared between tests but the constants, so a folder changed by
// one cannot affect another.
constexpr int kWaitMs = 10000;
const std::string kEditor = std::string(ZEP_STAGE_DIR) + "/zep-config";

// The shipped data files (catalogues, messages, screens) without anything a
// game made.
class GameData {
  public:
    GameData() {
        std::vector<std::string> names = {game_file::cpu_types, game_file::software,
                                          game_file::messages};
        for (int n = 1; n <= game_file::screen_files; ++n) names.push_back(game_file::screen(n));
        for (const std::string& name : names)
            fs::copy_file(fs::path(ZEP_STAGE_DIR) / name, fs::path(dir.path()) / name);
    }
    TempDir dir;
};

// Standard output and standard error are kept apart because the tests expect findings on the first
// and refusals on the second.
struct CommandRun {
    ChildExit exit;
    std::string out, err;
};

// Runs the program to its end in `folder`. The checks in here are EXPECT, not ASSERT, because
// ASSERT returns without a value and so cannot be used in a function that returns one. After a
// timeout the caller therefore still gets a result, with a default `ChildExit`.
CommandRun zep_config(const std::string& folder, const std::vector<std::string>& arguments) {
    ChildProcess child;
    ChildOptions o;
    o.argv = {kEditor};
    o.argv.insert(o.argv.end(), arguments.begin(), arguments.end());
    o.working_dir = folder;
    o.streams = ChildOptions::Streams::pipes;
    std::string error;
    EXPECT_TRUE(child.start(o, &error)) << error;
    const auto exit = child.wait_exit(kWaitMs);
    EXPECT_TRUE(exit.has_value()) << "zep-config did not end";
    return CommandRun{exit.value_or(ChildExit{}), child.output(), child.error_output()};
}

// The sysop name is built from the real name ("ADA" gives "ADA the sysop"), so a test names only
// the fields it looks for later.
PlayerRecord player(const std::string& real, const std::string& bbs, std::int32_t subscribers) {
    PlayerRecord r;
    r.real_name.set(real);
    r.game_name.set(real + " the sysop");
    r.bbs_name.set(bbs);
    r.subscribers = subscribers;
    return r;
}

TEST(EditorCommands, CheckFindsEveryProblemWithItsFileAndRecord) {
    struct Case {
        const char* what;
        std::string file, bytes;
        std::vector<std::string> lines;  // the problem lines, in order
    };
    const std::string two_graces = scores_file_with(
        {player("GRACE", "One", 5), player("ADA", "Two", 4), player("GRACE", "Three", 3)});
    PlayerRecord zed = player("ADA", "Two", 4), other_zed = player("ALAN", "Three", 3);
    zed.game_name.set("|09Zed");
    other_zed.game_name.set("ZED");
    const std::string two_zeds = scores_file_with({zed, player("BOB", "One", 5), other_zed});
    std::string long_name = scores_file_with({player("ADA", "Engine", 1)});
    long_name[2 * PlayerRecord::kSize] = 1;  // slot 2 used...
    long_name[2 * PlayerRecord::kSize + 36] =
        static_cast<char>(200);  // ...with a 200-byte BBS name
    const Case cases[] = {
        {"all well", game_file::players, scores_file_with({player("ADA", "Engine", 1)}), {}},
        {"no game yet: the game makes its own files", "", "", {}},
        {"a torn player file",
         game_file::players,
         std::string(1000, '\0'),
         {"scores.dat: 1000 bytes is no whole number of 433-byte records (the game refuses it)"}},
        {"one caller in two slots",
         game_file::players,
         two_graces,
         {"scores.dat, record 3: \"GRACE\" is in record 1 too",
          "scores.dat, record 3: the alias gives the mail name \"GRACE THE SYSOP\" of record 1 "
          "too (each would get the other's letters)"}},
        {"two aliases that give one mail name",
         game_file::players,
         two_zeds,
         {"scores.dat, record 3: the alias gives the mail name \"ZED\" of record 1 too"}},
        {"a player file cut to whole records",
         game_file::players,
         scores_file_with({player("ADA", "Engine", 1)}).substr(0, 2 * PlayerRecord::kSize),
         {"scores.dat: holds 2 records, not 101: the game adds free slots in place of the "
          "missing ones"}},
        {"a price below 0",
         game_file::software,
         "2\r\nRBBS\r\n1\r\n100\r\nWildcat\r\n4\r\n-250\r\n",
         {"software.dat, entry 2 (Wildcat): the price is -250, below 0 (the store would pay the "
          "player for buying it)"}},
        {"a name longer than its field",
         game_file::players,
         long_name,
         {"scores.dat, record 2: the BBS name says it is 200 characters long, more than its 25"}},
        {"a damaged catalogue",
         game_file::cpu_types,
         "2\r\n8088\r\n1\r\n100\r\n",
         {game_file::cpu_types}},
        {"a torn message base",
         game_file::messages,
         std::string(7000, 'x'),
         {"messages.dat: 7000 bytes is no whole number of 5000-byte records: the last 2000 bytes "
          "are a partial record (the game refuses to start with it)"}},
        // The game keeps a letter cut short where it is and never delivers it.
        {"a torn mail file",
         game_file::mail,
         std::string(10, 'x'),
         {"mail.dat: 10 bytes is no whole number of 4609-byte records: the last 10 bytes are a "
          "partial record (a letter cut short: the game never delivers it and writes new letters "
          "after it)"}},
        {"a journal the game set aside",
         set_aside_journal_path_for(game_file::players),
         "ZEPJNL02",
         {"scores.dat.jnl.bad: a journal that did not match scores.dat was set aside"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameData game;
        if (!c.file.empty()) game.dir.write(c.file, c.bytes);
        const CommandRun r = zep_config(game.dir.path(), {"check"});
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (start < r.out.size()) {
            const std::size_t end = r.out.find('\n', start);
            lines.push_back(r.out.substr(start, end - start));
            start = end + 1;
        }
        ASSERT_FALSE(lines.empty());
        lines.pop_back();  // the closing count
        if (c.lines.empty()) {
            EXPECT_EQ(r.exit, (ChildExit{true, 0, 0})) << r.out;
            EXPECT_EQ(r.out, "zep-config check: every data file is in order\n");
            continue;
        }
        EXPECT_EQ(r.exit, (ChildExit{true, 1, 0})) << r.out;
        ASSERT_EQ(lines.size(), c.lines.size()) << r.out;
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << lines[i];
    }
    // A missing catalogue or screen: the game cannot start without it.
    GameData game;
    fs::remove(game.dir.file(game_file::software));
    fs::remove(game.dir.file(game_file::screen(3)));
    const CommandRun r = zep_config(game.dir.path(), {"check"});
    EXPECT_EQ(r.exit, (ChildExit{true, 1, 0}));
    EXPECT_EQ(r.out,
              "software.dat: missing\nzep-scr.3: missing\nzep-config check: 2 problems found\n");
}

// Runs `zep-config reset --yes` in `folder`, killed at its first write to
// `file` (half of that write made): the journal is whole, the file torn.
// Where there was such a file, the event before it is its copy arriving in
// the reset's backup folder.
void reset_killed_at_its_first_write(const std::string& folder,
                                     const char* file = game_file::players) {
    const bool backed_up = fs::exists(folder + "/" + file);
    ChildProcess killed;
    ChildOptions o;
    o.argv = {kEditor, "reset", "--yes"};
    o.working_dir = folder;
    o.streams = ChildOptions::Streams::pipes;
    o.env["LD_PRELOAD"] = ZEP_KILL_LIBRARY;
    o.env["ZEP_KILL_FILES"] = file;
    o.env["ZEP_KILL_AT"] = backed_up ? "2" : "1";
    const char* asan = std::getenv("ASAN_OPTIONS");
    o.env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") +
                            (asan != nullptr ? ":" : "") + "verify_asan_link_order=0";
    ASSERT_TRUE(killed.start(o));
    const auto exit = killed.wait_exit(kWaitMs);
    ASSERT_TRUE(exit.has_value());
    ASSERT_EQ(exit->signal, SIGKILL) << killed.error_output();
}

// A save killed half way leaves scores.dat torn and its journal waiting.
// Every reader of the file takes its lock and settles the journal first, as
// the game's next start would: `check` judges the file as the game will find
// it and says what it did, the bulletins show the players as they were.
TEST(EditorCommands, ReadersSettleTheJournalOfAKilledSaveFirst) {
    struct Reader {
        std::vector<std::string> command;
        std::string out;  // how its output starts
    };
    const Reader readers[] = {
        {{"check"},
         "scores.dat: a change that a crash interrupted was settled from scores.dat.jnl first, "
         "as the game's next start would have\nzep-config check: every data file is in order\n"},
        {{"bulletins"}, "zep-config: wrote zepscore.ans"},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.command[0]);
        GameData game;
        // Players at both ends of the file, so a half-written reset leaves
        // neither the old file nor the new one.
        std::string before = scores_file_with({player("ADA", "Engine BBS", 7)});
        put_player_slot(before, 100, player("BOB", "Babbage", 3));
        game.dir.write(game_file::players, before);
        ASSERT_NO_FATAL_FAILURE(reset_killed_at_its_first_write(game.dir.path()));
        const std::string torn = game.dir.read(game_file::players);
        ASSERT_TRUE(torn != before && torn != std::string(before.size(), '\0'))
            << "the save was not cut";
        ASSERT_GT(game.dir.read(journal_path_for(game_file::players)).size(), 8u)
            << "no journal waits";

        const CommandRun r = zep_config(game.dir.path(), reader.command);
        EXPECT_EQ(r.exit, (ChildExit{true, 0, 0})) << r.out << r.err;
        EXPECT_EQ(r.out.rfind(reader.out, 0), 0u) << r.out;
        EXPECT_TRUE(game.dir.read(game_file::players) == before) << "the torn save is rolled back";
        EXPECT_EQ(game.dir.read(journal_path_for(game_file::players)).size(), 8u)
            << "the journal is settled";
        if (reader.command[0] == "bulletins") {
            EXPECT_NE(game.dir.read(game_file::bulletin_ascii).find("Babbage"), std::string::npos);
        }
    }
}

// A journal that is not this file's (one from another game, or a link in
// its place) is set aside, not settled: `check` reports it set aside and
// does not also claim it settled a change, and the file stays as it was.
TEST(EditorCommands, CheckDoesNotCallAJournalItSetAsideSettled) {
    GameData other;
    other.dir.write(game_file::players, scores_file_with({player("ADA", "Engine BBS", 7)}));
    ASSERT_NO_FATAL_FAILURE(reset_killed_at_its_first_write(other.dir.path()));
    const std::string foreign = other.dir.read(journal_path_for(game_file::players));
    ASSERT_GT(foreign.size(), 8u) << "no journal waits";

    const std::string set_aside =
        "scores.dat.jnl.bad: a journal that did not match scores.dat was set aside (zepboard.log "
        "says when); scores.dat was left as it stood: compare it with a backup, then remove "
        "scores.dat.jnl.bad\nzep-config check: 1 problem found\n";
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link in the journal's place" : "a journal from another game");
        GameData game;
        const std::string before = scores_file_with({player("CAROL", "Harbour", 5)});
        game.dir.write(game_file::players, before);
        if (link) {
            game.dir.write("elsewhere", foreign);
            fs::create_symlink(game.dir.file("elsewhere"),
                               game.dir.file(journal_path_for(game_file::players)));
        } else {
            game.dir.write(journal_path_for(game_file::players), foreign);
        }
        const CommandRun r = zep_config(game.dir.path(), {"check"});
        EXPECT_EQ(r.exit, (ChildExit{true, 1, 0})) << r.err;
        EXPECT_EQ(r.out, set_aside);
        EXPECT_TRUE(game.dir.read(game_file::players) == before) << "the file is left as it stood";
        EXPECT_TRUE(game.dir.read("elsewhere") == (link ? foreign : "")) << "nothing followed";
    }
}
// Every file changed through a journal is settled by `check` as the game
// would, and `check` says so for each: the player file, the backroom and
// the news, each left torn by a reset killed half way through its write.
TEST(EditorCommands, CheckSettlesAndNamesTheJournalOfEveryJournalledFile) {
    std::string bar;
    for (int i = 0; i < 18; ++i)
        bar += "|09line " + std::to_string(i) + std::string(40, 'b') + "\r\n";
    // Players at both ends of the file, so a half-written reset leaves
    // neither the old file nor the new one.
    std::string players = scores_file_with({player("ADA", "Engine BBS", 7)});
    put_player_slot(players, 100, player("BOB", "Babbage", 3));
    struct Case {
        const char* file;
        std::string before;
    };
    const Case cases[] = {
        {game_file::players, players},
        {game_file::bar, bar},
        {game_file::news, "9\r\n|14Yesterday's paper\r\n" + std::string(300, 'n') + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        GameData game;
        game.dir.write(c.file, c.before);
        ASSERT_NO_FATAL_FAILURE(reset_killed_at_its_first_write(game.dir.path(), c.file));
        ASSERT_TRUE(journal_pending(game.dir.file(c.file))) << "no journal waits";
        ASSERT_TRUE(game.dir.read(c.file) != c.before) << "the write was not cut";

        const CommandRun r = zep_config(game.dir.path(), {"check"});
        EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
                  std::string(c.file) + ": a change that a crash interrupted was settled from " +
                      journal_path_for(c.file) + " first, as the game's next start would have\n")
            << r.out;
        EXPECT_TRUE(game.dir.read(c.file) == c.before) << "the torn write is rolled back";
        EXPECT_FALSE(journal_pending(game.dir.file(c.file)));
    }
}

// Journals set aside are kept, each under its own name, and `check` names
// every one of them, for each journalled file.
TEST(EditorCommands, CheckNamesEveryJournalSetAside) {
    GameData game;
    const char* const set_aside[] = {"scores.dat.jnl.bad", "scores.dat.jnl.bad-2",
                                     "bar.dat.jnl.bad", "zepnews.asc.jnl.bad-3"};
    for (const char* name : set_aside) game.dir.write(name, "ZEPJNL02");
    const CommandRun r = zep_config(game.dir.path(), {"check"});
    EXPECT_EQ(r.exit, (ChildExit{true, 1, 0})) << r.out;
    std::string expected;
    for (const char* name : set_aside) {
        const std::string bad = name, file = bad.substr(0, bad.find(".jnl"));
        expected += bad + ": a journal that did not match " + file +
                    " was set aside (zepboard.log says when); " + file +
                    " was left as it stood: compare it with a backup, then remove " + bad + "\n";
    }
    EXPECT_EQ(r.out, expected + "zep-config check: 4 problems found\n");
}

// Where the journal cannot be settled (a folder this user may only read),
// `check` says plainly that a change waits and what the next start does,
// and leaves both files as they are.
TEST(EditorCommands, CheckSaysAJournalWaitsWhenItCannotSettleIt) {
    GameData game;
    std::string before = scores_file_with({player("ADA", "Engine BBS", 7)});
    put_player_slot(before, 100, player("BOB", "Babbage", 3));
    game.dir.write(game_file::players, before);
    ASSERT_NO_FATAL_FAILURE(reset_killed_at_its_first_write(game.dir.path()));
    const std::string torn = game.dir.read(game_file::players),
                      journal = game.dir.read(journal_path_for(game_file::players));

    ChildOptions o;
    o.argv = {kEditor, "check"};
    o.working_dir = game.dir.path();
    o.streams = ChildOptions::Streams::pipes;
    const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const auto read_run = fs::perms::others_read | fs::perms::others_exec;
    if (geteuid() == 0) {
        // Root writes whatever the permissions say: check as nobody.
        const std::string closed = folder_closed_to_others(game.dir.path());
        if (!closed.empty()) GTEST_SKIP() << closed << " is closed to other users";
        o.run_as_uid = 65534;
        o.run_as_gid = 65534;
        fs::permissions(game.dir.path(), read_run, fs::perm_options::add);
        for (const auto& e : fs::directory_iterator(game.dir.path()))
            fs::permissions(e.path(), fs::perms::others_read, fs::perm_options::add);
    }
    for (const auto& e : fs::directory_iterator(game.dir.path()))
        fs::permissions(e.path(), write, fs::perm_options::remove);
    fs::permissions(game.dir.path(), write, fs::perm_options::remove);

    ChildProcess child;
    ASSERT_TRUE(child.start(o));
    const auto exit = child.wait_exit(kWaitMs);
    fs::permissions(game.dir.path(), fs::perms::owner_all, fs::perm_options::add);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, (ChildExit{true, 1, 0})) << child.output();
    EXPECT_EQ(child.output().rfind("scores.dat.jnl: a change that a crash interrupted waits in the "
                                   "journal and could not be settled (" +
                                       error_text(EACCES) +
                                       "); the game's next start rolls it back first\n",
                                   0),
              0u)
        << child.output();
    EXPECT_TRUE(game.dir.read(game_file::players) == torn);
    EXPECT_TRUE(game.dir.read(journal_path_for(game_file::players)) == journal);
}

// The door's own look at the player file before it lets a caller in is one
// of those readers: a scores.dat whose making was cut short (21,866 of its
// 43,733 bytes, no whole number of records) is settled from its journal, not
// refused as damaged for ever.
TEST(EditorCommands, TheDoorStartsWhereTheMakingOfThePlayerFileWasCutShort) {
    GameData game;
    copy_staged_game(game.dir.path(), std::vector<std::string>{"ZEP-BBS"});
    ASSERT_NO_FATAL_FAILURE(reset_killed_at_its_first_write(game.dir.path()));
    ASSERT_NE(game.dir.read(game_file::players).size() % PlayerRecord::kSize, 0u);
    game.dir.write("door32.sys", Door32Sys{.comm_type = "0"}.text());

    ChildProcess door;
    ChildOptions o;
    o.argv = {game.dir.file("ZEP-BBS"), game.dir.file("door32.sys")};
    o.working_dir = game.dir.path();
    ASSERT_TRUE(door.start(o));
    EXPECT_TRUE(door.wait_until(
        [&] {
            return game.dir.read(game_file::door_log).find("session start") != std::string::npos;
        },
        kWaitMs))
        << game.dir.read(game_file::door_log);
    door.hang_up();
    EXPECT_TRUE(door.wait_exit(kWaitMs).has_value());
    const std::string log = game.dir.read(game_file::door_log);
    EXPECT_EQ(log.find("start refused"), std::string::npos) << log;
    EXPECT_EQ(game.dir.read(game_file::players).size(), 101u * PlayerRecord::kSize);
}

TEST(EditorCommands, BulletinsAreWrittenFromThePlayerFile) {
    GameData game;
    CommandRun r = zep_config(game.dir.path(), {"bulletins"});
    EXPECT_EQ(r.exit, (ChildExit{true, 1, 0})) << "no scores.dat yet";
    EXPECT_NE(r.err.find("not written"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(game.dir.file(game_file::bulletin_ansi)));

    game.dir.write(game_file::players, scores_file_with({player("ADA", "Engine BBS", 7)}));
    r = zep_config(game.dir.path(), {"bulletins"});
    EXPECT_EQ(r.exit, (ChildExit{true, 0, 0})) << r.err;
    for (const char* name : {game_file::bulletin_ansi, game_file::bulletin_ascii,
                             game_file::bulletin_json, game_file::bulletin_html})
        EXPECT_NE(game.dir.read(name).find("Engine BBS"), std::string::npos) << name;
    EXPECT_NE(game.dir.read(game_file::bulletin_html).find("<td class=\"a\">ADA the sysop</td>"),
              std::string::npos);
    EXPECT_EQ(zep_config(game.dir.path(), {"bulletins", "now"}).exit, (ChildExit{true, 2, 0}));
}

TEST(EditorCommands, ResetNeedsItsYesAndThenResetsUnderTheLocks) {
    GameData game;
    const std::string before = scores_file_with({player("ADA", "Engine BBS", 7)});
    game.dir.write(game_file::players, before);
    for (const std::vector<std::string>& refused :
         {std::vector<std::string>{"reset"}, std::vector<std::string>{"reset", "-y"},
          std::vector<std::string>{"reset", "--yes", "extra"}}) {
        const CommandRun r = zep_config(game.dir.path(), refused);
        EXPECT_EQ(r.exit, (ChildExit{true, 2, 0}));
        EXPECT_NE(r.err.find("usage: zep-config reset --yes"), std::string::npos) << r.err;
    }
    EXPECT_EQ(game.dir.read(game_file::players), before) << "a refused reset changes nothing";

    game.dir.write(game_file::mail, "a letter");
    game.dir.write(game_file::news, "9\r\nthe news\r\n");
    const CommandRun r = zep_config(game.dir.path(), {"reset", "--yes"});
    EXPECT_EQ(r.exit, (ChildExit{true, 0, 0})) << r.err;
    EXPECT_EQ(game.dir.read(game_file::players), std::string(101 * PlayerRecord::kSize, '\0'));
    EXPECT_NE(game.dir.read(game_file::news).find("RESET"), std::string::npos);
    EXPECT_EQ(game.dir.read(game_file::mail), "");
    EXPECT_NE(game.dir.read(game_file::bulletin_json).find("\"boards\": []"), std::string::npos);
    // What it emptied is kept in backup/<date-time>/, which it names.
    const std::string said = "the files before it are in backup/";
    ASSERT_NE(r.out.find(said), std::string::npos) << r.out;
    const std::string backup = r.out.substr(r.out.find("backup/"), 24);
    EXPECT_EQ(game.dir.read(backup + "/" + game_file::players), before);
    EXPECT_EQ(game.dir.read(backup + "/" + game_file::mail), "a letter");
    EXPECT_EQ(game.dir.read(backup + "/" + game_file::news), "9\r\nthe news\r\n");
    const std::string log = game.dir.read(game_file::door_log);
    EXPECT_EQ(log.substr(20), "zep-config: reset (" + said + backup.substr(7) + ")\n") << log;
    // A second reset in the same second keeps the first backup as it was.
    const CommandRun again = zep_config(game.dir.path(), {"reset", "--yes"});
    EXPECT_EQ(again.exit, (ChildExit{true, 0, 0})) << again.err;
    EXPECT_EQ(game.dir.read(backup + "/" + game_file::mail), "a letter");
}

// The game files are reset, but what tells the sysop and the callers is
// missing: a nightly script learns of it from the exit code and the reason.
TEST(EditorCommands, AResetWhoseLogLineOrBulletinsCannotBeWrittenFails) {
    struct Case {
        const char* name;
        const char* in_the_way;  // a folder in that file's place
        const char* said;
    };
    const Case cases[] = {
        {"the door log", game_file::door_log,
         "zep-config: the reset's line was not written to zepboard.log: "},
        {"a bulletin", game_file::bulletin_ansi,
         "zep-config: the score bulletins were not written: zepscore.ans: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GameData game;
        game.dir.write(game_file::players, scores_file_with({player("ADA", "Engine BBS", 7)}));
        fs::create_directory(game.dir.file(c.in_the_way));
        const CommandRun r = zep_config(game.dir.path(), {"reset", "--yes"});
        EXPECT_EQ(r.exit, (ChildExit{true, 1, 0})) << r.err;
        EXPECT_EQ(r.err, c.said + error_text(EISDIR) + "\n");
        EXPECT_NE(r.out.find("the game has been reset"), std::string::npos) << r.out;
        EXPECT_EQ(game.dir.read(game_file::players), std::string(101 * PlayerRecord::kSize, '\0'));
    }
}

TEST(EditorCommands, AWrongCommandGetsTheUsageLines) {
    GameData game;
    for (const std::vector<std::string>& wrong :
         {std::vector<std::string>{"chek"}, std::vector<std::string>{"--help"},
          std::vector<std::string>{""}}) {
        const CommandRun r = zep_config(game.dir.path(), wrong);
        EXPECT_EQ(r.exit, (ChildExit{true, 2, 0}));
        EXPECT_EQ(r.err,
                  "usage: zep-config [--game-dir DIR]   (the editor; of the game in DIR, else in "
                  "the working folder)\n"
                  "       zep-config [--game-dir DIR] check\n"
                  "       zep-config [--game-dir DIR] bulletins\n"
                  "       zep-config [--game-dir DIR] reset --yes\n"
                  "       zep-config [--game-dir DIR] league " +
                      std::string(kLeagueCommandArguments) +
                      "\n"
                      "       zep-config [--game-dir DIR] upgrade FROM\n"
                      "       zep-config --version\n");
        EXPECT_EQ(r.out, "");
    }
    // No arguments is still the interactive editor, which needs a terminal.
    const CommandRun r = zep_config(game.dir.path(), {});
    EXPECT_EQ(r.exit, (ChildExit{true, 2, 0}));
    EXPECT_NE(r.err.find("needs a terminal"), std::string::npos) << r.err;
}

}  // namespace

// Which game a command works on: the one --game-dir names; else the working
// folder; else, where the working folder holds nothing of a game, the
// program's own folder (a cron line in any folder).
TEST(EditorCommandsFolder, GameDirThenTheWorkingFolderThenTheProgramsOwn) {
    TempDir root;
    const std::string game = root.file("game"), other = root.file("other"),
                      empty = root.file("empty");
    for (const std::string& f : {game, other, empty}) fs::create_directory(f);
    copy_staged_game(game, std::vector<std::string>{"zep-config"});
    copy_staged_game(other, std::vector<std::string>{});
    root.write(std::string("game/") + game_file::players,
               scores_file_with({player("ADA", "Own Folder BBS", 7)}));
    root.write(std::string("other/") + game_file::players,
               scores_file_with({player("BOB", "Working Folder BBS", 3)}));
    const std::string program = game + "/zep-config";
    const auto bulletins_of = [&](const std::string& cwd, std::vector<std::string> args) {
        ChildOptions o;
        o.argv = {program};
        o.argv.insert(o.argv.end(), args.begin(), args.end());
        o.working_dir = cwd;
        o.streams = ChildOptions::Streams::pipes;
        ChildProcess child;
        EXPECT_TRUE(child.start(o));
        const auto exit = child.wait_exit(kWaitMs);
        EXPECT_TRUE(exit.has_value());
        return CommandRun{exit.value_or(ChildExit{}), child.output(), child.error_output()};
    };
    struct Case {
        const char* what;
        std::string cwd;
        std::vector<std::string> args;
        std::string written;  // the folder whose bulletins it wrote
        std::string board;
    };
    const Case cases[] = {
        {"the working folder", other, {"bulletins"}, other, "Working Folder BBS"},
        {"--game-dir over the working folder",
         other,
         {"--game-dir", game, "bulletins"},
         game,
         "Own Folder BBS"},
        {"--game-dir relative to the working folder",
         root.path(),
         {"--game-dir", "other", "bulletins"},
         other,
         "Working Folder BBS"},
        {"the program's own folder from a folder of no game",
         empty,
         {"bulletins"},
         game,
         "Own Folder BBS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& f : {game, other, empty})
            fs::remove(f + "/" + game_file::bulletin_ascii);
        const CommandRun r = bulletins_of(c.cwd, c.args);
        EXPECT_EQ(r.exit, (ChildExit{true, 0, 0})) << r.err;
        for (const std::string& f : {game, other, empty}) {
            const bool wrote = fs::exists(f + "/" + game_file::bulletin_ascii);
            EXPECT_EQ(wrote, f == c.written) << f;
        }
        std::ifstream in(c.written + "/" + game_file::bulletin_ascii, std::ios::binary);
        const std::string bulletin((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(bulletin.find(c.board), std::string::npos) << bulletin;
    }
    const CommandRun missing = bulletins_of(empty, {"--game-dir", root.file("nowhere"), "check"});
    EXPECT_EQ(missing.exit, (ChildExit{true, 2, 0}));
    EXPECT_EQ(missing.err, "zep-config: the game folder " + root.file("nowhere") + ": " +
                               error_text(ENOENT) + "\n");
    EXPECT_TRUE(fs::is_empty(empty)) << "nothing written where no game is";
}
