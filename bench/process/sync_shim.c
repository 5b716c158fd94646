/* Preloaded into the doors of the many-node benchmark (LD_PRELOAD): makes
 * every fsync and fdatasync take ZEP_SYNC_DELAY_US microseconds longer (a
 * slow disk: an SD card, a busy hard disk), and counts, for all the doors of
 * a run together, in the ZEP_SYNC_STATS file (made by the benchmark):
 *
 *   the syncs, and those made while this process held the exclusive lock of
 *   the file named ZEP_SYNC_LOCKED (the player file); the nanoseconds that
 *   lock was held; the holds.
 *
 * The lock is the game's flock() on that file, so holding it is seen at
 * flock(LOCK_EX) and its end at flock(LOCK_UN) or at the close of that
 * descriptor. Without ZEP_SYNC_STATS nothing is counted. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "sync_stats.h"

static struct SyncStats* stats;
static long delay_us;
static const char* locked_name; /* ZEP_SYNC_LOCKED */
static int held_fd = -1;        /* the descriptor holding it exclusively */
static int64_t held_since;

static int (*real_fsync)(int);
static int (*real_fdatasync)(int);
static int (*real_flock)(int, int);
static int (*real_close)(int);

static int64_t now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

__attribute__((constructor)) static void shim_start(void) {
    real_fsync = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    real_fdatasync = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    real_flock = (int (*)(int, int))dlsym(RTLD_NEXT, "flock");
    real_close = (int (*)(int))dlsym(RTLD_NEXT, "close");
    const char* d = getenv("ZEP_SYNC_DELAY_US");
    delay_us = d ? atol(d) : 0;
    locked_name = getenv("ZEP_SYNC_LOCKED");
    const char* path = getenv("ZEP_SYNC_STATS");
    if (!path) return;
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    void* m = mmap(NULL, sizeof(struct SyncStats), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    real_close(fd);
    if (m != MAP_FAILED) stats = (struct SyncStats*)m;
}

static void add(uint64_t* counter, uint64_t n) {
    if (stats) __atomic_fetch_add(counter, n, __ATOMIC_RELAXED);
}

static int is_locked_file(int fd) {
    if (!locked_name) return 0;
    char link[64], target[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0) return 0;
    target[n] = 0;
    const char* base = strrchr(target, '/');
    return base && strcmp(base + 1, locked_name) == 0;
}

static void slow_sync(void) {
    if (stats) {
        add(&stats->syncs, 1);
        if (held_fd >= 0) add(&stats->syncs_under_lock, 1);
    }
    if (delay_us > 0) {
        struct timespec ts = {delay_us / 1000000, (delay_us % 1000000) * 1000};
        while (nanosleep(&ts, &ts) != 0) {
        }
    }
}

static void lock_ends(void) {
    if (held_fd < 0) return;
    add(&stats->held_ns, (uint64_t)(now_ns() - held_since));
    held_fd = -1;
}

int fsync(int fd) {
    int r = real_fsync(fd);
    slow_sync();
    return r;
}

int fdatasync(int fd) {
    int r = real_fdatasync(fd);
    slow_sync();
    return r;
}

int flock(int fd, int op) {
    if ((op & LOCK_UN) && fd == held_fd) lock_ends();
    int r = real_flock(fd, op);
    if (r == 0 && stats) {
        if ((op & LOCK_EX) && held_fd < 0 && is_locked_file(fd)) {
            held_fd = fd;
            held_since = now_ns();
            add(&stats->holds, 1);
        } else if ((op & LOCK_SH) && fd == held_fd) {
            lock_ends(); /* a hold turned shared */
        }
    }
    return r;
}

int close(int fd) {
    if (fd == held_fd) lock_ends();
    return real_close(fd);
}
