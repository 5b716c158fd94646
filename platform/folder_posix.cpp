/*
 * Carries out the folder and file operations with POSIX calls; they share no state and can be
 * called in any order. A failure is reported as the errno of the call that failed, which is saved
 * before a later call can change it. The listing and the age check look at an entry itself, while
 * make_folder() follows links.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/folder.h"

int list_plain_files(const std::string& folder, std::vector<std::string>& names,
                     const std::function<bool(const std::string&)>& wanted) {
    names.clear();
    DIR* d = opendir(folder.empty() ? "." : folder.c_str());
    if (!d) return errno;
    const int dfd = dirfd(d);
    // readdir() returns null both at the end and on failure, and only errno tells the two apart.
    // It must be 0 before each call, so both paths through the loop clear what the filter or
    // fstatat() may have left.
    errno = 0;
    while (dirent* e = readdir(d)) {
        if (wanted && !wanted(e->d_name)) {
            errno = 0;
            continue;
        }
        // An entry that vanishes after readdir() named it fails fstatat() and is left out without
        // an error.
        struct stat st {};
        // The entry itself, never what a link points at.
        if (fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
            names.emplace_back(e->d_name);
        errno = 0;
    }
    const int err = errno;
    closedir(d);
    return err;
}

int move_file(const std::string& from, const std::string& to, bool replace) {
    if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // These two say that the rename flag is not supported; another error, such as EEXIST, is the
    // final answer.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace rename: a hard link fails on an
    // existing name, then the old name goes.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    return ::unlink(from.c_str()) == 0 ? 0 : errno;
}

int create_exclusive(const std::string& path, std::string_view contents) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int err = 0;
    // write() may take only a part: if it takes 4 of 10 bytes, the next call offers the other 6.
    for (std::size_t done = 0; done < contents.size();) {
        const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, so EIO stands for it and ends the loop.
            err = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // close() can report a delayed write error, but an earlier error is kept.
    if (::close(fd) != 0 && err == 0 && errno != EINTR) err = errno;
    if (err != 0) ::unlink(path.c_str());
    return err;
}

long long seconds_since_written(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const long long age = static_cast<long long>(now.tv_sec) - st.st_mtim.tv_sec;
    return age < 0 ? -1 : age;
}

int make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return 0;
    const int err = errno;
    struct stat st {};
    // mkdir() also gives EEXIST for a plain file of that name, so only a folder counts as success.
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return 0;
    return err;
}

std::string current_folder() {
    char buf[PATH_MAX];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

unsigned long current_process_id() {
    return static_cast<unsigned long>(::getpid());
}

bool process_running(unsigned long pid) {
    // kill() takes 0 and negative ids as process groups, so ids that would turn into those are
    // turned away first.
    if (pid == 0 || pid > static_cast<unsigned long>(INT_MAX)) return false;
    // Signal 0 only asks: ESRCH is the one answer that says it is gone.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

std::string machine_name() {
    // The last byte is held back from gethostname(), so even a cut name ends in a zero.
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return "";
    return buf;
}
