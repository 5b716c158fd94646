// The league's steps on a board's folders: sending the standings to the
// mailer's outbound, collecting the inbound, the hub's merge, and the news
// of the best player in the top ten.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

#include "league/league_fixture.h"
#include "platform/folder.h"
#include "text/game_files.h"

namespace {

using namespace league_test;

TEST_F(League, AMemberQueuesItsStandingsForTheHubOnce) {
    const LeagueRun run = league_send_board(a.ctx(), false);
    EXPECT_EQ(run.queued, 1);
    // The folder spells the receiver in hexadecimal, four digits each for zone, net, node and
    // point: 0015 0001 0064 0000 is the hub, 21:1/100. The file name spells the sender's net and
    // node: 0001 00c8 is 1/200. The flow file's name, 00010064, is the hub's net and node in the
    // same way.
    const std::string payload = a.root + "/game/league/out/0015000100640000/000100c8.zls";
    // The leading ^ is the flow file mark that tells the mailer to delete the payload once it is
    // sent.
    EXPECT_EQ(a.read("out/00010064.flo"), "^" + payload + "\n");
    EXPECT_FALSE(a.has("out/00010064.bsy")) << "the busy flag is dropped again";
    const LeagueReadResult r =
        read_league_file(a.read("game/league/out/0015000100640000/000100c8.zls"), kKey);
    ASSERT_TRUE(r.file) << r.refusal;
    EXPECT_EQ(r.file->players.size(), 2u);
    EXPECT_EQ(r.file->players[0].alias, "A Best") << "sent without its colour codes";

    // Two things decide whether a step sends: changed standings, or, with the second argument
    // true, a day on which nothing was sent yet. The calls below try each in turn on the state the
    // first call left, so their order matters.
    EXPECT_EQ(league_send_board(a.ctx(), false).queued, 0)
        << "unchanged standings are not sent again";
    EXPECT_EQ(league_send_board(a.ctx(), true).queued, 0)
        << "nor by the nightly step of the same day";
    EXPECT_EQ(league_send_board(a.ctx({2026, 12, 26, 6, 1, 0, 0, 0}), true).queued, 1)
        << "the nightly step of the next day sends them with its day";
    // One changed player is enough for a send without the nightly flag. The payload keeps its
    // path, so the line already in the flow file stands for the new contents too.
    a.players({player("A1", "A Best", 701)});
    EXPECT_EQ(league_send_board(a.ctx(), false).queued, 1);
    EXPECT_EQ(a.read("out/00010064.flo"), "^" + payload + "\n") << "listed once while unsent";
}

TEST_F(League, TheMailersBusyFlagIsLeftAlone) {
    // This text names no process of this program and the flag is new, so neither ground for a
    // takeover applies.
    std::ofstream(a.root + "/out/00010064.bsy") << "binkd";
    const LeagueRun run = league_send_board(a.ctx(), false);
    EXPECT_EQ(run.busy, 1);
    EXPECT_EQ(run.queued, 0);
    EXPECT_FALSE(a.has("out/00010064.flo"));
    EXPECT_EQ(a.read("out/00010064.bsy"), "binkd");
    fs::remove(a.root + "/out/00010064.bsy");
    // The busy attempt must not have recorded the standings as sent. If it had, this call would
    // find them unchanged and queue 0.
    EXPECT_EQ(league_send_board(a.ctx(), false).queued, 1) << "the next try sends them";
}

TEST_F(League, AFlowFileOfTheMailersKeepsItsLines) {
    // The last line has no line end on purpose. The step has to add one before its own entry, or
    // the two paths would run together into one line.
    std::ofstream(a.root + "/out/00010064.flo", std::ios::binary) << "~/sent/file\n#/tmp/echo.pkt";
    league_send_board(a.ctx(), false);
    EXPECT_EQ(a.read("out/00010064.flo"), "~/sent/file\n#/tmp/echo.pkt\n^" + a.root +
                                              "/game/league/out/0015000100640000/000100c8.zls\n");
}

TEST_F(League, AllThreeBoardsSeeTheSameStandingsInOrder) {
    exchange();
    // The boards' players are interleaved here (a, hub, b, hub, a), so lists that were merely
    // joined board by board would fail the comparison.
    const std::vector<std::string> want = {"A Best", "Hub Best", "B Best", "Hub Second",
                                           "A Second"};
    for (const Board* board : {&hub, &a, &b}) {
        const auto s = league_standings(board->ctx());
        EXPECT_EQ(aliases(s), want) << board->config.board;
        ASSERT_TRUE(s);
        ASSERT_EQ(s->boards.size(), 3u);
        EXPECT_EQ(s->boards[0].name, "Board a");
        EXPECT_EQ(s->boards[0].subscribers, 710);
        EXPECT_EQ(s->boards[1].name, "Board hub");
        EXPECT_EQ(s->day, 20261225);
    }
    EXPECT_TRUE(a.files("in").empty()) << "taken files leave the inbound";
}

TEST_F(League, RefusedFilesAreMovedAsideAndChangeNothing) {
    exchange();
    // The kept standings are the received file byte for byte, signature included, so this copy
    // serves both to detect a change and, below, as a correctly signed replay.
    const std::string before = a.read("game/league/standings");
    ASSERT_FALSE(before.empty());

    // The hub's next standings, kept back, then the ones after them.
    league_merge(hub.ctx({2026, 12, 26, 5, 0, 0, 0, 0}));
    const std::string older = hub.read("game/league/out/0015000100c80000/00010064.zlt");
    // These two are parsed, changed in a single field and signed with the right key. The signature
    // therefore holds, and the league name or the addressee is the one thing left to refuse.
    LeagueFile other = *read_league_file(older, kKey).file;
    other.league = "Another League";
    LeagueFile elsewhere = *read_league_file(older, kKey).file;
    elsewhere.to = *parse_ftn_address("21:1/999");
    std::string bad_key = write_league_file(*read_league_file(older, kKey).file, "a forger's key");
    // "player " is seven characters long, so adding 10 keeps three characters of the first
    // player's address and cuts off the rest, the signature with it.
    std::string truncated = older.substr(0, older.find("player ") + 10);

    struct Case {
        const char* name;
        std::string bytes;
        const char* logged;
    };
    // The names all pass the inbound's name filter, so each refusal comes from the contents. The
    // replay carries the very serial a has already taken: an equal serial is refused like a lower
    // one.
    const Case cases[] = {
        {"00010064.zlt", bad_key, "(bad signature)"},
        {"00010064.zlt.1", write_league_file(other, kKey), "(for another league)"},
        {"00010064.zlt.2", write_league_file(elsewhere, kKey), "(addressed to another board)"},
        {"00010064.zlt.3", truncated, "(truncated)"},
        {"00010064.zlt.4", before, "(older than one already taken)"},
        {"00010064.zlx", "not a league file at all", "(not a league file)"},
    };
    for (const Case& c : cases) a.put_inbound(c.name, c.bytes);
    // Files that are not the league's stay where they are, untouched.
    a.put_inbound("00010064.pkt", "echomail");
    a.put_inbound("readme.txt", "hello");

    const LeagueRun run = league_collect(a.ctx());
    EXPECT_EQ(run.accepted, 0);
    EXPECT_EQ(run.refused, 6);
    EXPECT_EQ(a.read("game/league/standings"), before);
    EXPECT_EQ(a.files("in"), (std::vector<std::string>{"00010064.pkt", "readme.txt"}));
    EXPECT_EQ(a.files("game/league/refused").size(), 6u);
    const std::string log = a.read(std::string("game/") + game_file::door_log);
    for (const Case& c : cases) {
        EXPECT_NE(log.find("refused " + std::string(c.name) + " from the inbound " + c.logged),
                  std::string::npos)
            << c.name << "\n"
            << log;
    }
    EXPECT_EQ(log.find(kKey), std::string::npos) << "the key never reaches the log";

    // The newer file is still taken afterwards.
    a.put_inbound("00010064.zlt", older);
    // The forged and misaddressed copies carried this same serial. Had a refused file advanced the
    // last serial seen from the hub, this genuine one would now be refused as a replay.
    EXPECT_EQ(league_collect(a.ctx()).accepted, 1);
}

TEST_F(League, TheHubTakesOnlyItsMembers) {
    // The reason expected below is membership and not a bad signature: holding the league's key
    // does not make a board a member.
    Board stranger(tmp, "x", "21:1/400");
    league_send_board(stranger.ctx(), false);
    carry(stranger, hub);
    const LeagueRun run = league_collect(hub.ctx());
    EXPECT_EQ(run.refused, 1);
    EXPECT_NE(hub.read(std::string("game/") + game_file::door_log)
                  .find("(from a board not in the league)"),
              std::string::npos);
}

TEST_F(League, TheBestPlayerEnteringAndLeavingTheTopTen) {
    struct Step {
        std::vector<PlayerRecord> a_players;
        const char* entered;
        const char* left;
    };
    // The hub holds ten players of 400..850 subscribers: a's best needs more
    // than 400 to be in the top ten.
    std::vector<PlayerRecord> others;
    for (int i = 0; i < 10; ++i)
        others.push_back(player("H" + std::to_string(i), "Hub " + std::to_string(i), 400 + 50 * i));
    hub.players(others);
    // Only a's best player is followed. At 450 Ann passes Hub 0 and takes the tenth place; at 460
    // she is still in, which is no news. Bob at 900 becomes the best and enters. Ann's fall to 100
    // goes unreported because Bob is the best by then. When Bob falls to 10, the best player last
    // seen in the top ten has left.
    const Step steps[] = {
        {{player("A1", "Ann", 300)}, "", ""},
        {{player("A1", "Ann", 450)}, "Ann", ""},
        {{player("A1", "Ann", 460)}, "", ""},
        {{player("A1", "Ann", 460), player("A2", "Bob", 900)}, "Bob", ""},
        {{player("A1", "Ann", 100), player("A2", "Bob", 900)}, "", ""},
        {{player("A1", "Ann", 100), player("A2", "Bob", 10)}, "", "Bob"},
    };
    int day = 1;
    // The rounds build on each other: league_top_ten_change reports against what the earlier
    // rounds left, so the steps cannot be reordered or run alone.
    for (const Step& s : steps) {
        a.players(s.a_players);
        // One full round trip: a sends, the hub writes its own standings, collects a's and merges,
        // and the result travels back. The merge must follow the collection, or it would work on
        // a's players of the day before. The advancing day keeps each round's files newer than the
        // last.
        league_send_board(a.ctx({2026, 12, day, 1, 0, 0, 0, 0}), false);
        carry(a, hub);
        league_send_board(hub.ctx({2026, 12, day, 1, 0, 0, 0, 0}), false);
        league_collect(hub.ctx({2026, 12, day, 1, 0, 0, 0, 0}));
        league_merge(hub.ctx({2026, 12, day, 1, 0, 0, 0, 0}));
        carry(hub, a);
        league_collect(a.ctx({2026, 12, day, 2, 0, 0, 0, 0}));
        const TopTenChange c = league_top_ten_change(a.ctx());
        EXPECT_EQ(c.entered, s.entered) << "day " << day;
        EXPECT_EQ(c.left, s.left) << "day " << day;
        ++day;
    }
}

TEST_F(League, AFileLeftClaimedByAStoppedNodeIsTakenUpAgain) {
    exchange();
    league_merge(hub.ctx({2026, 12, 26, 5, 0, 0, 0, 0}));
    const std::string next = hub.read("game/league/out/0015000100c80000/00010064.zlt");
    // A node renamed it to claim it, then was killed.
    a.put_inbound("00010064.zlt.zep4242", next);
    EXPECT_EQ(league_collect(a.ctx()).accepted, 1);
    EXPECT_EQ(a.read("game/league/standings"), next);
    EXPECT_TRUE(a.files("in").empty());
}

TEST_F(League, RefusedFilesAreKeptOnlyUpToALimit) {
    // The suffixes run from 0 to 104, at most three digits, which the name filter still accepts.
    // All 105 files count as refused; 100 are kept and the other 5 are removed.
    for (int i = 0; i < 105; ++i) a.put_inbound("00010064.zlt." + std::to_string(i), "junk");
    const LeagueRun run = league_collect(a.ctx());
    EXPECT_EQ(run.refused, 105);
    EXPECT_EQ(a.files("game/league/refused").size(), 100u);
    EXPECT_TRUE(a.files("in").empty()) << "the rest removed, never left to be read again";
}

TEST(LeagueNames, OnlyTheLeaguesOwnNamesAreTouched) {
    struct Case {
        const char* name;
        bool inbound, claim;
    };
    // An inbound name is eight hexadecimal digits in either case, then .zls or .zlt, then
    // optionally a dot and one to three digits. A claim is such a name followed by .zep and at
    // least one digit. None of these names counts as both. The name with ../ fails because its
    // first eight characters are not all hexadecimal digits, so a path cannot pass for a name.
    const Case cases[] = {
        {"0001006a.zls", true, false},         {"0001006A.ZLT", true, false},
        {"0001006a.zlt.1", true, false},       {"0001006a.zlt.123", true, false},
        {"0001006a.zlt.1234", false, false},   {"0001006a.zlt.", false, false},
        {"0001006a.zlt.x", false, false},      {"0001006a.pkt", false, false},
        {"0001006g.zls", false, false},        {"../0001006.zls", false, false},
        {"0001006a.zl", false, false},         {"0001006a.zlt.zep42", false, true},
        {"0001006a.zlt.3.zep42", false, true}, {"0001006a.zlt.zep", false, false},
        {"0001006a.pkt.zep42", false, false},  {"readme.txt", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_league_inbound_name(c.name), c.inbound) << c.name;
        EXPECT_EQ(is_league_claim_name(c.name), c.claim) << c.name;
    }
}

}  // namespace

namespace {

using namespace league_test;

void age_file(const std::string& path, std::chrono::hours age) {
    // The time must come from the file clock: last_write_time takes that clock's time points, and
    // its epoch may differ from the system clock's.
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// A busy flag nobody is at work under any more: unchanged for longer than
// the documented bound, whatever it says, it is taken over; a younger one of
// another program is left alone.
TEST_F(League, ABusyFlagLeftForLongerThanTheBoundIsTakenOver) {
    struct Case {
        const char* text;
        int hours;
        bool taken;
    };
    // The ages lie an hour on either side of the 12 hour bound. Exactly 12 is left out, because
    // the flag goes on ageing while the step runs. An empty flag and one with a bare process id
    // follow the same bound as any other text.
    const Case cases[] = {
        {"binkd", 0, false}, {"binkd", 11, false}, {"binkd", 13, true},
        {"", 0, false},      {"", 13, true},       {"4242\n", 13, true},
    };
    const std::string flag = a.root + "/out/00010064.bsy";
    // If the bound changes, 11 and 13 hours no longer enclose it and the cases lose their meaning,
    // so the test stops here.
    ASSERT_EQ(kBusyFlagStaleSeconds, 12 * 3600) << "the bound docs/league.md names";
    int day = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + ", " + std::to_string(c.hours) + " hours");
        fs::remove(a.root + "/out/00010064.flo");
        std::ofstream(flag, std::ios::binary) << c.text;
        // This must follow the write, which sets the time to now. The temporary stream above is
        // closed at the end of its statement, so no late flush can make the flag young again.
        age_file(flag, std::chrono::hours(c.hours));
        // The cases of 13 hours log identical lines. Searching from this offset keeps one case
        // from being satisfied by the line of another.
        const std::size_t logged_before = a.read(std::string("game/") + game_file::door_log).size();
        // Each case uses a new day, since the nightly step would queue nothing for unchanged
        // standings on a day already sent.
        const LeagueRun run = league_send_board(a.ctx({2026, 12, day++, 5, 0, 0, 0, 0}), true);
        EXPECT_EQ(run.queued, c.taken ? 1 : 0);
        EXPECT_EQ(run.busy, c.taken ? 0 : 1);
        EXPECT_EQ(a.has("out/00010064.flo"), c.taken);
        EXPECT_EQ(a.has("out/00010064.bsy"), !c.taken) << "taken over, then dropped";
        const bool logged = a.read(std::string("game/") + game_file::door_log)
                                .find("took over the busy flag " + flag + " (unchanged for " +
                                          std::to_string(c.hours) + " hours)",
                                      logged_before) != std::string::npos;
        EXPECT_EQ(logged, c.taken) << a.read(std::string("game/") + game_file::door_log);
        if (!c.taken) {
            EXPECT_EQ(a.read("out/00010064.bsy"), c.text) << "left as it was";
        }
        fs::remove(flag);
    }
}

// While the door changes a flow file, its busy flag says who holds it: the
// process id first, as BSO tools write it, then who it is and where.
TEST_F(League, TheBusyFlagHeldSaysWhoHoldsIt) {
    std::string held;
    const FlowPlace place = flow_place(a.config.outbound, 21, a.config.hub);
    int err = 0;
    // The flag exists only during this call, so it is read from inside the callback, which runs
    // while the flag is held. Its 0 lets the queueing go on; by the time the call returns the flag
    // is gone.
    const QueueResult q = queue_for_mailer(
        place, a.root + "/payload",
        [&] {
            held = a.read("out/00010064.bsy");
            return 0;
        },
        &err);
    EXPECT_EQ(q, QueueResult::queued);
    EXPECT_EQ(held, std::to_string(current_process_id()) + "\nzepboard " + machine_name() + "\n");
    EXPECT_FALSE(a.has("out/00010064.bsy"));
}

// A step killed midway leaves its temporary files behind; the next step
// removes them, and only those.
TEST_F(League, TemporaryFilesOfAKilledStepAreRemoved) {
    const std::string out = "game/league/out/0015000100640000/";
    fs::create_directories(a.root + "/" + out);
    // The temporary files have the form of a dot, the final name, .tmp- and a suffix. One lies
    // beside the payload and one beside the state, so both folders must be swept; notes.txt has no
    // such form and has to survive.
    for (const std::string& f : {out + ".000100c8.zls.tmp-Ab12Cd",
                                 std::string("game/league/.state.tmp-x1Y2z3"), out + "notes.txt"})
        std::ofstream(a.root + "/" + f) << "left";
    EXPECT_EQ(league_send_board(a.ctx(), false).queued, 1);
    EXPECT_EQ(a.files(out), (std::vector<std::string>{"000100c8.zls", "notes.txt"}));
    for (const std::string& f : a.files("game/league"))
        EXPECT_EQ(f.find(".tmp-"), std::string::npos) << f;
}

// Serials are read exactly up to the largest 64-bit number; the last one
// taken from a sender is the bound for the next, however large.
TEST_F(League, SerialsNearTheLimitKeepTheirReplayProtection) {
    exchange();
    LeagueFile f = *read_league_file(a.read("game/league/standings"), kKey).file;
    // The file is signed again after each change of serial, so it differs from an acceptable one
    // in nothing but the serial. It is captured by reference, and each call changes the same file.
    auto arrive = [&](std::uint64_t serial, const std::string& name) {
        f.serial = serial;
        a.put_inbound(name, write_league_file(f, kKey));
        return league_collect(a.ctx());
    };
    EXPECT_EQ(arrive(18446744073709551614ull, "00010064.zlt").accepted, 1);
    // These two serials differ by one, yet both round to 2^64 as a double. Accepting the second
    // proves that they are compared as exact integers.
    EXPECT_EQ(arrive(18446744073709551615ull, "00010064.zlt").accepted, 1);
    EXPECT_NE(a.read("game/league/state").find("seen 21:1/100 18446744073709551615\n"),
              std::string::npos)
        << a.read("game/league/state");
    // An equal serial is a replay too. With a bound held as a signed number the largest serial
    // would read as -1, and 1 would then pass as newer.
    for (std::uint64_t older :
         {18446744073709551615ull, 18446744073709551614ull, 1ull, 20261226050000000ull}) {
        const LeagueRun run = arrive(older, "00010064.zlt");
        EXPECT_EQ(run.accepted, 0) << older;
        EXPECT_EQ(run.refused, 1) << older;
    }
    EXPECT_NE(
        a.read(std::string("game/") + game_file::door_log).find("(older than one already taken)"),
        std::string::npos);
}

// A state that does not read back exactly is not taken for an empty one
// (every old file would be taken again): the steps stop and say so.
TEST_F(League, ADamagedStateStopsTheStepsInsteadOfForgetting) {
    exchange();
    // This is the file a has already taken, with the same serial. With the state intact it is a
    // replay; with the state forgotten it would be accepted, which is what the cases below must
    // rule out.
    const std::string next =
        write_league_file(*read_league_file(a.read("game/league/standings"), kKey).file, kKey);
    const std::string state = a.read("game/league/state");
    struct Case {
        const char* name;
        std::string text;
        int line;
    };
    // The number is the line of the damage, counted from 1. The sound lines before it show that
    // the state is checked to its end and that the log points at the right line.
    const Case cases[] = {
        {"a serial past 64 bits", "seen 21:1/100 18446744073709551616\n", 1},
        {"a serial with a letter", "serial 1\nseen 21:1/100 2026x\n", 2},
        {"a sign", "serial -1\n", 1},
        {"a leading zero", "serial 1\nsentday 20261225\nseen 21:1/100 0123\n", 3},
        {"an unknown line", "serial 1\nwhatever\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(a.root + "/game/league/state", std::ios::binary) << c.text;
        // The refused state leaves this file in the inbound, so each round simply writes it over
        // again, and the last copy is still there for the collection after the loop.
        a.put_inbound("00010064.zlt", next);
        const LeagueRun run = league_collect(a.ctx());
        EXPECT_EQ(run.failed, 1);
        EXPECT_EQ(run.accepted + run.refused, 0);
        EXPECT_NE(a.read(std::string("game/") + game_file::door_log)
                      .find("league/state is damaged at line " + std::to_string(c.line)),
                  std::string::npos)
            << a.read(std::string("game/") + game_file::door_log);
        EXPECT_EQ(a.files("in"), std::vector<std::string>{"00010064.zlt"}) << "left untouched";
        // Day 27 would be due for a nightly send, so the failure comes from the damaged state and
        // not from having nothing to do.
        EXPECT_EQ(league_send_board(a.ctx({2026, 12, 27, 5, 0, 0, 0, 0}), true).failed, 1);
    }
    // With the original state back, the file left by the last case is judged by its serial again.
    std::ofstream(a.root + "/game/league/state", std::ios::binary) << state;
    const LeagueRun run = league_collect(a.ctx());
    EXPECT_EQ(run.refused, 1) << "the state mended: the replay is refused again";
}

TEST_F(League, NoSerialLeftSendsNothing) {
    // No step has run on this board yet, so the folder must be made before the state can be
    // written into it.
    fs::create_directories(a.root + "/game/league");
    std::ofstream(a.root + "/game/league/state", std::ios::binary)
        << "serial 18446744073709551615\n";
    // The state holds the last serial used. One more would wrap round to 0, which the reader of
    // standings files refuses as malformed, so the step has to stop before it writes a payload or
    // changes the state.
    const LeagueRun run = league_send_board(a.ctx(), false);
    EXPECT_EQ(run.failed, 1);
    EXPECT_EQ(run.queued, 0);
    EXPECT_FALSE(a.has("out/00010064.flo"));
    EXPECT_NE(a.read(std::string("game/") + game_file::door_log).find("no serial number is left"),
              std::string::npos);
    EXPECT_EQ(a.read("game/league/state"), "serial 18446744073709551615\n");
}

// A file that cannot be claimed (renamed) stays where the mailer put it:
// that is a failure the log names, with the file and the reason.
TEST_F(League, AnInboundFileThatCannotBeClaimedIsAFailure) {
    exchange();
    league_merge(hub.ctx({2026, 12, 26, 5, 0, 0, 0, 0}));
    a.put_inbound("00010064.zlt", hub.read("game/league/out/0015000100c80000/00010064.zlt"));
    // The claim's name is taken (by a folder, which the listing passes over).
    fs::create_directories(a.root + "/in/00010064.zlt.zep" + std::to_string(current_process_id()));
    const LeagueRun run = league_collect(a.ctx());
    EXPECT_EQ(run.failed, 1);
    EXPECT_EQ(run.accepted, 0);
    const std::string log = a.read(std::string("game/") + game_file::door_log);
    // The reason's wording comes from the system and is not checked. Searching for the rest from
    // this position ties the error number to the message about this file.
    const std::size_t at =
        log.find("00010064.zlt in the inbound " + a.root + "/in cannot be claimed (");
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find(", error " + std::to_string(EEXIST) +
                           "); the door's user must be able to rename and remove files there",
                       at),
              std::string::npos)
        << log;
    EXPECT_TRUE(a.has("in/00010064.zlt")) << "left where the mailer put it";
}

// A file too large to read is moved to league/refused once, or removed when
// it cannot be moved; either way the next collection does not meet it again.
TEST_F(League, AnOversizedFileIsRefusedOnce) {
    struct Case {
        const char* name;
        bool refused_folder_blocked;
        const char* logged;
    };
    const Case cases[] = {
        {"00010064.zlt", false,
         "refused 00010064.zlt from the inbound (too large), moved to "
         "league/refused/00010064.zlt."},
        {"00010064.zlt.1", true,
         "refused 00010064.zlt.1 from the inbound (too large), removed: it cannot be moved to "
         "league/refused ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves a folder here. It has to go before the second can put a plain file
        // in its place, which then prevents the folder from being made.
        fs::remove_all(a.root + "/game/league/refused");
        if (c.refused_folder_blocked) {
            fs::create_directories(a.root + "/game/league");
            std::ofstream(a.root + "/game/league/refused") << "in the way";
        }
        // The first line is a valid header of 12 bytes, so size alone is the reason for the
        // refusal. With the 200000 that follow, the file has the 200012 bytes expected in the
        // refused folder: it is moved whole, not cut.
        a.put_inbound(c.name, "ZEPLEAGUE 1\n" + std::string(200000, 'x'));
        const LeagueRun first = league_collect(a.ctx());
        EXPECT_EQ(first.refused, 1);
        EXPECT_EQ(first.failed, 0);
        EXPECT_TRUE(a.files("in").empty());
        const std::string log = a.read(std::string("game/") + game_file::door_log);
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        if (!c.refused_folder_blocked) {
            ASSERT_EQ(a.files("game/league/refused").size(), 1u);
            EXPECT_EQ(
                fs::file_size(a.root + "/game/league/refused/" + a.files("game/league/refused")[0]),
                200012u);
        }
        // Comparing the whole log catches a repeated refusal or failure even if the counts missed
        // it.
        const LeagueRun again = league_collect(a.ctx());
        EXPECT_EQ(again.refused + again.failed, 0);
        EXPECT_EQ(a.read(std::string("game/") + game_file::door_log), log) << "not refused again";
    }
}

// A change of the key signs the standings each board keeps again, so the
// players' screens and the hub's merge go on as before; files of the old key
// arriving later are refused.
TEST_F(League, ANewKeySignsTheKeptStandingsAgain) {
    exchange();
    const std::string old_standings = a.read("game/league/standings");
    // This file must be made before the key changes. It is newer than what a holds, so once it
    // arrives late the old signature is the one ground for refusing it.
    league_merge(hub.ctx({2026, 12, 26, 4, 0, 0, 0, 0}));
    const std::string in_transit = hub.read("game/league/out/0015000100c80000/00010064.zlt");
    ASSERT_FALSE(in_transit.empty());
    const std::string new_key = "the league's next key";
    for (Board* board : {&hub, &a, &b}) {
        // During the call the board's configuration still holds the old key, under which the kept
        // files were signed; the new key is passed beside it. The configuration is switched only
        // afterwards.
        const LeagueRun run = league_sign_again(board->ctx(), new_key);
        EXPECT_EQ(run.failed, 0) << board->config.board;
        board->config.key = new_key;
    }
    EXPECT_NE(hub.read(std::string("game/") + game_file::door_log)
                  .find("signed the 4 kept standings again"),
              std::string::npos)
        << "the hub's own standings and those of its three boards";
    for (const Board* board : {&hub, &a, &b})
        EXPECT_EQ(
            aliases(league_standings(board->ctx())),
            (std::vector<std::string>{"A Best", "Hub Best", "B Best", "Hub Second", "A Second"}))
            << board->config.board;
    const LeagueRun merged = league_merge(hub.ctx({2026, 12, 26, 5, 0, 0, 0, 0}));
    EXPECT_EQ(merged.failed, 0) << "every member's kept standings still check";
    // One file goes to each of the two member boards, a and b. A member whose kept standings no
    // longer checked would show up as a failure.
    EXPECT_EQ(merged.queued, 2);
    a.put_inbound("00010064.zlt", in_transit);
    const LeagueRun late = league_collect(a.ctx());
    EXPECT_EQ(late.refused, 1);
    EXPECT_NE(a.read(std::string("game/") + game_file::door_log)
                  .find("refused 00010064.zlt from the inbound (bad "
                        "signature)"),
              std::string::npos);
    // The players are the same as before, but the kept file differs because its signature was made
    // with the new key.
    EXPECT_NE(old_standings, a.read("game/league/standings"));
}

}  // namespace
