// HMAC-SHA256 from the system's library gives the published answers.
#include <gtest/gtest.h>

#include <string>

#include "platform/hmac.h"

namespace {

// Turns the digest into lower-case hex, high half of each byte first, so 0x0b becomes "0b" and 32
// bytes give the 64 characters of the expected strings.
std::string hex(const Digest256& d) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (auto b : d) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

TEST(Hmac, GivesThePublishedDigests) {
    struct Case {
        std::string key, data, digest;
    };
    const Case cases[] = {
        // RFC 4231, test cases 1, 2 and 6 (a key longer than the block).
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        // Nothing at all.
        {"", "", "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const Case& c : cases) {
        Digest256 d{};
        // The result is checked apart from the digest, so a call that failed is told from one that
        // computed something else.
        EXPECT_TRUE(hmac_sha256(c.key, c.data, d)) << c.data;
        EXPECT_EQ(hex(d), c.digest) << c.data;
    }
}

TEST(Hmac, DigestsCompareByEveryByte) {
    Digest256 a{}, b{};
    hmac_sha256("key", "one", a);
    // b is a separate object with equal bytes, so equality has to come from the contents.
    b = a;
    EXPECT_TRUE(digests_equal(a, b));
    for (std::size_t i = 0; i < b.size(); ++i) {
        Digest256 c = a;
        // One flipped bit in one byte at a time: a comparison that skipped a position, such as the
        // last byte, would call that pair equal. c starts from a again each round, so differences
        // do not add up.
        c[i] ^= 0x80;
        EXPECT_FALSE(digests_equal(a, c)) << i;
    }
}

}  // namespace
