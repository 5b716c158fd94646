// Changes of a shared data file that a crash cannot tear.
//
// The nodes share each data file under an advisory lock on the file itself,
// so a change cannot be made in a new file renamed over the old one (a node
// waiting on the old file's lock would then work on a file nobody else
// sees). A change of several parts of a file is made in place instead, under
// the exclusive lock, as one step against a crash:
//
//   1. the journal beside the file ("scores.dat.jnl" beside "scores.dat")
//      gets every byte the change will overwrite or cut away, the file's size
//      before and after, and the bytes the change writes; synced (the first
//      time the journal is made, the folder is synced too, for its entry);
//   2. the parts are written, the file is cut or extended to its new size
//      and synced;
//   3. the journal is emptied down to its 8-byte tag: it stays in the
//      folder, ready for the next change. This is not synced.
//
// A crash or a power cut before 3 leaves the journal whole; the next program
// to open the file under its lock compares the file with it:
//   - the file stands as the change left it (its size, and every byte of the
//     changed regions): the change reached the disk and is kept;
//   - the file stands as it was: nothing to do;
//   - every changed byte is old or new and the size lies between: the old
//     bytes go back and the old size, so the file holds the whole change or
//     none of it;
//   - anything else (a journal of another file, or of another state of this
//     one, copied or left here): the journal does not belong to the file and
//     is set aside as "<file>.jnl.bad" (or "-2", "-3" ... after it, never
//     over an earlier one), untouched, with a line in the door log.
// The file is synced before the journal is emptied again, and the folder is
// synced, since the journal's entry may not have been. A journal cut short
// by a crash while it was written belongs to a change that never touched
// the file and is emptied unread: the journal ends in a checksum over all of
// it, so a cut one is always known. Because a kept journal is recognised by
// the bytes of the change it records, step 3 needs no sync and the folder
// none either: two syncs per change.
//
// Journal layout (integers little-endian): "ZEPJNL02", uint16 length and the
// name of the file (its last path part), int64 old size, int64 new size,
// uint32 region count, then per region int64 offset, uint32 length, the old
// bytes and then the written bytes of the region (zero past either file's
// end), then the uint64 FNV-1a checksum of everything before it. The regions
// are every part written and the span between the old and the new size. The
// tag alone is an empty journal. A journal of the earlier layout ("ZEPJNL01",
// int64 old size, uint32 part count, per part int64 offset, uint32 length,
// old bytes; the checksum) left by an earlier version is still rolled back.
//
// Every operation returns 0 or the system's error number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "text/game_files.h"

/// One part of a change: `bytes` go at `offset`.
struct FilePart {
    std::int64_t offset = 0;
    std::string bytes;
};

/// The journal of `path`: `path` + ".jnl", so two files of one name and
/// different extensions never share a journal.
std::string journal_path_for(const std::string& path);

/// Where the `n`-th journal that did not belong to `path` is set aside (n
/// from 1): the journal's name + ".bad", then ".bad-2", ".bad-3" ...; one
/// set aside never replaces another.
std::string set_aside_journal_path_for(const std::string& path, int n = 1);

/// The most journals set aside beside one file; with that many there, the
/// next is not moved (EEXIST) and the file is not opened until some go.
inline constexpr int kMostSetAsideJournals = 1000;

/// Every journal set aside beside `path` (whatever each is: a link or a
/// pipe set aside counts too), in the order of their numbers.
std::vector<std::string> set_aside_journals_of(const std::string& path);

/// The files the programs change through a journal beside them.
inline constexpr const char* kJournalledFiles[] = {game_file::players, game_file::bar,
                                                   game_file::news};

/// Whether a journal beside `path` holds a change (or is not a regular
/// file): the next opener will roll it back, keep it or set it aside. An
/// empty journal or none is not pending.
bool journal_pending(const std::string& path);

/// Where the line about a journal set aside goes; by default the door log
/// in the file's folder, as an event of zep-config's. The door installs one
/// that names the node and the caller.
void set_journal_report(void (*report)(const std::string& folder, const std::string& event));

/// A data file opened and locked for one operation, with any change that a
/// crash interrupted rolled back before the caller sees a byte. Unlocked and
/// closed when it goes.
class GuardedFile {
  public:
    GuardedFile() = default;
    ~GuardedFile();
    GuardedFile(const GuardedFile&) = delete;
    GuardedFile& operator=(const GuardedFile&) = delete;

    /// Opens `path` in `mode` and takes its lock, shared or exclusive. When a
    /// journal lies beside the file, the file is reopened for writing under
    /// the exclusive lock (kept until close) and the interrupted change
    /// rolled back. A file opened read-only can then still only be read.
    int open(const std::string& path, File::Mode mode, bool exclusive);

    /// Writes `parts` in order and makes the file `new_size` bytes long (a
    /// negative size keeps the size the parts leave) as one change (steps 1-3
    /// above). The lock must be exclusive. When a write or the sync fails (a
    /// full disk) the old bytes and the old size are put back at once and the
    /// journal is emptied; the error is returned. Only if that too fails is
    /// the journal left, for the next opener.
    int write_parts(const std::vector<FilePart>& parts, std::int64_t new_size = -1);

    /// Unlocks and closes; returns 0 or the error of a failed close.
    int close();

    File& file() { return file_; }
    const std::string& path() const { return path_; }

  private:
    File file_;
    std::string path_;
};

/// Replaces everything in the shared file `path` (made when missing) with
/// `contents`, under its exclusive lock, as one change (a crash or a power
/// cut leaves the old contents or the new). Returns 0 or the error number.
int rewrite_guarded_file(const std::string& path, std::string_view contents);

/// For callers that hold the file's exclusive lock themselves: deals with a
/// pending journal beside `path` as the opener does (rolls its change back
/// into `file`, open for reading and writing, keeps it, or sets the journal
/// aside) and empties it. Nothing to do is success.
int roll_back_interrupted_change(File& file, const std::string& path);
