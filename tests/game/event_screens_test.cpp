// The shipped pictures of the sysop work events (zep-scr.2 to zep-scr.5):
// every section the chores ask for is there, fits an 80-column screen
// without wrapping, and leaves room on the 24 rows for the work heading
// above and the upkeep lines and pause below.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/prompts.h"
#include "platform/cp437.h"
#include "platform/file.h"
#include "text/pipe_text.h"

namespace {

struct EventFile {
    int number;
    std::vector<std::string> sections;
};

const EventFile kFiles[] = {
    {2, {"MSG1", "MSG2", "MSG3", "MSG4", "MSG5", "MSG6", "MSG7", "MSG8", "MSG9"}},
    {3, {"CHAT1", "CHAT2", "CHAT3", "CHAT4", "CHAT5", "CHAT6", "CHAT7", "CHAT8", "CHAT9"}},
    {4, {"ADS1", "ADS2", "ADS3", "ADS4A", "ADS4B", "ADS5"}},
    {5,
     {"SPY1", "SPY2", "SPY3A", "SPY3B", "SPY4", "SPY5", "SPY6A", "SPY6B", "SPY7", "SPY8", "SPY9",
      "SPY10"}},
};

// The screen file as the build writes it: the UTF-8 source without its "#!"
// comment lines, in code page 437 with CR LF line ends.
std::string shipped(int number) {
    std::string source, out;
    read_whole_file(
        std::string(ZEP_SOURCE_DIR) + "/assets/screens/zep-scr." + std::to_string(number) + ".txt",
        source);
    for (const std::string& line : split_lines(source)) {
        if (line.rfind("#!", 0) == 0) continue;
        std::string bytes;
        EXPECT_TRUE(utf8_to_cp437(line, bytes)) << line;
        out += bytes + "\r\n";
    }
    return out;
}

TEST(EventScreens, EverySectionIsThereAndFitsTheScreen) {
    for (const EventFile& file : kFiles) {
        const std::string text = shipped(file.number);
        ASSERT_FALSE(text.empty()) << "zep-scr." << file.number << " is missing";
        for (const std::string& name : file.sections) {
            const std::string where = "zep-scr." + std::to_string(file.number) + " @" + name;
            const std::string marker = "@" + name + "\r\n";
            ASSERT_TRUE(text.rfind(marker, 0) == 0 ||
                        text.find("\r\n" + marker) != std::string::npos)
                << where;
            const std::vector<std::string> lines = screen_section_lines(text, name);
            // Heading (2 rows), the section, the upkeep message (2), an empty
            // line and the pause: all on one page, and no "-More-".
            EXPECT_GE(lines.size(), 4u) << where;
            EXPECT_LE(lines.size() + 6, 23u) << where;
            bool has_text = false;
            for (const std::string& line : lines) {
                const std::string visible = strip_codes(line);
                EXPECT_LT(visible.size(), 80u) << where << ": " << visible;
                if (visible.find_first_not_of(' ') != std::string::npos) has_text = true;
                EXPECT_EQ(line.find('\x1b'), std::string::npos) << where;
            }
            EXPECT_TRUE(has_text) << where;
        }
    }
}

}  // namespace
