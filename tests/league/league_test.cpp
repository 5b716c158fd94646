// The league's steps on a board's folders: sending the standings to the
// mailer's outbound, collecting the inbound, the hub's merge, and the news
// of the best player in the top ten.
#include <gtest/gtest.h>

#include "league/league_fixture.h"

namespace {

using namespace league_test;

TEST_F(League, AMemberQueuesItsStandingsForTheHubOnce) {
    const LeagueRun run = league_send_board(a.ctx(), false);
    EXPECT_EQ(run.queued, 1);
    // The folder is the receiver in hex, four digits each for zone, net, node and point: 21:1/100
    // gives 0015 0001 0064 0000. The file is named after the sender's net and node, 1/200 giving
    // 000100c8. The receiver has a folder of its own, so files for different boards keep apart
    // though they share a name.
    const std::string payload = a.root + "/game/league/out/0015000100640000/000100c8.zls";
    EXPECT_EQ(a.read("out/00010064.flo"), "^" + payload + "\n");
    EXPECT_FALSE(a.has("out/00010064.bsy")) << "the busy flag is dropped again";
    const LeagueReadResult r =
        read_league_file(a.read("game/league/out/0015000100640000/000100c8.zls"), kKey);
    ASSERT_TRUE(r.file) << r.refusal;
    EXPECT_EQ(r.file->players.size(), 2u);
    EXPECT_EQ(r.file->players[0].alias, "A Best") << "sent without its colour codes";

    EXPECT_EQ(league_send_board(a.ctx(), false).queued, 0)
        << "unchanged standings are not sent again";
    EXPECT_EQ(league_send_board(a.ctx(), true).queued, 0)
        << "nor by the nightly step of the same day";
    EXPECT_EQ(league_send_board(a.ctx({2026, 12, 26, 6, 1, 0, 0, 0}), true).queued, 1)
        << "the nightly step of the next day sends them with its day";
    // One subscriber more than before is enough to queue the file again, without the nightly flag.
    // Nothing has been carried yet, so the flow file still holds the line of the first send; the
    // payload's path is the same and must not be listed twice.
    a.players({player("A1", "A Best", 701)});
    EXPECT_EQ(league_send_board(a.ctx(), false).queued, 1);
    EXPECT_EQ(a.read("out/00010064.flo"), "^" + payload + "\n") << "listed once while unsent";
}

TEST_F(League, TheMailersBusyFlagIsLeftAlone) {
    // The flag exists before the send, as if the mailer were at work on this address. The send
    // must count the board as busy, write no flow file and leave the flag with its content.
    std::ofstream(a.root + "/out/00010064.bsy") << "binkd";
    const LeagueRun run = league_send_board(a.ctx(), false);
    EXPECT_EQ(run.busy, 1);
    EXPECT_EQ(run.queued, 0);
    EXPECT_FALSE(a.has("out/00010064.flo"));
    EXPECT_EQ(a.read("out/00010064.bsy"), "binkd");
    fs::remove(a.root + "/out/00010064.bsy");
    // This also shows that the busy try was not noted as sent; otherwise the unchanged standings
    // would be held back here.
    EXPECT_EQ(league_send_board(a.ctx(), false).queued, 1) << "the next try sends them";
}

TEST_F(League, AFlowFileOfTheMailersKeepsItsLines) {
    // The last line has no line end on purpose. The new entry has to start on a line of its own,
    // or it would run on from the path of echo.pkt and spoil both.
    std::ofstream(a.root + "/out/00010064.flo", std::ios::binary) << "~/sent/file\n#/tmp/echo.pkt";
    league_send_board(a.ctx(), false);
    EXPECT_EQ(a.read("out/00010064.flo"), "~/sent/file\n#/tmp/echo.pkt\n^" + a.root +
                                              "/game/league/out/0015000100640000/000100c8.zls\n");
}

TEST_F(League, AllThreeBoardsSeeTheSameStandingsInOrder) {
    exchange();
    // Ordered by subscribers, highest first: 700, 500, 300, 50 and 10. The colour code of a's best
    // player is gone from the alias.
    const std::vector<std::string> want = {"A Best", "Hub Best", "B Best", "Hub Second",
                                           "A Second"};
    for (const Board* board : {&hub, &a, &b}) {
        const auto s = league_standings(board->ctx());
        EXPECT_EQ(aliases(s), want) << board->config.board;
        ASSERT_TRUE(s);
        // Boards are ordered by their players' sum: a has 700 + 10 = 710, the hub 500 + 50 = 550
        // and b 300.
        ASSERT_EQ(s->boards.size(), 3u);
        EXPECT_EQ(s->boards[0].name, "Board a");
        EXPECT_EQ(s->boards[0].subscribers, 710);
        EXPECT_EQ(s->boards[1].name, "Board hub");
        EXPECT_EQ(s->day, 20261225);
    }
    EXPECT_TRUE(a.files("in").empty()) << "taken files leave the inbound";
}

TEST_F(League, RefusedFilesAreMovedAsideAndChangeNothing) {
    // Gives a standings it has already taken, both to compare with afterwards and to offer once
    // more as an old file.
    exchange();
    const std::string before = a.read("game/league/standings");
    ASSERT_FALSE(before.empty());

    // The hub's next standings, kept back, then the ones after them.
    league_merge(hub.ctx({2026, 12, 26, 5, 0, 0, 0, 0}));
    // This file is newer than what a holds, so the changed copies made from it cannot be refused
    // for their age.
    const std::string older = hub.read("game/league/out/0015000100c80000/00010064.zlt");
    // The two changed copies are signed again with the right key below, so the signature holds and
    // only the league's name or the addressee can be the reason.
    LeagueFile other = *read_league_file(older, kKey).file;
    other.league = "Another League";
    LeagueFile elsewhere = *read_league_file(older, kKey).file;
    elsewhere.to = *parse_ftn_address("21:1/999");
    std::string bad_key = write_league_file(*read_league_file(older, kKey).file, "a forger's key");
    // Cut within the first player line, three characters into the address, so the rest of the
    // list, the end line and the signature are all lost.
    std::string truncated = older.substr(0, older.find("player ") + 10);

    struct Case {
        const char* name;
        std::string bytes;
        const char* logged;
    };
    // The number at the end of a name lets several files of one name lie in the inbound together.
    // The file a already holds is refused as older, so a file equal to the last one taken counts
    // as old too.
    const Case cases[] = {
        {"00010064.zlt", bad_key, "(bad signature)"},
        {"00010064.zlt.1", write_league_file(other, kKey), "(for another league)"},
        {"00010064.zlt.2", write_league_file(elsewhere, kKey), "(addressed to another board)"},
        {"00010064.zlt.3", truncated, "(truncated)"},
        {"00010064.zlt.4", before, "(older than one already taken)"},
        {"00010064.zlx", "not a league file at all", "(not a league file)"},
    };
    for (const Case& c : cases) a.put_inbound(c.name, c.bytes);
    // Files that are not the league's stay where they are, untouched.
    a.put_inbound("00010064.pkt", "echomail");
    a.put_inbound("readme.txt", "hello");

    // Six files are refused and the two foreign ones are in neither count.
    const LeagueRun run = league_collect(a.ctx());
    EXPECT_EQ(run.accepted, 0);
    EXPECT_EQ(run.refused, 6);
    EXPECT_EQ(a.read("game/league/standings"), before);
    EXPECT_EQ(a.files("in"), (std::vector<std::string>{"00010064.pkt", "readme.txt"}));
    EXPECT_EQ(a.files("game/league/refused").size(), 6u);
    const std::string log = a.read("game/zepboard.log");
    for (const Case& c : cases) {
        EXPECT_NE(log.find("refused " + std::string(c.name) + " from the inbound " + c.logged),
                  std::string::npos)
            << c.name << "\n"
            << log;
    }
    EXPECT_EQ(log.find(kKey), std::string::npos) << "the key never reaches the log";

    // The newer file is still taken afterwards.
    a.put_inbound("00010064.zlt", older);
    // The refused copies were made from this same file and carry its serial. Had one of them been
    // noted as taken, this file would now be refused as old.
    EXPECT_EQ(league_collect(a.ctx()).accepted, 1);
}

TEST_F(League, TheHubTakesOnlyItsMembers) {
    // The constructor gives this board the right league name and key, so its file passes those
    // checks and only the hub's member list can turn it away.
    Board stranger(tmp, "x", "21:1/400");
    league_send_board(stranger.ctx(), false);
    carry(stranger, hub);
    const LeagueRun run = league_collect(hub.ctx());
    EXPECT_EQ(run.refused, 1);
    EXPECT_NE(hub.read("game/zepboard.log").find("(from a board not in the league)"),
              std::string::npos);
}

TEST_F(League, TheBestPlayerEnteringAndLeavingTheTopTen) {
    struct Step {
        std::vector<PlayerRecord> a_players;
        const char* entered;
        const char* left;
    };
    // The hub holds ten players of 400..850 subscribers: a's best needs more
    // than 400 to be in the top ten.
    std::vector<PlayerRecord> others;
    for (int i = 0; i < 10; ++i)
        others.push_back(player("H" + std::to_string(i), "Hub " + std::to_string(i), 400 + 50 * i));
    hub.players(others);
    // News is about the board's best player only. Ann enters with 450, above the hub's lowest 400,
    // and 460 brings nothing new. Bob's 900 makes him the best, so he is named although Ann was in
    // already. Ann's fall to 100 is no news while Bob leads; when he drops to 10 he is the one who
    // left, though Ann is now the best.
    const Step steps[] = {
        {{player("A1", "Ann", 300)}, "", ""},
        {{player("A1", "Ann", 450)}, "Ann", ""},
        {{player("A1", "Ann", 460)}, "", ""},
        {{player("A1", "Ann", 460), player("A2", "Bob", 900)}, "Bob", ""},
        {{player("A1", "Ann", 100), player("A2", "Bob", 900)}, "", ""},
        {{player("A1", "Ann", 100), player("A2", "Bob", 10)}, "", "Bob"},
    };
    int day = 1;
    // Each step is one full round on a day of its own: a sends, the hub adds its own board,
    // collects and merges, and a collects the answer. The change is asked for only after that,
    // since it is about the standings a has just taken against those before.
    for (const Step& s : steps) {
        a.players(s.a_players);
        league_send_board(a.ctx({2026, 12, day, 1, 0, 0, 0, 0}), false);
        carry(a, hub);
        league_send_board(hub.ctx({2026, 12, day, 1, 0, 0, 0, 0}), false);
        league_collect(hub.ctx({2026, 12, day, 1, 0, 0, 0, 0}));
        league_merge(hub.ctx({2026, 12, day, 1, 0, 0, 0, 0}));
        carry(hub, a);
        league_collect(a.ctx({2026, 12, day, 2, 0, 0, 0, 0}));
        const TopTenChange c = league_top_ten_change(a.ctx());
        EXPECT_EQ(c.entered, s.entered) << "day " << day;
        EXPECT_EQ(c.left, s.left) << "day " << day;
        ++day;
    }
}

TEST_F(League, AFileLeftClaimedByAStoppedNodeIsTakenUpAgain) {
    exchange();
    // The merge of the next day makes a file newer than the one taken in exchange(); the same file
    // again would be refused as old.
    league_merge(hub.ctx({2026, 12, 26, 5, 0, 0, 0, 0}));
    const std::string next = hub.read("game/league/out/0015000100c80000/00010064.zlt");
    // A node renamed it to claim it, then was killed.
    a.put_inbound("00010064.zlt.zep4242", next);
    EXPECT_EQ(league_collect(a.ctx()).accepted, 1);
    EXPECT_EQ(a.read("game/league/standings"), next);
    EXPECT_TRUE(a.files("in").empty());
}

TEST_F(League, RefusedFilesAreKeptOnlyUpToALimit) {
    // The names end in .0 to .104, within the three digits a league name may have. All 105 count
    // as refused, though only 100 are kept.
    for (int i = 0; i < 105; ++i) a.put_inbound("00010064.zlt." + std::to_string(i), "junk");
    const LeagueRun run = league_collect(a.ctx());
    EXPECT_EQ(run.refused, 105);
    EXPECT_EQ(a.files("game/league/refused").size(), 100u);
    EXPECT_TRUE(a.files("in").empty()) << "the rest removed, never left to be read again";
}

// An inbound name is eight hex digits in either case, .zls or .zlt, and at most a dot with one to
// three digits. A claim is such a name followed by .zep and a number, so 0001006a.zlt.3.zep42 is
// one, while .zep without digits or after .pkt is not. No name in the table is both, which keeps
// claimed files apart from waiting ones.
TEST(LeagueNames, OnlyTheLeaguesOwnNamesAreTouched) {
    struct Case {
        const char* name;
        bool inbound, claim;
    };
    const Case cases[] = {
        {"0001006a.zls", true, false},         {"0001006A.ZLT", true, false},
        {"0001006a.zlt.1", true, false},       {"0001006a.zlt.123", true, false},
        {"0001006a.zlt.1234", false, false},   {"0001006a.zlt.", false, false},
        {"0001006a.zlt.x", false, false},      {"0001006a.pkt", false, false},
        {"0001006g.zls", false, false},        {"../0001006.zls", false, false},
        {"0001006a.zl", false, false},         {"0001006a.zlt.zep42", false, true},
        {"0001006a.zlt.3.zep42", false, true}, {"0001006a.zlt.zep", false, false},
        {"0001006a.pkt.zep42", false, false},  {"readme.txt", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_league_inbound_name(c.name), c.inbound) << c.name;
        EXPECT_EQ(is_league_claim_name(c.name), c.claim) << c.name;
    }
}

}  // namespace
