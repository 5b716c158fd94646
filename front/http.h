// The little of HTTP/1.1 a browser door needs: a request's head read from
// bytes that may arrive in pieces, and a response's head.
//
// Only a head is ever read (the door takes no request bodies), and it is
// bounded: a head longer than kMaxHead bytes or with more than kMaxHeaders
// header lines is refused, as is anything that is not a well-formed request
// line and header lines ended by CR LF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

inline constexpr std::size_t kMaxHead = 8 * 1024;
inline constexpr std::size_t kMaxHeaders = 64;

struct Request {
    std::string method;                                        ///< "GET", as sent
    std::string target;                                        ///< "/scores", as sent (no decoding)
    std::string version;                                       ///< "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  ///< names in lower case

    /// The value of the header `lower_name`; empty when absent. A header
    /// sent more than once gives its values joined by ", ".
    std::string header(std::string_view lower_name) const;
    /// Whether the comma-separated header `lower_name` holds `token` (any case).
    bool header_has_token(std::string_view lower_name, std::string_view token) const;
    /// The target's path: what comes before any '?' or '#'.
    std::string_view path() const;
};

enum class HeadStatus {
    incomplete,  ///< more bytes are needed
    complete,    ///< `out` holds the request; `used` bytes were its head
    bad,         ///< not a request this server reads: answer 400
    too_large,   ///< over the bounds: answer 431
};

/// Reads a request head from the start of `bytes`.
HeadStatus parse_request_head(std::string_view bytes, Request& out, std::size_t& used);

/// A response head with the given status line text (e.g. "404 Not Found"),
/// the headers (name, value) and Content-Length when `body_length` is not
/// negative, ended by the blank line.
std::string response_head(std::string_view status,
                          const std::vector<std::pair<std::string, std::string>>& headers,
                          long long body_length);

}  // namespace http
