// Files of the working directory: fixed-size records, whole text files,
// advisory locks shared between nodes, and replacing a file safely.
//
// Every operation reports failure with the system's error number instead of
// throwing; callers decide whether that is fatal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

/// The error number for a path that holds something other than a regular file
/// or a folder: a symbolic link, a named pipe, a device or a socket. Data
/// files are never opened through such a thing: a link could send a write
/// to any file the door's user may write, and opening a pipe could wait for
/// ever. Chosen beyond every system error number; error_text() names it.
inline constexpr int kNotRegularFile = 0x5A45;
inline constexpr const char* kNotRegularFileText =
    "not a regular file (a link, a pipe or a device)";

/// Whether anything (a link included, even one that leads nowhere) is at `path`.
bool file_exists(const std::string& path);
bool is_directory(const std::string& path);

/// What identifies a file's contents without reading them: which file it is,
/// its size and when it last changed.
struct FileStamp {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0, changed_ns = 0;
    /// The file had not been written for two seconds when it was stamped:
    /// any later write gives it another stamp, however coarse the file times.
    bool settled = false;
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified_ns == o.modified_ns && changed_ns == o.changed_ns;
    }
};
/// The file's stamp; false when it is missing or the system keeps no such
/// times that can be trusted.
bool file_stamp(const std::string& path, FileStamp& out);

/// An open file, read and written at explicit offsets.
class File {
  public:
    enum class Mode {
        read,         // existing file, read only
        read_write,   // existing file, read and write
        create_rw,    // read and write, created empty when missing
        truncate_rw,  // read and write, created or emptied
        append,       // write at the end, created when missing
    };

    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    /// Opens `path`; returns 0 or the error number. A symbolic link is
    /// never followed, and anything but a regular file is refused
    /// (kNotRegularFile; EISDIR for a folder) without waiting for it, in
    /// every mode: a new file is made only where nothing was.
    int open(const std::string& path, Mode mode);
    /// Opens `path` for reading and writing, never through a symbolic link
    /// (ELOOP) and only when it is a regular file (EINVAL); nothing is ever
    /// truncated. With `create`, a missing file is made, and `*created` says
    /// whether this call made it. Returns 0 or the error number.
    int open_no_follow(const std::string& path, bool create, bool* created = nullptr);
    /// Opens `path` for reading, as a file the program is handed rather
    /// than one of its own (a drop file the BBS wrote, which a BBS may link
    /// into each node's folder): a symbolic link is followed, but what it
    /// leads to must be a regular file (kNotRegularFile; EISDIR for a
    /// folder), found so without waiting for a pipe's other end. Returns 0
    /// or the error number.
    int open_handed_file(const std::string& path);
    bool is_open() const;
    /// Closes the file; returns 0 or the error number of a failed close.
    int close();

    /// Size in bytes, or -1 (error number in `*error`).
    std::int64_t size(int* error = nullptr) const;
    /// Reads exactly `n` bytes at `offset`. Returns 0, the error number, or
    /// -1 when the file ends first (`*got` tells how many bytes were there).
    int read_at(std::int64_t offset, void* buf, std::size_t n, std::size_t* got = nullptr) const;
    /// Writes all `n` bytes at `offset`; returns 0 or the error number.
    int write_at(std::int64_t offset, const void* buf, std::size_t n);
    /// Appends all bytes at the end; returns 0 or the error number.
    int append(const void* buf, std::size_t n);
    /// Cuts or extends the file to `size` bytes; returns 0 or the error number.
    int truncate(std::int64_t size);
    /// Flushes to the device; returns 0 or the error number.
    int sync();

    /// Advisory whole-file lock, shared between processes (all nodes take the
    /// same locks). Blocks until granted; returns 0 or the error number.
    int lock_exclusive();
    int lock_shared();
    int unlock();

    /// Takes an exclusive advisory lock on `length` bytes at `offset` without
    /// waiting; the bytes may lie past the end of the file. `granted` tells
    /// whether it was had (another holder is no error). The lock belongs to
    /// this open file: another File, in this process or another, is refused
    /// it, and it goes with close() or with the process, a crashed one too.
    /// Returns 0 or the error number.
    int try_lock_range(std::int64_t offset, std::int64_t length, bool& granted);

    const std::string& path() const { return path_; }

  private:
    /// Keeps `handle`, just opened without waiting, as this file's when it
    /// is a regular file (its reads wait again as a file's do); closes it
    /// otherwise. Returns 0 or the error number.
    int keep_if_regular(std::intptr_t handle, const std::string& path);

    std::string path_;
    std::intptr_t handle_ = -1;
};

/// Reads a whole file into `out`; returns 0 or the error number.
int read_whole_file(const std::string& path, std::string& out);

/// Replaces `path` with `contents` through a temporary file in the same folder
/// and a rename, so a crash or a full disk leaves either the old or the new
/// file, never a half-written one. What is at `path` is replaced itself, never
/// what a link there points at: a path that holds anything but a regular file
/// is refused (kNotRegularFile, or EISDIR) and left as it was. Returns 0 or
/// the error number.
int replace_file(const std::string& path, std::string_view contents);

/// A replacement of a file made in two steps, for a writer that decides only
/// at the last moment whether its file goes in: prepare() writes the new
/// contents into a temporary file beside `path` and makes them durable (the
/// slow part), commit() renames it over `path` (a moment). A crash or a full
/// disk leaves the old file or the new one whole. A replacement that is not
/// committed is removed when abandoned or when the object goes. The rename is
/// kept across a power cut once sync_folder_of(path) has run after it.
class FileReplacement {
  public:
    FileReplacement() = default;
    ~FileReplacement();
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    /// Returns 0 or the error number (nothing is left behind then).
    int prepare(const std::string& path, std::string_view contents);
    /// Puts the prepared file in place of `path`. Returns 0 or the error
    /// number (the temporary file is removed then).
    int commit();
    /// Removes the prepared file, if any.
    void abandon();
    bool prepared() const { return !temp_.empty(); }

  private:
    std::string target_, temp_;
};

/// replace_file for a file that holds a secret: a new file is readable and
/// writable by its owner alone (an existing one keeps its permissions, which
/// the sysop may have set). Returns 0 or the error number.
int replace_private_file(const std::string& path, std::string_view contents);

/// Removes the file `path`; returns 0 or the error number (ENOENT when
/// there was none).
int remove_file(const std::string& path);

/// Renames `from` to `to` in the same folder, replacing any file `to`
/// (a symbolic link is renamed itself, never followed). Returns 0 or the
/// error number.
int rename_file(const std::string& from, const std::string& to);

/// Makes the folder that holds `path` keep, across a power cut, the files
/// made or removed in it so far. Returns 0 or the error number. (Where the
/// file system keeps folder changes in order by itself, nothing is done.)
int sync_folder_of(const std::string& path);

/// Splits text into lines at LF, dropping a CR before each LF. A final line
/// without a line end counts; a text ending in a line end has no empty last
/// line.
std::vector<std::string> split_lines(std::string_view text);

/// The path of `name` inside folder `dir`: `name` alone when `dir` is empty,
/// else the two with one separator between them (none added when `dir` ends
/// in one, '/' or '\\').
std::string path_in(const std::string& dir, const std::string& name);

/// Changes the working directory; returns 0 or the error number.
int change_directory(const std::string& path);
/// The folder that holds the running program, or empty when unknown.
std::string program_directory();

/// Puts a copy of the file `from` at `to` in one step (a new file beside it,
/// then a rename, so a program that runs from `to` keeps running and no
/// reader sees half a file), with `from`'s permissions where the system has
/// them. Returns 0 or the error number.
int install_file(const std::string& from, const std::string& to);

/// Whether `path` is a program: executable (POSIX) or named .exe (Windows).
bool is_program_file(const std::string& path);

/// 0 when the program may create and change files in folder `dir`, else the
/// system's error number (EACCES, EROFS, ENOENT, ENOTDIR).
int folder_write_error(const std::string& dir);
