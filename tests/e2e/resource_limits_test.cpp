// The real ZEP-BBS on a machine that lets it down: a full disk (a file-size
// limit), a read-only data folder, data files replaced by folders or cut
// short. Each run ends with a clear report and leaves every file as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>

#include "data/records.h"
#include "support/child_process.h"
#include "support/scores_file.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 10000;

// What a folder holds: every entry's name and its bytes ("<dir>" for a
// folder). The program itself is left out.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // The door log tells how the session ended: it is meant to grow.
        if (name == "ZEP-BBS" || name == game_file::door_log) continue;
        // The players' lock file holds no data: the game creates it empty to
        // lock a byte of it while a player plays.
        if (name == game_file::playing_lock && e.is_regular_file() && e.file_size() == 0) continue;
        if (e.is_directory()) {
            out[name] = "<dir>";
            continue;
        }
        std::ifstream in(e.path(), std::ios::binary);
        std::string bytes(static_cast<std::size_t>(e.file_size()), '\0');
        in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out[name] = bytes;
    }
    return out;
}

std::string player_file_with(const std::string& real_name, int slot) {
    PlayerRecord r = harbour_lights(local_weekday_now());
    r.real_name.set(real_name);
    std::string file(101 * PlayerRecord::kSize, '\0');
    put_player_slot(file, slot, r);
    return file;
}

}  // namespace

// A game folder in everyday use: the staged files, Grace Hopper's board in
// slot 3 saved today, today's paper, one letter already read and the bar.
class Installation {
  public:
    Installation() {
        // The game and its data; the other programs play no part here.
        copy_staged_game(dir_.path(), std::vector<std::string>{"ZEP-BBS"});
        dir_.write(game_file::players, player_file_with("GRACE HOPPER", 3));
        dir_.write(game_file::news, std::to_string(local_weekday_now()) +
                                        "\r\n|14The Daily Zep\r\n\r\n|07Quiet day.\r\n");
        MailRecord letter;
        letter.to.set("AMAZING GRACE");
        letter.from.set("The Game");
        letter.topic.set("Hello");
        letter.read = 1;
        MailImage image{};
        encode(letter, image);
        dir_.write(game_file::mail, std::string(image.begin(), image.end()));
        dir_.write(game_file::bar, std::string("\r\n").append(15 * 2, '\n') + "Bob\r\nHi\r\n");
    }
    ~Installation() {
        // Give the folder back to its owner so it can be removed.
        std::error_code ec;
        fs::permissions(dir_.path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    TempDir& dir() { return dir_; }

    /// Takes write permission from the folder and every file in it.
    void make_read_only() {
        const auto write =
            fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        for (const auto& e : fs::directory_iterator(dir_.path()))
            fs::permissions(e.path(), write, fs::perm_options::remove);
        fs::permissions(dir_.path(), write, fs::perm_options::remove);
    }

  private:
    TempDir dir_;
};

/// Lets other users into `folder` and read (and run) what is in it, whatever
/// the umask was when it was made.
void open_to_others(const fs::path& folder) {
    const auto read_run = fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(folder, read_run, fs::perm_options::add);
    for (const auto& e : fs::directory_iterator(folder)) {
        const bool runs = e.is_directory() ||
                          (e.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
        fs::permissions(e.path(), runs ? read_run : fs::perms::others_read, fs::perm_options::add);
    }
}

void replace_by_folder(TempDir& dir, const char* name) {
    fs::remove(dir.file(name));
    fs::create_directory(dir.file(name));
}

void cut_file(TempDir& dir, const char* name, std::size_t size) {
    dir.write(name, dir.read(name).substr(0, size));
}

// Plays Grace Hopper at the console to the main menu and quits: past the
// title, today's paper and the menu, then through the pauses of the sysop
// list. Stops as soon as the program ends; returns how it ended.
std::optional<ChildExit> play_and_quit(ChildProcess& child) {
    // Reaps the child when it has ended, so a wait never outlasts it.
    const auto alive = [&] { return !child.wait_exit(0).has_value(); };
    // Each text drawn after the keys before it; after the quit the list's
    // own prompt, not the ranking's "Press Any Key To Abort!".
    VtermScreen& screen = *child.screen();
    const auto step = [&](const char* text, const char* key) {
        return child.wait_until([&] { return !alive() || screen.contains_new(text); }, kWaitMs) &&
               alive() && child.type(key);
    };
    if (step("Enter your name:", "Grace Hopper\r") && step("Press Any Key", " ") &&
        step("esterday's News:", "c") && step("Enter your choice:", "q")) {
        for (int i = 0; i < 5 && alive(); ++i) {
            if (!child.wait_until(
                    [&] { return !alive() || screen.contains_new("Press Any Key --"); }, kWaitMs))
                break;
            if (alive()) child.type(" ");
        }
    }
    return child.wait_exit(kWaitMs);
}

TEST(ResourceLimits, EachEndsWithAClearReportAndLeavesEveryFileAsItWas) {
    struct Case {
        const char* name;
        std::function<void(Installation&)> damage;
        const char* report;  // what the last lines of the screen say
        long long file_size_limit = -1;
        bool read_only = false;
    };
    const Case cases[] = {
        // The player's record lies past the first kilobyte: saving it at
        // the end of the game is the first write, and it cannot be made.
        {"full disk", [](Installation&) {}, "File too large) while", 1024},
        {"read-only data folder", [](Installation& i) { i.make_read_only(); },
         "Permission denied) while", -1, true},
        {"scores.dat is a folder",
         [](Installation& i) { replace_by_folder(i.dir(), game_file::players); },
         "Is a directory) while open \"scores.dat\""},
        {"zepnews.asc is a folder",
         [](Installation& i) { replace_by_folder(i.dir(), game_file::news); },
         "Is a directory) while open \"zepnews.asc\""},
        {"messages.dat is a folder",
         [](Installation& i) { replace_by_folder(i.dir(), game_file::messages); },
         "Is a directory) while open \"messages.dat\""},
        {"cputypes.dat is a folder",
         [](Installation& i) { replace_by_folder(i.dir(), game_file::cpu_types); },
         "Is a directory) while read \"cputypes.dat\""},
        {"a screen file is a folder",
         [](Installation& i) { replace_by_folder(i.dir(), game_file::first_screen); },
         "Is a directory) while read screen file \"zep-scr.1\""},
        {"mail.dat is a folder",
         [](Installation& i) { replace_by_folder(i.dir(), game_file::mail); },
         "Is a directory) while"},
        // Refused contents: said in words, no system error borrowed.
        {"scores.dat cut inside a record",
         [](Installation& i) { cut_file(i.dir(), game_file::players, 1000); },
         "Refused data: scores.dat is 1000 bytes long, which is not a whole number"},
        {"software.dat cut inside an entry",
         [](Installation& i) { cut_file(i.dir(), game_file::software, 30); },
         "Refused data: software.dat ends after"},
        {"cputypes.dat cut to nothing",
         [](Installation& i) { cut_file(i.dir(), game_file::cpu_types, 0); },
         "Refused data: cputypes.dat is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Installation inst;
        c.damage(inst);
        ChildOptions o;
        o.argv = {inst.dir().file("ZEP-BBS"), "-L"};
        o.working_dir = inst.dir().path();
        o.file_size_limit = c.file_size_limit;
        if (c.read_only && geteuid() == 0) {
            // Root writes whatever the permissions say: play as nobody, who
            // must reach the folder and run and read what is in it.
            const std::string closed = folder_closed_to_others(inst.dir().path());
            if (!closed.empty()) {
                std::cout << "[ SKIPPED  ] " << c.name << ": " << closed
                          << " is closed to other users, where an unprivileged player cannot go\n";
                continue;
            }
            o.run_as_uid = 65534;
            o.run_as_gid = 65534;
            open_to_others(inst.dir().path());
        }
        const auto before = snapshot(inst.dir().path());

        ChildProcess child;
        ASSERT_TRUE(child.start(o));
        const auto exit = play_and_quit(child);
        ASSERT_TRUE(exit.has_value()) << child.screen()->screen_text();
        EXPECT_EQ(*exit, (ChildExit{true, 3, 0})) << child.screen()->screen_text();
        // A fault found before the game starts turns the caller away; its
        // report is the log's line (and standard error's, on a screen too
        // narrow to keep it on one row).
        const std::string screen =
            child.screen()->screen_text() + "\n" + inst.dir().read(game_file::door_log);
        const bool refused = std::string(c.report).rfind("Refused data: ", 0) == 0;
        EXPECT_EQ(screen.find("I/O error") != std::string::npos, !refused) << screen;
        EXPECT_NE(screen.find(c.report), std::string::npos) << screen;
        EXPECT_EQ(snapshot(inst.dir().path()), before) << "every file stays as it was";
    }
}
