// ZEP-BBS given a caller's socket the way a BBS hands one over (DOOR32.SYS
// comm type 2), and callers whose programs misbehave on the line: a terminal
// reply that never ends, keys typed far ahead of a hang-up, a cursor-position
// answer that comes late and in pieces. What the caller's terminal shows, how
// soon the door ends, its log and the saved player are looked at.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/caller_line.h"
#include "support/child_process.h"
#include "support/drop_file_text.h"
#include "support/loopback.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"
#include "text/game_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStepMs = 15000;
// A lost carrier ends the door after its three-second notice.
constexpr int kHangUpMs = 10000;
// The descriptor the door is given the caller's socket on.
constexpr int kSocketFd = 5;

const std::string kIacSb = byte_string({255, 250});
const std::string kIacSe = byte_string({255, 240});

class SocketDoor : public ::testing::Test {
  protected:
    /// Starts the door on the loopback socket; `settings` is zep-bbs.cfg.
    void start_door(Answers answers = Answers::never, const std::string& settings = "",
                    int door_send_buffer = 0) {
        ASSERT_GE(net.door, 0);
        if (door_send_buffer > 0) {
            ::setsockopt(net.door, SOL_SOCKET, SO_SNDBUF, &door_send_buffer,
                         sizeof door_send_buffer);
        }
        copy_staged_game(game.path());
        fs::create_directories(game.file("node1"));
        game.write("node1/door32.sys", Door32Sys{.comm_type = "2",
                                                 .handle = std::to_string(socket_fd),
                                                 .real_name = "Line Tester",
                                                 .alias = "Liner"}
                                           .text("\n"));
        if (!settings.empty()) game.write(game_file::settings, settings);
        ChildOptions o;
        o.argv = {game.file("ZEP-BBS"), game.file("node1/door32.sys")};
        o.working_dir = game.path();
        o.streams = ChildOptions::Streams::null;
        o.inherit = {{net.door, socket_fd}};
        if (socket_fd == 0) o.inherit.push_back({net.door, 1});  // as standard input and output
        std::string error;
        ASSERT_TRUE(door.start(o, &error)) << error;
        ::close(net.door);  // the door holds the caller's socket now
        net.door = -1;
        caller_fd = net.far;
        line = std::make_unique<SocketCallerLine>(net.far, Client::syncterm, 80, 25,
                                                  VtermScreen::Input::cp437, answers);
        net.far = -1;
        ASSERT_TRUE(line->send_raw(connect_burst(Client::syncterm)));
    }

    // The prompt itself ("Press Any Key --"), not the ranking's "Press Any
    // Key To Abort!" after a quit: a key there would cut the ranking short.
    void press_any_key() {
        ASSERT_TRUE(line->see_new("Press Any Key --")) << line->text();
        ASSERT_TRUE(line->type(" "));
        ASSERT_TRUE(line->gone("Press Any Key --")) << line->text();
    }

    // A new player sets up "Wire Board" and reaches the main menu.
    void play_to_menu() {
        ASSERT_NO_FATAL_FAILURE(press_any_key());
        ASSERT_TRUE(line->see_new("Do you want to set up a Zep-BBS")) << line->text();
        ASSERT_TRUE(line->type("Y"));
        ASSERT_TRUE(line->see_new("Setting up your new BBS")) << line->text();
        ASSERT_TRUE(line->type("Wire Board\r"));
        ASSERT_TRUE(line->see_new("Your name as a sysop")) << line->text();
        ASSERT_TRUE(line->type("Wiry\r"));
        ASSERT_NO_FATAL_FAILURE(press_any_key());
        ASSERT_TRUE(line->see_new("ontinue Game")) << line->text();
        ASSERT_TRUE(line->type("C"));
        ASSERT_TRUE(line->answer_to_main_menu()) << "no main menu: " << line->text();
        // The whole menu: the door puts the cursor at its prompt last (a
        // pause of the door under load is not its end).
        const VtermScreen& screen = line->screen();
        ASSERT_TRUE(line->until([&] {
            return screen.cursor_row() == 13 && screen.cursor_col() == 56;
        })) << line->text();
    }

    std::vector<std::string> events() const { return log_events(game.read(game_file::door_log)); }

    int socket_fd = kSocketFd;  // the descriptor the door gets the socket on
    TempDir game;
    Loopback net;
    ChildProcess door;
    std::unique_ptr<SocketCallerLine> line;
    int caller_fd = -1;  // owned by `line`
};

// A BBS that hands the caller's socket over as the door's standard input
// and output (DOOR32.SYS handle 0): the door speaks telnet on it, and its
// log names that channel, not the standard streams.
TEST_F(SocketDoor, ASocketOnDescriptorZeroIsLoggedAsTelnet) {
    socket_fd = 0;
    ASSERT_NO_FATAL_FAILURE(start_door());
    ASSERT_NO_FATAL_FAILURE(press_any_key());
    ASSERT_TRUE(line->see_new("Do you want to set up a Zep-BBS")) << line->text();
    const std::vector<std::string> log = events();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front().rfind("node 1 Line Tester (Liner): session start: telnet, ", 0), 0u)
        << log.front();
    line.reset();  // hangs up
    EXPECT_TRUE(door.wait_exit(kStepMs + kHangUpMs).has_value());
}

// A terminal-type reply of 10 KB that never sends IAC SE: none of it is
// typed at the main menu (its X keys toggled the expert menu thousands of
// times), and once it ends the caller plays on.
TEST_F(SocketDoor, AReplyThatNeverEndsTypesNothing) {
    ASSERT_NO_FATAL_FAILURE(start_door());
    ASSERT_NO_FATAL_FAILURE(play_to_menu());
    ASSERT_TRUE(line->quiet());
    const std::size_t before = line->received().size();
    ASSERT_TRUE(line->send_raw(kIacSb + byte_string({24, 0}) + std::string(10241, 'X')));
    ASSERT_TRUE(line->quiet(500));
    EXPECT_EQ(line->received().size(), before) << line->received().substr(before, 400);
    EXPECT_TRUE(line->screen().contains("[Q]uit")) << line->text();
    // Keys inside the reply are part of it; after its end they count.
    ASSERT_TRUE(line->send_raw("Q" + kIacSe + "Q"));
    ASSERT_NO_FATAL_FAILURE(press_any_key());
    const auto end = door.wait_exit(kStepMs);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(*end, (ChildExit{true, 0, 0}));
    EXPECT_EQ(line->received().find("Turn menu ON"), std::string::npos);
    EXPECT_EQ(events().back(), "node 1 Line Tester (Liner) as Wiry: session end: quit");
}

// A caller with a small receive buffer sends "?" (a redraw of the menu) for
// a few seconds without reading, then goes quiet: the door's sends soon find
// no room, and once the line has taken nothing for the inactivity limit the
// session ends as for a silent caller, saved and logged as inactivity (it
// was alive for good, keys still queued, until the caller closed).
TEST_F(SocketDoor, ACallerWhoStopsReadingIsEndedAtTheInactivityLimit) {
    constexpr int kLimitS = 30;  // the shortest the setting allows
    ASSERT_NO_FATAL_FAILURE(
        start_door(Answers::never, "inactivity = " + std::to_string(kLimitS) + "\n", 16384));
    ASSERT_NO_FATAL_FAILURE(play_to_menu());
    ASSERT_TRUE(line->quiet());
    int small = 4096;
    ::setsockopt(caller_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    const auto flood = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - flood < std::chrono::seconds(3)) {
        ::send(caller_fd, "?", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto end = door.wait_exit((kLimitS + 60) * 1000);
    ASSERT_TRUE(end.has_value()) << "the door still waits on a caller who does not read";
    // The line took nothing from some time in the flood on: never sooner.
    EXPECT_GE(std::chrono::steady_clock::now() - flood, std::chrono::seconds(kLimitS));
    EXPECT_EQ(*end, (ChildExit{true, 0, 0}));
    EXPECT_EQ(events().back(), "node 1 Line Tester (Liner) as Wiry: session end: inactivity");
    EXPECT_NE(game.read(game_file::players).find("Wire Board"), std::string::npos);
}

class SocketDoorLateAnswer : public SocketDoor, public ::testing::WithParamInterface<int> {};

// A terminal that answers the door's cursor-position question only after
// the door gave up waiting, and whose answer then comes in two pieces apart:
// wherever it is cut, no byte of it is a key (the first prompt takes any key).
TEST_P(SocketDoorLateAnswer, IsNoKeyWhereverItIsCut) {
    const auto cut = static_cast<std::size_t>(GetParam());
    ASSERT_NO_FATAL_FAILURE(start_door(Answers::held));
    ASSERT_TRUE(line->see_new("Press Any Key")) << line->text();
    ASSERT_TRUE(line->quiet());
    const std::string answer = line->take_held_answers();
    ASSERT_EQ(answer, "\x1b[1;1R");
    ASSERT_TRUE(line->send(answer.substr(0, cut)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(line->send(answer.substr(cut)));
    ASSERT_TRUE(line->quiet(500));
    EXPECT_TRUE(line->screen().contains("Press Any Key")) << line->text();
    ASSERT_NO_FATAL_FAILURE(press_any_key());
    EXPECT_TRUE(line->see_new("Do you want to set up a Zep-BBS")) << line->text();
}

INSTANTIATE_TEST_SUITE_P(AfterByte, SocketDoorLateAnswer, ::testing::Range(1, 6));

struct TypeAhead {
    const char* name;
    std::size_t bytes;  // "?" keys typed ahead, before the quit keys
};

void PrintTo(const TypeAhead& t, std::ostream* os) {
    *os << t.name;
}

class SocketDoorTypeAhead : public SocketDoor, public ::testing::WithParamInterface<TypeAhead> {};

// A caller's program sends a file of keys, ending with the quit, and hangs
// up its sending side at once while it still reads what comes (as a piped
// client does). Once the caller is gone the door takes no more of the keys:
// it keeps the player and logs the hang-up within moments (25 KB of them
// played on for 52 s and ended as a quit). More keys than the door's input
// queue holds leave the end of the connection behind those still unread.
TEST_P(SocketDoorTypeAhead, NoKeyIsTakenAfterTheHangUp) {
    const TypeAhead& t = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_door());
    ASSERT_NO_FATAL_FAILURE(play_to_menu());
    ASSERT_TRUE(line->quiet());
    // "?" redraws the menu; "Q" and a key at its goodbye end the game.
    const std::string keys = std::string(t.bytes, '?') + "Q ";
    std::size_t sent = 0;
    while (sent < keys.size()) {
        const ssize_t n =
            ::send(caller_fd, keys.data() + sent, keys.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(sent, keys.size());
    const auto hung_up = std::chrono::steady_clock::now();
    ASSERT_EQ(::shutdown(caller_fd, SHUT_WR), 0);
    std::optional<ChildExit> end;
    while (!(end = door.wait_exit(0)) &&
           std::chrono::steady_clock::now() - hung_up < std::chrono::milliseconds(kHangUpMs))
        line->pump(50);
    ASSERT_TRUE(end.has_value()) << "the door played on after the hang-up";
    EXPECT_LT(std::chrono::steady_clock::now() - hung_up, std::chrono::seconds(6));
    EXPECT_EQ(*end, (ChildExit{true, 0, 0}));
    EXPECT_EQ(events().back(), "node 1 Line Tester (Liner) as Wiry: session end: hang-up");
    EXPECT_NE(game.read(game_file::players).find("Wire Board"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Ways, SocketDoorTypeAhead,
                         ::testing::Values(TypeAhead{"TwentyFiveKilobytes", 25 * 1024},
                                           TypeAhead{"MoreThanTheInputQueue", 64 * 1024}),
                         [](const ::testing::TestParamInfo<TypeAhead>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
