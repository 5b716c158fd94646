// StdioPort: the driver for a caller on the door's standard streams, the way a
// BBS runs a "stdio door": the caller's keys arrive on standard input and the
// door's bytes go out on standard output, usually one pseudo-terminal, or two
// pipes. It also serves a socket that a BBS proxies with telnet already
// decoded (both streams are then that socket).
//
// The bytes pass exactly as the game sends them (no telnet processing: the
// BBS in front does that). A terminal is switched to raw eight-bit mode and
// put back when the driver lets go. End of file or an error on either stream
// is a hang-up; carrier holds until then. Only the two descriptors given are
// used, and neither is ever closed: they belong to the BBS.
#pragma once

#include <termios.h>

#include <cstdint>

#include "comm/queued_port_posix.h"

/// Whether descriptors `in_fd` and `out_fd` can carry a caller: open for
/// reading and writing respectively, and each a terminal, a pipe or a socket
/// (not /dev/null, a file or a directory).
bool stdio_streams_usable(int in_fd, int out_fd);

class StdioPort : public QueuedPort {
  public:
    /// The streams to use; the door passes 0 and 1.
    explicit StdioPort(int in_fd = 0, int out_fd = 1) : in_given_(in_fd), out_given_(out_fd) {}
    ~StdioPort() override;

    // CallerPort.
    /// True until end of file, an I/O error or a hang-up on either stream.
    bool carrier() override;
    CommHandle get_handle() override { return in_given_; }
    /// Lets go of the streams (they stay open for the BBS).
    void close() override { release(); }

    // The streams.
    /// Adopts the streams (the handle is not looked at: the streams are fixed
    /// at construction). `open_failed` when they cannot carry a caller.
    void open_handle(CommHandle handle) override;
    /// The modem status a serial line would show: bit 7 the carrier.
    void get_modem_status(std::uint8_t& line_status, std::uint8_t& modem_status);
    void resume(bool reopen) override;

    /// Sends what is queued for a moment, stops the workers and restores the
    /// terminal settings and descriptor flags.
    void release();

  protected:
    int output_fd() const override { return out_stream_.fd; }
    int input_fd() const override { return in_stream_.fd; }
    void on_program_exit() override { release(); }

  private:
    /// One stream as the workers use it: a private non-blocking reopen of
    /// the same pipe or terminal where the system allows it, else the given
    /// descriptor switched to non-blocking (and switched back at the end).
    struct Stream {
        int given = -1;
        int fd = -1;
        bool own_fd = false;
        int saved_flags = -1;
        termios saved_tty{};
        bool tty_saved = false;
    };
    bool adopt(Stream& s, int fd, bool for_reading, bool make_terminal_raw);
    void restore(Stream& s);

    int in_given_, out_given_;
    Stream in_stream_, out_stream_;
    bool adopted_ = false;
};
