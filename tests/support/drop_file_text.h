// Drop files as BBSes write them, for the tests: each builder names the
// lines the door reads, holds a value for each that a test may change, and
// gives the lines or the whole text. Line numbers below count from 1.
//
//   write("door32.sys", Door32Sys{.comm_type = "2", .handle = "7"}.text("\n"));
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/text_lines.h"

/// DOOR32.SYS: eleven lines, and any a BBS adds after them.
struct Door32Sys {
    std::string comm_type = "2";             // 1: 0 local, 1 serial, 2 socket
    std::string handle = "0";                // 2
    std::string baud = "38400";              // 3
    std::string bbs = "Test BBS 1.0";        // 4: the BBS's name and version
    std::string user_number = "1";           // 5
    std::string real_name = "Grace Hopper";  // 6
    std::string alias = "Ace";               // 7
    std::string security = "50";             // 8
    std::string minutes = "45";              // 9: time left
    std::string emulation = "1";             // 10: 1 ANSI
    std::string node = "1";                  // 11
    std::vector<std::string> extra{};        // lines after the eleventh

    std::vector<std::string> lines() const {
        std::vector<std::string> l = {comm_type,   handle,    baud,  bbs,
                                      user_number, real_name, alias, security,
                                      minutes,     emulation, node};
        l.insert(l.end(), extra.begin(), extra.end());
        return l;
    }
    std::string text(const std::string& eol = "\r\n") const { return join_lines(lines(), eol); }
};

/// The DOOR32.SYS of the door tests' caller (Amazing Grace, user 4 of Test
/// BBS) on channel `comm_type` and `handle`, lines ended by `eol`.
inline std::string door32_text(const std::string& comm_type, const std::string& handle = "0",
                               const std::string& eol = "\r\n") {
    return Door32Sys{.comm_type = comm_type,
                     .handle = handle,
                     .bbs = "Test BBS",
                     .user_number = "4",
                     .alias = "Amazing Grace"}
        .text(eol);
}

/// `count` lines of `blank`, then the lines of `other` and of `named` set by
/// their numbers (those past `count` left out).
inline std::vector<std::string> numbered_lines(
    std::size_t count, const std::string& blank, const std::map<std::size_t, std::string>& other,
    std::initializer_list<std::pair<std::size_t, std::string>> named) {
    std::vector<std::string> l(count, blank);
    auto set = [&l](std::size_t number, const std::string& v) {
        if (number >= 1 && number <= l.size()) l[number - 1] = v;
    };
    for (const auto& [number, v] : other) set(number, v);
    for (const auto& [number, v] : named) set(number, v);
    return l;
}

/// DOOR.SYS: `count` lines (52 in the full form), `blank` on every line that
/// is neither named here nor set in `other` (by its number).
struct DoorSys {
    std::string port = "COM1:";              // 1
    std::string baud = "38400";              // 2
    std::string real_name = "Grace Hopper";  // 10
    std::string minutes = "60";              // 19: time left
    std::string graphics = "GR";             // 20
    std::string page_length = "24";          // 21
    std::string alias = "Ace";               // 36
    std::map<std::size_t, std::string> other{};
    std::string blank = "0";
    std::size_t count = 52;

    std::vector<std::string> lines() const {
        return numbered_lines(count, blank, other,
                              {{1, port},
                               {2, baud},
                               {10, real_name},
                               {19, minutes},
                               {20, graphics},
                               {21, page_length},
                               {36, alias}});
    }
    std::string text(const std::string& eol = "\r\n") const { return join_lines(lines(), eol); }
};

/// The other lines of DOOR.SYS a BBS package fills in, as a Linux BBS writes
/// them: data bits 8, node 1, the screen, printer and page flags, the
/// caller's `city`, security 50 and 3600 seconds left; for DoorSys::other.
inline std::map<std::size_t, std::string> door_sys_package_lines(const std::string& city) {
    return {{3, "8"}, {4, "1"},  {5, "N"},   {6, "Y"},    {7, "Y"},
            {8, "Y"}, {9, city}, {15, "50"}, {18, "3600"}};
}

/// CHAIN.TXT: `count` lines (32 or more), `blank` on every line that is
/// neither named here nor set in `other` (by its number).
struct ChainTxt {
    std::string alias = "Ace";               // 2
    std::string real_name = "Grace Hopper";  // 3
    std::string page_length = "24";          // 10
    std::string ansi = "1";                  // 14
    std::string remote = "1";                // 15: 0 local
    std::string seconds = "3540";            // 16: time left
    std::string baud = "38400";              // 20
    std::string port = "1";                  // 21
    std::map<std::size_t, std::string> other{};
    std::string blank = "0";
    std::size_t count = 32;

    std::vector<std::string> lines() const {
        return numbered_lines(count, blank, other,
                              {{2, alias},
                               {3, real_name},
                               {10, page_length},
                               {14, ansi},
                               {15, remote},
                               {16, seconds},
                               {20, baud},
                               {21, port}});
    }
    std::string text(const std::string& eol = "\r\n") const { return join_lines(lines(), eol); }
};
