// Files on Windows. Errors are reported as the C library's error numbers
// (ENOENT, EACCES, ...), the same values the POSIX build gives, so callers and
// the fatal I/O-error report read alike on both systems.
#include <windows.h>

#include <cerrno>
#include <string>

#include "platform/file.h"
#include "platform/win32_errors_win32.h"

namespace {

HANDLE handle_of(std::intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}

std::size_t last_separator(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash;
}

std::string folder_of(const std::string& path) {
    const std::size_t slash = last_separator(path);
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    if (slash == 2 && path[1] == ':') return path.substr(0, 3);  // "C:\"
    return path.substr(0, slash);
}

// Existing attributes of `path`, or INVALID_FILE_ATTRIBUTES.
DWORD attributes(const std::string& path) {
    return GetFileAttributesA(path.c_str());
}

bool is_dir_attr(DWORD a) {
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A symbolic link, a junction or another reparse point: never followed.
bool is_reparse_attr(DWORD a) {
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

// Whether an open handle is a plain file on a disk: not a device, a pipe or
// a reparse point.
bool is_plain_disk_file(HANDLE h) {
    if (GetFileType(h) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return false;
    return (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// Advisory locks take one byte far beyond any data the game keeps. Windows
// locks are mandatory for the bytes they cover; a byte nobody reads or writes
// makes them behave as the POSIX build's whole-file advisory locks do.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

OVERLAPPED lock_position() {
    OVERLAPPED ov{};
    ov.Offset = 0;
    ov.OffsetHigh = kLockOffsetHigh;
    return ov;
}

int write_all(HANDLE h, const char* data, std::size_t n, OVERLAPPED* at) {
    std::uint64_t offset = at ? (static_cast<std::uint64_t>(at->OffsetHigh) << 32) | at->Offset : 0;
    while (n > 0) {
        const DWORD chunk = n > 0x10000000 ? 0x10000000 : static_cast<DWORD>(n);
        DWORD written = 0;
        OVERLAPPED ov{};
        if (at) {
            ov.Offset = static_cast<DWORD>(offset);
            ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
        }
        if (!WriteFile(h, data, chunk, &written, at ? &ov : nullptr))
            return errno_of_last_win32_error();
        if (written == 0) return EIO;
        data += written;
        n -= written;
        offset += written;
    }
    return 0;
}

}  // namespace

// A file's last-write time in its folder entry can lag behind writes made
// through a handle still open, so no stamp is ever trusted here.
bool file_stamp(const std::string&, FileStamp&) {
    return false;
}

bool file_exists(const std::string& path) {
    return !path.empty() && attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool is_directory(const std::string& path) {
    return !path.empty() && is_dir_attr(attributes(path));
}

File::~File() {
    close();
}

int File::open(const std::string& path, Mode mode) {
    close();
    if (path.empty()) return ENOENT;
    const DWORD existing = attributes(path);
    if (is_reparse_attr(existing)) return kNotRegularFile;
    if (is_dir_attr(existing)) return EISDIR;
    DWORD access = GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = OPEN_EXISTING;
    switch (mode) {
        case Mode::read:
            access = GENERIC_READ;
            break;
        case Mode::read_write:
            break;
        case Mode::create_rw:
            disposition = OPEN_ALWAYS;
            break;
        case Mode::truncate_rw:
            disposition = CREATE_ALWAYS;
            break;
        case Mode::append:
            // Append-only access: the system puts every write at the end,
            // even with other writers.
            access = FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES;
            disposition = OPEN_ALWAYS;
            break;
    }
    // Other nodes open the same files at once, and a file may be replaced
    // (renamed over) while another handle has it open. The handle is not
    // inherited by the operator's shell.
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // A reparse point made since the look above is opened as itself, never
    // followed, and then refused with every device and pipe.
    HANDLE h = CreateFileA(path.c_str(), access, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return errno_of_last_win32_error();
    return keep_if_regular(reinterpret_cast<std::intptr_t>(h), path);
}

int File::open_handed_file(const std::string& path) {
    close();
    if (path.empty()) return ENOENT;
    if (is_dir_attr(attributes(path))) return EISDIR;
    // A link is followed to what it names (opened without
    // FILE_FLAG_OPEN_REPARSE_POINT), which must be a plain file on a disk.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return errno_of_last_win32_error();
    return keep_if_regular(reinterpret_cast<std::intptr_t>(h), path);
}

int File::keep_if_regular(std::intptr_t handle, const std::string& path) {
    HANDLE h = reinterpret_cast<HANDLE>(handle);
    if (!is_plain_disk_file(h)) {
        CloseHandle(h);
        return kNotRegularFile;
    }
    handle_ = handle;
    path_ = path;
    return 0;
}

int File::open_no_follow(const std::string& path, bool create, bool* created) {
    close();
    if (created) *created = false;
    if (path.empty()) return ENOENT;
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // A reparse point (a symbolic link, a junction) is opened itself, never
    // what it points at, and then refused.
    const DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE h = INVALID_HANDLE_VALUE;
    bool made = false;
    if (create) {
        h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_NEW,
                        flags, nullptr);
        made = h != INVALID_HANDLE_VALUE;
        if (!made && GetLastError() != ERROR_FILE_EXISTS) return errno_of_last_win32_error();
    }
    if (h == INVALID_HANDLE_VALUE)
        h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                        flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return errno_of_last_win32_error();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info) || GetFileType(h) != FILE_TYPE_DISK ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        CloseHandle(h);
        return link ? ELOOP : EINVAL;
    }
    handle_ = reinterpret_cast<std::intptr_t>(h);
    path_ = path;
    if (created) *created = made;
    return 0;
}

bool File::is_open() const {
    return handle_ != -1;
}

int File::close() {
    if (handle_ == -1) return 0;
    HANDLE h = handle_of(handle_);
    handle_ = -1;
    if (!CloseHandle(h)) return errno_of_last_win32_error();
    return 0;
}

std::int64_t File::size(int* error) const {
    if (handle_ == -1) {
        if (error) *error = EBADF;
        return -1;
    }
    LARGE_INTEGER li{};
    if (!GetFileSizeEx(handle_of(handle_), &li)) {
        if (error) *error = errno_of_last_win32_error();
        return -1;
    }
    if (error) *error = 0;
    return li.QuadPart;
}

int File::read_at(std::int64_t offset, void* buf, std::size_t n, std::size_t* got) const {
    if (got) *got = 0;
    if (handle_ == -1) return EBADF;
    if (offset < 0) return EINVAL;
    auto* p = static_cast<char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        const std::uint64_t at = static_cast<std::uint64_t>(offset) + done;
        OVERLAPPED ov{};
        ov.Offset = static_cast<DWORD>(at);
        ov.OffsetHigh = static_cast<DWORD>(at >> 32);
        const std::size_t left = n - done;
        const DWORD chunk = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
        DWORD r = 0;
        if (!ReadFile(handle_of(handle_), p + done, chunk, &r, &ov)) {
            if (GetLastError() == ERROR_HANDLE_EOF) break;
            return errno_of_last_win32_error();
        }
        if (r == 0) break;
        done += r;
        if (got) *got = done;
    }
    return done == n ? 0 : -1;
}

int File::write_at(std::int64_t offset, const void* buf, std::size_t n) {
    if (handle_ == -1) return EBADF;
    if (offset < 0) return EINVAL;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    return write_all(handle_of(handle_), static_cast<const char*>(buf), n, &at);
}

int File::append(const void* buf, std::size_t n) {
    if (handle_ == -1) return EBADF;
    // Writing at offset 0xFFFFFFFF:FFFFFFFF puts the bytes at the end of the
    // file, atomically with respect to other writers.
    const auto* p = static_cast<const char*>(buf);
    while (n > 0) {
        const DWORD chunk = n > 0x10000000 ? 0x10000000 : static_cast<DWORD>(n);
        OVERLAPPED ov{};
        ov.Offset = 0xFFFFFFFF;
        ov.OffsetHigh = 0xFFFFFFFF;
        DWORD written = 0;
        if (!WriteFile(handle_of(handle_), p, chunk, &written, &ov))
            return errno_of_last_win32_error();
        if (written == 0) return EIO;
        p += written;
        n -= written;
    }
    return 0;
}

int File::truncate(std::int64_t new_size) {
    if (handle_ == -1) return EBADF;
    if (new_size < 0) return EINVAL;
    FILE_END_OF_FILE_INFO info{};
    info.EndOfFile.QuadPart = new_size;
    if (!SetFileInformationByHandle(handle_of(handle_), FileEndOfFileInfo, &info, sizeof info))
        return errno_of_last_win32_error();
    return 0;
}

int File::sync() {
    if (handle_ == -1) return EBADF;
    if (!FlushFileBuffers(handle_of(handle_))) return errno_of_last_win32_error();
    return 0;
}

// A lock already held through this handle is let go first, so a shared lock
// becomes exclusive (and back) as a POSIX lock converts.
int File::lock_exclusive() {
    if (handle_ == -1) return EBADF;
    unlock();
    OVERLAPPED ov = lock_position();
    if (!LockFileEx(handle_of(handle_), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &ov))
        return errno_of_last_win32_error();
    return 0;
}

int File::lock_shared() {
    if (handle_ == -1) return EBADF;
    unlock();
    OVERLAPPED ov = lock_position();
    if (!LockFileEx(handle_of(handle_), 0, 0, 1, 0, &ov)) return errno_of_last_win32_error();
    return 0;
}

int File::unlock() {
    if (handle_ == -1) return EBADF;
    OVERLAPPED ov = lock_position();
    // A lock that is not held is no error (some systems call that a lock
    // violation).
    if (!UnlockFileEx(handle_of(handle_), 0, 1, 0, &ov) && GetLastError() != ERROR_NOT_LOCKED &&
        GetLastError() != ERROR_LOCK_VIOLATION)
        return errno_of_last_win32_error();
    return 0;
}

int File::try_lock_range(std::int64_t offset, std::int64_t length, bool& granted) {
    granted = false;
    if (handle_ == -1) return EBADF;
    if (offset < 0 || length <= 0) return EINVAL;
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    const auto len = static_cast<std::uint64_t>(length);
    if (!LockFileEx(handle_of(handle_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    static_cast<DWORD>(len & 0xFFFFFFFFu), static_cast<DWORD>(len >> 32), &ov)) {
        if (GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING) return 0;
        return errno_of_last_win32_error();
    }
    granted = true;
    return 0;
}

namespace {

// Writes `contents` into a new, uniquely named file beside `path` and
// flushes it to the disk; its name goes into `temp`.
int prepare_replacement(const std::string& path, std::string_view contents, std::string& temp) {
    if (path.empty()) return ENOENT;
    // The move replaces the name itself; a reparse point there is refused,
    // never resolved, as is a name that is a device.
    const DWORD old = attributes(path);
    if (is_reparse_attr(old)) return kNotRegularFile;
    if (is_dir_attr(old)) return EISDIR;
    if (old != INVALID_FILE_ATTRIBUTES) {
        HANDLE probe = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (probe != INVALID_HANDLE_VALUE) {
            const bool plain = is_plain_disk_file(probe);
            CloseHandle(probe);
            if (!plain) return kNotRegularFile;
        }
    }
    const std::string folder = folder_of(path);
    if (!is_dir_attr(attributes(folder))) return ENOENT;

    std::string name;
    HANDLE h = INVALID_HANDLE_VALUE;
    const DWORD seed = GetCurrentProcessId() ^ GetTickCount();
    for (DWORD attempt = 0; attempt < 100 && h == INVALID_HANDLE_VALUE; ++attempt) {
        const std::size_t slash = last_separator(path);
        const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
        const std::string dir =
            slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
        name = dir + "." + base + ".tmp-" + std::to_string(seed + attempt * 7919u);
        h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return errno_of_last_win32_error();
    }
    if (h == INVALID_HANDLE_VALUE) return EEXIST;

    int err = write_all(h, contents.data(), contents.size(), nullptr);
    if (err == 0 && !FlushFileBuffers(h)) err = errno_of_last_win32_error();
    if (!CloseHandle(h) && err == 0) err = errno_of_last_win32_error();
    if (err != 0) {
        DeleteFileA(name.c_str());
        return err;
    }
    temp = std::move(name);
    return 0;
}

// Renames `temp` over `path`; on failure `temp` is removed.
int rename_into_place(const std::string& temp, const std::string& path) {
    // Another node (or a virus scanner) may hold the old file open for a
    // moment without leaving it to be replaced: try again for about a second.
    int err = 0;
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExA(temp.c_str(), path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            break;
        const DWORD why = GetLastError();
        if ((why != ERROR_ACCESS_DENIED && why != ERROR_SHARING_VIOLATION) || attempt >= 50) {
            err = errno_of_win32(why);
            break;
        }
        Sleep(20);
    }
    if (err != 0) DeleteFileA(temp.c_str());
    return err;
}

}  // namespace

int replace_file(const std::string& path, std::string_view contents) {
    std::string temp;
    if (int err = prepare_replacement(path, contents, temp)) return err;
    return rename_into_place(temp, path);
}

FileReplacement::~FileReplacement() {
    abandon();
}

int FileReplacement::prepare(const std::string& path, std::string_view contents) {
    abandon();
    if (int err = prepare_replacement(path, contents, temp_)) return err;
    target_ = path;
    return 0;
}

int FileReplacement::commit() {
    if (temp_.empty()) return EINVAL;
    const int err = rename_into_place(temp_, target_);
    temp_.clear();
    return err;
}

void FileReplacement::abandon() {
    if (temp_.empty()) return;
    DeleteFileA(temp_.c_str());
    temp_.clear();
}

// A file's owner alone reads it through the folder's inherited access rules
// on Windows; the game folder's permissions are the sysop's to set.
int replace_private_file(const std::string& path, std::string_view contents) {
    return replace_file(path, contents);
}

int remove_file(const std::string& path) {
    if (path.empty()) return ENOENT;
    if (!DeleteFileA(path.c_str())) return errno_of_last_win32_error();
    return 0;
}

int rename_file(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return ENOENT;
    if (!MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return errno_of_last_win32_error();
    return 0;
}

// NTFS keeps the folder's own changes in its log, in order.
int sync_folder_of(const std::string&) {
    return 0;
}

int change_directory(const std::string& path) {
    if (path.empty()) return ENOENT;
    if (!SetCurrentDirectoryA(path.c_str())) return errno_of_last_win32_error();
    return 0;
}

std::string program_directory() {
    char buf[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameA(nullptr, buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return {};
    std::string exe(buf, n);
    const std::size_t slash = last_separator(exe);
    if (slash == std::string::npos) return {};
    if (slash == 2 && exe[1] == ':') return exe.substr(0, 3);
    return exe.substr(0, slash);
}

int folder_write_error(const std::string& dir) {
    const DWORD a = GetFileAttributesA(dir.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return errno_of_last_win32_error();
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return ENOTDIR;
    // Windows' folder permissions are access lists with no cheap question
    // to ask them: a folder that is there counts, and a write that fails
    // later ends the game with the I/O-error report as before.
    return 0;
}

int install_file(const std::string& from, const std::string& to) {
    std::string bytes;
    if (int err = read_whole_file(from, bytes); err != 0) return err;
    return replace_file(to, bytes);
}

bool is_program_file(const std::string& path) {
    if (path.size() < 4) return false;
    std::string end = path.substr(path.size() - 4);
    for (char& c : end) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return end == ".exe" || end == ".dll";
}

int errno_of_win32(unsigned long error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_INVALID_PARAMETER:
            return EINVAL;
        default:
            return EIO;
    }
}

int errno_of_last_win32_error() {
    return errno_of_win32(GetLastError());
}
