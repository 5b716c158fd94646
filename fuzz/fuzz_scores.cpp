// scores.dat: any 433-byte image decodes to a record that encodes to the same
// bytes; any scores.dat is refused whole (and left as it was) or read, and
// saving the caller changes no byte outside the caller's own record.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "data/player_file.h"
#include "data/records.h"
#include "fuzz/support/fuzz_session.h"
#include "game/state.h"
#include "platform/program_exit.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The image starts as zeros, so an input shorter than a record is padded with zero bytes, and
    // a longer one is cut to its first record's length.
    PlayerImage image{};
    std::copy_n(data, std::min(size, image.size()), image.begin());
    PlayerRecord record;
    decode(image, record);
    PlayerImage back{};
    encode(record, back);
    FUZZ_CHECK(back == image);

    // As a whole file: the input repeated up to a few records.
    std::string file(reinterpret_cast<const char*>(data), size);
    // An input longer than two records is used as the file just as it came. The test for an empty
    // input matters too: doubling an empty string in the loop below would never reach the wanted
    // size.
    if (size > 0 && size < 2 * PlayerRecord::kSize + 1) {
        // The low two bits of the first byte choose 0 to 3 records and the top bit adds 7 stray
        // bytes. With 433-byte records, 0x02 gives 866 bytes, a file that must open, and 0x82
        // gives 873, one that must be refused.
        const std::size_t want =
            static_cast<std::size_t>(data[0]) % 4 * PlayerRecord::kSize + (data[0] & 0x80 ? 7 : 0);
        while (file.size() < want) file += file;
        file.resize(want);
    }
    fuzz_work_dir();
    fuzz_write_file(kPlayerFileName, file);
    FuzzSession fuzz("");
    const bool whole_records = file.size() % PlayerRecord::kSize == 0;
    try {
        open_player_file();
    } catch (const ProgramEnd& end) {
        FUZZ_CHECK(!whole_records);
        FUZZ_CHECK(!end.report.empty());
        FUZZ_CHECK(fuzz_read_file(kPlayerFileName) == file);
        return 0;
    }
    FUZZ_CHECK(whole_records);
    std::string before = fuzz_read_file(kPlayerFileName);
    FUZZ_CHECK(before.size() >= static_cast<std::size_t>(kPlayerFileSize));
    // Opening may lengthen a short file, but the bytes already there must stay as its beginning.
    FUZZ_CHECK(before.compare(0, file.size(), file) == 0);

    const std::vector<PlayerRecord> all = read_all_players();
    for (int slot = 1; slot <= kPlayerSlots; ++slot) {
        PlayerImage bytes{};
        encode(all[slot], bytes);
        FUZZ_CHECK(before.compare(slot * PlayerRecord::kSize, PlayerRecord::kSize,
                                  reinterpret_cast<const char*>(bytes.data()), bytes.size()) == 0);
    }

    const SlotSearch where = find_player_slot(caller_key());
    // Slot 0 means none: the caller has no record and there is no free one, so there is nothing to
    // save.
    const int slot = where.found ? where.found : where.free_slot;
    if (slot == 0) return 0;
    if (where.found)
        load_player(slot, caller_key());
    else
        new_player_record(slot, caller_key());
    player.money = add_clamped(player.money, 1000);
    try {
        save_player(caller_key());
    } catch (const ProgramEnd&) {
        fuzz_fail("saving into a readable player file failed");
    }
    const std::string after = fuzz_read_file(kPlayerFileName);
    FUZZ_CHECK(after.size() == before.size());
    // Everything before and after the caller's record is compared, but not the record itself. For
    // slot 2 that leaves out bytes 866 to 1298.
    const std::size_t at = static_cast<std::size_t>(player_slot) * PlayerRecord::kSize;
    FUZZ_CHECK(after.compare(0, at, before, 0, at) == 0);
    FUZZ_CHECK(after.compare(at + PlayerRecord::kSize, std::string::npos, before,
                             at + PlayerRecord::kSize, std::string::npos) == 0);
    return 0;
}
