// ZEP-BBS and ZEP-DOS started the way the Linux BBS packages start a door:
// each row writes the drop file as that package does (its line ends, extra
// lines, file-name case and folder), hands the caller over as it does (an
// inherited socket with telnet or one the BBS already decoded, or a
// pseudo-terminal of the caller's size on the standard streams), sets the
// start-up folder and environment, and leaves a stray descriptor of the BBS
// open in the door. A new player then plays to the main menu and quits; a
// second run hangs up in the middle of a prompt.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "data/records.h"
#include "support/caller_line.h"
#include "support/child_process.h"
#include "support/drop_file_text.h"
#include "support/loopback.h"
#include "support/staged_game.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"
#include "support/vterm_screen.h"
#include "text/ascii.h"
#include "text/game_files.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStepMs = 15000;
constexpr int kHangUpMs = 10000;

// ---------------------------------------------------------------------------
// Drop files as the packages write them.

struct Door32 {
    std::string comm_type, handle;
    std::string bbs = "Test BBS 1.0";
    std::string time = "45";
    std::string eol = "\n";
    std::vector<std::string> extra = {};  // lines after the eleventh
};

std::string door32_text(const Door32& d, const std::string& real_name) {
    return Door32Sys{.comm_type = d.comm_type,
                     .handle = d.handle,
                     .bbs = d.bbs,
                     .user_number = "12",
                     .real_name = real_name,
                     .minutes = d.time,
                     .extra = d.extra}
        .text(d.eol);
}

std::string door_sys_text(const std::string& real_name, const std::string& port, bool short_form,
                          const std::string& eol) {
    std::map<std::size_t, std::string> other = door_sys_package_lines("Springfield");
    other[16] = "1";
    other[17] = "01/01/30";
    other[22] = "N";
    return DoorSys{.port = port,
                   .real_name = real_name,
                   // The 31-line form, padded with blank lines by the package.
                   .alias = short_form ? "" : "Ace",
                   .other = other,
                   .blank = ""}
        .text(eol);
}

std::string chain_txt_text(const std::string& real_name, const std::string& seconds,
                           std::size_t count, const std::string& eol) {
    return ChainTxt{.real_name = real_name, .seconds = seconds, .other = {{1, "7"}}, .count = count}
        .text(eol);
}

std::string dorinfo_text(const std::string& first, const std::string& last, const std::string& port,
                         bool thirteen, bool upper_case, const std::string& eol) {
    std::vector<std::string> l = {"Test BBS",         "Sysop", "Person", port,
                                  "38400 BAUD,N,8,1", " 0",    first,    last,
                                  "Springfield",      "1",     "50",     "60"};
    if (thirteen) l.push_back("-1");
    std::string text = join_lines(l, eol);
    return upper_case ? ascii_upper(text) : text;
}

// ---------------------------------------------------------------------------
// The rows.

enum class Program { bbs, dos };
enum class Reach { socket, pty };

struct Start {
    const char* name = "";
    Program program = Program::bbs;
    std::string drop = "";  // path under the BBS folder
    /// The drop file's text for the caller's real name; `socket` is the
    /// number the caller's socket has in the door.
    std::function<std::string(const std::string& real_name, int socket)> text = {};
    Reach reach = Reach::pty;
    Client client = Client::terminal;
    int cols = 80, rows = 25;
    /// Where the door starts: the BBS's folder unless a start-up folder is
    /// set ("game" or the drop file's folder, "drop").
    std::string start_in = "bbs";
    bool relative_path = false;  // the drop file named relative to the start
    std::map<std::string, std::string> env = {};
    int socket_fd = 5;  // the caller's socket number in the door
    /// The drop file gives five minutes: the caller is warned at once.
    bool five_minutes_left = false;
    /// The outcome hangs on whole minutes of the clock (the door counts the
    /// minutes the clock shows), so the door is started well before a minute
    /// ends: a minute passing mid-test would move the allowance by one.
    bool counts_minutes = false;
    /// The BBS hangs up by signalling the door (SIGHUP, the terminal left
    /// open) rather than by closing the line.
    bool hang_up_by_signal = false;
};

void PrintTo(const Start& s, std::ostream* os) {
    *os << s.name;
}

const std::string kReal = "Grace Hopper";

std::vector<Start> starts() {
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
    using Text = std::function<std::string(const std::string&)>;
    auto dos = [](Text f) { return [f](const std::string& real, int) { return f(real); }; };
    const Program bbs = Program::bbs, zep_dos = Program::dos;
    const Reach socket = Reach::socket, pty = Reach::pty;
    return {
        // Synchronet: a socket door on a loopback socket it proxies (its
        // standard streams on /dev/null), and a stdio door on a
        // pseudo-terminal. Six minutes on the stdio door: a caller's
        // Alt-minus reaching the time keys would bring the warning.
        {.name = "SynchronetSocketDoor",
         .program = bbs,
         .drop = "node1/DOOR32.SYS",
         .text = d32("2", "SOCKET", "Synchronet BBS 3.20"),
         .reach = socket,
         .client = Client::bbs_proxy,
         .start_in = "drop",
         .env = {{"SBBSNODE", "node1"}},
         .socket_fd = 9},
        {.name = "SynchronetSocketDoorLowerCase",
         .program = bbs,
         .drop = "temp/node2/door32.sys",
         .text = d32("2", "SOCKET", "Synchronet BBS 3.20"),
         .reach = socket,
         .client = Client::bbs_proxy,
         .socket_fd = 12},
        {.name = "SynchronetStdioDoor",
         .program = bbs,
         .drop = "node3/DOOR32.SYS",
         .text = d32("0", "-1", "Synchronet BBS 3.20", "6"),
         .reach = pty,
         .client = Client::terminal,
         .rows = 24,
         .start_in = "drop",
         .env = {{"TERM", "ansi-bbs"}},
         .counts_minutes = true,
         .hang_up_by_signal = true},
        // Mystic: handle 0, a pseudo-terminal it made; comm type 0 in local
        // mode. The drop file is named relative to Mystic's folder.
        {.name = "Mystic",
         .program = bbs,
         .drop = "temp1/door32.sys",
         .text = d32("2", "0", "Mystic 1.12 A48"),
         .reach = pty,
         .client = Client::terminal,
         .relative_path = true,
         .hang_up_by_signal = true},
        {.name = "MysticLocal",
         .program = bbs,
         .drop = "temp2/door32.sys",
         .text = d32("0", "0", "Mystic 1.12 A48"),
         .reach = pty,
         .client = Client::terminal,
         .relative_path = true},
        // ENiGMA: CR LF, a pseudo-terminal; older releases write 2 / -1,
        // newer ones 1 / 0 for a serial-style door.
        {.name = "Enigma",
         .program = bbs,
         .drop = "node1/door32.sys",
         .text = d32("2", "-1", "ENiGMA 0.0.13", "45", "\r\n"),
         .reach = pty,
         .client = Client::terminal,
         .cols = 100,
         .rows = 30,
         .start_in = "game"},
        {.name = "EnigmaSerialSetting",
         .program = bbs,
         .drop = "node4/door32.sys",
         .text = d32("1", "0", "ENiGMA 0.0.14", "45", "\r\n"),
         .reach = pty,
         .client = Client::terminal,
         .start_in = "game"},
        // WWIV: comm type 0 everywhere, seconds on line 9 (300: five
        // minutes); the caller's raw socket (normal mode), or a
        // pseudo-terminal (stdio mode, where the socket number names nothing
        // the door was given).
        {.name = "WwivSocket",
         .program = bbs,
         .drop = "node1/temp/door32.sys",
         .text = d32("0", "SOCKET", "WWIV 5.7", "300"),
         .reach = socket,
         .client = Client::putty,
         .socket_fd = 7,
         .five_minutes_left = true,
         .counts_minutes = true},
        {.name = "WwivStdio",
         .program = bbs,
         .drop = "node2/temp/door32.sys",
         .text = d32("0", "31", "WWIV 5.7", "2700"),
         .reach = pty,
         .client = Client::terminal},
        // Magicka: CR LF, the caller's raw socket, or a pseudo-terminal with
        // the socket number still written (naming nothing the door has).
        {.name = "MagickaSocketSyncterm",
         .program = bbs,
         .drop = "node1/door32.sys",
         .text = d32("2", "SOCKET", "Magicka BBS", "45", "\r\n"),
         .reach = socket,
         .client = Client::syncterm,
         .socket_fd = 6},
        {.name = "MagickaSocketGnuTelnet",
         .program = bbs,
         .drop = "node2/door32.sys",
         .text = d32("2", "SOCKET", "Magicka BBS", "45", "\r\n", {"", "extra line"}),
         .reach = socket,
         .client = Client::gnu_telnet,
         .socket_fd = 8},
        {.name = "MagickaStdio",
         .program = bbs,
         .drop = "node3/door32.sys",
         .text = d32("2", "SOCKET", "Magicka BBS", "45", "\r\n"),
         .reach = pty,
         .client = Client::terminal},

        // The DOS-style drop files, run by ZEP-DOS in the game folder.
        // "COM0" and "0" are written where there is no serial port to name:
        // the caller is still there, on the standard streams.
        {.name = "DoorSysLongLf",
         .program = zep_dos,
         .drop = "node1/DOOR.SYS",
         .text = dos([](const std::string& r) { return door_sys_text(r, "COM1:", false, "\n"); }),
         .reach = pty,
         .client = Client::terminal,
         .start_in = "game"},
        {.name = "DoorSysShortNoColonCrLf",
         .program = zep_dos,
         .drop = "node2/door.sys",
         .text = dos([](const std::string& r) { return door_sys_text(r, "COM1", true, "\r\n"); }),
         .reach = pty,
         .client = Client::terminal,
         .start_in = "game"},
        {.name = "DoorSysCom0",
         .program = zep_dos,
         .drop = "node3/DOOR.SYS",
         .text = dos([](const std::string& r) { return door_sys_text(r, "COM0:", false, "\r\n"); }),
         .reach = pty,
         .client = Client::terminal,
         .start_in = "game"},
        {.name = "ChainTxtDecimalSeconds",
         .program = zep_dos,
         .drop = "node1/CHAIN.TXT",
         .text = dos([](const std::string& r) { return chain_txt_text(r, "3540.00", 37, "\n"); }),
         .reach = pty,
         .client = Client::terminal,
         .start_in = "game"},
        {.name = "ChainTxtCappedSecondsCrLf",
         .program = zep_dos,
         .drop = "node2/chain.txt",
         .text = dos([](const std::string& r) { return chain_txt_text(r, "32767", 30, "\r\n"); }),
         .reach = pty,
         .client = Client::terminal,
         .start_in = "game"},
        {.name = "Dorinfo1UpperCase",
         .program = zep_dos,
         .drop = "node1/DORINFO1.DEF",
         .text = dos([](const std::string&) {
             return dorinfo_text("Grace", "Hopper", "COM1", true, true, "\r\n");
         }),
         .reach = pty,
         .client = Client::terminal,
         .start_in = "game"},
        {.name = "DorinfoLetterNodeTwelveLines",
         .program = zep_dos,
         .drop = "node10/dorinfoa.def",
         .text = dos([](const std::string&) {
             return dorinfo_text("Grace", "Hopper", "COM1", false, false, "\n");
         }),
         .reach = pty,
         .client = Client::terminal,
         .start_in = "game"},
        {.name = "DorinfoBareDigitPort",
         .program = zep_dos,
         .drop = "node11/DORINFOB.DEF",
         .text = dos([](const std::string&) {
             return dorinfo_text("Grace", "Hopper", "1", true, false, "\r\n");
         }),
         .reach = pty,
         .client = Client::terminal,
         .start_in = "game"},
        {.name = "DorinfoBareDigitZero",
         .program = zep_dos,
         .drop = "node12/DORINFOC.DEF",
         .text = dos([](const std::string&) {
             return dorinfo_text("Grace", "Hopper", "0", true, true, "\n");
         }),
         .reach = pty,
         .client = Client::terminal,
         .start_in = "game"},
    };
}

// ---------------------------------------------------------------------------
// One BBS installation: the game folder (programs and data, as staged) and
// the BBS's own folder with its node folders.

class Installation {
  public:
    Installation() : game_(tmp_.file("game")), bbs_(tmp_.file("bbs")) {
        fs::create_directory(game_);
        fs::create_directory(bbs_);
        copy_staged_game(game_);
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
        std::ifstream in(game_ + "/" + game_file::players, std::ios::binary);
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
        if (s.counts_minutes) wait_for_minute_start();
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
            auto socket_line =
                std::make_unique<SocketCallerLine>(net.far, s.client, s.cols, s.rows);
            net.far = -1;
            ASSERT_TRUE(socket_line->send_raw(connect_burst(s.client)));
            socket_ = socket_line.get();
            line = std::move(socket_line);
        } else {
            line = std::make_unique<PtyCallerLine>(door);
        }
    }

    // The prompt itself ("Press Any Key --"), not the ranking's "Press Any
    // Key To Abort!" after a quit: a key there would cut the ranking short.
    void press_any_key() {
        ASSERT_TRUE(line->see_new("Press Any Key --")) << line->text();
        ASSERT_TRUE(line->type(" "));
        ASSERT_TRUE(line->gone("Press Any Key --")) << line->text();
    }

    void play_to_bbs_name() {
        ASSERT_TRUE(line->see("Press Any Key")) << line->text();
        // A BBS that decoded telnet already would pass telnet from the door
        // on as text: the door speaks none there.
        if (GetParam().client == Client::bbs_proxy) {
            EXPECT_EQ(line->received().find('\xff'), std::string::npos) << line->text();
        }
        EXPECT_FALSE(line->screen().contains("√☺")) << line->text();
        ASSERT_NO_FATAL_FAILURE(press_any_key());
        ASSERT_TRUE(line->see_new("Do you want to set up a Zep-BBS")) << line->text();
        ASSERT_TRUE(line->type("Y"));
        ASSERT_TRUE(line->see_new("Setting up your new BBS")) << line->text();
    }

    /// Every byte value and every Alt (ESC + byte) combination, as a caller
    /// on the standard streams might send them at the BBS name field. Enter
    /// (CR, and LF, which is Enter too) is held back (it would end the
    /// field); it is sent last, after an ESC, to finish the field.
    void flood_every_key() {
        std::string keys;
        for (int b = 0; b < 256; ++b)
            if (b != '\r' && b != '\n') keys += byte_string({27, b});
        for (int b = 0; b < 256; ++b)
            if (b != '\r' && b != '\n' && b != 27) keys += static_cast<char>(b);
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
        ASSERT_TRUE(line->type(bbs_name + (flood ? "\x1b" : "") + enter_key(c)));
        ASSERT_TRUE(line->see_new("Your name as a sysop")) << line->text();
        ASSERT_TRUE(line->type(sysop + enter_key(c)));
        ASSERT_NO_FATAL_FAILURE(press_any_key());
        ASSERT_TRUE(line->see_new("ontinue Game")) << line->text();
        ASSERT_TRUE(line->type("C"));
        ASSERT_TRUE(line->answer_to_main_menu()) << "no main menu: " << line->text();
    }

    /// Waits, if need be, until the clock is in the first part of a minute,
    /// leaving the test far more time than it takes before the minute ends.
    static void wait_for_minute_start() {
        constexpr int kLatestSecond = 30;
        for (;;) {
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            ::localtime_r(&now, &local);
            if (local.tm_sec <= kLatestSecond) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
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
    std::unique_ptr<CallerLine> line;
    SocketCallerLine* socket_ = nullptr;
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

    ASSERT_TRUE(line->type("Q"));
    ASSERT_NO_FATAL_FAILURE(press_any_key());
    ASSERT_TRUE(line->see_new("Click")) << line->text();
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
    EXPECT_EQ(players[0].real_name.str(), ascii_upper(kReal));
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

// A stdio door on two pipes instead of a pseudo-terminal: the game's bytes
// arrive on standard output as a caller gets them, and the end of standard
// input is the caller hanging up.
TEST(StdioDoorOnPipes, PlaysAndEndsAtTheEndOfInput) {
    for (const auto& [type, handle] : {std::pair{"0", "-1"}, std::pair{"2", "0"}}) {
        SCOPED_TRACE(std::string(type) + "/" + handle);
        Installation install;
        const std::string drop =
            install.write("node1/door32.sys", door32_text({type, handle}, kReal));
        ChildProcess door;
        ChildOptions o;
        o.argv = {install.game() + "/ZEP-BBS", drop};
        o.working_dir = install.bbs();
        o.streams = ChildOptions::Streams::pipes;
        ASSERT_TRUE(door.start(o));
        VtermScreen screen;
        std::size_t fed = 0;
        const auto shows = [&](const std::string& text) {
            return door.wait_until(
                [&] {
                    screen.feed(std::string_view(door.output()).substr(fed));
                    fed = door.output().size();
                    return screen.contains(text);
                },
                kStepMs);
        };
        ASSERT_TRUE(shows("Press Any Key")) << screen.screen_text();
        ASSERT_TRUE(door.send(" "));
        ASSERT_TRUE(shows("Do you want to set up a Zep-BBS")) << screen.screen_text();
        door.close_input();
        const auto end = door.wait_exit(kHangUpMs);
        ASSERT_TRUE(end.has_value()) << "end of input must be lost carrier";
        EXPECT_EQ(*end, (ChildExit{true, 0, 0}));
        EXPECT_TRUE(install.players().empty());
        EXPECT_EQ(door.error_output(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(LinuxBbs, BbsStart, ::testing::ValuesIn(starts()),
                         [](const ::testing::TestParamInfo<Start>& p) {
                             return std::string(p.param.name);
                         });

}  // namespace
