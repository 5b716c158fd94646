#include "support/loopback.h"

#include <netinet/in.h>

#include <sys/socket.h>
#include <unistd.h>
#include <cstdint>

Loopback::Loopback() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port left at 0 in the zeroed address lets the kernel pick a free one, and getsockname
    // writes it back into a for the connect below.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (listener >= 0) ::close(listener);
        return;
    }
    far = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The listener's backlog completes this connect before accept4 runs, so one thread can make
    // both ends.
    if (far >= 0 && ::connect(far, reinterpret_cast<sockaddr*>(&a), len) == 0)
        door = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
}

Loopback::~Loopback() {
    if (door >= 0) ::close(door);
    if (far >= 0) ::close(far);
}

int connect_loopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}
