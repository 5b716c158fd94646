// Files on Windows give what the game expects of them on every system: the
// open modes, the C library's error numbers, exact reads and writes at
// offsets, and safe replacing.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace {

TEST(WindowsFile, OpenModesAndWhatTheyLeave) {
    struct Case {
        File::Mode mode;
        bool file_there;
        int open_error;
        std::string after;  // contents after writing "XY" at offset 1 (append: at the end)
    };
    const Case cases[] = {
        {File::Mode::read, true, 0, "abcdef"},
        {File::Mode::read, false, ENOENT, ""},
        {File::Mode::read_write, true, 0, "aXYdef"},
        {File::Mode::read_write, false, ENOENT, ""},
        {File::Mode::create_rw, true, 0, "aXYdef"},
        {File::Mode::create_rw, false, 0, std::string("\0XY", 3)},
        {File::Mode::truncate_rw, true, 0, std::string("\0XY", 3)},
        {File::Mode::append, true, 0, "abcdefXY"},
        {File::Mode::append, false, 0, "XY"},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        TempDir dir;
        if (c.file_there) dir.write("f", "abcdef");
        File f;
        ASSERT_EQ(f.open(dir.file("f"), c.mode), c.open_error);
        if (c.open_error != 0) {
            EXPECT_FALSE(f.is_open());
            EXPECT_FALSE(file_exists(dir.file("f")));
            continue;
        }
        if (c.mode == File::Mode::read) {
            EXPECT_NE(f.write_at(1, "XY", 2), 0);
        } else if (c.mode == File::Mode::append) {
            EXPECT_EQ(f.append("XY", 2), 0);
        } else {
            EXPECT_EQ(f.write_at(1, "XY", 2), 0);
        }
        EXPECT_EQ(f.close(), 0);
        EXPECT_EQ(dir.read("f"), c.after);
    }
}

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
