// Who may play: what the game server makes of a complete RLogin start-up.
//
// The user field holds the board's tag in brackets before the user's name
// ("[HAVEN]Bob Smith"), the other field the board's secret; which field is
// which is the board's `fields` setting. The terminal type names the game
// ("xtrn=ZEP" or "ZEP"). The checks run in this order, the first failing one
// giving the refusal: a tag, a known board, the fields in the board's order,
// an address the board calls from, the secret, a user name, a known game.
#pragma once

#include <cstddef>
#include <string>

#include "front/rlogin.h"
#include "tools/server/server_config.h"

enum class Verdict {
    admitted,
    no_board_tag,
    unknown_board,
    fields_swapped,
    address_not_allowed,
    wrong_secret,
    no_user,
    unknown_game,
};

struct Admission {
    Verdict verdict = Verdict::no_board_tag;
    const BoardConfig* board = nullptr;  ///< from unknown_board's check on
    const GameConfig* game = nullptr;    ///< admitted only
    std::size_t game_index = 0;          ///< into ServerConfig::games
    std::string user;                    ///< the user's name, spaces tidied
    std::string caller_line;             ///< what the caller is told when refused
    std::string log_reason;              ///< what the log says; never the secret
};

/// Judges `startup` from `address` (4 bytes, or 16 when `v6`).
Admission admit(const ServerConfig& config, const RloginStartup& startup,
                const unsigned char* address, bool v6);
