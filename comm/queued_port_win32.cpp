#include "comm/queued_port_win32.h"

#include <algorithm>

#include "platform/program_exit.h"
#include "platform/system.h"

Win32QueuedPort::Win32QueuedPort() {
    InitializeCriticalSection(&in_lock_);
    InitializeCriticalSection(&out_lock_);
    data_to_send_ = CreateEventA(nullptr, TRUE, TRUE, nullptr);
    input_event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    stop_event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    output_room_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    input_room_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    exit_token_ = exit_chain_add([this] {
        // The chain has already dropped this entry.
        exit_token_ = -1;
        on_program_exit();
    });
}

Win32QueuedPort::~Win32QueuedPort() {
    if (exit_token_ != -1) exit_chain_remove(exit_token_);
    // A derived driver stops the workers in its own destructor; this is the
    // last guard so that no thread outlives the object it works on.
    stop_workers();
    if (data_to_send_) CloseHandle(data_to_send_);
    for (HANDLE h : {input_event_, stop_event_, output_room_, input_room_}) {
        if (h) CloseHandle(h);
    }
    DeleteCriticalSection(&in_lock_);
    DeleteCriticalSection(&out_lock_);
}

DWORD WINAPI Win32QueuedPort::reader_entry(LPVOID self) {
    static_cast<Win32QueuedPort*>(self)->reader_loop();
    return 0;
}

DWORD WINAPI Win32QueuedPort::writer_entry(LPVOID self) {
    static_cast<Win32QueuedPort*>(self)->writer_loop();
    return 0;
}

bool Win32QueuedPort::start_workers() {
    if (started_) return false;
    if (!data_to_send_ || !input_event_ || !stop_event_ || !output_room_ || !input_room_)
        return false;
    stop_ = false;
    ResetEvent(stop_event_);
    SetEvent(data_to_send_);
    writer_ = CreateThread(nullptr, kWorkerStack, writer_entry, this,
                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!writer_) return false;
    reader_ = CreateThread(nullptr, kWorkerStack, reader_entry, this,
                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (!reader_) {
        stop_ = true;
        SetEvent(stop_event_);
        SetEvent(data_to_send_);
        wake_workers();
        stop_one(writer_);
        return false;
    }
    started_ = true;
    return true;
}

void Win32QueuedPort::stop_one(HANDLE& thread) {
    if (!thread) return;
    if (WaitForSingleObject(thread, kStopWaitMs) != WAIT_OBJECT_0) {
        // Stuck in a device call: cancel it, which the worker sees at once.
        cancel_worker_io();
        if (WaitForSingleObject(thread, kStopWaitMs) != WAIT_OBJECT_0) {
            TerminateThread(thread, 1);
            WaitForSingleObject(thread, kStopWaitMs);
        }
    }
    CloseHandle(thread);
    thread = nullptr;
}

void Win32QueuedPort::stop_workers() {
    if (!reader_ && !writer_) {
        started_ = false;
        return;
    }
    stop_ = true;
    started_ = false;
    SetEvent(stop_event_);
    SetEvent(data_to_send_);
    wake_workers();
    stop_one(writer_);
    stop_one(reader_);
    notify_input();
    notify_output_room();
}

void Win32QueuedPort::get_buffer_status(std::int32_t& input_free, std::int32_t& output_free,
                                        std::int32_t& input_used, std::int32_t& output_used) {
    SetEvent(data_to_send_);
    {
        SectionLock lock(in_lock_);
        input_free = in_.free();
        input_used = in_.used();
    }
    // Both counts under the output lock, which the writer holds while it
    // moves bytes from the queue into its send buffer: no byte is in
    // neither count, nor in both.
    SectionLock lock(out_lock_);
    output_free = out_.free();
    output_used = out_.used() + unsent_bytes();
}

std::int32_t Win32QueuedPort::output_pending() {
    SetEvent(data_to_send_);
    SectionLock lock(out_lock_);  // as get_buffer_status()
    return out_.used() + unsent_bytes();
}

bool Win32QueuedPort::char_available() {
    SectionLock lock(in_lock_);
    return in_.used() > 0;
}

bool Win32QueuedPort::ready_to_send(std::int32_t count) {
    SectionLock lock(out_lock_);
    return out_.free() >= count;
}

std::uint8_t Win32QueuedPort::read_char() {
    std::uint8_t ch = 0;
    std::int32_t got = 0;
    read_block(&ch, 1, got);
    return got == 1 ? ch : 0;
}

bool Win32QueuedPort::send_char(std::uint8_t ch) {
    std::int32_t written = 0;
    send_block(&ch, 1, written);
    return written == 1;
}

void Win32QueuedPort::send_block(const std::uint8_t* data, std::int32_t count,
                                 std::int32_t& written) {
    written = 0;
    if (count <= 0 || data == nullptr) return;
    // A block larger than the queue can never find room for all of it.
    const std::int32_t wanted = std::min(count, out_.capacity());
    // A caller who stops reading leaves the writer taking nothing off the
    // queue (only this thread fills it, so its room grows only as the
    // writer takes): each slice without room made counts, and the stall
    // procedure may give the caller up (what finds no room is dropped).
    std::int32_t room_seen = -1;
    ULONGLONG still_since = GetTickCount64();
    for (;;) {
        std::int32_t room = 0;
        {
            SectionLock lock(out_lock_);
            room = out_.free();
            if (room >= wanted) break;
            // Reset under the lock the writer takes under: bytes it takes
            // after this set the event again.
            ResetEvent(output_room_);
        }
        if (!carrier() || !started_ || output_abandoned()) break;
        const ULONGLONG now = GetTickCount64();
        if (room != room_seen) {
            room_seen = room;
            still_since = now;
        } else if (send_stall_gives_up(now - still_since)) {
            break;
        }
        SetEvent(data_to_send_);
        wait_event_slice(output_room_, kWaitSliceMs);
    }
    {
        SectionLock lock(out_lock_);
        written = out_.put(data, count);
    }
    SetEvent(data_to_send_);
}

void Win32QueuedPort::send_string(const std::string& text) {
    std::int32_t written = 0;
    send_block(reinterpret_cast<const std::uint8_t*>(text.data()),
               static_cast<std::int32_t>(text.size()), written);
}

void Win32QueuedPort::read_block(std::uint8_t* data, std::int32_t count, std::int32_t& read) {
    read = 0;
    if (count <= 0 || data == nullptr) return;
    const std::int32_t wanted = std::min(count, in_.capacity());
    for (;;) {
        {
            SectionLock lock(in_lock_);
            if (in_.used() >= wanted) break;
            ResetEvent(input_event_);
        }
        if (!carrier() || !started_) break;
        wait_event_slice(input_event_, kWaitSliceMs);
    }
    {
        SectionLock lock(in_lock_);
        read = in_.take(count, data);
        take_in_held();
    }
    if (read > 0 && reader_wants_room_) SetEvent(input_room_);
}

void Win32QueuedPort::take_in_held() {
    if (held_.empty()) return;
    const std::int32_t put = in_.put(held_.data(), static_cast<std::int32_t>(held_.size()));
    held_.erase(held_.begin(), held_.begin() + put);
}

void Win32QueuedPort::purge_output() {
    {
        SectionLock lock(out_lock_);
        out_.clear();
    }
    notify_output_room();
}

void Win32QueuedPort::purge_input() {
    {
        SectionLock lock(in_lock_);
        in_.clear();
        held_.clear();
    }
    if (reader_wants_room_) SetEvent(input_room_);
}

void Win32QueuedPort::wait_event_slice(HANDLE event, DWORD ms) {
    HANDLE handles[2] = {event, stop_event_};
    WaitForMultipleObjects(2, handles, FALSE, ms);
}

std::int32_t Win32QueuedPort::wait_for_input_room() {
    for (;;) {
        if (stop_) return 0;
        // The flag goes up before the last look at the room: a game that
        // takes bytes after that look sees it and sets the event.
        ResetEvent(input_room_);
        reader_wants_room_ = true;
        std::int32_t room = 0;
        {
            SectionLock lock(in_lock_);
            room = in_.free() + read_ahead_max_ - static_cast<std::int32_t>(held_.size());
        }
        if (room > 0 || stop_) {
            reader_wants_room_ = false;
            return stop_ ? 0 : std::min(room, in_.capacity());
        }
        HANDLE handles[2] = {input_room_, stop_event_};
        WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        reader_wants_room_ = false;
    }
}

bool Win32QueuedPort::wait_input(int timeout_ms) {
    return wait_input_handles(nullptr, timeout_ms);
}

bool Win32QueuedPort::wait_input_or(std::intptr_t other, int timeout_ms) {
    return wait_input_handles(other == -1 ? nullptr : reinterpret_cast<HANDLE>(other), timeout_ms);
}

bool Win32QueuedPort::wait_input_handles(HANDLE other, int timeout_ms) {
    {
        SectionLock lock(in_lock_);
        if (in_.used() > 0) return true;
        // Reset under the lock the reader queues under: a byte queued after
        // this sets the event again.
        ResetEvent(input_event_);
    }
    if (!carrier() || hangup_received() || terminate_received()) return false;
    // A byte, a carrier change, the end of the workers, the other handle or
    // a termination (the console's Ctrl-C or close) ends the wait at once.
    HANDLE handles[3] = {input_event_};
    DWORD count = 1;
    if (other) handles[count++] = other;
    const std::intptr_t signals = signal_wake_handle();
    if (signals >= 0) handles[count++] = reinterpret_cast<HANDLE>(signals);
    WaitForMultipleObjects(count, handles, FALSE,
                           static_cast<DWORD>(timeout_ms < 0 ? 0 : timeout_ms));
    SectionLock lock(in_lock_);
    return in_.used() > 0;
}

std::int32_t Win32QueuedPort::queue_input(const std::uint8_t* data, std::int32_t count) {
    std::int32_t put = 0;
    {
        SectionLock lock(in_lock_);
        put = in_.put(data, count);
        if (put > 0) SetEvent(input_event_);
        // The queue is full: the rest follows it, as far as the reader may
        // read ahead (it never reads more than that room).
        const std::int32_t held_room =
            std::max(0, read_ahead_max_ - static_cast<std::int32_t>(held_.size()));
        const std::int32_t ahead = std::min(count - put, held_room);
        held_.insert(held_.end(), data + put, data + put + ahead);
        put += ahead;
    }
    return put;
}

void Win32QueuedPort::drain_output(int timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
    // A caller given up for not reading gets no more time.
    while (started_ && carrier() && !output_abandoned() && GetTickCount64() < deadline) {
        {
            // As in get_buffer_status: a byte the writer is just moving
            // must not look sent.
            SectionLock lock(out_lock_);
            if (out_.used() + unsent_bytes() == 0) return;
            ResetEvent(output_room_);
        }
        SetEvent(data_to_send_);
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline) return;
        wait_event_slice(output_room_,
                         static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, kWaitSliceMs)));
    }
}
