// One player, one node: the lock a session holds on its player while it
// plays, so a second session of the same player on another node is turned
// away instead of playing the same record at once (whichever saved last
// would win).
//
// Each player has a region of one byte in the lock file playing.lck, at an
// offset taken from the player's key; a session holds an exclusive advisory
// lock on that byte. The file holds no data and is never written: the lock
// is the system's, so it goes when the holder's process ends, even when a
// node crashes or is killed, and never has to be cleared by hand. scores.dat
// and its locks are not touched.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/file.h"
#include "text/game_files.h"

inline constexpr const char* kPlayingLockFileName = game_file::playing_lock;

/// The offset of `key`'s byte in the lock file: a 64-bit hash of the key
/// folded to 40 bits, so two players share a byte only with a chance of
/// about one in a hundred million among a hundred players.
std::int64_t player_lock_offset(std::string_view key);

class PlayerNodeLock {
  public:
    /// Claims the lock of `key` in `path` (created empty when missing)
    /// without waiting. `held` tells whether this lock now has it; false
    /// when another session holds it. A lock already held is let go first.
    /// Returns 0 or the error number.
    int claim(const std::string& path, std::string_view key, bool& held);
    /// Lets the lock go (nothing when none is held).
    void release();
    bool held() const { return file_.is_open(); }

  private:
    File file_;
};
