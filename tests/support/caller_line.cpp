/*
 * Plays a caller at the other end of a door or server line, over a pseudo-terminal or a socket.
 * Waiting, typing and walking to the main menu are built on pump, which reads what has come and
 * brings the screen and the received bytes up to date. The socket line also speaks telnet the way
 * the chosen client would: it takes commands out of the stream, answers them and doubles 255 in
 * what it sends. Terminal queries seen by the screen are answered at once, held back or dropped.
 */
#include "support/caller_line.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace {

// WILL to DONT run from 251 to 254 without a gap; pump tells a verb by comparing with WILL, and
// answer uses the distance from it as an index.
constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

}  // namespace

std::string byte_string(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

// What a client sends on connecting, before it has read anything; the other clients stay silent.
std::string connect_burst(Client c) {
    switch (c) {
        case Client::syncterm:
            return byte_string({IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 0, IAC, DO, 0, IAC, DO, 1});
        // The window size is sent high byte first, so 0, 80, 0, 25 means 80 columns by 25 rows.
        case Client::putty:
            // Window size, terminal speed, terminal type, environment, echo
            // and SGA; then window size, terminal type and an environment
            // value with an escaped 255, sent before any answer came.
            return byte_string({IAC, WILL, 31,  IAC, WILL, 32,   IAC, WILL, 24,  IAC, WILL,
                                39,  IAC,  DO,  1,   IAC,  WILL, 3,   IAC,  DO,  3,   IAC,
                                SB,  31,   0,   80,  0,    25,   IAC, SE,   IAC, SB,  24,
                                0,   'A',  'N', 'S', 'I',  IAC,  SE,  IAC,  SB,  39,  0,
                                0,   'U',  'S', 'E', 'R',  1,    'x', IAC,  IAC, IAC, SE});
        default:
            return "";
    }
}

std::string enter_key(Client c) {
    switch (c) {
        case Client::putty:
            return "\r\n";
        case Client::gnu_telnet:
            // The length is needed to keep the zero byte, which would otherwise end the string.
            return std::string("\r\0", 2);
        default:
            return "\r";
    }
}

bool speaks_telnet(Client c) {
    return c == Client::syncterm || c == Client::putty || c == Client::gnu_telnet;
}

// The condition is tested before any reading, so one that already holds succeeds even with no time
// left.
bool CallerLine::until(const std::function<bool()>& done, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        // When the line closes, the condition gets one last look before the wait fails.
        if (!pump(50) && !done()) return false;
    }
    return true;
}

bool CallerLine::type(std::string_view keys) {
    // What has come already was drawn before the keys.
    for (std::size_t had = received().size(); pump(0) && received().size() != had;)
        had = received().size();
    // Marking after the drain means that only what the program draws in response to the keys
    // counts as new.
    screen().mark_drawn();
    return send(keys);
}

// Each key goes through type, which sets a new mark, so a prompt already answered is not answered
// twice. The step limit ends a walk that never reaches the menu.
bool CallerLine::answer_to_main_menu() {
    VtermScreen& drawn = screen();
    for (int step = 0; step < 40; ++step) {
        if (!until([&] {
                return drawn.contains_new("[Q]uit") || drawn.contains_new("message command") ||
                       drawn.contains_new("Press Any Key");
            }))
            return false;
        if (drawn.contains_new("[Q]uit")) return true;
        if (!type(drawn.contains_new("message command") ? "N" : " ")) return false;
    }
    return false;
}

// Any new byte starts the calm again: with quiet_ms 200, output at 300 ms puts success at about
// 500 ms. A closed line or the end of ms gives false.
bool CallerLine::quiet(int quiet_ms, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::size_t seen = received().size();
    auto calm_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < end) {
        if (!pump(50)) return false;
        const auto now = std::chrono::steady_clock::now();
        if (received().size() != seen) {
            seen = received().size();
            calm_since = now;
        } else if (now - calm_since >= std::chrono::milliseconds(quiet_ms)) {
            return true;
        }
    }
    return false;
}

bool PtyCallerLine::pump(int ms) {
    door_.read_output(ms);
    // This line never reports a close, so waits on it end by their condition or their time limit.
    return true;
}

SocketCallerLine::~SocketCallerLine() {
    if (fd_ >= 0) ::close(fd_);
}

bool SocketCallerLine::send(std::string_view keys) {
    std::string wire;
    for (char ch : keys) {
        wire += ch;
        if (speaks_telnet(client_) && static_cast<unsigned char>(ch) == IAC) wire += ch;
    }
    return send_raw(wire);
}

bool SocketCallerLine::send_raw(std::string_view wire) {
    std::size_t done = 0;
    while (done < wire.size()) {
        // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a closed peer
        // an error return instead of a SIGPIPE that would end the test program.
        const ssize_t n = ::send(fd_, wire.data() + done, wire.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool SocketCallerLine::pump(int ms) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    // Silence is no failure; false is kept for a line that has closed or failed.
    if (::poll(&p, 1, ms) <= 0) return true;
    char buf[8192];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    std::string data;
    for (ssize_t i = 0; i < n; ++i) {
        const auto b = static_cast<unsigned char>(buf[i]);
        if (!speaks_telnet(client_)) {
            data += static_cast<char>(b);
            continue;
        }
        // The state is a member because a command may be split between two reads. For 255, 253, 1
        // it goes from 0 to 1, then to 2 with DO as the verb, and the 1 is answered as the option.
        switch (state_) {
            case 0:
                if (b == IAC) {
                    state_ = 1;
                } else {
                    data += static_cast<char>(b);
                }
                break;
            case 1:
                if (b == IAC) {
                    data += static_cast<char>(b);
                    state_ = 0;
                } else if (b >= WILL) {
                    verb_ = b;
                    state_ = 2;
                } else {
                    state_ = 0;
                }
                break;
            default:
                answer(verb_, b);
                state_ = 0;
                break;
        }
    }
    screen_.feed(data);
    received_ += data;
    answer_queries();
    return true;
}

void SocketCallerLine::answer_queries() {
    // Replies are taken out even when they will not be sent, so they cannot pile up in the screen.
    const std::string replies = screen_.take_replies();
    if (replies.empty()) return;
    switch (answers_) {
        case Answers::never:
            break;
        case Answers::at_once:
            send(replies);
            break;
        case Answers::held:
            held_answers_ += replies;
            break;
    }
}

bool SocketCallerLine::send_held_answers() {
    if (held_answers_.empty()) return false;
    const std::string replies = std::move(held_answers_);
    // A moved-from string has no promised content, so it is cleared to keep these answers from
    // going out again.
    held_answers_.clear();
    return send(replies);
}

std::string SocketCallerLine::take_held_answers() {
    std::string replies;
    replies.swap(held_answers_);
    return replies;
}

void SocketCallerLine::hang_up() {
    if (fd_ >= 0) ::close(fd_);
    // The -1 makes later pumps report a closed line and keeps the destructor from closing the
    // descriptor twice.
    fd_ = -1;
}

void SocketCallerLine::answer(int verb, int option) {
    static const char* const names[] = {"WILL", "WONT", "DO", "DONT"};
    // The command is recorded before the repeat check, so tests can see it whether or not an
    // answer follows.
    commands_.insert(std::string(names[verb - WILL]) + " " + std::to_string(option));
    // Options are below 256, so each pair has its own key: DO 1 gives 253 * 256 + 1 = 64769.
    // Answering a pair once keeps two ends from replying to each other forever.
    if (!answered_.insert(verb * 256 + option).second) return;  // answer once
    int reply = 0;
    switch (client_) {
        case Client::syncterm:  // it assumed binary, echo and SGA already
            break;
        case Client::putty:
            if (verb == WILL && option == 0) reply = DO;
            if (verb == DONT) reply = WONT;
            break;
        case Client::gnu_telnet:
            if (verb == WILL && (option == 0 || option == 1)) reply = DO;
            if (verb == DONT) reply = WONT;
            break;
        default:
            break;
    }
    // send_raw is used because send would double the leading 255 and turn the command into data.
    if (reply != 0) send_raw(byte_string({IAC, reply, option}));
}
