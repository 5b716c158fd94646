/*
 * Lists plain files, moves and creates names, and reports the working directory and process id
 * through POSIX calls. Claims rest on the kernel: the no-replace move and the exclusive create
 * test for a name and take it in one call, so two processes cannot both succeed.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
    // readdir returns null both at the end and on an error; only an errno zeroed before each call
    // tells them apart.
    errno = 0;
    while (dirent* e = readdir(d)) {
        // The filter runs before fstatat to spare that call. It also sees "." and "..", which the
        // type check would drop.
        if (wanted && !wanted(e->d_name)) {
            errno = 0;
            continue;
        }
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
    // These two codes mean the flag or call is unsupported; others, such as EEXIST, are final.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace rename: a hard link fails on an
    // existing name, then the old name goes.
    if (::link(from.c_str(), to.c_str()) != 0) return errno;
    // Until this succeeds the file has both names.
    return ::unlink(from.c_str()) == 0 ? 0 : errno;
}

int create_exclusive(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
}

int make_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) return 0;
    // Saved because stat may overwrite errno. A plain file of that name still gives EEXIST.
    const int err = errno;
    struct stat st {};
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
