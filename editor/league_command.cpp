// zep-config league: the league file and the league's nightly step.
//
//   zep-config league run        collect the inbound, send this board's
//                                standings, and on the hub merge and send
//                                the league's standings to every member
//   zep-config league show       the league file, the key hidden
//   zep-config league new LEAGUE BOARD ADDRESS HUB OUTBOUND INBOUND
//                                writes a new league.cfg (never over one that is there); the key is
//                                read from standard input (never from the command line, where other
//                                users could see it)
//   zep-config league set FIELD VALUE     (FIELD key: only the value "-",
//                                which reads it from standard input)
//   zep-config league member add|remove ADDRESS
#include <cstdio>

#include "editor/league_command.h"
#include "league/league.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/system.h"

namespace {

// Hands `code` straight back so a caller can report and leave in one statement. It writes to
// stderr, which keeps stdout for the events and the printed league file.
int problem(const std::string& sentence, int code) {
    std::fprintf(stderr, "zep-config league: %s\n", sentence.c_str());
    return code;
}

// True means `config` is filled and `code` is untouched, so the caller's kLeagueOk still stands.
// For a missing or broken file the reason has already been printed and `code` set, and the caller
// only has to return it.
bool load(const std::string& dir, LeagueConfig& config, int& code) {
    std::string why;
    switch (load_league_config(path_in(dir, kLeagueConfigName), config, &why)) {
        case LeagueConfigLoad::none:
            code = problem(
                std::string(kLeagueConfigName) + " is not there: this board plays in no league",
                kLeagueUsage);
            return false;
        case LeagueConfigLoad::broken:
            code = problem(std::string(kLeagueConfigName) + " " + why, kLeagueUsage);
            return false;
        case LeagueConfigLoad::loaded:
            return true;
    }
    return false;
}

// The formatted text is parsed back before the disk is touched. If the parser refuses it, the
// command ends with kLeagueUsage and the league.cfg already there stays as it was.
int save(const std::string& dir, const LeagueConfig& config) {
    const std::string text = format_league_config(config);
    std::string why;
    if (!parse_league_config(text, &why)) return problem(why, kLeagueUsage);
    // A non-zero result is the error number shown in the message. It ends in kLeagueFailed, not
    // kLeagueUsage, so a scheduler can tell a disk problem from a wrong command.
    if (int err = replace_private_file(path_in(dir, kLeagueConfigName), text); err != 0)
        return problem(std::string(kLeagueConfigName) + " cannot be written (error " +
                           std::to_string(err) + ")",
                       kLeagueFailed);
    return kLeagueOk;
}

// The key from standard input: typed at a prompt without being shown, or
// piped in.
bool read_key(std::string& key) {
    return read_secret_line("The league key (" + std::to_string(kLeagueKeyMin) + " to " +
                                std::to_string(kLeagueKeyMax) +
                                " characters, not shown as you type), then Enter: ",
                            key) &&
           !key.empty();
}

// Folds one step's result into the exit code shared by all steps. A failure overrides whatever was
// there, while busy is only noted over kLeagueOk: busy then failed gives 1, and failed then busy
// stays 1.
int report(const LeagueRun& run, int& code) {
    for (const std::string& e : run.events) std::printf("%s\n", e.c_str());
    if (run.failed)
        code = kLeagueFailed;
    else if (run.busy && code == kLeagueOk)
        code = kLeagueBusy;
    return code;
}

int run_league(const std::string& dir) {
    LeagueConfig config;
    int code = kLeagueOk;
    if (!load(dir, config, code)) return code;
    const LeagueContext ctx{config, dir, system_clock().now(), {}};
    const LeagueRun collected = league_collect(ctx);
    report(collected, code);
    if (collected.events.empty())
        std::printf("nothing for the league in the inbound %s\n", config.inbound.c_str());
    report(league_send_board(ctx, true), code);
    if (config.is_hub()) report(league_merge(ctx), code);
    std::fflush(stdout);
    return code;
}

// Prints through the same formatter that save uses, but from a copy whose key is replaced by its
// length, for example "(set, 16 characters)".
int show_league(const std::string& dir) {
    LeagueConfig config;
    int code = kLeagueOk;
    if (!load(dir, config, code)) return code;
    LeagueConfig shown = config;
    shown.key = "(set, " + std::to_string(config.key.size()) + " characters)";
    std::fputs(format_league_config(shown).c_str(), stdout);
    std::printf("# this board %s\n", config.is_hub() ? "runs the hub" : "is a member");
    return kLeagueOk;
}

int set_field(LeagueConfig& c, const std::string& field, std::string value) {
    if (field == "key" && value != "-")
        return problem(
            "the key is never taken from the command line, where other users of the machine "
            "and the shell's history see it: run \"zep-config league set key -\" and type it, "
            "or give it on standard input",
            kLeagueUsage);
    if (field == "key" && !read_key(value))
        return problem("no key on standard input", kLeagueUsage);
    if (field == "member")
        return problem("members are changed with \"member add|remove\"", kLeagueUsage);
    if (const std::string why = check_league_field(field, value); !why.empty())
        return problem(field + " " + why, kLeagueUsage);
    if (field == "league")
        c.league = value;
    else if (field == "board")
        c.board = value;
    else if (field == "address")
        c.address = *parse_ftn_address(value);
    else if (field == "hub")
        c.hub = *parse_ftn_address(value);
    else if (field == "outbound")
        c.outbound = value;
    else if (field == "inbound")
        c.inbound = value;
    else
        c.key = value;
    return kLeagueOk;
}

}  // namespace

int league_command(const std::vector<std::string>& args) {
    const std::string dir;  // the game folder is the working directory
    const std::string what = args.empty() ? "" : args[0];
    if (what == "run" && args.size() == 1) return run_league(dir);
    if (what == "show" && args.size() == 1) return show_league(dir);
    if (what == "new" && args.size() == 7) {
        // Another league's file (its members, its key) is never written over.
        if (file_exists(path_in(dir, kLeagueConfigName)))
            return problem(std::string(kLeagueConfigName) +
                               " is already there: change it with \"set\" and \"member\"",
                           kLeagueUsage);
        LeagueConfig c;
        static const char* fields[] = {"league", "board", "address", "hub", "outbound", "inbound"};
        for (int i = 0; i < 6; ++i)
            if (int code = set_field(c, fields[i], args[static_cast<std::size_t>(i) + 1]);
                code != kLeagueOk)
                return code;
        if (int code = set_field(c, "key", "-"); code != kLeagueOk) return code;
        return save(dir, c);
    }
    if (what == "set" && args.size() == 3) {
        LeagueConfig c;
        int code = kLeagueOk;
        if (!load(dir, c, code)) return code;
        const LeagueConfig before = c;
        if (int e = set_field(c, args[1], args[2]); e != kLeagueOk) return e;
        if (args[1] != "key" || c.key == before.key) return save(dir, c);
        // The standings this board keeps were checked with the old key; they
        // are signed again with the new one, and back should the file not be
        // written.
        const LocalTime now = system_clock().now();
        if (report(league_sign_again(LeagueContext{before, dir, now, {}}, c.key), code) !=
            kLeagueOk) {
            // The key stays the old one, and so do the files signed anew.
            league_sign_again(LeagueContext{c, dir, now, {}}, before.key);
            std::fprintf(stderr, "zep-config league: the key is not changed\n");
            return code;
        }
        const int saved = save(dir, c);
        if (saved != kLeagueOk) league_sign_again(LeagueContext{c, dir, now, {}}, before.key);
        return saved;
    }
    if (what == "member" && args.size() == 3 && (args[1] == "add" || args[1] == "remove")) {
        LeagueConfig c;
        int code = kLeagueOk;
        if (!load(dir, c, code)) return code;
        const auto a = parse_ftn_address(args[2]);
        if (!a) return problem(args[2] + " is not an address like 21:1/100", kLeagueUsage);
        std::vector<FtnAddress> kept;
        for (const FtnAddress& m : c.members)
            if (!m.same_node(*a)) kept.push_back(m);
        if (args[1] == "add") kept.push_back(*a);
        c.members = kept;
        return save(dir, c);
    }
    std::fprintf(stderr, "usage: zep-config league %s\n", kLeagueCommandArguments);
    return kLeagueUsage;
}
