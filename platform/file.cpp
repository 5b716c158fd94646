#include "platform/file.h"

#include <utility>

// Moving a file hands its handle over; the handle is the platform's (a
// descriptor or a HANDLE), -1 when there is none.
File::File(File&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) {
    other.handle_ = -1;
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::move(other.path_);
        handle_ = other.handle_;
        other.handle_ = -1;
    }
    return *this;
}

std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        std::size_t stop = end;
        // The test against start matters when the text begins with LF: stop is 0 and there is no
        // byte before it.
        if (stop > start && text[stop - 1] == '\r') --stop;
        lines.emplace_back(text.substr(start, stop - start));
        start = end + 1;
    }
    return lines;
}

std::string path_in(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    const char last = dir.back();
    return last == '/' || last == '\\' ? dir + name : dir + "/" + name;
}

// Reads through File, so it serves every platform.
int read_whole_file(const std::string& path, std::string& out) {
    out.clear();
    File f;
    if (int err = f.open(path, File::Mode::read)) return err;
    std::string data;
    char buf[65536];
    std::int64_t offset = 0;
    for (;;) {
        std::size_t got = 0;
        int err = f.read_at(offset, buf, sizeof buf, &got);
        // Appended before err is checked, since the last block comes with -1: 70000 bytes arrive
        // as 65536, then 4464.
        data.append(buf, got);
        offset += static_cast<std::int64_t>(got);
        if (err == -1) break;  // the end of the file
        if (err != 0) return err;
    }
    // Filled only on success; a failed read leaves out empty.
    out.swap(data);
    return 0;
}
