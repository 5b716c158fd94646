/*
 * Starts door sessions from a command-line argument, either LOCAL or the path of a drop file, and
 * checks the result code, the session record, the operator's screen and the port. The drop files
 * are written to a temporary directory, and the profile's open_port is replaced by a lambda that
 * records what it was asked for, so no real line is opened. Cases run in loops on one fixture:
 * start_local first, then use_profile, then the start itself, with the counters reset by hand
 * between cases. Later tests cover the end of a session, the error texts and the settings of the
 * two real profiles.
 */
#include "door/session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "door/local_login.h"
#include "door/time_allowance.h"
#include "support/door_fixture.h"
#include "support/drop_file_text.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace {

// A driver the session owns; it tells the test whether it was closed.
class WatchedPort : public MemoryPort {
  public:
    explicit WatchedPort(bool* closed) : closed_(closed) {}
    void close() override { *closed_ = true; }

  private:
    // Points at a flag in the fixture, because the session destroys the port when it ends and the
    // object could not be asked afterwards.
    bool* closed_;
};

class SessionStart : public DoorFixture {
  protected:
    /// Drivers are "opened" by the profile: records what the session asked
    /// for and hands out a WatchedPort, or nothing when `fail` is set.
    void use_profile(BuildProfile::Kind kind, bool fail = false) {
        profile().kind = kind;
        // The lambda outlives this call, so `fail` is captured by value; `this` stays valid as
        // long as the fixture does.
        profile().open_port = [this, fail](DoorSession& s) -> std::unique_ptr<CallerPort> {
            // Counted before the failure check, so a refused opening also shows up in `opens`.
            ++opens;
            opened_handle = s.comm_handle;
            opened_baud = s.baud;
            if (fail) return nullptr;
            return std::make_unique<WatchedPort>(&closed);
        };
    }
    // Returns the full path, ready to be the argument of door_start_session. The spelling of
    // `name` matters, since the file name decides how the text is read.
    std::string drop(const std::string& name, const std::string& text) {
        dir.write(name, text);
        return dir.file(name);
    }

    TempDir dir;
    int opens = 0;
    // No case expects -99, so it means the lambda was not called; -1 would not do, because a
    // DOOR32.SYS handle can be -1.
    std::int32_t opened_handle = -99, opened_baud = -99;
    bool closed = false;
};

TEST_F(SessionStart, LocalModeAsksTheOperatorForAName) {
    for (const std::string argument : {"LOCAL", "local", "Local"}) {
        start_local();
        use_profile(BuildProfile::Kind::door32);
        // The keys must be queued before the start, which reads the name itself and returns after
        // Enter.
        type_operator("Sysop Sam\r");
        ASSERT_EQ(door_start_session(argument), 0) << argument;
        EXPECT_EQ(operator_row(1), "LOCAL MODE");
        EXPECT_EQ(operator_row(2), "");
        EXPECT_EQ(operator_row(3), "Enter your name: Sysop Sam");
        EXPECT_EQ(session.real_name, "Sysop Sam");
        // Only one name is asked for, so it serves as both real name and alias.
        EXPECT_EQ(session.alias, "Sysop Sam");
        EXPECT_EQ(session.time_left, 999);
        EXPECT_EQ(session.ansi_mode, 1);
        EXPECT_EQ(session.baud, 38400);
        EXPECT_TRUE(session.local_mode);
        EXPECT_EQ(session.port, nullptr);
        // Local mode does not even try the driver, unlike a drop file that names port 0.
        EXPECT_EQ(opens, 0);
        EXPECT_EQ(door_time_left(), 999);
        // The window ends at row 24, which keeps scrolling text off the status line in row 25.
        EXPECT_EQ(console().window(), (Window{1, 1, 80, 24}));
        EXPECT_NE(operator_row(25).find("Sysop Sam"), std::string::npos) << operator_row(25);
        EXPECT_NE(operator_row(25).find("LOCAL"), std::string::npos) << operator_row(25);
    }
}

TEST_F(SessionStart, NamePromptEditing) {
    // A name holds at most 30 characters and further keys are dropped, not kept for later. In the
    // last case xyz is ignored after 30 m's, the two backspaces then remove two m's, and q follows
    // the remaining 28. Backspace on an empty name does nothing, and outer blanks are trimmed.
    const std::pair<std::string, std::string> cases[] = {
        {"Bobb\bx\r", "Bobx"},
        {"\b\bAl\r", "Al"},
        {"\r   \rAl\r", "Al"},  // Enter on a blank name waits on
        {"  Ann Lee  \r", "Ann Lee"},
        {std::string(40, 'n') + "\r", std::string(30, 'n')},
        {std::string(30, 'm') + "xyz\b\bq\r", std::string(28, 'm') + "q"},
    };
    for (const auto& [keys, name] : cases) {
        start_local();
        type_operator(keys);
        ASSERT_EQ(door_start_session("LOCAL"), 0);
        EXPECT_EQ(session.real_name, name) << keys;
        // Dropped keys must be consumed as well, or they would turn up as input in the door.
        EXPECT_EQ(backend().keys_left(), 0u) << keys;
    }
}

TEST_F(SessionStart, ExtendedKeysAreNoPartOfTheName) {
    start_local();
    type_operator("Jo");
    // Alt-J and the cursor key arrive in the middle of the name, and neither adds a character nor
    // moves the place where the next one goes: Jo and e still make Joe.
    press_operator(scan::alt_j);
    press_operator(scan::left);
    type_operator("e\r");
    ASSERT_EQ(door_start_session("LOCAL"), 0);
    EXPECT_EQ(session.real_name, "Joe");
}

TEST(LocalName, WithoutAKeyboardTheNameComesFromTheStream) {
    struct Case {
        std::string input;
        bool ok;
        std::string name;
    };
    // Lines that are blank after trimming are skipped and the first other line is the name, so
    // "second" is not used. 45 characters are cut to 30, and a last line without a line end still
    // counts. Input that ends before a name was found gives false and an empty name.
    const Case cases[] = {
        {"Jo Bloggs\n", true, "Jo Bloggs"},
        {"\n   \r\n  Jo Bloggs  \r\nsecond\n", true, "Jo Bloggs"},
        {std::string(45, 'z') + "\n", true, std::string(30, 'z')},
        {"no line end", true, "no line end"},
        {"", false, ""},
        {"\n\n  \n", false, ""},
    };
    for (const Case& c : cases) {
        TextConsole console;
        std::istringstream in(c.input);
        // getline removes the line feed but leaves a carriage return in place, so the reader has
        // to trim that itself.
        const LineSource lines = [&in](std::string& line) {
            return static_cast<bool>(std::getline(in, line));
        };
        std::ostringstream prompt;
        std::string name;
        EXPECT_EQ(read_local_name(&console, nullptr, lines, &prompt, name), c.ok) << c.input;
        EXPECT_EQ(name, c.name) << c.input;
        // The prompt appears once, however many blank lines were skipped before the name.
        EXPECT_EQ(prompt.str(), "LOCAL MODE\n\nEnter your name: ");
        // Without a name the blank after the colon is missing from the expected text, because
        // row_text leaves off trailing blanks.
        EXPECT_EQ(console.row_text(3), c.ok ? "Enter your name: " + c.name : "Enter your name:");
    }
}

TEST_F(SessionStart, Door32Results) {
    struct Case {
        std::string file_text;  // "" means no file at all
        std::uint8_t result;
        int opens;
        bool local;
    };
    // The first argument of door32_text is the comm type, the second the handle. Types 1 and 2
    // open the driver; 3 and 255 give result 4 without asking it. A type that is no number, or a
    // file that stops after two lines, is a reading error, result 2, and a missing file is result
    // 1.
    const Case cases[] = {
        {"", 1, 0, false},
        {door32_text("1", "7"), 0, 1, false},
        {door32_text("2", "7"), 0, 1, false},
        {door32_text("3", "7"), 4, 0, false},
        {door32_text("255", "7"), 4, 0, false},
        {door32_text("x"), 2, 0, false},
        {"2\r\n7\r\n", 2, 0, false},
    };
    for (const Case& c : cases) {
        start_local();
        use_profile(BuildProfile::Kind::door32);
        opens = 0;
        const std::string path = dir.file("node1/door32.sys");
        std::filesystem::create_directories(dir.file("node1"));
        // Clears what an earlier case left, so that an empty `file_text` really means no file;
        // remove does not mind if there is none.
        std::filesystem::remove(path);
        if (!c.file_text.empty()) dir.write("node1/door32.sys", c.file_text);
        EXPECT_EQ(door_start_session(path), c.result) << c.file_text;
        EXPECT_EQ(opens, c.opens) << c.file_text;
        // After a failed start the one promise checked is that no port is left behind; the names
        // and the time are not looked at.
        if (c.result != 0) {
            EXPECT_EQ(session.port, nullptr);
            continue;
        }
        EXPECT_EQ(session.local_mode, c.local) << c.file_text;
        EXPECT_EQ(session.port != nullptr, !c.local);
        EXPECT_EQ(session.real_name, "Grace Hopper");
        EXPECT_EQ(session.alias, "Amazing Grace");
        EXPECT_EQ(door_time_left(), 45);
        EXPECT_FALSE(operator_screen_contains("Enter your name")) << operator_screen();
        if (!c.local) {
            EXPECT_EQ(opened_handle, 7);
        }
    }
}

// Comm type 0 is local, unless the handle turns out to be a live connection
// (a socket, or a caller on the standard streams): then that caller is
// served. Either way no name is asked for.
TEST_F(SessionStart, Door32TypeZeroIsLocalUnlessACallerIsConnected) {
    for (const bool connected : {false, true}) {
        start_local();
        // A driver that fails to open stands for a handle with nobody connected.
        use_profile(BuildProfile::Kind::door32, /*fail=*/!connected);
        opens = 0;
        ASSERT_EQ(door_start_session(drop("door32.sys", door32_text("0", "-1"))), 0);
        // The driver is tried in both cases, since its answer is what decides between local mode
        // and a remote caller.
        EXPECT_EQ(opens, 1);
        EXPECT_EQ(opened_handle, -1);
        EXPECT_EQ(session.local_mode, !connected);
        EXPECT_EQ(session.port != nullptr, connected);
        EXPECT_EQ(session.real_name, "Grace Hopper");
        EXPECT_EQ(door_time_left(), 45);
        EXPECT_FALSE(operator_screen_contains("Enter your name")) << operator_screen();
    }
}

TEST_F(SessionStart, Door32DriverThatCannotOpenGivesResult4) {
    start_local();
    use_profile(BuildProfile::Kind::door32, /*fail=*/true);
    // With type 2 a refused opening is an error, whereas type 0 falls back to local mode after the
    // same refusal.
    EXPECT_EQ(door_start_session(drop("DOOR32.SYS", door32_text("2", "9"))), 4);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(session.port, nullptr);
}

TEST_F(SessionStart, UnknownTargets) {
    // Each profile accepts its own file names: DOOR.SYS is unknown to the door32 profile and
    // DOOR32.SYS to the dos one. The result is 3 and not 1, so the name is judged before the file
    // is looked for. LOCAL must match as a whole word, and -L is not understood at this level.
    const std::pair<BuildProfile::Kind, std::string> cases[] = {
        {BuildProfile::Kind::door32, "LOCALX"}, {BuildProfile::Kind::door32, "C:\\BBS\\DOOR.SYS"},
        {BuildProfile::Kind::door32, ""},       {BuildProfile::Kind::dos, "C:\\BBS\\DOOR32.SYS"},
        {BuildProfile::Kind::dos, "-L"},
    };
    for (const auto& [kind, argument] : cases) {
        start_local();
        use_profile(kind);
        EXPECT_EQ(door_start_session(argument), 3) << argument;
        EXPECT_EQ(backend().keys_left(), 0u);
        EXPECT_FALSE(operator_screen_contains("LOCAL MODE"));
    }
}

TEST_F(SessionStart, DosDropFilesOpenTheirPort) {
    const std::vector<std::string> door_sys = DoorSys{.port = "COM1",
                                                      .baud = "19200",
                                                      .real_name = "Ada Lovelace",
                                                      .minutes = "30",
                                                      .graphics = "NG",
                                                      .page_length = "0",
                                                      .alias = "0"}
                                                  .lines();
    // 3599 seconds are 59 minutes and 59 seconds; the session gets whole minutes, rounded down to
    // 59.
    const std::vector<std::string> chain = ChainTxt{.alias = "0",
                                                    .real_name = "Linus Torvalds",
                                                    .page_length = "0",
                                                    .ansi = "0",
                                                    .seconds = "3599",
                                                    .baud = "2400",
                                                    .port = "3"}
                                               .lines();
    // The fourth line names the port, the fifth the baud rate. Lines seven and eight are joined
    // with a blank to make the name, and the last line gives the minutes.
    const std::vector<std::string> dorinfo = {"BBS",  "SYS",    "OP", "COM2", "38400", "0",
                                              "ALAN", "TURING", "X",  "1",    "10",    "20"};
    struct Case {
        std::string file;
        std::string text;
        std::int32_t port, baud;
        std::string name;
        int minutes;
    };
    // The port is written as COM1 in one format and as a bare 3 in another, but reaches the driver
    // as a number. The digit in DORINFO1 or dorinfo3 and the case of the letters make no
    // difference.
    const Case cases[] = {
        {"DOOR.SYS", join_lines(door_sys), 1, 19200, "Ada Lovelace", 30},
        {"chain.txt", join_lines(chain), 3, 2400, "Linus Torvalds", 59},
        {"DORINFO1.DEF", join_lines(dorinfo), 2, 38400, "ALAN TURING", 20},
        {"dorinfo3.def", join_lines(dorinfo), 2, 38400, "ALAN TURING", 20},
    };
    for (const Case& c : cases) {
        start_local();
        use_profile(BuildProfile::Kind::dos);
        opens = 0;
        ASSERT_EQ(door_start_session(drop(c.file, c.text)), 0) << c.file;
        EXPECT_EQ(opens, 1);
        EXPECT_EQ(opened_handle, c.port) << c.file;
        EXPECT_EQ(opened_baud, c.baud) << c.file;
        EXPECT_EQ(session.real_name, c.name);
        EXPECT_EQ(door_time_left(), c.minutes);
        EXPECT_FALSE(session.local_mode);
        EXPECT_NE(session.port, nullptr);
    }
}

TEST_F(SessionStart, DosPortZeroIsLocalAndAFailedDriverIsResult4) {
    std::vector<std::string> dorinfo = {"BBS",  "SYS",    "OP", "COM0", "38400", "0",
                                        "ALAN", "TURING", "X",  "1",    "10",    "20"};
    start_local();
    use_profile(BuildProfile::Kind::dos, /*fail=*/true);
    // Port 0 with no driver to be had is a valid local session, so the result is 0 and not 4.
    EXPECT_EQ(door_start_session(drop("DORINFO1.DEF", join_lines(dorinfo))), 0);
    EXPECT_EQ(opens, 1) << "a caller on the standard streams is looked for";
    EXPECT_TRUE(session.local_mode) << "none there: local, as the file says";
    EXPECT_EQ(session.port, nullptr);
    EXPECT_EQ(session.real_name, "ALAN TURING");

    // With the emulated driver serving a caller, "COM0" is that caller.
    start_local();
    use_profile(BuildProfile::Kind::dos);
    opens = 0;
    EXPECT_EQ(door_start_session(drop("DORINFO1.DEF", join_lines(dorinfo))), 0);
    EXPECT_EQ(opens, 1);
    // COM0 is passed to the driver as port 1, not as 0.
    EXPECT_EQ(opened_handle, 1);
    EXPECT_FALSE(session.local_mode);
    EXPECT_NE(session.port, nullptr);

    // Index 3 is the port line. With a real port named there, the same driver failure is no longer
    // excused and gives result 4.
    dorinfo[3] = "COM1";
    start_local();
    use_profile(BuildProfile::Kind::dos, /*fail=*/true);
    opens = 0;
    EXPECT_EQ(door_start_session(drop("DORINFO1.DEF", join_lines(dorinfo))), 4);
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(session.port, nullptr);
}

TEST_F(SessionStart, EndReleasesTheDriverAndTheScreen) {
    struct Case {
        BuildProfile::Kind kind;
        std::string file, text;
        bool closed;
    };
    const std::vector<std::string> door_sys = DoorSys{.baud = "0",
                                                      .real_name = "Ada Lovelace",
                                                      .minutes = "30",
                                                      .graphics = "0",
                                                      .page_length = "0",
                                                      .alias = "0"}
                                                  .lines();
    const Case cases[] = {
        // The DOOR32.SYS handle stays with the BBS; a DOS-style port is closed.
        {BuildProfile::Kind::door32, "door32.sys", door32_text("2", "7"), false},
        {BuildProfile::Kind::dos, "door.sys", join_lines(door_sys), true},
    };
    for (const Case& c : cases) {
        start_local();
        use_profile(c.kind);
        // The flag is shared by the cases, so a close seen in one must not count for the next.
        closed = false;
        ASSERT_EQ(door_start_session(drop(c.file, c.text)), 0);
        // Sets a colour other than 7, so that the check below proves the end of the session resets
        // it.
        console().set_text_attr(0x1e);
        door_end_session();
        // The port is released in both cases; the flag tells whether close() was called on it
        // first.
        EXPECT_EQ(closed, c.closed) << c.file;
        EXPECT_EQ(session.port, nullptr);
        // The window grows from 24 rows back to 25, giving the status line's row back, and the
        // cursor is left at its start.
        EXPECT_EQ(console().window(), (Window{1, 1, 80, 25}));
        EXPECT_EQ(console().text_attr(), 7);
        EXPECT_EQ(console().cursor_col(), 1);
        EXPECT_EQ(console().cursor_row(), 25);
    }
}

// The numbers are the results of door_start_session. Success and an unknown number both give an
// empty text; EXPECT_STREQ would fail on a null pointer, so callers get a string they can print.
TEST(StartErrorText, EveryResult) {
    EXPECT_STREQ(door_start_error_text(0), "");
    EXPECT_STREQ(door_start_error_text(1), "ERROR: Drop file not found.");
    EXPECT_STREQ(door_start_error_text(2), "ERROR: Error reading drop file");
    EXPECT_STREQ(door_start_error_text(3), "ERROR: Unknown drop file type");
    EXPECT_STREQ(door_start_error_text(4), "ERROR: Unable to open communications port");
    EXPECT_STREQ(door_start_error_text(5), "");
}

TEST(Profiles, UsageAndSettings) {
    const BuildProfile door32 = door32_profile();
    EXPECT_EQ(door32.kind, BuildProfile::Kind::door32);
    EXPECT_EQ(door32.usage_lines,
              (std::vector<std::string>{
                  "ZEP-BBS.EXE : Zepboard 2.41", "Copyright (c) 2026 the Zepboard developers", "",
                  "Local mode: ZEP-BBS -L", "", "Example : ZEP-BBS C:\\BBS\\DOOR32.SYS"}));
    EXPECT_TRUE(door32.change_to_program_dir);
    EXPECT_FALSE(door32.random_bound_16bit);
    // Tests that a driver procedure is set, without calling it; the conversion to bool is explicit
    // and needs the cast.
    EXPECT_TRUE(static_cast<bool>(door32.open_port));

    const BuildProfile dos = dos_profile();
    EXPECT_EQ(dos.kind, BuildProfile::Kind::dos);
    EXPECT_EQ(dos.usage_lines,
              (std::vector<std::string>{
                  "ZEP-BBS.EXE : Zepboard 2.41", "Copyright (c) 2026 the Zepboard developers", "",
                  "Local mode: ZEP-BBS -L", "", "Example : ZEP-BBS C:\\BBS\\DORINFO1.DEF",
                  "          ZEP-BBS C:\\BBS\\DOOR.SYS", "          ZEP-BBS C:\\BBS\\CHAIN.TXT"}));
    EXPECT_FALSE(dos.change_to_program_dir);
    EXPECT_TRUE(dos.random_bound_16bit);
    EXPECT_TRUE(static_cast<bool>(dos.open_port));
}

// The DOOR32.SYS adapter hands the drop file's handle to the driver family,
// which refuses a descriptor that is not open.
TEST(Profiles, Door32AdapterRefusesAHandleThatIsNotOpen) {
    // Only the channel and the handle are filled in. The handle is far above the descriptors a
    // test process normally has open, and both channels must answer with nullptr, which the
    // session start turns into result 4 for types 1 and 2.
    DoorSession s;
    s.channel = CallerChannel::telnet;
    s.comm_handle = 987654;
    EXPECT_EQ(door32_profile().open_port(s), nullptr);
    s.channel = CallerChannel::serial;
    EXPECT_EQ(door32_profile().open_port(s), nullptr);
}

}  // namespace
