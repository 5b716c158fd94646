// The journal as bytes on the disk, on every platform: a journal laid out
// by hand beside a file whose change was cut off puts the old bytes back at
// the next open, in every mode; one cut short is dropped; one that does not
// match the file is set aside; one whose change the file already holds is
// kept. Both layouts: the current one, and the earlier one an older door
// may have left.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "data/file_journal.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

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

std::uint64_t fnv(const std::string& bytes) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// One region of a journal: where, what it held, what the change wrote.
struct Region {
    std::int64_t offset;
    std::string old_bytes, new_bytes;
};

// "ZEPJNL02", the file's name, the old and new sizes, the regions and the
// FNV-1a checksum of it all.
std::string journal_v2(const std::string& name, std::int64_t old_size, std::int64_t new_size,
                       const std::vector<Region>& regions) {
    std::string out = "ZEPJNL02";
    put(out, name.size(), 2);
    out += name;
    put(out, static_cast<std::uint64_t>(old_size), 8);
    put(out, static_cast<std::uint64_t>(new_size), 8);
    put(out, regions.size(), 4);
    for (const Region& r : regions) {
        put(out, static_cast<std::uint64_t>(r.offset), 8);
        put(out, r.old_bytes.size(), 4);
        out += r.old_bytes + r.new_bytes;
    }
    put(out, fnv(out), 8);
    return out;
}

const std::string kOldBytes = "0123456789abcdefghij";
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
        EXPECT_EQ(dir.read("f.dat"), kOldBytes);
        EXPECT_FALSE(journal_pending(dir.file("f.dat")));
    }
}

TEST(FileJournalLayout, AJournalCutShortIsOnlyRemoved) {
    for (std::size_t n = 0; n < kJournal.size(); ++n) {
        SCOPED_TRACE(n);
        TempDir dir;
        dir.write("f.dat", kOldBytes);
        dir.write("f.dat.jnl", kJournal.substr(0, n));
        GuardedFile f;
        ASSERT_EQ(f.open(dir.file("f.dat"), File::Mode::read_write, false), 0);
        EXPECT_EQ(f.close(), 0);
        EXPECT_EQ(dir.read("f.dat"), kOldBytes);
        EXPECT_FALSE(journal_pending(dir.file("f.dat")));
    }
}

TEST(FileJournalLayout, AChangeLeavesTheNewBytesAndNoJournal) {
    TempDir dir;
    dir.write("f.dat", kOldBytes);
    GuardedFile f;
    ASSERT_EQ(f.open(dir.file("f.dat"), File::Mode::read_write, true), 0);
    ASSERT_EQ(f.write_parts({{2, "XY"}, {15, "Z"}, {20, "+++"}}), 0);
    EXPECT_EQ(f.close(), 0);
    EXPECT_EQ(dir.read("f.dat"), "01XY456789abcdeZghij+++");
    EXPECT_FALSE(journal_pending(dir.file("f.dat")));
}

// Two changes of kOldBytes: cut to "0123XY" (the region runs from the part to
// the old end), and grown by "ABCDE" at 20.
const std::string kShorter = "0123XY";
const std::string kShorterJournal =
    journal_v2("f.dat", 20, 6, {{4, kOldBytes.substr(4), "XY" + kOldBytes.substr(6)}});
const std::string kLonger = kOldBytes + "ABCDE";
const std::string kLongerJournal =
    journal_v2("f.dat", 20, 25, {{20, std::string(5, '\0'), "ABCDE"}});

TEST(FileJournalLayout, TheFileIsComparedWithTheJournalBeforeAnythingIsPutBack) {
    enum Outcome { old_file, kept_as_found, set_aside };
    struct Case {
        const char* name;
        std::string journal;
        std::string found;  // the file as the crash left it
        Outcome outcome;
    } cases[] = {
        {"shorter: untouched", kShorterJournal, kOldBytes, old_file},
        {"shorter: the part written, not yet cut", kShorterJournal, "0123XY6789abcdefghij",
         old_file},
        {"shorter: the part torn", kShorterJournal, "0123X56789abcdefghij", old_file},
        {"shorter: cut, the change whole", kShorterJournal, kShorter, kept_as_found},
        // A power cut keeps the cut but loses part of the write before it.
        {"shorter: cut, the part torn", kShorterJournal, "0123X5", old_file},
        {"longer: grown part way", kLongerJournal, kOldBytes + "AB", old_file},
        {"longer: extended by zeros", kLongerJournal, kOldBytes + std::string(5, '\0'), old_file},
        {"longer: the change whole", kLongerJournal, kLonger, kept_as_found},
        {"another file of the same size", kShorterJournal, "ABCDEFGHIJKLMNOPQRST", set_aside},
        {"another file, one byte off", kShorterJournal, "0123XY6789abcdefghiJ", set_aside},
        {"a file shorter than either size", kShorterJournal, "0123", set_aside},
        {"a file longer than either size", kLongerJournal, kLonger + "+", set_aside},
        {"a journal of another file's name",
         journal_v2("g.dat", 20, 6, {{4, kOldBytes.substr(4), "XY" + kOldBytes.substr(6)}}),
         kOldBytes, set_aside},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        dir.write("f.dat", c.found);
        dir.write("f.dat.jnl", c.journal);
        GuardedFile f;
        ASSERT_EQ(f.open(dir.file("f.dat"), File::Mode::read, false), 0);
        EXPECT_EQ(f.close(), 0);
        EXPECT_EQ(dir.read("f.dat"), c.outcome == old_file ? kOldBytes : c.found);
        EXPECT_FALSE(journal_pending(dir.file("f.dat")));
        const std::string log = dir.read(game_file::door_log);
        if (c.outcome == set_aside) {
            EXPECT_EQ(dir.read("f.dat.jnl.bad"), c.journal) << "set aside untouched";
            EXPECT_NE(log.find("f.dat.jnl"), std::string::npos) << log;
            EXPECT_NE(log.find("set aside as f.dat.jnl.bad"), std::string::npos) << log;
        } else {
            EXPECT_FALSE(file_exists(dir.file("f.dat.jnl.bad")));
            EXPECT_EQ(log, "");
        }
    }
}

// A journal set aside never replaces one set aside before: each goes under
// the next free name, which its log line gives, and all are found again.
TEST(FileJournalLayout, AJournalSetAsideKeepsTheOnesSetAsideBefore) {
    TempDir dir;
    dir.write("f.dat", "ABCDEFGHIJKLMNOPQRST");   // matches none of the journals
    dir.write("f.dat.jnl.bad-2", "the sysop's");  // a name taken is passed over
    const std::pair<std::string, const char*> rounds[] = {
        {kShorterJournal, "f.dat.jnl.bad"},
        {journal_v2("g.dat", 20, 6, {{4, kOldBytes.substr(4), "XY" + kOldBytes.substr(6)}}),
         "f.dat.jnl.bad-3"},
        {journal_v2("h.dat", 20, 6, {{4, kOldBytes.substr(4), "XY" + kOldBytes.substr(6)}}),
         "f.dat.jnl.bad-4"},
    };
    for (const auto& [journal, name] : rounds) {
        SCOPED_TRACE(name);
        dir.write("f.dat.jnl", journal);
        GuardedFile f;
        ASSERT_EQ(f.open(dir.file("f.dat"), File::Mode::read, false), 0);
        EXPECT_EQ(f.close(), 0);
        EXPECT_EQ(dir.read(name), journal);
        const std::string log = dir.read("zepboard.log");
        EXPECT_NE(log.find(std::string("set aside as ") + name + ","), std::string::npos) << log;
    }
    EXPECT_EQ(dir.read("f.dat.jnl.bad"), kShorterJournal) << "the first is kept";
    EXPECT_EQ(dir.read("f.dat.jnl.bad-2"), "the sysop's");
    EXPECT_EQ(dir.read("f.dat"), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(set_aside_journals_of(dir.file("f.dat")),
              (std::vector<std::string>{dir.file("f.dat.jnl.bad"), dir.file("f.dat.jnl.bad-2"),
                                        dir.file("f.dat.jnl.bad-3"), dir.file("f.dat.jnl.bad-4")}));
}

TEST(FileJournalLayout, AChangeLeavesAnEmptyJournalOfTheCurrentLayout) {
    TempDir dir;
    dir.write("f.dat", kOldBytes);
    GuardedFile f;
    ASSERT_EQ(f.open(dir.file("f.dat"), File::Mode::read_write, true), 0);
    ASSERT_EQ(f.write_parts({{4, "XY"}}, 6), 0);
    EXPECT_EQ(f.close(), 0);
    EXPECT_EQ(dir.read("f.dat"), kShorter);
    EXPECT_EQ(dir.read("f.dat.jnl"), "ZEPJNL02") << "kept for the next change, empty";
    EXPECT_FALSE(journal_pending(dir.file("f.dat")));
    // An older door finds it cut short and leaves the file alone.
    dir.write("f.dat.jnl", kShorterJournal);
    EXPECT_TRUE(journal_pending(dir.file("f.dat")));
}

}  // namespace
