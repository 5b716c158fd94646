#include <windows.h>
// bcrypt.h needs the types of windows.h first.
#include <bcrypt.h>

#include "platform/hmac.h"

namespace {

bool ok(NTSTATUS status) {
    return status >= 0;
}

}  // namespace

bool hmac_sha256(std::string_view key, std::string_view data, Digest256& out) {
    out.fill(0);
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!ok(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr,
                                        BCRYPT_ALG_HANDLE_HMAC_FLAG)))
        return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    static UCHAR empty = 0;
    PUCHAR key_bytes =
        key.empty() ? &empty : reinterpret_cast<PUCHAR>(const_cast<char*>(key.data()));
    bool good =
        ok(BCryptCreateHash(alg, &hash, nullptr, 0, key_bytes, static_cast<ULONG>(key.size()), 0));
    if (good && !data.empty())
        good = ok(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                                 static_cast<ULONG>(data.size()), 0));
    if (good) good = ok(BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0));
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
    if (!good) out.fill(0);
    return good;
}

bool digests_equal(const Digest256& a, const Digest256& b) {
    // Every byte is looked at, whatever the first difference.
    unsigned diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned>(a[i] ^ b[i]);
    return diff == 0;
}

bool sha1(std::string_view data, Digest160& out) {
    out.fill(0);
    BCRYPT_ALG_HANDLE alg = nullptr;
    if (!ok(BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA1_ALGORITHM, nullptr, 0))) return false;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool good = ok(BCryptCreateHash(alg, &hash, nullptr, 0, nullptr, 0, 0));
    if (good && !data.empty())
        good = ok(BCryptHashData(hash, reinterpret_cast<PUCHAR>(const_cast<char*>(data.data())),
                                 static_cast<ULONG>(data.size()), 0));
    if (good) good = ok(BCryptFinishHash(hash, out.data(), static_cast<ULONG>(out.size()), 0));
    if (hash) BCryptDestroyHash(hash);
    BCryptCloseAlgorithmProvider(alg, 0);
    if (!good) out.fill(0);
    return good;
}
