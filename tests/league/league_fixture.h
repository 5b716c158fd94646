// Three boards' folders for the league's tests: a hub and two members, each
// with a game folder and its mailer's outbound and inbound, players in
// scores.dat, and carry(), which does what the mailer does.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/records.h"
#include "league/league.h"
#include "league/outbound.h"
#include "support/temp_dir.h"

namespace league_test {

namespace fs = std::filesystem;

// Each Board is configured with this one key, so a file signed by one of them can be verified by
// another, and tests use it to read or forge files.
constexpr const char* kKey = "the league's own key";

// Users and money are the same for each player, so tests rank players by subscribers alone. The
// alias may hold colour codes, which then also stand in the BBS name.
inline PlayerRecord player(const std::string& real, const std::string& alias,
                           std::int32_t subscribers) {
    PlayerRecord p;
    p.real_name.set(real);
    p.game_name.set(alias);
    p.bbs_name.set(alias + " BBS");
    p.subscribers = subscribers;
    p.users = 10;
    p.money = 100;
    return p;
}

// One board: its game folder and its mailer's outbound and inbound.
struct Board {
    // The hub's address is fixed, so the board built with 21:1/100 is the hub and others are its
    // members. The member list stays empty here and is filled in by the fixture. The address must
    // parse, since the result is used unchecked.
    Board(const TempDir& tmp, const std::string& name, const std::string& address) {
        root = tmp.file(name);
        fs::create_directories(root + "/game");
        fs::create_directories(root + "/out");
        fs::create_directories(root + "/in");
        config.league = "Harbour League";
        config.board = "Board " + name;
        config.address = *parse_ftn_address(address);
        config.hub = *parse_ftn_address("21:1/100");
        config.outbound = root + "/out";
        config.inbound = root + "/in";
        config.key = kKey;
    }
    LeagueContext ctx(LocalTime t = {2026, 12, 25, 5, 12, 0, 0, 0}) const {
        return LeagueContext{config, root + "/game", t, {}};
    }
    // The file has 101 record places. Place 0 stays zero and player i is written to place i + 1,
    // so the first player starts at byte kSize and there is room for 100. The whole file is
    // written anew, so players of an earlier call are gone.
    void players(const std::vector<PlayerRecord>& list) const {
        std::string bytes(PlayerRecord::kSize * 101, '\0');
        for (std::size_t i = 0; i < list.size(); ++i) {
            PlayerImage image{};
            encode(list[i], image);
            bytes.replace((i + 1) * PlayerRecord::kSize, PlayerRecord::kSize,
                          reinterpret_cast<const char*>(image.data()), image.size());
        }
        std::ofstream(root + "/game/scores.dat", std::ios::binary) << bytes;
    }
    // A file that does not exist reads as an empty string; use has() where the difference matters.
    std::string read(const std::string& rel) const {
        std::ifstream in(root + "/" + rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool has(const std::string& rel) const { return fs::exists(root + "/" + rel); }
    void put_inbound(const std::string& name, const std::string& bytes) const {
        std::ofstream(root + "/in/" + name, std::ios::binary) << bytes;
    }
    // A missing folder gives an empty list. The names are sorted because directory_iterator gives
    // them in no set order, and tests compare whole lists.
    std::vector<std::string> files(const std::string& rel) const {
        std::vector<std::string> out;
        if (fs::exists(root + "/" + rel))
            for (const auto& e : fs::directory_iterator(root + "/" + rel))
                out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string root;
    LeagueConfig config;
};

// What the mailer does: every file the flow file of `to` names goes into
// that board's inbound, under its own name, and is deleted here.
inline void carry(const Board& from, const Board& to) {
    for (const std::string& flo : from.files("out")) {
        // Only the flow file named after the receiver counts: for 21:1/100 that is 00010064.flo.
        // Files waiting for other boards stay.
        if (flo != node_hex(to.config.address) + ".flo") continue;
        std::vector<std::string> lines;
        {
            // Closed before the file goes: Windows removes no open file.
            std::ifstream in(from.root + "/out/" + flo);
            for (std::string line; std::getline(in, line);) lines.push_back(line);
        }
        for (const std::string& line : lines) {
            // In a flow file ^ means that the file is deleted once sent, which the copy and remove
            // below carry out. A failed ASSERT leaves carry() only, and the calling test runs on.
            ASSERT_EQ(line.front(), '^') << line;
            const fs::path p = line.substr(1);
            // A later file of the same name replaces one still waiting in the inbound; without
            // this option copy_file would throw.
            fs::copy_file(p, to.root + "/in/" + p.filename().string(),
                          fs::copy_options::overwrite_existing);
            fs::remove(p);
        }
        // With the flow file gone a second carry() finds nothing to do, where it would otherwise
        // try to copy files already removed.
        fs::remove(from.root + "/out/" + flo);
    }
}

class League : public ::testing::Test {
  protected:
    League() : hub(tmp, "hub", "21:1/100"), a(tmp, "a", "21:1/200"), b(tmp, "b", "21:1/300") {
        // The hub refuses files from addresses outside this list, so it must hold both members
        // before the first collect.
        hub.config.members = {a.config.address, b.config.address};
        hub.players({player("H1", "Hub Best", 500), player("H2", "Hub Second", 50)});
        a.players({player("A1", "|09A Best", 700), player("A2", "A Second", 10)});
        b.players({player("B1", "B Best", 300)});
    }
    // Every board sends, the hub collects and merges, members collect.
    void exchange() {
        // The members' files must be in the hub's inbound before it collects, and the merge must
        // come before the way back. The hub runs the sending step for its own board too, and its
        // players then stand in the merged list.
        for (const Board* m : {&a, &b}) {
            league_send_board(m->ctx(), false);
            carry(*m, hub);
        }
        league_send_board(hub.ctx(), false);
        EXPECT_EQ(league_collect(hub.ctx()).accepted, 2);
        league_merge(hub.ctx());
        for (Board* m : {&a, &b}) {
            carry(hub, *m);
            EXPECT_EQ(league_collect(m->ctx()).accepted, 1);
        }
    }
    static std::vector<std::string> aliases(const std::optional<LeagueFile>& f) {
        std::vector<std::string> out;
        if (f)
            for (const LeaguePlayer& p : f->players) out.push_back(p.alias);
        return out;
    }
    // Declared before the boards, because members are built in this order and the boards make
    // their folders inside it.
    TempDir tmp;
    Board hub, a, b;
};

}  // namespace league_test
