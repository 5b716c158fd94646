// `zep-config upgrade FROM`: brings a new release (an unpacked archive, or
// the folder `make install` and `make play` prepare) into the game folder
// by one rule, so a game that has run for years keeps everything of its own:
//
//   - only the files the new release lists in its manifest (zepboard.manifest:
//     "<sha-256>  <name>" lines, as sha256sum prints them) are looked at;
//     every file the game writes (players, mail, the bar, the news, the log,
//     the league's files) is never among them, and is never touched;
//   - a listed file missing here is added;
//   - a file still as the last release installed it (its checksum is the one
//     the game folder's own manifest recorded) is replaced by the new one,
//     and so is a program (they are ours, never the sysop's to edit);
//   - a file the sysop changed (a catalogue, the message base, a screen,
//     zep-bbs.cfg, a document) is kept, and the new one is written beside it
//     as <name>.new; the upgrade says so. Where the release did not change
//     that file since the last one, there is nothing new to put beside it.
//
// Each file is replaced through a new file and a rename: a node that plays
// meanwhile reads the old file or the new one, never half of either. The
// game folder's manifest is written last.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "editor/commands.h"
#include "editor/program.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/system.h"
#include "text/game_files.h"
#include "text/sha256.h"

namespace {

constexpr const char* kManifest = game_file::manifest;

// The files the game and zep-config write as the game is played
// (text/game_files.h): never shipped, never replaced, whatever a manifest
// says.
bool game_written(const std::string& name) {
    if (written_by_play(name)) return true;
    // Journals and whatever the game keeps in folders of its own.
    return name.ends_with(".jnl") || name.starts_with("nodes/") || name.starts_with("backup/") ||
           name.starts_with("league/");
}

// A name a manifest may list: relative, inside the folder, plain characters.
bool safe_name(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find(':') != std::string::npos)
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 32 || c == 127) return false;
    return true;
}

struct Entry {
    std::string hash, name;
};

// Reads a manifest; false (with the reason in `error`) when it cannot be
// read or a line is not "<64 hex digits>  <safe name>".
bool read_manifest(const std::string& path, std::vector<Entry>& out, std::string& error) {
    std::string text;
    if (int err = read_whole_file(path, text); err != 0) {
        error = path + ": " + error_text(err);
        return false;
    }
    int n = 0;
    for (const std::string& line : split_lines(text)) {
        ++n;
        if (line.empty()) continue;
        const bool hex = line.size() > 66 && line.find_first_not_of("0123456789abcdef") == 64 &&
                         line.compare(64, 2, "  ") == 0;
        const std::string name = hex ? line.substr(66) : "";
        if (!hex || !safe_name(name)) {
            error = path + ", line " + std::to_string(n) + ": not \"<sha-256>  <name>\"";
            return false;
        }
        out.push_back({line.substr(0, 64), name});
    }
    return true;
}

std::string join(const std::string& dir, const std::string& name) {
    return dir.empty() || dir == "." ? name : dir + "/" + name;
}

int make_folders_for(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
        if (int err = make_folder(path.substr(0, slash)); err != 0) return err;
    }
    return 0;
}

bool file_hash(const std::string& path, std::string& hash) {
    std::string bytes;
    if (read_whole_file(path, bytes) != 0) return false;
    hash = sha256_hex(bytes);
    return true;
}

int fail(const std::string& what) {
    std::fprintf(stderr, "zep-config upgrade: %s\n", what.c_str());
    return 1;
}

}  // namespace

int upgrade_command(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) {
        std::fputs("usage: zep-config upgrade FROM   (FROM: the folder of the new release)\n",
                   stderr);
        return 2;
    }
    // FROM as the sysop typed it, from the folder zep-config was started in.
    std::string from = arguments[0];
    const std::string& started = editor_starting_folder();
    const bool absolute = !from.empty() && (from.front() == '/' || from.front() == '\\' ||
                                            (from.size() > 1 && from[1] == ':'));
    if (!absolute && !started.empty()) from = started + "/" + from;
    std::vector<Entry> shipped, installed;
    std::string error;
    if (!read_manifest(join(from, kManifest), shipped, error))
        return fail(error + " (FROM must be an unpacked release folder)");
    // The game folder is the working folder (zep-config --game-dir names it).
    const std::string here = current_folder();
    std::string from_abs = from;
    if (change_directory(from) == 0) {
        from_abs = current_folder();
        change_directory(here);
    }
    if (!here.empty() && from_abs == here)
        return fail("FROM is the game folder itself: name the game folder with --game-dir");
    if (file_exists(kManifest) && !read_manifest(kManifest, installed, error)) return fail(error);
    std::map<std::string, std::string> recorded;
    for (const Entry& e : installed) recorded[e.name] = e.hash;

    // The new release as it should be: every file there, as listed.
    for (const Entry& e : shipped) {
        if (game_written(e.name)) return fail(e.name + ": the game's own file is in the manifest");
        std::string hash;
        if (!file_hash(join(from, e.name), hash))
            return fail(join(from, e.name) + ": missing or unreadable");
        if (hash != e.hash)
            return fail(join(from, e.name) + ": differs from its checksum (a broken unpack?)");
    }

    int added = 0, replaced = 0, kept = 0, same = 0, yours = 0;
    std::string manifest;
    for (const Entry& e : shipped) {
        const std::string source = join(from, e.name);
        manifest += e.hash + "  " + e.name + "\n";
        std::string now;
        const bool exists = file_exists(e.name);
        if (exists && is_directory(e.name)) return fail(e.name + ": a folder stands in its place");
        if (exists && !file_hash(e.name, now)) return fail(e.name + ": cannot be read");
        if (exists && now == e.hash) {
            ++same;
            continue;
        }
        const auto was = recorded.find(e.name);
        const bool untouched = was != recorded.end() && was->second == now;
        // Changed here, and the release brings nothing new for it: the
        // sysop's file stays with no .new beside it to compare.
        if (exists && !untouched && was != recorded.end() && was->second == e.hash &&
            !is_program_file(source)) {
            ++yours;
            continue;
        }
        if (!exists || untouched || is_program_file(source)) {
            if (int err = make_folders_for(e.name); err != 0)
                return fail(e.name + ": " + error_text(err));
            if (int err = install_file(source, e.name); err != 0)
                return fail(e.name + ": " + error_text(err) +
                            (err == EBUSY || err == EACCES ? " (is a node playing?)" : ""));
            std::printf("%s %s\n", exists ? "replaced" : "added   ", e.name.c_str());
            ++(exists ? replaced : added);
            continue;
        }
        const std::string beside = e.name + ".new";
        if (int err = install_file(source, beside); err != 0)
            return fail(beside + ": " + error_text(err));
        std::printf("kept     %s (changed here); the new one is %s\n", e.name.c_str(),
                    beside.c_str());
        ++kept;
    }
    if (int err = replace_file(kManifest, manifest); err != 0)
        return fail(std::string(kManifest) + ": " + error_text(err));
    std::printf(
        "zep-config: upgraded from %s: %d added, %d replaced, %d kept with the new one "
        "beside as .new, %d already up to date, %d changed here and not in the release\n",
        from.c_str(), added, replaced, kept, same, yours);
    return 0;
}
