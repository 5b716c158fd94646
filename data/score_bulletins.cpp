#include "data/score_bulletins.h"

#include <cerrno>
#include <cstdio>
#include <string_view>
#include <utility>

#include "data/file_journal.h"
#include "platform/cp437.h"
#include "platform/file.h"
#include "text/game_files.h"
#include "text/pipe_text.h"

namespace {

constexpr int kSlots = 100;
constexpr std::int64_t kPlayerRecord = PlayerRecord::kSize;

// All six values are passed whatever `format` uses: snprintf ignores surplus arguments, so a
// format that stops at the minutes simply drops the seconds.
std::string stamp(const LocalTime& t, const char* format) {
    char out[40];
    std::snprintf(out, sizeof out, format, t.year, t.month, t.day, t.hour, t.minute, t.second);
    return out;
}

// A number right-aligned or cut to `width` columns.
std::string number(std::int32_t n, int width) {
    std::string s = std::to_string(n);
    if (static_cast<int>(s.size()) > width) s.resize(static_cast<std::size_t>(width));
    // The cut above keeps size() at or below `width`, so the unsigned subtraction cannot wrap. 42
    // in 7 columns gets five spaces in front; an int32 needs at most 11 characters, so the
    // subscribers column never cuts one.
    return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

// The ANSI sequence for a pipe-code colour: DOS colours 0-15 in the
// foreground (8-15 bright), 0-7 in the background.
std::string sgr_foreground(int color) {
    // DOS and ANSI number red and blue the other way round, hence the table: DOS 1 (blue) is ANSI
    // 4. Colour 9 is the same blue made bright, "1;34".
    static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return std::string("\x1b[") + (color >= 8 ? "1;" : "0;") +
           std::to_string(30 + kAnsi[color & 7]) + "m";
}
std::string sgr_background(int color) {
    static const int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return "\x1b[" + std::to_string(40 + kAnsi[color & 7]) + "m";
}

// Pipe-coded text as ANSI: colours become sequences, clear-screen and new-line
// codes (which have no place in a name) are left out, the text stays.
std::string ansi_of(std::string_view text) {
    std::string out;
    PipeTokenizer tokens(text);
    PipeToken t;
    // A foreground sequence resets the background too (SGR 0): a background
    // in force is set again after it, as the game's own screens show it.
    int background = 0;
    while (tokens.next(t)) {
        switch (t.kind) {
            case PipeToken::Kind::text:
                out += t.source;
                break;
            case PipeToken::Kind::foreground:
                out += sgr_foreground(t.color);
                if (background != 0) out += sgr_background(background);
                break;
            case PipeToken::Kind::background:
                background = t.color;
                out += sgr_background(t.color);
                break;
            case PipeToken::Kind::clear_screen:
            case PipeToken::Kind::new_line:
                break;
        }
    }
    return out;
}

// Only the codes that colour: a "|CL" or "|CR" in a name would clear the
// caller's screen or break the table, so they go before widths are counted.
std::string colours_only(std::string_view text) {
    std::string out;
    PipeTokenizer tokens(text);
    PipeToken t;
    while (tokens.next(t)) {
        if (t.kind != PipeToken::Kind::clear_screen && t.kind != PipeToken::Kind::new_line)
            out += t.source;
    }
    return out;
}

// Bytes a BBS would act on (controls, the end-of-file mark) never reach a
// bulletin from a name.
std::string printable(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        // The test is on the unsigned value, since CP437 letters and line-drawing bytes from 128
        // up would be negative in a signed char and be blanked too. A space replaces the byte, so
        // the length stays the same.
        if (b < 32 || b == 127) c = ' ';
    }
    return out;
}

void json_string(std::string& out, std::string_view cp437) {
    const std::string utf8 = cp437_to_utf8(cp437);
    out += '"';
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (b < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", b);
            out += esc;
        } else {
            out += c;
        }
    }
    out += '"';
}

constexpr const char* kTitle = "The Sysops of the Zepboard League";

}  // namespace

std::vector<BulletinRow> bulletin_rows(const std::vector<PlayerRecord>& slots) {
    std::vector<BulletinRow> rows;
    for (std::size_t slot = 1; slot < slots.size(); ++slot) {
        const PlayerRecord& r = slots[slot];
        // A freed slot has only its name length set to 0 and may still hold a board's figures, so
        // the name alone decides.
        if (r.real_name.empty()) continue;
        // The alias keeps its colour codes for the ANSI bulletin; the other two formatters strip
        // them. The board name loses its codes here, for all three.
        rows.push_back(BulletinRow{printable(colours_only(r.game_name.str())),
                                   printable(shown_text(r.bbs_name.str())), r.users, r.subscribers,
                                   r.nodes});
    }
    return rows;
}

std::string bulletin_ansi(const std::vector<BulletinRow>& rows, const LocalTime& when) {
    const std::string bar(74, '\xCD');
    // Resets the colours, clears the screen and homes the cursor, so the table does not depend on
    // what was shown before.
    std::string out = "\x1b[0m\x1b[2J\x1b[H";
    // Each line is translated on its own, so ansi_of() does not carry a background over: the next
    // line's first foreground code resets it.
    const auto line = [&out](std::string_view pipe_text) { out += ansi_of(pipe_text) + "\r\n"; };
    line("|09\xC9" + bar + "\xBB");
    // The title has 33 characters, so 20 spaces in front centre it in the 74 columns between the
    // borders.
    const std::string title = fit_width(std::string(20, ' ') + kTitle, 74);
    line("|09\xBA|15" + title + "|09\xBA");
    line("|09\xC8" + bar + "\xBC");
    line("|11  Sysop                   BBS Name                 Users   Subscribers Nodes");
    // The columns add up to the frame's width: 2 + 23 + 1 + 24 + 1 + 7 + 1 + 11 + 1 + 5 = 76. The
    // heading and the rows use the same widths, so a change to one goes for all three.
    line("|08  " + std::string(23, '\xC4') + " " + std::string(24, '\xC4') + " " +
         std::string(7, '\xC4') + " " + std::string(11, '\xC4') + " " + std::string(5, '\xC4'));
    for (const BulletinRow& r : rows) {
        // An alias may end with its own colours in force; |16|07 sets a black background and grey
        // text, so they do not run on into the board name.
        line("|15  " + fit_width(r.alias, 23) + " |16|07" + fit_width(r.bbs_name, 24) + " |15" +
             number(r.users, 7) + " " + number(r.subscribers, 11) + " |08" + number(r.nodes, 5));
    }
    line("");
    line("|08  Written " + stamp(when, "%04d-%02d-%02d %02d:%02d"));
    out += "\x1b[0m";
    return out;
}

std::string bulletin_ascii(const std::vector<BulletinRow>& rows, const LocalTime& when) {
    std::string out;
    const auto line = [&out](std::string_view text) {
        out += text;
        out += "\r\n";
    };
    line(std::string(76, '='));
    line(fit_width(std::string(21, ' ') + kTitle, 76));
    line(std::string(76, '='));
    line("  Sysop                   BBS Name                 Users   Subscribers Nodes");
    line("  " + std::string(23, '-') + " " + std::string(24, '-') + " " + std::string(7, '-') +
         " " + std::string(11, '-') + " " + std::string(5, '-'));
    for (const BulletinRow& r : rows) {
        std::string row = "  " + fit_width(shown_text(r.alias), 23) + " " +
                          fit_width(r.bbs_name, 24) + " " + number(r.users, 7) + " " +
                          number(r.subscribers, 11) + " " + number(r.nodes, 5);
        line(row);
    }
    line("");
    line("  Written " + stamp(when, "%04d-%02d-%02d %02d:%02d"));
    return out;
}

std::string bulletin_json(const std::vector<BulletinRow>& rows, const LocalTime& when) {
    std::string out = "{\n  \"written\": ";
    json_string(out, stamp(when, "%04d-%02d-%02dT%02d:%02d:%02d"));
    out += ",\n  \"boards\": [";
    // `rank` counts rows, not slots, and doubles as the first-row test: at 0 no comma is written.
    // A free slot leaves no gap in the ranks.
    int rank = 0;
    for (const BulletinRow& r : rows) {
        out += rank == 0 ? "\n" : ",\n";
        out += "    {\"rank\": " + std::to_string(++rank) + ", \"alias\": ";
        json_string(out, shown_text(r.alias));
        out += ", \"bbs\": ";
        json_string(out, r.bbs_name);
        out += ", \"users\": " + std::to_string(r.users) +
               ", \"subscribers\": " + std::to_string(r.subscribers) +
               ", \"nodes\": " + std::to_string(r.nodes) + "}";
    }
    // Without rows the bracket closes on the same line, giving an empty array, "boards": [].
    out += rank == 0 ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

namespace {

// zepscore.seq: at 0 the last number taken, at 8 the number of the
// bulletins in place and at 16 a checksum of the list they show (0: not
// known), each a little-endian uint64; a missing or short file reads as
// zeros.
constexpr std::int64_t kTakenAt = 0;
constexpr std::int64_t kInPlaceAt = 8;

int read_numbers(File& file, std::int64_t at, std::uint64_t* values, int count) {
    unsigned char bytes[16] = {};
    const std::size_t n = static_cast<std::size_t>(count) * 8;
    std::size_t got = 0;
    const int err = file.read_at(at, bytes, n, &got);
    if (err > 0) return err;
    for (int k = 0; k < count; ++k) {
        values[k] = 0;
        if (got < static_cast<std::size_t>(k + 1) * 8) continue;
        for (int i = 7; i >= 0; --i) values[k] = values[k] << 8 | bytes[k * 8 + i];
    }
    return 0;
}

int write_numbers(File& file, std::int64_t at, const std::uint64_t* values, int count) {
    unsigned char bytes[16];
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < 8; ++i)
            bytes[k * 8 + i] = static_cast<unsigned char>(values[k] >> (8 * i));
    return file.write_at(at, bytes, static_cast<std::size_t>(count) * 8);
}

// What the bulletins show, apart from the time they were written: a 64-bit
// FNV-1a over every row (never 0, which stands for "not known").
std::uint64_t list_checksum(const std::vector<BulletinRow>& rows) {
    std::uint64_t h = 14695981039346656037ull;
    const auto byte = [&h](unsigned char b) {
        h ^= b;
        h *= 1099511628211ull;
    };
    // Each field after its length, so no two lists run together alike.
    const auto add = [&byte](std::string_view bytes) {
        for (int i = 0; i < 4; ++i) byte(static_cast<unsigned char>(bytes.size() >> (8 * i)));
        for (const char c : bytes) byte(static_cast<unsigned char>(c));
    };
    for (const BulletinRow& r : rows) {
        add(r.alias);
        add(r.bbs_name);
        add(std::to_string(r.users) + " " + std::to_string(r.subscribers) + " " +
            std::to_string(r.nodes));
    }
    return h == 0 ? 1 : h;
}

bool all_in_place(const std::string& dir) {
    return file_exists(path_in(dir, kBulletinAnsiName)) &&
           file_exists(path_in(dir, kBulletinAsciiName)) &&
           file_exists(path_in(dir, kBulletinJsonName));
}

}  // namespace

int take_bulletin_number(const std::string& dir, std::uint64_t& number) {
    File file;
    if (int err = file.open(path_in(dir, kBulletinOrderName), File::Mode::create_rw)) return err;
    std::uint64_t last = 0;
    if (int err = read_numbers(file, kTakenAt, &last, 1)) return err;
    number = last + 1;
    return write_numbers(file, kTakenAt, &number, 1);
}

int write_score_bulletins(const std::string& dir, const std::vector<PlayerRecord>& slots,
                          const LocalTime& when, std::uint64_t number, BulletinWrite how,
                          std::string* failed) {
    const auto fail = [failed](const char* name, int err) {
        if (failed) *failed = name;
        return err;
    };
    File order;
    if (int err = order.open(path_in(dir, kBulletinOrderName), File::Mode::create_rw))
        return fail(kBulletinOrderName, err);
    const std::vector<BulletinRow> rows = bulletin_rows(slots);
    const std::uint64_t checksum = list_checksum(rows);
    // [0] the number of the bulletins in place, [1] the checksum of their list.
    std::uint64_t in_place[2] = {};
    const auto unchanged = [&] {
        return how == BulletinWrite::when_changed && in_place[1] == checksum && all_in_place(dir);
    };
    // A later ranking's bulletins in place, or this list: nothing to prepare.
    if (int err = read_numbers(order, kInPlaceAt, in_place, 2))
        return fail(kBulletinOrderName, err);
    if (in_place[0] >= number) return 0;
    const bool prepare = !unchanged();

    const char* const names[3] = {kBulletinAnsiName, kBulletinAsciiName, kBulletinJsonName};
    FileReplacement next[3];
    for (bool again = false;;) {
        if (prepare || again) {
            const std::string bytes[3] = {bulletin_ansi(rows, when), bulletin_ascii(rows, when),
                                          bulletin_json(rows, when)};
            for (int i = 0; i < 3; ++i) {
                if (int err = next[i].prepare(path_in(dir, names[i]), bytes[i]))
                    return fail(names[i], err);
            }
        }
        if (int err = order.lock_exclusive()) return fail(kBulletinOrderName, err);
        if (int err = read_numbers(order, kInPlaceAt, in_place, 2))
            return fail(kBulletinOrderName, err);
        if (in_place[0] >= number) return 0;  // a later ranking finished first
        if (unchanged()) {
            // The list in place is this one: only the number goes forward,
            // so an older ranking still at work never covers it.
            const std::uint64_t now[2] = {number, checksum};
            if (int err = write_numbers(order, kInPlaceAt, now, 2))
                return fail(kBulletinOrderName, err);
            return 0;
        }
        if (next[0].prepared()) break;
        // The list changed meanwhile, and nothing was prepared: once more
        // with the files (the lock is not held while they are written).
        order.unlock();
        again = true;
    }
    int err = 0;
    const char* failed_name = kBulletinOrderName;
    for (int i = 0; i < 3 && err == 0; ++i) {
        err = next[i].commit();
        if (err != 0) failed_name = names[i];
    }
    // The number goes with whatever was renamed, so a half-done set is made
    // whole by the next ranking and never by an older one. The list's
    // checksum is noted only once the renames are kept (below).
    const std::uint64_t renamed[2] = {number, 0};
    const int noted = write_numbers(order, kInPlaceAt, renamed, 2);
    if (err == 0) err = noted;
    order.unlock();
    if (err != 0) return fail(failed_name, err);
    // The renames kept across a power cut, once for the three, outside the lock.
    if (int e = sync_folder_of(path_in(dir, kBulletinJsonName))) return fail(kBulletinJsonName, e);
    if (order.lock_exclusive() == 0) {
        std::uint64_t now[2] = {};
        if (read_numbers(order, kInPlaceAt, now, 2) == 0 && now[0] == number) {
            now[1] = checksum;
            write_numbers(order, kInPlaceAt, now, 2);
        }
        order.unlock();
    }
    return 0;
}

int write_score_bulletins_from_file(const std::string& dir, const LocalTime& when,
                                    std::string* failed) {
    if (failed) *failed = game_file::players;
    std::vector<PlayerRecord> slots(kSlots + 1);
    std::uint64_t number = 0;
    {
        // Opened as the game opens it: a change that a crash interrupted is
        // rolled back first, so the bulletins never show a half-made ranking.
        GuardedFile guarded;
        if (int err = guarded.open(path_in(dir, game_file::players), File::Mode::read_write, true);
            err != 0)
            return err;
        File& file = guarded.file();
        for (int slot = 1; slot <= kSlots; ++slot) {
            PlayerImage image{};
            std::size_t got = 0;
            const int err = file.read_at(slot * kPlayerRecord, image.data(), kPlayerRecord, &got);
            if (err < 0) break;  // a shorter file: the slots past its end are free
            if (err != 0) return err;
            decode(image, slots[static_cast<std::size_t>(slot)]);
        }
        // Taken under the lock, so the numbers follow the rankings' order.
        if (int err = take_bulletin_number(dir, number)) {
            if (failed) *failed = kBulletinOrderName;
            return err;
        }
    }
    return write_score_bulletins(dir, slots, when, number, BulletinWrite::always, failed);
}
