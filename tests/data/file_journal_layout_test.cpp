// The journal as bytes on the disk, on every platform: a journal laid out
// by hand beside a file whose change was cut off puts the old bytes back at
// the next open, in every mode; one cut short is dropped.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/file_journal.h"
#include "support/temp_dir.h"

namespace {

void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// "ZEPJNL01", the old size, the parts and the FNV-1a checksum of it all.
std::string journal_of(std::int64_t old_size, const std::vector<FilePart>& old_parts) {
    std::string out = "ZEPJNL01";
    put(out, static_cast<std::uint64_t>(old_size), 8);
    put(out, old_parts.size(), 4);
    for (const FilePart& p : old_parts) {
        put(out, static_cast<std::uint64_t>(p.offset), 8);
        put(out, p.bytes.size(), 4);
        out += p.bytes;
    }
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : out) {
        h ^= c;
        h *= 1099511628211ull;
    }
    put(out, h, 8);
    return out;
}

const std::string kOld = "0123456789abcdefghij";
// A change of two parts and a longer file, cut off after its first part and
// the growth: "XY" at 2 written, "Z" at 15 not yet.
const std::string kTorn = "01XY456789abcdefghij+++";
const std::string kJournal = journal_of(20, {{2, "23"}, {15, "f"}});

TEST(FileJournalLayout, AWholeJournalPutsTheOldBytesBackAtTheNextOpen) {
    struct Case {
        const char* name;
        File::Mode mode;
        bool exclusive;
    } cases[] = {
        {"exclusive", File::Mode::read_write, true},
        {"shared", File::Mode::read_write, false},
        {"read only", File::Mode::read, false},
        {"created when missing", File::Mode::create_rw, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("f.dat", kTorn);
        dir.write("f.dat.jnl", kJournal);
        GuardedFile f;
        ASSERT_EQ(f.open(dir.file("f.dat"), c.mode, c.exclusive), 0);
        std::string head(4, '\0');
        ASSERT_EQ(f.file().read_at(0, head.data(), head.size()), 0);
        EXPECT_EQ(head, "0123");
        EXPECT_EQ(f.close(), 0);
        EXPECT_EQ(dir.read("f.dat"), kOld);
        EXPECT_FALSE(file_exists(dir.file("f.dat.jnl")));
    }
}

TEST(FileJournalLayout, AJournalCutShortIsOnlyRemoved) {
    for (std::size_t n = 0; n < kJournal.size(); ++n) {
        SCOPED_TRACE(n);
        TempDir dir;
        dir.write("f.dat", kOld);
        dir.write("f.dat.jnl", kJournal.substr(0, n));
        GuardedFile f;
        ASSERT_EQ(f.open(dir.file("f.dat"), File::Mode::read_write, false), 0);
        EXPECT_EQ(f.close(), 0);
        EXPECT_EQ(dir.read("f.dat"), kOld);
        EXPECT_FALSE(file_exists(dir.file("f.dat.jnl")));
    }
}

TEST(FileJournalLayout, AChangeLeavesTheNewBytesAndNoJournal) {
    TempDir dir;
    dir.write("f.dat", kOld);
    GuardedFile f;
    ASSERT_EQ(f.open(dir.file("f.dat"), File::Mode::read_write, true), 0);
    ASSERT_EQ(f.write_parts({{2, "XY"}, {15, "Z"}, {20, "+++"}}), 0);
    EXPECT_EQ(f.close(), 0);
    EXPECT_EQ(dir.read("f.dat"), "01XY456789abcdeZghij+++");
    EXPECT_FALSE(file_exists(dir.file("f.dat.jnl")));
}

}  // namespace
