// Drop files exactly as the Linux BBS packages write them, read through the
// door's readers: each package's quirks give the fields the door needs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/drop_files.h"
#include "support/drop_file_text.h"
#include "support/text_lines.h"

namespace {

// Runs drop file text through parse_drop_file and compares the fields that come out with those
// written beside it. One Written row holds a text, its kind and the expected result;
// written_files() builds the rows and the first test walks them. The second test covers the
// opposite case, board names that must not trigger the division of seconds. Each parse starts with
// a fresh DropFileInfo, so no row can pass on values left by another.
struct Written {
    const char* package;
    DropFileKind kind;
    std::string text;
    int comm_type;
    int handle;
    int time_left;
    bool local;
    std::string real_name;
    /// The package proxies socket doors with telnet already decoded.
    bool decoded = false;
    /// The game server: players of many boards, plain bytes relayed.
    bool game_server = false;
};

// The last two columns default to false, so a row that omits them also asserts that the package is
// not taken for one with decoded telnet or for the game server.
std::vector<Written> written_files() {
    // Only these five values differ between the DOOR32.SYS rows; the rest stays fixed, so a
    // difference in the result comes from them.
    auto d32 = [](const std::string& type, const std::string& handle, const std::string& bbs,
                  const std::string& time, const std::string& eol) {
        return Door32Sys{.comm_type = type,
                         .handle = handle,
                         .baud = "115200",
                         .bbs = bbs,
                         .user_number = "3",
                         .minutes = time,
                         .node = "2"}
            .text(eol);
    };
    // The 3600 is in seconds and the row expects 60 minutes; COM1 must give handle 1 even with no
    // colon after it.
    const std::vector<std::string> door_sys =
        DoorSys{
            .port = "COM1", .page_length = "", .alias = "", .other = {{18, "3600"}}, .blank = ""}
            .lines();
    // 3540.00 seconds make 59 minutes. The baud is 0, yet the row expects a caller who is not
    // local.
    const ChainTxt chain_txt{.page_length = "0", .seconds = "3540.00", .baud = "0", .count = 37};
    const std::vector<std::string> chain = chain_txt.lines();
    // A copy, so that the first chain keeps its own count and time. 32767 seconds are 546 minutes
    // and 7 seconds, and the row expects 546.
    ChainTxt short_chain = chain_txt;
    short_chain.count = 30;
    short_chain.seconds = "32767";
    const std::vector<std::string> capped = short_chain.lines();
    // The board name decides how a DOOR32.SYS is read: case and a leading blank do not matter for
    // Synchronet, but ZEP-SERVER in the middle of a name does not count. In these DOOR32.SYS rows
    // type 0 means local and type 2 does not, while the DOOR.SYS and CHAIN.TXT rows have type 0
    // and are still remote. DORINFO gives the name in two lines, which must come out joined by one
    // blank.
    return {
        {"Synchronet socket door", DropFileKind::door32_sys,
         d32("2", "9", "Synchronet BBS 3.20", "45", "\n"), 2, 9, 45, false, "Grace Hopper", true},
        {"Synchronet, name in lower case", DropFileKind::door32_sys,
         d32("2", "9", " synchronet 3.19", "45", "\n"), 2, 9, 45, false, "Grace Hopper", true},
        {"Synchronet stdio door", DropFileKind::door32_sys,
         d32("0", "-1", "Synchronet BBS 3.20", "45", "\n"), 0, -1, 45, true, "Grace Hopper", true},
        {"the game server", DropFileKind::door32_sys, d32("2", "4", "ZEP-SERVER 1", "60", "\r\n"),
         2, 4, 60, false, "Grace Hopper", true, true},
        {"a board named after it is no game server", DropFileKind::door32_sys,
         d32("2", "4", "The ZEP-SERVER fan board", "60", "\n"), 2, 4, 60, false, "Grace Hopper"},
        {"Mystic", DropFileKind::door32_sys, d32("2", "0", "Mystic 1.12 A48", "45", "\n"), 2, 0, 45,
         false, "Grace Hopper"},
        {"ENiGMA", DropFileKind::door32_sys, d32("2", "-1", "ENiGMA 0.0.13", "45", "\r\n"), 2, -1,
         45, false, "Grace Hopper"},
        // Seconds on line 9: 2700 seconds are 45 minutes, a part minute is
        // not given away.
        {"WWIV", DropFileKind::door32_sys, d32("0", "7", "WWIV 5.7.2", "2700", "\n"), 0, 7, 45,
         true, "Grace Hopper"},
        {"WWIV, part minute", DropFileKind::door32_sys, d32("0", "7", "wwiv", "2759", "\n"), 0, 7,
         45, true, "Grace Hopper"},
        {"Magicka", DropFileKind::door32_sys, d32("2", "6", "Magicka BBS", "45", "\r\n"), 2, 6, 45,
         false, "Grace Hopper"},
        {"DOOR.SYS, COM1 without a colon", DropFileKind::door_sys, join_lines(door_sys, "\n"), 0, 1,
         60, false, "Grace Hopper"},
        {"CHAIN.TXT, seconds with a decimal part", DropFileKind::chain_txt,
         join_lines(chain, "\r\n"), 0, 1, 59, false, "Grace Hopper"},
        {"CHAIN.TXT, seconds capped at 32767", DropFileKind::chain_txt, join_lines(capped, "\n"), 0,
         1, 546, false, "Grace Hopper"},
        {"DORINFO, bare digit port, upper case", DropFileKind::dorinfo,
         join_lines({"TEST BBS", "SYSOP", "", "1", "38400 BAUD,N,8,1", " 0", "GRACE", "HOPPER",
                     "TOWN", "1", "50", "60", "-1"},
                    "\r\n"),
         0, 1, 60, false, "GRACE HOPPER"},
        {"DORINFO, bare digit 0 is local", DropFileKind::dorinfo,
         join_lines({"TEST BBS", "SYSOP", "", "0", "38400", " 0", "Grace", "Hopper", "Town", "1",
                     "50", "60"},
                    "\n"),
         0, 0, 60, true, "Grace Hopper"},
    };
}

TEST(BbsDropFiles, EachPackagesFileGivesTheFieldsTheDoorNeeds) {
    for (const Written& w : written_files()) {
        SCOPED_TRACE(w.package);
        DropFileInfo info;
        // A rejected file ends the whole loop, since its fields would mean nothing; a wrong field
        // only gets reported, and the rows after it still run.
        ASSERT_EQ(parse_drop_file(w.kind, w.text, info), kDropFileOk);
        EXPECT_EQ(info.comm_type, w.comm_type);
        EXPECT_EQ(info.comm_handle, w.handle);
        EXPECT_EQ(info.time_left, w.time_left);
        EXPECT_EQ(info.local_mode, w.local);
        EXPECT_EQ(info.real_name, w.real_name);
        EXPECT_EQ(info.ansi_mode, 1);
        // Compares two truth values, so a raw socket where none is expected fails just like a
        // missing one.
        EXPECT_EQ(info.channel == CallerChannel::raw_socket, w.decoded);
        EXPECT_EQ(info.game_server, w.game_server);
    }
}

// Only the package that writes seconds has its line 9 divided.
TEST(BbsDropFiles, MinutesStayMinutesForEveryOtherPackage) {
    // "Not WWIV" holds the name but does not start with it, and "W W I V" has it spaced out;
    // neither may count as WWIV.
    for (const std::string bbs : {"Mystic 1.12", "Synchronet", "Not WWIV", "", "W W I V"}) {
        SCOPED_TRACE(bbs);
        DropFileInfo info;
        ASSERT_EQ(parse_drop_file(DropFileKind::door32_sys,
                                  join_lines({"2", "5", "38400", bbs, "1", "Grace Hopper", "Ace",
                                              "10", "2700", "1", "1"},
                                             "\n"),
                                  info),
                  kDropFileOk);
        // Division by 60 would give 45 here, so a wrong match cannot go unnoticed.
        EXPECT_EQ(info.time_left, 2700);
    }
}

}  // namespace
