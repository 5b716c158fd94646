#include "data/bar_file.h"

#include <cerrno>
#include <cstdint>

#include "data/file_journal.h"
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

// Rewrites the open file in place (the nodes' lock lives on it) as one
// change: the new text, then the file cut to it, through the file's journal,
// so a crash between the two never leaves new lines over an old tail.
int rewrite(GuardedFile& f, const std::string& text) {
    return f.write_parts({{0, text}}, static_cast<std::int64_t>(text.size()));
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
    GuardedFile f;
    if (int e = f.open(path, File::Mode::create_rw, true)) return e;
    int error = 0;
    std::int64_t size = f.file().size(&error);
    int result = size < 0 ? (error ? error : EIO) : 0;
    if (size == 0) result = rewrite(f, join_lines(bar_initial_lines()));
    int closed = f.close();
    return result ? result : closed;
}

int bar_read_lines(const std::string& path, std::vector<std::string>& lines) {
    lines.clear();
    if (!file_exists(path)) return 0;
    GuardedFile f;
    if (int e = f.open(path, File::Mode::read, false)) return e == ENOENT ? 0 : e;
    std::string text;
    int result = read_all(f.file(), text);
    int closed = f.close();
    if (result) return result;
    for (std::string& line : split_lines(text)) {
        if (line.size() > kBarShownLength) line.resize(kBarShownLength);
        lines.push_back(std::move(line));
    }
    return closed;
}

int bar_add_entry(const std::string& path, std::string_view speaker, std::string_view said) {
    GuardedFile f;
    if (int e = f.open(path, File::Mode::create_rw, true)) return e;
    std::string text;
    int result = read_all(f.file(), text);
    if (result == 0) result = rewrite(f, join_lines(bar_rotate(split_lines(text), speaker, said)));
    int closed = f.close();
    return result ? result : closed;
}

int bar_replace_all(const std::string& path, const std::string& text) {
    return rewrite_guarded_file(path, text);
}
