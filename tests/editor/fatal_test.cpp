/*
 * Puts a folder where a data file belongs, which makes opening it fail, and checks that the
 * editors then leave by throwing ProgramEnd and that a reset stops at the first file it cannot
 * write.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "editor/editor.h"
#include "editor_fixture.h"
#include "platform/program_exit.h"
#include "text/game_files.h"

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
        {game_file::players, edit_players, ""},
        {game_file::cpu_types, edit_cpu_types, ""},
        {game_file::messages, edit_messages, ""},
        {game_file::mail, reset_game, "y"},
    };
    for (const Case& c : cases) {
        // A new folder for each case, so exactly one name is unusable; screen, keys and date are
        // still the fixture's.
        TempDir fresh;
        EditorContext here{io, fresh.path(), ctx.today};
        std::filesystem::create_directory(fresh.file(c.file));
        keys.type(c.keys);
        try {
            c.editor(here);
            // Reached only if the editor returned normally, which is the failure.
            ADD_FAILURE() << c.file << ": the editor went on";
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.exit_code, kFatalIoExitCode) << c.file;
            EXPECT_NE(end.report.find(fresh.file(c.file)), std::string::npos) << end.report;
        }
    }
}

TEST_F(EditorFatalTest, AResetThatFailsPartWayLeavesTheLaterFilesAlone) {
    dir.write(game_file::bar, "old bar\r\n");
    dir.write(game_file::mail, "old mail\r\n");
    // The folder blocks news: players is written before it, while bar and mail come later and must
    // keep their old contents.
    std::filesystem::create_directory(dir.file(game_file::news));
    keys.type("y");
    EXPECT_THROW(reset_game(ctx), ProgramEnd);
    EXPECT_EQ(dir.read(game_file::players).size(), 43733u);  // before the failure
    EXPECT_EQ(dir.read(game_file::bar), "old bar\r\n");      // after it
    EXPECT_EQ(dir.read(game_file::mail), "old mail\r\n");
}

}  // namespace
