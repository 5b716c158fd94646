// SerialPort on Windows: the driver for a caller on a serial line, on the
// comm handle a BBS hands over in DOOR32.SYS (or a port it opens itself).
//
// Reads and writes are overlapped. The writer never starts a write while the
// last one is still in flight: it waits for it, or cancels it and takes the
// count that really went out. Carrier is the DCD modem line; a device that
// reports no modem lines when it is opened counts as having carrier until it
// fails, and one whose modem status can no longer be read has lost it. The
// adopted handle belongs to the BBS and is only closed by close().
//
// The reader sleeps in an overlapped WaitCommEvent (received characters, and
// the carrier line on a device that has modem lines) and the stop event; the
// writer sleeps until bytes are queued and then on its overlapped write.
#pragma once

#include <winsock2.h>  // before windows.h, which it includes

#include <atomic>
#include <cstdint>
#include <string>

#include "comm/queued_port_win32.h"

/// Applies a rate (11520 means 115200; negative keeps the present one), a
/// parity (E, O, M, N; anything else is N), the data bits and always one
/// stop bit to `dcb`, with binary mode on and DTR enabled.
void apply_serial_line(DCB& dcb, std::int32_t rate, char parity, int data_bits);

/// The device name of COM port `port`: "\\.\COM" and the number.
std::string serial_device_name(int port);

class SerialPort : public Win32QueuedPort {
  public:
    SerialPort();
    ~SerialPort() override;

    // CallerPort.
    bool carrier() override;
    CommHandle get_handle() override { return reinterpret_cast<CommHandle>(handle_); }
    /// Stops the workers, closes the handle; nothing when it is closed.
    void close() override;

    // The serial line.
    void open_handle(CommHandle handle) override;
    /// open_port(), then set_line().
    bool open(int port, std::int32_t rate, int data_bits, char parity, int stop_bits);
    /// Opens "\\.\COM<port>" overlapped and exclusive; false when it cannot.
    bool open_port(int port);
    /// Modem status: its own low four bits or'ed with CTS 16, DSR 32, ring
    /// 64 and carrier detect 128 of the port; line status untouched.
    void get_modem_status(std::uint8_t& line_status, std::uint8_t& modem_status);
    void set_line(std::int32_t rate, char parity, int data_bits, int stop_bits);
    std::int32_t get_rate();
    void set_dtr(bool on);
    void purge_output() override;
    void purge_input() override;
    void suspend(bool close_too) override;
    void resume(bool reopen) override;
    void set_flow_control(bool software_send, bool software_receive, bool hardware);

    /// The port number open_port() was given; -1 when opened by handle.
    int port_number() const { return port_number_; }

    /// Size asked for the device's own receive and transmit queues.
    static constexpr DWORD kDeviceQueue = 1024;
    /// Longest wait for one overlapped read or write before it is cancelled.
    static constexpr DWORD kIoWaitMs = 20000;

  protected:
    void reader_loop() override;
    void writer_loop() override;
    void cancel_worker_io() override;

  private:
    void prepare_device();
    /// Waits for overlapped I/O on `ov`, at most kIoWaitMs and only until
    /// the workers stop; a request still in flight then is cancelled.
    /// Returns the count that was really transferred.
    DWORD finish_io(OVERLAPPED& ov);
    /// Reads what the device holds into the input queue; false when the
    /// device failed.
    bool read_waiting(OVERLAPPED& ov);

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    HANDLE adopted_ = INVALID_HANDLE_VALUE;
    int port_number_ = -1;
    HANDLE read_done_ = nullptr;   // manual reset, for the overlapped reads
    HANDLE write_done_ = nullptr;  // manual reset, for the overlapped writes
    std::atomic<bool> failed_{false};
    // Whether the device reported its modem lines when it was opened.
    std::atomic<bool> has_modem_lines_{false};
    std::atomic<std::uint64_t> purges_{0};  // output purges, so the writer never drops new bytes
};
