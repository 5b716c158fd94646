/*
 * Turns the raw bytes at the front of an HTTP/1.x connection into a Request, and builds the text
 * of response heads. parse_request_head looks for the blank line, passes the first line to
 * request_line and stores the others as lower-cased names with trimmed values. The lookups on
 * Request compare names exactly, so callers must ask in lower case.
 */
#include "front/http.h"

#include "text/ascii.h"

namespace http {
namespace {

// A header name's characters ("token" characters).
bool token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool request_line(std::string_view line, Request& out) {
    const auto sp1 = line.find(' ');
    if (sp1 == std::string_view::npos || sp1 == 0) return false;
    const auto sp2 = line.find(' ', sp1 + 1);
    if (sp2 == std::string_view::npos || sp2 == sp1 + 1) return false;
    const std::string_view method = line.substr(0, sp1);
    const std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // Takes everything after the second space, so a line with a third space fails the version
    // comparison below.
    const std::string_view version = line.substr(sp2 + 1);
    for (const char c : method)
        if (!token_char(c)) return false;
    // front() is defined here because two adjacent spaces, which would give an empty target, were
    // refused above.
    if (target.front() != '/') return false;
    for (const char c : target) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 32 || b >= 127) return false;
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
    out.method = method;
    out.target = target;
    out.version = version;
    return true;
}

}  // namespace

std::string Request::header(std::string_view lower_name) const {
    std::string value;
    for (const auto& [name, v] : headers) {
        if (name != lower_name) continue;
        // Repeated headers are joined in arrival order: "a" and "b" give "a, b". An absent header
        // and one with an empty value both give an empty string.
        if (!value.empty()) value += ", ";
        value += v;
    }
    return value;
}

bool Request::header_has_token(std::string_view lower_name, std::string_view token) const {
    const std::string value = header(lower_name);
    std::string_view rest = value;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        // With no comma left, substr(0, npos) takes the whole remainder, so the last list item is
        // compared too.
        if (equal_ignoring_case(trim_blanks(rest.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return false;
}

std::string_view Request::path() const {
    const std::string_view t = target;
    return t.substr(0, t.find_first_of("?#"));
}

HeadStatus parse_request_head(std::string_view bytes, Request& out, std::size_t& used) {
    const auto end = bytes.find("\r\n\r\n");
    // Without a blank line the caller is asked for more bytes, until kMaxHead of them are present.
    if (end == std::string_view::npos)
        return bytes.size() >= kMaxHead ? HeadStatus::too_large : HeadStatus::incomplete;
    if (end + 4 > kMaxHead) return HeadStatus::too_large;
    Request r;
    // Keeps the last line's own CRLF, so each pass finds an eol and eol + 2 stays in range.
    std::string_view rest = bytes.substr(0, end + 2);
    bool first = true;
    while (!rest.empty()) {
        const auto eol = rest.find("\r\n");
        const std::string_view line = rest.substr(0, eol);
        rest.remove_prefix(eol + 2);
        // Bare CR or LF inside a line, and any other control byte, make the
        // request one this server does not read.
        for (const char c : line) {
            const auto b = static_cast<unsigned char>(c);
            if ((b < 32 && c != '\t') || b == 127) return HeadStatus::bad;
        }
        if (first) {
            if (!request_line(line, r)) return HeadStatus::bad;
            first = false;
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return HeadStatus::bad;
        std::string name;
        for (const char c : line.substr(0, colon)) {
            if (!token_char(c)) return HeadStatus::bad;  // also "Name :" (a space before it)
            name += ascii_lower(c);
        }
        if (r.headers.size() >= kMaxHeaders) return HeadStatus::too_large;
        // Only the first colon splits, so "Host: a:80" is stored as "host" and "a:80".
        r.headers.emplace_back(std::move(name), std::string(trim_blanks(line.substr(colon + 1))));
    }
    if (first) return HeadStatus::bad;
    out = std::move(r);
    // Counts the blank line: "GET / HTTP/1.1" ends at 14, so used is 18 and any body starts there.
    used = end + 4;
    return HeadStatus::complete;
}

std::string response_head(std::string_view status,
                          const std::vector<std::pair<std::string, std::string>>& headers,
                          long long body_length) {
    std::string out = "HTTP/1.1 ";
    out += status;
    out += "\r\n";
    for (const auto& [name, value] : headers) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    // A negative length omits the header, while 0 still writes "Content-Length: 0".
    if (body_length >= 0) out += "Content-Length: " + std::to_string(body_length) + "\r\n";
    out += "\r\n";
    return out;
}

}  // namespace http
