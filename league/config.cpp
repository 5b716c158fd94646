/*
 * Turns the text of the league file into a LeagueConfig and back. Loading reads the file and hands
 * its text to the parser, which splits it into lines, checks each value with check_league_field
 * and only then stores it. The first fault ends the parse with a reason, so a caller gets a
 * complete configuration or none. The formatter writes the same field names but checks nothing
 * itself.
 */
#include "league/config.h"

#include <array>

#include "platform/file.h"
#include "text/ascii.h"

namespace {

// The order matters: a field's position here is its index in `seen` and its case number in
// parse_league_config. "member" is left out because it may be repeated or absent.
constexpr std::array<std::string_view, 7> kFields = {"league",   "board",   "address", "hub",
                                                     "outbound", "inbound", "key"};
constexpr std::size_t kFolderMax = 240;
constexpr std::size_t kConfigFileMax = 16 * 1024;

// A name the screens show: printable, no pipe codes, no tabs.
std::string check_name(std::string_view value) {
    if (value.empty()) return "is empty";
    if (value.size() > kLeagueNameMax)
        return "is longer than " + std::to_string(kLeagueNameMax) + " characters";
    // Read as unsigned char so that bytes above 127 are not taken for negative numbers, which
    // would count as control characters.
    for (unsigned char c : value)
        if (c < 32 || c == 127 || c == 255 || c == '|' || c == '`')
            return "holds a control character or a colour code";
    return "";
}

std::string check_folder(std::string_view value) {
    if (value.empty()) return "is empty";
    if (value.size() > kFolderMax) return "is too long";
    for (unsigned char c : value)
        if (c < 32 || c == 127) return "holds a control character";
    return "";
}

}  // namespace

bool LeagueConfig::has_member(const FtnAddress& a) const {
    // The board's own address is settled here, before the list: it counts on the hub even without
    // a member line, and never on another board.
    if (a.same_node(address)) return is_hub();
    for (const FtnAddress& m : members)
        if (m.same_node(a)) return true;
    return false;
}

// A reason is worded to follow the field's name, as in "board is empty"; the parser puts the two
// together.
std::string check_league_field(std::string_view field, std::string_view value) {
    if (field == "league" || field == "board") return check_name(value);
    if (field == "address" || field == "hub" || field == "member")
        return parse_ftn_address(value) ? "" : "is not an address like 21:1/100";
    if (field == "outbound" || field == "inbound") return check_folder(value);
    if (field == "key") {
        if (value.size() < kLeagueKeyMin || value.size() > kLeagueKeyMax)
            return "must be " + std::to_string(kLeagueKeyMin) + " to " +
                   std::to_string(kLeagueKeyMax) + " characters long";
        for (unsigned char c : value)
            if (c < 32 || c == 127) return "holds a control character";
        return "";
    }
    return "is not a league field";
}

std::optional<LeagueConfig> parse_league_config(std::string_view text, std::string* error) {
    LeagueConfig c;
    std::array<bool, kFields.size()> seen{};
    auto fail = [&](std::size_t line, const std::string& why) -> std::optional<LeagueConfig> {
        if (error) *error = line ? "line " + std::to_string(line) + ": " + why : why;
        return std::nullopt;
    };
    if (text.size() > kConfigFileMax) return fail(0, "the file is too large");
    // The views taken in the loop point into these strings, so `lines` has to outlive them.
    const std::vector<std::string> lines = split_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = trim_blanks_and_cr(lines[i]);
        if (line.empty() || line.front() == '#') continue;
        // Only the first '=' divides the line, so "key = a=b" gives the value "a=b". A '#' after
        // the start of a line likewise belongs to the value.
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return fail(i + 1, "not a \"field = value\" line");
        const std::string_view field = trim_blanks_and_cr(line.substr(0, eq));
        const std::string_view value = trim_blanks_and_cr(line.substr(eq + 1));
        // One past the last field means "not found"; "member" keeps this index too.
        std::size_t index = kFields.size();
        for (std::size_t f = 0; f < kFields.size(); ++f)
            if (kFields[f] == field) index = f;
        if (index == kFields.size() && field != "member")
            return fail(i + 1, "unknown field \"" + std::string(field.substr(0, 20)) + "\"");
        // Comes before any storing: the addresses below are dereferenced without a test because a
        // value that does not parse has been refused here.
        if (const std::string why = check_league_field(field, value); !why.empty())
            return fail(i + 1, std::string(field) + " " + why);
        if (field == "member") {
            if (c.members.size() >= kLeagueMembersMax) return fail(i + 1, "too many members");
            c.members.push_back(*parse_ftn_address(value));
            // Must skip the rest of the loop, as the index of "member" lies outside `seen`.
            continue;
        }
        if (seen[index]) return fail(i + 1, std::string(field) + " is given twice");
        seen[index] = true;
        const std::string v(value);
        switch (index) {
            case 0:
                c.league = v;
                break;
            case 1:
                c.board = v;
                break;
            case 2:
                c.address = *parse_ftn_address(v);
                break;
            case 3:
                c.hub = *parse_ftn_address(v);
                break;
            case 4:
                c.outbound = v;
                break;
            case 5:
                c.inbound = v;
                break;
            default:
                c.key = v;
                break;
        }
    }
    // Fields are looked for in the order of kFields, so with several missing the first in that
    // order is named.
    for (std::size_t f = 0; f < kFields.size(); ++f)
        if (!seen[f]) return fail(0, std::string(kFields[f]) + " is missing");
    return c;
}

std::string format_league_config(const LeagueConfig& c) {
    std::string s = "# Zepboard league (see docs/league.md)\n";
    auto put = [&s](std::string_view field, const std::string& value) {
        s += std::string(field);
        // Pads names to nine columns: "key" gets six spaces, "outbound" one. A name longer than
        // nine would wrap the unsigned subtraction to a huge count.
        s.append(9 - field.size(), ' ');
        s += "= " + value + "\n";
    };
    put("league", c.league);
    put("board", c.board);
    put("address", format_ftn_address(c.address));
    put("hub", format_ftn_address(c.hub));
    put("outbound", c.outbound);
    put("inbound", c.inbound);
    put("key", c.key);
    for (const FtnAddress& m : c.members) put("member", format_ftn_address(m));
    return s;
}

// `out` is assigned only on `loaded`; with `none` or `broken` it keeps what it held. `none` leaves
// `*error` alone as well.
LeagueConfigLoad load_league_config(const std::string& path, LeagueConfig& out,
                                    std::string* error) {
    if (!file_exists(path)) return LeagueConfigLoad::none;
    std::string text;
    if (const int err = read_whole_file(path, text); err != 0) {
        if (error) *error = "cannot be read (error " + std::to_string(err) + ")";
        return LeagueConfigLoad::broken;
    }
    auto parsed = parse_league_config(text, error);
    if (!parsed) return LeagueConfigLoad::broken;
    out = std::move(*parsed);
    return LeagueConfigLoad::loaded;
}
