/*
 * Writes the score bulletins on demand: it refuses arguments with exit code 2, hands the current
 * system time to the bulletin writer, and turns the returned error number into exit code 0 or 1.
 */
#include <cstdio>

#include "data/score_bulletins.h"
#include "editor/commands.h"
#include "platform/clock.h"
#include "platform/system.h"

int bulletins_command(const std::vector<std::string>& arguments) {
    if (!arguments.empty()) {
        std::fputs("usage: zep-config bulletins   (takes no arguments)\n", stderr);
        return 2;
    }
    if (const int err = write_score_bulletins_from_file("", system_clock().now()); err != 0) {
        std::fprintf(stderr, "zep-config: the score bulletins were not written: %s\n",
                     error_text(err).c_str());
        return 1;
    }
    std::printf("zep-config: wrote %s, %s and %s\n", kBulletinAnsiName, kBulletinAsciiName,
                kBulletinJsonName);
    return 0;
}
