/*
 * Writes the score bulletins on demand, then a web page built from them. The page step reads back
 * the JSON bulletin, so it has to run second. When only the page fails, the bulletins already
 * written stay in place.
 */
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "data/score_bulletins.h"
#include "data/score_page.h"
#include "editor/commands.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/system.h"

int bulletins_command(const std::vector<std::string>& arguments) {
    if (!arguments.empty()) {
        std::fputs("usage: zep-config bulletins   (takes no arguments)\n", stderr);
        return 2;
    }
    std::string failed;
    if (const int err = write_score_bulletins_from_file("", system_clock().now(), &failed);
        err != 0) {
        std::fprintf(stderr, "zep-config: the score bulletins were not written: %s: %s\n",
                     failed.c_str(), error_text(err).c_str());
        return 1;
    }
    // The web page is made from the JSON bulletin just written, as the
    // browser door's /scores makes it, so the two never tell different things.
    std::string json;
    std::optional<ScoreBoard> board;
    int err = read_whole_file(kBulletinJsonName, json);
    // Each step runs only while err is 0, so board holds a value wherever it is dereferenced. Text
    // that does not parse brings no error number of its own; EINVAL gives the message below one.
    if (err == 0 && !(board = read_score_json(json))) err = EINVAL;
    if (err == 0) err = replace_file(kBulletinHtmlName, score_page_html(*board));
    if (err != 0) {
        std::fprintf(stderr, "zep-config: %s was not written: %s\n", kBulletinHtmlName,
                     error_text(err).c_str());
        return 1;
    }
    std::printf("zep-config: wrote %s, %s, %s and %s\n", kBulletinAnsiName, kBulletinAsciiName,
                kBulletinJsonName, kBulletinHtmlName);
    return 0;
}
