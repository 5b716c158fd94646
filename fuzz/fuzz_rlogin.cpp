// The RLogin start-up and the window messages after it: what a caller sends,
// cut into pieces anywhere, reads exactly as when it arrives whole; every
// field kept is printable and within its length; the data never grows, and
// every window message taken out takes its twelve bytes with it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "front/rlogin.h"
#include "fuzz/support/fuzz_session.h"

namespace {

bool printable(const std::string& s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            return false;
    return true;
}

struct Outcome {
    RloginStartupReader::State state;
    RloginStartup startup;
    std::string data;
    int windows = 0;
    RloginWindow window;
};

Outcome read(std::string_view bytes, std::size_t step) {
    RloginStartupReader reader;
    RloginInput input;
    Outcome out;
    for (std::size_t at = 0; at < bytes.size(); at += step) {
        std::string_view piece = bytes.substr(at, step);
        if (reader.state() == RloginStartupReader::State::reading)
            piece.remove_prefix(reader.feed(piece));
        if (reader.state() == RloginStartupReader::State::done && input.feed(piece, out.data))
            ++out.windows;
    }
    out.state = reader.state();
    out.startup = reader.startup();
    out.window = input.window();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t step = 1 + data[0] % 16;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const Outcome whole = read(bytes, bytes.size() + 1);
    const Outcome pieces = read(bytes, step);
    FUZZ_CHECK(whole.state == pieces.state);
    FUZZ_CHECK(whole.data == pieces.data);
    FUZZ_CHECK(whole.window.rows == pieces.window.rows);
    FUZZ_CHECK(whole.window.columns == pieces.window.columns);
    if (whole.state == RloginStartupReader::State::done) {
        const RloginStartup& s = whole.startup;
        FUZZ_CHECK(s.client_user == pieces.startup.client_user);
        FUZZ_CHECK(s.server_user == pieces.startup.server_user);
        FUZZ_CHECK(s.terminal == pieces.startup.terminal);
        FUZZ_CHECK(s.speed == pieces.startup.speed);
        for (const std::string* f : {&s.client_user, &s.server_user, &s.terminal}) {
            FUZZ_CHECK(f->size() <= kRloginFieldMax);
            FUZZ_CHECK(printable(*f));
        }
        // Each window message taken out takes its twelve bytes with it.
        FUZZ_CHECK(whole.data.size() + 12 * static_cast<std::size_t>(whole.windows) <=
                   bytes.size());
        const std::string code = rlogin_game_code(s.terminal);
        FUZZ_CHECK(code.size() <= 16);
        FUZZ_CHECK(code.find_first_of("/.= ") == std::string::npos);
    } else {
        FUZZ_CHECK(whole.data.empty());
    }
    return 0;
}
