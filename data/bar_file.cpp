#include "data/bar_file.h"

#include <cerrno>
#include <cstdint>

#include "platform/file.h"

namespace {

std::string join_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

// Reads the whole open file through the handle that holds the lock (a second
// handle of the same file would not share it).
int read_all(const File& f, std::string& out) {
    int error = 0;
    std::int64_t size = f.size(&error);
    if (size < 0) return error ? error : EIO;
    out.assign(static_cast<std::size_t>(size), '\0');
    if (size == 0) return 0;
    return f.read_at(0, out.data(), out.size());
}

// Rewrites the open file in place: the new text, then the file cut to it.
int rewrite(File& f, const std::string& text) {
    if (int e = f.write_at(0, text.data(), text.size())) return e;
    return f.truncate(static_cast<std::int64_t>(text.size()));
}

}  // namespace

std::vector<std::string> bar_initial_lines() {
    std::vector<std::string> lines(kBarKeptLines);
    lines.push_back("|01- |03Orrin Vask");
    lines.push_back("|09Greetings Fellow Sysops! Good luck!");
    return lines;
}

std::vector<std::string> bar_rotate(const std::vector<std::string>& lines, std::string_view speaker,
                                    std::string_view said) {
    std::vector<std::string> out;
    out.reserve(kBarKeptLines + 2);
    for (std::size_t slot = 0; slot < kBarKeptLines; ++slot) {
        std::size_t i = slot + 2;
        out.push_back(i < lines.size() ? lines[i].substr(0, kBarKeptLength) : std::string());
    }
    out.emplace_back(speaker);
    out.emplace_back(said);
    return out;
}

int bar_create_if_missing(const std::string& path) {
    File f;
    if (int e = f.open(path, File::Mode::create_rw)) return e;
    if (int e = f.lock_exclusive()) return e;
    int error = 0;
    std::int64_t size = f.size(&error);
    int result = size < 0 ? (error ? error : EIO) : 0;
    if (size == 0) result = rewrite(f, join_lines(bar_initial_lines()));
    f.unlock();
    int closed = f.close();
    return result ? result : closed;
}

int bar_read_lines(const std::string& path, std::vector<std::string>& lines) {
    lines.clear();
    if (!file_exists(path)) return 0;
    File f;
    if (int e = f.open(path, File::Mode::read)) return e == ENOENT ? 0 : e;
    if (int e = f.lock_shared()) return e;
    std::string text;
    int result = read_all(f, text);
    f.unlock();
    int closed = f.close();
    if (result) return result;
    for (std::string& line : split_lines(text)) {
        if (line.size() > kBarShownLength) line.resize(kBarShownLength);
        lines.push_back(std::move(line));
    }
    return closed;
}

int bar_add_entry(const std::string& path, std::string_view speaker, std::string_view said) {
    File f;
    if (int e = f.open(path, File::Mode::create_rw)) return e;
    if (int e = f.lock_exclusive()) return e;
    std::string text;
    int result = read_all(f, text);
    if (result == 0) result = rewrite(f, join_lines(bar_rotate(split_lines(text), speaker, said)));
    f.unlock();
    int closed = f.close();
    return result ? result : closed;
}
