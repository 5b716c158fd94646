/*
 * Turns league standings into signed text and back. Writing builds the body, puts the version line
 * in front and signs both; reading checks the signature first and only then hands the body to the
 * line-by-line parser. Writer and parser have to agree on the order of lines and fields, since the
 * parser accepts one spelling of each value. A refusal carries a short reason and no file, so a
 * partly parsed file never reaches the caller.
 */
#include "league/standings_file.h"

#include <charconv>
#include <cstdio>

#include "platform/hmac.h"
#include "text/pipe_text.h"

namespace {

constexpr std::string_view kMagic = "ZEPLEAGUE 1\n";
// Kept apart from the full first line so that a file with another version number is told from one
// that is no league file at all.
constexpr std::string_view kMagicPrefix = "ZEPLEAGUE ";
constexpr std::string_view kSignaturePrefix = "hmac ";

// Each pair of digits makes one byte, high digit first: "a5" gives 10 * 16 + 5 = 165. Capital
// digits are refused, in line with what hex_of writes.
bool digest_of_hex(std::string_view hex, Digest256& out) {
    if (hex.size() != 64) return false;
    for (std::size_t i = 0; i < 32; ++i) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            const char c = hex[i * 2 + k];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else
                return false;
            v = v * 16 + d;
        }
        out[i] = static_cast<std::uint8_t>(v);
    }
    return true;
}

// A strict decimal: optional '-' (when `negative_ok`), digits only, no
// leading zeros beyond a lone 0, within the type's range.
template <typename T>
bool number(std::string_view s, T& out, bool negative_ok) {
    // Twenty characters hold the longest values of 64 bits, both 18446744073709551615 and
    // -9223372036854775808.
    if (s.empty() || s.size() > 20) return false;
    std::string_view digits = s;
    if (digits.front() == '-') {
        if (!negative_ok) return false;
        digits.remove_prefix(1);
    }
    if (digits.empty() || (digits.size() > 1 && digits.front() == '0')) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    // The checks above let "-0" through as a lone zero after the sign, which would give zero a
    // second spelling.
    if (s == "-0") return false;
    T v{};
    // The conversion itself enforces the range of T, so 2147483648 is refused for a 32-bit field.
    // `out` changes only on success.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
    out = v;
    return true;
}

bool valid_day(std::int32_t day) {
    // 20261225 splits into 2026, 12 and 25.
    const int year = day / 10000, month = day / 100 % 100, dom = day % 100;
    return year >= 1980 && year <= 9999 && month >= 1 && month <= 12 && dom >= 1 && dom <= 31;
}

// A carried text: 1..max bytes of 32..254 without '|', '`' or tabs, no
// space at either end.
bool valid_text(std::string_view s, std::size_t max) {
    if (s.empty() || s.size() > max || s.front() == ' ' || s.back() == ' ') return false;
    for (unsigned char c : s)
        if (c < 32 || c == 127 || c == 255 || c == '|' || c == '`') return false;
    return true;
}

// Splits at tabs and keeps empty fields, so a missing value still counts towards the number of
// parts. The parts are views into `s` and live no longer than its text.
std::vector<std::string_view> fields(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = s.find('\t', start);
        out.push_back(s.substr(start, tab == std::string_view::npos ? s.npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
        // Stops a line full of tabs from growing the list: nine parts are already more than the
        // five or six a valid line has.
        if (out.size() > 8) break;
    }
    return out;
}

LeagueReadResult refuse(std::string why) {
    LeagueReadResult r;
    r.refusal = std::move(why);
    return r;
}

// Walks the body line by line; every line must be the one expected next.
class Lines {
  public:
    explicit Lines(std::string_view text) : text_(text) {}
    // The next line without its LF; false at the end or on a line without LF.
    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        const std::size_t lf = text_.find('\n', pos_);
        // A line without its LF is not consumed, so at_end() stays false and the caller can tell
        // leftover bytes from a clean end.
        if (lf == std::string_view::npos) return false;
        line = text_.substr(pos_, lf - pos_);
        pos_ = lf + 1;
        return true;
    }
    bool at_end() const { return pos_ >= text_.size(); }

  private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// An address written exactly as this program writes it, so that every file
// has one spelling.
std::optional<FtnAddress> canonical_address(std::string_view text) {
    auto a = parse_ftn_address(text);
    if (!a || format_ftn_address(*a) != text) return std::nullopt;
    return a;
}

// The space after the key is required, so "boards 3" does not match the key "board". `value` may
// come out empty, and is left alone when the key does not match.
bool keyed(std::string_view line, std::string_view key, std::string_view& value) {
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ' ')
        return false;
    value = line.substr(key.size() + 1);
    return true;
}

}  // namespace

std::string hex_of(const Digest256& d) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

// Replaces the same bytes that valid_text refuses, so a result passes that check with the same
// `max` unless nothing is left of it. An empty result would be refused on reading.
std::string league_text(std::string_view text, std::size_t max) {
    std::string visible = strip_codes(text);
    for (char& c : visible) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 32 || u == 127 || u == 255 || c == '|' || c == '`') c = ' ';
    }
    std::size_t a = 0, b = visible.size();
    while (a < b && visible[a] == ' ') ++a;
    while (b > a && visible[b - 1] == ' ') --b;
    std::string out = visible.substr(a, b - a);
    // Cutting can leave a space at the new end, so spaces are trimmed once more: "ab cd" cut to 3
    // is "ab ", which becomes "ab".
    if (out.size() > max) out.resize(max);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// Boards are written before players because the parser looks up each player's board among those
// already read. Nothing is escaped, so a tab or line end inside a name would shift the fields or
// lines.
std::string league_file_body(const LeagueFile& f) {
    std::string s;
    s += "kind ";
    s += f.kind == LeagueFile::Kind::board ? "board" : "league";
    s += "\nleague " + f.league;
    s += "\nfrom " + format_ftn_address(f.from);
    s += "\nto " + format_ftn_address(f.to);
    s += "\nserial " + std::to_string(f.serial);
    s += "\nday " + std::to_string(f.day) + "\n";
    for (const LeagueBoard& b : f.boards)
        s += "board " + format_ftn_address(b.address) + "\t" + std::to_string(b.day) + "\t" +
             std::to_string(b.subscribers) + "\t" + std::to_string(b.players) + "\t" + b.name +
             "\n";
    for (const LeaguePlayer& p : f.players)
        s += "player " + format_ftn_address(p.board) + "\t" + std::to_string(p.subscribers) + "\t" +
             std::to_string(p.users) + "\t" + std::to_string(p.money) + "\t" + p.alias + "\t" +
             p.bbs_name + "\n";
    s += "end " + std::to_string(f.boards.size()) + " " + std::to_string(f.players.size()) + "\n";
    return s;
}

std::string write_league_file(const LeagueFile& file, std::string_view key) {
    // The version line is part of the signed text, so it cannot be changed without breaking the
    // signature.
    std::string text = std::string(kMagic) + league_file_body(file);
    Digest256 d{};
    // An empty string tells the caller that no signature could be made.
    if (!hmac_sha256(key, text, d)) return "";
    return text + std::string(kSignaturePrefix) + hex_of(d) + "\n";
}

LeagueReadResult read_league_file(std::string_view bytes, std::string_view key) {
    if (bytes.size() > kLeagueFileMax) return refuse("too large");
    if (bytes.empty()) return refuse("empty");
    if (bytes.substr(0, kMagicPrefix.size()) != kMagicPrefix) return refuse("not a league file");
    if (bytes.substr(0, kMagic.size()) != kMagic) return refuse("unknown version");
    // The signature line is the last line, ended by its LF.
    if (bytes.back() != '\n') return refuse("truncated");
    // The search starts before the final LF and so finds the one that ends the line above the
    // signature. The version line already matched, so there are at least twelve bytes and the
    // subtraction cannot wrap.
    const std::size_t last = bytes.rfind('\n', bytes.size() - 2);
    if (last == std::string_view::npos) return refuse("truncated");
    // Leaves out the LF on both sides. With 100 bytes and `last` at 29, the signature is 69
    // characters long: 5 for the prefix and 64 digits.
    const std::string_view signature = bytes.substr(last + 1, bytes.size() - last - 2);
    if (signature.substr(0, kSignaturePrefix.size()) != kSignaturePrefix)
        return refuse("unsigned or truncated");
    Digest256 given{};
    if (!digest_of_hex(signature.substr(kSignaturePrefix.size()), given)) return refuse("unsigned");
    // Includes the LF at `last`, since the writer signed the text up to and including that byte.
    const std::string_view signed_part = bytes.substr(0, last + 1);
    Digest256 want{};
    if (!hmac_sha256(key, signed_part, want)) return refuse("signature could not be checked");
    if (!digests_equal(given, want)) return refuse("bad signature");
    return parse_league_body(signed_part.substr(kMagic.size()));
}

// The header lines must come in fixed order; after them come board lines, then player lines, then
// the end line. `line` and `v` are views into `body`, so whatever is kept is copied into `f`.
LeagueReadResult parse_league_body(std::string_view body) {
    if (body.size() > kLeagueFileMax) return refuse("too large");
    Lines lines(body);
    std::string_view line, v;
    LeagueFile f;

    if (!lines.next(line) || !keyed(line, "kind", v)) return refuse("malformed: kind");
    if (v == "board")
        f.kind = LeagueFile::Kind::board;
    else if (v == "league")
        f.kind = LeagueFile::Kind::league;
    else
        return refuse("malformed: kind");

    if (!lines.next(line) || !keyed(line, "league", v) || !valid_text(v, 40))
        return refuse("malformed: league");
    f.league = std::string(v);
    auto address = [&](std::string_view key, FtnAddress& out) {
        if (!lines.next(line) || !keyed(line, key, v)) return false;
        auto a = canonical_address(v);
        if (!a) return false;
        out = *a;
        return true;
    };
    if (!address("from", f.from)) return refuse("malformed: from");
    if (!address("to", f.to)) return refuse("malformed: to");
    // Zero is refused as a serial, which is also the value of a LeagueFile nobody has filled in.
    if (!lines.next(line) || !keyed(line, "serial", v) || !number(v, f.serial, false) ||
        f.serial == 0)
        return refuse("malformed: serial");
    if (!lines.next(line) || !keyed(line, "day", v) || !number(v, f.day, false) ||
        !valid_day(f.day))
        return refuse("malformed: day");

    const std::size_t players_max =
        f.kind == LeagueFile::Kind::board ? kBoardPlayersMax : kLeaguePlayersMax;
    const std::size_t boards_max = f.kind == LeagueFile::Kind::board ? 1 : kLeagueBoardsMax;
    bool ended = false;
    while (lines.next(line)) {
        if (keyed(line, "board", v)) {
            // All boards must be known before the first player, or the lookup of a player's board
            // below could miss one.
            if (!f.players.empty()) return refuse("malformed: board after players");
            if (f.boards.size() >= boards_max) return refuse("too many boards");
            const auto parts = fields(v);
            LeagueBoard b;
            // The number of parts is tested before any is used: with a wrong count `a` stays
            // empty, and the condition below stops at `!a` before indexing further.
            auto a = parts.size() == 5 ? canonical_address(parts[0]) : std::nullopt;
            if (!a || !number(parts[1], b.day, false) || !valid_day(b.day) ||
                !number(parts[2], b.subscribers, true) || !number(parts[3], b.players, false) ||
                !valid_text(parts[4], 40))
                return refuse("malformed: board line");
            b.address = *a;
            b.name = std::string(parts[4]);
            for (const LeagueBoard& other : f.boards)
                if (other.address.same_node(b.address)) return refuse("malformed: board twice");
            f.boards.push_back(std::move(b));
        } else if (keyed(line, "player", v)) {
            if (f.players.size() >= players_max) return refuse("too many players");
            const auto parts = fields(v);
            LeaguePlayer p;
            auto a = parts.size() == 6 ? canonical_address(parts[0]) : std::nullopt;
            if (!a || !number(parts[1], p.subscribers, true) || !number(parts[2], p.users, true) ||
                !number(parts[3], p.money, true) || !valid_text(parts[4], kLeagueAliasMax) ||
                !valid_text(parts[5], kLeagueBbsNameMax))
                return refuse("malformed: player line");
            p.board = *a;
            p.alias = std::string(parts[4]);
            p.bbs_name = std::string(parts[5]);
            bool known = false;
            for (const LeagueBoard& b : f.boards) known = known || b.address.same_node(p.board);
            if (!known) return refuse("malformed: player of no board");
            f.players.push_back(std::move(p));
        } else if (keyed(line, "end", v)) {
            // Compared as text, so "1 3" matches one board and three players while "01 3" does
            // not. A lost player line shows up here as a wrong count.
            const std::string want =
                std::to_string(f.boards.size()) + " " + std::to_string(f.players.size());
            if (v != want) return refuse("truncated");
            ended = true;
            break;
        } else {
            return refuse("malformed: unknown line");
        }
    }
    // The loop also stops when lines run out, so only `ended` proves that the end line was seen.
    if (!ended) return refuse("truncated");
    if (!lines.at_end()) return refuse("malformed: lines after the end");
    if (f.boards.empty()) return refuse("malformed: no board");
    // A board's file must describe its sender, and its totals must follow from its own player
    // lines. Players with 5, -2 and 10 subscribers need a board line saying 13 subscribers and 3
    // players. A league file gets no such check, as it lists only the best players.
    if (f.kind == LeagueFile::Kind::board) {
        const LeagueBoard& b = f.boards.front();
        if (!b.address.same_node(f.from)) return refuse("malformed: board is not the sender");
        // Summed in 64 bits, because a hundred 32-bit counts can exceed the 32-bit range.
        std::int64_t total = 0;
        for (const LeaguePlayer& p : f.players) total += p.subscribers;
        if (b.players != static_cast<std::int32_t>(f.players.size()) || b.subscribers != total)
            return refuse("malformed: board totals");
    }
    LeagueReadResult r;
    r.file = std::move(f);
    return r;
}
