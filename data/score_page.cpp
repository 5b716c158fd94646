/*
 * Turns the text of a score board in JSON into a typed board, and a board into a complete HTML
 * page. The reader walks the text once with a single cursor: the object and array helpers handle
 * the punctuation and call back into a lambda for each member or element, which must consume
 * exactly one value. A false from any step travels straight up and ends the read, so a caller gets
 * a whole board or nothing. The page builder works on the board alone, escaping its texts and
 * formatting its numbers on the way out.
 */
#include "data/score_page.h"

#include <cstdio>

#include "platform/cp437.h"

namespace {

// A strict reader of the JSON values zepscore.json holds. Depth and size are
// bounded by the text itself and kMaxDepth, so a hostile file cannot make it
// recurse without end.
class JsonReader {
  public:
    // Only a view is kept, so the text must outlive the reader.
    explicit JsonReader(std::string_view text) : s_(text) {}

    // Good for one call per reader, since the cursor is not wound back. Absent members keep their
    // defaults, so `{}` gives an empty board; a repeated "written" overwrites the earlier one,
    // while a repeated "boards" adds more rows.
    bool read_board(ScoreBoard& out) {
        if (!object([&](std::string_view key) {
                if (key == "written") return string(&out.written);
                if (key == "boards") return array([&] { return board_row(out); });
                return skip_value(0);
            }))
            return false;
        space();
        // Only white space may follow the closing brace; anything else makes the whole text fail.
        return at_ == s_.size();
    }

  private:
    static constexpr int kMaxDepth = 16;

    bool board_row(ScoreBoard& out) {
        ScoreBoardRow row;
        const bool ok = object([&](std::string_view key) {
            if (key == "rank") return integer(row.rank);
            if (key == "alias") return string(&row.alias);
            if (key == "bbs") return string(&row.bbs);
            if (key == "users") return integer(row.users);
            if (key == "subscribers") return integer(row.subscribers);
            if (key == "nodes") return integer(row.nodes);
            // Starts at depth 1, not 0, because the value already sits inside a board's object.
            return skip_value(1);
        });
        // A row joins the board only after its closing brace was read.
        if (ok) out.rows.push_back(std::move(row));
        return ok;
    }

    void space() {
        while (at_ < s_.size() &&
               (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t'))
            ++at_;
    }

    // Moves past `c` only when it is the next character after white space; on a mismatch that
    // character stays unread, so callers can try one token and then another.
    bool take(char c) {
        space();
        if (at_ < s_.size() && s_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }

    // `member` gets the key with the cursor just past the colon. The key lives only for that call.
    template <typename Member>
    bool object(Member member) {
        if (!take('{')) return false;
        if (take('}')) return true;
        do {
            std::string key;
            space();
            // After a comma another key must follow, so a trailing comma as in `{"a":1,}` is
            // refused here.
            if (!string(&key) || !take(':') || !member(key)) return false;
        } while (take(','));
        return take('}');
    }

    template <typename Element>
    bool array(Element element) {
        if (!take('[')) return false;
        if (take(']')) return true;
        do {
            if (!element()) return false;
        } while (take(','));
        return take(']');
    }

    bool hex4(char32_t& out) {
        // The subtraction cannot wrap, because the cursor never passes the end of the text.
        if (s_.size() - at_ < 4) return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = s_[at_++];
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= static_cast<char32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // A string; kept in `out` when it is not null.
    bool string(std::string* out) {
        space();
        if (at_ >= s_.size() || s_[at_] != '"') return false;
        ++at_;
        std::string value;
        while (at_ < s_.size()) {
            const char c = s_[at_++];
            if (c == '"') {
                // `out` is touched only once the closing quote is found; a string that breaks off
                // leaves it as it was.
                if (out != nullptr) *out = std::move(value);
                return true;
            }
            // The cast matters where char is signed: without it the bytes of UTF-8 letters, 0x80
            // and up, would be negative and refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                value += c;
                continue;
            }
            if (at_ >= s_.size()) return false;
            const char e = s_[at_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    value += e;
                    break;
                case 'b':
                    value += '\b';
                    break;
                case 'f':
                    value += '\f';
                    break;
                case 'n':
                    value += '\n';
                    break;
                case 'r':
                    value += '\r';
                    break;
                case 't':
                    value += '\t';
                    break;
                case 'u': {
                    char32_t cp = 0;
                    if (!hex4(cp)) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        char32_t low = 0;
                        if (s_.substr(at_, 2) != "\\u") return false;
                        at_ += 2;
                        if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        return false;
                    }
                    append_utf8(value, cp);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }

    bool integer(std::int64_t& out) {
        space();
        const std::size_t start = at_;
        bool negative = false;
        if (at_ < s_.size() && s_[at_] == '-') {
            negative = true;
            ++at_;
        }
        std::int64_t v = 0;
        std::size_t digits = 0;
        while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') {
            // With at most 15 digits, `v * 10` plus a digit stays far inside 64 bits, so no
            // overflow check is needed.
            if (++digits > 15) return false;  // far past any count the game keeps
            v = v * 10 + (s_[at_++] - '0');
        }
        // Leading zeros are refused, after a sign too: `0` passes, `07` and `-07` do not. A
        // fraction such as `1.5` stops at the point, and the enclosing object then fails for want
        // of a comma or brace.
        if (digits == 0 || (digits > 1 && s_[start + (negative ? 1 : 0)] == '0')) return false;
        out = negative ? -v : v;
        return true;
    }

    // Passes over one value of any kind without keeping it. Each nested object or array adds one
    // to `depth`, and a value at depth 17 fails the whole read, which bounds the recursion.
    bool skip_value(int depth) {
        if (depth > kMaxDepth) return false;
        space();
        if (at_ >= s_.size()) return false;
        const char c = s_[at_];
        if (c == '"') return string(nullptr);
        if (c == '{') return object([&](std::string_view) { return skip_value(depth + 1); });
        if (c == '[') return array([&] { return skip_value(depth + 1); });
        for (const std::string_view word : {"true", "false", "null"}) {
            if (s_.substr(at_, word.size()) == word) {
                at_ += word.size();
                return true;
            }
        }
        // Any other number: the grammar's digits, sign, fraction and exponent.
        const std::size_t start = at_;
        while (at_ < s_.size() &&
               std::string_view("+-.eE0123456789").find(s_[at_]) != std::string_view::npos)
            ++at_;
        // No progress means the character starts no value at all, so the read fails.
        return at_ > start;
    }

    std::string_view s_;
    // Index of the next unread character; it stays at or below the size of the text, which the
    // `substr` calls rely on.
    std::size_t at_ = 0;
};

std::string number_text(std::int64_t n) {
    // Thousands apart, as a reader of a table expects: 12,345.
    std::string digits = std::to_string(n < 0 ? -n : n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: in 12345 at
        // index 2, with three left. The test `i > 0` keeps 123 from becoming ",123".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return n < 0 ? "-" + out : out;
}

constexpr std::string_view kStyle =
    "body{background:#000;color:#aaa;font-family:monospace;margin:2em}"
    "h1{color:#55f;font-size:1.4em}"
    "table{border-collapse:collapse}"
    "th{color:#5ff;text-align:left;border-bottom:1px solid #555;padding:.2em .8em}"
    "td{padding:.2em .8em}td.n{text-align:right;color:#fff}td.a{color:#fff}"
    "p.w{color:#555}";

}  // namespace

std::optional<ScoreBoard> read_score_json(std::string_view json) {
    ScoreBoard board;
    JsonReader reader(json);
    // A board filled in part before the failure is dropped here.
    if (!reader.read_board(board)) return std::nullopt;
    return board;
}

// One pass over the input, so the & of a reference just written is not escaped again. Bytes of
// multi-byte UTF-8 characters match none of the cases and pass through unchanged.
std::string html_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string score_page_html(const ScoreBoard& board) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Zepboard: the sysops</title>\n<style>";
    out += kStyle;
    out +=
        "</style>\n</head>\n<body>\n<h1>The Sysops of the Zepboard League</h1>\n"
        "<table>\n<tr><th>#</th><th>Sysop</th><th>BBS Name</th><th>Users</th>"
        "<th>Subscribers</th><th>Nodes</th></tr>\n";
    for (const ScoreBoardRow& r : board.rows) {
        // The rank shown is the number stored in the row, not its position; rows keep the order
        // they were read in.
        out += "<tr><td class=\"n\">" + number_text(r.rank) + "</td><td class=\"a\">" +
               html_escaped(r.alias) + "</td><td>" + html_escaped(r.bbs) + "</td><td class=\"n\">" +
               number_text(r.users) + "</td><td class=\"n\">" + number_text(r.subscribers) +
               "</td><td class=\"n\">" + number_text(r.nodes) + "</td></tr>\n";
    }
    // The span of 6 must match the number of column headings above.
    if (board.rows.empty()) out += "<tr><td colspan=\"6\">No boards yet.</td></tr>\n";
    out += "</table>\n<p class=\"w\">Written " + html_escaped(board.written) + "</p>\n";
    out += "</body>\n</html>\n";
    return out;
}
