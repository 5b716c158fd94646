// The local ANSI interpreter: any byte stream, cut at any point, keeps the
// cursor inside the window and the window on the 80 x 25 screen; a stream fed
// whole or in two pieces draws the same cells.
#include <cstddef>
#include <cstdint>

#include "door/ansi.h"
#include "fuzz/support/fuzz_session.h"
#include "platform/console.h"

namespace {

void feed(TextConsole& console, const std::uint8_t* data, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        ansi_put_char(console, data[i]);
        check_console_bounds(console);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    // The first four bytes choose an output window, as the door's local
    // status line or a chat split would.
    const int left = 1 + data[0] % 80, top = 1 + data[1] % 25;
    const int right = left + data[2] % (81 - left), bottom = top + data[3] % (26 - top);
    data += 4;
    size -= 4;

    TextConsole whole;
    whole.set_window(left, top, right, bottom);
    ansi_reset();
    feed(whole, data, size);

    TextConsole split;
    split.set_window(left, top, right, bottom);
    ansi_reset();
    const std::size_t cut = size / 2;
    feed(split, data, cut);
    feed(split, data + cut, size - cut);
    FUZZ_CHECK(whole.cells() == split.cells());
    FUZZ_CHECK(whole.cursor_col() == split.cursor_col() &&
               whole.cursor_row() == split.cursor_row());
    FUZZ_CHECK(whole.text_attr() == split.text_attr());
    ansi_reset();
    return 0;
}
