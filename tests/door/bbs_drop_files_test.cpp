// Drop files exactly as the Linux BBS packages write them, read through the
// door's readers: each package's quirks give the fields the door needs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/drop_files.h"
#include "support/text_lines.h"

namespace {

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
};

std::vector<Written> written_files() {
    auto d32 = [](const std::string& type, const std::string& handle, const std::string& bbs,
                  const std::string& time, const std::string& eol) {
        return join_lines(
            {type, handle, "115200", bbs, "3", "Grace Hopper", "Ace", "50", time, "1", "2"}, eol);
    };
    std::vector<std::string> door_sys(52, "");
    door_sys[0] = "COM1";
    door_sys[1] = "38400";
    door_sys[9] = "Grace Hopper";
    door_sys[17] = "3600";
    door_sys[18] = "60";
    door_sys[19] = "GR";
    std::vector<std::string> chain(37, "0");
    chain[1] = "Ace";
    chain[2] = "Grace Hopper";
    chain[13] = "1";
    chain[14] = "1";
    chain[15] = "3540.00";
    chain[20] = "1";
    std::vector<std::string> capped = chain;
    capped.resize(30);
    capped[15] = "32767";
    return {
        {"Synchronet socket door", DropFileKind::door32_sys,
         d32("2", "9", "Synchronet BBS 3.20", "45", "\n"), 2, 9, 45, false, "Grace Hopper", true},
        {"Synchronet, name in lower case", DropFileKind::door32_sys,
         d32("2", "9", " synchronet 3.19", "45", "\n"), 2, 9, 45, false, "Grace Hopper", true},
        {"Synchronet stdio door", DropFileKind::door32_sys,
         d32("0", "-1", "Synchronet BBS 3.20", "45", "\n"), 0, -1, 45, true, "Grace Hopper", true},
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
        ASSERT_EQ(parse_drop_file(w.kind, w.text, info), kDropFileOk);
        EXPECT_EQ(info.comm_type, w.comm_type);
        EXPECT_EQ(info.comm_handle, w.handle);
        EXPECT_EQ(info.time_left, w.time_left);
        EXPECT_EQ(info.local_mode, w.local);
        EXPECT_EQ(info.real_name, w.real_name);
        EXPECT_EQ(info.ansi_mode, 1);
        EXPECT_EQ(info.bbs_decodes_telnet, w.decoded);
    }
}

// Only the package that writes seconds has its line 9 divided.
TEST(BbsDropFiles, MinutesStayMinutesForEveryOtherPackage) {
    for (const std::string bbs : {"Mystic 1.12", "Synchronet", "Not WWIV", "", "W W I V"}) {
        SCOPED_TRACE(bbs);
        DropFileInfo info;
        ASSERT_EQ(parse_drop_file(DropFileKind::door32_sys,
                                  join_lines({"2", "5", "38400", bbs, "1", "Grace Hopper", "Ace",
                                              "10", "2700", "1", "1"},
                                             "\n"),
                                  info),
                  kDropFileOk);
        EXPECT_EQ(info.time_left, 2700);
    }
}

}  // namespace
