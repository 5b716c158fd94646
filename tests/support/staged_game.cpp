#include "support/staged_game.h"

#include <algorithm>
#include <filesystem>

#include "text/game_files.h"

namespace fs = std::filesystem;

namespace {

// Files a game played in the staged folder writes there (and the league
// file of a league joined there), with the journals beside them.
bool left_by_play(const std::string& name) {
    return written_by_play(name) || name.ends_with(".jnl");
}

bool is_program(const fs::directory_entry& e) {
    return (e.status().permissions() & fs::perms::owner_exec) != fs::perms::none;
}

}  // namespace

std::string staged_program(const std::string& name) {
    return std::string(ZEP_STAGE_DIR) + "/" + name;
}

void copy_staged_game(const std::string& to,
                      const std::optional<std::vector<std::string>>& programs) {
    for (const auto& e : fs::directory_iterator(ZEP_STAGE_DIR)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        if (is_program(e)) {
            // Without a list every program is copied; a list that is present but empty copies
            // none. Names must match exactly.
            if (programs && std::find(programs->begin(), programs->end(), name) == programs->end())
                continue;
        } else if (left_by_play(name)) {
            continue;
        }
        fs::copy_file(e.path(), fs::path(to) / name, fs::copy_options::overwrite_existing);
    }
}
