// The emulated driver's line on Windows: the standard input and output
// handles, when both are pipes (a front end that carries the caller's bytes
// over pipes). A console or a file is no caller's line.
#include <windows.h>

#include "comm/fossil_emulator.h"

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

class PipeLine : public FossilLine {
  public:
    PipeLine(HANDLE in, HANDLE out) : in_(in), out_(out) {}

    // Pipes have no modes to set or give back.
    void activate() override {}
    void release() override {}

    int receive(std::uint8_t* buf, int max) override {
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

    // A pipe cannot be waited on for readiness: look every few milliseconds.
    // A pipe write takes what it is given, so output never waits for room.
    void wait(int timeout_ms, bool) override {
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

    void set_flow_control(std::uint8_t) override {}

  private:
    HANDLE in_, out_;
};

}  // namespace

std::unique_ptr<FossilLine> open_stream_line(int in_fd, int out_fd) {
    const HANDLE in = standard_handle(in_fd), out = standard_handle(out_fd);
    if (!is_pipe(in) || !is_pipe(out)) return nullptr;
    return std::make_unique<PipeLine>(in, out);
}
