/*
 * Turns one RLogin start-up into an Admission. admit first decides which of the two user fields
 * carries the tag, because a board's `fields` order is only known once its tag is read; the tagged
 * field then yields the board and the user, the other field the secret. Each failing check leaves
 * at once through refuse, which keeps what was filled in so far. The board and game pointers lead
 * into `config`, so the config must outlive the result and its vectors must not change.
 */
#include "tools/server/admission.h"

#include "text/board_identity.h"

namespace {

// "[TAG]rest": the tag and the rest; false when the field does not start so.
bool split_tag(const std::string& field, std::string& tag, std::string& rest) {
    // "[HAVEN]Bob" has its ']' at 6, giving tag "HAVEN" and rest "Bob". "[]Bob" is refused for its
    // empty tag, but "[A]" passes with an empty rest, which admit refuses further down as no_user
    // if nothing else fails first.
    if (field.size() < 3 || field.front() != '[') return false;
    const std::size_t close = field.find(']');
    if (close == std::string::npos || close == 1) return false;
    tag = field.substr(1, close - 1);
    rest = field.substr(close + 1);
    return true;
}

// Runs of spaces made one, none at either end.
std::string tidy(const std::string& name) {
    std::string out;
    for (char c : name) {
        // A space is dropped at the start or after another space, so at most one can be left at
        // the end for the step below the loop.
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out.push_back(c);
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

Admission refuse(Admission a, Verdict v, std::string caller_line, std::string reason) {
    a.verdict = v;
    a.caller_line = "zep-server: " + std::move(caller_line);
    a.log_reason = std::move(reason);
    return a;
}

}  // namespace

Admission admit(const ServerConfig& config, const RloginStartup& startup,
                const unsigned char* address, bool v6) {
    Admission a;
    // A secret may itself begin like a tag: the field that names a known
    // board whose user comes in that field wins, else the first tagged one
    // tells the refusal.
    std::string client_tag, client_rest, server_tag, server_rest;
    const bool client_tagged = split_tag(startup.client_user, client_tag, client_rest);
    const bool server_tagged = split_tag(startup.server_user, server_tag, server_rest);
    const BoardConfig* by_server = server_tagged ? config.board(server_tag) : nullptr;
    const BoardConfig* by_client = client_tagged ? config.board(client_tag) : nullptr;
    // Keeps this value when neither rule below applies. A client field "[HAVEN]Bob" sent to a
    // secret-first board is thus still taken as the user field and refused as fields_swapped, not
    // as a missing tag.
    bool in_client = client_tagged;
    if (by_server && by_server->secret_first) {
        in_client = false;
    } else if (by_client && !by_client->secret_first) {
        in_client = true;
    } else if (!client_tagged && !server_tagged) {
        return refuse(a, Verdict::no_board_tag, "no board tag before the user name ([TAG]Name).",
                      "no board tag in the start-up");
    }
    const std::string& tag = in_client ? client_tag : server_tag;
    const std::string& rest = in_client ? client_rest : server_rest;
    a.board = config.board(tag);
    if (!a.board) {
        // Only printable characters reach here; a long tag is cut for the log.
        const std::string shown = tag.substr(0, 16);
        return refuse(a, Verdict::unknown_board, "board " + shown + " is not served here.",
                      "unknown board " + shown);
    }
    const BoardConfig& board = *a.board;
    // The user field is the server user when the secret comes first.
    if (in_client == board.secret_first)
        return refuse(a, Verdict::fields_swapped,
                      "board " + board.tag + " sends its RLogin fields in the other order.",
                      "board " + board.tag + " sent the user in the " +
                          (in_client ? "client" : "server") + " user field; its config says " +
                          (board.secret_first ? "fields = secret,user" : "fields = user,secret"));
    if (!board.from.empty()) {
        bool allowed = false;
        for (const AddressRange& r : board.from) allowed = allowed || r.contains(address, v6);
        if (!allowed)
            return refuse(a, Verdict::address_not_allowed,
                          "board " + board.tag + " does not call from this address.",
                          "board " + board.tag + " called from an address not in its from list");
    }
    // The field without the chosen tag is compared whole, brackets and spaces included.
    const std::string& secret = in_client ? startup.server_user : startup.client_user;
    if (!secret_matches(board.secret, secret))
        return refuse(a, Verdict::wrong_secret, "wrong secret for board " + board.tag + ".",
                      "wrong secret for board " + board.tag);
    a.user = tidy(rest);
    if (a.user.empty())
        return refuse(a, Verdict::no_user, "no user name after the board tag.",
                      "board " + board.tag + " sent no user name");
    const std::string code = rlogin_game_code(startup.terminal);
    for (std::size_t i = 0; i < config.games.size(); ++i) {
        // Matching by the pointer that config.game returns gives the index together with the entry
        // and leaves the case rule in one place.
        if (!code.empty() && config.game(code) == &config.games[i]) {
            a.game = &config.games[i];
            a.game_index = i;
        }
    }
    if (!a.game) {
        const std::string shown = startup.terminal.substr(0, 24);
        return refuse(a, Verdict::unknown_game,
                      "the terminal type " + shown + " names no game here (xtrn=CODE).",
                      "no game for terminal type " + shown + " (board " + board.tag + ", user " +
                          a.user + ")");
    }
    a.verdict = Verdict::admitted;
    return a;
}
