/*
 * Opens descriptors of several kinds through open_door32_line() and checks the class of the port
 * that comes back. A connected stream socket must give a TelnetPort and a pseudo-terminal a
 * SerialPort, under comm types 1 and 2 alike; the other kinds must give a null pointer. Each port
 * is destroyed before its descriptor is looked at again, because the descriptor belongs to the BBS
 * and has to outlive the port.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "comm/drivers.h"
#include "comm/serial_port_posix.h"
#include "comm/telnet_port_posix.h"
#include "driver_test_util.h"
#include "support/door32_line.h"
#include "support/temp_dir.h"

namespace {

enum class Want { none, telnet, serial };

// Each row makes a descriptor of some kind and says which driver DOOR32.SYS
// comm types 1 and 2 get on it.
TEST(OpenDoor32Port, TheDescriptorDecidesTheDriver) {
    TempDir dir;
    dir.write("file", "x");
    struct Row {
        const char* name;
        std::function<int()> make;
        Want want;
    } table[] = {
        {"connected socket",
         [] {
             // Static, so that the pair outlives the lambda: a local one would close both ends on
             // return and hand back a dead descriptor.
             static SocketPair p;
             return p.fd[0];
         },
         Want::telnet},
        {"pseudo-terminal",
         [] {
             static PtyPair p;
             return p.slave;
         },
         Want::serial},
        {"not open", [] { return 4000; }, Want::none},
        {"regular file", [&] { return ::open(dir.file("file").c_str(), O_RDWR | O_CLOEXEC); },
         Want::none},
        {"/dev/null", [] { return ::open("/dev/null", O_RDWR | O_CLOEXEC); }, Want::none},
        {"pipe",
         [] {
             int p[2];
             return ::pipe2(p, O_CLOEXEC) == 0 ? p[0] : -1;
         },
         Want::none},
        {"listening socket",
         [] {
             const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
             sockaddr_in a{};
             a.sin_family = AF_INET;
             a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
             ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
             ::listen(s, 1);
             return s;
         },
         Want::none},
        {"datagram socket",
         [] {
             // Connected, but not a stream, so being a connected socket is not enough.
             int p[2];
             return ::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, p) == 0 ? p[0] : -1;
         },
         Want::none},
    };
    for (const Row& row : table) {
        // Made once for both comm types, so for the socket and the terminal the second pass also
        // needs the first port to have left the descriptor open.
        const int fd = row.make();
        for (int comm_type : {1, 2}) {
            SCOPED_TRACE(testing::Message() << row.name << ", comm type " << comm_type);
            auto port = open_door32_line(comm_type, fd);
            switch (row.want) {
                case Want::none:
                    EXPECT_EQ(port, nullptr);
                    break;
                case Want::telnet:
                    ASSERT_NE(port, nullptr);
                    EXPECT_NE(dynamic_cast<TelnetPort*>(port.get()), nullptr);
                    EXPECT_TRUE(port->carrier());
                    break;
                case Want::serial:
                    ASSERT_NE(port, nullptr);
                    EXPECT_NE(dynamic_cast<SerialPort*>(port.get()), nullptr);
                    EXPECT_TRUE(port->carrier());
                    break;
            }
            port.reset();
            if (row.want != Want::none) {
                EXPECT_TRUE(fd_open(fd)) << "the BBS's descriptor stays open";
            }
        }
    }
}

TEST(OpenDoor32Port, OtherCommTypesAndBadHandlesGiveNothing) {
    SocketPair p;
    EXPECT_EQ(open_door32_line(3, p.fd[0]), nullptr);
    EXPECT_EQ(open_door32_line(2, -2), nullptr);
    // The low 32 bits of 2^40 are all zero, so a handle cut down to int would turn into descriptor
    // 0 instead of being refused.
    EXPECT_EQ(open_door32_line(2, std::int64_t{1} << 40), nullptr);
}

}  // namespace
