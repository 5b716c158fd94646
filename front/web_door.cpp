/*
 * Serves a browser over one connection: either an HTTP answer followed by a close, or a WebSocket
 * that asks for a name and then relays a door. Each connection gets its own peer, whose stage
 * decides what arriving bytes mean: request head, name typing or door input. Page requests go
 * through a common answer path that sends the body in pieces as the connection drains. An upgrade
 * instead moves the peer to the prompt, and a successful door start moves it on to relaying.
 * Ending the WebSocket sends a close frame once and makes the peer ignore whatever follows.
 */
#include "front/web_door.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "data/score_bulletins.h"
#include "data/score_page.h"
#include "front/http.h"
#include "front/name_line.h"
#include "front/websocket.h"
#include "platform/file.h"
#include "platform/system.h"
#include "text/ascii.h"
#include "text/board_identity.h"

namespace front {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Time allowed for the request, set when the connection opens; a successful upgrade sets the
// prompt's own limit in its place.
constexpr auto kRequestTime = std::chrono::seconds(10);
constexpr int kNameTries = 3;
// Serves both as the size of a piece and as the queue level below which another piece is sent. A
// 40 KiB body goes out as 16, 16 and 8 KiB.
constexpr std::size_t kChunk = 16 * 1024;  // a file goes out this much at a time

// The page's files: the only names the door ever opens in the page folder.
struct PageFile {
    // The views point at string literals, so table entries and pointers to them stay valid for the
    // whole run.
    std::string_view path, name, type;
};
constexpr PageFile kPageFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/index.html", "index.html", "text/html; charset=utf-8"},
    {"/zepboard.js", "zepboard.js", "text/javascript; charset=utf-8"},
    {"/zepboard.css", "zepboard.css", "text/css; charset=utf-8"},
    {"/zepboard.svg", "zepboard.svg", "image/svg+xml"},
    {"/favicon.ico", "zepboard.svg", "image/svg+xml"},  // what a browser asks for unbidden
    {"/xterm.js", "xterm.js", "text/javascript; charset=utf-8"},
    {"/xterm.css", "xterm.css", "text/css; charset=utf-8"},
    {"/DejaVuSansMono.ttf", "DejaVuSansMono.ttf", "font/ttf"},
    {"/xterm-LICENSE.txt", "xterm-LICENSE.txt", "text/plain; charset=utf-8"},
    {"/DejaVuSansMono-LICENSE.txt", "DejaVuSansMono-LICENSE.txt", "text/plain; charset=utf-8"},
};

// The page may run its own script and open its own WebSocket, nothing else;
// the terminal sets styles of its own.
constexpr std::string_view kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "font-src 'self'; connect-src 'self'; img-src 'self'; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

// Matches the whole path exactly, and the file name comes from the table, not from the request. To
// serve another file, add a row; nullptr leads to the 404 answer.
const PageFile* page_file(std::string_view path) {
    for (const PageFile& f : kPageFiles)
        if (f.path == path) return &f;
    return nullptr;
}

// "Connection: close" matches how the peer works: it reads one request and closes after the
// answer. The 101 response does not use these headers, since its connection has to stay open.
Headers common_headers(std::string_view type) {
    return {{"Content-Type", std::string(type)},
            {"Cache-Control", "no-cache"},
            {"X-Content-Type-Options", "nosniff"},
            {"Content-Security-Policy", std::string(kPagePolicy)},
            {"Connection", "close"}};
}

std::string plain_response(std::string_view status, std::string_view text, Headers extra = {}) {
    Headers headers = common_headers("text/plain; charset=utf-8");
    headers.insert(headers.end(), extra.begin(), extra.end());
    std::string body(text);
    // The line end is added before the length is taken, so "Not found." is announced as 11 bytes.
    body += "\n";
    return http::response_head(status, headers, static_cast<long long>(body.size())) + body;
}

// What the door writes on its relayed socket is telnet: its option offers
// and sub-negotiations are for a telnet client and never reach the page,
// and a doubled 255 is one byte.
class TelnetFromDoor {
  public:
    // Returns the data bytes with the telnet commands removed. The state outlives the call, so a
    // command split between two reads is still recognised: 255 at the end of one and 253 1 'A' in
    // the next yield just 'A'.
    std::string feed(std::string_view bytes) {
        std::string out;
        for (const char ch : bytes) {
            const auto b = static_cast<std::uint8_t>(ch);
            switch (state_) {
                case State::data:
                    if (b == 255)
                        state_ = State::command;
                    else
                        out += ch;
                    break;
                case State::command:
                    if (b == 255) {
                        out += ch;
                        state_ = State::data;
                    } else if (b == 250) {
                        // 250 opens a sub-negotiation of any length, whereas 251 to 254 are
                        // followed by exactly one option byte. Other commands have no operand, so
                        // data resumes at once.
                        state_ = State::sub;
                    } else if (b >= 251 && b <= 254) {
                        state_ = State::option;
                    } else {
                        state_ = State::data;
                    }
                    break;
                case State::option:
                    state_ = State::data;
                    break;
                case State::sub:
                    if (b == 255) state_ = State::sub_command;
                    break;
                case State::sub_command:
                    // Only 255 240 ends the sub-negotiation. A doubled 255 inside it returns to
                    // skipping, so a 240 that follows such a pair does not end it early.
                    state_ = b == 240 ? State::data : State::sub;
                    break;
            }
        }
        return out;
    }

  private:
    enum class State { data, command, option, sub, sub_command };
    State state_ = State::data;
};

// The caller's bytes for the door's telnet: byte 255 doubled (it never
// comes in UTF-8, but a page is no promise).
std::string telnet_escaped(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        out += c;
        if (static_cast<std::uint8_t>(c) == 255) out += c;
    }
    return out;
}

// One browser connection. The stage starts at request and goes either to sending and done, or to
// prompt, door and done. The peer refers to the WebDoor without owning it, so the WebDoor must
// outlive it.
class WebPeer : public Peer {
  public:
    WebPeer(WebDoor& door, WebLog log) : door_(door), log_(std::move(log)) {}

    void received(Connection& c, std::string_view bytes) override {
        if (stage_ == Stage::request) return read_request(c, bytes);
        // A browser may keep sending while its answer goes out; those bytes are ignored, as one
        // request is served per connection.
        if (stage_ == Stage::sending || stage_ == Stage::done) return;
        std::vector<websocket::Event> events;
        frames_.feed(bytes, events);
        for (websocket::Event& e : events) {
            // One read can hold several frames, and handling one may end the session. Without this
            // test, a frame after a close could still reach the prompt or the door.
            if (stage_ == Stage::done) return;
            switch (e.kind) {
                case websocket::Event::Kind::data:
                    // The stage is looked up anew for each event, so a data frame that follows the
                    // one completing the name already goes to the door.
                    if (stage_ == Stage::prompt)
                        prompt(c, e.payload);
                    else
                        c.to_door(telnet_escaped(e.payload));
                    break;
                case websocket::Event::Kind::ping:
                    // The pong returns the ping's payload unchanged, as the WebSocket protocol
                    // requires.
                    c.send(websocket::frame(websocket::Opcode::pong, e.payload));
                    break;
                case websocket::Event::Kind::pong:
                    break;
                case websocket::Event::Kind::close:
                    end(c, websocket::close_code::normal, "");
                    break;
                case websocket::Event::Kind::fail:
                    log_(c.peer() + " broke the WebSocket protocol (close code " +
                         std::to_string(e.code) + ")");
                    end(c, e.code, "");
                    break;
            }
        }
    }

    void from_door(Connection& c, std::string_view bytes) override {
        // The filter runs even when the output is not shown, so its state keeps in step with the
        // door's byte stream. Output made only of telnet commands becomes empty, and no frame is
        // sent for it.
        const std::string shown =
            door_.site().door_speaks_telnet ? telnet_.feed(bytes) : std::string(bytes);
        if (!shown.empty() && stage_ == Stage::door)
            c.send(websocket::frame(websocket::Opcode::binary, shown));
    }

    void door_ended(Connection& c, const std::string&) override {
        end(c, websocket::close_code::normal, "the game has ended");
    }

    void timed_out(Connection& c) override {
        // The prompt can explain itself and close the WebSocket properly. In the other stages the
        // connection is closed without a message; before the upgrade there is no WebSocket on
        // which to send one.
        if (stage_ == Stage::prompt) {
            send_text(c, "\r\nNo name given. Goodbye.\r\n");
            end(c, websocket::close_code::normal, "no name given");
            return;
        }
        c.close();
    }

    // A file goes out a piece at a time as the browser takes it, so that no
    // more than a piece waits in the connection's queue.
    void drained(Connection& c) override {
        // Drain notices also come to connections that are not sending a body, such as open
        // WebSockets; those must not be closed here.
        if (stage_ != Stage::sending) return;
        while (body_sent_ < body_.size() && c.queued() < kChunk) {
            const std::size_t n = std::min(kChunk, body_.size() - body_sent_);
            if (!c.send(std::string_view(body_).substr(body_sent_, n))) return;  // dropped
            body_sent_ += n;
        }
        // Reached with bytes left over when the queue is full, in which case the next drain notice
        // continues from body_sent_. An empty body satisfies this at once.
        if (body_sent_ == body_.size()) {
            stage_ = Stage::done;
            c.close();
        }
    }

  private:
    enum class Stage { request, sending, prompt, door, done };

    void read_request(Connection& c, std::string_view bytes) {
        // The head may arrive in pieces, so the bytes are gathered and parsed again from the start
        // each time. The parser's size limit bounds the growth, because too_large ends the request
        // stage.
        request_bytes_ += bytes;
        http::Request r;
        std::size_t used = 0;
        switch (http::parse_request_head(request_bytes_, r, used)) {
            case http::HeadStatus::incomplete:
                return;
            case http::HeadStatus::bad:
                return answer(c, plain_response("400 Bad Request", "Bad request."));
            case http::HeadStatus::too_large:
                return answer(c, plain_response("431 Request Header Fields Too Large",
                                                "The request is too large."));
            case http::HeadStatus::complete:
                break;
        }
        request_bytes_.clear();
        if (r.method != "GET" && r.method != "HEAD")
            return answer(c, plain_response("405 Method Not Allowed", "Only GET is served.",
                                            {{"Allow", "GET, HEAD"}}));
        // Set before routing, because both the answer path and the upgrade check depend on it.
        head_only_ = r.method == "HEAD";
        const std::string_view path = r.path();
        // The path excludes any query, so "/scores?x=1" is routed like "/scores". These two routes
        // are built by code and therefore are not in the file table.
        if (path == "/door") return upgrade(c, r);
        if (path == "/scores") return serve_scores(c);
        if (const PageFile* f = page_file(path)) return serve_file(c, *f);
        log_(c.peer() + " asked for a page that is not served: " + printable(r.target));
        answer(c, plain_response("404 Not Found", "Not found."));
    }

    // A response of a few bytes, or the head of a file whose body follows
    // as the peer takes it.
    void answer(Connection& c, std::string head, std::string body = {}) {
        // The stage has to change first: drained() does nothing outside sending, and later input
        // must no longer be read as a request.
        stage_ = Stage::sending;
        body_ = head_only_ ? std::string() : std::move(body);
        body_sent_ = 0;
        c.send(head);
        // Called directly to start the body, or to close at once when there is none, without
        // waiting for a drain notice.
        drained(c);
    }

    void serve_file(Connection& c, const PageFile& f) {
        std::string body;
        // The file is read anew for each request, so a replaced page file is served without a
        // restart. A failure is logged with its cause, while the browser gets only a general 503.
        const int err = read_whole_file(door_.site().page_dir + "/" + std::string(f.name), body);
        if (err != 0) {
            log_("the browser door's page file " + std::string(f.name) +
                 " cannot be read: " + error_text(err));
            return answer(c, plain_response("503 Service Unavailable",
                                            "The browser door is not installed here."));
        }
        // The length is taken before the body is moved away. For HEAD the body is dropped later,
        // yet the head still states the size a GET would give.
        std::string head = http::response_head("200 OK", common_headers(f.type),
                                               static_cast<long long>(body.size()));
        answer(c, std::move(head), std::move(body));
    }

    // The page is served with 200 whatever happens to the bulletin: a missing, unreadable or
    // malformed file leaves the board empty. A missing file is not logged, being treated as a
    // normal condition; the other two cases are.
    void serve_scores(Connection& c) {
        std::string json;
        ScoreBoard board;
        const int err = read_whole_file(door_.site().game_dir + "/" + kBulletinJsonName, json);
        if (err == 0) {
            if (auto read = read_score_json(json))
                board = std::move(*read);
            else
                log_(std::string(kBulletinJsonName) + " is not a score bulletin: /scores is empty");
        } else if (err != ENOENT) {
            log_(std::string(kBulletinJsonName) + " cannot be read: " + error_text(err));
        }
        std::string page = score_page_html(board);
        std::string head = http::response_head("200 OK", common_headers("text/html; charset=utf-8"),
                                               static_cast<long long>(page.size()));
        answer(c, std::move(head), std::move(page));
    }

    // Browsers name the page that opens a WebSocket in Origin, and this check keeps other sites'
    // pages from using the door. A configured list replaces the comparison with Host entirely, so
    // it must also name the door's own origin. Without a list, Origin must be http or https plus
    // exactly the Host value, port included. A request without Origin is refused in both cases.
    bool origin_allowed(const http::Request& r) const {
        const std::string origin = ascii_lower(r.header("origin"));
        if (origin.empty()) return false;
        const auto& allowed = door_.site().origins;
        if (!allowed.empty()) {
            for (const std::string& o : allowed)
                if (ascii_lower(o) == origin) return true;
            return false;
        }
        const std::string host = ascii_lower(r.header("host"));
        return !host.empty() && (origin == "http://" + host || origin == "https://" + host);
    }

    // All checks come before the 101, while a refusal can still be an ordinary HTTP answer. After
    // it, the connection carries only WebSocket frames.
    void upgrade(Connection& c, const http::Request& r) {
        if (head_only_ || !r.header_has_token("connection", "upgrade") ||
            !r.header_has_token("upgrade", "websocket"))
            return answer(c, plain_response("400 Bad Request", "This address is a WebSocket."));
        if (r.header("sec-websocket-version") != "13")
            return answer(c, plain_response("426 Upgrade Required", "WebSocket version 13 only.",
                                            {{"Sec-WebSocket-Version", "13"}}));
        const std::string accept = websocket::accept_key(r.header("sec-websocket-key"));
        // An empty accept value marks a key that cannot be used, so it must be tested before the
        // 101 is built.
        if (accept.empty())
            return answer(c, plain_response("400 Bad Request", "A bad WebSocket key."));
        if (!origin_allowed(r)) {
            log_(c.peer() + " refused: a WebSocket from another site (Origin \"" +
                 printable(r.header("origin")) + "\")");
            return answer(c, plain_response("403 Forbidden", "Not from this site."));
        }
        // The -1 leaves out Content-Length, as a 101 response has no body.
        c.send(http::response_head(
            "101 Switching Protocols",
            {{"Upgrade", "websocket"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Accept", accept}},
            -1));
        // From here received() hands the bytes to the frame reader instead of the request parser.
        stage_ = Stage::prompt;
        c.set_deadline(c.front_end().limits().prompt_time);
        send_text(c, "\r\nZepboard in your browser\r\n\r\nEnter your name: ");
    }

    // Runs for each data frame until Enter; a frame may hold a single key or a whole pasted line.
    // The echo is sent first so that the caller sees the line end before any reply.
    void prompt(Connection& c, std::string_view bytes) {
        send_text(c, line_.feed(bytes));
        if (!line_.done()) return;
        const std::string name = clean_caller_name(line_.text());
        if (name.empty()) {
            // Counts lines that clean to nothing, such as only spaces. The first and second bring
            // the prompt back, and the third ends the session.
            if (++tries_ >= kNameTries) {
                send_text(c, "No name given. Goodbye.\r\n");
                return end(c, websocket::close_code::normal, "no name given");
            }
            // Clears the finished flag too, without which the editor would take no more typing.
            // Anything that came after Enter in the same frame is dropped with it.
            line_.clear();
            send_text(c, "Enter your name: ");
            return;
        }
        const WebSite& site = door_.site();
        Caller caller;
        // With a board tag, the name passed on is derived from the typed name and the tag, and the
        // typed name is kept as the alias. Without one, the typed name is used directly and no
        // alias is set. The greeting shows the typed name in both cases.
        caller.name = site.board_tag.empty() ? name : served_real_name(name, site.board_tag);
        if (!site.board_tag.empty()) caller.alias = name;
        caller.minutes = site.minutes;
        caller.environment = {"ZEP_CHARSET=utf8"};
        switch (c.start_door(caller, Handover::relay, site.game)) {
            case DoorStart::started:
                // from_door() discards output until this stage is set, so it is set as soon as the
                // start succeeds.
                stage_ = Stage::door;
                send_text(
                    c, "Hello, " + name + ". Node " + std::to_string(c.node()) + " is yours.\r\n");
                return;
            case DoorStart::nodes_busy:
                send_text(c, "All nodes are busy. Please call again later.\r\n");
                return end(c, websocket::close_code::going_away, "all nodes are busy");
            case DoorStart::failed:
                send_text(c, "Sorry, the door cannot be started right now.\r\n");
                return end(c, websocket::close_code::going_away, "the door cannot start");
        }
    }

    void send_text(Connection& c, std::string_view text) {
        // Typing that produces no echo, such as an arrow key, would otherwise send an empty frame.
        if (!text.empty()) c.send(websocket::frame(websocket::Opcode::binary, text));
    }

    void end(Connection& c, std::uint16_t code, std::string_view reason) {
        // Several paths can lead here, for instance a browser's close followed by the door's end.
        // The first one sends its close frame and later ones do nothing.
        if (stage_ == Stage::done) return;
        stage_ = Stage::done;
        c.send(websocket::close_frame(code, reason));
        c.close();
    }

    // Text from a request made fit for one log line.
    static std::string printable(std::string_view text) {
        std::string out;
        for (const char ch : text.substr(0, 120)) {
            const auto b = static_cast<unsigned char>(ch);
            out += b >= 32 && b < 127 ? ch : '?';
        }
        return out;
    }

    WebDoor& door_;
    WebLog log_;
    Stage stage_ = Stage::request;
    bool head_only_ = false;
    std::string request_bytes_;
    std::string body_;
    std::size_t body_sent_ = 0;
    // Holds a partly received frame between reads, so it must stay with this connection.
    websocket::FrameReader frames_;
    NameLine line_;
    int tries_ = 0;
    TelnetFromDoor telnet_;
};

}  // namespace

// The deadline is set before any byte arrives, so a connection that sends nothing also runs out of
// time.
std::unique_ptr<Peer> WebDoor::open(Connection& c) {
    c.set_deadline(kRequestTime);
    return std::make_unique<WebPeer>(*this, log_);
}

// A complete HTTP response, because a refused browser has not yet upgraded and expects HTTP. The
// reason for the refusal does not change the text.
std::string WebDoor::refusal_text(Refusal) {
    return plain_response("503 Service Unavailable",
                          "Too many connections. Please try again later.");
}

}  // namespace front
