/*
 * Keeps one optional league configuration for the session and hangs all league work on it. The
 * session start fills it, collects, and turns changes in the top ten into news; the session end
 * sends this board's standings. In between, the standings screen draws two tables through a pager
 * that can be stopped. With no configuration loaded, the start and the end leave quietly, but the
 * screen relies on its caller having checked that a league is active.
 */
#include "game/league_view.h"

#include <optional>
#include <string>

#include "data/cp437_text.h"
#include "door/output.h"
#include "door/session.h"
#include "game/news.h"
#include "game/prompts.h"
#include "league/league.h"
#include "text/pipe_text.h"

namespace {

// Empty means no league. It is set only after a successful load, and league_context() dereferences
// it without a check.
std::optional<LeagueConfig> league_config;

LocalTime league_now() {
    return door_clock().now();
}

DoorLogCaller league_caller() {
    return DoorLogCaller{session.node, session.real_name, session.alias};
}

LeagueContext league_context() {
    return LeagueContext{*league_config, "", league_now(), league_caller()};
}

// Takes the day as a yyyymmdd number and gives month/day/year without leading zeros: 20240307
// becomes "3/7/2024".
std::string day_text(std::int32_t day) {
    return std::to_string(day / 100 % 100) + "/" + std::to_string(day % 100) + "/" +
           std::to_string(day / 10000);
}

// The two changes are tested separately, so one call can write both items, the departure first.
void write_top_ten_news() {
    const TopTenChange change = league_top_ten_change(league_context());
    const std::string& league = league_config->league;
    if (!change.left.empty()) {
        const std::string line = "|14" + change.left +
                                 "|03 dropped out of the league's top ten|08 (|11" + league +
                                 "|08).";
        news_append_item({line});
    }
    if (!change.entered.empty()) {
        const std::string line = "|14" + change.entered +
                                 "|03 is now in the league's top ten|08 (|11" + league + "|08)!";
        news_append_item({line});
    }
}

// Pages the standings' lines like a screen section: "-More-" every
// page_length - 1 lines; answer 2 stops, 3 stops pausing.
class Pager {
  public:
    // Returns false once the reader has stopped, and later calls then write nothing. Without a
    // more_prompt hook the answer counts as 1, which carries on.
    bool line(const std::string& text) {
        if (stopped_) return false;
        door_write_line(text);
        ++count_;
        if (pausing_ && count_ >= session.page_length) {
            const std::uint8_t answer = session.hooks.more_prompt ? session.hooks.more_prompt() : 1;
            if (answer == 2) stopped_ = true;
            if (answer == 3) pausing_ = false;
            count_ = 1;
        }
        return !stopped_;
    }

  private:
    // Starts at 1 and returns to 1 after a pause, so a page_length of 24 pauses after 23 lines.
    int count_ = 1;
    bool pausing_ = session.page_length >= 2;
    bool stopped_ = false;
};

// A place in the standings, right-aligned in three columns.
std::string place(std::size_t index) {
    // Index 0 gives "  1" and index 99 gives "100"; a longer number is left whole.
    const std::string n = std::to_string(index + 1);
    return n.size() < 3 ? std::string(3 - n.size(), ' ') + n : n;
}

// A column `width` wide: the text cut to leave at least one blank before the
// next column, however long the names the files may carry.
std::string column(const std::string& text, int width) {
    return fit_width(text, width - 1) + " ";
}

// Both forms take one visible column, so marked and unmarked rows stay aligned.
std::string mark(bool ours) {
    return ours ? std::string("|14»"_cp) : std::string("|07 ");
}

}  // namespace

void league_session_start() {
    // Cleared first, so that a load that fails cannot leave an earlier league active.
    league_config.reset();
    LeagueConfig config;
    std::string why;
    const LeagueConfigLoad load = load_league_config(kLeagueConfigName, config, &why);
    if (load == LeagueConfigLoad::broken) {
        // league_config is still empty here, so the log entry gets a context built on a default
        // configuration instead of league_context().
        const LeagueConfig none;
        league_log(LeagueContext{none, "", league_now(), league_caller()},
                   std::string(kLeagueConfigName) + " " + why + "; playing without the league");
    }
    if (load != LeagueConfigLoad::loaded) return;
    league_config = std::move(config);
    league_collect(league_context());
    write_top_ten_news();
}

void league_session_end() {
    if (!league_config) return;
    // The session is ending whatever happens here: a failure is in the log.
    try {
        league_send_board(league_context(), false);
    } catch (...) {
    }
}

bool league_active() {
    return league_config.has_value();
}

// Call only while league_active() is true; the main menu ensures this through the `shown` column
// of its table.
void show_league_standings() {
    door_clear_screen();
    const std::optional<LeagueFile> standings = league_standings(league_context());
    const std::string& league = league_config->league;
    if (!standings) {
        door_write_line(std::string("|09═══ |15"_cp) + league + std::string(" |09═══"_cp));
        blank_line();
        door_write_line("|03The league's standings have not arrived yet. They come with the mail.");
        blank_line();
        press_any_key();
        return;
    }
    const FtnAddress& self = league_config->address;
    // Players carry only their board's address, so the name is looked up among the listed boards;
    // an unlisted board gives an empty name.
    auto board_name = [&](const FtnAddress& a) {
        for (const LeagueBoard& b : standings->boards)
            if (b.address.same_node(a)) return b.name;
        return std::string();
    };

    Pager page;
    // `more` carries the reader's stop through both tables: once false, the remaining lines and
    // loops are skipped, down to the final key press.
    bool more =
        page.line(std::string("|09═══ |15"_cp) + league +
                  std::string(" |09═══ |03League standings of |11"_cp) + day_text(standings->day));
    more = more && page.line("");
    more =
        more && page.line("|03  #  " + column("Board", 42) + column("Players", 11) + "Subscribers");
    for (std::size_t i = 0; more && i < standings->boards.size(); ++i) {
        const LeagueBoard& b = standings->boards[i];
        const bool ours = b.address.same_node(self);
        // Mark, place and blank take 1 + 3 + 1 columns, matching the "  #  " of the heading. The
        // widths 42 and 11 must also equal the heading's. Places follow the order of the
        // standings; nothing is sorted here.
        more = page.line(mark(ours) + (ours ? "|14" : "|15") + place(i) + (ours ? "|14 " : "|07 ") +
                         column(b.name, 42) + column(std::to_string(b.players), 11) +
                         std::to_string(b.subscribers));
    }
    more = more && page.line("");
    more = more && page.line("|03  #  " + column("Sysop", 24) + column("BBS", 21) +
                             column("Board", 18) + "Subscribers");
    for (std::size_t i = 0; more && i < standings->players.size(); ++i) {
        const LeaguePlayer& p = standings->players[i];
        const bool ours = p.board.same_node(self);
        more = page.line(mark(ours) + (ours ? "|14" : "|15") + place(i) + (ours ? "|14 " : "|07 ") +
                         column(p.alias, 24) + column(p.bbs_name, 21) +
                         column(board_name(p.board), 18) + std::to_string(p.subscribers));
    }
    press_any_key();
}
