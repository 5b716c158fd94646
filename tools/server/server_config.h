// zep-server.cfg: what the game server listens on, which boards may send it
// callers and which games it serves. Strictly read: every line is a comment,
// a section head or a known "field = value" of its section; the first fault
// is refused with a sentence that names its line.
//
//   # comment (a whole line: a value runs to the end of its line)
//   listen          = 127.0.0.1:5513   (the default; [::1]:5513 for IPv6)
//   connections     = 256     most connections held at once, start-ups too
//   per-address     = 14      most at once from one address (default: the
//                             largest board's nodes + 4, at least 8; never
//                             below a board's nodes: a board's callers all
//                             come from its address)
//   startup-seconds = 5       time a caller has to send the start-up
//   minutes         = 60      time given to each call
//
//   [board HAVEN]             a tag of 1 to 8 letters and digits
//   secret = ...              1 to 64 printable characters
//   fields = secret,user      what the RLogin client user and server user
//                             fields hold, in that order (or user,secret)
//   nodes  = 10               most of this board's callers at once
//   from   = 203.0.113.7      optional, repeatable: addresses or ranges
//   from   = 2001:db8::/32    (address/prefix) the board calls from
//
//   [game ZEP]                a code of 1 to 16 letters, digits, '_' or '-'
//   folder = /opt/zepboard    absolute path of the game folder
//   nodes  = 32               most players in this game at once
//
//   [web]                     optional: the browser door, once
//   listen = 127.0.0.1:8080   its own port (loopback by default)
//   game   = ZEP              the game its callers play
//   tag    = WEB              the board its players count as (no [board] of
//                             that tag; WEB unless given)
//   origin = https://bbs.example.org   optional, repeatable: the site whose
//                             pages may open a game (default: the page's own
//                             host, as the browser asked for it)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kServerConfigName = "zep-server.cfg";
inline constexpr int kServerDefaultPort = 5513;
/// No config file is larger than this.
inline constexpr std::size_t kServerConfigMaxBytes = 256 * 1024;
inline constexpr std::size_t kServerSecretMax = 64;
/// Most nodes of one game (node folders 1..N).
inline constexpr int kServerGameNodesMax = 250;
inline constexpr int kServerPerAddressDefault = 8;

/// An address or a range of them (a prefix length), IPv4 or IPv6.
struct AddressRange {
    bool v6 = false;
    unsigned char bytes[16] = {};
    int prefix = 0;  ///< leading bits that must match

    /// Whether `address` (4 bytes when !v6_address, else 16) lies in the
    /// range. An IPv4 address mapped into IPv6 (::ffff:a.b.c.d) counts as
    /// the IPv4 address.
    bool contains(const unsigned char* address, bool v6_address) const;
};

struct BoardConfig {
    std::string tag;  ///< upper-cased
    std::string secret;
    bool secret_first = true;  ///< the client user field holds the secret
    int nodes = 0;
    std::vector<AddressRange> from;  ///< empty: any address
    int line = 0;                    ///< the section's line, for messages
};

struct GameConfig {
    std::string code;  ///< as written; matched without regard to case
    std::string folder;
    int nodes = 0;
    int line = 0;
};

struct WebConfig {
    bool enabled = false;
    std::string listen_host = "127.0.0.1";
    int port = 8080;
    std::string game;  ///< a [game] code
    std::string tag = "WEB";
    std::vector<std::string> origins;
    int line = 0;
};

struct ServerConfig {
    std::string listen_host = "127.0.0.1";
    int port = kServerDefaultPort;
    int connections = 256;
    int per_address = kServerPerAddressDefault;
    int startup_seconds = 5;
    int minutes = 60;
    std::vector<BoardConfig> boards;
    std::vector<GameConfig> games;
    WebConfig web;

    /// The board of `tag` / the game of `code`, any case; null when none.
    const BoardConfig* board(std::string_view tag) const;
    const GameConfig* game(std::string_view code) const;
};

/// Reads the config text (LF or CR LF). At least one board and one game;
/// every board needs secret, fields and nodes, every game folder and nodes.
/// A value in angle brackets ("<the secret you give this board>") is a
/// placeholder of the shipped sample, never a value: it is refused.
/// On a fault returns nothing and puts "line N: why" (or, for something
/// missing from the whole file, just why) in `*error`.
std::optional<ServerConfig> parse_server_config(std::string_view text, std::string* error);

/// Reads "ADDRESS:PORT" (an IPv4 literal, or IPv6 in brackets; port 0 to
/// 65535) as the listen field does; false when it is not one.
bool parse_listen_address(std::string_view text, std::string& host, int& port);

/// Whether `given` is `expected`, in a time that depends on neither text
/// (both are at most kServerSecretMax bytes long; longer never matches).
bool secret_matches(std::string_view expected, std::string_view given);
