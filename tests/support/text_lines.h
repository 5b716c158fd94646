// Text files built line by line, as the tests write drop files and the like,
// and read back, as the tests read the door log.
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

/// The door log's lines without their time stamps ("2026-12-25 21:04:07 ").
inline std::vector<std::string> log_events(const std::string& log) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(start, end - start);
        out.push_back(line.size() > 20 ? line.substr(20) : line);
        start = end + 1;
    }
    return out;
}
