// The emulated driver's line on Windows: the standard input and output
// handles, when both are pipes (a front end that carries the caller's bytes
// over pipes). A console or a file is no caller's line.
//
// A pipe handle cannot be waited on for bytes, so a reader thread of the
// line's own reads it: it sleeps in ReadFile and keeps what comes in a buffer
// of the line, setting an event that the idle call sleeps on together with
// the program's signal handle. The game thread then never touches the input
// handle (a second operation on a synchronous handle would wait behind the
// reader's).
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "comm/fossil_emulator.h"
#include "platform/system.h"

namespace {

HANDLE standard_handle(int fd) {
    switch (fd) {
        case 0:
            return GetStdHandle(STD_INPUT_HANDLE);
        case 1:
            return GetStdHandle(STD_OUTPUT_HANDLE);
        case 2:
            return GetStdHandle(STD_ERROR_HANDLE);
        default:
            return INVALID_HANDLE_VALUE;
    }
}

bool is_pipe(HANDLE h) {
    return h != INVALID_HANDLE_VALUE && h != nullptr && GetFileType(h) == FILE_TYPE_PIPE;
}

// What the reader thread shares with the line; the thread holds a share of
// it, so a reader that could not be stopped at once never outlives it.
struct PipeInput {
    static constexpr std::size_t kCapacity = 4096;
    HANDLE in = INVALID_HANDLE_VALUE;
    HANDLE readable = nullptr;  // manual reset: bytes buffered, or the pipe broke
    HANDLE room = nullptr;      // auto reset: bytes were taken from a full buffer
    CRITICAL_SECTION lock;
    std::vector<std::uint8_t> bytes;  // under lock
    std::atomic<bool> stop{false};
    std::atomic<bool> broken{false};
    PipeInput() { InitializeCriticalSection(&lock); }
    ~PipeInput() {
        if (readable) CloseHandle(readable);
        if (room) CloseHandle(room);
        DeleteCriticalSection(&lock);
    }
};

DWORD WINAPI read_pipe(LPVOID param) {
    std::unique_ptr<std::shared_ptr<PipeInput>> holder(
        static_cast<std::shared_ptr<PipeInput>*>(param));
    PipeInput& p = **holder;
    std::uint8_t chunk[1024];
    while (!p.stop) {
        std::size_t room = 0;
        EnterCriticalSection(&p.lock);
        room = PipeInput::kCapacity - p.bytes.size();
        LeaveCriticalSection(&p.lock);
        if (room == 0) {
            // The game has not taken what waits: sleep until it does.
            WaitForSingleObject(p.room, INFINITE);
            continue;
        }
        DWORD got = 0;
        if (!ReadFile(p.in, chunk, static_cast<DWORD>(std::min(room, sizeof chunk)), &got,
                      nullptr)) {
            // Cancelled by the stop, or the pipe is gone.
            if (!p.stop) p.broken = true;
            SetEvent(p.readable);
            break;
        }
        if (got == 0) continue;
        EnterCriticalSection(&p.lock);
        p.bytes.insert(p.bytes.end(), chunk, chunk + got);
        SetEvent(p.readable);
        LeaveCriticalSection(&p.lock);
    }
    return 0;
}

class PipeLine : public FossilLine {
  public:
    PipeLine(HANDLE in, HANDLE out) : in_(in), out_(out) {}
    ~PipeLine() override { stop_reader(); }
    PipeLine(const PipeLine&) = delete;
    PipeLine& operator=(const PipeLine&) = delete;

    // Pipes have no modes to set or give back.
    void activate() override {}
    void release() override {}

    int receive(std::uint8_t* buf, int max) override {
        if (start_reader()) return take(buf, max);
        DWORD waiting = 0;
        if (!PeekNamedPipe(in_, nullptr, 0, nullptr, &waiting, nullptr)) return -1;
        if (waiting == 0 || max <= 0) return 0;
        DWORD got = 0;
        const DWORD want = waiting < static_cast<DWORD>(max) ? waiting : static_cast<DWORD>(max);
        if (!ReadFile(in_, buf, want, &got, nullptr)) return -1;
        return static_cast<int>(got);
    }

    int transmit(const std::uint8_t* buf, int count) override {
        if (count <= 0) return 0;
        DWORD written = 0;
        if (!WriteFile(out_, buf, static_cast<DWORD>(count), &written, nullptr)) return -1;
        return static_cast<int>(written);
    }

    // Sleeps until bytes come, the pipe breaks, a signal the program acts on
    // or the time is up. A pipe write takes what it is given, so output never
    // waits for room.
    void wait(int timeout_ms, bool) override {
        if (hangup_received() || terminate_received()) return;
        if (!start_reader()) {
            wait_in_slices(timeout_ms);
            return;
        }
        const std::intptr_t signals = signal_wake_handle();
        HANDLE handles[2] = {input_->readable,
                             signals >= 0 ? reinterpret_cast<HANDLE>(signals) : nullptr};
        WaitForMultipleObjects(signals >= 0 ? 2 : 1, handles, FALSE,
                               static_cast<DWORD>(timeout_ms < 0 ? 0 : timeout_ms));
    }

    void set_flow_control(std::uint8_t) override {}

  private:
    // Where no reader thread can run: look every few milliseconds.
    void wait_in_slices(int timeout_ms) {
        const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout_ms);
        for (;;) {
            DWORD waiting = 0;
            if (!PeekNamedPipe(in_, nullptr, 0, nullptr, &waiting, nullptr) || waiting > 0) return;
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) return;
            const ULONGLONG left = deadline - now;
            Sleep(left < 5 ? static_cast<DWORD>(left) : 5);
        }
    }

    // Takes up to `max` buffered bytes; -1 once the pipe broke and all that
    // came before is taken.
    int take(std::uint8_t* buf, int max) {
        PipeInput& p = *input_;
        std::size_t n = 0;
        bool was_full = false;
        EnterCriticalSection(&p.lock);
        if (max > 0) {
            n = std::min(p.bytes.size(), static_cast<std::size_t>(max));
            was_full = p.bytes.size() == PipeInput::kCapacity;
            std::copy_n(p.bytes.begin(), n, buf);
            p.bytes.erase(p.bytes.begin(), p.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        }
        const bool empty = p.bytes.empty();
        // Reset under the lock the reader sets it under: bytes it buffers
        // after this set it again. A broken pipe keeps it set.
        if (empty && !p.broken) ResetEvent(p.readable);
        LeaveCriticalSection(&p.lock);
        if (was_full && n > 0) SetEvent(p.room);
        if (n == 0 && empty && p.broken) return -1;
        return static_cast<int>(n);
    }

    bool start_reader() {
        if (reader_) return true;
        if (reader_failed_) return false;
        auto input = std::make_shared<PipeInput>();
        input->in = in_;
        input->readable = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        input->room = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (!input->readable || !input->room) {
            reader_failed_ = true;
            return false;
        }
        auto* holder = new std::shared_ptr<PipeInput>(input);
        reader_ = CreateThread(nullptr, 16384, read_pipe, holder, STACK_SIZE_PARAM_IS_A_RESERVATION,
                               nullptr);
        if (!reader_) {
            delete holder;
            reader_failed_ = true;
            return false;
        }
        input_ = std::move(input);
        return true;
    }

    void stop_reader() {
        if (!reader_) return;
        input_->stop = true;
        SetEvent(input_->room);
        // A cancel that comes just before the reader's ReadFile begins misses
        // it: cancel again until it has ended. One that never ends (a system
        // that refuses the cancel) is left to end with the program; it holds
        // its own share of the state.
        for (int i = 0; i < 50; ++i) {
            CancelSynchronousIo(reader_);
            if (WaitForSingleObject(reader_, 20) == WAIT_OBJECT_0) break;
        }
        CloseHandle(reader_);
        reader_ = nullptr;
        input_.reset();
    }

    HANDLE in_, out_;
    HANDLE reader_ = nullptr;
    std::shared_ptr<PipeInput> input_;
    bool reader_failed_ = false;
};

}  // namespace

std::unique_ptr<FossilLine> open_stream_line(int in_fd, int out_fd) {
    const HANDLE in = standard_handle(in_fd), out = standard_handle(out_fd);
    if (!is_pipe(in) || !is_pipe(out)) return nullptr;
    return std::make_unique<PipeLine>(in, out);
}
