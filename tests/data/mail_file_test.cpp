/*
 * Checks a mail file of fixed-size records, both through the calls that use it and by comparing
 * its raw bytes. A letter is stored in the lowest record already read, or else at the end; it can
 * be found without changing the file, and claiming it or marking it read frees its record for a
 * later letter. The state the calls share is therefore the file itself, above all the last byte of
 * each record: waiting, read or damaged. The tests lay that file down in a temporary directory,
 * and two of them let several processes work on it at once.
 */
#include "data/mail_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "platform/file.h"
#include "support/fork_children.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace {

// The topic is the same in each letter, so two calls with equal arguments give equal images and a
// test can rebuild the bytes it expects. Passing `read` lays down a record that is already read or
// damaged.
MailRecord letter(const std::string& to, const std::string& from, const std::string& line1,
                  std::uint8_t read = mail_waiting_letter) {
    MailRecord r;
    r.to.set(to);
    r.from.set(from);
    r.topic.set("Topic");
    r.lines[0].set(line1);
    r.read = read;
    return r;
}

// The image is zeroed before encoding, so bytes that encode might leave alone still compare equal.
// The size is passed on because a record holds zero bytes, at which a plain C string would end.
std::string image_of(const MailRecord& r) {
    MailImage image{};
    encode(r, image);
    return std::string(reinterpret_cast<const char*>(image.data()), image.size());
}

// Pins the layout on the disk: eighteen strings of 256 bytes, each led by its length byte, then
// the read byte. That is 3 * 256 = 768 for the three heads, 15 * 256 = 3840 for the lines, and 1
// more: 4609.
TEST(MailRecordLayout, FieldOffsetsInTheFileImage) {
    MailRecord r = letter("TO", "FROM", "first");
    r.topic.set("subject");
    r.lines[14].set("last");
    r.read = 1;
    std::string bytes = image_of(r);
    ASSERT_EQ(bytes.size(), 4609u);
    EXPECT_EQ(bytes.substr(0, 3), std::string("\x02TO"));
    // The literal is split because F is a hexadecimal digit: "\x04FROM" would take it into the
    // escape. The "first" below is split for the same reason, while T, s and l end an escape by
    // themselves.
    EXPECT_EQ(bytes.substr(256, 5), std::string("\x04"
                                                "FROM"));
    EXPECT_EQ(bytes.substr(512, 8), std::string("\x07subject"));
    EXPECT_EQ(bytes.substr(768, 6), std::string("\x05"
                                                "first"));
    // The last line starts at 768 + 3584 = 4352 and fills its room up to 4608, where the read byte
    // stands.
    EXPECT_EQ(bytes.substr(768 + 14 * 256, 5), std::string("\x04last"));
    EXPECT_EQ(bytes[4608], '\x01');
}

TEST(MailFile, MissingFileIsCreatedEmptyAndHasNoLetters) {
    TempDir dir;
    std::string path = dir.file(game_file::mail);
    MailClaim claim;
    // Asking for mail before there is a file is no error: the claim returns 0 with nothing found,
    // and it must not create the file as a side effect.
    ASSERT_EQ(mail_claim_next(path, "ANYONE", 0, claim), 0);
    EXPECT_FALSE(claim.found);
    EXPECT_FALSE(file_exists(path));
    ASSERT_EQ(mail_create_if_missing(path), 0);
    EXPECT_TRUE(file_exists(path));
    EXPECT_EQ(dir.read(game_file::mail), "");
}

TEST(MailFile, LettersGoToTheLowestReadRecordElseTheEnd) {
    TempDir dir;
    std::string path = dir.file(game_file::mail);
    struct Step {
        // Read bytes of the records laid down beforehand; entries from `existing` on are not used.
        std::uint8_t read_of_existing[4];
        int existing;
        std::int64_t expected_slot;
    };
    const Step cases[] = {
        {{0, 0, 0, 0}, 0, 0},                        // empty file: record 0
        {{0, 0, 0, 0}, 3, 3},                        // all waiting: appended, nothing overwritten
        {{0, 1, 1, 0}, 4, 1},                        // lowest read record
        {{1, 0, 0, 0}, 4, 0}, {{0, 2, 0, 1}, 4, 3},  // a damaged record is not reused
    };
    for (const Step& c : cases) {
        std::string before;
        for (int i = 0; i < c.existing; ++i)
            before += image_of(letter("X", "Y", "old " + std::to_string(i), c.read_of_existing[i]));
        dir.write(game_file::mail, before);
        std::int64_t slot = -1;
        ASSERT_EQ(mail_store_letter(path, letter("NEW", "ME", "hello"), &slot), 0);
        EXPECT_EQ(slot, c.expected_slot) << "with " << c.existing << " records";
        std::string after = dir.read(game_file::mail);
        // For slot 3 the new record starts at 3 * 4609 = 13827, which is also the old end of the
        // file when three records were there.
        std::size_t at = static_cast<std::size_t>(slot) * MailRecord::kSize;
        EXPECT_EQ(after.substr(at, MailRecord::kSize), image_of(letter("NEW", "ME", "hello")));
        // Every other record is untouched.
        EXPECT_EQ(after.substr(0, at), before.substr(0, at));
        // When the letter was appended there is nothing behind it, and before.substr() with a
        // start past the end would throw.
        if (at + MailRecord::kSize < before.size()) {
            EXPECT_EQ(after.substr(at + MailRecord::kSize), before.substr(at + MailRecord::kSize));
        }
    }
}

TEST(MailFile, ATrailingPartialRecordIsKeptAndNeverDelivered) {
    TempDir dir;
    std::string path = dir.file(game_file::mail);
    ASSERT_EQ(mail_store_letter(path, letter("BOB", "AL", "one")), 0);
    // 700 bytes hold the whole addressee and sender and part of the topic, so a scan that did not
    // check for a full record would match BOB here.
    std::string partial = image_of(letter("BOB", "AL", "cut off")).substr(0, 700);
    dir.write(game_file::mail, dir.read(game_file::mail) + partial);

    std::int64_t count = 0;
    // The file is 4609 + 700 = 5309 bytes long, and the count is of whole records, so the tail
    // adds nothing.
    ASSERT_EQ(mail_count_records(path, count), 0);
    EXPECT_EQ(count, 1);

    MailClaim claim;
    ASSERT_EQ(mail_claim_next(path, "BOB", 0, claim), 0);
    ASSERT_TRUE(claim.found);
    EXPECT_EQ(claim.letter.lines[0].str(), "one");
    ASSERT_EQ(mail_claim_next(path, "BOB", claim.index + 1, claim), 0);
    EXPECT_FALSE(claim.found);

    // Record 0 is read now and is reused first; the next letter after that
    // goes behind the damaged room, whose bytes stay.
    std::int64_t slot = -1;
    ASSERT_EQ(mail_store_letter(path, letter("BOB", "AL", "two"), &slot), 0);
    EXPECT_EQ(slot, 0);
    ASSERT_EQ(mail_store_letter(path, letter("BOB", "AL", "three"), &slot), 0);
    // With record 0 waiting again, the letter goes to the end, rounded up to a record boundary:
    // 5309 bytes reach into record 1, so it starts at 9218 as record 2. Record 1 is filled up and
    // its last byte, at 9217, marks it damaged, which keeps it from being delivered or reused.
    EXPECT_EQ(slot, 2);
    std::string bytes = dir.read(game_file::mail);
    ASSERT_EQ(bytes.size(), 3 * MailRecord::kSize);
    EXPECT_EQ(bytes.substr(MailRecord::kSize, partial.size()), partial);
    EXPECT_EQ(bytes[2 * MailRecord::kSize - 1], static_cast<char>(mail_damaged));

    std::vector<std::string> delivered;
    // Each round starts behind the letter just claimed, so the walk has to step over the damaged
    // record 1 to reach "three".
    for (std::int64_t from = 0;; from = claim.index + 1) {
        ASSERT_EQ(mail_claim_next(path, "BOB", from, claim), 0);
        if (!claim.found) break;
        delivered.push_back(claim.letter.lines[0].str());
    }
    EXPECT_EQ(delivered, (std::vector<std::string>{"two", "three"}));
}

TEST(MailFile, ClaimMatchesTheAddresseeWithoutRegardToCaseAndOnlyOnce) {
    TempDir dir;
    std::string path = dir.file(game_file::mail);
    dir.write(game_file::mail, image_of(letter("zed", "A", "lower-case address")) +
                                   image_of(letter("ZEDD", "A", "other player")) +
                                   image_of(letter("ZED", "A", "already read", mail_read)) +
                                   image_of(letter("ZED", "A", "second")));
    std::string before = dir.read(game_file::mail);

    MailClaim claim;
    ASSERT_EQ(mail_claim_next(path, "ZED", 0, claim), 0);
    ASSERT_TRUE(claim.found);
    EXPECT_EQ(claim.index, 0);
    EXPECT_EQ(claim.letter.lines[0].str(), "lower-case address");
    EXPECT_EQ(claim.letter.read, mail_read);
    // Only the read byte changed in the file.
    std::string expected = before;
    // The read byte is the last of record 0, at offset 4608.
    expected[MailRecord::kSize - 1] = '\x01';
    EXPECT_EQ(dir.read(game_file::mail), expected);

    ASSERT_EQ(mail_claim_next(path, "ZED", 1, claim), 0);
    ASSERT_TRUE(claim.found);
    // Starting at 1, the claim passes over ZEDD, since a longer name is no match, and over the
    // letter already read.
    EXPECT_EQ(claim.index, 3);
    EXPECT_EQ(claim.letter.lines[0].str(), "second");
    ASSERT_EQ(mail_claim_next(path, "ZED", 0, claim), 0);
    EXPECT_FALSE(claim.found);
}

// No letter is read here, so no record comes free and each store must append. Two senders choosing
// the same end would leave fewer than 120 records, or one letter in place of another.
TEST(MailFile, ConcurrentSendersNeverShareOrLoseARecord) {
    TempDir dir;
    std::string path = dir.file(game_file::mail);
    constexpr int kPerChild = 40;
    // A child reports through its return value, since a gtest failure noted in a child process
    // does not reach the parent.
    ASSERT_TRUE(run_in_child_processes(3, [&](int child) {
        for (int i = 0; i < kPerChild; ++i) {
            if (mail_store_letter(
                    path, letter("TARGET", "NODE" + std::to_string(child), std::to_string(i))) != 0)
                return false;
        }
        return true;
    }));
    std::int64_t count = 0;
    ASSERT_EQ(mail_count_records(path, count), 0);
    EXPECT_EQ(count, 3 * kPerChild);
    std::set<std::string> seen;
    for (std::int64_t n = 0; n < count; ++n) {
        MailRecord r;
        ASSERT_EQ(mail_read_record(path, n, r), 0);
        // Sender and number together are unique, so a set of 120 entries in 120 records shows that
        // none was overwritten or stored twice.
        seen.insert(r.from.str() + "/" + r.lines[0].str());
    }
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(3 * kPerChild));
}

TEST(MailFile, SendersAndTwoReadersDeliverEveryLetterExactlyOnce) {
    TempDir dir;
    std::string path = dir.file(game_file::mail);
    constexpr int kLetters = 60;
    // Child 0 sends; children 1 and 2 are two nodes of the addressee that
    // keep claiming and note what they got in their own file.
    ASSERT_TRUE(run_in_child_processes(3, [&](int child) {
        if (child == 0) {
            for (int i = 0; i < kLetters; ++i)
                if (mail_store_letter(path, letter("READER", "SENDER", std::to_string(i))) != 0)
                    return false;
            // Created after the last letter is stored, so a reader that sees this file knows no
            // more will come.
            File done;
            return done.open(dir.file("done"), File::Mode::create_rw) == 0;
        }
        File log;
        if (log.open(dir.file("got" + std::to_string(child)), File::Mode::append) != 0)
            return false;
        for (int idle_rounds = 0; idle_rounds < 3;) {
            // Looked up before the scan, not after: otherwise the last letter and the file could
            // both arrive between an empty scan and the check, and the round would wrongly count
            // as idle.
            bool sender_done = file_exists(dir.file("done"));
            MailClaim claim;
            bool any = false;
            // Each round begins again at record 0, because the sender reuses records already read
            // and a new letter may land behind the place this reader has reached.
            for (std::int64_t from = 0;; from = claim.index + 1) {
                if (mail_claim_next(path, "READER", from, claim) != 0) return false;
                if (!claim.found) break;
                any = true;
                std::string line = claim.letter.lines[0].str() + "\n";
                if (log.append(line.data(), line.size()) != 0) return false;
            }
            if (sender_done && !any) ++idle_rounds;
        }
        return true;
    }));
    // Counts each letter over both readers' notes: 60 different lines mean none was lost, and a
    // count of 1 means the two nodes never both got the same one.
    std::map<std::string, int> times;
    for (const char* name : {"got1", "got2"})
        for (const std::string& line : split_lines(dir.read(name))) ++times[line];
    EXPECT_EQ(times.size(), static_cast<std::size_t>(kLetters));
    for (const auto& [line, n] : times) EXPECT_EQ(n, 1) << "letter " << line;
}

TEST(MailFile, MailNameDropsColourCodesAndUpperCases) {
    // A colour code goes together with its digits: "|14" and "`2" both vanish from the first
    // alias. The cut-off code "|0" leaves nothing either.
    const std::pair<const char*, const char*> cases[] = {
        {"|14Zap`2py", "ZAPPY"}, {"plain Name", "PLAIN NAME"}, {"", ""}, {"|0", ""}};
    for (const auto& [alias, name] : cases) EXPECT_EQ(mail_name_of(alias), name) << alias;
}

}  // namespace

namespace {

// The look before every menu trusts an earlier look that found nothing only
// while the file is the same: a letter written since into a free record (the
// file keeps its size) is found, and so is one for another name.
TEST(MailFile, TheLookBeforeEveryMenuSeesEveryLetterWrittenSince) {
    TempDir dir;
    const std::string path = dir.file(game_file::mail);
    ASSERT_EQ(mail_store_letter(path, letter("BOB", "A", "for bob")), 0);
    ASSERT_EQ(mail_store_letter(path, letter("ZED", "A", "old", mail_read)), 0);
    // Sets the file's time a minute back, so that it does not look freshly written; used after a
    // store, it also hides the time of that write.
    const auto quiet_for_a_minute = [&] {
        std::filesystem::last_write_time(
            path, std::filesystem::file_time_type::clock::now() - std::chrono::minutes(1));
    };
    quiet_for_a_minute();
    MailClaim next;
    // Starts as true so that the check below shows the look itself cleared it.
    bool missing = true;
    // The second look may rest on the first, which found nothing, and must give the same answer.
    for (int look = 0; look < 2; ++look) {
        ASSERT_EQ(mail_find_first_waiting(path, "ZED", next, missing), 0);
        EXPECT_FALSE(next.found);
        EXPECT_FALSE(missing);
    }
    // Finding nothing for ZED must not answer for BOB, though the file is unchanged.
    ASSERT_EQ(mail_find_first_waiting(path, "BOB", next, missing), 0);
    ASSERT_TRUE(next.found);
    EXPECT_EQ(next.letter.lines[0].str(), "for bob");

    // Looks for ZED once more, so that the last look before the store is one that found nothing
    // for this name.
    ASSERT_EQ(mail_find_first_waiting(path, "ZED", next, missing), 0);
    const std::string size_before = std::to_string(dir.read(game_file::mail).size());
    std::int64_t slot = -1;
    ASSERT_EQ(mail_store_letter(path, letter("ZED", "A", "new"), &slot), 0);
    // Record 0 still waits for BOB and record 1 is read, so the letter takes record 1 and the file
    // stays at 2 * 4609 = 9218 bytes. The size alone cannot show the change.
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(std::to_string(dir.read(game_file::mail).size()), size_before);
    ASSERT_EQ(mail_find_first_waiting(path, "ZED", next, missing), 0);
    ASSERT_TRUE(next.found);
    EXPECT_EQ(next.letter.lines[0].str(), "new");

    // Even a write that puts the old time back is seen.
    bool marked = false;
    ASSERT_EQ(mail_mark_read(path, 1, "ZED", marked), 0);
    EXPECT_TRUE(marked);
    quiet_for_a_minute();
    ASSERT_EQ(mail_find_first_waiting(path, "ZED", next, missing), 0);
    EXPECT_FALSE(next.found);
    // Record 1 was just marked read, so this letter goes there: the size stays the same and the
    // time is set back afterwards, yet the next look must find it.
    ASSERT_EQ(mail_store_letter(path, letter("ZED", "A", "newer")), 0);
    quiet_for_a_minute();
    ASSERT_EQ(mail_find_first_waiting(path, "ZED", next, missing), 0);
    ASSERT_TRUE(next.found);
    EXPECT_EQ(next.letter.lines[0].str(), "newer");

    // `next` still holds the letter found above, so the look must also clear `found` when there is
    // no file.
    ASSERT_EQ(mail_find_first_waiting(dir.file("none.dat"), "ZED", next, missing), 0);
    EXPECT_TRUE(missing);
    EXPECT_FALSE(next.found);
}

TEST(MailFile, FindingALetterLeavesItWaitingAndMarkingReadsOnlyTheOneMeant) {
    TempDir dir;
    const std::string path = dir.file(game_file::mail);
    for (const MailRecord& r : {letter("ZED", "A", "one"), letter("BOB", "A", "two"),
                                letter("ZED", "A", "three", mail_read), letter("ZED", "A", "four")})
        ASSERT_EQ(mail_store_letter(path, r), 0);
    // The read letter's record is free: "four" took it, after "two".
    const std::string before = dir.read(game_file::mail);
    MailClaim next;
    // The file holds "one", "two" and "four" as records 0 to 2. Starting at 1 skips "one", and
    // "two" is for BOB.
    ASSERT_EQ(mail_find_next(path, "ZED", 1, next), 0);
    ASSERT_TRUE(next.found);
    EXPECT_EQ(next.letter.lines[0].str(), "four");
    EXPECT_EQ(dir.read(game_file::mail), before) << "finding writes nothing";

    struct Case {
        std::int64_t index;
        const char* name;
        bool marked;
    };
    // The cases run in order on the same file: the second mark of record 2 is refused because the
    // first one took effect. A refusal, even for an index past the end, still returns 0.
    const Case cases[] = {
        {1, "ZED", false},                     // another's letter
        {2, "ZED", true},                      // waiting, and Zed's
        {2, "ZED", false},                     // read already
        {0, "ZED", true},  {9, "ZED", false},  // no such record
    };
    for (const Case& c : cases) {
        // Starts as true, so a refused mark has to write false.
        bool marked = true;
        ASSERT_EQ(mail_mark_read(path, c.index, c.name, marked), 0);
        EXPECT_EQ(marked, c.marked) << c.index;
    }
    MailRecord r;
    ASSERT_EQ(mail_read_record(path, 1, r), 0);
    // The refused mark under ZED's name left BOB's letter waiting.
    EXPECT_EQ(r.read, mail_waiting_letter);
    ASSERT_EQ(mail_find_next(path, "ZED", 0, next), 0);
    EXPECT_FALSE(next.found);
}

}  // namespace
