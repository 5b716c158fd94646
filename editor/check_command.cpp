#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "data/bar_file.h"
#include "data/catalogue.h"
#include "data/file_journal.h"
#include "data/records.h"
#include "editor/commands.h"
#include "editor/context.h"
#include "platform/file.h"
#include "platform/system.h"

namespace {

constexpr int kSlots = 100;

// What `check` found: one line per problem, with the file and the record.
class Problems {
  public:
    void add(const std::string& line) { lines_.push_back(line); }
    const std::vector<std::string>& lines() const { return lines_; }

  private:
    std::vector<std::string> lines_;
};

// Reads `name`; a missing file is a problem only when the game cannot make it.
bool read_file(const char* name, bool game_makes_it, std::string& bytes, Problems& problems) {
    const int err = read_whole_file(name, bytes);
    if (err == 0) return true;
    if (!file_exists(name)) {
        if (!game_makes_it) problems.add(std::string(name) + ": missing");
        return false;
    }
    problems.add(std::string(name) + ": cannot be read: " + error_text(err));
    return false;
}

void check_records(const char* name, std::size_t record_size, bool game_makes_it,
                   Problems& problems) {
    std::string bytes;
    if (!read_file(name, game_makes_it, bytes, problems)) return;
    if (bytes.size() % record_size != 0)
        problems.add(std::string(name) + ": " + std::to_string(bytes.size()) +
                     " bytes is no whole number of " + std::to_string(record_size) +
                     "-byte records (the game refuses it)");
}

// The player file, as the game reads it: whole records, names within their
// fields, and no caller in two slots (the game would find only one of them).
void check_players(Problems& problems) {
    const char* name = editor_file::players;
    std::string bytes;
    if (!read_file(name, true, bytes, problems)) return;
    if (bytes.size() % PlayerRecord::kSize != 0) {
        problems.add(std::string(name) + ": " + std::to_string(bytes.size()) +
                     " bytes is no whole number of " + std::to_string(PlayerRecord::kSize) +
                     "-byte records (the game refuses it)");
        return;
    }
    std::map<std::string, int> first_slot;
    for (int slot = 1; slot <= kSlots; ++slot) {
        const std::size_t at = static_cast<std::size_t>(slot) * PlayerRecord::kSize;
        if (at + PlayerRecord::kSize > bytes.size()) break;
        const std::string record = std::string(name) + ", record " + std::to_string(slot) + ": ";
        struct Field {
            const char* what;
            std::size_t offset, capacity;
        };
        for (const Field& f : {Field{"real name", player_offset::real_name, 35},
                               Field{"BBS name", player_offset::bbs_name, 25}}) {
            const auto length = static_cast<unsigned char>(bytes[at + f.offset]);
            if (length > f.capacity)
                problems.add(record + "the " + f.what + " says it is " + std::to_string(length) +
                             " characters long, more than its " + std::to_string(f.capacity));
        }
        PlayerImage image{};
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<std::uint8_t>(bytes[at + i]);
        PlayerRecord r;
        decode(image, r);
        const std::string key = r.real_name.str();
        if (key.empty()) continue;
        const auto [it, fresh] = first_slot.emplace(key, slot);
        if (!fresh)
            problems.add(record + "\"" + key + "\" is in record " + std::to_string(it->second) +
                         " too");
    }
}

void check_catalogue(const char* name, Problems& problems) {
    std::string bytes;
    if (!read_file(name, false, bytes, problems)) return;
    const CatalogueParse parse = parse_catalogue(bytes);
    if (!parse.ok()) problems.add(describe_catalogue_error(parse, name));
}

void check_screens(Problems& problems) {
    for (int n = 1; n <= 5; ++n) {
        const std::string name = "zep-scr." + std::to_string(n);
        std::string bytes;
        read_file(name.c_str(), false, bytes, problems);
    }
}

void check_bar(Problems& problems) {
    if (!file_exists(editor_file::bar)) return;
    std::vector<std::string> lines;
    if (const int err = bar_read_lines(editor_file::bar, lines); err != 0)
        problems.add(std::string(editor_file::bar) + ": cannot be read: " + error_text(err));
}

// A journal the game set aside: it did not match its file, which was left
// as it stood.
void check_set_aside_journals(Problems& problems) {
    for (const char* name : {editor_file::players, editor_file::bar}) {
        const std::string bad = set_aside_journal_path_for(name);
        if (file_exists(bad))
            problems.add(bad + ": a journal that did not match " + name +
                         " was set aside (zepboard.log says when); " + name +
                         " was left as it stood: compare it with a backup, then remove " + bad);
    }
}

}  // namespace

int check_command(const std::vector<std::string>& arguments) {
    if (!arguments.empty()) {
        std::fputs("usage: zep-config check   (takes no arguments)\n", stderr);
        return 2;
    }
    Problems problems;
    check_players(problems);
    check_catalogue(editor_file::cpu_types, problems);
    check_catalogue(editor_file::software, problems);
    check_records(editor_file::messages, UserMessage::kSize, false, problems);
    check_records(editor_file::mail, MailRecord::kSize, true, problems);
    check_bar(problems);
    check_screens(problems);
    check_set_aside_journals(problems);
    for (const std::string& line : problems.lines()) std::printf("%s\n", line.c_str());
    if (problems.lines().empty()) {
        std::puts("zep-config check: every data file is in order");
        return 0;
    }
    std::printf("zep-config check: %zu problem%s found\n", problems.lines().size(),
                problems.lines().size() == 1 ? "" : "s");
    return 1;
}
