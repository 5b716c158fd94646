// TelnetPort on Windows: the driver for a caller on the connected TCP socket
// a BBS hands over in DOOR32.SYS. It announces echo, binary and
// suppress-go-ahead, answers the client's option negotiation, removes every
// telnet command from the input and doubles byte 255 on the way out.
//
// Everything that goes on the socket - the game's escaped data and the
// protocol answers - passes through one send buffer under one lock and is
// written by the writer thread alone: an answer never lands inside the data,
// and a partial send continues exactly where it stopped, so the two bytes of
// a doubled 255 are never split and resent. The socket belongs to the BBS:
// the door neither shuts it down nor closes it, except through close().
//
// The reader reads the socket whenever bytes come, whether or not the game
// asks for them: it sleeps on an event the socket signals (bytes, the peer
// closing) and the workers' stop event. While it watches, the socket is
// non-blocking; the reader makes it blocking again when it ends. A full input
// queue does not stop it: it reads up to kReadAhead bytes more, held behind
// the queue, so that a caller who typed far ahead and hung up is seen gone
// at once (a socket tells its close only once the bytes before it are read).
#pragma once

#include <winsock2.h>

#include <vector>

#include "comm/queued_port_win32.h"
#include "comm/telnet_protocol.h"

class TelnetPort : public Win32QueuedPort {
  public:
    TelnetPort();
    ~TelnetPort() override;

    // CallerPort.
    /// True until the peer closes the connection or the socket fails.
    bool carrier() override;
    CommHandle get_handle() override { return static_cast<CommHandle>(socket_); }
    /// Stops the workers, shuts the socket down both ways and closes it.
    void close() override;

    // The socket.
    /// Adopts the socket: starts the sockets library (once per program) and
    /// the workers, then announces the door's options.
    void open_handle(CommHandle handle) override;
    /// Starts the workers on the adopted socket; returns whether they run.
    bool open_port(int port);
    /// Line status 0; modem status 8, plus 128 while connected.
    void get_modem_status(std::uint8_t& line_status, std::uint8_t& modem_status);
    /// Off: close(); on: nothing.
    void set_dtr(bool on);
    void suspend(bool close_too) override;
    void resume(bool reopen) override;

    /// How many bytes one receive takes at most.
    static constexpr int kReceiveChunk = 1024;
    /// Most bytes read ahead behind a full input queue: a hang-up behind
    /// more keys than the queue and this hold is seen once the game has
    /// taken the rest.
    static constexpr std::int32_t kReadAhead = 256 * 1024;

  protected:
    void reader_loop() override;
    void writer_loop() override;
    std::int32_t unsent_bytes() override;

  private:
    /// Sends from the send buffer what the socket takes within a moment.
    void flush_wire();
    void connection_lost();
    /// Has the socket signal socket_event_ when bytes come or the peer
    /// closes (which makes it non-blocking); false when it cannot.
    bool watch_socket();
    /// Ends the watch and makes the socket blocking again.
    void unwatch_socket();
    /// Sleeps until the socket may be read or the workers stop; false when
    /// stopping, or (unwatched) when a slice passed without bytes.
    bool wait_readable(bool watched);

    SOCKET socket_ = INVALID_SOCKET;
    std::atomic<bool> connected_{true};
    HANDLE socket_event_ = nullptr;  // manual reset: the socket has news
    TelnetDecoder decoder_;          // reader thread only

    CRITICAL_SECTION send_lock_;      // guards wire_ and every send on the socket
    std::vector<std::uint8_t> wire_;  // escaped data and answers not yet sent
    std::size_t wire_sent_ = 0;       // bytes at the front of wire_ already sent
};

/// Starts the Windows Sockets library (version 1.1) once per program and
/// adds its shutdown to the exit chain; false when it cannot start.
bool start_windows_sockets();
