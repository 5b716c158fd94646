#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/file.h"

namespace {

int fd_of(std::intptr_t handle) {
    return static_cast<int>(handle);
}

// Retries a call that a signal interrupted.
template <typename F>
auto retry(F f) {
    // The result keeps the call's own type, int for open or ssize_t for pwrite, so a byte count is
    // not narrowed.
    decltype(f()) r;
    do {
        r = f();
    } while (r < 0 && errno == EINTR);
    return r;
}

// "a/b.dat" gives "a", "b.dat" gives "." and "/b.dat" gives "/", so the result can be opened as a
// folder in each case.
std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The permission bits a new file gets: what the process's umask leaves of
// 0666. The umask is read without changing it, so other threads never see a
// cleared umask.
mode_t new_file_mode() {
    // This stands when the status file cannot be opened or has no Umask line; new files then get
    // 0666 & ~022 = 0644.
    mode_t mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned value = 0;
            // The value is octal: a line with 0027 gives the mask 027, and so the mode 0640.
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        std::fclose(f);
    }
    return 0666 & ~mask;
}

// A short write advances data and shrinks n, and the loop goes on with the rest. On an error the
// bytes already written stay in the file.
int write_all(int fd, const char* data, std::size_t n) {
    while (n > 0) {
        ssize_t w = retry([&] { return ::write(fd, data, n); });
        if (w < 0) return errno;
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return 0;
}

}  // namespace

bool file_exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && lstat(path.c_str(), &st) == 0;
}

bool file_stamp(const std::string& path, FileStamp& out) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const auto ns = [](const timespec& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    out.device = static_cast<std::uint64_t>(st.st_dev);
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    out.size = static_cast<std::uint64_t>(st.st_size);
    out.modified_ns = ns(st.st_mtim);
    out.changed_ns = ns(st.st_ctim);
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);  // the clock file times come from
    out.settled = ns(now) - out.modified_ns >= 2000000000LL;
    return true;
}

bool is_directory(const std::string& path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

File::~File() {
    close();
}

int File::open(const std::string& path, Mode mode) {
    close();
    // Never inherited by the operator's shell; a link is not followed; a
    // named pipe opens at once instead of waiting for its other end (and is
    // then refused), and a terminal device never becomes ours.
    int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    switch (mode) {
        case Mode::read:
            flags |= O_RDONLY;
            break;
        case Mode::read_write:
            flags |= O_RDWR;
            break;
        case Mode::create_rw:
            flags |= O_RDWR | O_CREAT;
            break;
        case Mode::truncate_rw:
            flags |= O_RDWR | O_CREAT | O_TRUNC;
            break;
        case Mode::append:
            flags |= O_WRONLY | O_CREAT | O_APPEND;
            break;
    }
    if (path.empty()) return ENOENT;
    int fd = retry([&] { return ::open(path.c_str(), flags, 0666); });
    if (fd < 0) {
        const int err = errno;
        // A link refused by O_NOFOLLOW, or a pipe or socket that cannot be
        // opened without its other end: said as what they are.
        struct stat lst {};
        if ((err == ELOOP || err == ENXIO || err == EOPNOTSUPP) && lstat(path.c_str(), &lst) == 0 &&
            !S_ISREG(lst.st_mode) && !S_ISDIR(lst.st_mode))
            return kNotRegularFile;
        return err;
    }
    return keep_if_regular(fd, path);
}

int File::open_handed_file(const std::string& path) {
    close();
    if (path.empty()) return ENOENT;
    // A link is followed; a named pipe opens at once instead of waiting for
    // a writer, and is refused below.
    int fd =
        retry([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); });
    if (fd < 0) return errno == ENXIO || errno == EOPNOTSUPP ? kNotRegularFile : errno;
    return keep_if_regular(fd, path);
}

int File::keep_if_regular(std::intptr_t handle, const std::string& path) {
    const int fd = fd_of(handle);
    struct stat st {};
    int err = 0;
    if (fstat(fd, &st) != 0) {
        err = errno;
    } else if (S_ISDIR(st.st_mode)) {
        err = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        err = kNotRegularFile;
    } else if (const int now = fcntl(fd, F_GETFL);
               now < 0 || fcntl(fd, F_SETFL, now & ~O_NONBLOCK) != 0) {
        err = errno;
    }
    if (err != 0) {
        ::close(fd);
        return err;
    }
    handle_ = fd;
    path_ = path;
    return 0;
}

int File::open_no_follow(const std::string& path, bool create, bool* created) {
    close();
    if (created) *created = false;
    if (path.empty()) return ENOENT;
    // O_NONBLOCK: a FIFO in the file's place must not hold the open.
    const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    int fd = -1;
    bool made = false;
    if (create) {
        fd = retry([&] { return ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666); });
        made = fd >= 0;
        if (fd < 0 && errno != EEXIST) return errno;
    }
    if (fd < 0) fd = retry([&] { return ::open(path.c_str(), flags); });
    if (fd < 0) return errno;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        return err;
    }
    const int fl = fcntl(fd, F_GETFL);
    if (fl >= 0) fcntl(fd, F_SETFL, fl & ~O_NONBLOCK);
    handle_ = fd;
    path_ = path;
    if (created) *created = made;
    return 0;
}

bool File::is_open() const {
    return handle_ >= 0;
}

int File::close() {
    if (handle_ < 0) return 0;
    int fd = fd_of(handle_);
    // Cleared before the system call, so the File counts as closed whatever that call reports and
    // the destructor does not close the number again.
    handle_ = -1;
    // Linux releases the descriptor even when close reports an error, so a
    // retry could close someone else's descriptor; report instead.
    if (::close(fd) != 0 && errno != EINTR) return errno;
    return 0;
}

std::int64_t File::size(int* error) const {
    struct stat st {};
    if (handle_ < 0) {
        if (error) *error = EBADF;
        return -1;
    }
    if (fstat(fd_of(handle_), &st) != 0) {
        if (error) *error = errno;
        return -1;
    }
    if (error) *error = 0;
    return static_cast<std::int64_t>(st.st_size);
}

// Returns 0 only when all n bytes arrived, and -1 when the file ended first. Reading 100 bytes at
// offset 50 of a 120-byte file gets 70, then 0, and returns -1 with *got at 70.
int File::read_at(std::int64_t offset, void* buf, std::size_t n, std::size_t* got) const {
    if (got) *got = 0;
    if (handle_ < 0) return EBADF;
    if (offset < 0) return EINVAL;
    auto* p = static_cast<char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t r = retry([&] {
            return ::pread(fd_of(handle_), p + done, n - done, static_cast<off_t>(offset + done));
        });
        if (r < 0) return errno;
        if (r == 0) break;
        done += static_cast<std::size_t>(r);
        // Updated each round, so the caller also learns what arrived before an error.
        if (got) *got = done;
    }
    return done == n ? 0 : -1;
}

int File::write_at(std::int64_t offset, const void* buf, std::size_t n) {
    if (handle_ < 0) return EBADF;
    if (offset < 0) return EINVAL;
    const auto* p = static_cast<const char*>(buf);
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = retry([&] {
            return ::pwrite(fd_of(handle_), p + done, n - done, static_cast<off_t>(offset + done));
        });
        if (w < 0) return errno;
        done += static_cast<std::size_t>(w);
    }
    return 0;
}

int File::append(const void* buf, std::size_t n) {
    if (handle_ < 0) return EBADF;
    const int fd = fd_of(handle_);
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_APPEND)) {
        // The system puts every write at the end, even with other writers.
        return write_all(fd, static_cast<const char*>(buf), n);
    }
    int err = 0;
    // Finding the end and writing there are two steps, so on this path the caller must keep other
    // writers out.
    const std::int64_t end = size(&err);
    if (end < 0) return err;
    return write_at(end, buf, n);
}

// A smaller size cuts the tail off; a larger one extends the file with bytes that read as zero.
int File::truncate(std::int64_t new_size) {
    if (handle_ < 0) return EBADF;
    if (new_size < 0) return EINVAL;
    if (retry([&] { return ::ftruncate(fd_of(handle_), static_cast<off_t>(new_size)); }) != 0)
        return errno;
    return 0;
}

int File::sync() {
    if (handle_ < 0) return EBADF;
    if (retry([&] { return ::fsync(fd_of(handle_)); }) != 0) return errno;
    return 0;
}

// flock locks belong to the open file, so two File objects of one process
// exclude each other just as two processes do.
int File::lock_exclusive() {
    if (handle_ < 0) return EBADF;
    // Waits until the lock is granted; a signal only restarts the wait.
    if (retry([&] { return ::flock(fd_of(handle_), LOCK_EX); }) != 0) return errno;
    return 0;
}

int File::lock_shared() {
    if (handle_ < 0) return EBADF;
    // Converting a lock already held is not one step: another holder may get in between.
    if (retry([&] { return ::flock(fd_of(handle_), LOCK_SH); }) != 0) return errno;
    return 0;
}

int File::unlock() {
    if (handle_ < 0) return EBADF;
    if (retry([&] { return ::flock(fd_of(handle_), LOCK_UN); }) != 0) return errno;
    return 0;
}

int remove_file(const std::string& path) {
    if (path.empty()) return ENOENT;
    if (::unlink(path.c_str()) != 0) return errno;
    return 0;
}

int rename_file(const std::string& from, const std::string& to) {
    if (from.empty() || to.empty()) return ENOENT;
    if (::rename(from.c_str(), to.c_str()) != 0) return errno;
    return 0;
}

int sync_folder_of(const std::string& path) {
    int fd =
        retry([&] { return ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return errno;
    // errno is picked up here because the close below may overwrite it.
    int err = retry([&] { return ::fsync(fd); }) != 0 ? errno : 0;
    ::close(fd);
    // Some file systems cannot sync a folder and say so; their folder changes
    // are as safe as they will get.
    return err == EINVAL || err == EROFS ? 0 : err;
}

// Open-file-description locks: like flock they belong to the open file, not
// to the process, and the system drops them when the last descriptor closes.
int File::try_lock_range(std::int64_t offset, std::int64_t length, bool& granted) {
    // A range held by someone else is not an error: the result is 0 with granted still false.
    granted = false;
    if (handle_ < 0) return EBADF;
    // To fcntl a length of 0 means up to the end of the file, however far it grows, so it is
    // refused here.
    if (offset < 0 || length <= 0) return EINVAL;
    struct flock range {};
    // A write lock needs a descriptor open for writing; a File opened with Mode::read gets EBADF.
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    // F_OFD_SETLK fails with EINVAL unless this is 0.
    range.l_pid = 0;
    if (retry([&] { return ::fcntl(fd_of(handle_), F_OFD_SETLK, &range); }) != 0) {
        if (errno == EAGAIN || errno == EACCES) return 0;
        return errno;
    }
    granted = true;
    return 0;
}

namespace {

// Writes `contents` into a new temporary file beside `path` (`target`, the
// name that gets replaced) and syncs it; the temporary file's name goes into
// `temp`.
int prepare_replacement(const std::string& path, std::string_view contents, mode_t new_mode,
                        std::string& target, std::string& temp) {
    if (path.empty()) return ENOENT;
    // The rename replaces the name itself; a link there is refused, never
    // resolved, so nothing outside the folder is ever written.
    target = path;
    struct stat old {};
    const bool existed = lstat(target.c_str(), &old) == 0;
    if (existed && S_ISDIR(old.st_mode)) return EISDIR;
    if (existed && !S_ISREG(old.st_mode)) return kNotRegularFile;

    const std::string folder = folder_of(target);
    const std::size_t slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string name = folder + "/." + base + ".tmp-XXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return errno;

    auto give_up = [&](int err) {
        ::close(fd);
        ::unlink(name.c_str());
        return err;
    };
    // The new file keeps the old one's permissions (mkstemp makes it 0600).
    const mode_t mode = existed ? (old.st_mode & 07777) : new_mode;
    if (fchmod(fd, mode) != 0) return give_up(errno);
    if (int err = write_all(fd, contents.data(), contents.size())) return give_up(err);
    if (retry([&] { return ::fsync(fd); }) != 0) return give_up(errno);
    if (::close(fd) != 0 && errno != EINTR) {
        int err = errno;
        ::unlink(name.c_str());
        return err;
    }
    temp = std::move(name);
    return 0;
}

int rename_into_place(const std::string& temp, const std::string& target) {
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return err;
    }
    return 0;
}

int replace_with_mode(const std::string& path, std::string_view contents, mode_t new_mode) {
    std::string target, temp;
    if (int err = prepare_replacement(path, contents, new_mode, target, temp)) return err;
    if (int err = rename_into_place(temp, target)) return err;
    // Make the rename itself durable.
    int dir = ::open(folder_of(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
}

}  // namespace

int replace_file(const std::string& path, std::string_view contents) {
    return replace_with_mode(path, contents, new_file_mode());
}

// The mode 0600 applies to a new file; an existing one keeps its own bits.
int replace_private_file(const std::string& path, std::string_view contents) {
    return replace_with_mode(path, contents, S_IRUSR | S_IWUSR);
}

FileReplacement::~FileReplacement() {
    abandon();
}

int FileReplacement::prepare(const std::string& path, std::string_view contents) {
    abandon();
    return prepare_replacement(path, contents, new_file_mode(), target_, temp_);
}

int FileReplacement::commit() {
    if (temp_.empty()) return EINVAL;
    const int err = rename_into_place(temp_, target_);
    temp_.clear();
    return err;
}

void FileReplacement::abandon() {
    if (temp_.empty()) return;
    ::unlink(temp_.c_str());
    temp_.clear();
}

// The working directory belongs to the whole process, so relative paths used later resolve against
// the new folder.
int change_directory(const std::string& path) {
    if (path.empty()) return ENOENT;
    if (::chdir(path.c_str()) != 0) return errno;
    return 0;
}

std::string program_directory() {
    char buf[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string exe(buf, static_cast<std::size_t>(n));
    std::size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? "/" : exe.substr(0, slash);
}

int folder_write_error(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    // Creating a file needs write and search permission on the folder.
    return ::access(dir.c_str(), W_OK | X_OK) == 0 ? 0 : errno;
}

int install_file(const std::string& from, const std::string& to) {
    std::string bytes;
    if (int err = read_whole_file(from, bytes); err != 0) return err;
    struct stat st {};
    if (::stat(from.c_str(), &st) != 0) return errno;
    if (int err = replace_file(to, bytes); err != 0) return err;
    return ::chmod(to.c_str(), st.st_mode & 0777) == 0 ? 0 : errno;
}

bool is_program_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & S_IXUSR);
}
