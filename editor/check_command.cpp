#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "data/bar_file.h"
#include "data/catalogue.h"
#include "data/file_journal.h"
#include "data/mail_file.h"
#include "data/records.h"
#include "editor/commands.h"
#include "editor/context.h"
#include "platform/cp437.h"
#include "platform/file.h"
#include "platform/system.h"
#include "text/game_files.h"

namespace {

// The highest player slot looked at; slots count from 1.
constexpr int kSlots = 100;

// What `check` found: one line per problem, with the file and the record.
// Notes say what was found and set right as the game would have, and are
// no problem.
class Problems {
  public:
    void add(const std::string& line) { lines_.push_back(line); }
    void note(const std::string& line) { notes_.push_back(line); }
    const std::vector<std::string>& lines() const { return lines_; }
    const std::vector<std::string>& notes() const { return notes_; }

  private:
    std::vector<std::string> lines_, notes_;
};

// Reads `name`; a missing file is a problem only when the game cannot make it.
bool read_file(const char* name, bool game_makes_it, std::string& bytes, Problems& problems) {
    // Existence is tested only after a failed read, to tell "missing" from "cannot be read". A
    // missing file the game makes itself adds no problem, yet still returns false, as there are no
    // bytes to check.
    const int err = read_whole_file(name, bytes);
    if (err == 0) return true;
    if (!file_exists(name)) {
        if (!game_makes_it) problems.add(std::string(name) + ": missing");
        return false;
    }
    problems.add(std::string(name) + ": cannot be read: " + error_text(err));
    return false;
}

// A file of fixed-size records. What a partial record at its end means
// depends on the file: `partial` says what the game does with it.
void check_records(const char* name, std::size_t record_size, bool game_makes_it,
                   const char* partial, Problems& problems) {
    std::string bytes;
    if (!read_file(name, game_makes_it, bytes, problems)) return;
    if (const std::size_t rest = bytes.size() % record_size; rest != 0)
        problems.add(std::string(name) + ": " + std::to_string(bytes.size()) +
                     " bytes is no whole number of " + std::to_string(record_size) +
                     "-byte records: the last " + std::to_string(rest) + " bytes are a partial " +
                     "record (" + partial + ")");
}

// Settles, as the game's next start would, a change that a crash cut short
// in any journalled file: the file is opened under its lock as the game
// opens it (the change rolled back, or kept when it had reached the file),
// so each file is then judged as the game will find it. Says so for every
// file settled, and where it cannot be done (a folder this user may not
// write), that the journal waits for the game.
void settle_journals(Problems& problems) {
    for (const char* name : kJournalledFiles) {
        // A missing file is the game's to make; its journal waits for that.
        if (!journal_pending(name) || !file_exists(name)) continue;
        const std::size_t set_aside_before = set_aside_journals_of(name).size();
        GuardedFile guarded;
        int err = guarded.open(name, File::Mode::read, false);
        if (err == 0) err = guarded.close();
        if (err != 0) {
            problems.add(journal_path_for(name) +
                         ": a change that a crash interrupted waits in the journal and could not "
                         "be settled (" +
                         error_text(err) + "); the game's next start rolls it back first");
            continue;
        }
        // A journal that was not this file's was set aside, not settled: the
        // finding on the set-aside journal says so.
        if (set_aside_journals_of(name).size() == set_aside_before)
            problems.note(std::string(name) +
                          ": a change that a crash interrupted was settled from " +
                          journal_path_for(name) + " first, as the game's next start would have");
    }
}

// Reads the player file under its lock as the game opens it.
bool read_players(std::string& bytes, Problems& problems) {
    const char* name = game_file::players;
    GuardedFile guarded;
    int err = file_exists(name) ? guarded.open(name, File::Mode::read, false) : ENOENT;
    if (err == ENOENT && !file_exists(name)) return false;  // the game makes it
    if (err == 0) {
        const std::int64_t size = guarded.file().size(&err);
        if (size >= 0) {
            bytes.assign(static_cast<std::size_t>(size), '\0');
            std::size_t got = 0;
            err = guarded.file().read_at(0, bytes.data(), bytes.size(), &got);
            if (err == -1) bytes.resize(got), err = 0;
        }
        guarded.close();
    }
    if (err != 0) {
        problems.add(std::string(name) + ": cannot be read: " + error_text(err));
        return false;
    }
    return true;
}

// The mail name of a used record: the name letters to that player are sent to.
std::string mail_name_in(const PlayerRecord& r) {
    return r.real_name.empty() ? std::string() : mail_name_of(r.game_name.str());
}

// The player file, as the game reads it: whole records, names within their
// fields, and no caller in two slots (the game would find only one of them).
void check_players(Problems& problems) {
    const char* name = game_file::players;
    std::string bytes;
    if (!read_players(bytes, problems)) return;
    if (bytes.size() % PlayerRecord::kSize != 0) {
        problems.add(std::string(name) + ": " + std::to_string(bytes.size()) +
                     " bytes is no whole number of " + std::to_string(PlayerRecord::kSize) +
                     "-byte records (the game refuses it)");
        return;
    }
    // The game keeps slots 1 to 100 after the unused record 0: a shorter
    // file is padded with free slots, so whoever stood past its end is gone.
    const std::size_t records = bytes.size() / PlayerRecord::kSize;
    if (records != kSlots + 1) {
        problems.add(
            std::string(name) + ": holds " + std::to_string(records) + " record" +
            (records == 1 ? "" : "s") + ", not " + std::to_string(kSlots + 1) +
            (records < kSlots + 1
                 ? ": the game adds free slots in place of the missing ones (if it held players "
                   "there, restore it from a backup)"
                 : ": the game uses only the first " + std::to_string(kSlots + 1)));
    }
    std::map<std::string, int> first_slot, first_mail_name;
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
        // Letters go to a player by the mail name of the alias: two players
        // with one mail name would each read the other's letters.
        const std::string mail_name = mail_name_in(r);
        if (mail_name.empty()) continue;
        const auto [other, first] = first_mail_name.emplace(mail_name, slot);
        if (!first)
            problems.add(record + "the alias gives the mail name \"" + mail_name + "\" of record " +
                         std::to_string(other->second) +
                         " too (each would get the other's letters)");
    }
}

void check_catalogue(const char* name, Problems& problems) {
    std::string bytes;
    if (!read_file(name, false, bytes, problems)) return;
    const CatalogueParse parse = parse_catalogue(bytes);
    if (!parse.ok()) {
        problems.add(describe_catalogue_error(parse, name));
        return;
    }
    for (std::size_t i = 0; i < parse.entries.size(); ++i) {
        const CatalogueEntry& e = parse.entries[i];
        if (e.price < 0)
            problems.add(std::string(name) + ", entry " + std::to_string(i + 1) + " (" +
                         cp437_to_utf8(e.name) + "): the price is " + std::to_string(e.price) +
                         ", below 0 (the store would pay the player for buying it)");
    }
}

void check_screens(Problems& problems) {
    for (int n = 1; n <= game_file::screen_files; ++n) {
        const std::string name = game_file::screen(n);
        std::string bytes;
        read_file(name.c_str(), false, bytes, problems);
    }
}

void check_bar(Problems& problems) {
    if (!file_exists(game_file::bar)) return;
    std::vector<std::string> lines;
    if (const int err = bar_read_lines(game_file::bar, lines); err != 0)
        problems.add(std::string(game_file::bar) + ": cannot be read: " + error_text(err));
}

// The journals the programs set aside: each did not match its file, which
// was left as it stood. Every one is named, the older ones too.
void check_set_aside_journals(Problems& problems) {
    for (const char* name : kJournalledFiles) {
        for (const std::string& bad : set_aside_journals_of(name))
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
    settle_journals(problems);
    check_players(problems);
    check_catalogue(game_file::cpu_types, problems);
    check_catalogue(game_file::software, problems);
    check_records(game_file::messages, UserMessage::kSize, false,
                  "the game refuses to start with it", problems);
    check_records(game_file::mail, MailRecord::kSize, true,
                  "a letter cut short: the game never delivers it and writes new letters after it",
                  problems);
    check_bar(problems);
    check_screens(problems);
    check_set_aside_journals(problems);
    for (const std::string& line : problems.notes()) std::printf("%s\n", line.c_str());
    for (const std::string& line : problems.lines()) std::printf("%s\n", line.c_str());
    if (problems.lines().empty()) {
        std::puts("zep-config check: every data file is in order");
        return 0;
    }
    std::printf("zep-config check: %zu problem%s found\n", problems.lines().size(),
                problems.lines().size() == 1 ? "" : "s");
    return 1;
}
