// The score bulletin as a web page: zepscore.json read back and shown as an
// HTML table that needs no script. Written by `zep-config bulletins` as
// zepscore.html, and served by the browser door at /scores.
//
// Every text from the file (aliases and board names are the players' own)
// reaches the page escaped, as text, never as markup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "text/game_files.h"

inline constexpr const char* kBulletinHtmlName = game_file::bulletin_html;

/// One board of zepscore.json.
struct ScoreBoardRow {
    std::int64_t rank = 0;
    std::string alias, bbs;  // UTF-8
    std::int64_t users = 0, subscribers = 0, nodes = 0;
};

struct ScoreBoard {
    std::string written;  // as the file gives it, "2027-01-03T23:59:00"
    std::vector<ScoreBoardRow> rows;
};

/// Reads the text of zepscore.json; nothing when it is not JSON of that
/// shape (members it does not know are passed over).
std::optional<ScoreBoard> read_score_json(std::string_view json);

/// The page (UTF-8 HTML) for a score board.
std::string score_page_html(const ScoreBoard& board);

/// `text` with &, <, >, " and ' written as character references.
std::string html_escaped(std::string_view text);
