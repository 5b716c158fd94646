#include <gtest/gtest.h>

#include <algorithm>

#include "editor/player_store.h"
#include "platform/file.h"
#include "support/fork_children.h"
#include "support/temp_dir.h"
#include "text/game_files.h"

namespace {

// Another node writes slot 1 in two halves under the shared lock, the way a
// game's locked read-modify-write spans several calls. The editor's reads
// take the same lock, so they never see half of one write and half of the
// other.
TEST(PlayerStore, ReadsNeverSeeAHalfWrittenSlot) {
    TempDir dir;
    const std::string path = dir.file(game_file::players);
    PlayerStore store(path);
    ASSERT_FALSE(store.prepare().has_value());

    constexpr int kRounds = 400;
    const bool ok = run_in_child_processes(2, [&](int child) {
        if (child == 0) {
            File f;
            if (f.open(path, File::Mode::read_write) != 0) return false;
            std::array<std::uint8_t, PlayerRecord::kSize> bytes{};
            for (int round = 0; round < kRounds; ++round) {
                bytes.fill(round % 2 ? 0x55 : 0xAA);
                const std::size_t half = bytes.size() / 2;
                if (f.lock_exclusive() != 0) return false;
                f.write_at(PlayerRecord::kSize, bytes.data(), half);
                f.write_at(PlayerRecord::kSize + half, bytes.data() + half, bytes.size() - half);
                f.unlock();
            }
            return true;
        }
        PlayerStore reader(path);
        for (int round = 0; round < kRounds; ++round) {
            const PlayerImage image = reader.read(1);
            const bool uniform = std::all_of(image.begin(), image.end(),
                                             [&](std::uint8_t b) { return b == image[0]; });
            if (!uniform) return false;
        }
        return true;
    });
    EXPECT_TRUE(ok);
}

}  // namespace
