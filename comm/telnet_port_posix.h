// TelnetPort: the driver for a caller on a connected TCP socket that the BBS
// hands over. It announces echo, binary and suppress-go-ahead, answers the
// client's option negotiation, removes every telnet command from the input
// and doubles byte 255 on the way out.
//
// Everything that goes on the socket - the game's data and the protocol
// answers - passes through one send buffer under one lock, and every write
// to the socket is made under that lock (by the game thread as it sends, the
// reader as it answers, the writer for what the socket could not take at
// once), so an answer can never land inside the data (or between the two
// halves of a doubled 255). The socket belongs to the BBS: the
// door neither shuts it down nor closes it, except through close().
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "comm/queued_port_posix.h"
#include "comm/telnet_protocol.h"

class TelnetPort : public QueuedPort {
  public:
    TelnetPort() = default;
    ~TelnetPort() override;

    // CallerPort.
    /// True until the peer closes the connection or the socket fails.
    bool carrier() override;
    CommHandle get_handle() override { return socket_; }
    /// Stops the workers, shuts the socket down both ways and closes it.
    void close() override;

    // The socket.
    /// Adopts the connected socket and announces the options.
    void open_handle(CommHandle handle) override;
    /// Starts the workers on the adopted socket; returns whether they run.
    bool open_port(int port);
    /// The modem status a serial line would show: bit 7 the carrier.
    void get_modem_status(std::uint8_t& line_status, std::uint8_t& modem_status);
    /// Off: close(); on: nothing.
    void set_dtr(bool on);
    void resume(bool reopen) override;

    /// Lets go of the socket without closing it: sends what is queued for a
    /// moment and stops the workers.
    void release();

  protected:
    std::int32_t unsent_bytes() override;
    bool push_output() override;
    int output_fd() const override { return socket_; }
    int input_fd() const override { return socket_; }
    /// Receives without waiting (the BBS's socket may be a blocking one).
    ssize_t receive(std::uint8_t* buf, std::size_t size) override;
    /// Takes the telnet commands out of the bytes received, queues the
    /// caller's data and sends the answers.
    void received(const std::uint8_t* data, std::int32_t count) override;
    void on_program_exit() override { release(); }

  private:
    /// Sends what the send buffer holds; false when the socket would block.
    bool flush_wire();

    int socket_ = -1;
    int saved_no_delay_ = -1;                   // TCP_NODELAY as found, to put back (-1: not TCP)
    TelnetDecoder decoder_;                     // under read_mutex_
    std::vector<std::uint8_t> data_, replies_;  // under read_mutex_

    std::mutex send_mutex_;            // guards wire_ and every write to the socket
    std::vector<std::uint8_t> wire_;   // escaped data and answers not yet sent
    std::size_t wire_sent_ = 0;        // bytes at the front of wire_ already sent
    std::vector<std::uint8_t> chunk_;  // queue bytes on their way (under out_mutex_)
};
