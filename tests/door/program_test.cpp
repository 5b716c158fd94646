/*
 * Drives the whole door program in-process, from argument list to exit code, with a stub in place
 * of the game, and checks what each way in and out leaves behind. A run goes from drop file to
 * port to game, so the start failures stop it at successive stages, while the other tests reach
 * the stub and read the shared global session from inside it. After a run, only the exit code,
 * captured output, logged events and cleared session pointers remain to be checked. Port behaviour
 * comes from the profile, which the tests adjust so that no real line is needed.
 */
#include "door/program.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "comm/memory_port.h"
#include "door/input.h"
#include "door/output.h"
#include "platform/program_exit.h"
#include "platform/system.h"
#include "platform/version.h"
#include "support/door_fixture.h"
#include "support/drop_file_text.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace {

struct ProgramRun {
    // Starts at a value no test expects, so a result that was never filled in cannot pass for a
    // clean exit of 0.
    int exit_code = -1;
    std::string out;
    bool game_ran = false;
    std::vector<std::string> log;  // the events given to the door log
};

// Runs the door program in this process with `args` after the program name,
// in a fresh working folder, capturing standard output.
class DoorProgram : public DoorFixture {
  protected:
    // Each call is a complete program run and can be repeated within one test. The folder belongs
    // to the fixture, so drop files written before one run are still there for the next.
    ProgramRun run(
        const BuildProfile& profile, std::vector<std::string> args,
        const std::function<void()>& game = [] {}) {
        std::vector<std::string> all{"ZEP-BBS"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of `all`, so that vector must not grow or change
        // after this loop. The closing null follows the usual argv convention and is left out of
        // the count: one argument gives a count of 2 and three pointers.
        for (std::string& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        ProgramRun r;
        // Relative names such as "door32.sys" are looked up in the temporary folder for as long as
        // this object lives.
        ScopedChdir in(dir.path());
        testing::internal::CaptureStdout();
        r.exit_code = door_program(
            profile, static_cast<int>(all.size()), argv.data(),
            [&] {
                // Set before the game is called, so a game that leaves midway, by a kick or a
                // fatal error, still counts as having run.
                r.game_ran = true;
                game();
            },
            [&r](std::string_view event) { r.log.emplace_back(event); });
        r.out = testing::internal::GetCapturedStdout();
        return r;
    }
    // Looks at the top level only and in no particular order, which is enough for the emptiness
    // check it serves.
    std::vector<std::string> folder_listing() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        return names;
    }

    TempDir dir;
};

// A profile whose driver is an in-memory one, or none at all.
BuildProfile test_profile(BuildProfile base, bool driver) {
    // Keeps the working folder that run() has set; moving to the program's own folder would leave
    // the relative drop file names pointing elsewhere.
    base.change_to_program_dir = false;
    // The driver a BBS's caller on the standard streams gets (the drop
    // files here name handle 0, 1 or -1), and says so as the real one does.
    base.open_port = [driver](DoorSession& s) -> std::unique_ptr<CallerPort> {
        // A null port is how opening fails, and the program answers it with its "Unable to open
        // communications port" line.
        if (!driver) return nullptr;
        s.channel = CallerChannel::standard_streams;
        return std::make_unique<MemoryPort>();
    };
    return base;
}

std::string usage_text(const BuildProfile& p) {
    std::string out;
    for (const std::string& line : p.usage_lines) out += line + "\n";
    return out;
}

TEST_F(DoorProgram, WrongArgumentCountPrintsUsageAndTouchesNothing) {
    // One argument is the accepted count, so none, two and three are tried, each with both
    // profiles.
    for (const BuildProfile& profile : {door32_profile(), dos_profile()}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, std::vector<std::string>{"-L", "extra"},
              std::vector<std::string>{"door32.sys", "door.sys", "chain.txt"}}) {
            const ProgramRun r = run(profile, args);
            EXPECT_EQ(r.exit_code, 0);
            EXPECT_EQ(r.out, usage_text(profile));
            EXPECT_FALSE(r.game_ran);
            EXPECT_TRUE(folder_listing().empty());
        }
    }
}

TEST_F(DoorProgram, StartFailuresPrintTheirLine) {
    dir.write("door32.sys", door32_text("x", "0", "\n"));
    std::filesystem::create_directory(dir.file("bad"));
    // The drop file in this folder has an upper-case name: its case gets as far as opening the
    // port, which shows that the type is recognised whatever the case and with a folder in front.
    std::filesystem::create_directory(dir.file("remote"));
    dir.write("bad/door32.sys", door32_text("7", "5", "\n"));
    dir.write("remote/DOOR32.SYS", door32_text("2", "5", "\n"));
    dir.write("door.sys", "COM1:\n19200\n\n\n\n\n\n\n\nAda Lovelace\n");
    struct Case {
        BuildProfile profile;
        std::string argument;
        std::string line;
    };
    // The DORINFO1.DEF path names no existing file yet gives the unknown type line, so the type is
    // judged from the name before the file is looked for. The last case names a file that does
    // exist, but of a type the DOS profile does not take.
    const Case cases[] = {
        {door32_profile(), "missing/door32.sys", "ERROR: Drop file not found.\n"},
        {door32_profile(), "door32.sys", "ERROR: Error reading drop file\n"},
        {door32_profile(), "C:\\BBS\\DORINFO1.DEF", "ERROR: Unknown drop file type\n"},
        {door32_profile(), "-LOCAL", "ERROR: Unknown drop file type\n"},
        {door32_profile(), "bad/door32.sys", "ERROR: Unable to open communications port\n"},
        {test_profile(door32_profile(), false), "remote/DOOR32.SYS",
         "ERROR: Unable to open communications port\n"},
        {test_profile(dos_profile(), false), "door.sys",
         "ERROR: Unable to open communications port\n"},
        {dos_profile(), "door32.sys", "ERROR: Unknown drop file type\n"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = run(c.profile, {c.argument});
        // A refused start still exits with 0; only the printed line tells it from a normal end.
        EXPECT_EQ(r.exit_code, 0) << c.argument;
        EXPECT_EQ(r.out, c.line) << c.argument;
        EXPECT_FALSE(r.game_ran) << c.argument;
    }
}

// A caller on the standard streams (handle 0 or -1, a "stdio door") never
// gets the operator's console or keyboard; the game runs and the session
// ends in order.
TEST_F(DoorProgram, RemoteSessionOnTheStandardStreamsRunsHeadless) {
    for (const std::string handle : {"0", "1", "-1"}) {
        dir.write("door32.sys", door32_text("2", handle, "\n"));
        // Both flags start opposite to what is expected, so they pass only if the game really set
        // them.
        bool operator_console = true, headless = false;
        std::string name;
        const ProgramRun r = run(test_profile(door32_profile(), true), {"door32.sys"}, [&] {
            // These values are copied while the game runs because the session's port and console
            // are gone once the program returns.
            operator_console = session.operator_console;
            headless = session.backend && !session.backend->is_operator_terminal();
            name = session.real_name;
            door_write_line("hello");
        });
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_TRUE(r.game_ran);
        EXPECT_EQ(r.out, "") << "nothing of the session reaches standard output";
        EXPECT_FALSE(operator_console) << handle;
        EXPECT_TRUE(headless) << handle;
        EXPECT_EQ(name, "Grace Hopper");
        EXPECT_EQ(session.port, nullptr);
        EXPECT_EQ(session.console, nullptr);
    }
}

TEST_F(DoorProgram, DosRemoteSessionHasNoOperatorKeyboard) {
    dir.write("door.sys", "COM1:\n19200\n\n\n\n\n\n\n\nAda Lovelace\n");
    bool operator_console = true;
    const ProgramRun r = run(test_profile(dos_profile(), true), {"DOOR.SYS"},
                             [&] { operator_console = session.operator_console; });
    // "DOOR.SYS" as typed does not exist on a case-sensitive file system.
    EXPECT_EQ(r.out, "ERROR: Drop file not found.\n");
    // The refused run above never called its game, so the flag still holds its initial true and
    // this run has to clear it.
    const ProgramRun ok = run(test_profile(dos_profile(), true), {"door.sys"},
                              [&] { operator_console = session.operator_console; });
    EXPECT_TRUE(ok.game_ran);
    EXPECT_FALSE(operator_console);
    EXPECT_EQ(ok.out, "");
}

TEST_F(DoorProgram, EveryEndGivesItsExitCode) {
    dir.write("door32.sys", door32_text("2", "0", "\n"));
    struct Case {
        std::function<void()> game;
        int exit_code;
    };
    // The first case returns normally and the others leave from inside the game, yet all come back
    // through door_program's return value. Only the fatal error gives a code other than 0.
    const Case cases[] = {
        {[] {}, 0},
        {[] { session.hooks.kick(); }, 0},
        {[] { program_end(0); }, 0},
        {[] { fatal_io_error("read", game_file::players, 5); }, kFatalIoExitCode},
    };
    for (const Case& c : cases) {
        // The exit procedure holds a reference to this counter, so it must run before this pass of
        // the loop ends. Comparing with exactly 1 also catches a chain that runs twice.
        int ran_exit_proc = 0;
        const ProgramRun r = run(test_profile(door32_profile(), true), {"door32.sys"}, [&] {
            exit_chain_add([&] { ++ran_exit_proc; });
            c.game();
        });
        EXPECT_TRUE(r.game_ran);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(ran_exit_proc, 1) << "the exit chain runs on every end";
        EXPECT_EQ(session.port, nullptr);
    }
}

// The door log hears how each session started and how it ended, however
// it ended: the end line names the way out, and a fatal report names its
// file. A session that never started logs nothing.
TEST_F(DoorProgram, EveryEndIsLoggedWithItsReason) {
    dir.write("door32.sys", door32_text("2", "0", "\n"));
    // Declared outside the loop because the session is given a pointer to it, which must stay
    // valid for the whole run.
    FakeClock clock(LocalTime{2026, 12, 23, 3, 12, 0, 0, 0});
    struct Case {
        std::function<void()> game;
        std::string end;
    };
    const Case cases[] = {
        {[] {}, "session end: quit"},
        {[] { program_end(0); }, "session end: quit"},
        {[] { session.hooks.kick(); }, "session end: kicked by the operator"},
        {[] { session.hooks.on_inactivity(); }, "session end: inactivity"},
        {[] { session.hooks.on_time_expired(); }, "session end: time used up"},
        {[&clock] {
             session.clock = &clock;  // the lost-carrier pause passes at once
             session.hooks.on_carrier_lost();
         },
         "session end: hang-up"},
        {[] {
             // Raising the signal does not itself leave the game; the key read after it is where
             // the session ends.
             std::raise(SIGTERM);
             door_get_key();
         },
         "session end: ended by the system"},
        {[] { fatal_io_error("read", game_file::players, 5); },
         "session end: fatal report: I/O error 5 (" + error_text(5) +
             ") while read \"scores.dat\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        const ProgramRun r = run(test_profile(door32_profile(), true), {"door32.sys"}, c.game);
        // The signal flags outlive a run, so without this the case after SIGTERM would start with
        // the signal still noted. It comes before the assertion, which may leave the test at once.
        reset_signal_flags();
        ASSERT_TRUE(r.game_ran);
        // Comparing the whole list checks the order too, and that nothing else was logged. The
        // "stdio" in the start line follows from the channel that the test port sets.
        EXPECT_EQ(r.log, (std::vector<std::string>{"session start: stdio, BBS Test BBS, Zepboard " +
                                                       std::string(zep_version()),
                                                   c.end}));
    }
    // A start refused is one line, with the file and the system's reason.
    const ProgramRun refused = run(door32_profile(), {"missing/door32.sys"});
    EXPECT_EQ(refused.log, (std::vector<std::string>{"start refused: missing/door32.sys: " +
                                                     error_text(ENOENT)}));
}

}  // namespace
