// Several nodes at once through the loopback telnet front end, as a sysop
// runs it in a terminal: the callers play on their own nodes and nothing of
// any door ever reaches the front end's terminal.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/caller_line.h"
#include "support/child_process.h"
#include "support/loopback.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStepMs = 15000;
constexpr int kHangUpMs = 10000;

// The loopback front end run by a sysop in a terminal: every node's door
// gets its standard streams away from that terminal, so two callers playing
// at once never draw over the front end's log or over each other.
TEST(SeveralNodes, DoorsNeverDrawOnTheFrontEndsTerminal) {
    TempDir game;
    copy_staged_game(game.path());
    ChildProcess front;
    ChildOptions o;
    o.argv = {game.file("zep-telnetd"), "--port", "0", "--game-dir", game.path()};
    o.working_dir = game.path();
    o.screen_input = VtermScreen::Input::utf8;
    o.cols = 240;  // wide enough that no log line wraps
    ASSERT_TRUE(front.start(o));
    const int port = front.wait_for_port("listening on ", kStepMs);
    ASSERT_GT(port, 0) << front.output();

    std::vector<std::unique_ptr<SocketCallerLine>> callers;
    for (const std::string name : {"Ann One", "Bob Two"}) {
        const int fd = connect_loopback(port);
        ASSERT_GE(fd, 0);
        auto c = std::make_unique<SocketCallerLine>(fd, Client::putty, 80, 25);
        ASSERT_TRUE(c->send_raw(connect_burst(Client::putty)));
        ASSERT_TRUE(c->see("Enter your name:")) << c->text();
        ASSERT_TRUE(c->type(name + "\r\n"));
        ASSERT_TRUE(c->see_new("Press Any Key")) << c->text();
        callers.push_back(std::move(c));
    }
    // Both play on: each sees their own game, with their own node's drop file.
    for (auto& c : callers) {
        ASSERT_TRUE(c->type(" "));
        ASSERT_TRUE(c->see_new("Do you want to set up a Zep-BBS")) << c->text();
    }
    EXPECT_TRUE(fs::exists(game.file("nodes/1/door32.sys")));
    EXPECT_TRUE(fs::exists(game.file("nodes/2/door32.sys")));
    for (auto& c : callers) c->hang_up();
    ASSERT_TRUE(front.wait_until(
        [&] {
            const std::string& out = front.output();
            return out.find("Ann One done") != std::string::npos &&
                   out.find("Bob Two done") != std::string::npos;
        },
        kHangUpMs))
        << front.output();

    // The sysop's terminal holds the front end's own lines and nothing else:
    // no game screen, no status line, no colour or cursor sequence.
    for (int row = 1; row <= front.screen()->rows(); ++row) {
        const std::string text = front.screen()->row_text(row);
        EXPECT_TRUE(text.empty() || text.rfind("zep-telnetd: ", 0) == 0) << row << ": " << text;
    }
    EXPECT_EQ(front.output().find('\x1b'), std::string::npos) << front.output();
    ASSERT_TRUE(front.send_signal(SIGTERM));
    EXPECT_TRUE(front.wait_exit(kStepMs).has_value());
}

}  // namespace
