// Files on Windows give what the game expects of them on every system: the
// C library's error numbers, exact reads and writes at offsets, and safe
// replacing (the open modes are tested for both builds in
// tests/platform/file_modes_test.cpp).
#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace {

TEST(WindowsFile, ErrorsAreTheLibrarysNumbers) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("sub"));
    File f;
    EXPECT_EQ(f.open(dir.file("sub"), File::Mode::read), EISDIR);
    EXPECT_EQ(f.open("", File::Mode::create_rw), ENOENT);
    EXPECT_EQ(f.open(dir.file("missing/f"), File::Mode::create_rw), ENOENT);
    std::string out;
    EXPECT_EQ(read_whole_file(dir.file("missing"), out), ENOENT);
    EXPECT_EQ(read_whole_file(dir.file("sub"), out), EISDIR);
    EXPECT_EQ(replace_file(dir.file("sub"), "x"), EISDIR);
    EXPECT_EQ(replace_file(dir.file("nofolder/data"), "x"), ENOENT);
    EXPECT_EQ(replace_file("", "x"), ENOENT);
    char byte = 0;
    EXPECT_EQ(f.read_at(0, &byte, 1), EBADF);  // nothing open
}

// A device or a reparse point in a data file's place is refused in every
// mode, and nothing is written through a link.
TEST(WindowsFile, OnlyPlainDiskFilesAreOpenedOrReplaced) {
    const File::Mode modes[] = {File::Mode::read, File::Mode::read_write, File::Mode::create_rw,
                                File::Mode::truncate_rw, File::Mode::append};
    for (const File::Mode mode : modes) {
        File f;
        EXPECT_EQ(f.open("NUL", mode), kNotRegularFile) << static_cast<int>(mode);
        EXPECT_EQ(f.open("\\\\.\\NUL", mode), kNotRegularFile) << static_cast<int>(mode);
        EXPECT_FALSE(f.is_open());
    }
    std::string out;
    EXPECT_EQ(read_whole_file("NUL", out), kNotRegularFile);
    EXPECT_EQ(replace_file("NUL", "x"), kNotRegularFile);

    // A symbolic link, where the system shows it as a reparse point (wine 8
    // makes a link the folder's own system follows unseen).
    TempDir dir;
    dir.write("target", "a file outside the game");
    ASSERT_TRUE(CreateSymbolicLinkA(dir.file("bar.dat").c_str(), dir.file("target").c_str(), 0))
        << GetLastError();
    const DWORD link = GetFileAttributesA(dir.file("bar.dat").c_str());
    if (link == INVALID_FILE_ATTRIBUTES || !(link & FILE_ATTRIBUTE_REPARSE_POINT)) {
        std::printf("[   NOTE   ] this system shows no reparse point for a symbolic link\n");
        return;
    }
    for (const File::Mode mode : modes) {
        File f;
        EXPECT_EQ(f.open(dir.file("bar.dat"), mode), kNotRegularFile) << static_cast<int>(mode);
    }
    EXPECT_EQ(read_whole_file(dir.file("bar.dat"), out), kNotRegularFile);
    EXPECT_EQ(replace_file(dir.file("bar.dat"), "through the link"), kNotRegularFile);
    EXPECT_EQ(dir.read("target"), "a file outside the game");
    EXPECT_EQ(GetFileAttributesA(dir.file("bar.dat").c_str()), link);
}

TEST(WindowsFile, ReadsWritesSizesAndTruncates) {
    TempDir dir;
    File f;
    ASSERT_EQ(f.open(dir.file("scores.dat"), File::Mode::create_rw), 0);
    EXPECT_EQ(f.write_at(433, "record", 6), 0);  // past the end: the gap is zeros
    EXPECT_EQ(f.size(), 439);
    char buf[8] = {};
    std::size_t got = 0;
    EXPECT_EQ(f.read_at(435, buf, 8, &got), -1);  // the file ends first
    EXPECT_EQ(got, 4u);
    EXPECT_EQ(std::string(buf, 4), "cord");
    EXPECT_EQ(f.read_at(0, buf, 2, &got), 0);
    EXPECT_EQ(std::string(buf, 2), std::string(2, '\0'));
    EXPECT_EQ(f.truncate(433), 0);
    EXPECT_EQ(f.size(), 433);
    EXPECT_EQ(f.sync(), 0);
    EXPECT_EQ(f.read_at(-1, buf, 1), EINVAL);
}

TEST(WindowsFile, ReplacingKeepsNoTemporaryAndTheProgramKnowsItsFolder) {
    TempDir dir;
    EXPECT_EQ(replace_file(dir.file("zepnews.old"), "first"), 0);
    EXPECT_EQ(replace_file(dir.file("zepnews.old"), "second\r\n"), 0);
    EXPECT_EQ(dir.read("zepnews.old"), "second\r\n");
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);

    const std::string folder = program_directory();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(std::filesystem::exists(folder + "\\test_windows.exe"));
    EXPECT_TRUE(is_directory(folder));
}

}  // namespace
