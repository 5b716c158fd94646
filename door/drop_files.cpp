#include "door/drop_files.h"

#include <algorithm>
#include <vector>

#include "platform/file.h"
#include "platform/system.h"
#include "text/ascii.h"
#include "text/board_identity.h"

namespace {

// Leaves room for a whole day on top, so the session's minute arithmetic on
// 16-bit values (time plus, midnight) can never overflow.
constexpr std::int32_t kMaxTimeLeft = 32767 - 1440;
// Below this a paged display could not show a page.
constexpr std::int32_t kMinPageLength = 5;
constexpr std::uint8_t kDefaultPageLength = 24;

// A name as the game keeps it: surrounding blanks dropped, cut to 30.
std::string name_field(std::string_view s) {
    return std::string(trim_blanks(cut(trim_blanks(s), kDropNameLength)));
}

// Other text the door only reports (the BBS's name): blanks dropped, cut.
std::string text_field(std::string_view s) {
    return std::string(trim_blanks(cut(trim_blanks(s), 60)));
}

bool is_control(unsigned char c) {
    return (c < 32 && c != '\t') || c == 127;
}

// The lines of a drop file; empty when the text cannot be one.
class Lines {
  public:
    /// Splits the text; false (with the first bad line in `problem`) when
    /// a line is too long or holds a control byte.
    bool split(std::string_view text, DropFileProblem& problem) {
        if (auto eof = text.find('\x1a'); eof != std::string_view::npos) text = text.substr(0, eof);
        std::size_t start = 0;
        for (std::size_t i = 0; i <= text.size(); ++i) {
            const bool end = i == text.size();
            if (!end && text[i] != '\n' && text[i] != '\r') continue;
            if (!(end && start == i)) lines_.push_back(text.substr(start, i - start));
            if (!end && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            start = i + 1;
        }
        for (std::size_t n = 0; n < lines_.size(); ++n) {
            const std::string_view line = lines_[n];
            const bool control = std::any_of(line.begin(), line.end(), [](char c) {
                return is_control(static_cast<unsigned char>(c));
            });
            if (line.size() > kDropLineMaxBytes || control) {
                problem = {static_cast<int>(n + 1),
                           control ? "a control byte in the line"
                                   : "longer than " + std::to_string(kDropLineMaxBytes) + " bytes"};
                return false;
            }
        }
        return true;
    }
    std::size_t count() const { return lines_.size(); }
    /// Line n (1-based); a line past the end reads as empty.
    std::string_view operator[](std::size_t n) const {
        return n >= 1 && n <= lines_.size() ? lines_[n - 1] : std::string_view{};
    }
    /// Line n as a number through parse_int (0 when missing or not a number).
    std::int32_t number(std::size_t n) const { return parse_int(trim_blanks((*this)[n])); }

  private:
    std::vector<std::string_view> lines_;
};

std::int16_t minutes_field(std::int64_t minutes) {
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(minutes, 0, kMaxTimeLeft));
}

std::uint8_t page_length_field(std::int32_t value) {
    return value >= kMinPageLength && value <= 255 ? static_cast<std::uint8_t>(value)
                                                   : kDefaultPageLength;
}

std::uint8_t ansi_field(std::int32_t value) {
    return value == 1 ? 1 : 0;
}

// The port number in "COM1:", "COM1" or "COM10": the digits after the three
// letters, up to the colon. Anything unusable reads as 0 (local).
std::int32_t com_port_field(std::string_view line) {
    line = trim_blanks(line);
    std::int32_t value = 0;
    if (try_parse_int(line, value)) return value;  // a bare "0" or "1"
    if (line.size() <= 3) return 0;
    std::string_view rest = line.substr(3);
    rest = rest.substr(0, rest.find(':'));
    return parse_int(trim_blanks(rest));
}

// Seconds as a whole number or with a decimal part ("3540.00").
std::int32_t seconds_field(std::string_view text) {
    text = trim_blanks(text);
    const std::size_t dot = text.find('.');
    std::int32_t value = 0;
    if (!try_parse_int(text.substr(0, dot), value)) return 0;
    if (dot != std::string_view::npos) {
        std::string_view fraction = text.substr(dot + 1);
        if (!std::all_of(fraction.begin(), fraction.end(),
                         [](char c) { return c >= '0' && c <= '9'; }))
            return 0;
    }
    return value;
}

// Whether line 4 of DOOR32.SYS (the BBS's name and version) names the
// package `name` (upper case).
bool bbs_line_names(std::string_view bbs_line, std::string_view name) {
    return ascii_upper(trim_blanks(bbs_line)).rfind(name, 0) == 0;
}

// One BBS package writes the time left on line 9 in seconds, not minutes.
// Read as minutes, its callers would get sixty times the time the sysop
// gave them.
bool time_line_in_seconds(std::string_view bbs_line) {
    return bbs_line_names(bbs_line, "WWIV");
}

// One package runs socket doors on a loopback socket it proxies to the
// caller: it has decoded telnet on the way in and escapes byte 255 on the
// way out. Telnet spoken by the door there would reach the caller as text,
// and a caller's byte 255 would swallow the key after it.
bool socket_already_decoded(std::string_view bbs_line) {
    return bbs_line_names(bbs_line, "SYNCHRONET") || bbs_line_names(bbs_line, kGameServerBbsName);
}

bool read_door32(const Lines& lines, DropFileInfo& info, DropFileProblem& problem) {
    constexpr std::size_t kLines = 11;
    if (lines.count() < kLines) {
        problem = {static_cast<int>(lines.count() + 1),
                   "missing (the file has " + std::to_string(lines.count()) + " lines of " +
                       std::to_string(kLines) + ")"};
        return false;
    }
    std::int32_t numbers[kLines + 1] = {};
    for (std::size_t n : {1, 2, 3, 5, 8, 9, 10, 11}) {
        if (!try_parse_int(trim_blanks(lines[n]), numbers[n])) {
            problem = {static_cast<int>(n), "not a number"};
            return false;
        }
    }
    info.comm_type =
        numbers[1] >= 0 && numbers[1] <= 255 ? static_cast<std::uint8_t>(numbers[1]) : 255;
    info.comm_handle = numbers[2];
    info.baud = numbers[3];
    info.real_name = name_field(lines[6]);
    info.alias = name_field(lines[7]);
    info.time_left = minutes_field(time_line_in_seconds(lines[4]) ? numbers[9] / 60 : numbers[9]);
    info.ansi_mode = ansi_field(numbers[10]);
    info.local_mode = info.comm_type == 0;
    info.channel = door32_channel(info.comm_type, socket_already_decoded(lines[4]))
                       .value_or(CallerChannel::local);
    info.game_server = bbs_line_names(lines[4], kGameServerBbsName);
    info.node = numbers[11];
    info.bbs_name = text_field(lines[4]);
    return true;
}

void read_door_sys(const Lines& lines, DropFileInfo& info) {
    info.comm_handle = com_port_field(lines[1]);
    info.baud = lines.number(2);
    info.real_name = name_field(lines[10]);
    info.time_left = minutes_field(lines.number(19));
    info.ansi_mode = ascii_upper(trim_blanks(lines[20])) == "GR" ? 1 : 0;
    info.page_length = page_length_field(lines.number(21));
    info.alias = name_field(lines[36]);
    info.local_mode = info.comm_handle == 0;
    info.node = lines.number(4);
}

void read_chain_txt(const Lines& lines, DropFileInfo& info) {
    info.alias = name_field(lines[2]);
    info.real_name = name_field(lines[3]);
    info.page_length = page_length_field(lines.number(10));
    info.ansi_mode = ansi_field(lines.number(14));
    info.local_mode = lines.number(15) == 0;
    info.time_left = minutes_field(seconds_field(lines[16]) / 60);
    info.baud = lines.number(20);
    info.comm_handle = lines.number(21);
    info.bbs_name = text_field(lines[22]);
}

void read_dorinfo(const Lines& lines, DropFileInfo& info) {
    info.comm_handle = com_port_field(lines[4]);
    info.baud = lines.number(5);
    info.real_name =
        name_field(std::string(trim_blanks(lines[7])) + " " + std::string(trim_blanks(lines[8])));
    info.ansi_mode = ansi_field(lines.number(10));
    info.time_left = minutes_field(lines.number(12));
    info.alias = info.real_name;
    info.local_mode = info.comm_handle == 0;
    info.bbs_name = text_field(lines[1]);
}

// DORINFOn.DEF names its node in the file name: a digit, or a letter past 9
// (A = 10). DORINFO.DEF names none.
std::int32_t dorinfo_node(std::string_view path) {
    const std::string upper = ascii_upper(path);
    const std::size_t at = upper.rfind("DORINFO");
    if (at == std::string::npos || at + 8 >= upper.size()) return 0;
    const char c = upper[at + 7];
    if (upper.compare(at + 8, std::string::npos, ".DEF") != 0) return 0;
    if (c >= '1' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return 10 + (c - 'A');
    return 0;
}

}  // namespace

bool drop_file_kind_for(BuildProfile::Kind profile, std::string_view upper_argument,
                        DropFileKind& kind) {
    struct Match {
        std::string_view text;
        DropFileKind kind;
    };
    static constexpr Match kDoor32[] = {{"DOOR32.SYS", DropFileKind::door32_sys}};
    static constexpr Match kDos[] = {{"DOOR.SYS", DropFileKind::door_sys},
                                     {"CHAIN.TXT", DropFileKind::chain_txt},
                                     {"DORINFO", DropFileKind::dorinfo}};
    const auto matches = [&](const auto& table) {
        for (const Match& m : table) {
            if (upper_argument.find(m.text) != std::string_view::npos) {
                kind = m.kind;
                return true;
            }
        }
        return false;
    };
    return profile == BuildProfile::Kind::door32 ? matches(kDoor32) : matches(kDos);
}

namespace {

// The line that names the caller (the game knows a player by it), per kind.
int real_name_line(DropFileKind kind) {
    switch (kind) {
        case DropFileKind::door32_sys:
            return 6;
        case DropFileKind::door_sys:
            return 10;
        case DropFileKind::chain_txt:
            return 3;
        case DropFileKind::dorinfo:
            return 7;
    }
    return 0;
}

}  // namespace

std::uint8_t parse_drop_file(DropFileKind kind, std::string_view text, DropFileInfo& info,
                             DropFileProblem* problem) {
    DropFileProblem unused;
    DropFileProblem& why = problem ? *problem : unused;
    Lines lines;
    if (!lines.split(text, why)) return kDropFileReadError;
    DropFileInfo read;
    switch (kind) {
        case DropFileKind::door32_sys:
            if (!read_door32(lines, read, why)) return kDropFileReadError;
            break;
        case DropFileKind::door_sys:
            read_door_sys(lines, read);
            break;
        case DropFileKind::chain_txt:
            read_chain_txt(lines, read);
            break;
        case DropFileKind::dorinfo:
            read_dorinfo(lines, read);
            break;
    }
    // The game knows a player by the real name: a session without one would
    // mix every such caller into one record.
    if (read.real_name.empty()) {
        why = {real_name_line(kind), "no caller's name"};
        return kDropFileReadError;
    }
    if (read.alias.empty()) read.alias = read.real_name;
    // A DOS-style file's remote caller is served by the emulated FOSSIL driver.
    if (kind != DropFileKind::door32_sys && !read.local_mode) read.channel = CallerChannel::fossil;
    info = read;
    return kDropFileOk;
}

std::uint8_t read_drop_file(DropFileKind kind, const std::string& path, DropFileInfo& info,
                            DropFileProblem* problem) {
    DropFileProblem unused;
    DropFileProblem& why = problem ? *problem : unused;
    // Only a plain file, or a link to one (a BBS may link each node's drop
    // file): a pipe is refused without waiting for a writer, a device could
    // read for ever, and a directory is no drop file.
    File in;
    if (int err = in.open_handed_file(path); err != 0) {
        why = {0, err == kNotRegularFile || err == EISDIR ? "not a plain file" : error_text(err)};
        return kDropFileNotFound;
    }
    int err = 0;
    std::string text(kDropFileMaxBytes + 1, '\0');
    std::size_t got = 0;
    err = in.read_at(0, text.data(), text.size(), &got);
    if (err > 0) {
        why = {0, error_text(err)};
        return kDropFileReadError;
    }
    text.resize(got);
    if (text.size() > kDropFileMaxBytes) {  // larger than any drop file
        why = {0, "larger than " + std::to_string(kDropFileMaxBytes) + " bytes"};
        return kDropFileReadError;
    }
    const std::uint8_t result = parse_drop_file(kind, text, info, &why);
    if (result == kDropFileOk && kind == DropFileKind::dorinfo) info.node = dorinfo_node(path);
    return result;
}
