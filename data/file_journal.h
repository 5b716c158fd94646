// Changes of a shared data file that a crash cannot tear.
//
// The nodes share each data file under an advisory lock on the file itself,
// so a change cannot be made in a new file renamed over the old one (a node
// waiting on the old file's lock would then work on a file nobody else
// sees). A change of several parts of a file is made in place instead, under
// the exclusive lock, as one step against a crash:
//
//   1. what every part holds now, and the file's size, go into a journal
//      beside the file ("scores.dat.jnl" beside "scores.dat"), synced to the
//      disk together with the folder's entry for it;
//   2. the parts are written, the file is cut or extended to its new size
//      and synced;
//   3. the journal is removed (and the folder synced).
//
// A crash before 3 (a killed process, a power cut) leaves the journal; the
// next program to open the file under its lock finds it and puts the old
// bytes back first, so the file holds the whole change or none of it. A
// journal cut short by a crash while it was being written belongs to a
// change that never touched the file and is removed unread. The journal ends
// in a checksum over all of it, so a cut one is always known.
//
// Journal layout (integers little-endian): "ZEPJNL01", int64 old file size,
// uint32 part count, then per part int64 offset, uint32 length and the old
// bytes, then the uint64 FNV-1a checksum of everything before it.
//
// Every operation returns 0 or the system's error number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/file.h"

/// One part of a change: `bytes` go at `offset`.
struct FilePart {
    std::int64_t offset = 0;
    std::string bytes;
};

/// The journal of `path`: `path` + ".jnl", so two files of one name and
/// different extensions never share a journal.
std::string journal_path_for(const std::string& path);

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
    /// above). The lock must be exclusive. When a write fails (a full disk)
    /// the old bytes are put back at once and the journal is removed; the
    /// error is returned. Only if that too fails is the journal left, for the
    /// next opener.
    int write_parts(const std::vector<FilePart>& parts, std::int64_t new_size = -1);

    /// Unlocks and closes; returns 0 or the error of a failed close.
    int close();

    File& file() { return file_; }
    const std::string& path() const { return path_; }

  private:
    File file_;
    std::string path_;
};

/// For callers that hold the file's exclusive lock themselves: rolls back
/// the change a journal beside `path` records, into `file` (open for reading
/// and writing), and removes the journal. Nothing to do is success.
int roll_back_interrupted_change(File& file, const std::string& path);
