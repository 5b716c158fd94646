/* A library the end-to-end tests load into a real program (LD_PRELOAD) to
 * learn what a power cut at each of its sync points would leave on the disk,
 * without stopping it and without any hook in the program itself.
 *
 * A power cut keeps only what was synced: a file's bytes as they stood at
 * its last fsync, and a folder's names as they stood at the folder's last
 * fsync; anything written since may be lost, or reach the disk in part. The
 * library keeps that model of the game folder: at the start every file in
 * it counts as on the disk; each fsync of a file makes its bytes durable,
 * each fsync of a folder its names. Just before each sync (a sync point) it
 * writes what the disk could hold if the power went then, in several
 * variants, each a folder of its own:
 *
 *   <n>-lost      the durable names, each file with its durable bytes only
 *   <n>-torn      the durable names, each file half-way from its durable
 *                 bytes to what the program has written since
 *   <n>-written   the durable names, each file as the program wrote it
 *   <n>-renamed   the folders' names as they are now (every create, rename
 *                 and removal reached the disk), the files' bytes durable only
 *
 * and once more at the program's end ("end-..."). A variant that holds the
 * same files as one written before is not written again.
 *
 * ZEP_CUT_DIR    the game folder (absolute); everything under it is watched
 * ZEP_CUT_OUT    where the variants go (a folder that exists)
 * ZEP_CUT_SKIP   names never watched nor copied, separated by commas (the
 *                programs: "ZEP-BBS,zep-config")
 *
 * It also writes ZEP_CUT_OUT/whole: one line per content that was ever on
 * the disk whole (at the start or at a sync), as its hash, so that a test
 * can tell a file that came back whole from one that came back torn. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "name_list.h"

#define REAL(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int ready = 0;
static int busy = 0; /* the library's own file work: not watched */
static char root[4096], out[4096];
static long points = 0;

/* A file's bytes. */
struct bytes {
    char* data;
    size_t size;
};

/* What the disk holds of one file: its bytes at the last sync, and the last
 * bytes seen of it (for a file no longer named). A file whose last name
 * went is retired, so that a new file the system gives the same inode
 * number is another one. */
struct inode_state {
    ino_t ino;
    int retired;
    struct bytes durable;
    struct bytes last;
};

/* A name in a folder: relative path, the inode, the file's state (an index
 * into `inodes`, -1 until known), whether it is a folder. */
struct entry {
    char path[1024];
    ino_t ino;
    long state;
    int is_dir;
};

static struct inode_state* inodes = NULL;
static size_t inode_count = 0;
static struct entry* durable_names = NULL;
static size_t durable_count = 0;
static uint64_t* written_sums = NULL;
static size_t written_count = 0;

static uint64_t fnv(const char* data, size_t n, uint64_t h) {
    for (size_t i = 0; i < n; ++i) {
        h ^= (unsigned char)data[i];
        h *= 1099511628211ull;
    }
    return h;
}
#define FNV_START 14695981039346656037ull

static void set_bytes(struct bytes* b, const char* data, size_t n) {
    free(b->data);
    b->data = malloc(n ? n : 1);
    if (n) memcpy(b->data, data, n);
    b->size = n;
}

static int skipped(const char* name) {
    return name_in_list(getenv("ZEP_CUT_SKIP"), name);
}

/* The state of the live file of inode `ino`, made when new. */
static long state_of(ino_t ino) {
    for (size_t i = 0; i < inode_count; ++i)
        if (inodes[i].ino == ino && !inodes[i].retired) return (long)i;
    inodes = realloc(inodes, (inode_count + 1) * sizeof *inodes);
    memset(&inodes[inode_count], 0, sizeof *inodes);
    inodes[inode_count].ino = ino;
    return (long)inode_count++;
}

static struct inode_state* inode_of(ino_t ino) {
    return &inodes[state_of(ino)];
}

static int read_fd(int fd, struct bytes* b) {
    struct stat st;
    if (fstat(fd, &st) != 0) return -1;
    char* data = malloc((size_t)st.st_size + 1);
    size_t got = 0;
    while (got < (size_t)st.st_size) {
        ssize_t r = pread(fd, data + got, (size_t)st.st_size - got, (off_t)got);
        if (r <= 0) break;
        got += (size_t)r;
    }
    free(b->data);
    b->data = data;
    b->size = got;
    return 0;
}

static int read_path(const char* path, struct bytes* b) {
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return -1;
    int r = read_fd(fd, b);
    close(fd);
    return r;
}

static void note_whole(const struct bytes* b) {
    uint64_t h = fnv(b->data, b->size, FNV_START);
    for (size_t i = 0; i < written_count; ++i)
        if (written_sums[i] == h) return;
    written_sums = realloc(written_sums, (written_count + 1) * sizeof *written_sums);
    written_sums[written_count++] = h;
    char name[4200];
    snprintf(name, sizeof name, "%s/whole", out);
    FILE* f = fopen(name, "a");
    if (f) {
        fprintf(f, "%016llx\n", (unsigned long long)h);
        fclose(f);
    }
}

/* Every name under `rel` of the live folder (depth first), into `list`. */
static void scan(const char* rel, struct entry** list, size_t* count) {
    char dir[8192];
    snprintf(dir, sizeof dir, "%s%s%s", root, *rel ? "/" : "", rel);
    DIR* d = opendir(dir);
    if (!d) return;
    struct dirent* e;
    while ((e = readdir(d)) != NULL) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..") || skipped(e->d_name)) continue;
        char path[1024], full[8192];
        snprintf(path, sizeof path, "%s%s%s", rel, *rel ? "/" : "", e->d_name);
        snprintf(full, sizeof full, "%s/%s", root, path);
        struct stat st;
        if (lstat(full, &st) != 0) continue;
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
        *list = realloc(*list, (*count + 1) * sizeof **list);
        struct entry* x = &(*list)[(*count)++];
        snprintf(x->path, sizeof x->path, "%s", path);
        x->ino = st.st_ino;
        x->is_dir = S_ISDIR(st.st_mode);
        x->state = x->is_dir ? -1 : state_of(st.st_ino);
        if (x->is_dir) scan(path, list, count);
    }
    closedir(d);
}

static const char* parent_of(const char* path, char* buf, size_t n) {
    snprintf(buf, n, "%s", path);
    char* slash = strrchr(buf, '/');
    if (slash)
        *slash = 0;
    else
        buf[0] = 0;
    return buf;
}

/* The relative path of `abs` under the game folder, or NULL. */
static const char* relative(const char* abs) {
    size_t n = strlen(root);
    if (strncmp(abs, root, n) != 0) return NULL;
    if (abs[n] == 0) return "";
    if (abs[n] != '/') return NULL;
    return abs + n + 1;
}

static void make_dirs(const char* path) {
    char buf[8192];
    snprintf(buf, sizeof buf, "%s", path);
    for (char* p = buf + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = 0;
        mkdir(buf, 0755);
        *p = '/';
    }
    mkdir(buf, 0755);
}

static void write_file(const char* path, const char* data, size_t n) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(fd, data + done, n - done);
        if (w <= 0) break;
        done += (size_t)w;
    }
    close(fd);
}

/* Half-way from `from` to `to`: `to`'s bytes up to the middle of the span
 * where they differ, `from`'s after it, at `from`'s length unless `to`
 * reaches past it before the middle. */
static struct bytes torn(const struct bytes* from, const struct bytes* to) {
    size_t n = from->size > to->size ? from->size : to->size;
    size_t first = n, last = 0;
    for (size_t i = 0; i < n; ++i) {
        int a = i < from->size ? (unsigned char)from->data[i] : -1;
        int b = i < to->size ? (unsigned char)to->data[i] : -1;
        if (a != b) {
            if (first == n) first = i;
            last = i;
        }
    }
    struct bytes t = {NULL, 0};
    if (first == n) {
        set_bytes(&t, from->data, from->size);
        return t;
    }
    size_t cut = first + (last - first + 1) / 2;
    size_t reach = cut < to->size ? cut : to->size;
    size_t size = from->size > reach ? from->size : reach;
    t.data = malloc(size ? size : 1);
    t.size = size;
    for (size_t i = 0; i < size; ++i)
        t.data[i] = (i < cut && i < to->size) ? to->data[i] : (i < from->size ? from->data[i] : 0);
    return t;
}

static uint64_t* variant_sums = NULL;
static size_t variant_count = 0;

enum { LOST, TORN, WRITTEN, RENAMED };

/* The bytes a file of inode `ino` holds in variant `v`; `live` is its path
 * now (NULL when it has no name). */
static struct bytes content_in(int v, long state, const char* live) {
    struct inode_state* s = &inodes[state];
    struct bytes now = {NULL, 0};
    if (live && read_path(live, &now) == 0)
        set_bytes(&s->last, now.data, now.size);
    else
        set_bytes(&now, s->last.data, s->last.size);
    struct bytes r = {NULL, 0};
    if (v == LOST || v == RENAMED) {
        set_bytes(&r, s->durable.data, s->durable.size);
    } else if (v == WRITTEN) {
        set_bytes(&r, now.data, now.size);
    } else {
        r = torn(&s->durable, &now);
    }
    free(now.data);
    return r;
}

static void write_variant(const char* tag, int v) {
    static const char* names[] = {"lost", "torn", "written", "renamed"};
    struct entry* list = NULL;
    size_t count = 0;
    if (v == RENAMED) {
        scan("", &list, &count);
    } else {
        list = malloc((durable_count ? durable_count : 1) * sizeof *list);
        memcpy(list, durable_names, durable_count * sizeof *list);
        count = durable_count;
    }
    struct bytes* contents = calloc(count ? count : 1, sizeof *contents);
    uint64_t h = FNV_START;
    for (size_t i = 0; i < count; ++i) {
        h = fnv(list[i].path, strlen(list[i].path) + 1, h);
        if (list[i].is_dir) continue;
        /* The file's live path, when the name still has this inode. */
        char full[8192];
        snprintf(full, sizeof full, "%s/%s", root, list[i].path);
        struct stat st;
        const char* live =
            lstat(full, &st) == 0 && st.st_ino == list[i].ino && !inodes[list[i].state].retired
                ? full
                : NULL;
        contents[i] = content_in(v, list[i].state, live);
        h = fnv(contents[i].data, contents[i].size, h);
        h = fnv("\n", 1, h);
    }
    int seen = 0;
    for (size_t i = 0; i < variant_count; ++i) seen |= variant_sums[i] == h;
    if (!seen) {
        variant_sums = realloc(variant_sums, (variant_count + 1) * sizeof *variant_sums);
        variant_sums[variant_count++] = h;
        char dir[8192];
        snprintf(dir, sizeof dir, "%s/%s-%s", out, tag, names[v]);
        make_dirs(dir);
        for (size_t i = 0; i < count; ++i) {
            char path[12000];
            snprintf(path, sizeof path, "%s/%s", dir, list[i].path);
            /* A name whose folder is not on the disk is gone with it. */
            char parent[1024];
            parent_of(list[i].path, parent, sizeof parent);
            int parent_there = !*parent;
            for (size_t j = 0; j < count && !parent_there; ++j)
                parent_there = list[j].is_dir && !strcmp(list[j].path, parent);
            if (!parent_there) continue;
            if (list[i].is_dir)
                make_dirs(path);
            else
                write_file(path, contents[i].data, contents[i].size);
        }
    }
    for (size_t i = 0; i < count; ++i) free(contents[i].data);
    free(contents);
    free(list);
}

static void snapshot(const char* tag) {
    for (int v = LOST; v <= RENAMED; ++v) write_variant(tag, v);
}

static void start(void) {
    const char* r = getenv("ZEP_CUT_DIR");
    const char* o = getenv("ZEP_CUT_OUT");
    if (!r || !o) return;
    snprintf(root, sizeof root, "%s", r);
    snprintf(out, sizeof out, "%s", o);
    scan("", &durable_names, &durable_count);
    for (size_t i = 0; i < durable_count; ++i) {
        if (durable_names[i].is_dir) continue;
        char full[8192];
        snprintf(full, sizeof full, "%s/%s", root, durable_names[i].path);
        struct inode_state* s = inode_of(durable_names[i].ino);
        if (read_path(full, &s->durable) == 0) {
            set_bytes(&s->last, s->durable.data, s->durable.size);
            note_whole(&s->durable);
        }
    }
    ready = 1;
}

__attribute__((constructor)) static void on_load(void) {
    pthread_mutex_lock(&lock);
    busy = 1;
    start();
    busy = 0;
    pthread_mutex_unlock(&lock);
}

__attribute__((destructor)) static void on_unload(void) {
    pthread_mutex_lock(&lock);
    if (ready) {
        busy = 1;
        snapshot("end");
        busy = 0;
    }
    pthread_mutex_unlock(&lock);
}

/* A sync of `fd`: the variants as the disk stands before it, then the sync,
 * then what it made durable. */
static int synced(int fd, int (*real)(int)) {
    pthread_mutex_lock(&lock);
    const char* rel = NULL;
    char link[64], target[4096];
    if (ready && !busy) {
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof target - 1);
        if (n > 0) {
            target[n] = 0;
            rel = relative(target);
        }
    }
    if (!rel) {
        pthread_mutex_unlock(&lock);
        return real(fd);
    }
    busy = 1;
    char tag[32];
    snprintf(tag, sizeof tag, "%03ld", ++points);
    snapshot(tag);
    int r = real(fd);
    int saved = errno;
    struct stat st;
    if (r == 0 && fstat(fd, &st) == 0) {
        if (S_ISDIR(st.st_mode)) {
            /* The folder's names now are its names on the disk. */
            struct entry* now = NULL;
            size_t count = 0;
            scan("", &now, &count);
            size_t keep = 0;
            char parent[1024];
            for (size_t i = 0; i < durable_count; ++i)
                if (strcmp(parent_of(durable_names[i].path, parent, sizeof parent), rel) != 0)
                    durable_names[keep++] = durable_names[i];
            durable_count = keep;
            for (size_t i = 0; i < count; ++i) {
                if (strcmp(parent_of(now[i].path, parent, sizeof parent), rel) != 0) continue;
                durable_names = realloc(durable_names, (durable_count + 1) * sizeof *durable_names);
                durable_names[durable_count++] = now[i];
            }
            free(now);
        } else if (S_ISREG(st.st_mode)) {
            struct inode_state* s = inode_of(st.st_ino);
            read_fd(fd, &s->durable);
            set_bytes(&s->last, s->durable.data, s->durable.size);
            note_whole(&s->durable);
        }
    }
    busy = 0;
    pthread_mutex_unlock(&lock);
    errno = saved;
    return r;
}

int fsync(int fd) {
    return synced(fd, REAL(fsync));
}

int fdatasync(int fd) {
    return synced(fd, REAL(fdatasync));
}

/* Before a name goes (a removal, or a rename over it), its bytes are kept:
 * a power cut may bring the name back. */
static void keep_last(const char* path, int going) {
    if (!path) return;
    pthread_mutex_lock(&lock);
    if (ready && !busy) {
        busy = 1;
        char abs[8192];
        if (path[0] == '/') {
            snprintf(abs, sizeof abs, "%s", path);
        } else {
            char cwd[4096];
            if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
            snprintf(abs, sizeof abs, "%s/%s", cwd, path);
        }
        struct stat st;
        if (relative(abs) && lstat(abs, &st) == 0 && S_ISREG(st.st_mode)) {
            struct inode_state* s = inode_of(st.st_ino);
            read_path(abs, &s->last);
            /* Its last name goes: the inode number is free for another. */
            if (going && st.st_nlink <= 1) s->retired = 1;
        }
        busy = 0;
    }
    pthread_mutex_unlock(&lock);
}

int unlink(const char* path) {
    keep_last(path, 1);
    return REAL(unlink)(path);
}

int rename(const char* from, const char* to) {
    keep_last(to, 1);
    keep_last(from, 0);
    return REAL(rename)(from, to);
}
