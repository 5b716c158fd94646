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
        int code = 0;
        try {
            code = run_editor(ctx);
        } catch (const ProgramEnd&) {
            // The terminal keeps the last picture it was shown; without this
            // it would be the one from before the last key (a reset question
            // still showing its default "N" above the error that followed a
            // "Yes").
            backend->present(console);
            throw;
        }
        backend->present(console);
        return code;
    });
}
