// The open modes of File and what each leaves on disk: portable, so both
// the POSIX and the Windows builds run it.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace {

// Each case gets its own folder, so a file made by one mode can't satisfy the next. The file
// either starts as "abcdef" or is missing, and the same two bytes are then written in the way the
// mode allows.
TEST(File, OpenModesCreateKeepOrEmpty) {
    struct Case {
        File::Mode mode;
        bool file_there;
        int open_error;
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
        // A failed open must not leave a new file behind, and the checks further down need an open
        // one, so the case ends here.
        if (c.open_error != 0) {
            EXPECT_FALSE(file_exists(dir.file("f")));
            continue;
        }
        EXPECT_EQ(f.path(), dir.file("f"));
        if (c.mode == File::Mode::read) {
            EXPECT_NE(f.write_at(0, "XY", 2), 0);  // read only
        } else if (c.mode == File::Mode::append) {
            EXPECT_EQ(f.append("XY", 2), 0);
        } else {
            // Offset 1 tells keeping from emptying: "abcdef" becomes "aXYdef", while an empty or
            // new file gets a zero byte in the gap before "XY". That zero is why the expected
            // strings carry an explicit length of 3.
            EXPECT_EQ(f.write_at(1, "XY", 2), 0);
        }
        EXPECT_EQ(f.close(), 0);
        EXPECT_FALSE(f.is_open());
        // Read cases compare with the untouched "abcdef", so their after_write is not consulted.
        EXPECT_EQ(dir.read("f"), c.mode == File::Mode::read ? "abcdef" : c.after_write);
    }
}

// The files in `dir` other than `keep`: a replacement leaves none behind.
std::vector<std::string> others_in(const TempDir& dir, const std::string& keep) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (name != keep) out.push_back(name);
    }
    return out;
}

TEST(FileReplacement, GoesInOnlyWhenCommitted) {
    // The last kind calls neither commit nor abandon, which leaves the clean-up to the destructor.
    enum class End { commit, abandon, dropped };
    struct Case {
        const char* name;
        End end;
        const char* after;
    } cases[] = {
        {"committed", End::commit, "new"},
        {"abandoned", End::abandon, "old"},
        {"dropped unfinished", End::dropped, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("data", "old");
        {
            // The inner block ends the replacement's life before the final checks, so they see the
            // folder after the destructor has run.
            FileReplacement r;
            ASSERT_EQ(r.prepare(dir.file("data"), "new"), 0);
            EXPECT_TRUE(r.prepared());
            EXPECT_EQ(dir.read("data"), "old") << "nothing in place before the commit";
            EXPECT_EQ(others_in(dir, "data").size(), 1u) << "the prepared file beside it";
            if (c.end == End::commit) {
                EXPECT_EQ(r.commit(), 0);
            } else if (c.end == End::abandon) {
                r.abandon();
            }
            // Commit and abandon both end the prepared state; a dropped replacement still holds it
            // here.
            EXPECT_EQ(r.prepared(), c.end == End::dropped);
        }
        EXPECT_EQ(dir.read("data"), c.after);
        EXPECT_TRUE(others_in(dir, "data").empty());
    }
    // A folder in the way is refused at once, and nothing is left.
    TempDir dir;
    std::filesystem::create_directory(dir.file("data"));
    FileReplacement r;
    EXPECT_EQ(r.prepare(dir.file("data"), "new"), EISDIR);
    EXPECT_FALSE(r.prepared());
    EXPECT_EQ(r.commit(), EINVAL) << "nothing to commit";
    EXPECT_TRUE(others_in(dir, "data").empty());
}

}  // namespace
