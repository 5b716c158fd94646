// zep-config: the operator's editor for the game's data files. It runs only at
// a terminal and works on the data files of the current directory.
#include <cstdio>

#include "editor/editor.h"
#include "platform/console_backend.h"
#include "platform/program_exit.h"
#include "platform/system.h"

int main(int argc, char** argv) {
    (void)argv;
    if (argc > 1) {
        std::fputs("usage: zep-config   (run it in the game's folder; it takes no arguments)\n",
                   stderr);
        return 2;
    }
    // The backend lives here, outside run_program, so the exit chain can
    // still restore the terminal after the body has ended, however it ended.
    std::unique_ptr<ConsoleBackend> backend;
    return run_program([&backend] {
        backend = make_terminal_backend();
        if (!backend) {
            std::fputs(
                "zep-config: this is the operator's editor and needs a terminal; standard "
                "input and output are not one.\n",
                stderr);
            return 2;
        }
        install_signal_handlers();
        ConsoleBackend* shown = backend.get();
        exit_chain_add([shown] { shown->shutdown(); });
        TextConsole console;
        EditorConsole io(console, *backend);
        io.stop_requested = [] { return hangup_received() || terminate_received(); };
        EditorContext ctx{io, "", system_clock().now()};
        const int code = run_editor(ctx);
        backend->present(console);
        return code;
    });
}
