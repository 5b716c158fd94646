#include "editor/program.h"

#include <cstdio>
#include <memory>

#include "editor/editor.h"
#include "platform/console_backend.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/program_exit.h"
#include "platform/system.h"
#include "platform/version.h"
#include "text/game_files.h"

namespace {

// The folder the program was started in (editor_starting_folder).
std::string starting_folder;

// The interactive editor at the operator's terminal.
int interactive_editor() {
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

}  // namespace

const std::string& editor_starting_folder() {
    return starting_folder;
}

std::string editor_usage(std::span<const EditorCommand> commands) {
    if (commands.empty())
        return "usage: zep-config   (run it in the game's folder; it takes no arguments)\n";
    std::string out =
        "usage: zep-config [--game-dir DIR]   (the editor; of the game in DIR, else in the "
        "working folder)\n";
    for (const EditorCommand& c : commands) {
        out += "       zep-config [--game-dir DIR] " + std::string(c.name);
        if (!c.arguments.empty()) out += " " + std::string(c.arguments);
        out += "\n";
    }
    out += "       zep-config --version\n";
    return out;
}

namespace {

// Whether folder `dir` ("" the working folder) holds any file of a game.
bool holds_game(const std::string& dir) {
    for (const GameFile& f : kGameFiles) {
        if (!f.marks_a_game) continue;
        if (file_exists(path_in(dir, f.name))) return true;
    }
    return false;
}

// The game folder: the one --game-dir names; else the working folder, unless
// a command runs (`own_folder_rule`) in a working folder that holds nothing of
// a game while the program's own folder holds one (as ZEP-BBS works in its
// own folder), so that "/opt/zepboard/zep-config check" works from a cron
// line in any folder. The interactive editor stays in the working folder,
// where a sysop may be starting a new game. False (the reason told) when the
// folder cannot be entered.
bool enter_game_folder(std::string named, bool own_folder_rule) {
    if (named.empty() && own_folder_rule && !holds_game("")) {
        const std::string own = program_directory();
        if (!own.empty() && holds_game(own)) named = own;
    }
    if (named.empty()) return true;
    if (const int err = change_directory(named); err != 0) {
        std::fprintf(stderr, "zep-config: the game folder %s: %s\n", named.c_str(),
                     error_text(err).c_str());
        return false;
    }
    return true;
}

}  // namespace

int editor_program(int argc, char** argv, std::span<const EditorCommand> commands) {
    int first = 1;
    std::string game_dir;
    if (argc >= 2 && std::string_view(argv[1]) == "--game-dir") {
        if (argc < 3 || argv[2][0] == '\0') {
            std::fputs(editor_usage(commands).c_str(), stderr);
            return 2;
        }
        game_dir = argv[2];
        first = 3;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--version") {
        std::printf("zep-config %s\n", zep_version());
        return 0;
    }
    starting_folder = current_folder();
    if (!enter_game_folder(game_dir, argc > first)) return 2;
    if (argc <= first) return interactive_editor();
    const std::string_view name = argv[first];
    for (const EditorCommand& c : commands) {
        if (c.name != name) continue;
        std::vector<std::string> arguments(argv + first + 1, argv + argc);
        return run_program([&] { return c.run(arguments); });
    }
    std::fputs(editor_usage(commands).c_str(), stderr);
    return 2;
}
