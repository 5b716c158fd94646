#include "data/screen_sections.h"

#include "platform/file.h"

namespace {

constexpr std::size_t kMaxLine = 255;

// A screen line is a short string: anything past 255 bytes is cut.
std::string line_cut(std::string_view s) {
    return std::string(s.substr(0, s.size() < kMaxLine ? s.size() : kMaxLine));
}

}  // namespace

std::vector<std::string> screen_section_lines(std::string_view file_text,
                                              std::string_view section) {
    std::vector<std::string> lines = split_lines(file_text);
    std::string marker = "@" + std::string(section);
    std::size_t i = 0;
    while (i < lines.size() && line_cut(lines[i]) != marker) ++i;
    std::vector<std::string> out;
    // The line after the marker is always shown, even when the file ends there
    // (or the marker was never found): that gives one empty line.
    ++i;
    out.push_back(i < lines.size() ? line_cut(lines[i]) : std::string());
    for (++i; i < lines.size(); ++i) {
        if (!lines[i].empty() && lines[i][0] == '@') break;
        out.push_back(line_cut(lines[i]));
    }
    return out;
}
