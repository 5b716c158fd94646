/*
 * Reads the server's config text into a ServerConfig in one pass over its lines, then checks what
 * only the whole file can show. Each line is trimmed, and a section head first closes the section
 * before it; a field line is written to the top-level settings, the web section or the last board
 * or game added. The small validators refuse a value by returning false, which the parser turns
 * into a message with a line number. The lookups, AddressRange::contains and secret_matches serve
 * the finished config when a caller is judged; the lookups also find duplicates while parsing.
 */
#include "tools/server/server_config.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include "text/ascii.h"
#include "text/board_identity.h"

namespace {

// Accepts 0x20 to 0x7e, so a tab inside a line is refused, and so is each byte of a UTF-8 letter
// outside ASCII. Empty text passes.
bool printable_text(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7e)
            return false;
    return true;
}

bool game_code_valid(std::string_view code) {
    if (code.empty() || code.size() > 16) return false;
    for (char c : code)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '-'))
            return false;
    return true;
}

// An origin as a browser sends it: the scheme, "://" and a host (with a
// port, perhaps), nothing after.
bool web_origin_valid(std::string_view origin) {
    std::string_view host;
    if (origin.substr(0, 7) == "http://")
        host = origin.substr(7);
    else if (origin.substr(0, 8) == "https://")
        host = origin.substr(8);
    else
        return false;
    if (host.empty()) return false;
    for (const char c : host)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '.' || c == '-' || c == ':' || c == '[' || c == ']'))
            return false;
    return true;
}

// Bounds are inclusive. `out` is written only on success, so a caller's default or marker value
// survives a refusal. The sign test keeps out forms such as "+5" that lie within the bounds.
bool number_in(std::string_view text, int low, int high, int& out) {
    const std::optional<std::int32_t> v = parse_decimal(text);
    if (!v || *v < low || *v > high || text.front() == '+' || text.front() == '-') return false;
    out = *v;
    return true;
}

bool parse_range(std::string_view text, AddressRange& range) {
    std::string address(text);
    // -1 marks a text without a slash; the default, 32 or 128, can only be set once the family is
    // known.
    int prefix = -1;
    if (const std::size_t slash = address.find('/'); slash != std::string::npos) {
        if (!number_in(std::string_view(address).substr(slash + 1), 0, 128, prefix)) return false;
        address.resize(slash);
    }
    if (address.find(':') != std::string::npos) {
        if (inet_pton(AF_INET6, address.c_str(), range.bytes) != 1) return false;
        range.v6 = true;
        if (prefix < 0) prefix = 128;
    } else {
        // Only the dotted quad: inet_pton refuses the short and octal forms.
        if (inet_pton(AF_INET, address.c_str(), range.bytes) != 1) return false;
        if (prefix < 0) prefix = 32;
        if (prefix > 32) return false;
    }
    range.prefix = prefix;
    return true;
}

bool leading_bits_equal(const unsigned char* a, const unsigned char* b, int bits) {
    const int whole = bits / 8;
    if (std::memcmp(a, b, static_cast<std::size_t>(whole)) != 0) return false;
    const int rest = bits % 8;
    // Must return before a[whole] is read: at 32 bits of IPv4 or 128 of IPv6 that index lies just
    // past the address.
    if (rest == 0) return true;
    const auto mask = static_cast<unsigned char>(0xff << (8 - rest));
    return (a[whole] & mask) == (b[whole] & mask);
}

}  // namespace

bool parse_listen_address(std::string_view text, std::string& host, int& port) {
    std::string_view host_part;
    std::string_view port_part;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // "[::1]:5513" has its ']' at 4, so the host is "::1" and the port starts at 6. The size
        // test comes before text[close + 1] is read.
        if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':')
            return false;
        host_part = text.substr(1, close - 1);
        port_part = text.substr(close + 2);
        unsigned char probe[16];
        if (inet_pton(AF_INET6, std::string(host_part).c_str(), probe) != 1) return false;
    } else {
        // An IPv6 address without brackets, as "::1:5513", splits into "::1" and "5513" here and
        // is then refused, since this branch takes IPv4 only.
        const std::size_t colon = text.rfind(':');
        if (colon == std::string_view::npos) return false;
        host_part = text.substr(0, colon);
        port_part = text.substr(colon + 1);
        unsigned char probe[4];
        if (inet_pton(AF_INET, std::string(host_part).c_str(), probe) != 1) return false;
    }
    // The last check that can fail: number_in sets `port` only on success and `host` follows, so
    // on false both keep their old values. The probes above serve only to test the address; the
    // host is kept as text, without brackets.
    if (port_part.empty() || !number_in(port_part, 0, 65535, port)) return false;
    host = std::string(host_part);
    return true;
}

bool AddressRange::contains(const unsigned char* address, bool v6_address) const {
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    // The last four of the sixteen bytes are the IPv4 address, so the pointer moves on by twelve.
    // This is done only for an IPv4 range; an IPv6 range is compared with the sixteen-byte form
    // unchanged.
    if (v6_address && !v6 && std::memcmp(address, kMapped, sizeof kMapped) == 0) {
        address += sizeof kMapped;
        v6_address = false;
    }
    if (v6_address != v6) return false;
    return leading_bits_equal(address, bytes, prefix);
}

// Stored tags are already upper case, so only the argument is converted. The pointer leads into
// `boards`, and adding a board may invalidate it.
const BoardConfig* ServerConfig::board(std::string_view tag) const {
    const std::string upper = ascii_upper(tag);
    for (const BoardConfig& b : boards)
        if (b.tag == upper) return &b;
    return nullptr;
}

const GameConfig* ServerConfig::game(std::string_view code) const {
    const std::string upper = ascii_upper(code);
    for (const GameConfig& g : games)
        if (ascii_upper(g.code) == upper) return &g;
    return nullptr;
}

std::optional<ServerConfig> parse_server_config(std::string_view text, std::string* error) {
    ServerConfig config;
    auto fail = [&](int line, const std::string& why) -> std::optional<ServerConfig> {
        if (error) *error = line > 0 ? "line " + std::to_string(line) + ": " + why : why;
        return std::nullopt;
    };
    if (text.size() > kServerConfigMaxBytes) return fail(0, "the file is too large to be a config");

    enum class Section { top, board, game, web } section = Section::top;
    std::vector<std::string> seen;  // fields given in the current section
    // Returns the complaint, or an empty string when the section has what it needs. Runs at the
    // next head and again at the end of the text, while `section` and `seen` still describe the
    // section being closed. The top level needs nothing, as its settings have defaults.
    auto check_section_end = [&]() -> std::string {
        if (section == Section::board) {
            for (const char* needed : {"secret", "fields", "nodes"})
                if (std::find(seen.begin(), seen.end(), needed) == seen.end())
                    return "board " + config.boards.back().tag + " has no " + needed;
        } else if (section == Section::game) {
            for (const char* needed : {"folder", "nodes"})
                if (std::find(seen.begin(), seen.end(), needed) == seen.end())
                    return "game " + config.games.back().code + " has no " + needed;
        } else if (section == Section::web) {
            if (std::find(seen.begin(), seen.end(), "game") == seen.end())
                return "the web section has no game";
        }
        return {};
    };
    // Where a missing field is reported: at the head of its section, as it has no line of its own
    // to name.
    int section_line = 0;
    int per_address_line = 0;  // 0: not given

    int number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        ++number;
        const std::string_view line = trim_blanks_and_cr(raw);
        // Comments are skipped before the byte check, so they may hold text outside ASCII.
        if (line.empty() || line.front() == '#') continue;
        if (!printable_text(line)) return fail(number, "a control or eight-bit byte");

        if (line.front() == '[') {
            // A lone "[" fails here as well, so the line has at least two characters when both
            // brackets are cut off below.
            if (line.back() != ']') return fail(number, "a section head must end with ']'");
            // Has to come before `seen`, `section` and `section_line` are changed, since it judges
            // the previous section.
            if (std::string why = check_section_end(); !why.empty()) return fail(section_line, why);
            const std::string_view head = trim_blanks_and_cr(line.substr(1, line.size() - 2));
            // "board HAVEN" gives kind "board" and name "HAVEN". Without a space, substr up to
            // npos takes the whole head as the kind and the name stays empty.
            const std::size_t space = head.find(' ');
            const std::string_view kind = head.substr(0, space);
            const std::string_view name = space == std::string_view::npos
                                              ? std::string_view{}
                                              : trim_blanks_and_cr(head.substr(space));
            seen.clear();
            section_line = number;
            if (kind == "board") {
                if (!valid_board_tag(name))
                    return fail(number, "a board tag is 1 to 8 letters and digits");
                if (config.board(name))
                    return fail(number, "board " + std::string(name) + " is listed twice");
                section = Section::board;
                BoardConfig b;
                b.tag = ascii_upper(name);
                b.line = number;
                config.boards.push_back(b);
            } else if (kind == "game") {
                if (!game_code_valid(name))
                    return fail(number, "a game code is 1 to 16 letters, digits, '_' or '-'");
                if (config.game(name))
                    return fail(number, "game " + std::string(name) + " is listed twice");
                section = Section::game;
                GameConfig g;
                g.code = std::string(name);
                g.line = number;
                config.games.push_back(g);
            } else if (kind == "web" && name.empty()) {
                if (config.web.enabled) return fail(number, "[web] is given twice");
                section = Section::web;
                config.web.enabled = true;
                config.web.line = number;
            } else {
                return fail(number, "a section is [board TAG], [game CODE] or [web]");
            }
            continue;
        }

        // Splits at the first '=', so a value may hold more of them: "secret = a=b" gives "a=b".
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) return fail(number, "not a \"field = value\" line");
        const std::string field(trim_blanks_and_cr(line.substr(0, eq)));
        const std::string_view value = trim_blanks_and_cr(line.substr(eq + 1));
        if (value.empty()) return fail(number, field + " has no value");
        // The shipped sample's "<...>" values: the file is not filled in
        // yet. The value is not repeated (it may be meant as a secret).
        if (value.size() >= 2 && value.front() == '<' && value.back() == '>')
            return fail(number, field +
                                    " is still a placeholder of the sample config (<...>): "
                                    "put your own value in its place");
        const bool repeatable = (section == Section::board && field == "from") ||
                                (section == Section::web && field == "origin");
        if (!repeatable && std::find(seen.begin(), seen.end(), field) != seen.end())
            return fail(number, field + " is given twice");
        seen.push_back(field);

        if (section == Section::top) {
            if (field == "listen") {
                if (!parse_listen_address(value, config.listen_host, config.port))
                    return fail(number, "listen is ADDRESS:PORT (an IPv6 address in brackets)");
            } else if (field == "connections") {
                if (!number_in(value, 1, 4096, config.connections))
                    return fail(number, "connections is a number from 1 to 4096");
            } else if (field == "per-address") {
                if (!number_in(value, 1, 4096, config.per_address))
                    return fail(number, "per-address is a number from 1 to 4096");
                // Remembers that the value was given, and where, for the comparison with the
                // boards' nodes once all sections are read.
                per_address_line = number;
            } else if (field == "startup-seconds") {
                if (!number_in(value, 1, 60, config.startup_seconds))
                    return fail(number, "startup-seconds is a number from 1 to 60");
            } else if (field == "minutes") {
                if (!number_in(value, 1, 1440, config.minutes))
                    return fail(number, "minutes is a number from 1 to 1440");
            } else {
                return fail(number, "unknown field " + field + " (before any [board] or [game])");
            }
        } else if (section == Section::board) {
            BoardConfig& b = config.boards.back();
            if (field == "secret") {
                if (value.size() > kServerSecretMax)
                    return fail(number, "a secret is at most 64 characters");
                b.secret = std::string(value);
            } else if (field == "fields") {
                std::string compact;
                for (char c : value)
                    if (c != ' ' && c != '\t') compact.push_back(c);
                if (compact == "secret,user") {
                    b.secret_first = true;
                } else if (compact == "user,secret") {
                    b.secret_first = false;
                } else {
                    return fail(number, "fields is secret,user or user,secret");
                }
            } else if (field == "nodes") {
                if (!number_in(value, 1, 4096, b.nodes))
                    return fail(number, "nodes is a number from 1 to 4096");
            } else if (field == "from") {
                AddressRange range;
                if (!parse_range(value, range))
                    return fail(number, "from is an IPv4 or IPv6 address, optionally /prefix");
                b.from.push_back(range);
            } else {
                return fail(number, "unknown field " + field + " of a board");
            }
        } else if (section == Section::web) {
            WebConfig& w = config.web;
            if (field == "listen") {
                if (!parse_listen_address(value, w.listen_host, w.port))
                    return fail(number, "listen is ADDRESS:PORT (an IPv6 address in brackets)");
            } else if (field == "game") {
                // Only the form is checked, as the [game] section may still follow; that it exists
                // is checked after the loop.
                if (!game_code_valid(value))
                    return fail(number, "a game code is 1 to 16 letters, digits, '_' or '-'");
                w.game = std::string(value);
            } else if (field == "tag") {
                if (!valid_board_tag(value))
                    return fail(number, "a board tag is 1 to 8 letters and digits");
                w.tag = ascii_upper(value);
            } else if (field == "origin") {
                if (!web_origin_valid(value))
                    return fail(number,
                                "an origin is http:// or https:// and a host, as "
                                "https://bbs.example.org (no path)");
                w.origins.emplace_back(value);
            } else {
                return fail(number, "unknown field " + field + " of the web section");
            }
        } else {
            GameConfig& g = config.games.back();
            if (field == "folder") {
                if (value.front() != '/') return fail(number, "folder is an absolute path");
                g.folder = std::string(value);
            } else if (field == "nodes") {
                if (!number_in(value, 1, kServerGameNodesMax, g.nodes))
                    return fail(number, "nodes of a game is a number from 1 to 250");
            } else {
                return fail(number, "unknown field " + field + " of a game");
            }
        }
    }
    if (std::string why = check_section_end(); !why.empty()) return fail(section_line, why);
    if (config.boards.empty()) return fail(0, "no [board TAG] section");
    if (config.games.empty()) return fail(0, "no [game CODE] section");
    // Every caller of a board comes from the board's address: the cap per
    // address must let a board fill its nodes, with room for start-ups.
    const BoardConfig* widest = &config.boards.front();
    for (const BoardConfig& b : config.boards)
        if (b.nodes > widest->nodes) widest = &b;
    if (per_address_line == 0) {
        // With a largest board of 10 nodes this gives 14; with 3 nodes, 7 is raised to 8. A value
        // given in the file is not adjusted, only refused when it is below the nodes.
        config.per_address = std::max(kServerPerAddressDefault, widest->nodes + 4);
    } else if (config.per_address < widest->nodes) {
        return fail(per_address_line, "per-address " + std::to_string(config.per_address) +
                                          " is below the " + std::to_string(widest->nodes) +
                                          " nodes of board " + widest->tag +
                                          ", whose callers all come from its address");
    }
    if (config.web.enabled) {
        if (!config.game(config.web.game))
            return fail(config.web.line,
                        "the web section's game " + config.web.game + " is no [game] of this file");
        // The default tag counts too: with a [web] section that gives no tag, a [board WEB] is
        // refused here.
        if (config.board(config.web.tag))
            return fail(config.web.line, "the web section's tag " + config.web.tag +
                                             " is a board's: browser players would be its");
    }
    // Compares each game with those before it, so the later of the two sections is the one whose
    // line is named.
    for (std::size_t i = 0; i < config.games.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (config.games[i].folder == config.games[j].folder)
                return fail(config.games[i].line, "game " + config.games[i].code +
                                                      " has the folder of game " +
                                                      config.games[j].code);
    return config;
}

bool secret_matches(std::string_view expected, std::string_view given) {
    // Lengths need a bit of their own, because a missing position is read as 0 below and would
    // equal a real zero byte.
    unsigned diff = expected.size() != given.size() ? 1u : 0u;
    diff |= expected.size() > kServerSecretMax || given.size() > kServerSecretMax ? 1u : 0u;
    // Every position is read the same way whatever the lengths and texts.
    for (std::size_t i = 0; i < kServerSecretMax; ++i) {
        const unsigned e = i < expected.size() ? static_cast<unsigned char>(expected[i]) : 0u;
        const unsigned g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0u;
        // Differences pile up and are never cleared, so a mismatch at position 0 does not end the
        // loop early; 'a' against 'b' leaves 3.
        diff |= e ^ g;
    }
    // An empty `expected` would agree with an empty `given`, hence the separate test.
    return diff == 0 && !expected.empty();
}
