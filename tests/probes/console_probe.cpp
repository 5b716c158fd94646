// A small program the console backend tests run in a pseudo-terminal. It
// draws a test picture through the terminal backend, shows every key it reads
// on row 20 and obeys a few command keys:
//   q  shut the backend down and end normally
//   x  end through program_end (the exit chain restores the terminal)
//   e  end through exit() without the exit chain
//   j  hand the terminal to the operator's shell and take it back
//   !  crash (abort)
// At the very end it reports whether the terminal's modes are what they were.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/console_backend.h"
#include "platform/program_exit.h"
#include "platform/system.h"

namespace {

termios g_start_modes{};

void report_modes() {
    termios now{};
    tcgetattr(STDIN_FILENO, &now);
    const bool same = now.c_iflag == g_start_modes.c_iflag &&
                      now.c_oflag == g_start_modes.c_oflag && now.c_lflag == g_start_modes.c_lflag;
    std::printf("%s\n", same ? "modes restored" : "modes changed");
    std::fflush(stdout);
}

void draw_picture(TextConsole& console) {
    console.write_cells(1, 1, "\xC9\xCD\xCD\xBB probe", 0x07);
    console.write_cells(1, 2, "yellow on blue", 0x1E);
    console.write_cells(1, 3, "blinking light red", 0x8C);
    console.write_cells(1, 4, "dark grey", 0x08);
    console.write_cells(70, 5, "right edge", 0x0A);
    console.write_cells(1, 25, "bottom row of the console", 0x70);
    console.goto_xy(10, 12);
}

}  // namespace

int main() {
    tcgetattr(STDIN_FILENO, &g_start_modes);
    std::atexit(report_modes);  // registered first, so it runs last
    const int code = run_program([]() -> int {
        install_signal_handlers();
        std::unique_ptr<ConsoleBackend> backend = make_terminal_backend();
        if (!backend) {
            std::printf("no terminal\n");
            return 3;
        }
        TextConsole console;
        draw_picture(console);
        backend->present(console);
        std::string shown = "keys:";
        for (;;) {
            if (hangup_received()) return 4;
            if (!backend->wait_key(100)) continue;
            const int key = backend->read_key();
            if (key < 0) return 5;
            shown += " " + std::to_string(key);
            console.write_cells(1, 20, shown, 0x07);
            if (key == 'q') {
                backend->shutdown();
                return 0;
            }
            if (key == 'x') program_end(6);
            if (key == 'e') std::exit(7);
            if (key == '!') std::abort();
            if (key == 'j') {
                backend->suspend();
                const bool ran = run_operator_shell();
                backend->resume();
                console.write_cells(1, 21, ran ? "shell ran" : "shell failed", 0x07);
            }
            backend->present(console);
        }
    });
    return code;
}
