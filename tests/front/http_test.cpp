/*
 * Checks the HTTP head code in both directions: parse_request_head turns raw bytes into a Request,
 * a status and a count of bytes used, and response_head builds the text of an answer. The parser
 * is given the whole input from its start on each call, so a caller can repeat the call as more
 * bytes arrive until the status is no longer incomplete. Malformed and oversized heads have
 * separate statuses.
 */
#include "front/http.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using http::HeadStatus;

// Starts with a fresh Request each time and drops it with the byte count, for cases where only the
// verdict matters.
HeadStatus status_of(const std::string& bytes) {
    http::Request r;
    std::size_t used = 0;
    return http::parse_request_head(bytes, r, used);
}

TEST(HttpHead, ReadsABrowsersUpgradeRequest) {
    const std::string head =
        "GET /door?x=1 HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nConnection: keep-alive, Upgrade\r\n"
        "Upgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
        "Origin: http://127.0.0.1:8080\r\nX-Twice: a\r\nx-twice:  b \r\n\r\nrest";
    http::Request r;
    std::size_t used = 0;
    ASSERT_EQ(http::parse_request_head(head, r, used), HeadStatus::complete);
    // The count ends just after the blank line, so the four bytes of "rest" stay with the caller.
    EXPECT_EQ(used, head.size() - 4);
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.target, "/door?x=1");
    EXPECT_EQ(r.path(), "/door");
    EXPECT_EQ(r.header("origin"), "http://127.0.0.1:8080");
    // Header names match in any letter case. The two X-Twice lines are trimmed and joined in
    // order, so "a" and " b " give "a, b".
    EXPECT_EQ(r.header("x-twice"), "a, b");
    EXPECT_EQ(r.header("absent"), "");
    EXPECT_TRUE(r.header_has_token("connection", "upgrade"));
    EXPECT_TRUE(r.header_has_token("upgrade", "WebSocket"));
    EXPECT_FALSE(r.header_has_token("connection", "close"));
    // Every shorter piece of it is a head still to come.
    for (std::size_t n = 0; n < used; ++n)
        EXPECT_EQ(status_of(head.substr(0, n)), HeadStatus::incomplete) << n;
}

TEST(HttpHead, RefusesWhatIsNotAWellFormedBoundedHead) {
    const struct {
        const char* what;
        std::string bytes;
        HeadStatus status;
    } cases[] = {
        {"no target", "GET HTTP/1.1\r\n\r\n", HeadStatus::bad},
        {"a target that is no path", "GET http://x/ HTTP/1.1\r\n\r\n", HeadStatus::bad},
        {"another protocol", "GET / SPDY/3\r\n\r\n", HeadStatus::bad},
        {"a header without a colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", HeadStatus::bad},
        {"a space before the colon", "GET / HTTP/1.1\r\nHost : x\r\n\r\n", HeadStatus::bad},
        {"a bare line feed inside", "GET / HTTP/1.1\r\nA: b\nC: d\r\n\r\n", HeadStatus::bad},
        {"a control byte in a value", "GET / HTTP/1.1\r\nA: \x1b[2J\r\n\r\n", HeadStatus::bad},
        {"a byte past ASCII in the target", "GET /\xc3\xa9 HTTP/1.1\r\n\r\n", HeadStatus::bad},
        {"no end within the bound", "GET / HTTP/1.1\r\nA: " + std::string(9000, 'a'),
         HeadStatus::too_large},
        {"an end past the bound", "GET / HTTP/1.1\r\nA: " + std::string(9000, 'a') + "\r\n\r\n",
         HeadStatus::too_large},
        {"HTTP/1.0 is read", "GET /scores HTTP/1.0\r\n\r\n", HeadStatus::complete},
    };
    // The two 9000-byte rows differ only in having an end: size decides, even when the blank line
    // did arrive.
    for (const auto& c : cases) EXPECT_EQ(status_of(c.bytes), c.status) << c.what;
    std::string many = "GET / HTTP/1.1\r\n";
    // The loop includes kMaxHeaders itself, so it adds one header more than the limit allows.
    for (std::size_t i = 0; i <= http::kMaxHeaders; ++i) many += "A: b\r\n";
    EXPECT_EQ(status_of(many + "\r\n"), HeadStatus::too_large);
}

TEST(HttpHead, AResponseHeadEndsInABlankLine) {
    EXPECT_EQ(http::response_head("404 Not Found", {{"Content-Type", "text/plain"}}, 3),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 3\r\n\r\n");
    // A length of -1 leaves Content-Length out, while 3 above writes it.
    EXPECT_EQ(http::response_head("101 Switching Protocols", {{"Upgrade", "websocket"}}, -1),
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n");
}

}  // namespace
