#include "data/file_journal.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/fork_children.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace {

// The length equals the file-size limit that the child processes set, so rewriting old bytes is
// allowed and only a byte past the old end hits the limit.
const std::string kOld = std::string(1000, 'o');

// Writes `parts` to `path` as one change.
int change(const std::string& path, const std::vector<FilePart>& parts, std::int64_t size = -1) {
    GuardedFile f;
    // An open error is returned unchanged, so callers can compare one result with 0 or with an
    // errno value such as EFBIG.
    if (int e = f.open(path, File::Mode::read_write, true)) return e;
    return f.write_parts(parts, size);
}

TEST(FileJournal, EachFileHasAJournalOfItsOwnBesideIt) {
    EXPECT_EQ(journal_path_for(game_file::players), "scores.dat.jnl");
    EXPECT_EQ(journal_path_for("/games/zep/bar.dat"), "/games/zep/bar.dat.jnl");
    EXPECT_NE(journal_path_for(game_file::news), journal_path_for(game_file::old_news));
}

TEST(FileJournal, AChangeWritesEveryPartAndLeavesNoJournal) {
    struct Case {
        const char* name;
        std::vector<FilePart> parts;
        std::int64_t size;
        std::string want;
    } cases[] = {
        {"two parts",
         {{10, "AB"}, {990, "CD"}},
         -1,
         kOld.substr(0, 10) + "AB" + kOld.substr(12, 978) + "CD" + kOld.substr(992)},
        {"cut shorter", {{0, "new"}}, 3, "new"},
        {"grown by a part past the end", {{998, "XYZ"}}, -1, kOld.substr(0, 998) + "XYZ"},
        {"no parts", {}, -1, kOld},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("f.dat", kOld);
        ASSERT_EQ(change(dir.file("f.dat"), c.parts, c.size), 0);
        EXPECT_EQ(dir.read("f.dat"), c.want);
        EXPECT_FALSE(journal_pending(dir.file("f.dat")));
    }
}

// A child makes a change of two parts and is killed by the file-size limit
// inside the second: the first part is new, the second torn, the journal
// stays.
// Returns the journal it left.
std::string torn_change(TempDir& dir) {
    dir.write("f.dat", kOld);
    const std::string path = dir.file("f.dat");
    // A killed child makes the helper return false, so false is the wanted result here.
    EXPECT_FALSE(run_in_child_processes(1, [&](int) {
        rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Set explicitly because an ignored signal is inherited across fork, and the write would
        // then fail with EFBIG instead of killing the child.
        std::signal(SIGXFSZ, SIG_DFL);  // a write past the limit kills
        return change(path, {{0, "NEW"}, {999, "past the end"}}) == 0;
    }));
    EXPECT_EQ(dir.read("f.dat").substr(0, 4), "NEWo") << "the first part was written";
    return dir.read("f.dat.jnl");
}

TEST(FileJournal, TheNextOpenRollsBackAChangeAKillInterrupted) {
    struct Case {
        const char* name;
        File::Mode mode;
        bool exclusive;
    } cases[] = {
        {"exclusive", File::Mode::read_write, true},
        {"shared", File::Mode::read_write, false},
        {"read only", File::Mode::read, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_FALSE(torn_change(dir).empty());
        GuardedFile f;
        ASSERT_EQ(f.open(dir.file("f.dat"), c.mode, c.exclusive), 0);
        std::string head(3, '\0');
        ASSERT_EQ(f.file().read_at(0, head.data(), 3), 0);
        EXPECT_EQ(head, "ooo") << "read through the handle after the rollback";
        f.close();
        EXPECT_EQ(dir.read("f.dat"), kOld);
        EXPECT_FALSE(journal_pending(dir.file("f.dat")));
    }
}

TEST(FileJournal, AJournalCutShortIsDroppedAndTheFileLeftAlone) {
    TempDir dir;
    const std::string journal = torn_change(dir);
    ASSERT_GT(journal.size(), 20u);
    const std::string torn = dir.read("f.dat");
    for (std::size_t n = 0; n <= journal.size(); ++n) {
        SCOPED_TRACE(n);
        dir.write("f.dat", torn);
        dir.write("f.dat.jnl", journal.substr(0, n));
        GuardedFile f;
        ASSERT_EQ(f.open(dir.file("f.dat"), File::Mode::read_write, false), 0);
        f.close();
        // Only the whole journal undoes the change; a cut one was written
        // before any part and is only removed.
        EXPECT_EQ(dir.read("f.dat"), n == journal.size() ? kOld : torn);
        EXPECT_FALSE(journal_pending(dir.file("f.dat")));
    }
    // A whole journal with one byte changed is not whole either.
    std::string damaged = journal;
    damaged[journal.size() / 2] ^= 1;
    dir.write("f.dat", torn);
    dir.write("f.dat.jnl", damaged);
    EXPECT_EQ(change(dir.file("f.dat"), {}), 0);
    EXPECT_EQ(dir.read("f.dat"), torn);
}

TEST(FileJournal, AWriteThatFailsPutsTheOldBytesBackAndRemovesTheJournal) {
    TempDir dir;
    dir.write("f.dat", kOld);
    const std::string path = dir.file("f.dat");
    ASSERT_TRUE(run_in_child_processes(1, [&](int) {
        rlimit limit{1000, 1000};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails
        return change(path, {{0, "NEW"}, {999, "past the end"}}) == EFBIG;
    }));
    EXPECT_EQ(dir.read("f.dat"), kOld);
    EXPECT_FALSE(journal_pending(dir.file("f.dat")));
}

// A journal that is a symbolic link (to a whole journal of this very file)
// or a FIFO is neither followed nor waited on: it is set aside, and the next
// change makes a journal of its own.
TEST(FileJournal, AJournalThatIsNotARegularFileIsSetAsideUnfollowed) {
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a symbolic link" : "a FIFO");
        TempDir dir;
        const std::string journal = torn_change(dir);
        const std::string torn = dir.read("f.dat");
        ASSERT_EQ(remove_file(dir.file("f.dat.jnl")), 0);
        if (link) {
            dir.write("elsewhere", journal);
            ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), dir.file("f.dat.jnl").c_str()), 0);
        } else {
            ASSERT_EQ(mkfifo(dir.file("f.dat.jnl").c_str(), 0600), 0);
        }
        EXPECT_TRUE(journal_pending(dir.file("f.dat")));
        ASSERT_EQ(change(dir.file("f.dat"), {{0, "new"}}), 0);
        EXPECT_EQ(dir.read("f.dat"), "new" + torn.substr(3)) << "nothing rolled back";
        struct stat st {};
        ASSERT_EQ(lstat(dir.file("f.dat.jnl.bad").c_str(), &st), 0);
        EXPECT_EQ(link ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode), true);
        ASSERT_EQ(lstat(dir.file("f.dat.jnl").c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "a journal of its own";
        if (link) {
            EXPECT_EQ(dir.read("elsewhere"), journal) << "the link's target untouched";
        }
        EXPECT_NE(dir.read(game_file::door_log).find("is not a regular file"), std::string::npos);
    }
}

}  // namespace
