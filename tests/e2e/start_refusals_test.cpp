// Every start the real ZEP-BBS refuses tells the sysop what is wrong: one line
// in zepboard.log of the game folder and the same on standard error, naming
// the file, the line where there is one, and the system's reason. The caller
// gets the line they always got (or, for a game that cannot be played, that
// it is closed for maintenance), and the exit code is the one it always was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/system.h"
#include "support/child_process.h"
#include "support/drop_file_text.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWaitMs = 10000;
constexpr const char* kMaintenance = "The game is closed for maintenance. Please try again later.";

// Lets other users into the game folder and its node folder and read (and
// run) what is in them.
void open_to_others(const fs::path& folder) {
    const auto read_run = fs::perms::others_read | fs::perms::others_exec;
    fs::permissions(folder, read_run, fs::perm_options::add);
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        const bool runs = e.is_directory() ||
                          (e.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
        fs::permissions(e.path(), runs ? read_run : fs::perms::others_read, fs::perm_options::add);
    }
}

TEST(StartRefusals, EachCauseIsLoggedWithItsFileAndReason) {
    struct Case {
        const char* name;
        std::string drop_file;                  // the argument, in the node folder
        std::function<void(TempDir&)> prepare;  // what is wrong
        std::string caller;                     // what the caller sees
        int exit_code;
        std::string reason;          // the line after "ZEP-BBS: " / the log's names
        bool as_other_user = false;  // needs permissions to apply
        bool file_on_3 = false;      // descriptor 3 is an open plain file
    };
    const std::string stdio_drop = Door32Sys{.comm_type = "2", .handle = "0"}.text();
    const auto node_drop = [](const std::string& text) {
        return [text](TempDir& d) { d.write("node1/door32.sys", text); };
    };
    const Case cases[] = {
        {"drop file missing", "door32.sys", [](TempDir&) {}, "ERROR: Drop file not found.", 0,
         "start refused: door32.sys: " + error_text(ENOENT)},
        {"drop file unreadable", "door32.sys",
         [&](TempDir& d) {
             d.write("node1/door32.sys", stdio_drop);
             fs::permissions(d.file("node1/door32.sys"), fs::perms::owner_write);
         },
         "ERROR: Drop file not found.", 0, "start refused: door32.sys: " + error_text(EACCES),
         true},
        {"drop file a folder", "door32.sys",
         [](TempDir& d) { fs::create_directory(d.file("node1/door32.sys")); },
         "ERROR: Drop file not found.", 0, "start refused: door32.sys: not a plain file"},
        // Opening a pipe to read waits for a writer: the door would never start.
        {"drop file a named pipe", "door32.sys",
         [](TempDir& d) { ASSERT_EQ(mkfifo(d.file("node1/door32.sys").c_str(), 0600), 0); },
         "ERROR: Drop file not found.", 0, "start refused: door32.sys: not a plain file"},
        {"drop file of no known kind", "dorinfo1.def", node_drop("x"),
         "ERROR: Unknown drop file type", 0,
         "start refused: dorinfo1.def: names no drop file this door reads (DOOR32.SYS)"},
        {"a number line that is none", "door32.sys",
         node_drop(Door32Sys{.comm_type = "2", .handle = "zero"}.text()),
         "ERROR: Error reading drop file", 0, "start refused: door32.sys, line 2: not a number"},
        {"lines missing", "door32.sys", node_drop("2\r\n0\r\n38400\r\nTest BBS\r\n1\r\n"),
         "ERROR: Error reading drop file", 0,
         "start refused: door32.sys, line 6: missing (the file has 5 lines of 11)"},
        {"no caller's name", "door32.sys",
         node_drop(Door32Sys{.comm_type = "2", .handle = "0", .real_name = " "}.text()),
         "ERROR: Error reading drop file", 0,
         "start refused: door32.sys, line 6: no caller's name"},
        {"a control byte", "door32.sys",
         node_drop(Door32Sys{.comm_type = "2", .handle = "0", .bbs = "Test\x1b[2J"}.text()),
         "ERROR: Error reading drop file", 0,
         "start refused: door32.sys, line 4: a control byte in the line"},
        {"comm type of no driver", "door32.sys",
         node_drop(Door32Sys{.comm_type = "7", .handle = "0"}.text()),
         "ERROR: Unable to open communications port", 0,
         "node 1 Grace Hopper (Ace): start refused: door32.sys, line 1: comm type 7 is none of "
         "0 (local), 1 (serial) and 2 (telnet)"},
        {"handle of nothing usable", "door32.sys",
         node_drop(Door32Sys{.comm_type = "2", .handle = "3"}.text()),
         "ERROR: Unable to open communications port", 0,
         "node 1 Grace Hopper (Ace): start refused: door32.sys, line 2: handle 3 is no connected "
         "socket or terminal this door was given",
         false, true},
        // What the game needs, looked at before the caller is let in.
        {"a screen file missing", "door32.sys",
         [&](TempDir& d) {
             d.write("node1/door32.sys", stdio_drop);
             fs::remove(d.file(game_file::screen(4)));
         },
         kMaintenance, 3,
         "node 1 Grace Hopper (Ace): start refused: I/O error 2 (" + error_text(ENOENT) +
             ") while read screen file \"zep-scr.4\""},
        {"a screen file of no sections", "door32.sys",
         [&](TempDir& d) {
             d.write("node1/door32.sys", stdio_drop);
             d.write(game_file::screen(2), "just text\r\n");
         },
         kMaintenance, 3,
         "node 1 Grace Hopper (Ace): start refused: Refused data: zep-scr.2 holds no screen "
         "section (no line starts with @)."},
        {"a damaged catalogue", "door32.sys",
         [&](TempDir& d) {
             d.write("node1/door32.sys", stdio_drop);
             d.write(game_file::software, "lots\r\n");
         },
         kMaintenance, 3,
         "node 1 Grace Hopper (Ace): start refused: Refused data: software.dat, line 1: the "
         "number of entries \"lots\" is not a number."},
        {"the message base unreadable", "door32.sys",
         [&](TempDir& d) {
             d.write("node1/door32.sys", stdio_drop);
             fs::permissions(d.file(game_file::messages), fs::perms::owner_write);
         },
         kMaintenance, 3,
         "node 1 Grace Hopper (Ace): start refused: I/O error 13 (" + error_text(EACCES) +
             ") while open \"messages.dat\"",
         true},
        {"the message base cut short", "door32.sys",
         [&](TempDir& d) {
             d.write("node1/door32.sys", stdio_drop);
             d.write(game_file::messages, std::string(7000, 'x'));
         },
         kMaintenance, 3,
         "node 1 Grace Hopper (Ace): start refused: Refused data: messages.dat is 7000 bytes "
         "long, which is not a whole number of 5000-byte messages."},
        {"the player file cut inside a record", "door32.sys",
         [&](TempDir& d) {
             d.write("node1/door32.sys", stdio_drop);
             d.write(game_file::players, std::string(1000, '\0'));
         },
         kMaintenance, 3,
         "node 1 Grace Hopper (Ace): start refused: Refused data: scores.dat is 1000 bytes long, "
         "which is not a whole number of 433-byte player records: it is damaged and was left as "
         "it is."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir game;
        copy_staged_game(game.path(), std::vector<std::string>{"ZEP-BBS"});
        fs::create_directory(game.file("node1"));
        c.prepare(game);
        ChildOptions o;
        o.argv = {game.file("ZEP-BBS"), c.drop_file};
        o.working_dir = game.file("node1");
        o.streams = ChildOptions::Streams::pipes;
        if (c.as_other_user && geteuid() == 0) {
            // Root reads whatever the permissions say: start as nobody.
            if (const std::string closed = folder_closed_to_others(game.path()); !closed.empty()) {
                std::cout << "[ SKIPPED  ] " << c.name << ": " << closed
                          << " is closed to other users\n";
                continue;
            }
            open_to_others(game.path());
            fs::permissions(game.path(), fs::perms::others_all, fs::perm_options::add);
            // The files made unreadable stay so for everyone.
            for (const char* f : {"node1/door32.sys", game_file::messages}) {
                if (fs::exists(game.file(f)) && (fs::status(game.file(f)).permissions() &
                                                 fs::perms::owner_read) == fs::perms::none)
                    fs::permissions(game.file(f), fs::perms::owner_write);
            }
            o.run_as_uid = 65534;
            o.run_as_gid = 65534;
        }
        const int file =
            c.file_on_3 ? ::open(game.file(game_file::first_screen).c_str(), O_RDONLY) : -1;
        if (file >= 0) o.inherit.push_back({file, 3});
        ChildProcess child;
        ASSERT_TRUE(child.start(o));
        if (file >= 0) ::close(file);
        const auto exit = child.wait_exit(kWaitMs);
        ASSERT_TRUE(exit.has_value());
        EXPECT_EQ(*exit, (ChildExit{true, c.exit_code, 0}));
        EXPECT_NE(child.output().find(c.caller), std::string::npos) << child.output();
        // The caller is told nothing of the sysop's reason.
        EXPECT_EQ(child.output().find("refused"), std::string::npos) << child.output();
        // The log has exactly one line: time, who, the reason.
        const std::string log = game.read(game_file::door_log);
        const std::string who_and_reason =
            c.reason.rfind("node", 0) == 0 ? c.reason : "ZEP-BBS: " + c.reason;
        ASSERT_GT(log.size(), 20u) << log;
        EXPECT_EQ(log.substr(19), " " + who_and_reason + "\n") << log;
        // Standard error has the same line after the program's name.
        const std::size_t colon = c.reason.find("start refused: ");
        EXPECT_EQ(child.error_output(), "ZEP-BBS: " + c.reason.substr(colon) + "\n");
    }
}

// A log that cannot be written (here a folder stands in its place) leaves
// the reason on standard error all the same.
TEST(StartRefusals, StandardErrorHasTheReasonWhenTheLogCannotBeWritten) {
    TempDir game;
    copy_staged_game(game.path(), std::vector<std::string>{"ZEP-BBS"});
    fs::create_directory(game.file(game_file::door_log));
    fs::create_directory(game.file("node1"));
    fs::remove(game.file(game_file::cpu_types));
    game.write("node1/door32.sys", Door32Sys{.comm_type = "2", .handle = "0"}.text());
    ChildOptions o;
    o.argv = {game.file("ZEP-BBS"), "door32.sys"};
    o.working_dir = game.file("node1");
    o.streams = ChildOptions::Streams::pipes;
    ChildProcess child;
    ASSERT_TRUE(child.start(o));
    const auto exit = child.wait_exit(kWaitMs);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, (ChildExit{true, 3, 0}));
    EXPECT_NE(child.output().find(kMaintenance), std::string::npos) << child.output();
    EXPECT_EQ(child.error_output(), "ZEP-BBS: start refused: I/O error 2 (" + error_text(ENOENT) +
                                        ") while read \"cputypes.dat\"\n");
}

}  // namespace
