/*
 * Checks sha256_hex against known lowercase hex digests, from empty input through lengths around
 * the block edges to 1000 bytes.
 */
#include "text/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Lengths around the block edges: the padding takes one block or two.
TEST(Sha256, DigestsAsSha256sumPrintsThem) {
    struct Case {
        std::string bytes, hex;
    };
    // Padding adds at least 9 bytes, a marker and an 8-byte length: 55 + 9 = 64 just fills one
    // block, 56 spills into a second, and 119 + 9 = 128 fills two.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(1000, 'a'),
         "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    for (const Case& c : cases) EXPECT_EQ(sha256_hex(c.bytes), c.hex) << c.bytes.size();
}

}  // namespace
