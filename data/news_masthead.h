// The masthead of the daily news (zepnews.asc), shared by the game, which
// starts a new paper on the first run of each day, and the editor, whose game
// reset writes a fresh paper.
#pragma once

#include <array>
#include <cstdint>
#include <string>

/// Lines 2..10 of zepnews.asc for the given date: pipe-coded code page 437
/// text, without line ends. The date line reads month/day/year, month and day
/// padded on the right to two columns.
std::array<std::string, 9> news_masthead_lines(int year, int month, int day);

/// A whole new paper: line 1 the day of the week (0 = Sunday), the masthead,
/// and the empty line 11, each line ended with CR LF.
std::string news_new_paper(int day_of_week, int year, int month, int day);
