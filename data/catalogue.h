// The two catalogue files, cputypes.dat (computers) and software.dat (BBS
// software): plain text with a count line, then three lines per entry — the
// name, a limit (megabytes of RAM for a computer, nodes for BBS software) and
// a price in dollars.
//
// Parsing and formatting only; callers do the file I/O. A parse never throws
// and never crashes: a faulty text gives a result that says what was wrong and
// where, so the caller can refuse the file with a clear message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "text/game_files.h"

inline constexpr const char* kCpuCatalogueFile = game_file::cpu_types;
inline constexpr const char* kSoftwareCatalogueFile = game_file::software;

/// Most entries a catalogue holds (the tables of the game are this size).
inline constexpr int kCatalogueCapacity = 50;
/// Longest entry name; longer name lines are cut to this many bytes.
inline constexpr std::size_t kCatalogueNameLength = 20;

struct CatalogueEntry {
    std::string name;        ///< code page 437, at most kCatalogueNameLength bytes
    std::int32_t limit = 0;  ///< max_ram (computers) or max_nodes (software)
    std::int32_t price = 0;  ///< dollars
    bool operator==(const CatalogueEntry&) const = default;
};

enum class CatalogueError {
    none,
    no_count,        ///< the text has no count line at all
    bad_count,       ///< the count line is not a number
    negative_count,  ///< the count is below zero
    too_many,        ///< the count is above kCatalogueCapacity
    missing_lines,   ///< the text ends before the entries the count promises
    bad_number,      ///< a limit or price line is not a 32-bit number
};

struct CatalogueParse {
    CatalogueError error = CatalogueError::none;
    /// 1-based line of the fault (0 when there is none).
    int line = 0;
    /// The count the first line gave (when it was a number).
    long long declared_count = 0;
    /// The offending line as it stood (for bad_count and bad_number).
    std::string bad_text;
    /// The entries read; complete only when ok().
    std::vector<CatalogueEntry> entries;

    bool ok() const { return error == CatalogueError::none; }
};

/// Parses a catalogue text. Lines end in CR LF or LF (a last line without a
/// line end counts); lines after the last entry are ignored. Numbers are
/// decimal with an optional sign; blanks around them are allowed.
CatalogueParse parse_catalogue(std::string_view text);

/// One sentence for the operator naming the file, the line and the fault,
/// e.g. "cputypes.dat, line 4: \"12x\" is not a whole number in range."
/// Empty when ok().
std::string describe_catalogue_error(const CatalogueParse& parse, std::string_view file_name);

/// The canonical text of a catalogue: the count, then per entry the name, the
/// limit and the price, each on its own line ending in CR LF, numbers in plain
/// decimal. Names longer than kCatalogueNameLength are cut.
std::string format_catalogue(const std::vector<CatalogueEntry>& entries);
