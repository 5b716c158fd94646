// The open modes of File and what each leaves on disk: portable, so both
// the POSIX and the Windows builds run it.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace {

// Each row opens one file in a fresh folder, with or without old contents, does one write that
// suits the mode, closes the File and compares the bytes on disk.
TEST(File, OpenModesCreateKeepOrEmpty) {
    struct Case {
        File::Mode mode;
        bool file_there;
        int open_error;
        // The two append rows ignore the offset: their bytes land at the end, so "abcdef" becomes
        // "abcdefXY". Where the file starts out empty, writing at 1 leaves a zero byte at 0, hence
        // the explicit length 3 in those rows.
        std::string after_write;  // contents after writing "XY" at offset 1
    };
    const std::vector<Case> cases = {
        {File::Mode::read, true, 0, ""},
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
    for (const auto& c : cases) {
        SCOPED_TRACE(i++);
        TempDir dir;
        if (c.file_there) dir.write("f", "abcdef");
        File f;
        ASSERT_EQ(f.open(dir.file("f"), c.mode), c.open_error);
        EXPECT_EQ(f.is_open(), c.open_error == 0);
        if (c.open_error != 0) {
            // The error rows are those with no file beforehand, so this shows that a failed open
            // did not create one.
            EXPECT_FALSE(file_exists(dir.file("f")));
            continue;
        }
        EXPECT_EQ(f.path(), dir.file("f"));
        if (c.mode == File::Mode::read) {
            // The File is open but not writable, so only some nonzero error is asked for, not a
            // particular one.
            EXPECT_NE(f.write_at(0, "XY", 2), 0);  // read only
        } else if (c.mode == File::Mode::append) {
            EXPECT_EQ(f.append("XY", 2), 0);
        } else {
            EXPECT_EQ(f.write_at(1, "XY", 2), 0);
        }
        EXPECT_EQ(f.close(), 0);
        EXPECT_FALSE(f.is_open());
        // The read rows have an empty after_write, so the untouched "abcdef" is named here
        // instead.
        EXPECT_EQ(dir.read("f"), c.mode == File::Mode::read ? "abcdef" : c.after_write);
    }
}

}  // namespace
