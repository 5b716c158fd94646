/*
 * Computes the digests with OpenSSL's one-shot calls, so there is no context to create or free.
 * Both digest functions zero `out` first and again on failure, so no partial result is left in it.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/hmac.h"

bool hmac_sha256(std::string_view key, std::string_view data, Digest256& out) {
    out.fill(0);
    unsigned int length = 0;
    // An empty key is passed as a valid pointer: HMAC() treats a null key as
    // "reuse the last one".
    static const unsigned char empty = 0;
    const void* key_bytes = key.empty() ? static_cast<const void*>(&empty) : key.data();
    const unsigned char* data_bytes =
        data.empty() ? &empty : reinterpret_cast<const unsigned char*>(data.data());
    // Besides a null return, a length other than the 32 bytes of `out` counts as failure.
    if (!HMAC(EVP_sha256(), key_bytes, static_cast<int>(key.size()), data_bytes, data.size(),
              out.data(), &length) ||
        length != out.size()) {
        out.fill(0);
        return false;
    }
    return true;
}

// CRYPTO_memcmp() tells only equal from different, so its result gives no order.
bool digests_equal(const Digest256& a, const Digest256& b) {
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool sha1(std::string_view data, Digest160& out) {
    out.fill(0);
    unsigned int length = 0;
    if (!EVP_Digest(data.data(), data.size(), out.data(), &length, EVP_sha1(), nullptr) ||
        length != out.size()) {
        out.fill(0);
        return false;
    }
    return true;
}
