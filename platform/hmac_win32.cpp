#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include <algorithm>

#include "platform/hmac.h"

namespace {

// Warning and error statuses have the top bit set, so they are negative and both count as failure.
bool ok(NTSTATUS status) {
    return status >= 0;
}

PUCHAR bytes_of(std::string_view s) {
    return reinterpret_cast<PUCHAR>(const_cast<char*>(s.data()));
}

// One digest of `data` with CNG's algorithm `id`: keyed by `key` when
// `flags` asks for an HMAC. `out` is all zero when the library failed.
bool cng_digest(LPCWSTR id, ULONG flags, std::string_view key, std::string_view data,
                std::uint8_t* out, ULONG out_size) {
    std::fill(out, out + out_size, 0);
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!ok(BCryptOpenAlgorithmProvider(&alg, id, nullptr, flags))) return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // An empty HMAC key is passed as a valid pointer.
    static UCHAR empty = 0;
    PUCHAR key_bytes = key.empty() ? (flags != 0 ? &empty : nullptr) : bytes_of(key);
    bool good =
        ok(BCryptCreateHash(alg, &hash, nullptr, 0, key_bytes, static_cast<ULONG>(key.size()), 0));
    if (good && !data.empty())
        good = ok(BCryptHashData(hash, bytes_of(data), static_cast<ULONG>(data.size()), 0));
    if (good) good = ok(BCryptFinishHash(hash, out, out_size, 0));
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
    if (!good) std::fill(out, out + out_size, 0);
    return good;
}

}  // namespace

bool hmac_sha256(std::string_view key, std::string_view data, Digest256& out) {
    return cng_digest(BCRYPT_SHA256_ALGORITHM, BCRYPT_ALG_HANDLE_HMAC_FLAG, key, data, out.data(),
                      static_cast<ULONG>(out.size()));
}

bool sha1(std::string_view data, Digest160& out) {
    return cng_digest(BCRYPT_SHA1_ALGORITHM, 0, {}, data, out.data(),
                      static_cast<ULONG>(out.size()));
}

bool digests_equal(const Digest256& a, const Digest256& b) {
    // Every byte is looked at, whatever the first difference.
    unsigned diff = 0;
    // OR never clears a bit: 0x5A against 0x5B leaves 1 in diff to the end.
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned>(a[i] ^ b[i]);
    return diff == 0;
}
