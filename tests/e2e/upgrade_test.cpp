// A release brought into a game folder by `zep-config upgrade`, from the
// release folder scripts/release.sh makes (the same folder make install and
// make play install from, and the one each archive holds).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"
#include "text/game_files.h"
#include "text/sha256.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 30000;

struct Ran {
    ChildExit exit;
    std::string out, err;
};

Ran run(const std::vector<std::string>& argv, const std::string& cwd = "") {
    ChildOptions o;
    o.argv = argv;
    o.working_dir = cwd;
    o.streams = ChildOptions::Streams::pipes;
    ChildProcess child;
    EXPECT_TRUE(child.start(o));
    const auto exit = child.wait_exit(kWaitMs);
    EXPECT_TRUE(exit.has_value());
    return {exit.value_or(ChildExit{}), child.output(), child.error_output()};
}

// A release folder made from the staged game by the release script.
std::string make_release(const TempDir& dir, const std::string& name) {
    const std::string folder = dir.file(name);
    const Ran r = run({std::string(ZEP_SOURCE_DIR) + "/scripts/release.sh", "--folder", folder,
                       "linux-x86_64=" + std::string(ZEP_STAGE_DIR)});
    EXPECT_EQ(r.exit, (ChildExit{true, 0, 0})) << r.err;
    return folder;
}

// Changes a file of a release folder as a newer release would have it, with
// its manifest line.
void change_in_release(const TempDir& dir, const std::string& release, const std::string& name,
                       const std::string& added) {
    const std::string rel = fs::relative(release, dir.path()).string();
    const std::string before = dir.read(rel + "/" + name);
    const std::string after = before + added;
    dir.write(rel + "/" + name, after);
    std::string manifest = dir.read(rel + "/" + game_file::manifest);
    const std::string old_line = sha256_hex(before) + "  " + name + "\n";
    const std::size_t at = manifest.find(old_line);
    ASSERT_NE(at, std::string::npos) << name;
    manifest.replace(at, old_line.size(), sha256_hex(after) + "  " + name + "\n");
    dir.write(rel + "/" + game_file::manifest, manifest);
}

TEST(Upgrade, KeepsEveryPlayerLetterAndEditAndPutsTheNewFilesBeside) {
    TempDir dir;
    const std::string first = make_release(dir, "first");
    const std::string game = dir.file("game");
    fs::create_directory(game);

    // A fresh install: everything the release lists, nothing else.
    Ran r = run({first + "/zep-config", "--game-dir", game, "upgrade", first});
    ASSERT_EQ(r.exit, (ChildExit{true, 0, 0})) << r.err;
    EXPECT_NE(r.out.find("added    ZEP-BBS\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("added    zep-bbs.cfg\n"), std::string::npos) << r.out;
    EXPECT_EQ(dir.read(std::string("game/") + game_file::manifest),
              dir.read(std::string("first/") + game_file::manifest));
    EXPECT_TRUE(fs::exists(game + "/docs/drop-files.md"));
    EXPECT_EQ(fs::status(game + "/ZEP-BBS").permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);

    // The game as years of play and a sysop leave it: players, letters, the
    // bar, the news, the log, and an edited catalogue and settings file.
    const std::vector<std::pair<std::string, std::string>> played = {
        {game_file::players, std::string(433 * 101, '\1')},
        {game_file::mail, std::string(4609 * 3, '\2')},
        {game_file::bar, "\r\nsomeone was here\r\n"},
        {game_file::news, "9\r\nthe news\r\n"},
        {game_file::door_log, "2027-01-01 10:00:00 node 1 Ada: session end: quit\n"},
        {game_file::league, "hub = 1:2/3\n"},
    };
    for (const auto& [name, bytes] : played) dir.write("game/" + name, bytes);
    const std::string catalogue =
        dir.read(std::string("game/") + game_file::cpu_types) + "My own CPU\r\n";
    dir.write(std::string("game/") + game_file::cpu_types, catalogue);
    dir.write(std::string("game/") + game_file::settings, "charset = utf8\n");

    // The next release changes a screen the sysop left alone and the
    // catalogue and settings the sysop changed.
    const std::string second = make_release(dir, "second");
    ASSERT_NO_FATAL_FAILURE(
        change_in_release(dir, second, game_file::screen(2), "@NEWSECTION\r\n"));
    ASSERT_NO_FATAL_FAILURE(change_in_release(dir, second, game_file::cpu_types, "\r\n"));
    ASSERT_NO_FATAL_FAILURE(change_in_release(dir, second, game_file::settings, "# more\n"));
    // As the README has it: started beside both folders, FROM named relative
    // to where zep-config was started.
    r = run({second + "/zep-config", "--game-dir", "game", "upgrade", "second"}, dir.path());
    ASSERT_EQ(r.exit, (ChildExit{true, 0, 0})) << r.err;
    EXPECT_NE(r.out.find("replaced zep-scr.2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("kept     cputypes.dat (changed here); the new one is cputypes.dat.new\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("kept     zep-bbs.cfg (changed here); the new one is zep-bbs.cfg.new\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(": 0 added, 1 replaced, 2 kept"), std::string::npos) << r.out;

    for (const auto& [name, bytes] : played) EXPECT_EQ(dir.read("game/" + name), bytes) << name;
    EXPECT_EQ(dir.read(std::string("game/") + game_file::cpu_types), catalogue);
    EXPECT_EQ(dir.read("game/cputypes.dat.new"),
              dir.read(std::string("second/") + game_file::cpu_types));
    EXPECT_EQ(dir.read(std::string("game/") + game_file::settings), "charset = utf8\n");
    EXPECT_EQ(dir.read("game/zep-bbs.cfg.new"),
              dir.read(std::string("second/") + game_file::settings));
    EXPECT_EQ(dir.read("game/zep-scr.2"), dir.read("second/zep-scr.2"));

    // Once more with the same release: nothing left to do, nothing touched,
    // and no .new written again for the sysop's files, which the release
    // did not change since.
    fs::remove(game + "/cputypes.dat.new");
    r = run({second + "/zep-config", "--game-dir", game, "upgrade", second});
    ASSERT_EQ(r.exit, (ChildExit{true, 0, 0})) << r.err;
    EXPECT_NE(r.out.find(": 0 added, 0 replaced, 0 kept with the new one beside as .new, "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(" already up to date, 2 changed here and not in the release\n"),
              std::string::npos)
        << r.out;
    EXPECT_FALSE(fs::exists(game + "/cputypes.dat.new"));
    EXPECT_EQ(dir.read(std::string("game/") + game_file::cpu_types), catalogue);
    for (const auto& [name, bytes] : played) EXPECT_EQ(dir.read("game/" + name), bytes) << name;
}

// A release folder that is not what its manifest says, or that would write
// over the game's own files, is refused before anything is changed.
TEST(Upgrade, RefusesABrokenReleaseAndChangesNothing) {
    TempDir dir;
    const std::string release = make_release(dir, "release");
    struct Case {
        const char* name;
        std::string manifest_line;  // added to the manifest
        std::string file, bytes;    // written into the release
        const char* reason;
    };
    const Case cases[] = {
        {"a damaged file", "", game_file::screen(3), "cut", "zep-scr.3: differs from its checksum"},
        {"the game's own file", sha256_hex("x") + "  scores.dat\n", game_file::players, "x",
         "scores.dat: the game's own file is in the manifest"},
        {"a name outside the folder", sha256_hex("x") + "  ../evil\n", "", "",
         "zepboard.manifest, line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir game;
        game.write(game_file::players, "players");
        const std::string copy = dir.file(std::string("copy-") + c.file);
        fs::remove_all(copy);
        fs::copy(release, copy, fs::copy_options::recursive);
        const std::string rel = fs::relative(copy, dir.path()).string();
        if (!c.file.empty()) dir.write(rel + "/" + c.file, c.bytes);
        dir.write(rel + "/" + game_file::manifest,
                  dir.read(rel + "/" + game_file::manifest) + c.manifest_line);
        const Ran r = run({copy + "/zep-config", "--game-dir", game.path(), "upgrade", copy});
        EXPECT_EQ(r.exit, (ChildExit{true, 1, 0}));
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(game.read(game_file::players), "players");
        EXPECT_FALSE(fs::exists(game.file("ZEP-BBS")));
    }
}

fs::perms mode_of(const std::string& path) {
    return fs::status(path).permissions() & fs::perms::mask;
}

// The game server's sample config is installed owner-only (the server
// refuses a config others may read), and never over the sysop's own: not
// one filled in after an install, nor one made before any release shipped
// the sample (an older release's manifest does not list it).
TEST(Upgrade, TheServerSampleIsOwnerOnlyAndNeverReplacesTheSysopsConfig) {
    const fs::perms owner_only = fs::perms::owner_read | fs::perms::owner_write;
    TempDir dir;
    const std::string release = make_release(dir, "release");
    EXPECT_EQ(mode_of(release + "/zep-server.cfg"), owner_only);

    // An older release, from before the sample: no such file, no such line.
    const std::string older = dir.file("older");
    fs::copy(release, older, fs::copy_options::recursive);
    fs::remove(older + "/zep-server.cfg");
    std::string manifest = dir.read(std::string("older/") + game_file::manifest);
    const std::size_t line = manifest.find("  zep-server.cfg\n");
    ASSERT_NE(line, std::string::npos);
    const std::size_t begin = manifest.rfind('\n', line) + 1;
    manifest.erase(begin, line + 17 - begin);
    dir.write(std::string("older/") + game_file::manifest, manifest);

    const std::string sysops = "[board OURS]\nsecret = ours alone\n";
    for (const bool made_before : {false, true}) {
        SCOPED_TRACE(made_before ? "made before the sample shipped" : "filled in after");
        const std::string rel = made_before ? "game-before" : "game-after";
        const std::string game = dir.file(rel);
        fs::create_directory(game);
        Ran r = run({release + "/zep-config", "--game-dir", game, "upgrade",
                     made_before ? older : release});
        ASSERT_EQ(r.exit, (ChildExit{true, 0, 0})) << r.err;
        if (!made_before) {
            EXPECT_NE(r.out.find("added    zep-server.cfg\n"), std::string::npos) << r.out;
            EXPECT_EQ(mode_of(game + "/zep-server.cfg"), owner_only);
            EXPECT_EQ(dir.read(rel + "/zep-server.cfg"), dir.read("release/zep-server.cfg"));
        }
        dir.write(rel + "/zep-server.cfg", sysops);
        fs::permissions(game + "/zep-server.cfg", owner_only);

        const std::string newer = make_release(dir, made_before ? "newer-1" : "newer-2");
        ASSERT_NO_FATAL_FAILURE(change_in_release(dir, newer, "zep-server.cfg", "# newer\n"));
        r = run({newer + "/zep-config", "--game-dir", game, "upgrade", newer});
        ASSERT_EQ(r.exit, (ChildExit{true, 0, 0})) << r.err;
        EXPECT_NE(
            r.out.find(
                "kept     zep-server.cfg (changed here); the new one is zep-server.cfg.new\n"),
            std::string::npos)
            << r.out;
        EXPECT_EQ(dir.read(rel + "/zep-server.cfg"), sysops);
        EXPECT_EQ(mode_of(game + "/zep-server.cfg"), owner_only);
        EXPECT_EQ(dir.read(rel + "/zep-server.cfg.new"),
                  dir.read(fs::relative(newer, dir.path()).string() + "/zep-server.cfg"));
        EXPECT_EQ(mode_of(game + "/zep-server.cfg.new"), owner_only);
    }
}

}  // namespace
