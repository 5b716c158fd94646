/*
 * Runs editor_program() on a small command table and checks which row it picks, what arguments the
 * row's function gets and which exit code comes back. The arguments are left in seen, which
 * outlives a call, so a test sets it before relying on it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/program.h"
#include "platform/program_exit.h"
#include "text/game_files.h"

namespace {

std::vector<std::string> seen;

int record_arguments(const std::vector<std::string>& arguments) {
    seen = arguments;
    return 7;
}

int fail_to_read(const std::vector<std::string>&) {
    // The error value 5 makes check_io() end the command, so the return 0 below is not reached.
    check_io(5, "read", game_file::players);
    return 0;
}

const EditorCommand kTable[] = {
    {"show", "NAME...", record_arguments},
    {"broken", "", fail_to_read},
};

int run(std::vector<std::string> words) {
    // argv points into words, this call's own copy, so the strings are writable and live until
    // editor_program() returns.
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    return editor_program(static_cast<int>(argv.size()), argv.data(), kTable);
}

TEST(EditorProgram, RunsTheCommandOfItsRowWithTheArgumentsAfterTheName) {
    seen.clear();
    EXPECT_EQ(run({"zep-config", "show", "a", "b c"}), 7);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b c"}));
    EXPECT_EQ(run({"zep-config", "show"}), 7);
    EXPECT_TRUE(seen.empty());
}

TEST(EditorProgram, AFailedFileEndsTheCommandWithTheFatalReportsExitCode) {
    EXPECT_EQ(run({"zep-config", "broken"}), kFatalIoExitCode);
}

TEST(EditorProgram, AnUnknownCommandGivesTheUsageAndExitCode2) {
    // A command that ran would replace this marker, so finding it afterwards shows that neither
    // call reached record_arguments().
    seen = {"untouched"};
    EXPECT_EQ(run({"zep-config", "Show"}), 2) << "names are case-sensitive";
    EXPECT_EQ(run({"zep-config", "--help"}), 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"untouched"}));
    // A row with empty argument text ends right after its name.
    EXPECT_EQ(editor_usage(kTable),
              "usage: zep-config [--game-dir DIR]   (the editor; of the game in DIR, else in the "
              "working folder)\n"
              "       zep-config [--game-dir DIR] show NAME...\n"
              "       zep-config [--game-dir DIR] broken\n"
              "       zep-config --version\n");
    EXPECT_EQ(editor_usage({}),
              "usage: zep-config   (run it in the game's folder; it takes no arguments)\n");
}

}  // namespace
