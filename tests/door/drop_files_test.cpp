/*
 * Checks how the four drop files a BBS leaves for a door are read: DOOR32.SYS, DOOR.SYS, CHAIN.TXT
 * and DORINFO*.DEF. One function per format builds a good sample as a vector of lines; the tests
 * change or drop lines in a fresh copy, join them into one text and compare the result code and
 * the DropFileInfo. DOOR32.SYS is refused when a line is missing or a number unreadable, while the
 * other three need only the lines up to the caller's name. The last tests read real files from a
 * temporary directory, where file type and size count too.
 */
#include "door/drop_files.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/system.h"
#include "support/drop_file_text.h"
#include "support/temp_dir.h"
#include "support/text_lines.h"

namespace {

// Parses text that must be accepted and hands back the fields. The check is an EXPECT because an
// ASSERT cannot be used in a function that returns a value, so after a refusal the caller's own
// checks still run, on whatever the parser left in info.
DropFileInfo parse_ok(DropFileKind kind, const std::string& text) {
    DropFileInfo info;
    EXPECT_EQ(parse_drop_file(kind, text, info), kDropFileOk) << text;
    return info;
}

// For tests that care only about the result code; the fields are dropped, so nothing is claimed
// about what a refused text leaves in them.
std::uint8_t parse_result(DropFileKind kind, const std::string& text) {
    DropFileInfo info;
    return parse_drop_file(kind, text, info);
}

// ---------------------------------------------------------------- DOOR32.SYS

std::vector<std::string> door32_lines() {
    // Only some fields are set here. The connection type 2, the 45 minutes and the real name that
    // the tests expect come from the defaults of Door32Sys, so a change to those defaults breaks
    // the expectations below.
    return Door32Sys{.handle = "5",
                     .baud = "115200",
                     .bbs = "Zephyr BBS 1.0",
                     .user_number = "17",
                     .alias = "Amazing Grace",
                     .node = "3"}
        .lines();
}

TEST(Door32Sys, ReadsEveryField) {
    DropFileInfo info = parse_ok(DropFileKind::door32_sys, join_lines(door32_lines()));
    EXPECT_EQ(info.comm_type, 2);
    EXPECT_EQ(info.comm_handle, 5);
    EXPECT_EQ(info.baud, 115200);
    EXPECT_EQ(info.real_name, "Grace Hopper");
    EXPECT_EQ(info.alias, "Amazing Grace");
    EXPECT_EQ(info.time_left, 45);
    EXPECT_EQ(info.ansi_mode, 1);
    EXPECT_EQ(info.page_length, 24);
    EXPECT_FALSE(info.local_mode);
}

// The same eleven lines must give the same fields with CR LF or bare LF, with lines added after
// the last known one, without a final line end, and with the end-of-file byte 0x1a after the last
// line.
TEST(Door32Sys, LineEndsAndExtraLinesAreAccepted) {
    const std::vector<std::string> lines = door32_lines();
    std::vector<std::string> longer = lines;
    longer.push_back("an extra line some BBS writes");
    longer.push_back("");
    for (const std::string& text :
         {join_lines(lines, "\r\n"), join_lines(lines, "\n"), join_lines(longer, "\n"),
          join_lines(lines, "\n")
              .substr(0, join_lines(lines, "\n").size() - 1) /* no final line end */,
          join_lines(lines, "\r\n") + "\x1a"}) {
        // The name and the time stand on different lines, so a line end left in a field or a line
        // counted twice shows in one of them.
        DropFileInfo info = parse_ok(DropFileKind::door32_sys, text);
        EXPECT_EQ(info.real_name, "Grace Hopper");
        EXPECT_EQ(info.time_left, 45);
    }
}

TEST(Door32Sys, FieldValues) {
    // One changed line and what the whole file then reads as. The line number counts from 1, as in
    // the format, so it is lowered by one to index the vector.
    struct Case {
        int line;
        std::string value;
        int comm_type, ansi, time_left;
        bool local;
    };
    // The values show what happens at the edges. 257 must not become 1, which modulo 256 would
    // turn ANSI on, and 300 gives type 255, not 44. A time of 99999 gives 31327, not the 34463
    // that a 16-bit wrap would leave.
    const Case cases[] = {
        {1, "0", 0, 1, 45, true},       // local session from the drop file
        {1, "1", 1, 1, 45, false},      // serial
        {1, "7", 7, 1, 45, false},      // unknown type: not local, the session refuses it
        {1, "300", 255, 1, 45, false},  // out of byte range stays unknown
        {10, "0", 2, 0, 45, false},     // ASCII
        {10, "2", 2, 0, 45, false},     // another emulation is not ANSI
        {10, "257", 2, 0, 45, false},   // not taken modulo 256
        {9, "-5", 2, 1, 0, false},      // negative time reads as none
        {9, "99999", 2, 1, 31327, false}, {9, " 45 ", 2, 1, 45, false},  // blanks around a number
    };
    for (const Case& c : cases) {
        // Each case starts from a new copy, so exactly one line differs from the good sample and
        // the other columns prove that the change did not spill into other fields.
        std::vector<std::string> lines = door32_lines();
        lines[c.line - 1] = c.value;
        DropFileInfo info = parse_ok(DropFileKind::door32_sys, join_lines(lines));
        EXPECT_EQ(info.comm_type, c.comm_type) << c.line << ": " << c.value;
        EXPECT_EQ(info.ansi_mode, c.ansi) << c.line << ": " << c.value;
        EXPECT_EQ(info.time_left, c.time_left) << c.line << ": " << c.value;
        EXPECT_EQ(info.local_mode, c.local) << c.line << ": " << c.value;
    }
}

// Blanks must be trimmed before the cut: the 30 characters kept here start at the M. Cutting first
// would spend two places on the leading blanks and leave only 28 characters of the name.
TEST(Door32Sys, NamesAreCutTo30AndTrimmed) {
    std::vector<std::string> lines = door32_lines();
    lines[5] = "  Maximilian Alexander Fitzgerald-Worthington  ";
    lines[6] = "";
    DropFileInfo info = parse_ok(DropFileKind::door32_sys, join_lines(lines));
    EXPECT_EQ(info.real_name, "Maximilian Alexander Fitzgeral");
    EXPECT_EQ(info.real_name.size(), 30u);
    EXPECT_EQ(info.alias, info.real_name);  // an empty alias shows the name
}

// The lines left out of the list, 4, 6 and 7, hold text: the BBS name, the real name and the
// alias. On the others an empty line, trailing characters, a fraction or a value too large for 32
// bits refuses the whole file, whereas a readable number out of its field's range, such as type
// 300, does not.
TEST(Door32Sys, NumberLineThatIsNotANumberIsAReadError) {
    for (int line : {1, 2, 3, 5, 8, 9, 10, 11}) {
        for (const std::string bad : {"", "abc", "12x", "1.5", "99999999999"}) {
            std::vector<std::string> lines = door32_lines();
            lines[line - 1] = bad;
            EXPECT_EQ(parse_result(DropFileKind::door32_sys, join_lines(lines)), kDropFileReadError)
                << "line " << line << " '" << bad << "'";
        }
    }
}

TEST(Door32Sys, TruncatedAtAnyLineIsAReadError) {
    const std::vector<std::string> lines = door32_lines();
    // The loop stops short of the full count, since the complete file is the one length that
    // parses. With keep at 0 the text is empty.
    for (std::size_t keep = 0; keep < lines.size(); ++keep) {
        std::vector<std::string> part(lines.begin(), lines.begin() + keep);
        EXPECT_EQ(parse_result(DropFileKind::door32_sys, join_lines(part)), kDropFileReadError)
            << keep << " lines";
    }
}

TEST(Door32Sys, EmptyNameIsAReadError) {
    std::vector<std::string> lines = door32_lines();
    // Three blanks trim to nothing, so the line is there but names no caller. An empty alias is
    // different: it falls back to the real name.
    lines[5] = "   ";
    EXPECT_EQ(parse_result(DropFileKind::door32_sys, join_lines(lines)), kDropFileReadError);
}

// ------------------------------------------------------------------ DOOR.SYS

std::vector<std::string> door_sys_lines() {
    return DoorSys{.baud = "19200",
                   .real_name = "Ada Lovelace",
                   .minutes = "59",
                   .page_length = "23",
                   .alias = "Countess",
                   .other = {{11, "London"}, {15, "100"}, {18, "3540"}}}
        .lines();
}

TEST(DoorSys, ReadsEveryField) {
    DropFileInfo info = parse_ok(DropFileKind::door_sys, join_lines(door_sys_lines()));
    EXPECT_EQ(info.comm_handle, 1);
    EXPECT_EQ(info.baud, 19200);
    EXPECT_EQ(info.real_name, "Ada Lovelace");
    EXPECT_EQ(info.time_left, 59);
    EXPECT_EQ(info.ansi_mode, 1);
    EXPECT_EQ(info.page_length, 23);
    EXPECT_EQ(info.alias, "Countess");
    EXPECT_FALSE(info.local_mode);
    // The type stays 0 although the session is remote. In DOOR32.SYS a 0 means local, so for this
    // format local_mode has to be asked and not comm_type.
    EXPECT_EQ(info.comm_type, 0);
}

TEST(DoorSys, FieldValues) {
    struct Case {
        int line;
        std::string value;
        int port, ansi, page;
        bool local;
    };
    // COM10: must give 10 and not 1, so the digits are read to their end. Page lengths 0, 2 and
    // 300 are replaced by 24 while 50 is kept; an unusable length is never an error.
    const Case cases[] = {
        {1, "COM1", 1, 1, 23, false},  // no colon
        {1, "COM2:", 2, 1, 23, false}, {1, "COM10:", 10, 1, 23, false},
        {1, "COM0:", 0, 1, 23, true},  {1, "com3:", 3, 1, 23, false},
        {1, "LOCAL", 0, 1, 23, true},  // unusable: like a missing line
        {20, "NG", 1, 0, 23, false},   {20, "7E", 1, 0, 23, false},
        {20, "GR ", 1, 1, 23, false},  {21, "0", 1, 1, 24, false},  // no page length given
        {21, "2", 1, 1, 24, false},    {21, "300", 1, 1, 24, false},
        {21, "50", 1, 1, 50, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = door_sys_lines();
        lines[c.line - 1] = c.value;
        DropFileInfo info = parse_ok(DropFileKind::door_sys, join_lines(lines, "\n"));
        EXPECT_EQ(info.comm_handle, c.port) << c.value;
        EXPECT_EQ(info.ansi_mode, c.ansi) << c.value;
        EXPECT_EQ(info.page_length, c.page) << c.value;
        EXPECT_EQ(info.local_mode, c.local) << c.value;
    }
}

TEST(DoorSys, ShortFormReadsMissingLinesAsEmpty) {
    std::vector<std::string> lines = door_sys_lines();
    lines.resize(31);  // the short form: no alias line
    DropFileInfo info = parse_ok(DropFileKind::door_sys, join_lines(lines));
    EXPECT_EQ(info.real_name, "Ada Lovelace");
    EXPECT_EQ(info.alias, "Ada Lovelace");
    EXPECT_EQ(info.time_left, 59);
}

// Every line count: without the name line there is no caller; with it the
// missing lines read as empty (numbers as 0).
TEST(DoorSys, TruncatedAtEveryLine) {
    const std::vector<std::string> lines = door_sys_lines();
    // The upper bound is included, so the complete file is tested as well as each shorter one.
    for (std::size_t keep = 0; keep <= lines.size(); ++keep) {
        std::vector<std::string> part(lines.begin(), lines.begin() + keep);
        DropFileInfo info;
        const std::uint8_t r = parse_drop_file(DropFileKind::door_sys, join_lines(part), info);
        if (keep < 10) {
            EXPECT_EQ(r, kDropFileReadError) << keep;
            continue;
        }
        // An ASSERT, because comparing fields after a refusal would only add misleading failures.
        ASSERT_EQ(r, kDropFileOk) << keep;
        // Each threshold is the number of the line that holds the field: with 18 lines the time is
        // 0, with 19 it is 59. The page length falls back to 24 and not to 0, as it does for a
        // value out of range.
        EXPECT_EQ(info.time_left, keep >= 19 ? 59 : 0) << keep;
        EXPECT_EQ(info.ansi_mode, keep >= 20 ? 1 : 0) << keep;
        EXPECT_EQ(info.page_length, keep >= 21 ? 23 : 24) << keep;
        EXPECT_EQ(info.alias, keep >= 36 ? "Countess" : "Ada Lovelace") << keep;
    }
}

// ----------------------------------------------------------------- CHAIN.TXT

std::vector<std::string> chain_lines() {
    return ChainTxt{.alias = "Linus",
                    .real_name = "Linus Torvalds",
                    .page_length = "25",
                    .seconds = "3599",
                    .baud = "57600",
                    .port = "2",
                    .other = {{1, "12"}}}
        .lines();
}

TEST(ChainTxt, ReadsEveryField) {
    DropFileInfo info = parse_ok(DropFileKind::chain_txt, join_lines(chain_lines()));
    EXPECT_EQ(info.alias, "Linus");
    EXPECT_EQ(info.real_name, "Linus Torvalds");
    EXPECT_EQ(info.page_length, 25);
    EXPECT_EQ(info.ansi_mode, 1);
    EXPECT_FALSE(info.local_mode);
    // The file gives seconds and the result is whole minutes, rounded down: 3599 / 60 is 59.98,
    // which gives 59.
    EXPECT_EQ(info.time_left, 59);  // 3599 seconds
    EXPECT_EQ(info.baud, 57600);
    EXPECT_EQ(info.comm_handle, 2);
}

// The remainder is dropped, so 32767 seconds are 546 minutes and 59 seconds are none. A decimal
// part is accepted, as in 3540.00, but it has to be digits: 60.x counts as 0 and not as 60
// seconds. Unlike in DOOR32.SYS, an unreadable number here gives no time and does not refuse the
// file.
TEST(ChainTxt, SecondsLeft) {
    const std::pair<std::string, int> cases[] = {
        {"3599", 59}, {"3600", 60}, {"59", 0},   {"3540.00", 59}, {"32767", 546},
        {"60.5", 1},  {"abc", 0},   {"60.x", 0}, {"-120", 0},     {"", 0},
    };
    for (const auto& [value, minutes] : cases) {
        std::vector<std::string> lines = chain_lines();
        lines[15] = value;
        EXPECT_EQ(parse_ok(DropFileKind::chain_txt, join_lines(lines)).time_left, minutes) << value;
    }
}

TEST(ChainTxt, RemoteFlagAndAnsi) {
    const std::tuple<int, std::string, bool, int> cases[] = {
        {15, "0", true, 1},  {15, "1", false, 1}, {15, "", true, 1},
        {14, "0", false, 0}, {14, "2", false, 0},
    };
    for (const auto& [line, value, local, ansi] : cases) {
        std::vector<std::string> lines = chain_lines();
        lines[line - 1] = value;
        DropFileInfo info = parse_ok(DropFileKind::chain_txt, join_lines(lines, "\n"));
        EXPECT_EQ(info.local_mode, local) << line << value;
        EXPECT_EQ(info.ansi_mode, ansi) << line << value;
    }
}

TEST(ChainTxt, TruncatedAtEveryLine) {
    const std::vector<std::string> lines = chain_lines();
    for (std::size_t keep = 0; keep <= lines.size(); ++keep) {
        std::vector<std::string> part(lines.begin(), lines.begin() + keep);
        DropFileInfo info;
        const std::uint8_t r = parse_drop_file(DropFileKind::chain_txt, join_lines(part), info);
        if (keep < 3) {
            EXPECT_EQ(r, kDropFileReadError) << keep;
            continue;
        }
        ASSERT_EQ(r, kDropFileOk) << keep;
        EXPECT_EQ(info.local_mode, keep < 15) << keep;
        EXPECT_EQ(info.time_left, keep >= 16 ? 59 : 0) << keep;
        EXPECT_EQ(info.comm_handle, keep >= 21 ? 2 : 0) << keep;
    }
}

// ------------------------------------------------------------- DORINFO*.DEF

std::vector<std::string> dorinfo_lines() {
    return {"RETRO BBS", "SYSOP",  "ONE", "COM2", "38400", "0", "ALAN",
            "TURING",    "LONDON", "1",   "100",  "42",    "-1"};
}

// The caller's name is joined from two lines with one blank between. The alias equals that name,
// and the page length is the same 24 that DOOR.SYS falls back to.
TEST(Dorinfo, ReadsEveryField) {
    DropFileInfo info = parse_ok(DropFileKind::dorinfo, join_lines(dorinfo_lines()));
    EXPECT_EQ(info.comm_handle, 2);
    EXPECT_EQ(info.baud, 38400);
    EXPECT_EQ(info.real_name, "ALAN TURING");
    EXPECT_EQ(info.alias, "ALAN TURING");
    EXPECT_EQ(info.ansi_mode, 1);
    EXPECT_EQ(info.time_left, 42);
    EXPECT_EQ(info.page_length, 24);
    EXPECT_FALSE(info.local_mode);
}

// The port may be a COM name or a bare digit, and 0 means local in either form. A speed line with
// text after the number reads as 0 without refusing the file.
TEST(Dorinfo, FieldValues) {
    struct Case {
        int line;
        std::string value;
        int port, baud;
        bool local;
        std::string name;
    };
    const Case cases[] = {
        {4, "COM0", 0, 38400, true, "ALAN TURING"},
        {4, "0", 0, 38400, true, "ALAN TURING"},  // a bare digit
        {4, "1", 1, 38400, false, "ALAN TURING"},
        {4, "COM1", 1, 38400, false, "ALAN TURING"},
        {5, "38400 BAUD,N,8,1", 2, 0, false, "ALAN TURING"},
        {8, "", 2, 38400, false, "ALAN"},
        {7, "Bartholomew-Maximilian", 2, 38400, false, "Bartholomew-Maximilian TURING"},
        {8, "Featherstonehaugh-Worthington", 2, 38400, false, "ALAN Featherstonehaugh-Worthington"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = dorinfo_lines();
        lines[c.line - 1] = c.value;
        DropFileInfo info = parse_ok(DropFileKind::dorinfo, join_lines(lines, "\n"));
        EXPECT_EQ(info.comm_handle, c.port) << c.value;
        EXPECT_EQ(info.baud, c.baud) << c.value;
        EXPECT_EQ(info.local_mode, c.local) << c.value;
        // The table holds the full joined name and the cut is made here. The limit applies after
        // joining: 22 characters, a blank and TURING make 29 and stay whole, while ALAN, a blank
        // and 29 characters make 34 and lose the last four.
        EXPECT_EQ(info.real_name, c.name.substr(0, 30)) << c.value;
    }
}

TEST(Dorinfo, TruncatedAtEveryLine) {
    const std::vector<std::string> lines = dorinfo_lines();
    for (std::size_t keep = 0; keep <= lines.size(); ++keep) {
        std::vector<std::string> part(lines.begin(), lines.begin() + keep);
        DropFileInfo info;
        const std::uint8_t r = parse_drop_file(DropFileKind::dorinfo, join_lines(part), info);
        if (keep < 7) {
            EXPECT_EQ(r, kDropFileReadError) << keep;
            continue;
        }
        ASSERT_EQ(r, kDropFileOk) << keep;
        // With seven lines the second part of the name is missing, and the result must be the
        // first part alone, without the joining blank.
        EXPECT_EQ(info.real_name, keep >= 8 ? "ALAN TURING" : "ALAN") << keep;
        EXPECT_EQ(info.time_left, keep >= 12 ? 42 : 0) << keep;
    }
}

// ----------------------------------------------------------- every reader

const DropFileKind kAllKinds[] = {DropFileKind::door32_sys, DropFileKind::door_sys,
                                  DropFileKind::chain_txt, DropFileKind::dorinfo};

// Gives the tests that loop over all kinds a good text for each. A new kind needs a case here and
// an entry in kAllKinds, or those tests pass it by.
std::string sample(DropFileKind kind) {
    switch (kind) {
        case DropFileKind::door32_sys:
            return join_lines(door32_lines());
        case DropFileKind::door_sys:
            return join_lines(door_sys_lines());
        case DropFileKind::chain_txt:
            return join_lines(chain_lines());
        case DropFileKind::dorinfo:
            return join_lines(dorinfo_lines());
    }
    // Reached only by a value that is none of the enumerators; it gives the function a return on
    // that path too.
    return {};
}

// Damage that makes any of the formats unusable, even when a complete good file follows it. The
// strings with zero bytes are built with explicit lengths, as a plain literal would end at the
// first zero. An end-of-file byte in front hides everything after it, so that text counts as
// empty, though the same byte after the last line is accepted.
TEST(DropFiles, UnusableTextIsAReadError) {
    for (DropFileKind kind : kAllKinds) {
        const std::string good = sample(kind);
        const std::string cases[] = {
            "",
            "\r\n\r\n\r\n",
            std::string(40, '\0'),
            good.substr(0, 3) + std::string(1, '\0') + good.substr(3),
            std::string("\x01\x02\x03\xff\xfe", 5) + good,
            std::string(kDropLineMaxBytes + 1, 'A') + "\r\n" + good,
            good + std::string(1000, 'x'),  // an over-long extra line
            "\x1a" + good,                  // the end-of-file byte first
        };
        for (const std::string& text : cases)
            EXPECT_EQ(parse_result(kind, text), kDropFileReadError)
                << static_cast<int>(kind) << ": " << text.substr(0, 20);
    }
}

// Every byte prefix of every format either parses or is refused; none crashes.
TEST(DropFiles, EveryPrefixParsesOrFailsCleanly) {
    // The cuts also fall inside lines, where a shortened number may still be a valid one: 45 cut
    // to 4 parses. So only the result code is checked, and either of the two is right.
    for (DropFileKind kind : kAllKinds) {
        const std::string text = sample(kind);
        for (std::size_t n = 0; n <= text.size(); ++n) {
            const std::uint8_t r = parse_result(kind, text.substr(0, n));
            EXPECT_TRUE(r == kDropFileOk || r == kDropFileReadError) << n;
        }
    }
}

TEST(DropFiles, KindIsChosenFromTheUpperCasedArgument) {
    struct Case {
        BuildProfile::Kind profile;
        std::string argument;
        bool found;
        DropFileKind kind;
    };
    using K = BuildProfile::Kind;
    const Case cases[] = {
        {K::door32, "C:\\BBS\\DOOR32.SYS", true, DropFileKind::door32_sys},
        {K::door32, "/BBS/NODE1/DOOR32.SYS", true, DropFileKind::door32_sys},
        {K::door32, "C:\\BBS\\DOOR.SYS", false, {}},
        {K::door32, "LOCAL", false, {}},
        {K::dos, "C:\\BBS\\DOOR.SYS", true, DropFileKind::door_sys},
        {K::dos, "C:\\BBS\\DOOR32.SYS", false, {}},
        {K::dos, "/BBS/CHAIN.TXT", true, DropFileKind::chain_txt},
        {K::dos, "C:\\BBS\\DORINFO1.DEF", true, DropFileKind::dorinfo},
        {K::dos, "C:\\BBS\\DORINFOA.DEF", true, DropFileKind::dorinfo},
        {K::dos, "/DOOR.SYS/CHAIN.TXT", true, DropFileKind::door_sys},  // first match wins
        {K::dos, "/BBS/EXITINFO.BBS", false, {}},
    };
    for (const Case& c : cases) {
        DropFileKind kind = DropFileKind::door32_sys;
        EXPECT_EQ(drop_file_kind_for(c.profile, c.argument, kind), c.found) << c.argument;
        // Where nothing is found the kind in the table is a mere filler, and what the function
        // leaves in its output is not checked.
        if (c.found) {
            EXPECT_EQ(kind, c.kind) << c.argument;
        }
    }
}

// -------------------------------------------------------------- the file

TEST(ReadDropFile, OpensThePathAsGiven) {
    TempDir dir;
    dir.write("door32.sys", join_lines(door32_lines(), "\n"));
    std::filesystem::create_directory(dir.file("NODE1"));
    dir.write("NODE1/DOOR32.SYS", join_lines(door32_lines()));
    // The two paths differ in directory and in letter case, and each must open exactly as it is
    // spelled.
    for (const std::string& path : {dir.file("door32.sys"), dir.file("NODE1/DOOR32.SYS")}) {
        DropFileInfo info;
        EXPECT_EQ(read_drop_file(DropFileKind::door32_sys, path, info), kDropFileOk) << path;
        EXPECT_EQ(info.real_name, "Grace Hopper");
    }
    DropFileInfo info;
    // Only the type is matched on upper-cased text; the file keeps its name.
    EXPECT_EQ(read_drop_file(DropFileKind::door32_sys, dir.file("DOOR32.SYS"), info),
              kDropFileNotFound);
}

#ifndef _WIN32
// A BBS may link each node's drop file to one it writes elsewhere: the link
// is followed. A named pipe in its place is refused at once (opening it to
// read would wait for a writer for ever), as what it is.
TEST(ReadDropFile, FollowsALinkAndRefusesAPipeWithoutWaiting) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("written"));
    dir.write("written/door32.sys", join_lines(door32_lines()));
    std::filesystem::create_directory(dir.file("NODE1"));
    std::filesystem::create_symlink(dir.file("written/door32.sys"), dir.file("NODE1/door32.sys"));
    std::filesystem::create_directory(dir.file("NODE2"));
    // Here the link is a directory in the middle of the path, while NODE1 holds a link to the file
    // itself; both have to lead to the same text.
    std::filesystem::create_directory_symlink(dir.file("written"), dir.file("NODE2/linked"));
    for (const std::string& path :
         {dir.file("NODE1/door32.sys"), dir.file("NODE2/linked/door32.sys")}) {
        DropFileInfo info;
        EXPECT_EQ(read_drop_file(DropFileKind::door32_sys, path, info), kDropFileOk) << path;
        EXPECT_EQ(info.real_name, "Grace Hopper") << path;
    }
    // An ASSERT, because without the pipe the first refusal would come from a missing file and
    // prove nothing about pipes.
    ASSERT_EQ(mkfifo(dir.file("pipe.sys").c_str(), 0600), 0);
    // The type has to be judged on what the link leads to. Judged on the link itself, this one
    // would look no different from the good link in NODE1.
    std::filesystem::create_symlink(dir.file("pipe.sys"), dir.file("link-to-pipe.sys"));
    std::filesystem::create_symlink(dir.file("nowhere.sys"), dir.file("dangling.sys"));
    // A null reason stands for the system's own text for a missing file, filled in at the
    // comparison because its wording depends on the platform.
    const std::pair<const char*, const char*> refused[] = {
        {"pipe.sys", "not a plain file"},
        {"link-to-pipe.sys", "not a plain file"},
        {"dangling.sys", nullptr},
    };
    for (const auto& [name, reason] : refused) {
        DropFileInfo info;
        // The three refusals share one result code, so only the reason passed back here tells a
        // pipe from a dangling link.
        DropFileProblem problem;
        EXPECT_EQ(read_drop_file(DropFileKind::door32_sys, dir.file(name), info, &problem),
                  kDropFileNotFound)
            << name;
        EXPECT_EQ(problem.reason, reason ? std::string(reason) : error_text(ENOENT)) << name;
    }
}
#endif

// What cannot be opened as a plain file is reported as not found; a plain file with unusable
// content is a read error.
TEST(ReadDropFile, FilesThatAreNoDropFile) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("door.sys"));
    dir.write("empty.sys", "");
    dir.write("huge.sys", std::string(kDropFileMaxBytes + 10, 'A'));
    // Extra lines after a good file are normally accepted and these are short, so only the total
    // size can refuse this one. The file of 10 bytes over the limit is also a single over-long
    // line and would not prove that on its own.
    std::string big = join_lines(door_sys_lines());
    while (big.size() <= kDropFileMaxBytes) big += "padding line\r\n";
    dir.write("padded.sys", big);
    // On a system without /dev/zero the path is simply missing, which gives the same code.
    const std::pair<std::string, std::uint8_t> cases[] = {
        {dir.file("missing.sys"), kDropFileNotFound},
        {dir.file("door.sys"), kDropFileNotFound},  // a directory
        {"/dev/zero", kDropFileNotFound},           // a device would never end
        {dir.file("empty.sys"), kDropFileReadError},
        {dir.file("huge.sys"), kDropFileReadError},
        {dir.file("padded.sys"), kDropFileReadError},
    };
    for (const auto& [path, expected] : cases) {
        DropFileInfo info;
        EXPECT_EQ(read_drop_file(DropFileKind::door_sys, path, info), expected) << path;
    }
}

}  // namespace
