/* A library the end-to-end tests load into a real program (LD_PRELOAD) to
 * kill it at one chosen write to its data files, as a crash or a power cut
 * would, without any hook in the program itself.
 *
 * ZEP_KILL_FILES  names of the watched files, separated by commas (compared
 *                 with the last part of each path): "scores.dat,scores.dat.jnl"
 * ZEP_KILL_AT     the number of the event to die at, counted from 1; 0 or
 *                 unset only counts
 * ZEP_KILL_COUNT  a file that gets the number of events seen so far after
 *                 each one (for a sweep to know how many there are)
 * ZEP_KILL_TEAR   "0": a write is not torn, the kill comes before it
 * ZEP_KILL_FAIL   "1": the chosen event is not killed but fails, as on a
 *                 full or failing disk (a write, a change of size: ENOSPC;
 *                 a sync, a removal, a rename: EIO), and the program goes on
 *
 * Events are, on a watched file: each write (write, pwrite, writev), each
 * change of size (ftruncate), each sync (fsync, fdatasync), and removing it
 * or renaming onto or from it. At the chosen event the program is killed
 * with SIGKILL: a write of more than one byte is torn first (its first half
 * is written, as a power cut may leave it), anything else is killed before
 * it happens. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include "name_list.h"

static long events = 0;

static const char* base_name(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

static int watched_name(const char* path) {
    return path && name_in_list(getenv("ZEP_KILL_FILES"), base_name(path));
}

static int watched_fd(int fd) {
    if (fd < 0 || !getenv("ZEP_KILL_FILES")) return 0;
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return 0;
    target[n] = 0;
    return watched_name(target);
}

/* Counts one event; returns 1 when the program must die at it. */
static int count_event(void) {
    ++events;
    const char* count_file = getenv("ZEP_KILL_COUNT");
    if (count_file) {
        int fd = open(count_file, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            char buf[32];
            int len = snprintf(buf, sizeof buf, "%ld\n", events);
            ssize_t (*real_write)(int, const void*, size_t) = dlsym(RTLD_NEXT, "write");
            if (real_write(fd, buf, (size_t)len) < 0) {
                /* only a count */
            }
            close(fd);
        }
    }
    const char* at = getenv("ZEP_KILL_AT");
    return at && atol(at) == events;
}

static int tear(void) {
    const char* t = getenv("ZEP_KILL_TEAR");
    return !(t && strcmp(t, "0") == 0);
}

static int fail_instead(void) {
    const char* f = getenv("ZEP_KILL_FAIL");
    return f && strcmp(f, "1") == 0;
}

static void die(void) {
    kill(getpid(), SIGKILL);
    for (;;) pause();
}

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

#define FAIL(err)      \
    do {               \
        errno = (err); \
        return -1;     \
    } while (0)

ssize_t write(int fd, const void* buf, size_t n) {
    if (watched_fd(fd) && count_event()) {
        if (fail_instead()) FAIL(ENOSPC);
        if (n > 1 && tear()) REAL(write)(fd, buf, n / 2);
        die();
    }
    return REAL(write)(fd, buf, n);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
    if (watched_fd(fd) && count_event()) {
        if (fail_instead()) FAIL(ENOSPC);
        if (n > 1 && tear()) REAL(pwrite)(fd, buf, n / 2, offset);
        die();
    }
    return REAL(pwrite)(fd, buf, n, offset);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t offset) {
    return pwrite(fd, buf, n, offset);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    if (watched_fd(fd) && count_event()) {
        if (fail_instead()) FAIL(ENOSPC);
        if (count > 0 && iov[0].iov_len > 1 && tear())
            REAL(write)(fd, iov[0].iov_base, iov[0].iov_len / 2);
        die();
    }
    return REAL(writev)(fd, iov, count);
}

int ftruncate(int fd, off_t size) {
    if (watched_fd(fd) && count_event()) {
        if (fail_instead()) FAIL(ENOSPC);
        die();
    }
    return REAL(ftruncate)(fd, size);
}

int ftruncate64(int fd, off_t size) {
    return ftruncate(fd, size);
}

int fsync(int fd) {
    if (watched_fd(fd) && count_event()) {
        if (fail_instead()) FAIL(EIO);
        die();
    }
    return REAL(fsync)(fd);
}

int fdatasync(int fd) {
    if (watched_fd(fd) && count_event()) {
        if (fail_instead()) FAIL(EIO);
        die();
    }
    return REAL(fdatasync)(fd);
}

int unlink(const char* path) {
    if (watched_name(path) && count_event()) {
        if (fail_instead()) FAIL(EIO);
        die();
    }
    return REAL(unlink)(path);
}

int rename(const char* from, const char* to) {
    if ((watched_name(from) || watched_name(to)) && count_event()) {
        if (fail_instead()) FAIL(EIO);
        die();
    }
    return REAL(rename)(from, to);
}
