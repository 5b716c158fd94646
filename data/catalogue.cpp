/*
 * Turns the text of a catalogue into entries, entries back into text, and a failed parse into a
 * sentence for the operator. Parsing first splits the whole text into lines, then walks them by
 * index, three per entry, and stops at the first fault. A failed result still carries the count
 * and the entries read so far, which the error sentence uses. The split lines are views into the
 * caller's text; what the result keeps is copied out of them.
 */
#include "data/catalogue.h"

#include <charconv>
#include <limits>

#include "text/ascii.h"

namespace {

// A final line end adds no empty line: "2\r\nA\r\n" gives two lines, "\n" gives one empty line,
// and an empty text gives none.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::size_t stop = end == std::string_view::npos ? text.size() : end;
        std::string_view line = text.substr(start, stop - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// A decimal number with an optional sign and blanks around it; nothing else.
bool parse_number(std::string_view s, long long& out) {
    s = trim_blanks(s);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // The digits must follow at once: from_chars would take a second sign.
    if (s.empty() || s.size() > 18 || s.front() < '0' || s.front() > '9') return false;
    // At most 18 digits remain here, leading zeros included, so neither the conversion nor the
    // negation below can overflow a long long.
    long long value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars stops at the first non-digit without an error, so "12x" is caught only by
    // checking that the end was reached.
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    out = negative ? -value : value;
    return true;
}

bool fits_int32(long long v) {
    return v >= std::numeric_limits<std::int32_t>::min() &&
           v <= std::numeric_limits<std::int32_t>::max();
}

// Takes the partial result by value and changes only the fault fields, so the declared count and
// the finished entries survive.
CatalogueParse fail(CatalogueParse p, CatalogueError error, int line, std::string_view bad = {}) {
    p.error = error;
    p.line = line;
    p.bad_text = std::string(bad);
    return p;
}

}  // namespace

CatalogueParse parse_catalogue(std::string_view text) {
    CatalogueParse result;
    const std::vector<std::string_view> lines = lines_of(text);
    if (lines.empty()) return fail(std::move(result), CatalogueError::no_count, 1);

    long long count = 0;
    if (!parse_number(lines[0], count)) {
        return fail(std::move(result), CatalogueError::bad_count, 1, lines[0]);
    }
    // Stored before the range checks because their messages quote it.
    result.declared_count = count;
    if (count < 0) return fail(std::move(result), CatalogueError::negative_count, 1);
    if (count > kCatalogueCapacity) return fail(std::move(result), CatalogueError::too_many, 1);

    std::size_t at = 1;
    for (long long i = 0; i < count; ++i) {
        if (at + 3 > lines.size()) {
            return fail(std::move(result), CatalogueError::missing_lines,
                        static_cast<int>(lines.size()) + 1);
        }
        CatalogueEntry entry;
        entry.name = std::string(lines[at].substr(0, kCatalogueNameLength));
        long long numbers[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            std::string_view line = lines[at + 1 + k];
            if (!parse_number(line, numbers[k]) || !fits_int32(numbers[k])) {
                return fail(std::move(result), CatalogueError::bad_number,
                            static_cast<int>(at + 2 + k), line);
            }
        }
        entry.limit = static_cast<std::int32_t>(numbers[0]);
        entry.price = static_cast<std::int32_t>(numbers[1]);
        // Reached only when both numbers are good, so `entries` never holds a partial entry.
        result.entries.push_back(std::move(entry));
        at += 3;
    }
    return result;
}

std::string describe_catalogue_error(const CatalogueParse& p, std::string_view file_name) {
    std::string where = std::string(file_name) + ", line " + std::to_string(p.line) + ": ";
    switch (p.error) {
        case CatalogueError::none:
            return {};
        case CatalogueError::no_count:
            return std::string(file_name) +
                   " is empty: the first line must hold the number "
                   "of entries.";
        case CatalogueError::bad_count:
            return where + "the number of entries \"" + p.bad_text + "\" is not a number.";
        case CatalogueError::negative_count:
            return where + "the number of entries (" + std::to_string(p.declared_count) +
                   ") is below zero.";
        case CatalogueError::too_many:
            return where + "the number of entries (" + std::to_string(p.declared_count) +
                   ") is more than " + std::to_string(kCatalogueCapacity) + ".";
        case CatalogueError::missing_lines: {
            const std::size_t n = p.entries.size();
            return std::string(file_name) + " ends after " + std::to_string(n) +
                   (n == 1 ? " complete entry" : " complete entries") +
                   ", but its first line promises " + std::to_string(p.declared_count) + ".";
        }
        case CatalogueError::bad_number:
            return where + "\"" + p.bad_text + "\" is not a whole number in range.";
    }
    return {};
}

// The capacity is not checked here: 51 entries give a text that parse_catalogue refuses as
// too_many.
std::string format_catalogue(const std::vector<CatalogueEntry>& entries) {
    std::string out = std::to_string(entries.size()) + "\r\n";
    for (const CatalogueEntry& e : entries) {
        out += e.name.substr(0, kCatalogueNameLength);
        out += "\r\n";
        out += std::to_string(e.limit);
        out += "\r\n";
        out += std::to_string(e.price);
        out += "\r\n";
    }
    return out;
}
