/*
 * Runs the file, text and folder helpers against real temporary directories on a POSIX system and
 * compares both the returned codes and what is left on disk. The file calls answer 0 for success
 * and an errno value or kNotRegularFile for a failure, while read_at also uses -1 for a read that
 * ends early. Locks are judged from forked children that open the path themselves, because a flock
 * lock belongs to the open file and not to the path. Folder listings taken after a replacement
 * show whether temporary files remain. The umask, the alarm and the current folder belong to the
 * whole process, so tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/file.h"
#include "platform/system.h"
#include "support/temp_dir.h"

namespace {

TEST(File, ReadsAtOffsetsAndReportsShortReads) {
    TempDir dir;
    dir.write("f", "0123456789");
    File f;
    ASSERT_EQ(f.open(dir.file("f"), File::Mode::read_write), 0);
    EXPECT_EQ(f.size(), 10);
    // A read that meets the end of the file returns -1 but still hands over what it found: 4 bytes
    // asked at offset 8 of 10 give "89" and a count of 2. Asking for 0 bytes is a success, and a
    // negative offset is EINVAL.
    struct Case {
        std::int64_t offset;
        std::size_t n;
        int result;
        std::size_t got;
        std::string data;
    };
    const std::vector<Case> cases = {
        {0, 4, 0, 4, "0123"}, {6, 4, 0, 4, "6789"}, {8, 4, -1, 2, "89"},    {10, 1, -1, 0, ""},
        {50, 3, -1, 0, ""},   {3, 0, 0, 0, ""},     {-1, 2, EINVAL, 0, ""},
    };
    for (const auto& c : cases) {
        char buf[16] = {};
        // Starts at a count that no case expects, so a call that forgets to set it is noticed,
        // even when it fails.
        std::size_t got = 99;
        EXPECT_EQ(f.read_at(c.offset, buf, c.n, &got), c.result) << c.offset;
        EXPECT_EQ(got, c.got) << c.offset;
        EXPECT_EQ(std::string(buf, got), c.data) << c.offset;
    }
    // Writing past the end extends the file; append and truncate follow.
    EXPECT_EQ(f.write_at(12, "AB", 2), 0);
    EXPECT_EQ(f.size(), 14);
    EXPECT_EQ(f.append("CD", 2), 0);
    EXPECT_EQ(f.sync(), 0);
    EXPECT_EQ(dir.read("f"), std::string("0123456789\0\0ABCD", 16));
    EXPECT_EQ(f.truncate(3), 0);
    EXPECT_EQ(f.size(), 3);
    EXPECT_EQ(f.truncate(-1), EINVAL);
    EXPECT_EQ(dir.read("f"), "012");
}

TEST(File, ClosedFileAndDirectoriesFailCleanly) {
    TempDir dir;
    File f;
    char c;
    int err = 0;
    // The size itself is the return value, so the error travels through the pointer and -1 marks
    // the failure.
    EXPECT_EQ(f.size(&err), -1);
    EXPECT_EQ(err, EBADF);
    EXPECT_EQ(f.read_at(0, &c, 1), EBADF);
    EXPECT_EQ(f.write_at(0, "x", 1), EBADF);
    EXPECT_EQ(f.append("x", 1), EBADF);
    EXPECT_EQ(f.truncate(0), EBADF);
    EXPECT_EQ(f.sync(), EBADF);
    EXPECT_EQ(f.lock_exclusive(), EBADF);
    EXPECT_EQ(f.unlock(), EBADF);
    // Closing a file that was never opened counts as success, unlike the calls above.
    EXPECT_EQ(f.close(), 0);
    EXPECT_EQ(f.open(dir.path(), File::Mode::read), EISDIR);
    EXPECT_EQ(f.open("", File::Mode::create_rw), ENOENT);
    // The creating mode makes a missing file but not the folder it should lie in.
    EXPECT_EQ(f.open(dir.file("missing/f"), File::Mode::create_rw), ENOENT);
    EXPECT_FALSE(f.is_open());
}

TEST(File, MovesOwnership) {
    TempDir dir;
    File a;
    ASSERT_EQ(a.open(dir.file("f"), File::Mode::create_rw), 0);
    File b(std::move(a));
    EXPECT_FALSE(a.is_open());
    EXPECT_TRUE(b.is_open());
    EXPECT_EQ(b.append("1", 1), 0);
    File c;
    ASSERT_EQ(c.open(dir.file("g"), File::Mode::create_rw), 0);
    // The target already has "g" open and must give it up for "f". The bytes "1" and "2", written
    // through different objects, end in the same file, which shows that the open file itself
    // moved.
    c = std::move(b);
    EXPECT_EQ(c.path(), dir.file("f"));
    EXPECT_EQ(c.append("2", 1), 0);
    EXPECT_EQ(dir.read("f"), "12");
}

// Runs `probe` in a child process and returns its exit code.
int in_child(const std::function<int()>& probe) {
    pid_t pid = fork();
    // _exit leaves without running the parent's exit handlers or flushing its copied output
    // buffers a second time. Only the low eight bits of the result survive, so a probe must return
    // 0 to 255; 100 stands for a child that did not exit normally.
    if (pid == 0) _exit(probe());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// What another process may take while this one holds a lock: 0 when both a
// shared and an exclusive lock are free, 1 when only a shared one, 2 when none.
int what_another_process_gets(const std::string& path) {
    return in_child([&] {
        // The child needs an open file of its own: the descriptor inherited through fork shares
        // the parent's lock and would not conflict with it. The path must already exist, or the
        // answer is 99.
        int fd = open(path.c_str(), O_RDWR);
        if (fd < 0) return 99;
        // The exclusive lock is tried first, since getting it means that a shared one was free
        // too. LOCK_NB makes a refusal return at once instead of waiting. Whatever the child
        // obtains is released when it exits.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (flock(fd, LOCK_SH | LOCK_NB) == 0) return 1;
        return 2;
    });
}

TEST(FileLocks, ExcludeOtherProcesses) {
    TempDir dir;
    File f;
    ASSERT_EQ(f.open(dir.file("lock"), File::Mode::create_rw), 0);
    EXPECT_EQ(what_another_process_gets(f.path()), 0);
    ASSERT_EQ(f.lock_exclusive(), 0);
    EXPECT_EQ(what_another_process_gets(f.path()), 2);
    ASSERT_EQ(f.lock_shared(), 0);  // turns the lock into a shared one
    EXPECT_EQ(what_another_process_gets(f.path()), 1);
    ASSERT_EQ(f.unlock(), 0);
    EXPECT_EQ(what_another_process_gets(f.path()), 0);
    ASSERT_EQ(f.lock_exclusive(), 0);
    ASSERT_EQ(f.close(), 0);  // closing lets go of the lock
    EXPECT_EQ(what_another_process_gets(dir.file("lock")), 0);
}

TEST(FileLocks, ExclusiveLockWaitsForTheHolder) {
    TempDir dir;
    File f;
    ASSERT_EQ(f.open(dir.file("log"), File::Mode::create_rw), 0);
    ASSERT_EQ(f.lock_exclusive(), 0);
    // The pipe lets the child report that it has the log open and is about to ask for the lock.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // A separate open gives the child its own lock to wait for. Its exit code names the step
        // that failed, from 1 for the open to 4 for the append.
        File g;
        if (g.open(dir.file("log"), File::Mode::append) != 0) _exit(1);
        if (write(ready[1], "r", 1) != 1) _exit(2);
        if (g.lock_exclusive() != 0) _exit(3);
        _exit(g.append("child\n", 6) == 0 ? 0 : 4);
    }
    // With the parent's writing end closed, a child that dies early makes the read below return 0
    // instead of blocking forever.
    close(ready[1]);
    char r;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    close(ready[0]);
    // Give the child the chance to jump the queue: with working locks it
    // cannot write before the holder has written and let go.
    poll(nullptr, 0, 100);
    ASSERT_EQ(f.append("holder\n", 7), 0);
    ASSERT_EQ(f.unlock(), 0);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(dir.read("log"), "holder\nchild\n");
}

TEST(FileLocks, TwoOpenFilesOfOneProcessExcludeEachOther) {
    TempDir dir;
    File a, b;
    ASSERT_EQ(a.open(dir.file("lock"), File::Mode::create_rw), 0);
    ASSERT_EQ(b.open(dir.file("lock"), File::Mode::create_rw), 0);
    // Shared locks on both open files stand side by side, so the second call succeeds too. The
    // child then gets 1: it may share the file but not have it alone.
    ASSERT_EQ(a.lock_shared(), 0);
    ASSERT_EQ(b.lock_shared(), 0);
    EXPECT_EQ(what_another_process_gets(a.path()), 1);
    ASSERT_EQ(a.unlock(), 0);
    ASSERT_EQ(b.unlock(), 0);
}

TEST(WholeFiles, ReadWholeFile) {
    TempDir dir;
    std::string big;
    // Since 7 is odd, the pattern runs through all 256 byte values, zero and line ends included,
    // so stopping at a zero or translating line ends would show.
    for (int i = 0; i < 200000; ++i) big += static_cast<char>(i * 7);
    dir.write("big", big);
    dir.write("empty", "");
    // Old contents must be replaced, not added to, and a missing file must leave the string empty.
    std::string out = "stale";
    EXPECT_EQ(read_whole_file(dir.file("big"), out), 0);
    EXPECT_EQ(out, big);
    EXPECT_EQ(read_whole_file(dir.file("empty"), out), 0);
    EXPECT_EQ(out, "");
    out = "stale";
    EXPECT_EQ(read_whole_file(dir.file("missing"), out), ENOENT);
    EXPECT_EQ(out, "");
    EXPECT_EQ(read_whole_file(dir.path(), out), EISDIR);
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    // Directory iteration has no fixed order; sorting lets callers compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(WholeFiles, ReplaceFileSwapsContentsAndKeepsPermissions) {
    TempDir dir;
    // The old contents are longer than the new ones, so a tail left over from them would show.
    dir.write("data", "old contents that are longer");
    ASSERT_EQ(chmod(dir.file("data").c_str(), 0640), 0);
    EXPECT_EQ(replace_file(dir.file("data"), std::string("new\0bytes", 9)), 0);
    EXPECT_EQ(dir.read("data"), std::string("new\0bytes", 9));
    struct stat st {};
    ASSERT_EQ(stat(dir.file("data").c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and keeps the permission bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // A new file gets the ordinary permissions, not the temporary file's.
    mode_t old_mask = umask(022);
    EXPECT_EQ(replace_file(dir.file("fresh"), "x"), 0);
    umask(old_mask);
    ASSERT_EQ(stat(dir.file("fresh").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(replace_file(dir.file("fresh"), ""), 0);
    EXPECT_EQ(dir.read("fresh"), "");

    // A link is refused, never resolved: the file it points at is not written.
    ASSERT_EQ(symlink("data", dir.file("link").c_str()), 0);
    EXPECT_EQ(replace_file(dir.file("link"), "through the link"), kNotRegularFile);
    EXPECT_EQ(dir.read("data"), std::string("new\0bytes", 9));
    struct stat lst {};
    // lstat looks at the link itself, where stat would follow it and report on "data".
    ASSERT_EQ(lstat(dir.file("link").c_str(), &lst), 0);
    EXPECT_TRUE(S_ISLNK(lst.st_mode));

    // No temporary files are left behind.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"data", "fresh", "link"}));
}

TEST(WholeFiles, ReplaceFileFailureLeavesTheOldFile) {
    TempDir dir;
    dir.write("data", "keep me");
    ASSERT_EQ(mkdir(dir.file("sub").c_str(), 0755), 0);
    EXPECT_EQ(replace_file(dir.file("sub"), "x"), EISDIR);
    EXPECT_EQ(replace_file(dir.file("nofolder/data"), "x"), ENOENT);
    EXPECT_EQ(replace_file("", "x"), ENOENT);
    EXPECT_EQ(dir.read("data"), "keep me");
    // After three failed replacements the folder holds just what the test put there, with no
    // half-made file.
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"data", "sub"}));
}

// Whatever stands in a data file's place that is not a regular file: every
// way of opening, reading whole or replacing refuses it at once (a named pipe
// with nobody at its other end never makes it wait), and nothing is written
// through a link, nor made where a link that leads nowhere points.
TEST(WholeFiles, NothingButARegularFileIsOpenedReadOrReplaced) {
    // A refusal that waited would hang here: the alarm ends the test instead.
    alarm(20);
    struct Kind {
        const char* name;
        std::function<void(TempDir&)> make;  // makes "data.dat"
    };
    const Kind kinds[] = {
        {"link to a file",
         [](TempDir& d) { ASSERT_EQ(symlink("target", d.file("data.dat").c_str()), 0); }},
        {"link leading nowhere",
         [](TempDir& d) { ASSERT_EQ(symlink("missing", d.file("data.dat").c_str()), 0); }},
        {"link to a link",
         [](TempDir& d) {
             // Both links are relative and resolve inside the folder: "data.dat" leads to "inner",
             // and that to "target".
             ASSERT_EQ(symlink("target", d.file("inner").c_str()), 0);
             ASSERT_EQ(symlink("inner", d.file("data.dat").c_str()), 0);
         }},
        {"named pipe", [](TempDir& d) { ASSERT_EQ(mkfifo(d.file("data.dat").c_str(), 0600), 0); }},
        {"link to a named pipe",
         [](TempDir& d) {
             ASSERT_EQ(mkfifo(d.file("pipe").c_str(), 0600), 0);
             ASSERT_EQ(symlink("pipe", d.file("data.dat").c_str()), 0);
         }},
    };
    // Following a link would do different harm by mode: truncate_rw would empty "target", and
    // create_rw would make the file "missing".
    const File::Mode modes[] = {File::Mode::read, File::Mode::read_write, File::Mode::create_rw,
                                File::Mode::truncate_rw, File::Mode::append};
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        TempDir dir;
        dir.write("target", "a file outside the game");
        kind.make(dir);
        // Listed after the obstacle is made, so the comparison at the end catches anything the
        // refused calls add or remove.
        const std::vector<std::string> names = names_in(dir.path());
        for (const File::Mode mode : modes) {
            File f;
            EXPECT_EQ(f.open(dir.file("data.dat"), mode), kNotRegularFile)
                << static_cast<int>(mode);
            EXPECT_FALSE(f.is_open());
        }
        std::string out = "stale";
        EXPECT_EQ(read_whole_file(dir.file("data.dat"), out), kNotRegularFile);
        EXPECT_EQ(out, "");
        EXPECT_EQ(replace_file(dir.file("data.dat"), "new"), kNotRegularFile);
        EXPECT_EQ(replace_private_file(dir.file("data.dat"), "new"), kNotRegularFile);
        // This holds for the link leading nowhere as well, so the name itself counts as existing
        // even when its target does not.
        EXPECT_TRUE(file_exists(dir.file("data.dat")));
        FileStamp stamp;
        EXPECT_FALSE(file_stamp(dir.file("data.dat"), stamp));

        EXPECT_EQ(dir.read("target"), "a file outside the game");
        EXPECT_EQ(names_in(dir.path()), names) << "nothing made, nothing left";
    }
    EXPECT_EQ(error_text(kNotRegularFile), "not a regular file (a link, a pipe or a device)");

    // A device is refused as well.
    File dev;
    EXPECT_EQ(dev.open("/dev/null", File::Mode::read_write), kNotRegularFile);
    // Cancels the pending alarm, which would otherwise kill whichever test of this process is
    // running when it goes off.
    alarm(0);
}

TEST(Text, SplitLines) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    // Only the one "\r" directly before "\n" belongs to the line end, so "two\r\r\n" keeps its
    // first "\r" and a lone one stays in the text. A final "\n" closes its line without opening an
    // empty one after it.
    const std::vector<Case> cases = {
        {"", {}},
        {"one", {"one"}},
        {"one\n", {"one"}},
        {"one\r\n", {"one"}},
        {"one\ntwo", {"one", "two"}},
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"\n", {""}},
        {"\n\n", {"", ""}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"mixed\nends\r\nhere", {"mixed", "ends", "here"}},
        {"lone\rcr\n", {"lone\rcr"}},
        {"two\r\r\n", {"two\r"}},
        {"\r\n", {""}},
        {std::string("nul\0inside\n", 11), {std::string("nul\0inside", 10)}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_lines(c.text), c.lines) << c.text;
}

TEST(Text, PathInFolder) {
    struct Case {
        std::string dir, name, path;
    };
    // A folder that already ends in a slash or backslash gets no second separator, and an empty
    // folder leaves the name alone.
    const std::vector<Case> cases = {
        {"", "scores.dat", "scores.dat"},
        {"game", "scores.dat", "game/scores.dat"},
        {"/srv/game/", "scores.dat", "/srv/game/scores.dat"},
        {"C:\\BBS\\", "scores.dat", "C:\\BBS\\scores.dat"},
        {"/", "x", "/x"},
    };
    for (const auto& c : cases) EXPECT_EQ(path_in(c.dir, c.name), c.path) << c.dir;
}

TEST(Folders, ExistenceChangeAndProgramFolder) {
    TempDir dir;
    dir.write("f", "x");
    EXPECT_TRUE(file_exists(dir.file("f")));
    EXPECT_TRUE(file_exists(dir.path()));
    EXPECT_FALSE(file_exists(dir.file("missing")));
    EXPECT_FALSE(file_exists(""));
    EXPECT_TRUE(is_directory(dir.path()));
    EXPECT_FALSE(is_directory(dir.file("f")));
    EXPECT_FALSE(is_directory(dir.file("missing")));

    char before[PATH_MAX];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    ASSERT_EQ(change_directory(dir.path()), 0);
    EXPECT_TRUE(file_exists("f"));
    EXPECT_EQ(change_directory(dir.file("missing")), ENOENT);
    EXPECT_EQ(change_directory(dir.file("f")), ENOTDIR);
    // The current folder is shared by the whole process, so it is put back before the temporary
    // one goes away.
    ASSERT_EQ(change_directory(before), 0);

    // The folder holds this very program.
    const std::string folder = program_directory();
    ASSERT_TRUE(is_directory(folder)) << folder;
    struct stat self {};
    // On Linux this path leads to the running program, and stat follows it. Device and inode
    // together identify the file, so the search works whatever the program is called.
    ASSERT_EQ(stat("/proc/self/exe", &self), 0);
    bool found = false;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        struct stat st {};
        if (stat(e.path().c_str(), &st) == 0 && st.st_ino == self.st_ino &&
            st.st_dev == self.st_dev)
            found = true;
    }
    EXPECT_TRUE(found) << folder;
}

}  // namespace
