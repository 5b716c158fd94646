#include <gtest/gtest.h>

#include "editor/editor.h"
#include "editor_fixture.h"

namespace {

using EditorMenuTest = EditorTest;

const char kStatusBar[] = "Zepboard Configuration Program - For Zep-BBS Version 2.4+";

TEST_F(EditorMenuTest, StartsWithTitleShowsMenuAndEndsWithTheClosingScreen) {
    // title key | unknown keys, '6' and '?' | 'q' | the press-any-key
    script({"\r", "7\x1b", "6?", "q", " "});
    std::uint8_t bar_attr = 0;
    before_stage(1, [&] { bar_attr = console.cell(1, 25).attr; });
    EXPECT_EQ(run_editor(ctx), 0);
    EXPECT_EQ(bar_attr, 0x1F);  // white on blue

    const auto& title = screen_at(0);
    EXPECT_EQ(title[0], "       ┌───────────────────────────────────────────────────────────┐");
    EXPECT_EQ(title[13], "       └───────────────────────────────────────────────────────────┘");
    EXPECT_EQ(title[2], "       │" + std::string(59, ' ') + "│");
    EXPECT_NE(title[3].find("─────┐ ┌─────"), std::string::npos) << title[3];
    EXPECT_EQ(title[15], "┌─────────────┐");
    EXPECT_EQ(title[17], "└─────────────┘");
    EXPECT_EQ(title[16], "│ Press Enter │");
    EXPECT_EQ(title[24], kStatusBar);

    for (std::size_t stage : {1, 2, 3}) {
        const auto& menu = screen_at(stage);
        EXPECT_EQ(menu[0], "Zepboard Sysop Configuration Editor - Main Menu") << stage;
        EXPECT_EQ(
            menu[1], std::string("") + [] {
                std::string r;
                for (int i = 0; i < 52; ++i) r += "═";
                return r;
            }());
        EXPECT_EQ(menu[2], "  (1) Edit Players");
        EXPECT_EQ(menu[6], "  (5) Reset Game");
        EXPECT_EQ(menu[7], "  (Q) Quit");
        EXPECT_EQ(menu[9], "Your Choice:") << stage;  // nothing echoed yet
        EXPECT_EQ(menu[24], kStatusBar) << stage;
    }
    // After 'q' the choice is echoed and the prompt waits for a key.
    EXPECT_EQ(screen_at(4)[9], "Your Choice: Q");
    EXPECT_EQ(screen_at(4)[10], "┌-- Press Any Key ---");

    // The closing screen: the logo, and the status bar is gone.
    EXPECT_EQ(console.row_text(1), title[0]);
    EXPECT_EQ(console.row_text(15).find("Players, catalogues"), 24u);
    EXPECT_EQ(console.row_text(16), "");
    EXPECT_EQ(console.row_text(25), "");
    EXPECT_EQ(console.window(), (Window{1, 1, 80, 25}));
}

TEST_F(EditorMenuTest, EditorsKeepTheStatusBar) {
    // Into the CPU editor (which reports the missing file) and back, then quit.
    script({"\r", "3", " ", "q", " "});
    run_editor(ctx);
    EXPECT_EQ(screen_at(2)[24], kStatusBar);
    EXPECT_NE(joined(screen_at(2)).find("cputypes.dat is missing"), std::string::npos);
}

}  // namespace
