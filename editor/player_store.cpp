#include "editor/player_store.h"

#include "data/file_journal.h"
#include "editor/files.h"
#include "platform/file.h"

namespace {

constexpr std::int64_t kRecord = PlayerRecord::kSize;
constexpr std::int64_t kFullSize = (kPlayerSlotCount + 1) * kRecord;

// Holds the file open and locked for one operation, with a change that a
// crash interrupted (in the game or here) rolled back first.
class LockedFile {
  public:
    LockedFile(const std::string& path, File::Mode mode) : path_(path) {
        check_io(guarded_.open(path, mode, true), "opening", path);
    }
    /// Unlocks and closes, reporting a failed close.
    void finish() { check_io(guarded_.close(), "closing", path_); }
    File& operator*() { return guarded_.file(); }
    File* operator->() { return &guarded_.file(); }
    /// Writes one slot so that a crash or a full disk leaves it whole.
    int write_slot(std::int64_t offset, const PlayerImage& image) {
        return guarded_.write_parts({{offset, std::string(image.begin(), image.end())}});
    }
    /// Makes the file `bytes` and nothing else, as one change through the
    /// journal (no write beside it, which a journal of an earlier change
    /// that a power cut brought back could otherwise undo).
    int write_whole(const std::string& bytes) {
        return guarded_.write_parts({{0, bytes}}, static_cast<std::int64_t>(bytes.size()));
    }
    std::int64_t size() {
        int error = 0;
        std::int64_t n = guarded_.file().size(&error);
        if (n < 0) check_io(error, "reading the size of", path_);
        return n;
    }
    void read(std::int64_t offset, PlayerImage& image) {
        int r = guarded_.file().read_at(offset, image.data(), image.size());
        if (r < 0) editor_short_file("reading", path_);
        check_io(r, "reading", path_);
    }

  private:
    std::string path_;
    GuardedFile guarded_;
};

}  // namespace

std::optional<std::string> PlayerStore::prepare() {
    LockedFile f(path_, File::Mode::create_rw);
    const std::int64_t size = f.size();
    if (size % kRecord != 0) {
        return path_ + " is damaged: its size (" + std::to_string(size) +
               " bytes) is not a whole number of " + std::to_string(kRecord) +
               "-byte records. Nothing was changed.";
    }
    if (size < kFullSize) {
        // A new file, or one with fewer slots than the game keeps: the missing
        // slots are free ones. Extending the file fills them with zeros in
        // one step, so a full disk cannot leave part of a record behind.
        check_io(f->truncate(kFullSize), "extending", path_);
    }
    f.finish();
    return std::nullopt;
}

PlayerImage PlayerStore::read(int slot) {
    LockedFile f(path_, File::Mode::read_write);
    PlayerImage image{};
    f.read(slot * kRecord, image);
    f.finish();
    return image;
}

bool PlayerStore::write_if_unchanged(int slot, const PlayerImage& expected,
                                     const PlayerImage& image, PlayerImage& now) {
    LockedFile f(path_, File::Mode::read_write);
    f.read(slot * kRecord, now);
    if (now != expected) {
        f.finish();
        return false;
    }
    // A write cut short (a full disk, a file-size limit) gets the slot's old
    // bytes back before the report; a crash leaves them for the next opener.
    check_io(f.write_slot(slot * kRecord, image), "writing", path_);
    f.finish();
    now = image;
    return true;
}

void PlayerStore::reset() {
    LockedFile f(path_, File::Mode::create_rw);
    // The 101 free records, as one change through the journal: a crash or a
    // power cut leaves the old file or the reset one, and a full disk gets
    // the old one back. A change a crashed game left half made was rolled
    // back when the file was opened.
    check_io(f.write_whole(std::string(static_cast<std::size_t>(kFullSize), '\0')), "writing",
             path_);
    f.finish();
}
