// The league on a POSIX system: two nodes (processes) collecting at once,
// and a symbolic link in the inbound.
#include <gtest/gtest.h>

#include "league/league_fixture.h"
#include "support/fork_children.h"

namespace {

using namespace league_test;

TEST_F(League, TwoNodesCollectingAtOnceTakeEachFileOnce) {
    // Twelve of the hub's standings in a row, as a mailer delivers them.
    league_send_board(hub.ctx(), false);
    league_merge(hub.ctx());
    for (int i = 0; i < 12; ++i) {
        league_merge(hub.ctx({2026, 12, 25, 6, 0, i, 0, 0}));
        const std::string next = hub.read("game/league/out/0015000100c80000/00010064.zlt");
        a.put_inbound(i == 0 ? "00010064.zlt" : "00010064.zlt." + std::to_string(i), next);
    }
    ASSERT_TRUE(run_in_child_processes(2, [&](int) {
        league_collect(a.ctx());
        return true;
    }));
    const std::string log = a.read("game/zepboard.log");
    int taken = 0;
    for (std::size_t at = log.find("took "); at != std::string::npos;
         at = log.find("took ", at + 1))
        ++taken;
    EXPECT_EQ(taken, 12) << log;
    EXPECT_EQ(log.find("refused"), std::string::npos) << log;
    EXPECT_TRUE(a.files("in").empty());
}

TEST_F(League, ALinkInTheInboundIsNeverFollowed) {
    fs::create_symlink(a.root + "/game/scores.dat", a.root + "/in/00010064.zls");
    const std::string scores = a.read("game/scores.dat");
    const LeagueRun run = league_collect(a.ctx());
    EXPECT_EQ(run.accepted + run.refused, 0);
    EXPECT_EQ(a.files("in"), std::vector<std::string>{"00010064.zls"});
    EXPECT_EQ(a.read("game/scores.dat"), scores);
    EXPECT_FALSE(fs::exists(a.root + "/game/league/refused"));
}

}  // namespace
