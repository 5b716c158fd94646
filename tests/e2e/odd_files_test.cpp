// The real programs with a data file that is not what it seems: a named pipe
// or a symbolic link in its place. Each is refused at once, naming the file,
// with the usual exit code; nothing is written through a link, and nothing
// waits on a pipe.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "data/records.h"
#include "support/child_process.h"
#include "support/scores_file.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 10000;

// What a folder holds: each entry's bytes, or what it is when it is not a
// regular file (read without following a link or opening a pipe).
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name == "ZEP-BBS" || name == "zep-config") continue;
        const fs::file_status st = e.symlink_status();
        if (fs::is_symlink(st)) {
            out[name] = "<link to " + fs::read_symlink(e.path()).string() + ">";
        } else if (fs::is_fifo(st)) {
            out[name] = "<named pipe>";
        } else if (fs::is_regular_file(st)) {
            std::ifstream in(e.path(), std::ios::binary);
            out[name] = std::string(std::istreambuf_iterator<char>(in), {});
        } else {
            out[name] = "<other>";
        }
    }
    return out;
}

// Plays Grace Hopper at the console to the main menu, types `keys` there and
// answers every later pause; returns how the program ended.
std::optional<ChildExit> play(ChildProcess& child, const std::string& keys) {
    const auto alive = [&] { return !child.wait_exit(0).has_value(); };
    // Each text drawn after the keys before it; after a quit the list's own
    // prompt, not the ranking's "Press Any Key To Abort!".
    VtermScreen& screen = *child.screen();
    const auto step = [&](const char* text, const std::string& key) {
        return child.wait_until([&] { return !alive() || screen.contains_new(text); }, kWaitMs) &&
               alive() && child.type(key);
    };
    if (step("Enter your name:", "Grace Hopper\r") && step("Press Any Key", " ") &&
        step("esterday's News:", "c") && step("Enter your choice:", keys)) {
        for (int i = 0; i < 8 && alive(); ++i) {
            if (!child.wait_until(
                    [&] {
                        return !alive() || screen.contains_new("Press Any Key --") ||
                               screen.contains_new("Enter your choice:");
                    },
                    kWaitMs))
                break;
            if (alive()) child.type(screen.contains_new("Enter your choice:") ? "q" : " ");
        }
    }
    return child.wait_exit(kWaitMs);
}

TEST(OddFiles, APipeOrALinkInAFilesPlaceIsRefusedNamingItAndNothingIsWrittenThroughIt) {
    enum class Kind { pipe, link };
    struct Case {
        const char* file;
        Kind kind;
        // What runs: the door played to its main menu, where these keys are
        // typed, or (when `command` is set) zep-config with that command.
        std::string keys;
        std::vector<std::string> command;
        int exit_code;
        const char* says;  // on the screen or standard error
    };
    const Case cases[] = {
        {game_file::mail, Kind::pipe, "q", {}, 3, "\"mail.dat\""},
        {game_file::first_screen, Kind::pipe, "q", {}, 3, "\"zep-scr.1\""},
        {game_file::door_log, Kind::pipe, "q", {}, 3, "while open \"zepboard.log\""},
        {game_file::players, Kind::pipe, "q", {}, 3, "\"scores.dat\""},
        {game_file::bar, Kind::link, "bj", {}, 3, "\"bar.dat\""},
        {game_file::door_log, Kind::link, "q", {}, 3, "while open \"zepboard.log\""},
        {game_file::mail, Kind::link, "q", {}, 3, "\"mail.dat\""},
        {game_file::players, Kind::link, "q", {}, 3, "\"scores.dat\""},
        // zep-config: the bulletins command says a file it cannot write with
        // exit code 1, the reset ends with the fatal report.
        {game_file::bulletin_json,
         Kind::link,
         "",
         {"bulletins"},
         1,
         "zepscore.json: not a regular file"},
        {game_file::bar, Kind::link, "", {"reset", "--yes"}, 3, "\"bar.dat\""},
        // check names what it cannot read among its findings (exit code 1).
        {game_file::mail,
         Kind::pipe,
         "",
         {"check"},
         1,
         "mail.dat: cannot be read: not a regular file"},
        {game_file::players,
         Kind::link,
         "",
         {"check"},
         1,
         "scores.dat: cannot be read: not a regular file"},
        {game_file::first_screen,
         Kind::link,
         "",
         {"check"},
         1,
         "zep-scr.1: cannot be read: not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) +
                     (c.kind == Kind::pipe ? " as a named pipe" : " as a link") +
                     (c.command.empty() ? " (door)" : " (zep-config)"));
        TempDir game, elsewhere;
        copy_staged_game(game.path(), std::vector<std::string>{"ZEP-BBS", "zep-config"});
        game.write(game_file::players, scores_file_with({harbour_lights(local_weekday_now())}));
        game.write(game_file::news, std::to_string(local_weekday_now()) +
                                        "\r\n|14The Daily Zep\r\n\r\n|07Quiet day.\r\n");
        game.write(game_file::mail, "");
        game.write(game_file::bar, std::string("\r\n").append(15 * 2, '\n') + "Bob\r\nHi\r\n");
        // The link leads to a copy of the file outside the game folder.
        const std::string original = game.read(c.file);
        elsewhere.write("target", original);
        fs::remove(game.file(c.file));
        if (c.kind == Kind::pipe) {
            ASSERT_EQ(mkfifo(game.file(c.file).c_str(), 0600), 0);
        } else {
            fs::create_symlink(elsewhere.file("target"), game.file(c.file));
        }
        auto before = snapshot(game.path());

        ChildProcess child;
        ChildOptions o;
        o.working_dir = game.path();
        std::optional<ChildExit> exit;
        if (c.command.empty()) {
            o.argv = {game.file("ZEP-BBS"), "-L"};
            ASSERT_TRUE(child.start(o));
            exit = play(child, c.keys);
        } else {
            o.argv = {game.file("zep-config")};
            o.argv.insert(o.argv.end(), c.command.begin(), c.command.end());
            o.streams = ChildOptions::Streams::pipes;
            ASSERT_TRUE(child.start(o));
            exit = child.wait_exit(kWaitMs);
        }
        // The report as one text: the screen's rows joined where it wrapped.
        std::string said = c.command.empty() ? child.screen()->screen_text()
                                             : child.error_output() + child.output();
        if (c.command.empty()) std::erase(said, '\n');
        if (!exit.has_value()) {
            ADD_FAILURE() << "still running: " << said;
            continue;
        }
        EXPECT_EQ(*exit, (ChildExit{true, c.exit_code, 0})) << said;
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_NE(said.find("not a regular file"), std::string::npos) << said;

        EXPECT_EQ(elsewhere.read("target"), original) << "the link's target is untouched";
        auto after = snapshot(game.path());
        EXPECT_EQ(after[c.file], before[c.file]) << "the pipe or link is left as it was";
        if (c.command.empty()) {
            // The door refused before it changed anything (what a reset
            // wrote before it reached the file is the reset's own work).
            for (const char* grows : {game_file::door_log, game_file::playing_lock}) {
                if (std::string(grows) == c.file) continue;
                before.erase(grows);
                after.erase(grows);
            }
            for (const auto& [name, bytes] : after)
                EXPECT_TRUE(before.count(name) && before[name] == bytes) << name << " changed";
            for (const auto& [name, bytes] : before)
                EXPECT_TRUE(after.count(name)) << name << " is gone";
        }
    }
}

}  // namespace
