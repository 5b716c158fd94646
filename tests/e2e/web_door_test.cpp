// The browser door against the real zep-telnetd: only the page's own files
// are served, a WebSocket only to a page of the site, the caps refuse with an
// answer a browser shows, and a client that breaks the WebSocket protocol is
// closed with the protocol's code before any door starts. (A whole session in
// a real browser is tests/web/browser_door_test.mjs.)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/loopback.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace {

namespace fs = std::filesystem;
// Upper bound in milliseconds for one wait; the waits end as soon as what they look for has come,
// so a passing run seldom uses it up.
constexpr int kStepMs = 10000;
const std::string kSecret = "SECRET-IN-THE-GAME-FOLDER";

// zep-telnetd with its browser door, on free loopback ports, serving a game
// folder whose data files hold a marker no answer may ever carry.
class WebFrontEnd {
  public:
    // The marker files are written after the staged copy and before the start, so they are in
    // place when the server first looks. Port 0 lets the system pick free ports, and the real one
    // is read back from the line the server prints. The constructor can only use EXPECT, as ASSERT
    // returns from its function, so each test checks port itself before going on.
    explicit WebFrontEnd(std::vector<std::string> extra = {}) {
        copy_staged_game(dir.path());
        for (const char* name : {game_file::players, game_file::settings, "web/secret.txt"}) {
            fs::create_directories(fs::path(dir.file(name)).parent_path());
            dir.write(name, kSecret);
        }
        ChildOptions o;
        o.argv = {
            dir.file("zep-telnetd"), "--port", "0", "--web-port", "0", "--game-dir", dir.path()};
        // Extra options come after the fixed ones, so a test can add a cap or a site name without
        // repeating the rest.
        o.argv.insert(o.argv.end(), extra.begin(), extra.end());
        o.working_dir = dir.path();
        o.streams = ChildOptions::Streams::pipes;
        std::string error;
        EXPECT_TRUE(process.start(o, &error)) << error;
        port = process.wait_for_port("browser door on http://", kStepMs);
    }
    // Waits for the text instead of looking once: the log line travels through a pipe of its own
    // and may arrive after the client already has its answer.
    bool logged(const std::string& text) {
        return process.wait_until(
            [&] { return process.error_output().find(text) != std::string::npos; }, kStepMs);
    }
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }

    // Declared before process, so destroyed after it: the folder outlives the object that runs the
    // server in it.
    TempDir dir;
    ChildProcess process;
    int port = 0;
};

// MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE would
// end the whole test program. A short send counts as a failure too. The ASSERT leaves only this
// helper, so the calling test goes on and fails at its next check.
void send_all(int fd, const std::string& bytes) {
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// What the server sends until it closes (or `ms` pass, or `until` is seen).
std::string read_from(int fd, int ms = kStepMs, const std::string& until = "") {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        // Searched in all that has come so far, so a mark split over two reads is still found.
        // Bytes that arrived together with the mark stay in the result.
        if (!until.empty() && got.find(until) != std::string::npos) break;
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of 50 ms so that the deadline is looked at again even when the server
        // stays silent; a timeout and an interrupted poll both just go round once more.
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[4096];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // 0 is the server's orderly close and a negative value an error such as a reset; either
        // way the caller gets what came before it.
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// Sends a request and reads the answer to its end (or to `until`).
std::string ask(int port, const std::string& request, const std::string& until = "") {
    const int fd = connect_loopback(port);
    // This text matches no status line, so a failed connection shows up in the caller's
    // comparison.
    if (fd < 0) return "no connection";
    send_all(fd, request);
    // Without a mark this reads until the server closes. An accepted WebSocket stays open, so such
    // a request needs a mark or it would sit out the full kStepMs.
    std::string answer = read_from(fd, kStepMs, until);
    ::close(fd);
    return answer;
}

std::string upgrade_request(const std::string& origin) {
    std::string r =
        "GET /door HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n";
    // An empty origin leaves the header out altogether, which is a different case from a page that
    // sends the word null.
    if (!origin.empty()) r += "Origin: " + origin + "\r\n";
    return r + "\r\n";
}

// A client frame: masked unless told otherwise.
std::string client_frame(std::uint8_t first, const std::string& payload, bool masked = true,
                         std::size_t claimed = std::string::npos) {
    // A claimed length replaces the real one in the header only. With 70000 claimed and an empty
    // payload, the server has nothing but the header to judge by.
    const std::size_t n = claimed == std::string::npos ? payload.size() : claimed;
    // The first byte holds the final-frame bit and the opcode: 0x81 is a whole text message, 0x82
    // binary, 0x88 a close and 0x89 a ping.
    std::string out(1, static_cast<char>(first));
    const char mask_bit = masked ? '\x80' : '\0';
    // Lengths below 126 fit in the second byte beside the mask bit. Anything longer goes straight
    // to the 64-bit form, marker 127 and eight bytes with the highest first: 70000 becomes 00 00
    // 00 00 00 01 11 70. The 16-bit form is not built, and no test here asks for a length that
    // would call for it.
    if (n < 126) {
        out += static_cast<char>(mask_bit | static_cast<char>(n));
    } else {
        out += static_cast<char>(mask_bit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
    }
    // The key follows the length, and payload byte i is XORed with key byte i mod 4. The ping "hi"
    // thus goes out as 89 82 11 22 33 44 79 4B. An unmasked frame has neither key nor XOR.
    const char key[4] = {'\x11', '\x22', '\x33', '\x44'};
    if (masked) out.append(key, 4);
    for (std::size_t i = 0; i < payload.size(); ++i)
        out += masked ? static_cast<char>(payload[i] ^ key[i & 3]) : payload[i];
    return out;
}

// Without a line end, find gives npos and the whole text is returned, so a cut-off answer appears
// in full in the failure message.
std::string status_line(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

// The paths are sent raw over a socket because a browser or HTTP library would tidy away the dots
// and double slashes before the server saw them.
TEST(WebDoorServer, ServesOnlyThePagesOwnFilesAndNeverTheGameFolder) {
    WebFrontEnd fe;
    ASSERT_GT(fe.port, 0) << fe.process.error_output();
    const struct {
        std::string request, status;
    } cases[] = {
        {"GET /../scores.dat HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /scores.dat HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /zep-bbs.cfg HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /%2e%2e/scores.dat HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /secret.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /web/secret.txt HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET //etc/passwd HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /index.html/../../scores.dat HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found"},
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", "HTTP/1.1 405 Method Not Allowed"},
        {"GET / SPDY/3\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        // The score page is made from the bulletin: none yet is an empty table.
        {"GET /scores HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
    };
    for (const auto& c : cases) {
        const std::string answer = ask(fe.port, c.request);
        // The 60-character limit keeps the request with 9000 letters from flooding the failure
        // message.
        EXPECT_EQ(status_line(answer), c.status) << c.request.substr(0, 60);
        // Checked apart from the status, since the body of an error answer could carry the marker
        // as well.
        EXPECT_EQ(answer.find(kSecret), std::string::npos) << c.request.substr(0, 60);
    }
    EXPECT_TRUE(fe.logged("asked for a page that is not served: /../scores.dat"))
        << fe.process.error_output();
}

TEST(WebDoorServer, AWebSocketOnlyFromAPageOfTheSite) {
    WebFrontEnd fe;
    ASSERT_GT(fe.port, 0) << fe.process.error_output();
    const struct {
        std::string origin, status;
    } cases[] = {
        {"", "HTTP/1.1 403 Forbidden"},
        {"http://evil.example", "HTTP/1.1 403 Forbidden"},
        {"null", "HTTP/1.1 403 Forbidden"},
        {"http://127.0.0.1.evil.example", "HTTP/1.1 403 Forbidden"},
        {"http://127.0.0.1", "HTTP/1.1 101 Switching Protocols"},
    };
    for (const auto& c : cases) {
        const int fd = connect_loopback(fe.port);
        ASSERT_GE(fd, 0);
        send_all(fd, upgrade_request(c.origin));
        // Stops at the blank line that ends the header, because the accepted case keeps its
        // connection open.
        const std::string answer = read_from(fd, kStepMs, "\r\n\r\n");
        EXPECT_EQ(status_line(answer), c.status) << c.origin;
        ::close(fd);
    }
    EXPECT_TRUE(
        fe.logged("refused: a WebSocket from another site (Origin \"http://evil.example\")"))
        << fe.process.error_output();

    // Behind a proxy the site is named: then only its origin is taken.
    WebFrontEnd named(std::vector<std::string>{"--web-origin", "https://bbs.example.org"});
    ASSERT_GT(named.port, 0) << named.process.error_output();
    EXPECT_EQ(status_line(ask(named.port, upgrade_request("https://bbs.example.org"), "\r\n\r\n")),
              "HTTP/1.1 101 Switching Protocols");
    // The same origin and Host were accepted above; naming a site replaces the comparison with
    // Host. No mark is passed, so this also waits for the server to close after refusing.
    EXPECT_EQ(status_line(ask(named.port, upgrade_request("http://127.0.0.1"))),
              "HTTP/1.1 403 Forbidden");
    // One upgrade was accepted in this folder, but no name was ever sent over it, so there must
    // still be no node folder.
    EXPECT_FALSE(fs::exists(fe.dir.file("nodes"))) << "no door was started";
}

TEST(WebDoorServer, OverTheCapABrowserIsToldAndTheRefusalLogged) {
    WebFrontEnd fe(std::vector<std::string>{"--max-connections", "2"});
    ASSERT_GT(fe.port, 0) << fe.process.error_output();
    // Both callers stay silent and are held open until the end, so they keep the two allowed
    // places taken.
    const int a = connect_loopback(fe.port), b = connect_loopback(fe.port);
    ASSERT_TRUE(fe.logged("call from 127.0.0.1"));
    // The third call must not come before both others are counted. First and last match differ
    // only when there are at least two: with one call they are the same position, with none both
    // are npos.
    ASSERT_TRUE(fe.process.wait_until(
        [&] {
            const std::string& e = fe.process.error_output();
            return e.find("call from") != e.rfind("call from");
        },
        kStepMs));
    const std::string answer = ask(fe.port, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(status_line(answer), "HTTP/1.1 503 Service Unavailable") << answer;
    EXPECT_TRUE(fe.logged("too many connections (at most 2)")) << fe.process.error_output();
    ::close(a);
    ::close(b);
}

TEST(WebDoorServer, AClientThatBreaksTheProtocolIsClosedWithItsCodeAndNoDoorStarts) {
    WebFrontEnd fe;
    ASSERT_GT(fe.port, 0) << fe.process.error_output();
    // A close frame from the server is 0x88, length 2, then the code with the high byte first: 03
    // EA is 1002 (protocol error), 03 F1 is 1009 (too big), 03 EF is 1007 (bad text) and 03 E8 is
    // 1000 (normal close).
    const struct {
        const char* what;
        std::string frames;
        std::string close;  // the server's close frame
    } cases[] = {
        {"unmasked from a client", client_frame(0x81, "Ann\r", false), "\x88\x02\x03\xea"},
        {"a frame past the bound", client_frame(0x82, "", true, 70000), "\x88\x02\x03\xf1"},
        {"text that is not UTF-8", client_frame(0x81, "\xff\r"), "\x88\x02\x03\xef"},
        {"the client closes", client_frame(0x88, std::string("\x03\xe8", 2)), "\x88\x02\x03\xe8"},
    };
    for (const auto& c : cases) {
        const int fd = connect_loopback(fe.port);
        ASSERT_GE(fd, 0);
        send_all(fd, upgrade_request("http://127.0.0.1"));
        // Reads past the HTTP header and up to the prompt, so that the exact comparisons below
        // start with nothing left over.
        const std::string greeting = read_from(fd, kStepMs, "Enter your name: ");
        ASSERT_NE(greeting.find("Enter your name: "), std::string::npos) << greeting;
        // A ping is answered with its own payload first.
        send_all(fd, client_frame(0x89, "hi"));
        // 0x8A is a pong. Its length byte has no mask bit, as servers send unmasked frames.
        EXPECT_EQ(read_from(fd, kStepMs, "\x8a\x02hi"), "\x8a\x02hi") << c.what;
        send_all(fd, c.frames);
        // No mark, so this reads until the connection ends: the close frame must be the last thing
        // sent, with no text before or after it.
        const std::string rest = read_from(fd);
        EXPECT_EQ(rest, c.close) << c.what;
        ::close(fd);
    }
    // Code 1002 comes from the first case, the unmasked frame.
    EXPECT_TRUE(fe.logged("broke the WebSocket protocol (close code 1002)"))
        << fe.process.error_output();
    EXPECT_FALSE(fs::exists(fe.dir.file("nodes"))) << "no door was started";
}

// The payloads of a server's frames (never masked), joined; what is left of
// an unfinished frame stays in `bytes`.
std::string server_payloads(std::string& bytes) {
    std::string out;
    for (;;) {
        if (bytes.size() < 2) return out;
        // The low seven bits are the length or a marker for a longer form; head is the size of the
        // header to skip.
        std::size_t n = static_cast<unsigned char>(bytes[1]) & 0x7F, head = 2;
        if (n == 126) {
            if (bytes.size() < 4) return out;
            // The 16-bit form, high byte first: 01 2C gives 300, with a header of four bytes.
            n = (static_cast<unsigned char>(bytes[2]) << 8) | static_cast<unsigned char>(bytes[3]);
            head = 4;
        } else if (n == 127) {
            return out;  // the door's screens come in far smaller pieces
        }
        // An unfinished frame is left whole, header included, so the next call can parse it again
        // from its first byte once more has come.
        if (bytes.size() < head + n) return out;
        out += bytes.substr(head, n);
        bytes.erase(0, head + n);
    }
}

TEST(WebDoorServer, TheGameServersBrowserPlayersAreABoardOfTheirOwn) {
    TempDir dir;
    const std::string game = dir.file("game");
    fs::create_directories(game);
    copy_staged_game(game);
    const std::string config = dir.file("zep-server.cfg");
    dir.write("zep-server.cfg",
              "listen = 127.0.0.1:0\n[board HAVEN]\nsecret = s3cret\nfields = secret,user\n"
              "nodes = 2\n[game ZEP]\nfolder = " +
                  game + "\nnodes = 4\n[web]\nlisten = 127.0.0.1:0\ngame = ZEP\n");
    // The configuration holds a board's secret, so only the owner may read or write it.
    fs::permissions(config, fs::perms::owner_read | fs::perms::owner_write);
    ChildProcess server;
    ChildOptions o;
    o.argv = {game + "/zep-server", "--config", config};
    o.streams = ChildOptions::Streams::pipes;
    std::string error;
    ASSERT_TRUE(server.start(o, &error)) << error;
    ASSERT_TRUE(server.wait_for_output(" for game ZEP", kStepMs)) << server.error_output();
    const int port = server.wait_for_port("browser door on http://", kStepMs);
    ASSERT_GT(port, 0) << server.output();

    const int fd = connect_loopback(port);
    ASSERT_GE(fd, 0);
    send_all(fd, upgrade_request("http://127.0.0.1"));
    std::string bytes = read_from(fd, kStepMs, "Enter your name: ");
    ASSERT_EQ(status_line(bytes), "HTTP/1.1 101 Switching Protocols") << bytes;
    // Sent as a binary frame, where the case table of the test above types its name as text; the
    // closing \r is the Enter key.
    send_all(fd, client_frame(0x82, "Wendy Web\r"));
    // The door's own screen, through the relay, as UTF-8.
    bytes.erase(0, bytes.find("\r\n\r\n") + 4);
    std::string shown;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStepMs);
    // A sentence may be split over several frames, so the search runs over the joined payloads and
    // not over the raw bytes. Reading in slices of 100 ms lets the loop look again soon after each
    // piece.
    while (shown.find("Run the busiest board in town.") == std::string::npos &&
           std::chrono::steady_clock::now() < end) {
        bytes += read_from(fd, 100);
        shown += server_payloads(bytes);
    }
    EXPECT_NE(shown.find("Run the busiest board in town."), std::string::npos) << shown;
    // These three bytes are U+2584, the lower half block.
    EXPECT_NE(shown.find("\xe2\x96\x84"), std::string::npos) << "the intro's blocks, in UTF-8";
    // The player is entered under WEB although the only board configured is HAVEN, which is how
    // browser players are kept apart from a board's callers.
    const std::string drop = dir.read("game/nodes/1/door32.sys");
    EXPECT_NE(drop.find("\r\nWendy Web@WEB\r\nWendy Web\r\n"), std::string::npos) << drop;
    ::close(fd);
    // Hanging up must end the session: the log has to report it before the server and its folder
    // are taken down.
    EXPECT_TRUE(server.wait_until(
        [&] { return server.error_output().find("done") != std::string::npos; }, kStepMs))
        << server.error_output();
}

}  // namespace
