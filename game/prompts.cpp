#include "game/prompts.h"

#include <cstdint>

#include "data/cp437_text.h"
#include "door/input.h"
#include "door/output.h"
#include "door/session.h"
#include "platform/file.h"
#include "platform/program_exit.h"
#include "text/game_files.h"

char last_key = ' ';

void show_screen(int file_number, std::string_view section) {
    std::string name = game_file::screen(file_number);
    std::string text;
    if (int err = read_whole_file(name, text); err != 0)
        fatal_io_error("read screen file", name, err);
    std::vector<std::string> lines = screen_section_lines(text, section);

    int count = 1;
    // A page length below 2 (0 is what some BBSes write for "no pauses")
    // cannot pause sensibly: the section then runs without pauses.
    bool pausing = session.page_length >= 2;
    for (const std::string& line : lines) {
        door_write_line(line);
        ++count;
        if (pausing && count >= session.page_length) {
            std::uint8_t answer = session.hooks.more_prompt ? session.hooks.more_prompt() : 1;
            if (answer == 2) return;
            if (answer == 3) pausing = false;
            count = 1;
        }
    }
}

void press_any_key() {
    door_write("|15┌|11-|03- |15P|11r|03ess |15A|11n|03y |15K|11e|03y |15-|11-|03-"_cp);
    // An operator hot key (chat, shell, Alt-Z ...) reads as key 0; the caller
    // has not pressed anything yet, so keep waiting.
    while (door_get_key() == 0) {
    }
    for (int i = 0; i < 21; ++i) door_write_raw("\b \b");
}

bool ask_yes_no(char default_key) {
    char def = default_key == 'N' || default_key == 'n' ? 'N' : 'Y';
    door_write(std::string(1, def));
    char key = door_get_hot_key("YN\r", false);
    if (key == '\r') key = def;
    if (key == 'y') key = 'Y';
    if (key == 'n') key = 'N';
    bool yes = key == 'Y';
    door_write_line(yes ? "\b|09Yes" : "\b|09No");
    last_key = yes ? 'Y' : 'N';
    return yes;
}

void blank_line() {
    door_write_line("");
}
