/*
 * Keeps letters in a flat file of fixed-size records, where a letter's index times the record size
 * is its place in the file. One flag byte per record steers everything: a store overwrites the
 * first record flagged read or else appends, while searches stop only at records flagged waiting.
 * Claiming a letter therefore also frees its room, and an index stays good only until that record
 * is claimed and stored over. Storing, searching and marking each hold the file's exclusive lock
 * from open to close; counting and reading a single record take no lock.
 */
#include "data/mail_file.h"

#include <cerrno>
#include <optional>
#include <vector>

#include "platform/file.h"
#include "text/ascii.h"
#include "text/pipe_text.h"

namespace {

constexpr std::int64_t kRecord = static_cast<std::int64_t>(MailRecord::kSize);

// Holds the exclusive lock of an open file for one operation.
class LockedFile {
  public:
    int open(const std::string& path, File::Mode mode) {
        if (int e = file_.open(path, mode)) return e;
        if (int e = file_.lock_exclusive()) {
            file_.close();
            return e;
        }
        locked_ = true;
        return 0;
    }
    // Covers the early error returns, which skip finish(); finish() clears locked_, so the lock is
    // not released twice.
    ~LockedFile() {
        if (locked_) file_.unlock();
    }
    /// Unlocks and closes; returns 0 or the error number of the close.
    int finish() {
        if (locked_) file_.unlock();
        locked_ = false;
        return file_.close();
    }
    File& file() { return file_; }

  private:
    File file_;
    bool locked_ = false;
};

// The division drops a cut-off record at the end: a file of two and a half records gives a count
// of 2. `bytes` receives the raw size, which lets a caller notice such a tail.
int whole_records(const File& f, std::int64_t& count, std::int64_t* bytes = nullptr) {
    int error = 0;
    std::int64_t size = f.size(&error);
    if (size < 0) return error ? error : EIO;
    count = size / kRecord;
    if (bytes) *bytes = size;
    return 0;
}

int read_image(const File& f, std::int64_t n, MailImage& image) {
    return f.read_at(n * kRecord, image.data(), image.size());
}

}  // namespace

int mail_create_if_missing(const std::string& path) {
    if (file_exists(path)) return 0;
    File f;
    if (int e = f.open(path, File::Mode::create_rw)) return e;
    return f.close();
}

// A missing file counts as zero records and is no error. Without a lock, the count may be outdated
// as soon as it is returned.
int mail_count_records(const std::string& path, std::int64_t& count) {
    count = 0;
    if (!file_exists(path)) return 0;
    File f;
    if (int e = f.open(path, File::Mode::read)) return e;
    if (int e = whole_records(f, count)) return e;
    return f.close();
}

int mail_read_record(const std::string& path, std::int64_t n, MailRecord& out) {
    File f;
    if (int e = f.open(path, File::Mode::read)) return e;
    MailImage image{};
    int e = read_image(f, n, image);
    if (e != 0) return e;
    decode(image, out);
    return f.close();
}

int mail_store_letter(const std::string& path, const MailRecord& letter, std::int64_t* slot) {
    LockedFile lf;
    if (int e = lf.open(path, File::Mode::create_rw)) return e;
    File& f = lf.file();
    std::int64_t count = 0, bytes = 0;
    if (int e = whole_records(f, count, &bytes)) return e;

    std::int64_t target = count;
    MailImage image{};
    // With flags waiting, read, waiting the letter goes into record 1; with no read record, target
    // stays at count, just past the last whole record.
    for (std::int64_t n = 0; n < count; ++n) {
        std::uint8_t read_byte = 0;
        if (int e = f.read_at(n * kRecord + mail_offset::read, &read_byte, 1)) return e;
        if (read_byte == mail_read) {
            target = n;
            break;
        }
    }
    // With two whole records and a tail, the fill completes record 2 and the letter becomes record
    // 3. When a read record was found the tail is left alone, since nothing is appended.
    if (target == count && bytes > count * kRecord) {
        // A cut-off record at the end: keep its bytes, fill the rest of its
        // room with zeros and mark it so it is neither delivered nor reused.
        std::vector<std::uint8_t> fill(static_cast<std::size_t>((count + 1) * kRecord - bytes), 0);
        // The mark goes into the record's last byte, so this depends on the read flag being stored
        // there.
        fill.back() = mail_damaged;
        if (int e = f.write_at(bytes, fill.data(), fill.size())) return e;
        target = count + 1;
    }
    encode(letter, image);
    if (int e = f.write_at(target * kRecord, image.data(), image.size())) return e;
    if (slot) *slot = target;
    return lf.finish();
}

namespace {

// The first letter at or after `from` waiting for `mail_name`, in the open
// (locked) file; marked read there when `mark` is set.
int next_letter(File& f, std::string_view mail_name, std::int64_t from, bool mark, MailClaim& out) {
    std::int64_t count = 0;
    if (int e = whole_records(f, count)) return e;
    MailImage image{};
    for (std::int64_t n = from < 0 ? 0 : from; n < count; ++n) {
        if (int e = read_image(f, n, image)) return e;
        if (image[mail_offset::read] != mail_waiting_letter) continue;
        MailRecord record;
        decode(image, record);
        // Only the stored name is upper-cased here, so mail_name must already be in the form
        // mail_name_of gives.
        if (ascii_upper(record.to.str()) != mail_name) continue;
        // The flag is written before `out` is filled, so a failed write reports no letter as
        // claimed.
        if (mark) {
            std::uint8_t read_byte = mail_read;
            if (int e = f.write_at(n * kRecord + mail_offset::read, &read_byte, 1)) return e;
            record.read = mail_read;
        }
        out.found = true;
        out.index = n;
        out.letter = record;
        break;
    }
    return 0;
}

// Search and mark happen under one lock, so two claimers cannot both take the same letter.
int find_or_claim(const std::string& path, std::string_view mail_name, std::int64_t from, bool mark,
                  MailClaim& out) {
    out = MailClaim{};
    LockedFile lf;
    // No file yet: no letter.
    if (int e = lf.open(path, mark ? File::Mode::read_write : File::Mode::read))
        return e == ENOENT ? 0 : e;
    if (int e = next_letter(lf.file(), mail_name, from, mark, out)) return e;
    return lf.finish();
}

}  // namespace

int mail_claim_next(const std::string& path, std::string_view mail_name, std::int64_t from,
                    MailClaim& out) {
    return find_or_claim(path, mail_name, from, true, out);
}

int mail_find_next(const std::string& path, std::string_view mail_name, std::int64_t from,
                   MailClaim& out) {
    return find_or_claim(path, mail_name, from, false, out);
}

int mail_find_first_waiting(const std::string& path, std::string_view mail_name, MailClaim& out,
                            bool& missing) {
    // The last look that found nothing, with the stamp the file had before it.
    struct NothingThere {
        std::string path, name;
        FileStamp stamp;
    };
    // Remembers a single path and name, and only an empty result; asking for another name replaces
    // it once that look also finds nothing.
    static std::optional<NothingThere> last;
    out = MailClaim{};
    missing = false;
    FileStamp before;
    const bool stamped = file_stamp(path, before);
    if (!stamped && !file_exists(path)) {
        missing = true;
        return 0;
    }
    // Answers without opening or locking the file, with `out` already reset to nothing found.
    if (stamped && last && last->stamp == before && last->path == path && last->name == mail_name)
        return 0;
    // Dropped before the new look, so neither an error nor a found letter leaves an old empty
    // answer behind.
    last.reset();
    if (int e = mail_find_next(path, mail_name, 0, out)) return e;
    // Stamped before the look: a write after the stamp either was seen by the
    // look or changes the stamp, since a settled file's next write is later.
    if (stamped && before.settled && !out.found)
        last = NothingThere{path, std::string(mail_name), before};
    return 0;
}

int mail_mark_read(const std::string& path, std::int64_t index, std::string_view mail_name,
                   bool& marked) {
    marked = false;
    if (index < 0) return EINVAL;
    LockedFile lf;
    if (int e = lf.open(path, File::Mode::read_write)) return e;
    MailClaim found;
    if (int e = next_letter(lf.file(), mail_name, index, false, found)) return e;
    // The search may run on to a later letter: if record 5 was claimed meanwhile, it may return 8.
    // Only a hit at index itself shows that this record still waits for mail_name; otherwise
    // marked stays false and the call still succeeds.
    if (found.found && found.index == index) {
        std::uint8_t read_byte = mail_read;
        if (int e = lf.file().write_at(index * kRecord + mail_offset::read, &read_byte, 1))
            return e;
        marked = true;
    }
    return lf.finish();
}

std::string mail_name_of(std::string_view game_name) {
    return ascii_upper(strip_codes(game_name));
}
