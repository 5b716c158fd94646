// The browser door: a front-end protocol that serves the page of a terminal,
// the score page, and a WebSocket on which a caller types a name and then
// plays a real door.
//
//   GET /             the page (gamedir/web/index.html)
//   GET /<file>       only the page's own files, from a fixed list of names;
//                     no part of a request ever becomes a path
//   GET /scores       zepscore.json of the game folder as an HTML table
//   GET /door         the WebSocket: the name prompt, then the door
//
// One request per connection (each answer ends with Connection: close). A
// WebSocket is taken only from a page of the configured site: its Origin
// header must be one of `origins`, or with none configured the origin of
// the address the browser asked for (its Host header), so that no other
// site's page can open a game in its visitor's name. The door is started
// with a relayed socket and its character set fixed to UTF-8: the page's
// terminal is UTF-8 and 80 x 25.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "front/front_end.h"

namespace front {

/// The connections the browser door takes from one address (the per_address
/// of FrontEnd::listen): a browser opens several at once for one page.
inline constexpr int kWebDoorPerAddress = 12;

struct WebSite {
    std::string page_dir;              ///< the page's files (gamedir/web)
    std::string game_dir;              ///< where zepscore.json is
    std::vector<std::string> origins;  ///< e.g. "https://bbs.example.org"; empty: same host
    int minutes = 60;                  ///< each caller's time in the door
    std::size_t game = 0;              ///< which of the front end's games its callers play
    /// In a game of many boards, the board browser players count as: the
    /// door's real name is then "Name@TAG" (board_identity.h), the alias the
    /// name. Empty: the name alone, as a board's own front end gives it.
    std::string board_tag;
    /// Whether the door speaks telnet on its relayed socket (a front end's
    /// own door does; a game server's door reads plain bytes).
    bool door_speaks_telnet = true;
};

using WebLog = std::function<void(const std::string&)>;

class WebDoor : public Protocol {
  public:
    /// `log` gets a line for every refusal and every request the door does
    /// not serve.
    WebDoor(WebSite site, WebLog log) : site_(std::move(site)), log_(std::move(log)) {}

    std::unique_ptr<Peer> open(Connection& c) override;
    std::string refusal_text(Refusal why) override;

    const WebSite& site() const { return site_; }

  private:
    WebSite site_;
    WebLog log_;
};

}  // namespace front
