// zep-config: the operator's editor for the game's data files.
#include "editor/commands.h"
#include "editor/program.h"

int main(int argc, char** argv) {
    return editor_program(argc, argv, editor_commands());
}
