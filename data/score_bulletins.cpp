#include "data/score_bulletins.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "data/file_journal.h"
#include "platform/cp437.h"
#include "platform/file.h"
#include "text/pipe_text.h"

namespace {

constexpr int kSlots = 100;
constexpr std::int64_t kRecord = PlayerRecord::kSize;

std::string in_folder(const std::string& dir, const char* name) {
    return dir.empty() ? std::string(name) : dir + "/" + name;
}

std::string stamp(const LocalTime& t, const char* format) {
    char out[40];
    std::snprintf(out, sizeof out, format, t.year, t.month, t.day, t.hour, t.minute, t.second);
    return out;
}

// A number right-aligned or cut to `width` columns.
std::string number(std::int32_t n, int width) {
    std::string s = std::to_string(n);
    if (static_cast<int>(s.size()) > width) s.resize(static_cast<std::size_t>(width));
    return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

// The ANSI sequence for a pipe-code colour: DOS colours 0-15 in the
// foreground (8-15 bright), 0-7 in the background.
std::string sgr_foreground(int color) {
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
        if (r.real_name.empty()) continue;
        rows.push_back(BulletinRow{printable(colours_only(r.game_name.str())),
                                   printable(shown_text(r.bbs_name.str())), r.users, r.subscribers,
                                   r.nodes});
    }
    return rows;
}

std::string bulletin_ansi(const std::vector<BulletinRow>& rows, const LocalTime& when) {
    const std::string bar(74, '\xCD');
    std::string out = "\x1b[0m\x1b[2J\x1b[H";
    const auto line = [&out](std::string_view pipe_text) { out += ansi_of(pipe_text) + "\r\n"; };
    line("|09\xC9" + bar + "\xBB");
    const std::string title = fit_width(std::string(20, ' ') + kTitle, 74);
    line("|09\xBA|15" + title + "|09\xBA");
    line("|09\xC8" + bar + "\xBC");
    line("|11  Sysop                   BBS Name                 Users   Subscribers Nodes");
    line("|08  " + std::string(23, '\xC4') + " " + std::string(24, '\xC4') + " " +
         std::string(7, '\xC4') + " " + std::string(11, '\xC4') + " " + std::string(5, '\xC4'));
    for (const BulletinRow& r : rows) {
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
    out += rank == 0 ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

int write_score_bulletins(const std::string& dir, const std::vector<PlayerRecord>& slots,
                          const LocalTime& when, std::string* failed) {
    const std::vector<BulletinRow> rows = bulletin_rows(slots);
    const std::pair<const char*, std::string> files[] = {
        {kBulletinAnsiName, bulletin_ansi(rows, when)},
        {kBulletinAsciiName, bulletin_ascii(rows, when)},
        {kBulletinJsonName, bulletin_json(rows, when)},
    };
    for (const auto& [name, text] : files) {
        if (int err = replace_file(in_folder(dir, name), text); err != 0) {
            if (failed) *failed = name;
            return err;
        }
    }
    return 0;
}

int write_score_bulletins_from_file(const std::string& dir, const LocalTime& when,
                                    std::string* failed) {
    if (failed) *failed = "scores.dat";
    // Opened as the game opens it: a change that a crash interrupted is
    // rolled back first, so the bulletins never show a half-made ranking.
    GuardedFile guarded;
    if (int err = guarded.open(in_folder(dir, "scores.dat"), File::Mode::read_write, true);
        err != 0)
        return err;
    File& file = guarded.file();
    std::vector<PlayerRecord> slots(kSlots + 1);
    for (int slot = 1; slot <= kSlots; ++slot) {
        PlayerImage image{};
        std::size_t got = 0;
        const int err = file.read_at(slot * kRecord, image.data(), kRecord, &got);
        if (err < 0) break;  // a shorter file: the slots past its end are free
        if (err != 0) return err;
        decode(image, slots[static_cast<std::size_t>(slot)]);
    }
    const int err = write_score_bulletins(dir, slots, when, failed);
    guarded.close();
    return err;
}
