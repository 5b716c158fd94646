// Busy flags and their holders: a flag made exclusively with its text, or not
// at all; whether a process still runs; how long ago a file was written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "platform/folder.h"
#include "support/fork_children.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(Folders, AFlagIsMadeExclusivelyWithItsTextOrNotAtAll) {
    TempDir dir;
    EXPECT_EQ(create_exclusive(dir.file("a.bsy"), "123\nzepboard here\n"), 0);
    EXPECT_EQ(dir.read("a.bsy"), "123\nzepboard here\n");
    EXPECT_EQ(create_exclusive(dir.file("a.bsy"), "456\n"), EEXIST);
    EXPECT_EQ(dir.read("a.bsy"), "123\nzepboard here\n") << "another's flag stays as it was";
    EXPECT_EQ(create_exclusive(dir.file("empty.bsy")), 0);
    EXPECT_EQ(dir.read("empty.bsy"), "");

    // A flag whose text cannot be written (a full disk) is not left behind,
    // empty or cut, to stop the mailer.
    const std::string flag = dir.file("full.bsy");
    ASSERT_TRUE(run_in_child_processes(1, [&](int) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4, 4};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return false;
        return create_exclusive(flag, "1234567890\nzepboard here\n") == EFBIG;
    }));
    EXPECT_FALSE(fs::exists(flag));
}

TEST(Folders, AProcessRunsUntilItHasEnded) {
    EXPECT_TRUE(process_running(current_process_id()));
    EXPECT_TRUE(process_running(1)) << "another user's process still runs";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(process_running(static_cast<unsigned long>(child)));
    EXPECT_FALSE(process_running(0));
}

TEST(Folders, HowLongAgoAFileWasWritten) {
    TempDir dir;
    dir.write("f", "x");
    EXPECT_LE(seconds_since_written(dir.file("f")), 5);
    fs::last_write_time(dir.file("f"), fs::file_time_type::clock::now() - std::chrono::hours(13));
    EXPECT_NEAR(static_cast<double>(seconds_since_written(dir.file("f"))), 13 * 3600.0, 5.0);
    fs::last_write_time(dir.file("f"), fs::file_time_type::clock::now() + std::chrono::hours(1));
    EXPECT_EQ(seconds_since_written(dir.file("f")), -1) << "a file from the future";
    EXPECT_EQ(seconds_since_written(dir.file("missing")), -1);
    EXPECT_EQ(seconds_since_written(dir.path()), -1) << "a folder is no flag";
}

}  // namespace
