// SerialPort: the driver for a caller on a serial line or a pseudo-terminal,
// adopted from the descriptor the BBS hands over.
//
// The line is switched to raw eight-bit input and output (no echo, no line
// editing, no signals from the caller's keys, no newline translation) and put
// back as it was when the driver lets go. Carrier is the DCD modem line; a
// device without modem lines (a pseudo-terminal) has carrier until it hangs
// up. The descriptor stays open: it belongs to the BBS.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstdint>

#include "comm/queued_port_posix.h"

/// Applies a rate (11520 means 115200; negative keeps the present one), a
/// parity (E, O, M, N; anything else is N), the data bits and one stop bit to
/// `t`. False, with `t` unchanged, for a rate or data-bit count the device
/// cannot take.
bool serial_line_settings(termios& t, std::int32_t rate, char parity, int data_bits);

class SerialPort : public QueuedPort {
  public:
    SerialPort() = default;
    ~SerialPort() override;

    // CallerPort.
    /// The DCD line (a device without modem lines: true until it hangs up).
    bool carrier() override;
    CommHandle get_handle() override { return handle_; }
    /// Stops the workers, restores the line and closes the descriptor.
    void close() override;

    // The serial line.
    void open_handle(CommHandle handle) override;
    /// open_port(), then set_line().
    bool open(int port, std::int32_t rate, int data_bits, char parity, int stop_bits);
    /// Opens /dev/ttyS<port - 1> (COM1 is the first serial device).
    bool open_port(int port);
    /// Modem status bits 7 (DCD), 6 (RI), 5 (DSR), 4 (CTS).
    void get_modem_status(std::uint8_t& line_status, std::uint8_t& modem_status);
    /// A rate of 11520 means 115200; a negative rate keeps the present one;
    /// parity E, O, M or N (anything else: N); always one stop bit. A rate or
    /// data-bit count the device cannot take leaves every setting unchanged.
    void set_line(std::int32_t rate, char parity, int data_bits, int stop_bits);
    std::int32_t get_rate();
    void set_dtr(bool on);
    /// Also flushes what the device holds.
    void purge_output() override;
    void purge_input() override;
    void resume(bool reopen) override;
    void set_flow_control(bool software_send, bool software_receive, bool hardware);

    /// Whether the device reports modem lines (a real serial port).
    bool has_modem_lines() const { return has_modem_lines_; }

    /// Lets go of the device without closing it: sends what is queued for a
    /// moment, stops the workers and restores the line settings.
    void release();

  protected:
    /// Without modem lines nothing needs sampling: the reader sleeps until a
    /// byte or a hang-up. With them, DCD is looked at a few times a second
    /// (after_read_wait()) so a dropped line wakes the key wait (a modem's
    /// carrier raises no event on the descriptor that every serial driver
    /// would report).
    int read_slice_ms() const override { return has_modem_lines_ ? 250 : -1; }
    int output_fd() const override { return io_fd_; }
    int input_fd() const override { return io_fd_; }
    void after_read_wait() override;
    void on_program_exit() override { release(); }

  private:
    bool adopt(int fd, bool owned);
    void restore_device();

    int handle_ = -1;          // the descriptor as given (or opened by open_port)
    int io_fd_ = -1;           // the descriptor the workers use
    bool own_io_fd_ = false;   // io_fd_ is a private non-blocking reopen of the device
    int saved_fd_flags_ = -1;  // file status flags to put back when they were changed
    int adopted_handle_ = -1;
    int port_number_ = -1;
    bool has_modem_lines_ = false;
    termios saved_termios_{};
    bool termios_saved_ = false;
    std::atomic<bool> dcd_{false};
};
