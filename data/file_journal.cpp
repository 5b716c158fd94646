#include "data/file_journal.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "data/door_log.h"
#include "platform/clock.h"
#include "platform/folder.h"

namespace {

constexpr std::string_view kMagic = "ZEPJNL02";
constexpr std::string_view kMagicV1 = "ZEPJNL01";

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
struct JournalReader {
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
    std::string_view bytes(std::uint64_t n) {
        if (!ok || data.size() - at < n) {
            ok = false;
            return {};
        }
        std::string_view v = data.substr(at, static_cast<std::size_t>(n));
        at += static_cast<std::size_t>(n);
        return v;
    }
};

// One stretch of the file the change writes or cuts: what it held, and what
// the change's writes put there (both zero past the file's end then).
struct Region {
    std::int64_t offset = 0;
    std::string old_bytes, new_bytes;
};

struct Journal {
    int version = 2;
    std::string name;  // the file's last path part
    std::int64_t old_size = 0, new_size = 0;
    std::vector<Region> regions;
    std::vector<FilePart> v1_parts;  // an earlier layout's old bytes
};

std::string base_name(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string encode_journal(const Journal& j) {
    std::string out(kMagic);
    put(out, j.name.size(), 2);
    out += j.name;
    put(out, static_cast<std::uint64_t>(j.old_size), 8);
    put(out, static_cast<std::uint64_t>(j.new_size), 8);
    put(out, j.regions.size(), 4);
    for (const Region& r : j.regions) {
        put(out, static_cast<std::uint64_t>(r.offset), 8);
        put(out, r.old_bytes.size(), 4);
        out += r.old_bytes;
        out += r.new_bytes;
    }
    put(out, checksum(out), 8);
    return out;
}

// False for a journal that is cut short or otherwise not whole.
bool decode_journal(std::string_view data, Journal& j) {
    if (data.size() < kMagic.size() + 8) return false;
    const std::string_view magic = data.substr(0, kMagic.size());
    if (magic != kMagic && magic != kMagicV1) return false;
    std::string_view body = data.substr(0, data.size() - 8);
    JournalReader sum{data, data.size() - 8};
    if (sum.take(8) != checksum(body)) return false;
    JournalReader r{body, kMagic.size()};
    j = Journal{};
    if (magic == kMagicV1) {
        j.version = 1;
        j.old_size = static_cast<std::int64_t>(r.take(8));
        const std::uint64_t count = r.take(4);
        for (std::uint64_t i = 0; r.ok && i < count; ++i) {
            FilePart p;
            p.offset = static_cast<std::int64_t>(r.take(8));
            p.bytes.assign(r.bytes(r.take(4)));
            j.v1_parts.push_back(std::move(p));
        }
        return r.ok && r.at == body.size() && j.old_size >= 0;
    }
    j.name.assign(r.bytes(r.take(2)));
    j.old_size = static_cast<std::int64_t>(r.take(8));
    j.new_size = static_cast<std::int64_t>(r.take(8));
    const std::uint64_t count = r.take(4);
    for (std::uint64_t i = 0; r.ok && i < count; ++i) {
        Region g;
        g.offset = static_cast<std::int64_t>(r.take(8));
        const std::uint64_t length = r.take(4);
        g.old_bytes.assign(r.bytes(length));
        g.new_bytes.assign(r.bytes(length));
        if (g.offset < 0) return false;
        j.regions.push_back(std::move(g));
    }
    return r.ok && r.at == body.size() && j.old_size >= 0 && j.new_size >= 0;
}

int file_size(const File& f, std::int64_t& size) {
    int err = 0;
    size = f.size(&err);
    return size < 0 ? (err != 0 ? err : EIO) : 0;
}

// Reads `n` bytes at `offset`, zeros past the end of the file.
int read_or_zeros(const File& f, std::int64_t offset, std::size_t n, std::string& out) {
    out.assign(n, '\0');
    std::size_t got = 0;
    int e = f.read_at(offset, out.data(), n, &got);
    return e > 0 ? e : 0;
}

// The journal of the change `parts` + `new_size` would make to `f`.
int journal_of_change(const File& f, const std::string& path, const std::vector<FilePart>& parts,
                      std::int64_t new_size, Journal& j) {
    j = Journal{};
    j.name = base_name(path);
    if (int e = file_size(f, j.old_size)) return e;
    std::int64_t written_end = j.old_size;
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (const FilePart& p : parts) {
        if (p.offset < 0) return EINVAL;
        if (p.bytes.empty()) continue;
        const std::int64_t end = p.offset + static_cast<std::int64_t>(p.bytes.size());
        spans.emplace_back(p.offset, end);
        written_end = std::max(written_end, end);
    }
    j.new_size = new_size >= 0 ? new_size : written_end;
    if (j.new_size != j.old_size)
        spans.emplace_back(std::min(j.old_size, j.new_size), std::max(j.old_size, j.new_size));
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<std::int64_t, std::int64_t>> merged;
    for (const auto& s : spans) {
        if (!merged.empty() && s.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, s.second);
        else
            merged.push_back(s);
    }
    for (const auto& m : merged) {
        Region g;
        g.offset = m.first;
        const auto n = static_cast<std::size_t>(m.second - m.first);
        if (int e = read_or_zeros(f, g.offset, n, g.old_bytes)) return e;
        g.new_bytes = g.old_bytes;
        for (const FilePart& p : parts) {
            const std::int64_t from = std::max(p.offset, g.offset);
            const std::int64_t to =
                std::min(p.offset + static_cast<std::int64_t>(p.bytes.size()), m.second);
            for (std::int64_t at = from; at < to; ++at)
                g.new_bytes[static_cast<std::size_t>(at - g.offset)] =
                    p.bytes[static_cast<std::size_t>(at - p.offset)];
        }
        j.regions.push_back(std::move(g));
    }
    return 0;
}

enum class Standing { changed, unchanged, between, foreign };

// How the file stands against the change its journal records.
int standing_of(const File& f, const Journal& j, Standing& out) {
    std::int64_t size = 0;
    if (int e = file_size(f, size)) return e;
    std::int64_t highest = std::max(j.old_size, j.new_size);
    for (const Region& g : j.regions)
        highest = std::max(highest, g.offset + static_cast<std::int64_t>(g.new_bytes.size()));
    bool as_new = size == j.new_size, as_old = size == j.old_size;
    bool between = size >= std::min(j.old_size, j.new_size) && size <= highest;
    for (const Region& g : j.regions) {
        if (!between && !as_new && !as_old) break;
        const std::int64_t end =
            std::min(size, g.offset + static_cast<std::int64_t>(g.old_bytes.size()));
        if (end <= g.offset) continue;
        std::string now;
        if (int e = read_or_zeros(f, g.offset, static_cast<std::size_t>(end - g.offset), now))
            return e;
        for (std::size_t i = 0; i < now.size(); ++i) {
            const std::int64_t at = g.offset + static_cast<std::int64_t>(i);
            // Past the new size the finished change holds nothing, so a byte
            // there is the change still on its way.
            const char final_byte = at < j.new_size ? g.new_bytes[i] : '\0';
            if (now[i] != final_byte) as_new = false;
            if (now[i] != g.old_bytes[i]) as_old = false;
            if (now[i] != g.old_bytes[i] && now[i] != g.new_bytes[i]) between = false;
        }
    }
    out = as_new    ? Standing::changed
          : as_old  ? Standing::unchanged
          : between ? Standing::between
                    : Standing::foreign;
    return 0;
}

// Puts the old bytes of `j` back into `f`, then its old size, and syncs.
// Regions that already hold their old bytes are not written, so a change
// that a full disk refused is undone without needing the room it could not
// get.
int restore(File& f, const Journal& j) {
    std::int64_t size = 0;
    if (int e = file_size(f, size)) return e;
    for (const Region& g : j.regions) {
        const std::int64_t end =
            std::min(j.old_size, g.offset + static_cast<std::int64_t>(g.old_bytes.size()));
        if (end <= g.offset) continue;
        const auto n = static_cast<std::size_t>(end - g.offset);
        std::string now;
        if (int e = read_or_zeros(f, g.offset, n, now)) return e;
        if (g.offset + static_cast<std::int64_t>(n) <= size &&
            std::string_view(now) == std::string_view(g.old_bytes).substr(0, n))
            continue;
        if (int e = f.write_at(g.offset, g.old_bytes.data(), n)) return e;
    }
    for (auto it = j.v1_parts.rbegin(); it != j.v1_parts.rend(); ++it) {
        std::string now(it->bytes.size(), '\0');
        if (!now.empty() && f.read_at(it->offset, now.data(), now.size()) == 0 && now == it->bytes)
            continue;
        if (int e = f.write_at(it->offset, it->bytes.data(), it->bytes.size())) return e;
    }
    if (int e = file_size(f, size)) return e;
    if (size != j.old_size) {
        if (int e = f.truncate(j.old_size)) return e;
    }
    return f.sync();
}

// Empties an open journal down to its tag. Not synced: a journal that comes
// back after a power cut records a change the file already holds, or one
// already rolled back.
int empty_journal(File& jf) {
    std::int64_t size = 0;
    if (int e = file_size(jf, size)) return e;
    if (size == static_cast<std::int64_t>(kMagic.size())) return 0;
    std::string tag;
    if (size > static_cast<std::int64_t>(kMagic.size()) &&
        read_or_zeros(jf, 0, kMagic.size(), tag) == 0 && tag == kMagic)
        return jf.truncate(static_cast<std::int64_t>(kMagic.size()));
    if (int e = jf.write_at(0, kMagic.data(), kMagic.size())) return e;
    return jf.truncate(static_cast<std::int64_t>(kMagic.size()));
}

void default_report(const std::string& folder, const std::string& event) {
    door_log_event(folder, system_clock().now(), DoorLogCaller{}, event);
}

void (*journal_report)(const std::string&, const std::string&) = default_report;

// Moves a journal that does not belong to `path` out of the way, untouched,
// under the first name no journal set aside before holds, and says so.
int set_aside(const std::string& path, const std::string& why) {
    const std::string journal = journal_path_for(path);
    std::string bad;
    int e = EEXIST;
    for (int n = 1; e == EEXIST && n <= kMostSetAsideJournals; ++n)
        e = move_file(journal, bad = set_aside_journal_path_for(path, n), false);
    if (e != 0) return e;
    journal_report(folder_of(path), base_name(journal) + " " + why + ": set aside as " +
                                        base_name(bad) + ", " + base_name(path) + " left as it is");
    return sync_folder_of(journal);
}

}  // namespace

std::string journal_path_for(const std::string& path) {
    return path + ".jnl";
}

std::string set_aside_journal_path_for(const std::string& path, int n) {
    return journal_path_for(path) + ".bad" + (n > 1 ? "-" + std::to_string(n) : std::string());
}

std::vector<std::string> set_aside_journals_of(const std::string& path) {
    std::vector<std::string> found;
    for (int n = 1; n <= kMostSetAsideJournals; ++n) {
        std::string bad = set_aside_journal_path_for(path, n);
        if (file_exists(bad)) found.push_back(std::move(bad));
    }
    return found;
}

void set_journal_report(void (*report)(const std::string& folder, const std::string& event)) {
    journal_report = report != nullptr ? report : default_report;
}

bool journal_pending(const std::string& path) {
    File jf;
    const int e = jf.open_no_follow(journal_path_for(path), false);
    if (e == ENOENT) return false;
    if (e != 0) return true;
    std::int64_t size = 0;
    return file_size(jf, size) != 0 || size != static_cast<std::int64_t>(kMagic.size());
}

int roll_back_interrupted_change(File& file, const std::string& path) {
    const std::string journal = journal_path_for(path);
    File jf;
    int e = jf.open_no_follow(journal, false);
    if (e == ENOENT) return 0;
    if (e == ELOOP || e == EINVAL) return set_aside(path, "is not a regular file");
    if (e != 0) return e;
    std::int64_t size = 0;
    if (int se = file_size(jf, size)) return se;
    if (size == static_cast<std::int64_t>(kMagic.size())) return 0;
    std::string data;
    if (int re = read_or_zeros(jf, 0, static_cast<std::size_t>(size), data)) return re;
    Journal j;
    // A journal that is not whole was cut short while it was written: the
    // file itself was not touched yet.
    if (decode_journal(data, j)) {
        Standing standing = Standing::between;
        if (j.version >= 2) {
            if (j.name != base_name(path)) {
                jf.close();
                return set_aside(path, "belongs to " + j.name);
            }
            if (int ee = standing_of(file, j, standing)) return ee;
        }
        switch (standing) {
            case Standing::foreign:
                jf.close();
                return set_aside(path, "does not match " + base_name(path));
            case Standing::changed:
            case Standing::unchanged:
                // Whole as it stands; what reads so must be on the disk
                // before the journal goes.
                if (int ee = file.sync()) return ee;
                break;
            case Standing::between:
                if (int ee = restore(file, j)) return ee;
                break;
        }
    }
    if (int ee = empty_journal(jf)) return ee;
    if (int ee = jf.sync()) return ee;
    // The journal's entry may never have been synced by the one who made it.
    return sync_folder_of(journal);
}

GuardedFile::~GuardedFile() {
    close();
}

int GuardedFile::open(const std::string& path, File::Mode mode, bool exclusive) {
    close();
    path_ = path;
    if (int e = file_.open(path, mode)) return e;
    if (int e = exclusive ? file_.lock_exclusive() : file_.lock_shared()) return e;
    if (!journal_pending(path)) return 0;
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
    if (int e = journal_of_change(file_, path_, parts, new_size, j)) return e;
    if (j.regions.empty()) return 0;

    const std::string journal = journal_path_for(path_);
    File jf;
    bool made_journal = false;
    {
        const std::string image = encode_journal(j);
        bool created = false;
        std::int64_t before = 0;
        int e = jf.open_no_follow(journal, true, &created);
        if (e == 0) e = file_size(jf, before);
        if (e == 0) e = jf.write_at(0, image.data(), image.size());
        if (e == 0 && before > static_cast<std::int64_t>(image.size()))
            e = jf.truncate(static_cast<std::int64_t>(image.size()));
        if (e == 0) e = jf.sync();
        // A journal made now needs its entry on the disk before the file is
        // touched; one kept from an earlier change has it there already.
        if (e == 0 && created) e = sync_folder_of(journal);
        if (e != 0) {
            // The file itself was not touched yet; the folder is left as it
            // was.
            if (created) {
                jf.close();
                remove_file(journal);
            } else if (jf.is_open()) {
                empty_journal(jf);
            }
            return e;
        }
        made_journal = created;
    }

    int err = 0;
    for (const FilePart& p : parts) {
        if ((err = file_.write_at(p.offset, p.bytes.data(), p.bytes.size())) != 0) break;
    }
    if (err == 0 && new_size >= 0) err = file_.truncate(new_size);
    if (err == 0) err = file_.sync();
    if (err != 0) {
        // Given back as it was, the journal made for it goes again.
        if (restore(file_, j) == 0) {
            if (made_journal) {
                jf.close();
                remove_file(journal);
            } else {
                empty_journal(jf);
            }
        }
        return err;
    }
    // The change is made and on the disk. A journal that could not be
    // emptied records a change the file holds: the next opener drops it.
    empty_journal(jf);
    return 0;
}

int rewrite_guarded_file(const std::string& path, std::string_view contents) {
    GuardedFile f;
    if (int e = f.open(path, File::Mode::create_rw, true)) return e;
    const int result =
        f.write_parts({{0, std::string(contents)}}, static_cast<std::int64_t>(contents.size()));
    const int closed = f.close();
    return result ? result : closed;
}

int GuardedFile::close() {
    if (!file_.is_open()) return 0;
    file_.unlock();
    return file_.close();
}
