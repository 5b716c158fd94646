// The game data shipped in assets/: every picture the game asks for is there
// and fits the screen, the catalogues start with what a new player owns and
// rise, and the message base compiles with four real answers per message.
#include <gtest/gtest.h>

#include <string>

#include "data/catalogue.h"
#include "data/message_source.h"
#include "game/prompts.h"
#include "platform/cp437.h"
#include "platform/file.h"
#include "text/pipe_text.h"

namespace {

// Loads the shipped data through the game's own readers and holds it to what the game needs of it.
// Each test gets its bytes from asset(), which reads a file below the source tree's assets
// directory and turns UTF-8 into code page 437, so one byte is one screen column. Its checks are
// EXPECTs: a file that fails to load is reported by name and the test runs on with the bytes it
// has.
std::string asset(const std::string& name) {
    std::string utf8, bytes, error;
    EXPECT_EQ(read_whole_file(std::string(ZEP_SOURCE_DIR) + "/assets/" + name, utf8), 0) << name;
    EXPECT_TRUE(utf8_to_cp437(utf8, bytes, &error)) << name << ": " << error;
    return bytes;
}

TEST(ShippedData, ScreenFileOneHasEverySectionDrawnFor80By24) {
    std::string file = asset("screens/zep-scr.1.txt");
    for (const char* section : {"INTRO", "NEWPLAYER", "NEWALIAS", "LISTSYSOPSHDR", "INSTRUCTIONS",
                                "STORE", "WORKMENU", "BACKANSI"}) {
        // The search needs a line end on both sides of the name, so a section on the very first
        // line of the file, or a name with trailing blanks, counts as missing.
        ASSERT_NE(file.find(std::string("\n@") + section + "\n"), std::string::npos) << section;
        std::vector<std::string> lines = screen_section_lines(file, section);
        EXPECT_LE(lines.size(), 22u) << section << " would pause with -More-";
        for (const std::string& line : lines) {
            EXPECT_LT(strip_codes(line).size(), 80u) << section << ": " << cp437_to_utf8(line);
        }
        EXPECT_EQ(lines.front().substr(0, 3), "|CL") << section << " starts on a clear screen";
    }
    // The input fields: row 8 of the forms holds the field from column 7.
    for (const char* form : {"NEWPLAYER", "NEWALIAS"}) {
        // Index 7 is row 8. The label must begin at index 2, which is column 3, and index 6, which
        // is column 7, must be blank for the field. A row with six leading blanks fails too, as
        // the search then gives npos.
        std::string row8 = strip_codes(screen_section_lines(file, form)[7]);
        EXPECT_EQ(row8.substr(0, 6).find_first_not_of(' '), 2u) << form;
        EXPECT_EQ(row8[6], ' ') << form;
    }
    std::vector<std::string> work = screen_section_lines(file, "WORKMENU");
    // A text of 22 columns ends where column 23 begins, so a longer or shorter label would leave
    // the number overlapping or adrift.
    EXPECT_EQ(strip_codes(work[12]).size(), 22u) << "work left is written at column 23 of row 13";
    EXPECT_EQ(strip_codes(work[20]).size(), 15u) << "the key is read at column 16 of row 21";
}

TEST(ShippedData, CataloguesStartWithTheStarterKitAndRise) {
    for (const char* name : {"cputypes.txt", "software.txt"}) {
        CatalogueParse parse = parse_catalogue(asset(name));
        ASSERT_TRUE(parse.ok()) << describe_catalogue_error(parse, name);
        // Stops the test before entries[0] is read from a list that is too short.
        ASSERT_GE(parse.entries.size(), 5u) << name;
        EXPECT_EQ(parse.entries[0].name, std::string(name) == "cputypes.txt" ? "8088" : "RBBS");
        EXPECT_EQ(parse.entries[0].limit, 1) << name;
        for (std::size_t i = 1; i < parse.entries.size(); ++i) {
            // Strictly greater, so two neighbouring entries with the same limit or price fail as
            // well.
            EXPECT_GT(parse.entries[i].limit, parse.entries[i - 1].limit)
                << name << " entry " << i + 1;
            EXPECT_GT(parse.entries[i].price, parse.entries[i - 1].price)
                << name << " entry " << i + 1;
        }
    }
}

TEST(ShippedData, TheMessageBaseHasThirtyMessagesWithFourAnswers) {
    std::vector<UserMessage> messages;
    MessageSourceError error;
    ASSERT_TRUE(parse_message_source(asset("messages.txt"), messages, error))
        << error.line << ": " << error.text;
    EXPECT_GE(messages.size(), 30u);
    int wipe_outs = 0, divides = 0;
    for (const UserMessage& m : messages) {
        EXPECT_FALSE(m.from.empty());
        EXPECT_FALSE(m.text[0].empty() && m.text[1].empty() && m.text[2].empty()) << m.from.str();
        for (int i = 0; i < 4; ++i) {
            EXPECT_NE(std::string("+-/R").find(m.effect[i]), std::string::npos) << m.from.str();
            EXPECT_FALSE(m.response[i].empty()) << m.from.str();
            if (m.effect[i] == 'R') ++wipe_outs;
            if (m.effect[i] == '/') {
                ++divides;
                // Zero is refused only under '/', where it would be a divisor; the other effects
                // may leave amounts at zero.
                for (std::int32_t amount :
                     {m.subscribers_amount[i], m.users_amount[i], m.hard_drive_amount[i],
                      m.work_left_amount[i], m.money_amount[i]})
                    EXPECT_NE(amount, 0) << m.from.str();
            }
        }
    }
    // Without at least one of each, the checks on '/' above could pass by never running.
    EXPECT_GT(wipe_outs, 0);
    EXPECT_GT(divides, 0);
}

}  // namespace
