// ZEP-BBS and ZEP-DOS started the way the Linux BBS packages start a door:
// each row writes the drop file as that package does (its line ends, extra
// lines, file-name case and folder), hands the caller over as it does (an
// inherited socket with telnet or one the BBS already decoded, or a
// pseudo-terminal of the caller's size on the standard streams), sets the
// start-up folder and environment, and leaves a stray descriptor of the BBS
// open in the door. A new player then plays to the main menu and quits; a
// second run hangs up in the middle of a prompt.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "data/records.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "support/vterm_screen.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStepMs = 15000;
constexpr int kHangUpMs = 10000;

// ---------------------------------------------------------------------------
// The caller's terminal programs.

enum class Client {
    syncterm,    // WILL/DO SGA, WILL/DO BINARY, DO ECHO; Enter as a bare CR (binary)
    putty,       // NAWS, TSPEED, TTYPE, NEW-ENVIRON, DO ECHO, SGA; Enter as CR LF
    gnu_telnet,  // no offers off port 23; answers DO ECHO, DO BINARY; Enter as CR NUL
    bbs_proxy,   // the BBS decoded telnet already: plain bytes, Enter as CR
    terminal,    // a terminal on a pseudo-terminal: Enter as CR
};

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s += static_cast<char>(b);
    return s;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

std::string connect_burst(Client c) {
    switch (c) {
        case Client::syncterm:
            return bytes({IAC, WILL, 3, IAC, DO, 3, IAC, WILL, 0, IAC, DO, 0, IAC, DO, 1});
        case Client::putty:
            // The offers, and the sub-negotiations an eager client sends
            // before it has heard the answer (window size, terminal type,
            // environment with an escaped 255 in a value).
            return bytes({IAC, WILL, 31,   IAC, WILL, 32,  IAC, WILL, 24,  IAC, WILL, 39,  IAC, DO,
                          1,   IAC,  WILL, 3,   IAC,  DO,  3,   IAC,  SB,  31,  0,    80,  0,   25,
                          IAC, SE,   IAC,  SB,  24,   0,   'A', 'N',  'S', 'I', IAC,  SE,  IAC, SB,
                          39,  0,    0,    'U', 'S',  'E', 'R', 1,    'x', IAC, IAC,  IAC, SE});
        default:
            return "";
    }
}

std::string enter(Client c) {
    switch (c) {
        case Client::putty:
            return "\r\n";
        case Client::gnu_telnet:
            return std::string("\r\0", 2);
        default:
            return "\r";
    }
}

bool speaks_telnet(Client c) {
    return c == Client::syncterm || c == Client::putty || c == Client::gnu_telnet;
}

// ---------------------------------------------------------------------------
// The caller's end of the line: what they type and what their screen shows.

class Line {
  public:
    virtual ~Line() = default;
    /// The caller's keys, sent as their program sends them.
    virtual bool send(std::string_view keys) = 0;
    /// Reads what arrived within `ms`; false once the line is closed.
    virtual bool pump(int ms) = 0;
    virtual VtermScreen& screen() = 0;
    /// Every data byte the caller received (telnet commands removed).
    virtual const std::string& received() = 0;
    virtual void hang_up() = 0;

    bool until(const std::function<bool()>& done, int ms = kStepMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            if (!pump(50) && !done()) return false;
        }
        return true;
    }
    bool see(std::string_view text) {
        return until([&] { return screen().contains(text); });
    }
    bool gone(std::string_view text) {
        return until([&] { return !screen().contains(text); });
    }
    std::string text() { return screen().screen_text(); }
};

// A pseudo-terminal on the door's standard streams: the harness's own.
class PtyLine : public Line {
  public:
    explicit PtyLine(ChildProcess& door) : door_(door) {}
    bool send(std::string_view keys) override { return door_.send(keys); }
    bool pump(int ms) override {
        door_.read_output(ms);
        return true;
    }
    VtermScreen& screen() override { return *door_.screen(); }
    const std::string& received() override { return door_.output(); }
    void hang_up() override { door_.hang_up(); }

  private:
    ChildProcess& door_;
};

// A socket: the caller's telnet program, or the BBS passing plain bytes.
class SocketLine : public Line {
  public:
    SocketLine(int fd, Client client, int cols, int rows)
        : fd_(fd), client_(client), screen_(cols, rows) {}
    ~SocketLine() override {
        if (fd_ >= 0) ::close(fd_);
    }

    bool send(std::string_view keys) override {
        std::string wire;
        for (char ch : keys) {
            wire += ch;
            if (speaks_telnet(client_) && static_cast<unsigned char>(ch) == IAC) wire += ch;
        }
        return send_raw(wire);
    }
    bool send_raw(std::string_view wire) {
        std::size_t done = 0;
        while (done < wire.size()) {
            const ssize_t n = ::send(fd_, wire.data() + done, wire.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    bool pump(int ms) override {
        if (fd_ < 0) return false;
        pollfd p{fd_, POLLIN, 0};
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
            switch (state_) {
                case 0:
                    if (b == IAC)
                        state_ = 1;
                    else
                        data += static_cast<char>(b);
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
        return true;
    }
    VtermScreen& screen() override { return screen_; }
    const std::string& received() override { return received_; }
    void hang_up() override {
        ::close(fd_);
        fd_ = -1;
    }
    /// The door's option commands seen, as "WILL 1" and so on.
    const std::set<std::string>& commands() const { return commands_; }

  private:
    void answer(int verb, int option) {
        static const char* const names[] = {"WILL", "WONT", "DO", "DONT"};
        commands_.insert(std::string(names[verb - WILL]) + " " + std::to_string(option));
        if (!answered_.insert(verb * 256 + option).second) return;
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
        if (reply != 0) send_raw(bytes({IAC, reply, option}));
    }

    int fd_;
    Client client_;
    VtermScreen screen_;
    int state_ = 0, verb_ = 0;
    std::set<int> answered_;
    std::set<std::string> commands_;
    std::string received_;
};

// ---------------------------------------------------------------------------
// Drop files as the packages write them.

std::string join(const std::vector<std::string>& lines, const std::string& eol) {
    std::string out;
    for (const std::string& l : lines) out += l + eol;
    return out;
}

struct Door32 {
    std::string comm_type, handle;
    std::string bbs = "Test BBS 1.0";
    std::string time = "45";
    std::string eol = "\n";
    std::vector<std::string> extra;  // lines after the eleventh
};

std::string door32_text(const Door32& d, const std::string& real_name) {
    std::vector<std::string> l = {d.comm_type, d.handle, "38400", d.bbs, "12", real_name,
                                  "Ace",       "50",     d.time,  "1",   "1"};
    l.insert(l.end(), d.extra.begin(), d.extra.end());
    return join(l, d.eol);
}

std::string door_sys_text(const std::string& real_name, const std::string& port, bool short_form,
                          const std::string& eol) {
    std::vector<std::string> l(52, "");
    const std::vector<std::string> head = {
        port,       "38400", "8",  "1", "N", "Y",  "Y", "Y",        "Springfield",
        "555-1212", "",      "",   "",  "",  "50", "1", "01/01/30", "3600",
        "60",       "GR",    "24", "N", "",  "",   "",  "",         "",
        "",         "",      "",   "",  "",  "",   "",  "",         "Ace"};
    for (std::size_t i = 0; i < head.size(); ++i) l[i] = head[i];
    l[9] = real_name;
    if (short_form) {
        // The 31-line form, padded with blank lines by the package.
        for (std::size_t i = 31; i < l.size(); ++i) l[i] = "";
    }
    return join(l, eol);
}

std::string chain_txt_text(const std::string& real_name, const std::string& seconds,
                           std::size_t count, const std::string& eol) {
    std::vector<std::string> l(count, "0");
    l[0] = "7";
    l[1] = "Ace";
    l[2] = real_name;
    l[9] = "24";
    l[13] = "1";
    l[14] = "1";
    l[15] = seconds;
    l[19] = "38400";
    l[20] = "1";
    return join(l, eol);
}

std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

std::string dorinfo_text(const std::string& first, const std::string& last, const std::string& port,
                         bool thirteen, bool upper_case, const std::string& eol) {
    std::vector<std::string> l = {"Test BBS",         "Sysop", "Person", port,
                                  "38400 BAUD,N,8,1", " 0",    first,    last,
                                  "Springfield",      "1",     "50",     "60"};
    if (thirteen) l.push_back("-1");
    std::string text = join(l, eol);
    return upper_case ? upper(text) : text;
}

// ---------------------------------------------------------------------------
// The rows.

enum class Program { bbs, dos };
enum class Reach { socket, pty };

struct Start {
    const char* name;
    Program program;
    std::string drop;  // path under the BBS folder
    /// The drop file's text for the caller's real name; `socket` is the
    /// number the caller's socket has in the door.
    std::function<std::string(const std::string& real_name, int socket)> text;
    Reach reach;
    Client client;
    int cols = 80, rows = 25;
    /// Where the door starts: the BBS's folder unless a start-up folder is
    /// set ("game" or the drop file's folder, "drop").
    std::string start_in = "bbs";
    bool relative_path = false;  // the drop file named relative to the start
    std::map<std::string, std::string> env;
    int socket_fd = 5;  // the caller's socket number in the door
    /// The drop file gives five minutes: the caller is warned at once.
    bool five_minutes_left = false;
    /// The BBS hangs up by signalling the door (SIGHUP, the terminal left
    /// open) rather than by closing the line.
    bool hang_up_by_signal = false;
};

void PrintTo(const Start& s, std::ostream* os) {
    *os << s.name;
}

const std::string kReal = "Grace Hopper";

std::vector<Start> starts() {
    std::vector<Start> v;
    auto d32 = [](std::string comm_type, std::string handle, std::string bbs,
                  std::string time = "45", std::string eol = "\n",
                  std::vector<std::string> extra = {}) {
        const Door32 d{std::move(comm_type), std::move(handle), std::move(bbs),
                       std::move(time),      std::move(eol),    std::move(extra)};
        return [d](const std::string& real, int socket) {
            Door32 e = d;
            if (e.handle == "SOCKET") e.handle = std::to_string(socket);
            return door32_text(e, real);
        };
    };
    auto dos = [](std::function<std::string(const std::string&)> f) {
        return [f](const std::string& real, int) { return f(real); };
    };

    // Synchronet: a socket door on a loopback socket the BBS proxies (its
    // standard streams on /dev/null), and a stdio door on a pseudo-terminal.
    v.push_back({"SynchronetSocketDoor",
                 Program::bbs,
                 "node1/DOOR32.SYS",
                 d32("2", "SOCKET", "Synchronet BBS 3.20"),
                 Reach::socket,
                 Client::bbs_proxy,
                 80,
                 25,
                 "drop",
                 false,
                 {{"SBBSNODE", "node1"}},
                 9});
    v.push_back({"SynchronetSocketDoorLowerCase",
                 Program::bbs,
                 "temp/node2/door32.sys",
                 d32("2", "SOCKET", "Synchronet BBS 3.20"),
                 Reach::socket,
                 Client::bbs_proxy,
                 80,
                 25,
                 "bbs",
                 false,
                 {},
                 12});
    v.push_back({"SynchronetStdioDoor",
                 Program::bbs,
                 "node3/DOOR32.SYS",
                 // Six minutes: a caller's Alt-minus reaching the time keys
                 // would bring the five-minute warning.
                 d32("0", "-1", "Synchronet BBS 3.20", "6"),
                 Reach::pty,
                 Client::terminal,
                 80,
                 24,
                 "drop",
                 false,
                 {{"TERM", "ansi-bbs"}},
                 5,
                 false,
                 true});
    // Mystic: handle 0, a pseudo-terminal it made; comm type 0 in local mode.
    v.push_back({"Mystic",
                 Program::bbs,
                 "temp1/door32.sys",
                 d32("2", "0", "Mystic 1.12 A48"),
                 Reach::pty,
                 Client::terminal,
                 80,
                 25,
                 "bbs",
                 true,
                 {},
                 5,
                 false,
                 true});
    v.push_back({"MysticLocal",
                 Program::bbs,
                 "temp2/door32.sys",
                 d32("0", "0", "Mystic 1.12 A48"),
                 Reach::pty,
                 Client::terminal,
                 80,
                 25,
                 "bbs",
                 true,
                 {}});
    // ENiGMA: CR LF, a pseudo-terminal; older releases write 2 / -1, newer
    // ones 1 / 0 for a serial-style door.
    v.push_back({"Enigma",
                 Program::bbs,
                 "node1/door32.sys",
                 d32("2", "-1", "ENiGMA 0.0.13", "45", "\r\n"),
                 Reach::pty,
                 Client::terminal,
                 100,
                 30,
                 "game",
                 false,
                 {}});
    v.push_back({"EnigmaSerialSetting",
                 Program::bbs,
                 "node4/door32.sys",
                 d32("1", "0", "ENiGMA 0.0.14", "45", "\r\n"),
                 Reach::pty,
                 Client::terminal,
                 80,
                 25,
                 "game",
                 false,
                 {}});
    // WWIV: comm type 0 everywhere, seconds on line 9; the caller's raw
    // socket (normal mode), or a pseudo-terminal (stdio mode, where the
    // socket number names nothing the door was given).
    v.push_back({"WwivSocket",
                 Program::bbs,
                 "node1/temp/door32.sys",
                 d32("0", "SOCKET", "WWIV 5.7", "300"),
                 Reach::socket,
                 Client::putty,
                 80,
                 25,
                 "bbs",
                 false,
                 {},
                 7,
                 true});
    v.push_back({"WwivStdio",
                 Program::bbs,
                 "node2/temp/door32.sys",
                 d32("0", "31", "WWIV 5.7", "2700"),
                 Reach::pty,
                 Client::terminal,
                 80,
                 25,
                 "bbs",
                 false,
                 {}});
    // Magicka: CR LF, the caller's raw socket or a pseudo-terminal.
    v.push_back({"MagickaSocketSyncterm",
                 Program::bbs,
                 "node1/door32.sys",
                 d32("2", "SOCKET", "Magicka BBS", "45", "\r\n"),
                 Reach::socket,
                 Client::syncterm,
                 80,
                 25,
                 "bbs",
                 false,
                 {},
                 6});
    v.push_back({"MagickaSocketGnuTelnet",
                 Program::bbs,
                 "node2/door32.sys",
                 d32("2", "SOCKET", "Magicka BBS", "45", "\r\n", {"", "extra line"}),
                 Reach::socket,
                 Client::gnu_telnet,
                 80,
                 25,
                 "bbs",
                 false,
                 {},
                 8});
    v.push_back({"MagickaStdio",
                 Program::bbs,
                 "node3/door32.sys",
                 // On a pseudo-terminal it still writes the socket number,
                 // which names nothing the door was given.
                 d32("2", "SOCKET", "Magicka BBS", "45", "\r\n"),
                 Reach::pty,
                 Client::terminal,
                 80,
                 25,
                 "bbs",
                 false,
                 {}});

    // The DOS-style drop files, run by ZEP-DOS in the game folder.
    v.push_back({"DoorSysLongLf",
                 Program::dos,
                 "node1/DOOR.SYS",
                 dos([](const std::string& r) { return door_sys_text(r, "COM1:", false, "\n"); }),
                 Reach::pty,
                 Client::terminal,
                 80,
                 25,
                 "game",
                 false,
                 {}});
    v.push_back({"DoorSysShortNoColonCrLf",
                 Program::dos,
                 "node2/door.sys",
                 dos([](const std::string& r) { return door_sys_text(r, "COM1", true, "\r\n"); }),
                 Reach::pty,
                 Client::terminal,
                 80,
                 25,
                 "game",
                 false,
                 {}});
    // Where the BBS has no serial port to name, "COM0" or "0": the caller is
    // still there, on the standard streams.
    v.push_back({"DoorSysCom0",
                 Program::dos,
                 "node3/DOOR.SYS",
                 dos([](const std::string& r) { return door_sys_text(r, "COM0:", false, "\r\n"); }),
                 Reach::pty,
                 Client::terminal,
                 80,
                 25,
                 "game",
                 false,
                 {}});
    v.push_back({"ChainTxtDecimalSeconds",
                 Program::dos,
                 "node1/CHAIN.TXT",
                 dos([](const std::string& r) { return chain_txt_text(r, "3540.00", 37, "\n"); }),
                 Reach::pty,
                 Client::terminal,
                 80,
                 25,
                 "game",
                 false,
                 {}});
    v.push_back({"ChainTxtCappedSecondsCrLf",
                 Program::dos,
                 "node2/chain.txt",
                 dos([](const std::string& r) { return chain_txt_text(r, "32767", 30, "\r\n"); }),
                 Reach::pty,
                 Client::terminal,
                 80,
                 25,
                 "game",
                 false,
                 {}});
    v.push_back({"Dorinfo1UpperCase",
                 Program::dos,
                 "node1/DORINFO1.DEF",
                 dos([](const std::string&) {
                     return dorinfo_text("Grace", "Hopper", "COM1", true, true, "\r\n");
                 }),
                 Reach::pty,
                 Client::terminal,
                 80,
                 25,
                 "game",
                 false,
                 {}});
    v.push_back({"DorinfoLetterNodeTwelveLines",
                 Program::dos,
                 "node10/dorinfoa.def",
                 dos([](const std::string&) {
                     return dorinfo_text("Grace", "Hopper", "COM1", false, false, "\n");
                 }),
                 Reach::pty,
                 Client::terminal,
                 80,
                 25,
                 "game",
                 false,
                 {}});
    v.push_back({"DorinfoBareDigitPort",
                 Program::dos,
                 "node11/DORINFOB.DEF",
                 dos([](const std::string&) {
                     return dorinfo_text("Grace", "Hopper", "1", true, false, "\r\n");
                 }),
                 Reach::pty,
                 Client::terminal,
                 80,
                 25,
                 "game",
                 false,
                 {}});
    v.push_back({"DorinfoBareDigitZero",
                 Program::dos,
                 "node12/DORINFOC.DEF",
                 dos([](const std::string&) {
                     return dorinfo_text("Grace", "Hopper", "0", true, true, "\n");
                 }),
                 Reach::pty,
                 Client::terminal,
                 80,
                 25,
                 "game",
                 false,
                 {}});
    return v;
}

// ---------------------------------------------------------------------------
// One BBS installation: the game folder (programs and data, as staged) and
// the BBS's own folder with its node folders.

class Installation {
  public:
    Installation() : game_(tmp_.file("game")), bbs_(tmp_.file("bbs")) {
        fs::create_directory(game_);
        fs::create_directory(bbs_);
        for (const auto& e : fs::directory_iterator(ZEP_STAGE_DIR)) {
            if (!e.is_regular_file()) continue;
            const std::string name = e.path().filename().string();
            if (name == "scores.dat" || name == "mail.dat" || name == "bar.dat" ||
                name.rfind("zepnews", 0) == 0 || name == "zepboard.log")
                continue;
            fs::copy_file(e.path(), fs::path(game_) / name);
        }
        // Were an operator's shell ever started, it would leave this mark.
        shell_ = tmp_.file("shell.sh");
        std::ofstream(shell_) << "#!/bin/sh\ntouch '" << tmp_.file("shell-ran") << "'\n";
        fs::permissions(shell_, fs::perms::owner_all);
    }
    const std::string& game() const { return game_; }
    const std::string& bbs() const { return bbs_; }
    const std::string& shell() const { return shell_; }
    bool shell_ran() const { return fs::exists(tmp_.file("shell-ran")); }
    std::string write(const std::string& relative, const std::string& text) const {
        const fs::path p = fs::path(bbs_) / relative;
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::vector<PlayerRecord> players() const {
        std::vector<PlayerRecord> out;
        std::ifstream in(game_ + "/scores.dat", std::ios::binary);
        PlayerImage image{};
        while (in.read(reinterpret_cast<char*>(image.data()), image.size())) {
            PlayerRecord r;
            decode(image, r);
            if (!r.real_name.empty()) out.push_back(r);
        }
        return out;
    }

  private:
    TempDir tmp_;
    std::string game_, bbs_, shell_;
};

// A loopback TCP connection: the door's end and the far end (the caller's
// client, or the BBS that proxies for them).
struct Loopback {
    int door = -1, far = -1;
    Loopback() {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            if (listener >= 0) ::close(listener);
            return;
        }
        far = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (far >= 0 && ::connect(far, reinterpret_cast<sockaddr*>(&a), len) == 0)
            door = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        ::close(listener);
    }
    ~Loopback() {
        if (door >= 0) ::close(door);
        if (far >= 0) ::close(far);
    }
};

// A descriptor of the BBS that leaks into the door: bytes wait in it, and
// the door must neither read them nor write anything.
struct LeakedDescriptor {
    static constexpr int kNumber = 4;
    static constexpr std::string_view kWaiting = "BBS-PRIVATE";
    int pair[2] = {-1, -1};
    LeakedDescriptor() {
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair);
        ::send(pair[1], kWaiting.data(), kWaiting.size(), MSG_NOSIGNAL);
    }
    ~LeakedDescriptor() {
        ::close(pair[0]);
        ::close(pair[1]);
    }
    /// What is still waiting for the door's end, and what the door sent.
    std::pair<std::string, std::string> contents() const {
        auto take = [](int fd) {
            std::string got;
            char buf[256];
            ssize_t n;
            while ((n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0)
                got.append(buf, static_cast<std::size_t>(n));
            return got;
        };
        return {take(pair[0]), take(pair[1])};
    }
};

class BbsStart : public ::testing::TestWithParam<Start> {
  protected:
    /// Starts the door as the row's BBS does.
    void start_door() {
        const Start& s = GetParam();
        ASSERT_GE(net.door, 0);
        drop_path = install.write(s.drop, s.text(kReal, s.socket_fd));
        const std::string program =
            install.game() + (s.program == Program::bbs ? "/ZEP-BBS" : "/ZEP-DOS");
        const fs::path drop_dir = fs::path(drop_path).parent_path();
        std::string start_dir = install.bbs();
        if (s.start_in == "game") start_dir = install.game();
        if (s.start_in == "drop") start_dir = drop_dir.string();
        const std::string argument =
            s.relative_path ? fs::relative(drop_path, start_dir).string() : drop_path;

        ChildOptions o;
        o.argv = {program, argument};
        o.working_dir = start_dir;
        o.env = s.env;
        o.env["COMSPEC"] = install.shell();
        o.env["SHELL"] = install.shell();
        o.cols = s.cols;
        o.rows = s.rows;
        o.screen_input = VtermScreen::Input::cp437;
        o.inherit = {{leak.pair[0], LeakedDescriptor::kNumber}};
        if (s.reach == Reach::socket) {
            o.streams = ChildOptions::Streams::null;
            o.inherit.push_back({net.door, s.socket_fd});
        } else {
            o.streams = ChildOptions::Streams::pty;
        }
        std::string error;
        ASSERT_TRUE(door.start(o, &error)) << error;
        ::close(net.door);  // the door holds the caller's socket now
        net.door = -1;
        if (s.reach == Reach::socket) {
            auto socket_line = std::make_unique<SocketLine>(net.far, s.client, s.cols, s.rows);
            net.far = -1;
            ASSERT_TRUE(socket_line->send_raw(connect_burst(s.client)));
            socket_ = socket_line.get();
            line = std::move(socket_line);
        } else {
            line = std::make_unique<PtyLine>(door);
        }
    }

    void press_any_key() {
        ASSERT_TRUE(line->see("Press Any Key")) << line->text();
        ASSERT_TRUE(line->send(" "));
        ASSERT_TRUE(line->gone("Press Any Key")) << line->text();
    }

    void play_to_bbs_name() {
        ASSERT_TRUE(line->see("Press Any Key")) << line->text();
        // A BBS that decoded telnet already passes the door's option
        // announcement on as text; the first screen clears it away.
        EXPECT_FALSE(line->screen().contains("√☺")) << line->text();
        ASSERT_NO_FATAL_FAILURE(press_any_key());
        ASSERT_TRUE(line->see("Do you want to set up a Zep-BBS")) << line->text();
        ASSERT_TRUE(line->send("Y"));
        ASSERT_TRUE(line->see("Setting up your new BBS")) << line->text();
    }

    /// Every byte value and every Alt (ESC + byte) combination, as a caller
    /// on the standard streams might send them at the BBS name field. Enter
    /// is held back (it would end the field); it is sent last, after an
    /// ESC, to finish the field.
    void flood_every_key() {
        std::string keys;
        for (int b = 0; b < 256; ++b)
            if (b != '\r') keys += bytes({27, b});
        for (int b = 0; b < 256; ++b)
            if (b != '\r' && b != 27) keys += static_cast<char>(b);
        // In small pieces, as a person's terminal sends them.
        for (std::size_t at = 0; at < keys.size(); at += 64)
            ASSERT_TRUE(line->send(std::string_view(keys).substr(at, 64)));
        line->pump(500);
        ASSERT_TRUE(door.running()) << "the caller's keys ended the door";
        // Clear what the printable keys put in the field.
        ASSERT_TRUE(line->send(std::string(40, '\b')));
    }

    void play_to_menu(const std::string& bbs_name, const std::string& sysop, bool flood) {
        const Client c = GetParam().client;
        ASSERT_NO_FATAL_FAILURE(play_to_bbs_name());
        if (flood) {
            ASSERT_NO_FATAL_FAILURE(flood_every_key());
        }
        ASSERT_TRUE(line->send(bbs_name + (flood ? "\x1b" : "") + enter(c)));
        ASSERT_TRUE(line->see("Your name as a sysop")) << line->text();
        ASSERT_TRUE(line->send(sysop + enter(c)));
        ASSERT_NO_FATAL_FAILURE(press_any_key());
        ASSERT_TRUE(line->see("ontinue Game")) << line->text();
        ASSERT_TRUE(line->send("C"));
        for (int step = 0; step < 40; ++step) {
            ASSERT_TRUE(line->until([&] {
                return line->screen().contains("[Q]uit") ||
                       line->screen().contains("message command") ||
                       line->screen().contains("Press Any Key");
            })) << line->text();
            if (line->screen().contains("[Q]uit")) return;
            const std::string before = line->text();
            ASSERT_TRUE(line->send(line->screen().contains("message command") ? "N" : " "));
            line->until([&] { return line->text() != before; });
        }
        FAIL() << "no main menu: " << line->text();
    }

    /// After the door ended: no process left in its group, the BBS's stray
    /// descriptor untouched, no operator shell.
    void expect_clean_end() {
        EXPECT_EQ(::kill(-door.pid(), 0), -1) << "a process of the door is still running";
        const auto [waiting, sent] = leak.contents();
        EXPECT_EQ(waiting, LeakedDescriptor::kWaiting) << "the door read a descriptor not its own";
        EXPECT_EQ(sent, "") << "the door wrote to a descriptor not its own";
        EXPECT_FALSE(install.shell_ran());
    }

    bool caller_on_standard_streams() const { return GetParam().reach == Reach::pty; }

    Installation install;
    Loopback net;
    LeakedDescriptor leak;
    ChildProcess door;
    std::unique_ptr<Line> line;
    SocketLine* socket_ = nullptr;
    std::string drop_path;
};

TEST_P(BbsStart, NewPlayerPlaysToTheMainMenuAndQuitsSaved) {
    ASSERT_NO_FATAL_FAILURE(start_door());
    const std::string bbs_name = "Wire Works BBS";
    const std::string sysop = "Admiral G";
    ASSERT_NO_FATAL_FAILURE(play_to_menu(bbs_name, sysop, caller_on_standard_streams()));

    // The status panel beside the menu, as the caller's terminal shows it.
    VtermScreen& screen = line->screen();
    EXPECT_NE(screen.row_text(1).find("BBS Name ■ " + bbs_name), std::string::npos) << line->text();
    EXPECT_NE(screen.row_text(2).find("Sysop ■ " + sysop), std::string::npos) << line->text();
    EXPECT_TRUE(screen.contains("Money■ $100")) << line->text();
    EXPECT_TRUE(screen.contains("Enter your choice:")) << line->text();
    // Colour reached the caller: the panel is not drawn in plain grey.
    bool coloured = false;
    for (int col = 1; col <= 80; ++col) coloured = coloured || screen.cell(col, 1).fg != 7;
    EXPECT_TRUE(coloured);

    ASSERT_TRUE(line->send("Q"));
    ASSERT_NO_FATAL_FAILURE(press_any_key());
    ASSERT_TRUE(line->see("Click")) << line->text();
    const auto end = door.wait_exit(kStepMs);
    ASSERT_TRUE(end.has_value()) << line->text();
    EXPECT_EQ(*end, (ChildExit{true, 0, 0}));

    // The time the drop file gave, as the caller is told of it.
    EXPECT_EQ(line->received().find("minutes remaining") != std::string::npos,
              GetParam().five_minutes_left);

    // Nothing of the operator's console reached the caller.
    const std::string& got = line->received();
    for (const char* operator_text : {"Alt-Z", "Alt-C", "Chat mode", "shelled", "LOCAL"})
        EXPECT_EQ(got.find(operator_text), std::string::npos) << operator_text;
    EXPECT_EQ(got.find("\x1b[?1049h"), std::string::npos) << "a terminal-library drawing";
    if (socket_ && speaks_telnet(GetParam().client)) {
        EXPECT_TRUE(socket_->commands().count("WILL 1")) << "the door echoes";
        EXPECT_TRUE(socket_->commands().count("WILL 0")) << "the door sends eight bits";
    }

    // The saved player: found by the drop file's real name, with exactly the
    // names typed (no telnet byte and no flood byte in them).
    const auto players = install.players();
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(players[0].real_name.str(), upper(kReal));
    EXPECT_EQ(players[0].bbs_name.str(), bbs_name);
    EXPECT_EQ(players[0].game_name.str(), sysop);
    EXPECT_EQ(players[0].money, 100);
    expect_clean_end();
}

TEST_P(BbsStart, HangUpMidPromptEndsWithoutSaving) {
    ASSERT_NO_FATAL_FAILURE(start_door());
    ASSERT_NO_FATAL_FAILURE(play_to_bbs_name());
    ASSERT_TRUE(line->send("Half a na"));
    ASSERT_TRUE(line->see("Half a na")) << line->text();
    if (GetParam().hang_up_by_signal) {
        ASSERT_TRUE(door.send_signal(SIGHUP));
    } else {
        line->hang_up();
    }
    const auto end = door.wait_exit(kHangUpMs);
    ASSERT_TRUE(end.has_value()) << "the door must notice the hang-up";
    EXPECT_EQ(*end, (ChildExit{true, 0, 0}));
    EXPECT_TRUE(install.players().empty());
    expect_clean_end();
}

// The loopback front end run by a sysop in a terminal: every node's door
// gets its standard streams away from that terminal, so two callers playing
// at once never draw over the front end's log or over each other.
TEST(SeveralNodes, DoorsNeverDrawOnTheFrontEndsTerminal) {
    Installation install;
    ChildProcess front;
    ChildOptions o;
    o.argv = {install.game() + "/zep-telnetd", "--port", "0", "--game-dir", install.game()};
    o.working_dir = install.game();
    o.screen_input = VtermScreen::Input::utf8;
    o.cols = 240;  // wide enough that no log line wraps
    ASSERT_TRUE(front.start(o));
    ASSERT_TRUE(front.wait_for_output("listening on 127.0.0.1:", kStepMs)) << front.output();
    const std::string& log = front.output();
    const int port = std::stoi(log.substr(log.find("127.0.0.1:") + 10));

    std::vector<std::unique_ptr<SocketLine>> callers;
    for (const std::string name : {"Ann One", "Bob Two"}) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        auto c = std::make_unique<SocketLine>(fd, Client::putty, 80, 25);
        ASSERT_TRUE(c->send_raw(connect_burst(Client::putty)));
        ASSERT_TRUE(c->see("Enter your name:")) << c->text();
        ASSERT_TRUE(c->send(name + "\r\n"));
        ASSERT_TRUE(c->see("Press Any Key")) << c->text();
        callers.push_back(std::move(c));
    }
    // Both play on: each sees their own game, with their own node's drop file.
    for (auto& c : callers) {
        ASSERT_TRUE(c->send(" "));
        ASSERT_TRUE(c->see("Do you want to set up a Zep-BBS")) << c->text();
    }
    EXPECT_TRUE(fs::exists(install.game() + "/nodes/1/door32.sys"));
    EXPECT_TRUE(fs::exists(install.game() + "/nodes/2/door32.sys"));
    for (auto& c : callers) c->hang_up();
    ASSERT_TRUE(front.wait_until(
        [&] {
            const std::string& out = front.output();
            return out.find("Ann One done") != std::string::npos &&
                   out.find("Bob Two done") != std::string::npos;
        },
        kHangUpMs))
        << front.output();

    // The sysop's terminal holds the front end's own lines and nothing else:
    // no game screen, no status line, no colour or cursor sequence.
    for (int row = 1; row <= front.screen()->rows(); ++row) {
        const std::string text = front.screen()->row_text(row);
        EXPECT_TRUE(text.empty() || text.rfind("zep-telnetd: ", 0) == 0) << row << ": " << text;
    }
    EXPECT_EQ(front.output().find('\x1b'), std::string::npos) << front.output();
    ASSERT_TRUE(front.send_signal(SIGTERM));
    EXPECT_TRUE(front.wait_exit(kStepMs).has_value());
}

INSTANTIATE_TEST_SUITE_P(LinuxBbs, BbsStart, ::testing::ValuesIn(starts()),
                         [](const ::testing::TestParamInfo<Start>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
