#include <cstdio>
#include <string>

#include "editor/commands.h"
#include "editor/editor.h"
#include "platform/clock.h"

int reset_command(const std::vector<std::string>& arguments) {
    // A reset throws the whole game away: a script must say so in as many
    // words, and a mistyped command line changes nothing.
    if (arguments.size() != 1 || arguments[0] != "--yes") {
        std::fputs("usage: zep-config reset --yes   (resets the game without asking)\n", stderr);
        return 2;
    }
    const ResetOutcome outcome = reset_game_files("", system_clock().now());
    std::printf("zep-config: the game has been reset (the files before it are in %s)\n",
                outcome.backup.c_str());
    // The game files are reset, but what tells the sysop and the callers so
    // is missing: a nightly script must learn of it.
    for (const std::string& line : outcome.unwritten)
        std::fprintf(stderr, "zep-config: %s\n", line.c_str());
    return outcome.unwritten.empty() ? 0 : 1;
}
