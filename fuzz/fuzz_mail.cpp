// mail.dat: any 4609-byte image decodes to a letter that encodes to the same
// bytes; on any mail.dat, claiming letters changes only their read bytes and
// storing one keeps every byte already there (a cut-off record included).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/mail_file.h"
#include "data/records.h"
#include "fuzz/support/fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MailImage image{};
    // Input shorter than the image leaves its tail at zero; bytes past the image play no part
    // here.
    std::copy_n(data, std::min(size, image.size()), image.begin());
    MailRecord record;
    decode(image, record);
    MailImage back{};
    encode(record, back);
    FUZZ_CHECK(back == image);

    // As a whole file: the input stretched over up to three records, some
    // addressed to the reader.
    std::string file(reinterpret_cast<const char*>(data), size);
    if (size > 0) {
        // The first byte picks the least size: 0x86 is 134, 134 % 4 is 2 and the top bit is set,
        // so two records plus 100 bytes of a cut-off third. The doubling below needs a non-empty
        // input, or it would never end.
        const std::size_t want =
            static_cast<std::size_t>(data[0]) % 4 * MailRecord::kSize + (data[0] & 0x80 ? 100 : 0);
        while (file.size() < want) file += file;
        // Doubling can overshoot `want`; the surplus stays, up to three records and 50 bytes. The
        // new size is never above the current one, so no zero padding comes in.
        file.resize(std::max(want, std::min(file.size(), 3 * MailRecord::kSize + 50)));
        for (std::size_t r = 0; (r + 1) * MailRecord::kSize <= file.size(); ++r) {
            // Bit r of the first byte addresses record r: 0x86 has bits 1 and 2 set, so record 0
            // keeps its own bytes.
            if (data[0] & (1 << (r % 7))) {
                file[r * MailRecord::kSize] = 6;
                file.replace(r * MailRecord::kSize + 1, 6, "FUZZER");
            }
        }
    }
    fuzz_work_dir();
    const std::string path = kMailFileName;
    fuzz_write_file(path, file);

    std::int64_t count = -1;
    FUZZ_CHECK(mail_count_records(path, count) == 0);
    FUZZ_CHECK(count == static_cast<std::int64_t>(file.size() / MailRecord::kSize));
    for (std::int64_t n = 0; n < count; ++n) {
        MailRecord letter;
        FUZZ_CHECK(mail_read_record(path, n, letter) == 0);
        MailImage bytes{};
        encode(letter, bytes);
        FUZZ_CHECK(file.compare(n * MailRecord::kSize, MailRecord::kSize,
                                reinterpret_cast<const char*>(bytes.data()), bytes.size()) == 0);
    }
    MailRecord past;
    // `count` is one past the last whole record, so this read must fail even when a cut-off record
    // follows.
    FUZZ_CHECK(mail_read_record(path, count, past) == -1);

    std::string expected = file;
    std::int64_t from = 0;
    // Each claim moves `from` past its record, so at most `count` claims can succeed; the extra
    // round lets the last call report that nothing is left.
    for (int claims = 0; claims <= count; ++claims) {
        MailClaim claim;
        FUZZ_CHECK(mail_claim_next(path, "FUZZER", from, claim) == 0);
        if (!claim.found) break;
        FUZZ_CHECK(claim.index >= from && claim.index < count);
        const std::size_t read_at = claim.index * MailRecord::kSize + mail_offset::read;
        FUZZ_CHECK(expected[read_at] == static_cast<char>(mail_waiting_letter));
        // `expected` follows the file in memory, one byte per claim, so the comparison after the
        // loop catches any other change.
        expected[read_at] = static_cast<char>(mail_read);
        from = claim.index + 1;
    }
    FUZZ_CHECK(fuzz_read_file(path) == expected);

    MailRecord letter;
    letter.to.set("SOMEONE");
    letter.read = mail_waiting_letter;
    std::int64_t slot = -1;
    FUZZ_CHECK(mail_store_letter(path, letter, &slot) == 0);
    const std::string after = fuzz_read_file(path);
    FUZZ_CHECK(slot >= 0);
    const std::size_t at = slot * MailRecord::kSize;
    FUZZ_CHECK(after.size() >= at + MailRecord::kSize);
    if (at < expected.size()) {
        // Reused a read letter's record: everything else stays.
        FUZZ_CHECK(after.size() == expected.size());
        FUZZ_CHECK(after.compare(0, at, expected, 0, at) == 0);
        FUZZ_CHECK(after.compare(at + MailRecord::kSize, std::string::npos, expected,
                                 at + MailRecord::kSize, std::string::npos) == 0);
        // `expected` already holds the claims made above, so a letter claimed in this run may be
        // the one replaced.
        FUZZ_CHECK(expected[at + mail_offset::read] == static_cast<char>(mail_read));
    } else {
        // Appended: the old bytes, a cut-off record kept and marked damaged.
        FUZZ_CHECK(after.size() % MailRecord::kSize == 0);
        FUZZ_CHECK(after.compare(0, expected.size(), expected) == 0);
        // With two records and 100 bytes, the letter can start no lower than slot 3, and `at - 1`
        // is the last byte of the record before it.
        if (expected.size() % MailRecord::kSize != 0)
            FUZZ_CHECK(after[at - 1] == static_cast<char>(mail_damaged));
    }
    MailRecord stored;
    FUZZ_CHECK(mail_read_record(path, slot, stored) == 0);
    FUZZ_CHECK(stored.to.str() == "SOMEONE");
    return 0;
}
