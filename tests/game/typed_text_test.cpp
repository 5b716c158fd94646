// What players type for others to read keeps its colour codes but loses the
// screen codes, so one player's name or line never clears another's screen.
#include <gtest/gtest.h>

#include <functional>

#include "data/bar_file.h"
#include "data/mail_file.h"
#include "data/player_file.h"
#include "game/activity_text.h"
#include "game/ads.h"
#include "game/backroom.h"
#include "game/mail.h"
#include "game/main_menu.h"
#include "game/message_box.h"
#include "game/news.h"
#include "game/status_panel.h"
#include "game/user_messages.h"
#include "support/game_fixture.h"
#include "text/game_files.h"

namespace {

// Removal goes on until no code is left, because taking one out can join the pieces of another:
// ||CLCL loses its inner |CL, the rest closes up to |CL, and that goes too. Only the capital forms
// count, and an unfinished |C stays as text.
TEST(TypedText, ScreenCodesAreTakenOutColourCodesStay) {
    struct Case {
        const char* typed;
        const char* kept;
    };
    const Case cases[] = {
        {"", ""},
        {"Plain text", "Plain text"},
        {"|12Red|16 and |23grey", "|12Red|16 and |23grey"},
        {"|CLHello", "Hello"},
        {"Hello|CR there", "Hello there"},
        {"|CL|CR|CL", ""},
        {"||CLCL", ""},
        {"|C|CLL", ""},
        {"|cl and |Cl stay", "|cl and |Cl stay"},
        {"|C", "|C"},
        {"end|CL", "end"},
        {"`2by|CL", "`2by"},
    };
    for (const Case& c : cases) EXPECT_EQ(without_screen_codes(c.typed), c.kept) << c.typed;
}

TEST(TypedText, ABackgroundOfItsOwnIsEndedAfterTheText) {
    struct Case {
        const char* text;
        const char* shown;
    };
    // The closing |16 is added only when the last background set is another one, |17 to |23. A
    // grave accent takes the character after it, so in `|17 the bar is used up and no code
    // remains, while in `2|17x the accent takes the 2 and |17 counts. An accent at the very end
    // would swallow the bar of the added code, so |16 goes in front of it.
    const Case cases[] = {
        {"", ""},
        {"|12Red", "|12Red"},
        {"|20Red", "|20Red|16"},
        {"|17Blue|07 and grey", "|17Blue|07 and grey|16"},
        {"Black|16", "Black|16"},
        {"|20Red|16 then black", "|20Red|16 then black"},
        {"|16Black |21then red", "|16Black |21then red|16"},
        {"|17Bob`", "|17Bob|16`"},
        {"`|17 is no code", "`|17 is no code"},
        {"`2|17x", "`2|17x|16"},
        {"|1|23x", "|1|23x|16"},
        {"|24 is no code", "|24 is no code"},
        {"|2", "|2"},
    };
    for (const Case& c : cases) EXPECT_EQ(with_background_ended(c.text), c.shown) << c.text;
}

TEST(TypedText, ACodeAfterTheTextIsNeverTakenByAGraveAccent) {
    struct Case {
        const char* text;
        const char* shown;
    };
    // Accents pair up from the left, each with the character after it. Of the three in Bob``` the
    // first takes the second and the third is left open, so the code goes before that one.
    const Case cases[] = {
        {"", "|16"},
        {"Bob", "Bob|16"},
        {"Bob`", "Bob|16`"},
        {"Bob``", "Bob``|16"},  // the first accent takes the second
        {"Bob```", "Bob``|16`"},
        {"`", "|16`"},
        {"`2Bob", "`2Bob|16"},
    };
    for (const Case& c : cases) EXPECT_EQ(followed_by_code(c.text, "|16"), c.shown) << c.text;
}

class TypedTextTest : public ActivityTest {};

TEST_F(TypedTextTest, ANamesBackgroundEndsWithTheName) {
    player.bbs_name.set("|20Red Board");
    player.game_name.set("|17Zed");
    ASSERT_TRUE(play("", show_status_panel));
    auto screen = caller_screen();
    ASSERT_EQ(screen->row_text(2).find("╠╬"), 0u) << sent_text();
    // Column 1 of the rows below the name shows whether its background leaked: cell takes the
    // column first, then the row, and 0 is black.
    for (int row : {2, 3}) EXPECT_EQ(screen->cell(1, row).bg, 0) << "row " << row;
    // Code |20 is background 20 - 16 = 4, still expected inside the name itself.
    EXPECT_EQ(screen->cell(48, 1).bg, 4) << "the name keeps its own colours";

    take_caller_bytes();
    ASSERT_TRUE(play("", [] { show_message_box("Topic", "Someone"); }));
    screen = caller_screen();
    ASSERT_NE(screen->row_text(2).find("To: Zed"), std::string::npos) << sent_text();
    EXPECT_EQ(screen->cell(70, 2).bg, 0);

    ASSERT_TRUE(play("|22Hello\r", make_announcement));
    EXPECT_NE(news().find("|05|17Zed|16 |13says|15:|07\r\n|22Hello|16\r\n"), std::string::npos)
        << news();
}

TEST_F(TypedTextTest, NamesAndLinesForOthersAreStoredWithoutScreenCodes) {
    // The mail sent further down needs a second player to go to; typing bobby finds Bobby, so case
    // doesn't matter there.
    put_player(2, starting_player("BOB CALLER", "Bobby"));
    ASSERT_TRUE(play("|CL|11Big |CRnews\r", make_announcement));
    EXPECT_NE(news().find("\r\n|11Big news\r\n"), std::string::npos) << news();
    EXPECT_EQ(news().find("|C"), std::string::npos) << news();

    ASSERT_TRUE(play("y|CLHi all\r", bar_listen));
    std::vector<std::string> bar;
    ASSERT_EQ(bar_read_lines(game_file::bar, bar), 0);
    // The bar puts its own |09 in front and |16 behind, even though the typed line set no
    // background.
    EXPECT_EQ(bar.back(), "|09Hi all|16");

    ASSERT_TRUE(play("bobby\r|CLLunch\r|CRat noon\r\r ", send_player_mail));
    MailRecord letter;
    ASSERT_EQ(mail_read_record(game_file::mail, 0, letter), 0);
    EXPECT_EQ(letter.topic.str(), "Lunch");
    EXPECT_EQ(letter.lines[0].str(), "at noon");

    // A name of screen codes alone is no name: the prompt comes again.
    player.money = 200;
    // The first answer is empty once its codes are gone, so it costs nothing; only the accepted
    // name takes the 100 dollars.
    ASSERT_TRUE(play("y|CL|CR\r|CL|12Zed\r", change_game_name));
    EXPECT_EQ(player.game_name.str(), "|12Zed");
    EXPECT_EQ(times_shown("What would you like to be known as: "), 2);
    EXPECT_EQ(player.money, 100);
}

}  // namespace
