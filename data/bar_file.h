// bar.dat: the backroom's wall of talk, the last nine entries of two lines
// each (speaker, then what was said), oldest first, CR LF line ends.
//
// Every node shares the file: reading takes a shared advisory lock, and the
// rotation (drop the oldest entry, keep sixteen lines, add two) reads and
// rewrites the file under one exclusive lock, so two callers talking at once
// both keep their entries. A damaged file (binary junk, long lines, too many
// or too few lines) is read as lines and rotated back into shape. Every
// rewrite goes through the file's journal (data/file_journal.h): a crash
// leaves the old bar or the new one, never new lines over an old tail.
// Operations return 0 or the system's error number.
#pragma once

#include <string>
#include <string_view>
#include <vector>
#include "text/game_files.h"

inline constexpr const char* kBarFileName = game_file::bar;

/// Lines kept from the old file at each rotation, and their longest length.
inline constexpr std::size_t kBarKeptLines = 16;
inline constexpr std::size_t kBarKeptLength = 100;
/// Longest line shown when listening.
inline constexpr std::size_t kBarShownLength = 255;

/// The 18 lines of a new bar: 16 empty lines, then the greeting entry.
std::vector<std::string> bar_initial_lines();

/// The lines after one rotation of `lines`: the first two dropped, the next
/// sixteen kept (each cut to 100 bytes; missing ones empty), then `speaker`
/// and `said`.
std::vector<std::string> bar_rotate(const std::vector<std::string>& lines, std::string_view speaker,
                                    std::string_view said);

/// Creates the bar with its initial lines when the file is missing or empty.
int bar_create_if_missing(const std::string& path);

/// Reads every line of the bar (each cut to 255 bytes). A missing file has no
/// lines.
int bar_read_lines(const std::string& path, std::vector<std::string>& lines);

/// Adds one entry by rotation, creating the file when missing.
int bar_add_entry(const std::string& path, std::string_view speaker, std::string_view said);

/// Replaces the whole bar with `text` under the exclusive lock (the game
/// reset), creating the file when missing.
int bar_replace_all(const std::string& path, const std::string& text);
