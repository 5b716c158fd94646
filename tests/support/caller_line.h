// The caller's end of a door's line in end-to-end tests: what the caller's
// terminal program types and what their screen shows, over a pseudo-terminal
// on the door's standard streams or over a socket. On a socket it can play
// the telnet clients callers use (what they offer at connect, how they send
// Enter, how they answer the door's offers) or a BBS that already decoded
// telnet and passes plain bytes.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "support/child_process.h"
#include "support/vterm_screen.h"

/// The caller's terminal program.
enum class Client {
    syncterm,    ///< WILL/DO SGA, WILL/DO BINARY, DO ECHO; Enter as a bare CR
    putty,       ///< NAWS, TSPEED, TTYPE, NEW-ENVIRON, DO ECHO, SGA; Enter as CR LF
    gnu_telnet,  ///< no offers off port 23; answers DO ECHO, DO BINARY; Enter as CR NUL
    bbs_proxy,   ///< a BBS that decoded telnet already: plain bytes, Enter as CR
    terminal,    ///< a terminal on a pseudo-terminal: Enter as CR
};

/// What the client sends right after connecting (its option offers, and for
/// PuTTY the sub-negotiations an eager client sends before any answer).
std::string connect_burst(Client c);
/// The bytes the client sends for Enter.
std::string enter_key(Client c);
bool speaks_telnet(Client c);
/// The bytes of `list` as a string.
std::string byte_string(std::initializer_list<int> list);

class CallerLine {
  public:
    static constexpr int kDefaultWaitMs = 15000;

    virtual ~CallerLine() = default;
    /// The caller's keys, sent as their program sends them (a telnet client
    /// doubles byte 255).
    virtual bool send(std::string_view keys) = 0;
    /// Reads what arrives within `ms`; false once the line is closed.
    virtual bool pump(int ms) = 0;
    virtual VtermScreen& screen() = 0;
    /// Every data byte the caller received (telnet commands removed).
    virtual const std::string& received() = 0;
    virtual void hang_up() = 0;

    /// Reads until `done()` holds; false after `ms` or when the line closed.
    bool until(const std::function<bool()>& done, int ms = kDefaultWaitMs);
    bool see(std::string_view text) {
        return until([&] { return screen().contains(text); });
    }
    /// Reads until nothing more has come for `quiet_ms` (the door is
    /// waiting for the caller), at most `ms` in all; false when the line
    /// was still busy at the end or has gone.
    bool quiet(int quiet_ms = 250, int ms = kDefaultWaitMs);
    /// Like see(), but only text drawn since the screen's mark_drawn() counts:
    /// text left over from an earlier screen is not taken for the answer.
    bool see_new(std::string_view text) {
        return until([&] { return screen().contains_new(text); });
    }
    /// Marks the screen as seen, then types `keys`: what the door draws in
    /// answer is what see_new() looks for next.
    bool type(std::string_view keys);
    bool gone(std::string_view text) {
        return until([&] { return !screen().contains(text); });
    }
    /// From "Continue Game" on: answers what the door draws on the way to
    /// the main menu, each answer to what it drew after the last one (a
    /// letter's "message command" with N, "Press Any Key" with a space),
    /// until the menu's "[Q]uit" is drawn. False when nothing of these comes
    /// within a wait, or 40 answers do not reach the menu.
    bool answer_to_main_menu();
    std::string text() { return screen().screen_text(); }
};

/// The pseudo-terminal a ChildProcess runs the door on.
class PtyCallerLine : public CallerLine {
  public:
    explicit PtyCallerLine(ChildProcess& door) : door_(door) {}
    bool send(std::string_view keys) override { return door_.send(keys); }
    bool pump(int ms) override;
    VtermScreen& screen() override { return *door_.screen(); }
    const std::string& received() override { return door_.output(); }
    void hang_up() override { door_.hang_up(); }

  private:
    ChildProcess& door_;
};

/// What the caller's terminal does with the door's questions about its
/// cursor position (ESC [ 6 n).
enum class Answers {
    never,    ///< a terminal that does not answer
    at_once,  ///< answers as soon as it reads the question
    held,     ///< answers only when the test says so (send_held_answers)
};

/// A connected socket (owned, closed by hang_up or the destructor).
class SocketCallerLine : public CallerLine {
  public:
    SocketCallerLine(int fd, Client client, int cols, int rows,
                     VtermScreen::Input input = VtermScreen::Input::cp437,
                     Answers answers = Answers::never)
        : fd_(fd), client_(client), screen_(cols, rows, input), answers_(answers) {}
    ~SocketCallerLine() override;

    bool send(std::string_view keys) override;
    /// Sends bytes exactly as given (telnet commands included).
    bool send_raw(std::string_view wire);
    bool pump(int ms) override;
    VtermScreen& screen() override { return screen_; }
    const std::string& received() override { return received_; }
    void hang_up() override;
    /// The door's option commands seen, as "WILL 1" and so on.
    const std::set<std::string>& commands() const { return commands_; }
    /// Sends the answers held back so far (Answers::held); false when none.
    bool send_held_answers();
    /// Gives the answers held back so far, unsent, and forgets them.
    std::string take_held_answers();

  private:
    void answer(int verb, int option);
    void answer_queries();

    int fd_;
    Client client_;
    VtermScreen screen_;
    int state_ = 0, verb_ = 0;
    std::set<int> answered_;
    std::set<std::string> commands_;
    std::string received_;
    Answers answers_;
    std::string held_answers_;
};
