// A whole DOOR32.SYS session of the Windows build, run in this process (wine
// cannot hand a socket to a child): the drop file names a connected loopback
// socket by its handle number, and the test plays the caller's telnet client
// on the other end.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "comm/telnet_port_win32.h"
#include "game/entry.h"
#include "support/temp_dir.h"
#include "windows/loopback_sockets.h"

namespace {

namespace fs = std::filesystem;

struct Connection {
    SOCKET door = INVALID_SOCKET, client = INVALID_SOCKET;
    Connection() {
        const LoopbackSockets s = connect_loopback();
        door = s.door;
        client = s.client;
    }
    ~Connection() {
        if (client != INVALID_SOCKET) closesocket(client);
        if (door != INVALID_SOCKET) closesocket(door);
    }
};

// The caller's client: reads what the door sends until `until` has arrived
// (or time runs out), then hangs up.
std::string call(SOCKET& client, const std::string& until) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(client, &readable);
        timeval wait{0, 50000};
        if (select(0, &readable, nullptr, nullptr, &wait) != 1) continue;
        char buf[4096];
        const int n = recv(client, buf, sizeof buf, 0);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    closesocket(client);
    client = INVALID_SOCKET;
    return got;
}

TEST(RemoteSession, ATelnetCallerSeesTheGameAndHangingUpEndsTheDoor) {
    Connection line;
    ASSERT_NE(line.door, INVALID_SOCKET);
    TempDir dir;
    for (const auto& entry : fs::directory_iterator(ZEP_STAGE_DIR)) {
        if (entry.path().extension() != ".exe")
            fs::copy(entry.path(), dir.file(entry.path().filename().string()));
    }
    dir.write(
        "door32.sys",
        "2\r\n" + std::to_string(static_cast<std::uint64_t>(line.door)) +
            "\r\n38400\r\nTest BBS 1.0\r\n7\r\nAda Lovelace\r\nCountess\r\n10\r\n45\r\n1\r\n1\r\n");
    ScopedChdir here(dir.path());
    BuildProfile profile = door32_profile();
    profile.change_to_program_dir = false;  // this test program's folder holds no game

    const std::string intro = "Run the busiest board in town.";
    std::string seen;
    std::thread caller([&] { seen = call(line.client, intro); });
    std::string drop_file = dir.file("door32.sys");
    char name[] = "ZEP-BBS";
    char* argv[] = {name, drop_file.data(), nullptr};
    const int exit_code = game_main(profile, 2, argv);
    caller.join();

    EXPECT_EQ(exit_code, 0);
    const std::string announcement(telnet::kAnnouncement.begin(), telnet::kAnnouncement.end());
    EXPECT_EQ(seen.substr(0, announcement.size()), announcement);
    EXPECT_NE(seen.find(intro), std::string::npos);
    EXPECT_NE(seen.find("\x1b[1;37m"), std::string::npos);  // an ANSI caller gets colour
    // The operator's status line is never sent to the caller.
    EXPECT_EQ(seen.find("Alt-Z Help"), std::string::npos);
    EXPECT_EQ(seen.find("Countess"), std::string::npos);
    // The socket stays the BBS's: the door neither shut it down nor closed it.
    int type = 0, len = sizeof type;
    EXPECT_EQ(getsockopt(line.door, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len), 0);
}

}  // namespace
