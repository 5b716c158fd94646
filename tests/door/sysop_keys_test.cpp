/*
 * Presses the operator's Alt keys during a key wait and checks what chat and the shell then show
 * on the operator's and the caller's screens. Input for both sides is queued beforehand, because
 * door_get_key runs the whole command inside one call and returns 0 when it is over. A chat
 * therefore needs a queued Esc, or a lost carrier, to finish. The last two tests call the screen
 * save and restore directly, including after the exit procedures have run.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "door/input.h"
#include "door/operator_side.h"
#include "door/output.h"
#include "door/session.h"
#include "platform/program_exit.h"
#include "support/door_fixture.h"
#include "support/temp_dir.h"

namespace {

class SysopKeysTest : public DoorFixture {
  protected:
    /// Row of the caller's screen that holds `text`, or 0.
    int caller_row_with(std::string_view text) {
        auto screen = caller_screen();
        // Rows count from 1, which leaves 0 free for "not found"; if several rows match, the
        // topmost is returned.
        for (int row = 1; row <= 25; ++row) {
            if (screen->row_text(row).find(text) != std::string::npos) return row;
        }
        return 0;
    }
};

TEST_F(SysopKeysTest, ChatTakesKeysFromBothSides) {
    start_remote();
    press_operator(scan::alt_c);
    type_operator("Hi there\r");
    // The length is given because the text contains a NUL, at which a plain C string would end and
    // lose the Esc that closes the chat. The backspace turns Hellp into Hello, and the LF and NUL
    // after the CR must not start another line.
    type_caller(std::string("Hellp\bo\r\n\0\x1b", 11));
    EXPECT_EQ(door_get_key(), 0);
    EXPECT_FALSE(session.in_chat);

    auto screen = caller_screen();
    const int engaged = caller_row_with("Chat mode engaged...");
    ASSERT_GT(engaged, 0) << screen->screen_text();
    EXPECT_EQ(screen->row_text(engaged + 2), "Hi there");
    EXPECT_EQ(screen->row_text(engaged + 3), "Hello");
    EXPECT_EQ(screen->row_text(engaged + 4), "");
    EXPECT_EQ(screen->row_text(engaged + 5), "Chat mode complete...");
    // The operator types in light blue, the caller in light cyan.
    EXPECT_EQ(screen->cell(1, engaged + 2).fg, 9);
    EXPECT_EQ(screen->cell(1, engaged + 3).fg, 11);
    // The operator sees the same.
    EXPECT_EQ(operator_row(engaged + 3), "Hello");
    EXPECT_EQ(console().cell(1, engaged + 3).attr, 11);
}

TEST_F(SysopKeysTest, ChatWrapsLongLines) {
    struct Case {
        const char* name;
        std::string typed;
        std::string first, second;
    };
    // A chat line holds 79 characters. In the second case 70 + 1 + 9 make 80, one too many, so the
    // unfinished word is taken off the first row and written again on the next.
    const Case cases[] = {
        {"no space: a new empty line", std::string(79, 'x') + "y", std::string(79, 'x'), "y"},
        {"the last word moves down", std::string(70, 'a') + " bcdefghij", std::string(70, 'a'),
         "bcdefghij"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_remote();
        press_operator(scan::alt_c);
        type_caller(c.typed + "\x1b");
        door_get_key();
        auto screen = caller_screen();
        const int row = caller_row_with(c.first);
        ASSERT_GT(row, 0) << screen->screen_text();
        EXPECT_EQ(screen->row_text(row), c.first);
        EXPECT_EQ(screen->row_text(row + 1), c.second);
        EXPECT_EQ(operator_row(row), c.first);
        EXPECT_EQ(operator_row(row + 1), c.second);
    }
}

TEST_F(SysopKeysTest, AltCInsideChatIsIgnored) {
    start_remote();
    int chats = 0;
    // The hook counts the calls and then runs the real chat, so the second Alt-C meets a chat that
    // is truly in progress.
    session.hooks.chat = [&] {
        ++chats;
        door_chat();
    };
    press_operator(scan::alt_c);
    type_operator("a");
    press_operator(scan::alt_c);  // during the chat: no second chat
    type_operator("b");
    type_caller("\x1b");
    door_get_key();
    EXPECT_EQ(chats, 1);
    // The letters stand side by side, so the ignored key neither ended the chat nor printed
    // anything.
    EXPECT_TRUE(caller_screen_contains("ab"));
}

TEST_F(SysopKeysTest, ChatStillEndsOnLostCarrier) {
    start_remote();
    press_operator(scan::alt_c);
    type_caller("abc");
    // Runs once the caller's queued keys are used up. No Esc was typed, so the lost carrier is
    // what ends the chat, and the program with it.
    port().on_empty = [](MemoryPort& p) { p.set_carrier(false); };
    EXPECT_EQ(expect_program_end([] { door_get_key(); }).exit_code, 0);
}

class ShellTest : public SysopKeysTest {
  protected:
    // The value is copied because a later setenv may invalidate the pointer from getenv. The flag
    // keeps "not set" apart from "set but empty".
    void SetUp() override {
        const char* old = std::getenv("COMSPEC");
        had_comspec_ = old != nullptr;
        if (old) old_comspec_ = old;
    }
    // The environment belongs to the whole process, so later tests would otherwise start this
    // test's shell.
    void TearDown() override {
        if (had_comspec_) {
            setenv("COMSPEC", old_comspec_.c_str(), 1);
        } else {
            unsetenv("COMSPEC");
        }
    }
    /// A shell that leaves a mark in `dir` and returns at once.
    std::string marking_shell(const TempDir& dir) {
        dir.write("shell.sh", "#!/bin/sh\necho ran > '" + dir.file("ran") + "'\n");
        // A newly written file is not executable, and without that right the shell could not be
        // started.
        std::filesystem::permissions(dir.file("shell.sh"), std::filesystem::perms::owner_all);
        return dir.file("shell.sh");
    }

  private:
    bool had_comspec_ = false;
    std::string old_comspec_;
};

TEST_F(ShellTest, ShellHandsTheTerminalOverAndRestoresTheScreen) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string comspec;
        bool runs;
    };
    const Case cases[] = {
        {"a working shell", marking_shell(dir), true},
        {"a shell that cannot be started", dir.file("no-such-shell"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setenv("COMSPEC", c.comspec.c_str(), 1);
        start_remote();
        door_write("|14Before the shell|CR|12second line|CR");
        const std::string status = operator_row(25);
        // Throws away the bytes sent so far, so that what is taken after the shell holds nothing
        // but the shell's own messages.
        take_caller_bytes();
        press_operator(scan::alt_j);
        EXPECT_EQ(door_get_key(), 0);

        // Counted even when the shell cannot be started, since the terminal is handed over before
        // the attempt.
        EXPECT_EQ(backend().suspends(), 1);
        // The way back is shown on the shell's own screen, not in the picture.
        EXPECT_EQ(backend().shell_screen(), "Type \"EXIT\" to return to door...\r\n");
        EXPECT_EQ(std::filesystem::exists(dir.file("ran")), c.runs);
        EXPECT_EQ(operator_row(1), "Before the shell");
        EXPECT_EQ(console().cell(1, 1).attr, 14);
        EXPECT_EQ(operator_row(2), "second line");
        // The two lines above left the cursor on row 3. It stays blank, the messages take rows 4
        // and 5, and the cursor ends on row 6.
        EXPECT_EQ(operator_row(3), "");
        EXPECT_EQ(operator_row(4), "* Sysop has shelled to the OS...");
        EXPECT_EQ(operator_row(5), "* Sysop has returned from shell...");
        EXPECT_FALSE(operator_screen_contains("EXIT"));
        EXPECT_EQ(operator_row(25), status);
        EXPECT_EQ(console().window(), (Window{1, 1, 80, 24}));
        EXPECT_EQ(console().where_y(), 6);

        // The caller sees only the two messages.
        const std::string sent = take_caller_bytes();
        EXPECT_EQ(sent.find("EXIT"), std::string::npos);
        auto screen = std::make_unique<VtermScreen>();
        screen->feed(sent);
        EXPECT_TRUE(screen->contains("* Sysop has shelled to the OS..."));
        EXPECT_TRUE(screen->contains("* Sysop has returned from shell..."));
        // The mark of the working shell would make the next case look as if its shell had run too.
        std::filesystem::remove(dir.file("ran"));
    }
}

TEST_F(ShellTest, NoShellWithoutTheOperatorsConsole) {
    TempDir dir;
    // This shell would work, so a missing mark proves that it was not started.
    setenv("COMSPEC", marking_shell(dir).c_str(), 1);
    SessionSetup setup;
    setup.operator_console = false;
    start_remote(setup);
    door_shell();  // even called directly
    EXPECT_FALSE(std::filesystem::exists(dir.file("ran")));
    EXPECT_EQ(caller_bytes(), "");
    EXPECT_EQ(backend().suspends(), 0);
}

TEST_F(SysopKeysTest, ScreenSaveAndRestore) {
    start_local();
    door_write("|10|17saved text");
    screen_save();
    // A copy, not a reference, so the scribbling below cannot change what the restored screen is
    // compared with.
    const auto cells = console().cells();
    const int col = console().cursor_col(), row = console().cursor_row();
    door_write("|CL|12scribble|CR|CR");
    console().set_text_attr(0x4F);
    screen_restore();
    EXPECT_EQ(console().cells(), cells);
    EXPECT_EQ(console().cursor_col(), col);
    EXPECT_EQ(console().cursor_row(), row);
    // Light green 10 on blue 1 gives 1 * 16 + 10 = 26, or 0x1A. The attribute is part of the save,
    // as the cells and the cursor are.
    EXPECT_EQ(console().text_attr(), 0x1A);
}

TEST_F(SysopKeysTest, ExitProcedureReleasesTheScreenSave) {
    start_local();
    door_write("saved");
    screen_save();
    // Drops the saved screen. If it survived, the restore below would bring "saved" back over
    // "after".
    exit_chain_run();
    door_write("|CLafter");
    screen_restore();  // nothing left to restore
    EXPECT_EQ(operator_row(1), "after");
}

}  // namespace
