// The league on a POSIX system: two nodes (processes) collecting at once,
// and a symbolic link in the inbound.
#include <gtest/gtest.h>

#include "league/league_fixture.h"
#include "support/fork_children.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/folder.h"
#include "text/game_files.h"

namespace {

using namespace league_test;

TEST_F(League, TwoNodesCollectingAtOnceTakeEachFileOnce) {
    // Twelve of the hub's standings in a row, as a mailer delivers them.
    league_send_board(hub.ctx(), false);
    league_merge(hub.ctx());
    // Each merge writes the same outgoing path, so its file must be copied into a's inbound before
    // the next round replaces it. The names run from the bare one at i = 0 to the suffix .11 at i
    // = 11, which keeps twelve separate files.
    for (int i = 0; i < 12; ++i) {
        league_merge(hub.ctx({2026, 12, 25, 6, 0, i, 0, 0}));
        const std::string next = hub.read("game/league/out/0015000100c80000/00010064.zlt");
        a.put_inbound(i == 0 ? "00010064.zlt" : "00010064.zlt." + std::to_string(i), next);
    }
    ASSERT_TRUE(run_in_child_processes(2, [&](int) {
        league_collect(a.ctx());
        return true;
    }));
    const std::string log = a.read(std::string("game/") + game_file::door_log);
    int taken = 0;
    // A file taken by both nodes would make this 13, and one skipped 11. The shared log is counted
    // because the children's own results are dropped in their processes.
    for (std::size_t at = log.find("took "); at != std::string::npos;
         at = log.find("took ", at + 1))
        ++taken;
    EXPECT_EQ(taken, 12) << log;
    EXPECT_EQ(log.find("refused"), std::string::npos) << log;
    EXPECT_TRUE(a.files("in").empty());
}

TEST_F(League, ALinkInTheInboundIsNeverFollowed) {
    // The link's name has the form of a board's file, so the name alone does not keep it out.
    fs::create_symlink(a.root + "/game/scores.dat", a.root + "/in/00010064.zls");
    const std::string scores = a.read(std::string("game/") + game_file::players);
    const LeagueRun run = league_collect(a.ctx());
    EXPECT_EQ(run.accepted + run.refused, 0);
    EXPECT_EQ(a.files("in"), std::vector<std::string>{"00010064.zls"});
    EXPECT_EQ(a.read(std::string("game/") + game_file::players), scores);
    EXPECT_FALSE(fs::exists(a.root + "/game/league/refused"));
}

// A busy flag of this program's says which process holds it: one whose
// process has ended on this machine is taken over at once, however young;
// one whose process runs, or of another machine, is left alone.
TEST_F(League, ABusyFlagWhoseProcessHasEndedIsTakenOverAtOnce) {
    const pid_t ended = fork();
    ASSERT_GE(ended, 0);
    if (ended == 0) _exit(0);
    // The child must be reaped here: until then it stays a zombie whose process id still exists,
    // and the first case would not see an ended process.
    ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
    // This child sleeps until the SIGKILL at the end of the test, which keeps its process id in
    // use through the cases.
    const pid_t running = fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        pause();
        _exit(0);
    }
    struct Case {
        const char* name;
        std::string text;
        bool taken;
    };
    const std::string here = "zepboard " + machine_name();
    // Each flag is freshly written, so age cannot explain a takeover. The last two cases carry the
    // ended process's id as well: the id counts only beside this program's name and this
    // machine's.
    const Case cases[] = {
        {"its process has ended", std::to_string(ended) + "\n" + here + "\n", true},
        {"its process runs", std::to_string(running) + "\n" + here + "\n", false},
        {"of another machine",
         std::to_string(ended) + "\nzepboard another-" + machine_name() + "\n", false},
        {"another program's, with the pid alone", std::to_string(ended) + "\n", false},
    };
    const std::string flag = a.root + "/out/00010064.bsy";
    int day = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(a.root + "/out/00010064.flo");
        std::ofstream(flag, std::ios::binary) << c.text;
        // The last two cases name the same ended process as the first, so a search from the start
        // of the log would find the first case's line again.
        const std::size_t logged_before = a.read(std::string("game/") + game_file::door_log).size();
        const LeagueRun run = league_send_board(a.ctx({2026, 12, day++, 5, 0, 0, 0, 0}), true);
        EXPECT_EQ(run.queued, c.taken ? 1 : 0);
        EXPECT_EQ(run.busy, c.taken ? 0 : 1);
        EXPECT_EQ(a.has("out/00010064.flo"), c.taken);
        EXPECT_EQ(a.read("out/00010064.bsy"), c.taken ? "" : c.text);
        const bool logged = a.read(std::string("game/") + game_file::door_log)
                                .find("took over the busy flag " + flag + " (left by process " +
                                          std::to_string(ended) + ", which has ended)",
                                      logged_before) != std::string::npos;
        EXPECT_EQ(logged, c.taken);
        fs::remove(flag);
    }
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
}

}  // namespace
