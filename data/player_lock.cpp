/*
 * Hashes a player's key to the offset of one byte and tries to lock that byte; the open file
 * stands for the lock, so closing it lets go.
 */
#include "data/player_lock.h"

std::int64_t player_lock_offset(std::string_view key) {
    std::uint64_t h = 14695981039346656037ull;  // 64-bit FNV-1a
    for (const char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    return static_cast<std::int64_t>((h ^ (h >> 40)) & ((std::uint64_t{1} << 40) - 1));
}

int PlayerNodeLock::claim(const std::string& path, std::string_view key, bool& held) {
    held = false;
    release();
    File file;
    if (int e = file.open(path, File::Mode::create_rw)) return e;
    if (int e = file.try_lock_range(player_lock_offset(key), 1, held)) return e;
    // Only a granted lock moves into file_, so held() stays false after a refusal or an error.
    if (held) file_ = std::move(file);
    return 0;
}

void PlayerNodeLock::release() {
    if (file_.is_open()) file_.close();
}
