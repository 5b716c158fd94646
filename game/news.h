// The daily news: zepnews.asc (today's paper) and zepnews.old (yesterday's).
//
// Line 1 of a paper is the day of the week it was started on, lines 2..10
// the masthead, line 11 empty, then the items. Several nodes share the paper,
// so appending and starting a paper run under an exclusive advisory lock on
// it, each as one change through its journal (zepnews.asc.jnl), which a
// crash or a power cut cannot tear.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include "text/game_files.h"

inline constexpr const char* kNewsFileName = game_file::news;
inline constexpr const char* kOldNewsFileName = game_file::old_news;

/// Starts a new paper when zepnews.asc is missing or belongs to another day
/// of the week. A first line that is not a number is fatal.
void check_news_day();

/// Copies zepnews.asc (when it exists) to zepnews.old, then writes a new
/// zepnews.asc: today's day number, the masthead and an empty line.
void start_news_file();

/// Appends one line (and a line end) to zepnews.asc. A paper that is
/// missing or empty is started first (day number, masthead, empty line).
void news_append_line(std::string_view line);

/// Appends one news item: its lines and the closing empty line, in one write
/// under one lock, so no other node's news comes between them and a crash
/// leaves the whole item or none of it. A missing or empty paper is started
/// first, as for news_append_line.
void news_append_item(std::initializer_list<std::string_view> lines);

/// Shows today's paper, then offers yesterday's: (C)ontinue or (Y)esterday.
/// Sets last_key to 'C' or 'Y'.
void view_news();

/// The player's one line in the news: "|05<alias> |13says|15:|07", the line,
/// and an empty line. An empty answer or a single space adds nothing.
void make_announcement();

/// Pages a text file to the caller, skipping its first line: a pause every 22
/// lines, "P" pauses at once, "S" stops.
void show_text_file(const std::string& path);
