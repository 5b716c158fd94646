// SHA-256 of bytes in memory, as the hex text `sha256sum` prints: the
// release's manifest of shipped files and its checksums use it.
#pragma once

#include <string>
#include <string_view>

/// The SHA-256 digest of `bytes` as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);
