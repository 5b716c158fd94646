#include "league/league.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "data/file_journal.h"
#include "data/records.h"
#include "league/outbound.h"
#include "platform/file.h"
#include "platform/folder.h"
#include "platform/hmac.h"
#include "platform/system.h"
#include "text/game_files.h"

namespace {

constexpr const char* kFolder = "league";
constexpr const char* kPlayerFile = game_file::players;
constexpr std::size_t kStateFileMax = 64 * 1024;
constexpr std::size_t kPlayerSlots = 100;
// Most refused files kept for the sysop to look at.
constexpr std::size_t kRefusedKept = 100;

// ---- the state file ---------------------------------------------------

struct Seen {
    FtnAddress from;
    std::uint64_t serial = 0;
};

struct LeagueState {
    std::uint64_t serial = 0;  // the last serial this board used
    std::string sent;          // digest of the standings last sent
    std::int32_t sent_day = 0;
    std::vector<Seen> seen;            // the last serial taken from each sender
    std::vector<std::string> top_ten;  // this board's players in the top ten, best first

    std::uint64_t last_seen(const FtnAddress& a) const {
        for (const Seen& s : seen)
            if (s.from.same_node(a)) return s.serial;
        return 0;
    }
    // Never lowered: a serial once taken stays the bound for that sender.
    void set_seen(const FtnAddress& a, std::uint64_t serial) {
        for (Seen& s : seen)
            if (s.from.same_node(a)) {
                s.serial = std::max(s.serial, serial);
                return;
            }
        seen.push_back({a, serial});
    }
};

// A decimal as this program writes it: digits only, no sign, no leading
// zero but a lone 0, within 64 bits.
std::optional<std::uint64_t> exact_u64(const std::string& s) {
    if (s.empty() || s.size() > 20 || (s.size() > 1 && s.front() == '0')) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        if (v > (UINT64_MAX - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

// The state is this program's own file, always replaced whole. A line that
// does not read back exactly is damage: the numbers it held must not fall
// back to zero (an old file would be taken again), so the whole state is
// refused; the line's number is in `*bad_line`.
std::optional<LeagueState> parse_state(const std::string& text, std::size_t* bad_line) {
    LeagueState st;
    std::size_t number = 0;
    for (const std::string& line : split_lines(text)) {
        ++number;
        *bad_line = number;
        const std::size_t sp = line.find(' ');
        if (sp == std::string::npos) return std::nullopt;
        const std::string key = line.substr(0, sp), value = line.substr(sp + 1);
        if (key == "serial") {
            const auto v = exact_u64(value);
            if (!v) return std::nullopt;
            st.serial = *v;
        } else if (key == "sent") {
            st.sent = value;
        } else if (key == "sentday") {
            const auto v = exact_u64(value);
            if (!v || *v > 99991231) return std::nullopt;
            st.sent_day = static_cast<std::int32_t>(*v);
        } else if (key == "topten") {
            st.top_ten.push_back(value);
        } else if (key == "seen") {
            const std::size_t sp2 = value.find(' ');
            if (sp2 == std::string::npos) return std::nullopt;
            const auto a = parse_ftn_address(value.substr(0, sp2));
            const auto v = exact_u64(value.substr(sp2 + 1));
            if (!a || !v) return std::nullopt;
            st.set_seen(*a, *v);
        } else {
            return std::nullopt;
        }
    }
    *bad_line = 0;
    return st;
}

// Must stay in step with the keys parse_state knows. The topten lines are written in rank order
// and read back in that order, which league_top_ten_change depends on when it compares lists.
std::string format_state(const LeagueState& st) {
    std::string s = "serial " + std::to_string(st.serial) + "\n";
    if (!st.sent.empty()) s += "sent " + st.sent + "\n";
    if (st.sent_day) s += "sentday " + std::to_string(st.sent_day) + "\n";
    for (const Seen& seen : st.seen)
        s += "seen " + format_ftn_address(seen.from) + " " + std::to_string(seen.serial) + "\n";
    for (const std::string& alias : st.top_ten) s += "topten " + alias + "\n";
    return s;
}

// ---- helpers ----------------------------------------------------------

std::int32_t day_of(const LocalTime& t) {
    return t.year * 10000 + t.month * 100 + t.day;
}

// A serial that grows with the clock and, should the clock go back, still
// grows by one; 0 when the last one was the largest there is (nothing more
// can be sent that a receiver would take).
std::uint64_t next_serial(LeagueState& st, const LocalTime& t) {
    if (st.serial == UINT64_MAX) return 0;
    const std::uint64_t stamp =
        (static_cast<std::uint64_t>(day_of(t)) * 1000000ull +
         static_cast<std::uint64_t>(t.hour * 10000 + t.minute * 100 + t.second)) *
        1000ull;
    st.serial = std::max(st.serial + 1, stamp);
    return st.serial;
}

// The queue entry is read by the mailer, which may run in another folder, so a relative path would
// not lead it to the payload. Paths starting with a slash, a backslash or a drive letter are kept
// as they are.
std::string absolute(const std::string& path) {
    if (!path.empty() &&
        (path.front() == '/' || path.front() == '\\' || (path.size() > 2 && path[1] == ':')))
        return path;
    const std::string cwd = current_folder();
    if (cwd.empty()) return path;
    // The separator follows the style of the current folder: "league/out" under C:\door becomes
    // C:\door\league\out.
    const char sep = cwd.find('\\') != std::string::npos ? '\\' : '/';
    std::string p = path;
    if (sep == '\\') std::replace(p.begin(), p.end(), '/', '\\');
    return cwd + sep + p;
}

// A fingerprint for telling whether standings changed since the last send. It uses a fixed label,
// and the league key plays no part in it.
std::string digest_hex(std::string_view text) {
    Digest256 d{};
    hmac_sha256("zepboard league standings", text, d);
    return hex_of(d);
}

std::string error_words(int err) {
    return error_text(err) + ", error " + std::to_string(err);
}

// Reads a file of at most `max` bytes; ENOENT, EFBIG or another error number.
int read_limited(const std::string& path, std::size_t max, std::string& out) {
    out.clear();
    File f;
    if (int err = f.open(path, File::Mode::read); err != 0) return err;
    int err = 0;
    const std::int64_t size = f.size(&err);
    if (size < 0) return err;
    if (static_cast<std::uint64_t>(size) > max) return EFBIG;
    out.resize(static_cast<std::size_t>(size));
    if (out.empty()) return 0;
    err = f.read_at(0, out.data(), out.size());
    // read_at can give a negative result, which is not an error number; EIO stands in for it so
    // that callers can print and compare the value.
    return err < 0 ? EIO : err;
}

// Every file in the league folder is replaced (through a temporary file
// named ".<name>.tmp-...") only under the league lock: one found under the
// lock was left by a step that was killed midway.
void remove_left_temporaries(const std::string& folder) {
    std::vector<std::string> names;
    if (list_plain_files(folder, names, [](const std::string& n) {
            return n.size() > 1 && n.front() == '.' && n.find(".tmp-") != std::string::npos;
        }) != 0)
        return;
    for (const std::string& n : names) remove_file(folder + "/" + n);
}

// The lock of every league step, and the state read under it. A state that
// cannot be read or does not read back exactly stops every step (a fresh
// state would take old files again) until the sysop mends or removes it.
class LeagueLock {
  public:
    explicit LeagueLock(const LeagueContext& ctx) : ctx_(ctx) {
        error_ = make_folder(ctx.path(kFolder));
        if (error_ == 0) error_ = file_.open(ctx.path("league/lock"), File::Mode::create_rw);
        if (error_ == 0) error_ = file_.lock_exclusive();
        if (error_ != 0) {
            problem_ = "the league folder cannot be locked (" + error_words(error_) + ")";
            return;
        }
        for (const char* folder : {"league", "league/boards", "league/refused"})
            remove_left_temporaries(ctx.path(folder));
        if (!file_exists(ctx.path("league/state"))) return;
        std::string text;
        error_ = read_limited(ctx.path("league/state"), kStateFileMax, text);
        if (error_ != 0) {
            problem_ = "league/state cannot be read (" + error_words(error_) + ")";
            return;
        }
        std::size_t bad_line = 0;
        if (auto st = parse_state(text, &bad_line)) {
            state = std::move(*st);
        } else {
            error_ = EINVAL;
            problem_ = "league/state is damaged at line " + std::to_string(bad_line) +
                       ": nothing is taken or sent until it is mended (or removed, which "
                       "forgets which files were taken)";
        }
    }
    ~LeagueLock() {
        if (file_.is_open()) file_.unlock();
    }
    int error() const { return error_; }
    /// Why the step cannot go on, when error() is not 0.
    const std::string& problem() const { return problem_; }
    int save() { return replace_file(ctx_.path("league/state"), format_state(state)); }

    LeagueState state;

  private:
    const LeagueContext& ctx_;
    File file_;
    int error_ = 0;
    std::string problem_;
};

// For events the caller should see as well as the log: the sentence goes into both.
void note(const LeagueContext& ctx, LeagueRun& run, const std::string& sentence) {
    run.events.push_back(sentence);
    league_log(ctx, sentence);
}

// This board's players from scores.dat, best first.
int read_board_players(const LeagueContext& ctx, std::vector<LeaguePlayer>& out) {
    out.clear();
    // Opened as the game opens it, so a change a crash left half made is
    // rolled back before a standing is read from it.
    GuardedFile guarded;
    if (int err = guarded.open(ctx.path(kPlayerFile), File::Mode::read, false); err != 0)
        return err == ENOENT ? 0 : err;  // no player yet
    File& f = guarded.file();
    // Slots count from 1 and the offset is slot times the record size, so the first record's space
    // in the file is skipped.
    for (std::size_t slot = 1; slot <= kPlayerSlots; ++slot) {
        PlayerImage image{};
        std::size_t got = 0;
        const int err = f.read_at(static_cast<std::int64_t>(slot * PlayerRecord::kSize),
                                  image.data(), image.size(), &got);
        if (err == -1) break;  // a shorter file: the rest are free slots
        if (err != 0) return err;
        PlayerRecord r;
        decode(image, r);
        if (r.real_name.empty()) continue;
        LeaguePlayer p;
        p.board = ctx.config.address;
        p.alias = league_text(r.game_name.str(), kLeagueAliasMax);
        if (p.alias.empty()) continue;  // no alias chosen yet
        p.bbs_name = league_text(r.bbs_name.str(), kLeagueBbsNameMax);
        // A placeholder, so that the name is not empty in the standings.
        if (p.bbs_name.empty()) p.bbs_name = "-";
        p.subscribers = r.subscribers;
        p.users = r.users;
        p.money = r.money;
        out.push_back(std::move(p));
    }
    guarded.close();
    // Stable, so players with equal subscribers keep their slot order. A changing order among ties
    // would alter the digest in league_send_board and cause a needless send.
    std::stable_sort(out.begin(), out.end(), [](const LeaguePlayer& a, const LeaguePlayer& b) {
        return a.subscribers > b.subscribers;
    });
    return 0;
}

// 21:1/200 is kept as league/boards/0015000100c80000.zls. Sending, collecting and merging on the
// hub all get the path from here, so they agree on where a board's file is.
std::string board_store(const FtnAddress& a) {
    return "league/boards/" + full_hex(a) + ".zls";
}

// One folder per receiver, because the hub's file has the same name for all its members: for
// 21:1/100 it is 00010064.zlt, and in a shared folder one member's copy would replace another's.
std::string payload_folder(const FtnAddress& to) {
    return "league/out/" + full_hex(to);
}

// Writes `text` as `name` in this board's folder for `to` and queues it; a
// busy flag taken over is noted.
QueueResult hand_to_mailer(const LeagueContext& ctx, LeagueRun& run, const FtnAddress& to,
                           const std::string& name, const std::string& text, int* error) {
    const std::string folder = ctx.path(payload_folder(to));
    if (int err = make_folder(ctx.path("league/out")); err != 0) {
        *error = err;
        return QueueResult::failed;
    }
    if (int err = make_folder(folder); err != 0) {
        *error = err;
        return QueueResult::failed;
    }
    remove_left_temporaries(folder);
    const std::string payload = folder + "/" + name;
    const FlowPlace place = flow_place(ctx.config.outbound, ctx.config.address.zone, to);
    std::string taken_over;
    const QueueResult q = queue_for_mailer(
        place, absolute(payload), [&] { return replace_file(payload, text); }, error, &taken_over);
    if (!taken_over.empty()) note(ctx, run, taken_over);
    return q;
}

// ---- taking one inbound file --------------------------------------------

// Why `file` is not for this board, or empty when it is.
std::string foreign_reason(const LeagueContext& ctx, const LeagueState& st, const LeagueFile& f) {
    const LeagueConfig& c = ctx.config;
    if (f.league != c.league) return "for another league";
    if (!f.to.same_node(c.address)) return "addressed to another board";
    if (c.is_hub()) {
        if (f.kind != LeagueFile::Kind::board) return "not a board's standings";
        // has_member accepts the hub's own address, so that is ruled out first: the hub's own
        // standings come from league_send_board and not from the inbound.
        if (f.from.same_node(c.address) || !c.has_member(f.from))
            return "from a board not in the league";
    } else {
        if (f.kind != LeagueFile::Kind::league) return "not the league's standings";
        if (!f.from.same_node(c.hub)) return "not from the hub";
    }
    // An equal serial is refused too, so the same file delivered twice counts once.
    if (f.serial <= st.last_seen(f.from)) return "older than one already taken";
    return "";
}

}  // namespace

std::string LeagueContext::path(const std::string& name) const {
    return path_in(dir, name);
}

// Accepts eight hex digits, ".zl" in either case and one letter or digit, which makes 12
// characters: 0001006a.zlt. A suffix of a dot and one to three digits brings the longest name to
// 16.
bool is_league_inbound_name(const std::string& name) {
    // A mailer that receives a name already taken adds ".1", ".2", ... to it.
    if (name.size() < 12 || name.size() > 16 || name[8] != '.') return false;
    for (std::size_t i = 0; i < 8; ++i) {
        const char c = name[i];
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    const char z = name[9], l = name[10], x = name[11];
    const bool alnum = (x >= '0' && x <= '9') || (x >= 'a' && x <= 'z') || (x >= 'A' && x <= 'Z');
    if (!((z == 'z' || z == 'Z') && (l == 'l' || l == 'L') && alnum)) return false;
    if (name.size() == 12) return true;
    if (name[12] != '.' || name.size() == 13) return false;
    for (std::size_t i = 13; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// A claim is an inbound name with ".zep" and a process number after it, as in
// 0001006a.zlt.zep4711. Ten digits hold the largest 32-bit number, 4294967295.
bool is_league_claim_name(const std::string& name) {
    const std::size_t at = name.find(".zep");
    if (at == std::string::npos || !is_league_inbound_name(name.substr(0, at))) return false;
    const std::size_t digits = name.size() - at - 4;
    if (digits < 1 || digits > 10) return false;
    for (std::size_t i = at + 4; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

void league_log(const LeagueContext& ctx, const std::string& line) {
    // A log that cannot be written never stops a league step.
    door_log_event(ctx.dir, ctx.now, ctx.who, "league: " + line);
}

LeagueRun league_collect(const LeagueContext& ctx) {
    LeagueRun run;
    std::vector<std::string> names;
    const std::string& inbound = ctx.config.inbound;
    auto wanted = [](const std::string& n) {
        return is_league_inbound_name(n) || is_league_claim_name(n);
    };
    if (int err = list_plain_files(inbound, names, wanted); err != 0) {
        ++run.failed;
        note(ctx, run, "the inbound " + inbound + " cannot be read (" + error_words(err) + ")");
        return run;
    }
    if (names.empty()) return run;  // the usual case: nothing has arrived

    LeagueLock lock(ctx);
    if (lock.error() != 0) {
        ++run.failed;
        note(ctx, run, lock.problem());
        return run;
    }
    // Again under the lock: another node may have taken files meanwhile. A
    // claimed file found now was left by a node that stopped before it was
    // done (claims are made only under the lock), and is taken up again.
    if (list_plain_files(inbound, names, wanted) != 0) names.clear();
    // In the order they arrived: a renamed duplicate ("x.zlt.2") after the
    // file whose name it could not take.
    auto arrival = [](const std::string& n) {
        const std::string arrived = n.substr(0, std::min(n.find(".zep"), n.size()));
        const std::size_t number = arrived.size() > 13 ? std::stoul(arrived.substr(13)) + 1 : 0;
        return std::make_pair(arrived.substr(0, 12), number);
    };
    std::sort(names.begin(), names.end(),
              [&](const std::string& a, const std::string& b) { return arrival(a) < arrival(b); });

    const std::string claim_suffix = ".zep" + std::to_string(current_process_id());
    int kept = 0;
    for (const std::string& listed : names) {
        const bool left_claimed = is_league_claim_name(listed);
        const std::string name = left_claimed ? listed.substr(0, listed.find(".zep")) : listed;
        const std::string arrived = path_in(inbound, listed);
        const std::string claimed = left_claimed ? arrived : arrived + claim_suffix;
        // Renaming claims the file: a second node's rename of the same name
        // finds nothing.
        if (!left_claimed) {
            if (const int err = move_file(arrived, claimed, false); err != 0) {
                if (err == ENOENT) continue;  // gone meanwhile (the mailer's own doing)
                // Left in the inbound, so this board's standings lack it:
                // the sysop must hear of it every time.
                ++run.failed;
                note(ctx, run,
                     name + " in the inbound " + inbound + " cannot be claimed (" +
                         error_words(err) +
                         "); the door's user must be able to rename and "
                         "remove files there");
                continue;
            }
        }
        std::string bytes;
        const int read_err = read_limited(claimed, kLeagueFileMax, bytes);
        LeagueReadResult r;
        if (read_err == EFBIG)
            r.refusal = "too large";
        else if (read_err != 0)
            r.refusal = "unreadable (" + error_words(read_err) + ")";
        else
            r = read_league_file(bytes, ctx.config.key);
        if (r.file) r.refusal = foreign_reason(ctx, lock.state, *r.file);

        if (r.refusal.empty()) {
            const LeagueFile& f = *r.file;
            const std::string store =
                ctx.config.is_hub() ? board_store(f.from) : std::string("league/standings");
            int err = ctx.config.is_hub() ? make_folder(ctx.path("league/boards")) : 0;
            if (err == 0) err = replace_file(ctx.path(store), bytes);
            if (err != 0) {
                // Left claimed in the inbound for the operator; it is not taken.
                ++run.failed;
                note(ctx, run,
                     name + " from " + format_ftn_address(f.from) + " could not be kept (" +
                         error_words(err) + ")");
                continue;
            }
            lock.state.set_seen(f.from, f.serial);
            if (int e = lock.save(); e != 0) {
                ++run.failed;
                note(ctx, run, "the league state cannot be written (" + error_words(e) + ")");
            }
            if (const int e = remove_file(claimed); e != 0 && e != ENOENT) {
                ++run.failed;
                note(ctx, run,
                     "the taken " + listed + (left_claimed ? "" : claim_suffix) +
                         " cannot be removed from the inbound (" + error_words(e) + ")");
            }
            ++run.accepted;
            if (!ctx.config.is_hub()) run.standings_changed = true;
            note(ctx, run,
                 "took " + name + ": " +
                     (f.kind == LeagueFile::Kind::board ? "standings of "
                                                        : "league standings from ") +
                     format_ftn_address(f.from) + " of day " + std::to_string(f.day));
            continue;
        }

        // Moved aside: kept in league/refused under a name of our own, while
        // that folder has room (a flood of bad files cannot fill the disk),
        // else removed. Either way it leaves the inbound now, so it is not
        // refused again at the next collection.
        ++run.refused;
        const std::string here = left_claimed ? listed : listed + claim_suffix;
        const std::string refusal = "refused " + name + " from the inbound (" + r.refusal + ")";
        make_folder(ctx.path("league/refused"));
        std::vector<std::string> refused;
        list_plain_files(ctx.path("league/refused"), refused);
        const std::string aside = "league/refused/" + name + "." +
                                  std::to_string(next_serial(lock.state, ctx.now)) + "." +
                                  std::to_string(++kept);
        bool moved = false;      // a copy or the file itself is in league/refused
        bool still_here = true;  // the claimed file is still in the inbound
        std::string why_not;
        if (refused.size() >= kRefusedKept) {
            why_not = "league/refused already holds " + std::to_string(kRefusedKept) + " files";
        } else if (read_err == 0) {
            const int e = replace_file(ctx.path(aside), bytes);
            moved = e == 0;
            if (!moved) why_not = aside + " cannot be written (" + error_words(e) + ")";
        } else if (const int e = move_file(claimed, ctx.path(aside), false); e == 0) {
            moved = true;
            still_here = false;
        } else {
            // Another file system than the game folder's, or no room.
            why_not = "it cannot be moved to league/refused (" + error_words(e) + ")";
        }
        const std::string outcome = moved ? "moved to " + aside : "removed: " + why_not;
        const int removed = still_here ? remove_file(claimed) : 0;
        if (removed == 0 || removed == ENOENT) {
            note(ctx, run, refusal + ", " + outcome);
        } else {
            ++run.failed;
            note(ctx, run,
                 refusal + ", left as " + here + " (" +
                     (moved ? "moved to " + aside + ", but " : "") +
                     "it cannot be removed: " + error_words(removed) + ")");
        }
        lock.save();
    }
    return run;
}

LeagueRun league_send_board(const LeagueContext& ctx, bool nightly) {
    LeagueRun run;
    const LeagueConfig& c = ctx.config;
    LeagueLock lock(ctx);
    if (lock.error() != 0) {
        ++run.failed;
        note(ctx, run, lock.problem());
        return run;
    }
    LeagueFile f;
    f.kind = LeagueFile::Kind::board;
    f.league = c.league;
    f.from = c.address;
    f.to = c.hub;
    f.day = day_of(ctx.now);
    if (int err = read_board_players(ctx, f.players); err != 0) {
        ++run.failed;
        note(ctx, run, std::string(kPlayerFile) + " cannot be read (" + error_words(err) + ")");
        return run;
    }
    if (f.players.size() > kBoardPlayersMax) f.players.resize(kBoardPlayersMax);
    LeagueBoard b;
    b.address = c.address;
    b.day = f.day;
    b.name = c.board;
    b.players = static_cast<std::int32_t>(f.players.size());
    for (const LeaguePlayer& p : f.players) b.subscribers += p.subscribers;
    f.boards.push_back(b);

    // What the standings say, whatever the day and serial.
    LeagueFile same = f;
    same.day = 0;
    same.boards.front().day = 0;
    const std::string digest = digest_hex(league_file_body(same));
    if (digest == lock.state.sent && !(nightly && lock.state.sent_day != f.day)) {
        // Once a day the nightly step sends them unchanged, with the day;
        // a second run that day has nothing new to send.
        if (nightly)
            run.events.push_back(
                "this board's standings were sent today already and have not changed since: "
                "nothing sent");
        return run;
    }

    f.serial = next_serial(lock.state, ctx.now);
    if (f.serial == 0) {
        ++run.failed;
        note(ctx, run, "no serial number is left for this board's standings");
        return run;
    }
    const std::string text = write_league_file(f, c.key);
    if (text.empty()) {
        ++run.failed;
        note(ctx, run, "the standings could not be signed");
        return run;
    }
    int err = 0;
    if (c.is_hub()) {
        err = make_folder(ctx.path("league/boards"));
        if (err == 0) err = replace_file(ctx.path(board_store(c.address)), text);
    } else {
        const QueueResult q =
            hand_to_mailer(ctx, run, c.hub, node_hex(c.address) + ".zls", text, &err);
        if (q == QueueResult::busy) {
            ++run.busy;
            note(ctx, run,
                 "the mailer is busy with " + format_ftn_address(c.hub) +
                     "; the standings go next time");
            return run;
        }
    }
    if (err != 0) {
        ++run.failed;
        note(ctx, run, "the standings could not be queued (" + error_words(err) + ")");
        return run;
    }
    lock.state.sent = digest;
    lock.state.sent_day = f.day;
    if (int e = lock.save(); e != 0) {
        ++run.failed;
        note(ctx, run, "the league state cannot be written (" + error_words(e) + ")");
    }
    ++run.queued;
    note(ctx, run,
         c.is_hub()
             ? "kept this board's standings (" + std::to_string(f.players.size()) + " players)"
             : "queued this board's standings for " + format_ftn_address(c.hub) + " (" +
                   std::to_string(f.players.size()) + " players)");
    return run;
}

LeagueRun league_merge(const LeagueContext& ctx) {
    LeagueRun run;
    const LeagueConfig& c = ctx.config;
    if (!c.is_hub()) return run;
    LeagueLock lock(ctx);
    if (lock.error() != 0) {
        ++run.failed;
        note(ctx, run, lock.problem());
        return run;
    }
    std::vector<FtnAddress> boards = {c.address};
    for (const FtnAddress& m : c.members)
        if (!m.same_node(c.address)) boards.push_back(m);

    LeagueFile league;
    league.kind = LeagueFile::Kind::league;
    league.league = c.league;
    league.from = c.address;
    league.day = day_of(ctx.now);
    for (const FtnAddress& a : boards) {
        std::string bytes;
        const int err = read_limited(ctx.path(board_store(a)), kLeagueFileMax, bytes);
        if (err == ENOENT) continue;  // nothing from that board yet
        LeagueReadResult r;
        if (err == 0) r = read_league_file(bytes, c.key);
        if (!r.file || r.file->kind != LeagueFile::Kind::board || !r.file->from.same_node(a)) {
            ++run.failed;
            note(ctx, run, "the kept standings of " + format_ftn_address(a) + " do not check");
            continue;
        }
        league.boards.push_back(r.file->boards.front());
        for (LeaguePlayer& p : r.file->players) league.players.push_back(std::move(p));
    }
    std::stable_sort(
        league.boards.begin(), league.boards.end(),
        [](const LeagueBoard& a, const LeagueBoard& b) { return a.subscribers > b.subscribers; });
    std::stable_sort(
        league.players.begin(), league.players.end(),
        [](const LeaguePlayer& a, const LeaguePlayer& b) { return a.subscribers > b.subscribers; });
    if (league.players.size() > kLeaguePlayersMax) league.players.resize(kLeaguePlayersMax);
    if (league.boards.empty()) {
        run.events.push_back("no board's standings are here yet: nothing merged");
        return run;
    }

    league.serial = next_serial(lock.state, ctx.now);
    if (league.serial == 0) {
        ++run.failed;
        note(ctx, run, "no serial number is left for the league's standings");
        return run;
    }
    league.to = c.address;
    const std::string own = write_league_file(league, c.key);
    if (own.empty() || replace_file(ctx.path("league/standings"), own) != 0) {
        ++run.failed;
        note(ctx, run, "the league standings could not be written");
        return run;
    }
    run.standings_changed = true;
    note(ctx, run,
         "merged the standings of " + std::to_string(league.boards.size()) + " boards, " +
             std::to_string(league.players.size()) + " players");
    for (const FtnAddress& m : boards) {
        if (m.same_node(c.address)) continue;
        league.to = m;
        int err = 0;
        const QueueResult q = hand_to_mailer(ctx, run, m, node_hex(c.address) + ".zlt",
                                             write_league_file(league, c.key), &err);
        if (q == QueueResult::busy) {
            ++run.busy;
            note(ctx, run,
                 "the mailer is busy with " + format_ftn_address(m) +
                     "; its standings go next time");
        } else if (q == QueueResult::failed) {
            ++run.failed;
            note(ctx, run,
                 "the standings for " + format_ftn_address(m) + " could not be queued (" +
                     error_words(err) + ")");
        } else {
            ++run.queued;
        }
    }
    if (int e = lock.save(); e != 0) {
        ++run.failed;
        note(ctx, run, "the league state cannot be written (" + error_words(e) + ")");
    }
    return run;
}

LeagueRun league_sign_again(const LeagueContext& ctx, std::string_view new_key) {
    LeagueRun run;
    LeagueLock lock(ctx);
    if (lock.error() != 0) {
        ++run.failed;
        note(ctx, run, lock.problem());
        return run;
    }
    std::vector<std::string> kept = {"league/standings"};
    std::vector<std::string> boards;
    list_plain_files(ctx.path("league/boards"), boards, [](const std::string& n) {
        return n.size() > 4 && n.front() != '.' && n.substr(n.size() - 4) == ".zls";
    });
    for (const std::string& b : boards) kept.push_back("league/boards/" + b);
    int signed_again = 0;
    for (const std::string& name : kept) {
        std::string bytes;
        if (read_limited(ctx.path(name), kLeagueFileMax, bytes) != 0) continue;
        const LeagueReadResult r = read_league_file(bytes, ctx.config.key);
        if (!r.file) continue;  // not ours to vouch for
        const std::string text = write_league_file(*r.file, new_key);
        const int err = text.empty() ? EINVAL : replace_file(ctx.path(name), text);
        if (err != 0) {
            ++run.failed;
            note(ctx, run, name + " cannot be signed with the new key (" + error_words(err) + ")");
            continue;
        }
        ++signed_again;
    }
    note(ctx, run,
         "signed the " + std::to_string(signed_again) + " kept standings again with the new key");
    return run;
}

// Gives nothing when the file is absent, unreadable or too large, does not check with the current
// key, is not a league table, or belongs to another league. After a change of league name the old
// table is therefore ignored until a new one arrives.
std::optional<LeagueFile> league_standings(const LeagueContext& ctx) {
    std::string bytes;
    if (read_limited(ctx.path("league/standings"), kLeagueFileMax, bytes) != 0) return std::nullopt;
    LeagueReadResult r = read_league_file(bytes, ctx.config.key);
    if (!r.file || r.file->kind != LeagueFile::Kind::league || r.file->league != ctx.config.league)
        return std::nullopt;
    // Moved explicitly, because returning a member of a local object would otherwise copy the
    // whole table.
    return std::move(r.file);
}

// Compares the saved top ten with the current one and saves the new list, so a change is reported
// once. Without standings or without the lock it returns an empty change and leaves the saved list
// alone.
TopTenChange league_top_ten_change(const LeagueContext& ctx) {
    TopTenChange change;
    const std::optional<LeagueFile> standings = league_standings(ctx);
    if (!standings) return change;
    LeagueLock lock(ctx);
    if (lock.error() != 0) return change;
    // This board's players among the ten best, best first.
    std::vector<std::string> now;
    // Relies on the rank order league_merge gave the players. The limit of ten applies to the
    // whole league, so this board's list may be shorter or empty.
    for (std::size_t i = 0; i < standings->players.size() && i < 10; ++i)
        if (standings->players[i].board.same_node(ctx.config.address))
            now.push_back(standings->players[i].alias);
    // A reference into the state, so the comparisons have to be finished before top_ten is
    // assigned below.
    const std::vector<std::string>& before = lock.state.top_ten;
    auto has = [](const std::vector<std::string>& v, const std::string& a) {
        return std::find(v.begin(), v.end(), a) != v.end();
    };
    if (now == before) return change;
    // Only the board's best player is looked at each way. With Ann and Bob before and Bob alone
    // now, `left` is Ann and `entered` stays empty, since Bob was already in the list.
    if (!now.empty() && !has(before, now.front())) change.entered = now.front();
    if (!before.empty() && !has(now, before.front())) change.left = before.front();
    // Also reached when neither name was set, for example when two players swapped places, so the
    // next call compares with the new order.
    lock.state.top_ten = now;
    lock.save();
    return change;
}
