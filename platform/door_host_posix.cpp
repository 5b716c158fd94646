#include "platform/door_host.h"

#include <sys/stat.h>
#include <unistd.h>

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool standard_streams_are_terminal() {
    return ::isatty(0) == 1 && ::isatty(1) == 1;
}

bool shares_standard_stream(std::int64_t handle) {
    if (handle < 0 || handle > 0x7fffffff) return false;
    const int fd = static_cast<int>(handle);
    if (fd <= 2) return true;
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    for (int std_fd = 0; std_fd <= 2; ++std_fd) {
        struct stat other {};
        if (::fstat(std_fd, &other) == 0 && other.st_dev == st.st_dev &&
            other.st_ino == st.st_ino && other.st_rdev == st.st_rdev)
            return true;
    }
    return false;
}
