// A connected loopback TCP pair: the door's end (a socket the door is given,
// as a BBS hands over its caller's) and the far end (the caller's client, or
// the BBS that proxies for them). Either is -1 when the pair could not be
// made; the destructor closes what is still open.
#pragma once

struct Loopback {
    int door = -1, far = -1;
    Loopback();
    ~Loopback();
    Loopback(const Loopback&) = delete;
    Loopback& operator=(const Loopback&) = delete;
};

/// A socket connected to `port` on 127.0.0.1 (blocking), or -1 when nothing
/// listens there.
int connect_loopback(int port);
