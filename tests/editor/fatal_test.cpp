#include <gtest/gtest.h>

#include <filesystem>

#include "editor/editor.h"
#include "editor_fixture.h"
#include "platform/program_exit.h"

namespace {

using EditorFatalTest = EditorTest;

// A data file the system cannot use (here: a folder where the file should be)
// ends the program with the fatal I/O-error report naming that file.
TEST_F(EditorFatalTest, FilesTheSystemCannotUseEndTheProgramWithTheReport) {
    struct Case {
        const char* file;
        void (*editor)(EditorContext&);
        std::string keys;
    };
    const Case cases[] = {
        {"scores.dat", edit_players, ""},
        {"cputypes.dat", edit_cpu_types, ""},
        {"messages.dat", edit_messages, ""},
        {"mail.dat", reset_game, "y"},
    };
    for (const Case& c : cases) {
        TempDir fresh;
        EditorContext here{io, fresh.path(), ctx.today};
        std::filesystem::create_directory(fresh.file(c.file));
        keys.type(c.keys);
        try {
            c.editor(here);
            ADD_FAILURE() << c.file << ": the editor went on";
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.exit_code, kFatalIoExitCode) << c.file;
            EXPECT_NE(end.report.find(fresh.file(c.file)), std::string::npos) << end.report;
        }
    }
}

TEST_F(EditorFatalTest, AResetThatFailsPartWayLeavesTheLaterFilesAlone) {
    dir.write("bar.dat", "old bar\r\n");
    dir.write("mail.dat", "old mail\r\n");
    std::filesystem::create_directory(dir.file("zepnews.asc"));
    keys.type("y");
    EXPECT_THROW(reset_game(ctx), ProgramEnd);
    EXPECT_EQ(dir.read("scores.dat").size(), 43733u);  // before the failure
    EXPECT_EQ(dir.read("bar.dat"), "old bar\r\n");     // after it
    EXPECT_EQ(dir.read("mail.dat"), "old mail\r\n");
}

}  // namespace
