/*
 * Runs the editors of the CPU and BBS software catalogues on scripted keys and checks both what
 * the screen showed and what the data file holds afterwards. A test usually writes a file, sets a
 * script of key stages, calls the editor until it returns and then looks at the snapshots.
 * Snapshot n is taken just before stage n is typed, so screen_at(0) is the first screen and
 * screen_at(n) shows what stage n-1 led to. Scripts therefore finish with the keys that leave the
 * editor.
 */
#include <gtest/gtest.h>

#include "data/catalogue.h"
#include "editor/editor.h"
#include "editor_fixture.h"
#include "text/game_files.h"

namespace {

using CatalogueEditorTest = EditorTest;

// The line character takes three bytes in UTF-8, so the text is joined piece by piece; n counts
// columns, not bytes.
std::string rule(int n) {
    std::string r;
    for (int i = 0; i < n; ++i) r += "═";
    return r;
}

TEST_F(CatalogueEditorTest, ListAndEntryScreensOfBothCatalogues) {
    dir.write(game_file::cpu_types, "2\r\n8088\r\n1\r\n100\r\n286\r\n4\r\n400\r\n");
    dir.write(game_file::software, "1\nRBBS\n1\n0\n");
    script({"2\r", "q", " q\r"});
    edit_cpu_types(ctx);
    const std::vector<std::string> list = {
        "Zepboard Sysop Configuration Editor - CPU Editor",
        rule(53),
        "1. 8088",
        "2. 286",
        "A. Add Another CPU",
        "Q. Quit & Save",
        rule(53),
        "Change Which CPU:",
    };
    for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(screen_at(0)[i], list[i]) << i;
    const std::vector<std::string> entry = {
        "Zepboard Sysop Configuration Editor - CPU Editor",
        rule(53),
        "   (1) CPU Name: 286",
        "   (2) Max Ram: 4",
        "   (3) Price: 400",
        "   (Q) Quit to Previous",
        rule(51),
        "Your Choice:",
    };
    for (std::size_t i = 0; i < entry.size(); ++i) EXPECT_EQ(screen_at(1)[i], entry[i]) << i;
    // Leaving the entry echoes the key as a capital and then pauses, which is why the last stage
    // starts with a space before the q that leaves the list.
    EXPECT_EQ(screen_at(2)[7], "Your Choice: Q");
    EXPECT_EQ(screen_at(2)[8], "┌-- Press Any Key ---");

    // A new script drops the old snapshots, so the numbering starts again at 0 for the second
    // editor.
    script({"q\r"});
    edit_software(ctx);
    EXPECT_EQ(screen_at(0)[0], "Zepboard Sysop Configuration Editor - Software Editor");
    EXPECT_EQ(screen_at(0)[1], rule(58));
    EXPECT_EQ(screen_at(0)[2], "1. RBBS");
    EXPECT_EQ(screen_at(0)[3], "A. Add more BBS Software");
    // With one entry the prompt is the seventh row: title, rule, entry, Add, Quit, rule, prompt.
    EXPECT_EQ(screen_at(0)[6], "Change Which BBS Software:");
    // Leaving rewrote the file in the canonical form.
    EXPECT_EQ(dir.read(game_file::software), "1\r\nRBBS\r\n1\r\n0\r\n");
}

TEST_F(CatalogueEditorTest, ChangeScreensStoreOnlyOnYes) {
    // An empty current or confirm means that those lines are not compared for the case; want is
    // compared each time.
    struct Case {
        std::string field, typed, answer;
        CatalogueEntry want;
        std::string current;   // the change screen's first line
        std::string question;  // its second line, with what was typed
        std::string confirm;   // its third line
    };
    // The cases cover yes, no and a bare Enter, which takes the N offered. A name of 25 letters is
    // cut to 20, and the question already shows the cut form.
    const Case cases[] = {
        {"1",
         "Wildcat",
         "y",
         {"Wildcat", 1, 0},
         "This BBS Software is currently: RBBS",
         "What do you want to call this BBS Software? Wildcat",
         "Is Wildcat ok? N"},
        {"1", "Wildcat", "n", {"RBBS", 1, 0}, "", "", ""},
        {"1", "Wildcat", "\r", {"RBBS", 1, 0}, "", "", ""},
        {"1",
         std::string(25, 'z'),
         "y",
         {std::string(20, 'z'), 1, 0},
         "",
         "",
         "Is " + std::string(20, 'z') + " ok? N"},
        {"2",
         "250",
         "y",
         {"RBBS", 250, 0},
         "This BBS currently supports: 1 nodes.",
         "How many nodes should this software support? 250",
         "Is 250 ok? N"},
        {"3",
         "1999",
         "y",
         {"RBBS", 1, 1999},
         "This software costs  $0",
         "What do you want to change the price to? $1999",
         "Is $1999 ok? N"},
        // A price below 0 would pay the player: refused before the question.
        {"3",
         "-99",
         "",
         {"RBBS", 1, 0},
         "This software costs  $0",
         "What do you want to change the price to? $-99",
         "A price below 0 would pay the player for buying it; nothing was changed."},
    };
    for (const Case& c : cases) {
        // Written afresh for each case, so a value stored by one does not become the starting
        // point of the next.
        dir.write(game_file::software, "1\r\nRBBS\r\n1\r\n0\r\n");
        // The stages open entry 1, pick the field, type the value, answer and pass the pause, then
        // leave entry and list. The refused price asks no question, so its answer is empty and the
        // space alone passes the message.
        script({"1\r", c.field, c.typed + "\r", c.answer + " ", "q q\r"});
        edit_software(ctx);
        const CatalogueParse p = parse_catalogue(dir.read(game_file::software));
        ASSERT_TRUE(p.ok()) << c.typed;
        ASSERT_EQ(p.entries.size(), 1u);
        EXPECT_EQ(p.entries[0], c.want) << c.typed << " " << c.answer;
        if (!c.current.empty()) {
            // Snapshot 3 falls between the typed value and the answer, so the question is still
            // open on it.
            EXPECT_EQ(screen_at(3)[0], c.current) << c.typed;
            EXPECT_EQ(screen_at(3)[1], c.question) << c.typed;
        }
        if (!c.confirm.empty()) {
            EXPECT_EQ(screen_at(3)[2], c.confirm) << c.typed;
        }
    }
}

TEST_F(CatalogueEditorTest, ANumberThatIsNoNumberChangesNothing) {
    dir.write(game_file::software, "1\r\nRBBS\r\n1\r\n0\r\n");
    script({"1\r", "3", "cheap\r", " q q\r"});
    edit_software(ctx);
    EXPECT_EQ(screen_at(3)[2], "That is not a number; nothing was changed.");
    EXPECT_EQ(dir.read(game_file::software), "1\r\nRBBS\r\n1\r\n0\r\n");
}

// In "3750" the 3 picks the price field at once and only 750 is the new value. The question shows
// that 750 while the line above still gives the stored $100, and after "n" the file keeps 100.
TEST_F(CatalogueEditorTest, ConfirmLineShowsTheScratchValue) {
    dir.write(game_file::cpu_types, "1\r\n8088\r\n1\r\n100\r\n");
    script({"1\r", "3750\r", "n", " q q\r"});
    edit_cpu_types(ctx);
    EXPECT_EQ(screen_at(3)[0], "This computer costs  $100");
    EXPECT_EQ(screen_at(3)[2], "Is $750 ok? No");
    EXPECT_EQ(dir.read(game_file::cpu_types), "1\r\n8088\r\n1\r\n100\r\n");
}

// Typed in one go, as only the file is checked. Each change is a field number, the value, y and a
// space: "232" sets field 2 to 32. The second entry is left untouched and is still stored, with an
// empty name and two zeros.
TEST_F(CatalogueEditorTest, AddingEntriesAppendsThemInOrder) {
    dir.write(game_file::cpu_types, "0\r\n");
    // 'a' opens the new entry at once; 'Add' is taken by its first letter.
    keys.type("a\r1486DX\ry 232\ry 31999\ry q Add\rq quit\r");
    edit_cpu_types(ctx);
    EXPECT_EQ(dir.read(game_file::cpu_types), "2\r\n486DX\r\n32\r\n1999\r\n\r\n0\r\n0\r\n");
}

TEST_F(CatalogueEditorTest, AnEmptyCatalogueListsOnlyAddAndQuit) {
    dir.write(game_file::cpu_types, "0\r\n");
    script({"q\r"});
    edit_cpu_types(ctx);
    EXPECT_EQ(screen_at(0)[2], "A. Add Another CPU");
    EXPECT_EQ(screen_at(0)[3], "Q. Quit & Save");
}

TEST_F(CatalogueEditorTest, ChoicesThatAreNoEntryChangeNothing) {
    dir.write(game_file::software, "2\r\nRBBS\r\n1\r\n0\r\nPCBoard\r\n 08\r\n+500\r\n");
    // Tries zero, a negative number, one past the end, an empty line, digits with a letter, a
    // valid number between spaces and plain letters, all in one stage.
    script({"0\r-3\r3\r\r1x\r 2 \rzz\r", "q\r"});
    edit_software(ctx);
    // Still the list: none of those opened an entry.
    EXPECT_EQ(screen_at(1)[0], "Zepboard Sysop Configuration Editor - Software Editor");
    EXPECT_EQ(screen_at(1)[2], "1. RBBS");
    // Quitting without a change still writes the canonical form.
    EXPECT_EQ(dir.read(game_file::software), "2\r\nRBBS\r\n1\r\n0\r\nPCBoard\r\n8\r\n500\r\n");
}

TEST_F(CatalogueEditorTest, AFullCatalogueRefusesAnotherEntry) {
    std::vector<CatalogueEntry> full;
    // 50 entries is exactly the limit, so the file still loads and only the next addition is
    // refused.
    for (int i = 1; i <= 50; ++i) full.push_back({"CPU " + std::to_string(i), i, i * 10});
    dir.write(game_file::cpu_types, format_catalogue(full));
    script({"a\r", " q\r"});
    edit_cpu_types(ctx);
    EXPECT_NE(joined(screen_at(1)).find("The catalogue is full: it holds 50 entries"),
              std::string::npos);
    EXPECT_EQ(dir.read(game_file::cpu_types), format_catalogue(full));
}

TEST_F(CatalogueEditorTest, LongListsScrollButEntriesStayReachable) {
    std::vector<CatalogueEntry> many;
    for (int i = 1; i <= 30; ++i) many.push_back({"CPU " + std::to_string(i), i, i});
    dir.write(game_file::cpu_types, format_catalogue(many));
    script({"3\r", "q q\r"});
    edit_cpu_types(ctx);
    // Title, two rules, 30 entries, Add, Quit and prompt make 36 lines in a window of 24, so the
    // first 12 have scrolled away. Entry 3 was the fifth line, yet its number still opens it.
    EXPECT_EQ(screen_at(0)[23], "Change Which CPU:");
    EXPECT_EQ(screen_at(1)[2], "   (1) CPU Name: CPU 3");
}

TEST_F(CatalogueEditorTest, MissingOrDamagedFilesAreRefusedAndKept) {
    struct Case {
        std::string contents;  // empty: no file
        std::string message;
    };
    const Case cases[] = {
        {"", "cputypes.dat is missing; there is no catalogue to edit."},
        {"3\r\n8088\r\n1\r\n100\r\n", "promises 3."},
        {"1\r\n8088\r\nlots\r\n100\r\n", "line 3: \"lots\" is not a whole number"},
        {"60\r\n", "is more than 50."},
    };
    // The case without a file has to come first: the folder is shared, and the later cases leave a
    // file behind.
    for (const Case& c : cases) {
        if (!c.contents.empty()) dir.write(game_file::cpu_types, c.contents);
        script({" "});
        edit_cpu_types(ctx);
        // The report wraps at column 80 wherever the folder's name puts it,
        // and a space at the end of a row is not seen: compared without them.
        const auto without_spaces = [](const std::string& text) {
            std::string out;
            for (char ch : text) {
                if (ch != '\n' && ch != ' ') out += ch;
            }
            return out;
        };
        // Both sides lose their spaces and line ends, so "promises 3." is looked for as
        // "promises3.".
        const std::string flat = without_spaces(joined(screen_at(0)));
        EXPECT_NE(flat.find(without_spaces(c.message)), std::string::npos) << flat;
        EXPECT_EQ(dir.read(game_file::cpu_types), c.contents);
    }
}

}  // namespace
