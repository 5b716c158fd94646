// The game reset beside a running game node: the files both use are written
// under the locks the node takes.
#include <gtest/gtest.h>

#include "data/bar_file.h"
#include "editor/editor.h"
#include "editor_fixture.h"
#include "support/fork_children.h"
#include "text/game_files.h"

namespace {

using EditorResetLockTest = EditorTest;

// A game node reads the backroom under its lock while the operator resets the
// game again and again: it always finds the whole reset file, never one the
// reset has emptied and not yet written.
TEST_F(EditorResetLockTest, AGameNodeNeverReadsAHalfWrittenResetFile) {
    keys.type("y ");
    reset_game(ctx);
    const std::string bar = dir.file(game_file::bar);
    constexpr int kRounds = 200;
    const bool ok = run_in_child_processes(2, [&](int child) {
        if (child == 0) {
            for (int round = 0; round < kRounds; ++round) {
                keys.type("y ");
                reset_game(ctx);
            }
            return true;
        }
        std::vector<std::string> lines;
        for (int round = 0; round < 4 * kRounds; ++round) {
            if (bar_read_lines(bar, lines) != 0) return false;
            if (lines.size() != 17 || lines[16] != "|15The game has been reset! Good luck!")
                return false;
        }
        return true;
    });
    EXPECT_TRUE(ok);
}

}  // namespace
