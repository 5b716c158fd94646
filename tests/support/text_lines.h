// Text files built line by line, as the tests write drop files and the like.
#pragma once

#include <string>
#include <vector>

/// The lines, each ended by `eol`.
inline std::string join_lines(const std::vector<std::string>& lines,
                              const std::string& eol = "\r\n") {
    std::string out;
    for (const std::string& l : lines) out += l + eol;
    return out;
}
