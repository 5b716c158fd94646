/*
 * Builds the opening of a daily news paper: fixed pipe-coded art with the date set into it, then
 * the complete text with a day number in front and an empty line behind. The result depends on the
 * arguments alone, and writing it to disk is left to the caller.
 */
#include "data/news_masthead.h"

#include "data/cp437_text.h"
#include "text/pipe_text.h"

std::array<std::string, 9> news_masthead_lines(int year, int month, int day) {
    // Month and day are padded to two columns so the art to their right stays aligned: 3 becomes
    // "3 ". The colour codes around them take no columns.
    std::string date = "|08" + fit_width(std::to_string(month), 2) + "|01/|08" +
                       fit_width(std::to_string(day), 2) + "|01/|08" + std::to_string(year);
    std::array<std::string, 9> lines;
    lines[0] = std::string(
        "|15             |08▄|01▄▄ |08▄▄         ░        ▄     ▄ ▓        ▀░        |01▄▄ |08▄"_cp);
    lines[1] =
        std::string(
            "|17▒|16▒|17▀▀|16█▄▄|17▓|16▄|01▄▄|08▄|17▓|16▄ |01█|08▀▒▄▀|23█|16▄█▀|01▄|08▀▀▓▒▓▄█▄ "_cp) +
        std::string(
            "  ▓▒▄▓▄█|17▒|16▓▀░▀|01▄|08█░   |01▄|08█▄█░▄ ▄ ▓▀|01▐▀■ |17|08▓▒|16|01▄▄|08▄█ ▓▀|17▓░|16"_cp);
    lines[2] =
        std::string(
            "|17▓▓|16▄|01▀▀|08▀|17▓░|16|01▀|17|09▀|08▓▒|09▀▓|16|15 |01▌ |08░█▓▓▒|01▀|17|09░|08▒"_cp) +
        std::string(
            "|16|01▀ |08▀ ▀  |01▀▓|17|09░|16 |08▀ ▀  ▀|01░    ▀▒|08▓▓█|17|09░|08▓|16|01▀ "_cp) +
        std::string("|08▀ ▀░ ▀ |01▄|08▄|09▄▄|17|08▀|09|01▀ ▀ |08▀ ▀■■▄|17▒|16"_cp);
    lines[3] =
        std::string(
            "▀|17▓|16|01▌ |08▀ |01▐▓  ▀▀   ▌       ▒     |08▄   |01░      |08▀   ▀   |17 |16    "_cp) +
        std::string("|17|09░|16           |01▀|17|09▓░|16        |08■|17▒▓|16"_cp);
    lines[4] =
        std::string(
            "▐|17▒▓|16▄■           |01╥──┐ ╓──┐ ─╥─ ╥    ╥  ┬      ╓──┐ ╥──┐ ╥ ╥ ┬  ╓─┐ "_cp) +
        std::string("           |17|08▓▒|16"_cp);
    lines[5] =
        std::string(
            "█|17▓▓|16|01▌|08▄           |09║  │ ╟──┤  ║  ║    ╙──┤      ║  │ ╟─   ║ ║ │  ╙─┐ "_cp) +
        std::string("           |17|08▓▒|16"_cp);
    lines[6] =
        std::string(
            "░▀|17▓|16▄■           |15╨──┘ ╨  ┴ ─╨─ ╨──┘ ╙──┘      ╨  ┴ ╨──┘ ╙─╨─┘ ╙──┘    "_cp) +
        std::string("        |17|08▓▒|16"_cp);
    // The fixed text after the date counts on ten visible columns, 2 + 1 + 2 + 1 + 4 with a
    // four-digit year; a longer year would push the right edge out.
    lines[7] = std::string("▌|17▒|16■|23▓|16▄|17▓|16▀▄  ▄         |01N|08ews |01F|08or|09: "_cp) +
               date + std::string("                                   ▄▀|17▒|16▒"_cp);
    lines[8] =
        std::string("▀▄▓|23▒|16|07▀▀|08▀|07▀|08▀▀▀ ▀▀ ░ ▀▀▀▓▀ ▀▀▀▀▀▀▀  ▀ ▀▀█▀▀▀▀▀■ ▀▄ ■▄▀ ▀▀"_cp) +
        std::string("▀ ▀▀░▀■▀ ▄ ▀ |07▀ |08▀▀ ▀ ■▀░▀ █"_cp);
    return lines;
}

std::string news_new_paper(int day_of_week, int year, int month, int day) {
    // The number is written as given, with no range check.
    std::string out = std::to_string(day_of_week) + "\r\n";
    for (const std::string& line : news_masthead_lines(year, month, day)) out += line + "\r\n";
    out += "\r\n";
    return out;
}
