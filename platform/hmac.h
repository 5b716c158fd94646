// Message authentication with HMAC-SHA256, and the SHA-1 digest a WebSocket
// handshake asks for, from the system's cryptography library (never our own
// code): OpenSSL's libcrypto on POSIX systems, CNG (bcrypt.dll) on Windows.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

using Digest256 = std::array<std::uint8_t, 32>;
using Digest160 = std::array<std::uint8_t, 20>;

/// HMAC-SHA256 of `data` under `key`. Returns false when the library failed
/// (the digest is then all zero and must not be used).
bool hmac_sha256(std::string_view key, std::string_view data, Digest256& out);

/// Compares two digests in time that does not depend on where they differ.
bool digests_equal(const Digest256& a, const Digest256& b);

/// SHA-1 of `data`. Only for protocols that name it (the WebSocket
/// handshake's accept key), never for anything that must resist forgery.
/// Returns false when the library failed (the digest is then all zero).
bool sha1(std::string_view data, Digest160& out);
