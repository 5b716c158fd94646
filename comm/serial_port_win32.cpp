#include "comm/serial_port_win32.h"

#include <algorithm>

namespace {

// How often a reader whose device cannot report events (WaitCommEvent
// fails at once) looks for bytes.
constexpr DWORD kNoEventsPollMs = 50;

bool valid(HANDLE h) {
    return h != INVALID_HANDLE_VALUE && h != nullptr;
}

}  // namespace

void apply_serial_line(DCB& dcb, std::int32_t rate, char parity, int data_bits) {
    if (rate == 11520) rate = 115200;
    if (parity != 'E' && parity != 'M' && parity != 'N' && parity != 'O') parity = 'N';
    if (rate >= 0) dcb.BaudRate = static_cast<DWORD>(rate);
    switch (parity) {
        case 'O':
            dcb.Parity = ODDPARITY;
            break;
        case 'E':
            dcb.Parity = EVENPARITY;
            break;
        case 'M':
            dcb.Parity = MARKPARITY;
            break;
        default:
            dcb.Parity = NOPARITY;
            break;
    }
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.ByteSize = static_cast<BYTE>(data_bits);
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
}

std::string serial_device_name(int port) {
    return "\\\\.\\COM" + std::to_string(port);
}

SerialPort::SerialPort() {
    read_done_ = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    write_done_ = CreateEventA(nullptr, TRUE, TRUE, nullptr);
}

SerialPort::~SerialPort() {
    drain_output(kDrainMs);
    stop_workers();
    if (read_done_) CloseHandle(read_done_);
    if (write_done_) CloseHandle(write_done_);
}

void SerialPort::prepare_device() {
    // A read returns at once with whatever has arrived.
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    SetCommTimeouts(handle_, &t);
    SetupComm(handle_, kDeviceQueue, kDeviceQueue);
    DWORD status = 0;
    has_modem_lines_ = GetCommModemStatus(handle_, &status) != 0;
}

void SerialPort::open_handle(CommHandle handle) {
    handle_ = adopted_ = reinterpret_cast<HANDLE>(handle);
    port_number_ = -1;
    failed_ = false;
    prepare_device();
    open_failed = !start_workers();
    set_line(-1, 'N', 8, 1);
}

bool SerialPort::open(int port, std::int32_t rate, int data_bits, char parity, int stop_bits) {
    const bool opened = open_port(port);
    set_line(rate, parity, data_bits, stop_bits);
    return opened;
}

bool SerialPort::open_port(int port) {
    port_number_ = port;
    failed_ = false;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    handle_ = CreateFileA(serial_device_name(port).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                          &inherit, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (!valid(handle_)) {
        handle_ = INVALID_HANDLE_VALUE;
        // Workers on a device that is not there would only fail.
        open_failed = true;
        return false;
    }
    prepare_device();
    open_failed = !start_workers();
    return true;
}

void SerialPort::get_modem_status(std::uint8_t&, std::uint8_t& modem_status) {
    DWORD status = 0;
    if (!valid(handle_) || !GetCommModemStatus(handle_, &status)) status = 0;
    modem_status = static_cast<std::uint8_t>((modem_status & 0x0F) | (status & 0xF0));
}

void SerialPort::set_line(std::int32_t rate, char parity, int data_bits, int) {
    if (!valid(handle_)) return;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return;
    apply_serial_line(dcb, rate, parity, data_bits);
    SetCommState(handle_, &dcb);
}

std::int32_t SerialPort::get_rate() {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!valid(handle_) || !GetCommState(handle_, &dcb)) return 0;
    return static_cast<std::int32_t>(dcb.BaudRate);
}

void SerialPort::set_dtr(bool on) {
    if (valid(handle_)) EscapeCommFunction(handle_, on ? SETDTR : CLRDTR);
}

bool SerialPort::carrier() {
    if (!valid(handle_) || failed_) return false;
    // A device that never had modem lines to read (a pseudo-terminal) cannot
    // say; it has carrier until it fails. A line whose modem status could be
    // read and no longer can (an adapter unplugged, a device in error) has
    // lost its caller: the session ends, and saves, as on any hang-up.
    if (!has_modem_lines_) return true;
    DWORD status = 0;
    if (!GetCommModemStatus(handle_, &status)) return false;
    return (status & MS_RLSD_ON) != 0;
}

void SerialPort::close() {
    if (!valid(handle_)) return;
    stop_workers();
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
}

void SerialPort::purge_output() {
    {
        SectionLock lock(out_lock_);
        out_.clear();
        ++purges_;
    }
    if (valid(handle_)) PurgeComm(handle_, PURGE_TXCLEAR);
}

void SerialPort::purge_input() {
    Win32QueuedPort::purge_input();
    if (valid(handle_)) PurgeComm(handle_, PURGE_RXCLEAR);
}

void SerialPort::suspend(bool close_too) {
    if (close_too) {
        close();
    } else {
        stop_workers();
    }
}

void SerialPort::resume(bool reopen) {
    if (!reopen) {
        open_failed = !start_workers();
    } else if (valid(adopted_)) {
        open_handle(reinterpret_cast<CommHandle>(adopted_));
    } else {
        open_port(port_number_);
    }
}

void SerialPort::set_flow_control(bool software_send, bool software_receive, bool hardware) {
    if (!valid(handle_)) return;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return;
    if (hardware) {
        dcb.fOutxCtsFlow = TRUE;
        dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
    }
    if (software_send) dcb.fOutX = TRUE;
    if (software_receive) dcb.fInX = TRUE;
    SetCommState(handle_, &dcb);
}

void SerialPort::cancel_worker_io() {
    if (valid(handle_)) CancelIoEx(handle_, nullptr);
}

DWORD SerialPort::finish_io(OVERLAPPED& ov) {
    // The request ends, the workers are stopped, or kIoWaitMs passes; in the
    // last two cases it is cancelled.
    HANDLE handles[2] = {ov.hEvent, stop_event_};
    if (WaitForMultipleObjects(2, handles, FALSE, kIoWaitMs) != WAIT_OBJECT_0)
        CancelIoEx(handle_, &ov);
    // Waits until the request has really ended (completed or cancelled), so
    // the OVERLAPPED record and the buffer are free again; a cancelled
    // request still tells how much it moved.
    DWORD done = 0;
    if (!GetOverlappedResult(handle_, &ov, &done, TRUE)) done = static_cast<DWORD>(ov.InternalHigh);
    return done;
}

bool SerialPort::read_waiting(OVERLAPPED& ov) {
    for (;;) {
        COMSTAT stat{};
        DWORD errors = 0;
        if (!ClearCommError(handle_, &errors, &stat)) return false;
        if (stat.cbInQue == 0) return true;
        // The game has not taken what waits: sleep until it does.
        const std::int32_t room = wait_for_input_room();
        if (room <= 0) return true;  // stopping
        const DWORD want = std::min<DWORD>(stat.cbInQue, static_cast<DWORD>(room));
        DWORD got = 0;
        ResetEvent(ov.hEvent);
        if (!ReadFile(handle_, in_.scratch(), want, &got, &ov)) {
            if (GetLastError() != ERROR_IO_PENDING) return false;
            got = finish_io(ov);
        }
        if (got > 0) queue_input(in_.scratch(), static_cast<std::int32_t>(got));
        if (stop_) return true;
    }
}

void SerialPort::reader_loop() {
    HANDLE event_done = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    if (!event_done) return;
    OVERLAPPED wait_ov{};
    wait_ov.hEvent = event_done;
    OVERLAPPED read_ov{};
    read_ov.hEvent = read_done_;
    // Received characters wake the reader; so does a change of the carrier
    // line, on a device that has modem lines, so that a hang-up ends the
    // game's wait at once. A device that refuses the line event gets the
    // characters alone.
    const bool line_events =
        has_modem_lines_ && SetCommMask(handle_, EV_RXCHAR | EV_RLSD | EV_ERR) != 0;
    if (!line_events) SetCommMask(handle_, EV_RXCHAR);
    while (!stop_) {
        // Characters that came while no wait was pending raise no event of
        // their own: take them before waiting.
        if (!read_waiting(read_ov)) {
            failed_ = true;
            notify_input();
            break;
        }
        if (stop_) break;
        DWORD mask = 0;
        ResetEvent(event_done);
        if (!WaitCommEvent(handle_, &mask, &wait_ov)) {
            if (GetLastError() != ERROR_IO_PENDING) {
                // A device that cannot report events is read every so often;
                // the stop still ends the pause at once.
                WaitForSingleObject(stop_event_, kNoEventsPollMs);
                continue;
            }
            HANDLE handles[2] = {event_done, stop_event_};
            if (WaitForMultipleObjects(2, handles, FALSE, INFINITE) != WAIT_OBJECT_0)
                CancelIoEx(handle_, &wait_ov);
            DWORD ignored = 0;
            GetOverlappedResult(handle_, &wait_ov, &ignored, TRUE);
        }
        // The carrier may have changed: the game's wait looks at it again.
        if (mask & (EV_RLSD | EV_ERR)) notify_input();
    }
    CloseHandle(event_done);
}

void SerialPort::writer_loop() {
    OVERLAPPED ov{};
    ov.hEvent = write_done_;
    while (!stop_) {
        WaitForSingleObject(data_to_send_, INFINITE);
        if (stop_) break;
        std::int32_t peeked = 0;
        std::uint64_t purges = 0;
        {
            SectionLock lock(out_lock_);
            ResetEvent(data_to_send_);
            peeked = out_.peek(out_.used(), out_.scratch());
            purges = purges_;
        }
        if (peeked == 0) continue;
        DWORD written = 0;
        ResetEvent(ov.hEvent);
        if (!WriteFile(handle_, out_.scratch(), static_cast<DWORD>(peeked), &written, &ov)) {
            if (GetLastError() == ERROR_IO_PENDING) {
                written = finish_io(ov);
            } else {
                written = 0;
                Sleep(50);  // a failing device: try again, but do not spin
            }
        }
        bool more = false;
        {
            SectionLock lock(out_lock_);
            // A purge meanwhile emptied the queue; what is there now is new.
            if (purges == purges_) out_.take(static_cast<std::int32_t>(written), nullptr);
            more = out_.used() > 0;
        }
        notify_output_room();
        if (more) SetEvent(data_to_send_);
    }
}
