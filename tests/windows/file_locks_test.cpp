// Advisory locks on Windows behave as the POSIX build's: they exclude other
// lockers, never block plain reads and writes, and convert in place.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace {

TEST(FileLocks, AnExclusiveLockExcludesLockersButNotReadersOrWriters) {
    TempDir dir;
    dir.write("scores.dat", "0123456789");
    File holder, other;
    ASSERT_EQ(holder.open(dir.file("scores.dat"), File::Mode::read_write), 0);
    ASSERT_EQ(other.open(dir.file("scores.dat"), File::Mode::read_write), 0);
    ASSERT_EQ(holder.lock_exclusive(), 0);

    char buf[4] = {};
    EXPECT_EQ(other.read_at(2, buf, 4), 0);
    EXPECT_EQ(std::string(buf, 4), "2345");
    EXPECT_EQ(other.write_at(0, "ab", 2), 0);

    std::atomic<bool> locked{false};
    std::thread waiter([&] {
        EXPECT_EQ(other.lock_shared(), 0);
        locked = true;
        EXPECT_EQ(other.unlock(), 0);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(locked);  // still waiting for the holder
    EXPECT_EQ(holder.unlock(), 0);
    waiter.join();
    EXPECT_TRUE(locked);
    EXPECT_EQ(dir.read("scores.dat"), "ab23456789");
}

TEST(FileLocks, ASharedLockBecomesExclusiveAndSharedLocksGoTogether) {
    TempDir dir;
    dir.write("news", "x");
    File a, b;
    ASSERT_EQ(a.open(dir.file("news"), File::Mode::read_write), 0);
    ASSERT_EQ(b.open(dir.file("news"), File::Mode::read), 0);
    EXPECT_EQ(a.lock_shared(), 0);
    EXPECT_EQ(b.lock_shared(), 0);  // two readers at once
    EXPECT_EQ(b.unlock(), 0);
    EXPECT_EQ(a.lock_exclusive(), 0);  // converts without waiting for itself
    EXPECT_EQ(a.append("y", 1), 0);
    EXPECT_EQ(a.unlock(), 0);
    EXPECT_EQ(a.unlock(), 0);  // unlocking twice is harmless
    EXPECT_EQ(dir.read("news"), "xy");
}

TEST(FileLocks, AFileHeldOpenForAMomentIsStillReplaced) {
    TempDir dir;
    dir.write("mail.dat", "old");
    File reader;
    ASSERT_EQ(reader.open(dir.file("mail.dat"), File::Mode::read), 0);
    // The replacing starts once the other node's thread runs, so the time
    // taken to start a thread does not count against the replacing's retries.
    std::atomic<bool> running{false};
    std::thread other_node([&] {
        running = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        reader.close();
    });
    while (!running) std::this_thread::yield();
    EXPECT_EQ(replace_file(dir.file("mail.dat"), "new contents"), 0);
    other_node.join();
    EXPECT_EQ(dir.read("mail.dat"), "new contents");
}

}  // namespace
