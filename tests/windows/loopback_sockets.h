// A connected pair of TCP sockets on the loopback interface, for the Windows
// tests that play a caller's client against a driver.
#pragma once

#include <winsock2.h>

#include "comm/telnet_port_win32.h"

struct LoopbackSockets {
    SOCKET door = INVALID_SOCKET;    // the accepted end, as a BBS hands it over
    SOCKET client = INVALID_SOCKET;  // the caller's side
};

/// Both ends, or both INVALID_SOCKET when the pair cannot be made. The
/// caller owns what it gets.
inline LoopbackSockets connect_loopback() {
    LoopbackSockets pair;
    if (!start_windows_sockets()) return pair;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    int len = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            pair.door = accept(listener, nullptr, nullptr);
            pair.client = client;
        } else {
            closesocket(client);
        }
    }
    closesocket(listener);
    if (pair.door == INVALID_SOCKET && pair.client != INVALID_SOCKET) {
        closesocket(pair.client);
        pair.client = INVALID_SOCKET;
    }
    return pair;
}
