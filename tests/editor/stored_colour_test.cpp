// Texts from the data files may carry colour codes; a background code in one
// of them colours that text and nothing after it on the editor's screens.
#include <gtest/gtest.h>

#include <functional>

#include "editor/editor.h"
#include "editor_fixture.h"
#include "text/game_files.h"

namespace {

using StoredColourTest = EditorTest;

// The background value that the code |20 in the stored texts has to produce.
constexpr int kRed = 4;

// Shifts the attribute down four bits and keeps three, so the foreground and the top bit drop out:
// 0x4F and 0xCF both give 4. The column comes before the row in the arguments.
int background(const TextConsole& console, int col, int row) {
    return (console.cell(col, row).attr >> 4) & 7;
}

TEST_F(StoredColourTest, ABackgroundCodeColoursOnlyItsOwnText) {
    // A one-record message base whose fields all start with a red background.
    const auto write_messages = [this] {
        UserMessage m;
        m.from.set("Ann");
        m.subject.set("|20Red subject");
        m.text[0].set("|20Red line");
        m.response[0].set("|20Red response");
        m.effect = {'+', '+', '+', '+'};
        MessageImage image{};
        encode(m, image);
        // A zero-filled record goes in front, so the encoded message sits at index 1, not 0.
        dir.write(game_file::messages,
                  std::string(UserMessage::kSize, '\0') +
                      std::string(reinterpret_cast<const char*>(image.data()), image.size()));
    };
    const auto write_players = [this] {
        PlayerRecord r;
        r.real_name.set("ANN");
        r.game_name.set("|20Red alias");
        PlayerImage image{};
        encode(r, image);
        // Starts as 101 zero-filled records; the player then overwrites the one at index 1. The
        // file keeps its length only while the encoded image is exactly kSize bytes long.
        std::string bytes(101 * PlayerRecord::kSize, '\0');
        bytes.replace(PlayerRecord::kSize, PlayerRecord::kSize,
                      reinterpret_cast<const char*>(image.data()), image.size());
        dir.write(game_file::players, bytes);
    };
    const auto write_cpus = [this] {
        dir.write(game_file::cpu_types, "1\r\n|20Red CPU\r\n4\r\n100\r\n");
    };

    struct Case {
        const char* screen;
        std::function<void()> files;
        std::vector<std::string> keys;
        std::function<void(EditorContext&)> run;
        // Passed to both before_stage and screen_at, so the sampled colours and the searched text
        // belong to the same stage.
        std::size_t stage;  // the snapshot that shows the screen
        int row, col;       // a cell of the coloured text
        int plain_col;      // a cell after it on the same row (0: none)
    };
    const Case cases[] = {
        {"player screen", write_players, {"q "}, edit_players, 0, 3, 20, 40},
        {"catalogue list", write_cpus, {"q\r"}, edit_cpu_types, 0, 3, 4, 0},
        {"catalogue entry", write_cpus, {"1\r", "q", " q\r"}, edit_cpu_types, 1, 3, 18, 0},
        {"catalogue name change",
         write_cpus,
         {"1\r", "1", "\r", "\r", " q", " q\r"},
         edit_cpu_types,
         2,
         1,
         31,
         0},
        {"message screen", write_messages, {"q "}, edit_messages, 0, 4, 19, 0},
        {"message text", write_messages, {"d", "q", " q", " "}, edit_messages, 1, 2, 5, 0},
        {"response screen", write_messages, {"e", "q", " q", " "}, edit_messages, 1, 4, 1, 0},
    };
    for (const Case& c : cases) {
        std::vector<int> seen;
        script(c.keys);
        // Set before run, because the colours are sampled from the console while the editor is
        // working. The order in seen matches the four expectations below. A plain_col of 0 stores
        // a plain 0, so the row check then passes without looking at a cell.
        before_stage(c.stage, [&] {
            seen = {background(console, c.col, c.row),
                    c.plain_col ? background(console, c.plain_col, c.row) : 0,
                    background(console, 1, c.row + 1), background(console, 80, 24)};
        });
        c.files();
        c.run(ctx);
        const std::string rows = joined(screen_at(c.stage));
        // Shows that the coloured text is on this screen at all; otherwise a wrong stage or key
        // script would be reported as a colour fault.
        ASSERT_NE(rows.find("Red"), std::string::npos) << c.screen << "\n" << rows;
        // An empty seen means the hook did not run, and the indexing below would then read past
        // its end.
        ASSERT_EQ(seen.size(), 4u) << c.screen;
        EXPECT_EQ(seen[0], kRed) << c.screen << ": the text itself keeps its colour";
        EXPECT_EQ(seen[1], 0) << c.screen << ": the rest of its row";
        EXPECT_EQ(seen[2], 0) << c.screen << ": the next row";
        EXPECT_EQ(seen[3], 0) << c.screen << ": the bottom of the window";
    }
}

}  // namespace
