#include "data/file_journal.h"

#include <cerrno>
#include <string_view>

namespace {

constexpr std::string_view kMagic = "ZEPJNL01";

std::uint64_t checksum(std::string_view bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Reads the journal's numbers in order; `ok` turns false past its end.
struct Reader {
    std::string_view data;
    std::size_t at = 0;
    bool ok = true;
    std::uint64_t take(int bytes) {
        if (data.size() - at < static_cast<std::size_t>(bytes)) {
            ok = false;
            return 0;
        }
        std::uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(data[at + i])) << (8 * i);
        at += static_cast<std::size_t>(bytes);
        return v;
    }
};

struct Journal {
    std::int64_t old_size = 0;
    std::vector<FilePart> parts;  // the old bytes
};

std::string encode_journal(const Journal& j) {
    std::string out(kMagic);
    put(out, static_cast<std::uint64_t>(j.old_size), 8);
    put(out, j.parts.size(), 4);
    for (const FilePart& p : j.parts) {
        put(out, static_cast<std::uint64_t>(p.offset), 8);
        put(out, p.bytes.size(), 4);
        out += p.bytes;
    }
    put(out, checksum(out), 8);
    return out;
}

// False for a journal that is cut short or otherwise not whole.
bool decode_journal(std::string_view data, Journal& j) {
    if (data.size() < kMagic.size() + 8 + 4 + 8 || data.substr(0, kMagic.size()) != kMagic)
        return false;
    std::string_view body = data.substr(0, data.size() - 8);
    Reader sum{data, data.size() - 8};
    if (sum.take(8) != checksum(body)) return false;
    Reader r{body, kMagic.size()};
    j.old_size = static_cast<std::int64_t>(r.take(8));
    std::uint64_t count = r.take(4);
    j.parts.clear();
    for (std::uint64_t i = 0; r.ok && i < count; ++i) {
        FilePart p;
        p.offset = static_cast<std::int64_t>(r.take(8));
        std::uint64_t length = r.take(4);
        if (!r.ok || body.size() - r.at < length) return false;
        p.bytes.assign(body.substr(r.at, static_cast<std::size_t>(length)));
        r.at += static_cast<std::size_t>(length);
        j.parts.push_back(std::move(p));
    }
    return r.ok && r.at == body.size() && j.old_size >= 0;
}

int file_size(const File& f, std::int64_t& size) {
    int err = 0;
    size = f.size(&err);
    return size < 0 ? (err != 0 ? err : EIO) : 0;
}

// Puts the old bytes of `j` back into `f`: each part that differs from what
// it held is written again, then the old size. Parts that already hold
// their old bytes are not written, so a change that a full disk refused is
// undone without needing the room it could not get.
int restore(File& f, const Journal& j) {
    for (auto it = j.parts.rbegin(); it != j.parts.rend(); ++it) {
        std::string now(it->bytes.size(), '\0');
        if (!now.empty() && f.read_at(it->offset, now.data(), now.size()) == 0 && now == it->bytes)
            continue;
        if (int e = f.write_at(it->offset, it->bytes.data(), it->bytes.size())) return e;
    }
    std::int64_t size = 0;
    if (int e = file_size(f, size)) return e;
    if (size != j.old_size) {
        if (int e = f.truncate(j.old_size)) return e;
    }
    return f.sync();
}

int remove_journal(const std::string& journal) {
    int e = remove_file(journal);
    if (e != 0 && e != ENOENT) return e;
    return sync_folder_of(journal);
}

}  // namespace

std::string journal_path_for(const std::string& path) {
    return path + ".jnl";
}

int roll_back_interrupted_change(File& file, const std::string& path) {
    const std::string journal = journal_path_for(path);
    if (!file_exists(journal)) return 0;
    std::string data;
    if (int e = read_whole_file(journal, data)) return e == ENOENT ? 0 : e;
    Journal j;
    // A journal that is not whole was cut short while it was written: the
    // file itself was not touched yet.
    if (decode_journal(data, j)) {
        if (int e = restore(file, j)) return e;
    }
    return remove_journal(journal);
}

GuardedFile::~GuardedFile() {
    close();
}

int GuardedFile::open(const std::string& path, File::Mode mode, bool exclusive) {
    close();
    path_ = path;
    if (int e = file_.open(path, mode)) return e;
    if (int e = exclusive ? file_.lock_exclusive() : file_.lock_shared()) return e;
    if (!file_exists(journal_path_for(path))) return 0;
    // A change was interrupted. Whoever made it held the exclusive lock and
    // is gone; rolling it back needs that lock and a handle that writes.
    if (!exclusive || mode == File::Mode::read || mode == File::Mode::append) {
        file_.unlock();
        if (int e = file_.open(path, File::Mode::read_write)) return e;
        if (int e = file_.lock_exclusive()) return e;
    }
    return roll_back_interrupted_change(file_, path);
}

int GuardedFile::write_parts(const std::vector<FilePart>& parts, std::int64_t new_size) {
    Journal j;
    if (int e = file_size(file_, j.old_size)) return e;
    for (const FilePart& p : parts) {
        FilePart old;
        old.offset = p.offset;
        if (p.offset < j.old_size) {
            std::int64_t room = j.old_size - p.offset;
            std::size_t n = static_cast<std::size_t>(
                room < static_cast<std::int64_t>(p.bytes.size()) ? room : p.bytes.size());
            old.bytes.assign(n, '\0');
            if (int e = file_.read_at(p.offset, old.bytes.data(), n)) return e < 0 ? EIO : e;
        }
        j.parts.push_back(std::move(old));
    }

    const std::string journal = journal_path_for(path_);
    {
        File jf;
        const std::string image = encode_journal(j);
        int e = jf.open(journal, File::Mode::truncate_rw);
        if (e == 0) e = jf.write_at(0, image.data(), image.size());
        if (e == 0) e = jf.sync();
        int closed = jf.close();
        if (e == 0) e = closed;
        if (e == 0) e = sync_folder_of(journal);
        if (e != 0) {
            // The file itself was not touched yet.
            remove_file(journal);
            return e;
        }
    }

    int err = 0;
    for (const FilePart& p : parts) {
        if ((err = file_.write_at(p.offset, p.bytes.data(), p.bytes.size())) != 0) break;
    }
    if (err == 0 && new_size >= 0) err = file_.truncate(new_size);
    if (err == 0) err = file_.sync();
    if (err != 0) {
        if (restore(file_, j) == 0) remove_journal(journal);
        return err;
    }
    return remove_journal(journal);
}

int GuardedFile::close() {
    if (!file_.is_open()) return 0;
    file_.unlock();
    return file_.close();
}
