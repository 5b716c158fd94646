// Which driver a DOOR32.SYS handle gets on Windows: what the handle really is
// decides, and anything that is no caller's connection is refused.
#include <gtest/gtest.h>
#include <winsock2.h>

#include <memory>
#include <string>

#include "comm/drivers.h"
#include "comm/serial_port_win32.h"
#include "comm/telnet_port_win32.h"
#include "support/door32_line.h"
#include "support/temp_dir.h"

namespace {

// SOCKET is an unsigned integer, so static_cast is enough here; the file and pipe handles in the
// table are pointers and need reinterpret_cast.
std::int64_t as_number(SOCKET s) {
    return static_cast<std::int64_t>(s);
}

TEST(Door32Ports, TheHandleDecidesTheDriver) {
    ASSERT_TRUE(start_windows_sockets());
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    // bind was given port 0, which lets the system pick a free port; this writes the chosen one
    // back into addr for connect to use.
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The listening queue completes the connection before accept is called, so a single thread can
    // play both ends.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    SOCKET door = accept(listener, nullptr, nullptr);
    SOCKET unconnected = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);

    TempDir dir;
    dir.write("plain.txt", "not a connection");
    HANDLE file = CreateFileA((dir.path() + "\\plain.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HANDLE pipe_read = nullptr, pipe_write = nullptr;
    ASSERT_TRUE(CreatePipe(&pipe_read, &pipe_write, nullptr, 0));

    enum class Want { telnet, refused };
    struct Case {
        const char* what;
        int comm_type;
        std::int64_t handle;
        Want want;
    };
    // The comm type does not pick the driver: 1 and 2 both give the connected socket a telnet
    // port, while 3 refuses that same socket.
    const Case cases[] = {
        {"connected socket", 2, as_number(door), Want::telnet},
        {"connected socket named serial", 1, as_number(door), Want::telnet},
        {"listening socket", 2, as_number(listener), Want::refused},
        {"socket never connected", 2, as_number(unconnected), Want::refused},
        {"disk file", 1, reinterpret_cast<std::intptr_t>(file), Want::refused},
        {"pipe", 1, reinterpret_cast<std::intptr_t>(pipe_read), Want::refused},
        {"handle 0", 2, 0, Want::refused},
        {"handle -1", 2, -1, Want::refused},
        {"a number that is no handle", 2, 123456, Want::refused},
        {"comm type 3", 3, as_number(door), Want::refused},
    };
    // Each port is destroyed at the end of its pass, yet three rows use the same door socket. A
    // port must therefore leave its socket open when it goes, or the second row would find no
    // connection.
    for (const Case& c : cases) {
        std::unique_ptr<CallerPort> port = open_door32_line(c.comm_type, c.handle);
        if (c.want == Want::telnet) {
            // Asserted, not expected, because the next checks dereference the port.
            ASSERT_NE(port, nullptr) << c.what;
            EXPECT_NE(dynamic_cast<TelnetPort*>(port.get()), nullptr) << c.what;
            EXPECT_TRUE(port->carrier()) << c.what;
        } else {
            EXPECT_EQ(port, nullptr) << c.what;
        }
    }
    // The client end has to stay open until the loop is over, since carrier() is expected to
    // report a live connection. The test itself closes the handles it opened.
    CloseHandle(file);
    CloseHandle(pipe_read);
    CloseHandle(pipe_write);
    closesocket(unconnected);
    closesocket(client);
    closesocket(door);
    closesocket(listener);
}

}  // namespace
