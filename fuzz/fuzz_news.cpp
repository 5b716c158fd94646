// The news file: any zepnews.asc is paged to a caller typing any keys without
// leaving the 80 x 25 model; starting the day keeps today's paper as it is,
// refuses a paper whose first line is no number (touching nothing), or rolls
// the paper over, keeping every old line in zepnews.old (an empty paper
// leaves zepnews.old as it was).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/game_day.h"
#include "data/news_masthead.h"
#include "fuzz/support/fuzz_session.h"
#include "game/news.h"
#include "platform/file.h"
#include "platform/program_exit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    // Up to the first 0xFF byte is the paper; the rest is what the caller types.
    const std::size_t split = all.find('\xff');
    const std::string_view paper = all.substr(0, split);
    const std::string_view keys =
        split == std::string_view::npos ? std::string_view() : all.substr(split + 1);

    fuzz_work_dir();
    fuzz_remove_file(kOldNewsFileName);
    fuzz_write_file(kNewsFileName, paper);
    {
        FuzzSession fuzz(keys);
        try {
            show_text_file(kNewsFileName);
        } catch (const ProgramEnd&) {
            // The keys ran out at a pause.
        }
        fuzz.check_console();
    }
    FUZZ_CHECK(fuzz_read_file(kNewsFileName) == paper);

    FuzzSession fuzz("");
    today_year = 2026;
    today_month = 12;
    today_day = 23;
    today_day_of_week = 3;
    try {
        check_news_day();
    } catch (const ProgramEnd& end) {
        FUZZ_CHECK(!end.report.empty());
        FUZZ_CHECK(fuzz_read_file(kNewsFileName) == paper);
        FUZZ_CHECK(fuzz_read_file(kOldNewsFileName).empty());
        return 0;
    }
    const std::string now = fuzz_read_file(kNewsFileName);
    if (now == paper) return 0;  // today's paper already
    FUZZ_CHECK(now == news_new_paper(3, 2026, 12, 23));
    // An empty paper (one a roll-over cut short) is no day's: yesterday's
    // zepnews.old stays as it was (here: none).
    if (paper.empty()) {
        FUZZ_CHECK(fuzz_read_file(kOldNewsFileName).empty());
        return 0;
    }
    std::vector<std::string> old_lines = split_lines(paper);
    if (old_lines.empty()) old_lines.emplace_back();
    FUZZ_CHECK(split_lines(fuzz_read_file(kOldNewsFileName)) == old_lines);
    return 0;
}
