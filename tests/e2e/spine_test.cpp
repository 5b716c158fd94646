// The real ZEP-BBS and ZEP-DOS, started the way a BBS or an operator starts
// them: the command line, the start-up error lines, local mode at a terminal,
// and where the operator's console may (and may not) appear.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/program_exit.h"
#include "platform/system.h"
#include "support/child_process.h"
#include "support/drop_file_text.h"
#include "support/loopback.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kStartMs = 10000;

std::set<std::string> listing(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

// A private copy of the staged game directory (the programs change to their
// own folder and write their data there, so runs must not share one), and an
// empty folder to start them in.
class GameCopy {
  public:
    GameCopy() : game_(tmp_.file("game")), work_(tmp_.file("work")) {
        fs::create_directory(game_);
        fs::create_directory(work_);
        copy_staged_game(game_, std::vector<std::string>{"ZEP-BBS", "ZEP-DOS"});
    }
    std::string program(const std::string& name) const { return game_ + "/" + name; }
    const std::string& game() const { return game_; }
    const std::string& work() const { return work_; }
    void write(const std::string& relative, const std::string& text) const {
        fs::create_directories(fs::path(work_ + "/" + relative).parent_path());
        std::ofstream(work_ + "/" + relative, std::ios::binary) << text;
    }

  private:
    TempDir tmp_;
    std::string game_, work_;
};

std::string door32_sys(const std::string& comm_type, const std::string& handle) {
    return Door32Sys{
        .comm_type = comm_type, .handle = handle, .user_number = "12", .alias = "Amazing Grace"}
        .text("\n");
}

std::string door_sys(const std::string& port) {
    return DoorSys{.port = port, .real_name = "Ada Lovelace", .minutes = "30", .alias = "Countess"}
        .text();
}

// Runs a program to its end on pipes; returns what it wrote on standard
// output.
struct Ended {
    ChildExit exit;
    std::string out;
};

Ended run_to_end(ChildOptions options) {
    options.streams = ChildOptions::Streams::pipes;
    ChildProcess child;
    std::string error;
    EXPECT_TRUE(child.start(options, &error)) << error;
    const auto exit = child.wait_exit(kStartMs);
    EXPECT_TRUE(exit.has_value()) << "still running: " << child.output();
    return {exit.value_or(ChildExit{}), child.output()};
}

const ChildExit kExitZero{true, 0, 0};

const char* const kDoor32Usage =
    "ZEP-BBS.EXE : Zepboard 2.41\n"
    "Copyright (c) 2026 the Zepboard developers\n"
    "\n"
    "Local mode: ZEP-BBS -L\n"
    "\n"
    "Example : ZEP-BBS C:\\BBS\\DOOR32.SYS\n";
const char* const kDosUsage =
    "ZEP-BBS.EXE : Zepboard 2.41\n"
    "Copyright (c) 2026 the Zepboard developers\n"
    "\n"
    "Local mode: ZEP-BBS -L\n"
    "\n"
    "Example : ZEP-BBS C:\\BBS\\DORINFO1.DEF\n"
    "          ZEP-BBS C:\\BBS\\DOOR.SYS\n"
    "          ZEP-BBS C:\\BBS\\CHAIN.TXT\n";

TEST(Spine, WrongArgumentCountPrintsUsageAndCreatesNothing) {
    GameCopy copy;
    const auto game_before = listing(copy.game());
    for (const auto& [program, usage] :
         {std::pair{"ZEP-BBS", kDoor32Usage}, std::pair{"ZEP-DOS", kDosUsage}}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, std::vector<std::string>{"-L", "door32.sys"}}) {
            ChildOptions o;
            o.argv = {copy.program(program)};
            o.argv.insert(o.argv.end(), args.begin(), args.end());
            o.working_dir = copy.work();
            const Ended r = run_to_end(o);
            EXPECT_EQ(r.exit, kExitZero) << program;
            EXPECT_EQ(r.out, usage) << program << " with " << args.size() << " arguments";
        }
    }
    EXPECT_TRUE(listing(copy.work()).empty());
    EXPECT_EQ(listing(copy.game()), game_before);
}

TEST(Spine, StartErrorsPrintTheirLine) {
    GameCopy copy;
    copy.write("empty/door32.sys", "");
    fs::create_directories(copy.work() + "/folder/door32.sys");
    copy.write("garbled/door32.sys", "two\nfive\n");
    copy.write("node7/DOOR32.SYS", door32_sys("7", "5"));
    struct Case {
        std::string program, argument, line;
    };
    const Case cases[] = {
        {"ZEP-BBS", "missing/door32.sys", "ERROR: Drop file not found."},
        {"ZEP-BBS", "folder/door32.sys", "ERROR: Drop file not found."},
        {"ZEP-BBS", "empty/door32.sys", "ERROR: Error reading drop file"},
        {"ZEP-BBS", "garbled/door32.sys", "ERROR: Error reading drop file"},
        {"ZEP-BBS", "C:\\BBS\\DORINFO1.DEF", "ERROR: Unknown drop file type"},
        {"ZEP-BBS", "LOCALX", "ERROR: Unknown drop file type"},
        // A relative path names the file in the folder the program was
        // started in; a comm type that names no driver is refused.
        {"ZEP-BBS", "node7/DOOR32.SYS", "ERROR: Unable to open communications port"},
        {"ZEP-DOS", "missing/door.sys", "ERROR: Drop file not found."},
        {"ZEP-DOS", "node7/DOOR32.SYS", "ERROR: Unknown drop file type"},
    };
    for (const Case& c : cases) {
        ChildOptions o;
        o.argv = {copy.program(c.program), c.argument};
        o.working_dir = copy.work();
        const Ended r = run_to_end(o);
        EXPECT_EQ(r.exit, kExitZero) << c.argument;
        EXPECT_EQ(r.out, c.line + "\n") << c.program << " " << c.argument;
    }
}

// A DOS-style remote caller is served on the standard streams; with nothing
// there (standard input on /dev/null) no driver answers.
TEST(Spine, DosRemoteSessionWithoutADriverGivesResult4) {
    GameCopy copy;
    copy.write("node1/door.sys", door_sys("COM1:"));
    ChildOptions o;
    o.argv = {"/bin/sh", "-c", "exec \"$0\" \"$1\" </dev/null", copy.program("ZEP-DOS"),
              "node1/door.sys"};
    o.working_dir = copy.work();
    const Ended r = run_to_end(o);
    EXPECT_EQ(r.exit, kExitZero);
    EXPECT_EQ(r.out, "ERROR: Unable to open communications port\n");
}

// The terminal modes after the program ended, as `stty -a` prints them.
bool terminal_restored(const std::string& stty_output) {
    std::istringstream in(stty_output);
    std::set<std::string> words;
    for (std::string w; in >> w;) words.insert(w);
    return words.count("icanon") && words.count("echo") && !words.count("-icanon") &&
           !words.count("-echo");
}

TEST(Spine, LocalModeAsksForANameAndEndsRestoringTheTerminal) {
    GameCopy copy;
    ChildProcess child;
    ChildOptions o;
    // The shell prints the terminal's modes once the door has ended.
    o.argv = {"/bin/sh", "-c", "\"$0\" -L; code=$?; echo; echo MODES; stty -a; exit $code",
              copy.program("ZEP-BBS")};
    o.working_dir = copy.work();
    ASSERT_TRUE(child.start(o));
    VtermScreen& screen = *child.screen();

    ASSERT_TRUE(child.wait_for_text("Enter your name:", kStartMs)) << child.output();
    EXPECT_EQ(screen.row_text(1), "LOCAL MODE");
    EXPECT_EQ(screen.row_text(2), "");
    EXPECT_EQ(screen.row_text(3), "Enter your name:");
    EXPECT_EQ(screen.cursor_row(), 3);
    EXPECT_EQ(screen.cursor_col(), 18);

    ASSERT_TRUE(child.send("Sysop Sam\r"));
    // The session runs: the operator's status line names the player and the
    // local connection, and the game's first screen replaces the prompt.
    ASSERT_TRUE(child.wait_until(
        [&] {
            const std::string status = screen.row_text(25);
            return status.find("Sysop Sam") != std::string::npos &&
                   status.find("LOCAL") != std::string::npos;
        },
        kStartMs))
        << screen.screen_text();
    EXPECT_TRUE(child.wait_until([&] { return !screen.contains("Enter your name:"); }, kStartMs))
        << screen.screen_text();

    ASSERT_TRUE(child.send("\x1bk"));  // the operator's Alt-K: kick
    const auto exit = child.wait_exit(kStartMs);
    ASSERT_TRUE(exit.has_value()) << screen.screen_text();
    EXPECT_EQ(*exit, kExitZero);
    const std::string& out = child.output();
    const auto modes = out.find("MODES");
    ASSERT_NE(modes, std::string::npos) << out;
    EXPECT_TRUE(terminal_restored(out.substr(modes))) << out.substr(modes);
    EXPECT_TRUE(listing(copy.work()).empty()) << "the game works in its own folder";
}

// The DOS-style build works in the folder it was started in; with no game
// files there the first screen cannot be read, and the fatal I/O-error report
// ends the program with its exit code after restoring the terminal.
TEST(Spine, FatalIoErrorRestoresTheTerminalAndGivesItsExitCode) {
    GameCopy copy;
    ChildProcess child;
    ChildOptions o;
    o.argv = {"/bin/sh", "-c", "\"$0\" -L; code=$?; echo; echo MODES; stty -a; exit $code",
              copy.program("ZEP-DOS")};
    o.working_dir = copy.work();
    ASSERT_TRUE(child.start(o));
    ASSERT_TRUE(child.wait_for_text("Enter your name:", kStartMs)) << child.output();
    ASSERT_TRUE(child.send("Sysop Sam\r"));
    const auto exit = child.wait_exit(kStartMs);
    ASSERT_TRUE(exit.has_value()) << child.screen()->screen_text();
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->code, kFatalIoExitCode);
    const std::string& out = child.output();
    const auto modes = out.find("MODES");
    ASSERT_NE(modes, std::string::npos) << out;
    EXPECT_TRUE(terminal_restored(out.substr(modes))) << out.substr(modes);
    EXPECT_NE(out.find(game_file::first_screen), std::string::npos) << "the report names the file";
}

TEST(Spine, EveryLocalFlagStartsLocalMode) {
    GameCopy copy;
    for (const std::string flag : {"-L", "-l", "/L", "/l"}) {
        ChildProcess child;
        ChildOptions o;
        o.argv = {copy.program("ZEP-BBS"), flag};
        o.working_dir = copy.work();
        ASSERT_TRUE(child.start(o));
        EXPECT_TRUE(child.wait_for_text("Enter your name:", kStartMs)) << flag;
        // Ended at the prompt, the program still ends in order.
        child.send_signal(SIGTERM);
        const auto exit = child.wait_exit(kStartMs);
        ASSERT_TRUE(exit.has_value()) << flag;
        EXPECT_EQ(*exit, kExitZero) << flag;
    }
}

// A drop file that says "local" with no caller connected (standard input and
// output on /dev/null, nothing at the handle): a local session of the drop
// file's player, asking for no name and writing nothing anywhere. (With a
// caller on the standard streams, comm type 0 serves that caller.)
// Alt-J at the operator's terminal: the door's full-screen picture gives way
// to the terminal's normal screen, which the shell runs on; that screen is
// cleared and shows the way back before the shell's own output. After the
// shell the picture is back whole.
TEST(Spine, TheOperatorsShellShowsItsPromptOnTheScreenItRunsOn) {
    GameCopy copy;
    copy.write("shell.sh", "#!/bin/sh\necho shell-is-here\nread -r line\n");
    fs::permissions(copy.work() + "/shell.sh", fs::perms::owner_all);
    ChildProcess child;
    ChildOptions o;
    o.argv = {copy.program("ZEP-BBS"), "-L"};
    o.working_dir = copy.work();
    o.env = {{"COMSPEC", copy.work() + "/shell.sh"}, {"TERM", "xterm"}};
    ASSERT_TRUE(child.start(o));
    VtermScreen& screen = *child.screen();
    ASSERT_TRUE(child.wait_for_text("Enter your name:", kStartMs)) << child.output();
    ASSERT_TRUE(child.send("Sysop Sam\r"));
    ASSERT_TRUE(child.wait_for_text("Press Any Key", kStartMs)) << screen.screen_text();
    // The status line may still be on its way (it was taken half drawn once).
    ASSERT_TRUE(child.wait_until(
        [&] { return screen.row_text(25).find("Alt-Z Help") != std::string::npos; }, kStartMs))
        << screen.row_text(25);
    const std::string before = screen.row_text(25);

    ASSERT_TRUE(child.send("\x1bj"));
    ASSERT_TRUE(child.wait_for_text("shell-is-here", kStartMs)) << screen.screen_text();
    EXPECT_EQ(screen.row_text(1), "Type \"EXIT\" to return to door...") << screen.screen_text();
    EXPECT_EQ(screen.row_text(2), "shell-is-here");
    for (int row = 3; row <= 25; ++row) EXPECT_EQ(screen.row_text(row), "") << row;

    ASSERT_TRUE(child.send("exit\r"));
    ASSERT_TRUE(child.wait_for_text("Sysop has returned from shell", kStartMs))
        << screen.screen_text();
    EXPECT_TRUE(screen.contains("Sysop has shelled to the OS")) << screen.screen_text();
    EXPECT_FALSE(screen.contains("EXIT")) << screen.screen_text();
    EXPECT_EQ(screen.row_text(25), before);
    ASSERT_TRUE(child.send_signal(SIGTERM));
    const auto exit = child.wait_exit(kStartMs);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, kExitZero);
}

TEST(Spine, LocalDropFileSessionWithoutACallerDrawsNothing) {
    GameCopy copy;
    copy.write("node1/door32.sys", door32_sys("0", "-1"));
    ChildProcess child;
    ChildOptions o;
    o.argv = {copy.program("ZEP-BBS"), "node1/door32.sys"};
    o.working_dir = copy.work();
    o.streams = ChildOptions::Streams::null;
    ASSERT_TRUE(child.start(o));
    EXPECT_FALSE(child.wait_exit(1500).has_value()) << "the local session runs";
    ASSERT_TRUE(child.send_signal(SIGTERM));
    const auto exit = child.wait_exit(kStartMs);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, kExitZero);
    EXPECT_EQ(child.error_output(), "");
}

// A "stdio door": the BBS puts the caller on the door's standard streams
// (comm type 2 or 0, handle 0 or -1). The caller gets the game and nothing
// of the operator's console, and their Alt keys are no operator keys.
TEST(Spine, StdioDoorCallerGetsTheGameButNoOperatorConsole) {
    for (const auto& [type, handle] :
         {std::pair{"2", "0"}, std::pair{"2", "-1"}, std::pair{"0", "-1"}, std::pair{"0", "0"}}) {
        SCOPED_TRACE(std::string(type) + "/" + handle);
        GameCopy copy;
        copy.write("node1/door32.sys", door32_sys(type, handle));
        ChildProcess child;
        ChildOptions o;
        o.argv = {copy.program("ZEP-BBS"), "node1/door32.sys"};
        o.working_dir = copy.work();
        o.screen_input = VtermScreen::Input::cp437;
        ASSERT_TRUE(child.start(o));
        VtermScreen& screen = *child.screen();
        ASSERT_TRUE(child.wait_until([&] { return !screen.screen_text().empty(); }, kStartMs))
            << handle;
        EXPECT_FALSE(screen.contains("Enter your name:"));

        // Alt-K and Alt-J from the caller: neither kicks nor opens a shell.
        ASSERT_TRUE(child.send("\x1bk\x1bj"));
        EXPECT_FALSE(child.wait_exit(1000).has_value()) << "the caller kicked themselves";
        EXPECT_EQ(child.output().find("Alt-Z"), std::string::npos) << "status line on the caller";
        EXPECT_EQ(child.output().find("shelled"), std::string::npos);

        // The first caller hangs up (lost carrier); the others' BBS ends the
        // door with a termination signal.
        if (std::string(type) == "2" && std::string(handle) == "0")
            child.hang_up();
        else
            child.send_signal(SIGTERM);
        const auto exit = child.wait_exit(kStartMs);
        ASSERT_TRUE(exit.has_value()) << handle;
        EXPECT_EQ(*exit, kExitZero) << handle;
    }
}

// A caller on the standard streams never sees the operator's fatal I/O-error
// report: it goes to zepboard.log in the working folder, and the exit code
// still tells the BBS that the door failed. A screen file that cannot be read
// refuses the start (the caller is told the game is closed); a news file that
// cannot be opened ends the game where the game reaches it.
TEST(Spine, FatalReportOfAStdioDoorStaysOffTheCallersScreen) {
    struct Case {
        std::string program, drop_file, text;
        bool in_game_folder;  // where the program works (and logs)
        std::string who;      // the door log's caller
    };
    const Case cases[] = {
        {"ZEP-BBS", "node1/door32.sys", door32_sys("2", "0"), true,
         " node 1 Grace Hopper (Amazing Grace)"},
        {"ZEP-DOS", "node1/door.sys", door_sys("COM1:"), false, " node ? Ada Lovelace (Countess)"},
    };
    struct Fault {
        std::string file;  // made unreadable
        bool at_start;     // refused before the game starts
    };
    const Fault faults[] = {{game_file::first_screen, true}, {game_file::news, false}};
    for (const Case& c : cases) {
        for (const Fault& f : faults) {
            // ZEP-DOS works in the folder it is started in, which holds no
            // game at all here: its first screen is what is missing.
            if (!c.in_game_folder && !f.at_start) continue;
            SCOPED_TRACE(c.program + " " + f.file);
            GameCopy copy;
            const std::string data = copy.game() + "/" + f.file;
            fs::remove(data);
            if (!f.at_start) fs::create_directory(data);
            copy.write(c.drop_file, c.text);
            ChildProcess child;
            ChildOptions o;
            o.argv = {copy.program(c.program), c.drop_file};
            o.working_dir = copy.work();
            o.screen_input = VtermScreen::Input::cp437;
            ASSERT_TRUE(child.start(o));
            const auto exit = child.wait_exit(kStartMs);
            ASSERT_TRUE(exit.has_value());
            EXPECT_EQ(*exit, (ChildExit{true, kFatalIoExitCode, 0}));
            EXPECT_EQ(child.output().find(f.file), std::string::npos) << child.output();
            EXPECT_EQ(child.output().find("closed for maintenance") != std::string::npos,
                      f.at_start)
                << child.output();
            std::ifstream log((c.in_game_folder ? copy.game() : copy.work()) + "/" +
                              game_file::door_log);
            std::stringstream report;
            report << log.rdbuf();
            if (f.at_start) {
                EXPECT_NE(report.str().find(c.who + ": start refused: I/O error 2 (" +
                                            error_text(ENOENT) + ") while read screen file \"" +
                                            f.file + "\"\n"),
                          std::string::npos)
                    << report.str();
                EXPECT_EQ(report.str().find("session"), std::string::npos) << report.str();
            } else {
                EXPECT_NE(report.str().find(c.who + ": session start: "), std::string::npos)
                    << report.str();
                EXPECT_NE(report.str().find(": session end: fatal report: I/O error"),
                          std::string::npos)
                    << report.str();
                EXPECT_NE(report.str().find(f.file), std::string::npos) << report.str();
            }
        }
    }
}

// A loopback TCP connection standing in for the caller's telnet socket.
struct LoopbackPair : Loopback {
    /// What the caller received within `timeout_ms`.
    std::string receive(int timeout_ms) const {
        std::string got;
        pollfd p{far, POLLIN, 0};
        while (::poll(&p, 1, timeout_ms) > 0) {
            char buf[4096];
            const ssize_t n = ::read(far, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
            timeout_ms = 200;
        }
        return got;
    }
};

// The caller on a socket of their own: the terminal the door was started
// from is the operator's, with the status line and the operator's keys.
TEST(Spine, SocketCallerLeavesTheTerminalToTheOperator) {
    GameCopy copy;
    LoopbackPair net;
    ASSERT_GE(net.door, 0);
    copy.write("node1/door32.sys", door32_sys("2", "5"));
    ChildProcess child;
    ChildOptions o;
    o.argv = {copy.program("ZEP-BBS"), "node1/door32.sys"};
    o.working_dir = copy.work();
    o.inherit = {{net.door, 5}};
    ASSERT_TRUE(child.start(o));
    ::close(net.door);
    net.door = -1;
    VtermScreen& screen = *child.screen();

    ASSERT_TRUE(child.wait_until(
        [&] {
            const std::string status = screen.row_text(25);
            return status.find("Amazing Grace") != std::string::npos &&
                   status.find("TELNET") != std::string::npos;
        },
        kStartMs))
        << screen.screen_text();
    EXPECT_FALSE(net.receive(kStartMs).empty()) << "the caller gets the game";

    ASSERT_TRUE(child.send("\x1bk"));  // the operator kicks the caller
    const auto exit = child.wait_exit(kStartMs);
    ASSERT_TRUE(exit.has_value()) << screen.screen_text();
    EXPECT_EQ(*exit, kExitZero);
}

}  // namespace
