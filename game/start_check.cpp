#include "game/start_check.h"

#include <cerrno>

#include "data/catalogue.h"
#include "data/file_journal.h"
#include "data/player_file.h"
#include "data/records.h"
#include "data/screen_sections.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/program_exit.h"
#include "platform/system.h"
#include "text/game_files.h"

namespace {

// A screen file is made of sections, each after a marker line ("@NAME");
// one with no marker at all (empty, or some other file) shows nothing.
bool has_sections(const std::string& text) {
    return (!text.empty() && text.front() == '@') || text.find("\n@") != std::string::npos;
}

// Reads a whole file the way the game will; a folder in its place is
// named as such (reading one fails differently on each system).
int read_data_file(const std::string& name, std::string& text) {
    if (is_directory(name)) return EISDIR;
    return read_whole_file(name, text);
}

}  // namespace

std::string check_game_files() {
    if (const int err = folder_write_error("."); err != 0)
        return io_error_report("write in the game folder", current_folder(), err);

    std::string text;
    for (int n = 1; n <= game_file::screen_files; ++n) {
        const std::string name = game_file::screen(n);
        if (const int err = read_data_file(name, text); err != 0)
            return io_error_report("read screen file", name, err);
        if (!has_sections(text))
            return data_error_report(name + " holds no screen section (no line starts with @).");
    }
    for (const char* name : {kCpuFileName, kSoftwareFileName}) {
        if (const int err = read_data_file(name, text); err != 0)
            return io_error_report("read", name, err);
        const CatalogueParse parse = parse_catalogue(text);
        if (!parse.ok()) return data_error_report(describe_catalogue_error(parse, name));
    }
    if (const int err = read_data_file(kMessageFileName, text); err != 0)
        return io_error_report("open", kMessageFileName, err);
    if (text.size() % UserMessage::kSize != 0)
        return data_error_report(std::string(kMessageFileName) + " is " +
                                 std::to_string(text.size()) +
                                 " bytes long, which is not a whole number of " +
                                 std::to_string(UserMessage::kSize) + "-byte messages.");
    // The player file is made by the first caller; one that is there is read
    // at once, and must be whole records. It is opened as the game opens it,
    // under its lock: a change a crash cut short is settled from its journal
    // first, so a half-made file that the journal puts right is no refusal.
    if (is_directory(kPlayerFileName)) return io_error_report("open", kPlayerFileName, EISDIR);
    if (file_exists(kPlayerFileName)) {
        GuardedFile players;
        if (const int err = players.open(kPlayerFileName, File::Mode::read, false); err != 0)
            return io_error_report("open", kPlayerFileName, err);
        int err = 0;
        const std::int64_t size = players.file().size(&err);
        if (size < 0) return io_error_report("size", kPlayerFileName, err);
        if (size % static_cast<std::int64_t>(PlayerRecord::kSize) != 0)
            return data_error_report(damaged_player_file_text(size));
    }
    return "";
}
