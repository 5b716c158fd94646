/*
 * Checks a byte queue of fixed capacity that accepts what fits, hands bytes back in order and
 * reports how many it moved. The tests also watch read_position, because the queue makes room by
 * moving its contents to the front, and it returns to position 0 whenever it is emptied. One test
 * walks each combination of position, contents and addition in a 16-byte queue, and another
 * compares a long mixed run with a std::deque.
 */
#include "comm/ring_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <numeric>
#include <vector>

namespace {

// Consecutive values make a lost, repeated or misplaced byte visible. Values wrap after 255, and n
// must not be negative because it is cast to an unsigned size.
std::vector<std::uint8_t> counting(int n, int start) {
    std::vector<std::uint8_t> v(static_cast<std::size_t>(n));
    std::iota(v.begin(), v.end(), static_cast<std::uint8_t>(start));
    return v;
}

TEST(RingBuffer, StartsEmptyWithFullCapacity) {
    RingBuffer q;
    EXPECT_EQ(q.capacity(), 32768);
    EXPECT_EQ(q.used(), 0);
    EXPECT_EQ(q.free(), 32768);
    // The 9s are markers: a take or peek on an empty queue must return 0 and leave the caller's
    // buffer alone.
    std::uint8_t out[4] = {9, 9, 9, 9};
    EXPECT_EQ(q.take(4, out), 0);
    EXPECT_EQ(q.peek(4, out), 0);
    EXPECT_EQ(out[0], 9);
}

// Every read position, every size of addition: the contents come out in order,
// the queue never accepts more than its room, and an addition that does not
// fit behind the contents moves them to the front first.
TEST(RingBuffer, EveryReadPositionAndEveryAddition) {
    constexpr int kCap = 16;
    for (int pos = 0; pos < kCap; ++pos) {
        // kept starts at 1 because taking the last byte resets the read position, so an empty
        // queue could not stay at pos.
        for (int kept = 1; kept + pos <= kCap; ++kept) {
            for (int add = 0; add <= kCap + 2; ++add) {
                SCOPED_TRACE(testing::Message()
                             << "pos " << pos << " kept " << kept << " add " << add);
                RingBuffer q(kCap);
                const auto first = counting(pos + kept, 0);
                ASSERT_EQ(q.put(first.data(), pos + kept), pos + kept);
                // A null destination discards bytes without copying them, which moves the read
                // position to pos.
                ASSERT_EQ(q.take(pos, nullptr), pos);
                ASSERT_EQ(q.read_position(), pos);
                // Starts at 100 so that added bytes cannot be mistaken for the first ones, which
                // stay below 16.
                const auto more = counting(add, 100);
                const int accepted = q.put(more.data(), add);
                EXPECT_EQ(accepted, std::min(add, kCap - kept));
                EXPECT_EQ(q.used(), kept + accepted);
                EXPECT_EQ(q.free(), kCap - kept - accepted);
                // With pos 10 and kept 4, adding 5 would end at 19, past 16, so the contents move
                // to the front. Adding 2 ends exactly at 16 and nothing moves. If nothing is
                // accepted, the position stays as it was.
                if (accepted > 0 && pos + kept + accepted > kCap) {
                    EXPECT_EQ(q.read_position(), 0);
                } else {
                    EXPECT_EQ(q.read_position(), pos);
                }
                std::vector<std::uint8_t> expect(first.begin() + pos, first.end());
                expect.insert(expect.end(), more.begin(), more.begin() + accepted);
                std::vector<std::uint8_t> got(expect.size() + 3, 0xEE);
                EXPECT_EQ(q.peek(static_cast<int>(got.size()), got.data()), q.used());
                got.resize(expect.size());
                EXPECT_EQ(got, expect);
                got.assign(expect.size(), 0);
                // Asks for five more bytes than got can hold, so take must stop at the used count.
                // Getting the full contents again also shows that the peek above removed nothing.
                EXPECT_EQ(q.take(static_cast<int>(got.size()) + 5, got.data()),
                          static_cast<int>(expect.size()));
                EXPECT_EQ(got, expect);
                EXPECT_EQ(q.used(), 0);
                EXPECT_EQ(q.read_position(), 0);
            }
        }
    }
}

TEST(RingBuffer, EmptyingTakeReturnsToFrontAndPartialTakeDoesNot) {
    RingBuffer q(8);
    const auto bytes = counting(6, 1);
    q.put(bytes.data(), 6);
    std::uint8_t out[8];
    EXPECT_EQ(q.take(2, out), 2);
    EXPECT_EQ(q.read_position(), 2);
    EXPECT_EQ(q.take(4, out), 4);
    EXPECT_EQ(q.read_position(), 0);
    q.put(bytes.data(), 6);
    q.clear();
    EXPECT_EQ(q.used(), 0);
    EXPECT_EQ(q.read_position(), 0);
}

TEST(RingBuffer, FullSizeQueueCapsAnOversizedPutAtItsRoom) {
    RingBuffer q;
    const std::vector<std::uint8_t> big(40000, 0x41);
    EXPECT_EQ(q.put(big.data(), 40000), 32768);
    EXPECT_EQ(q.free(), 0);
    EXPECT_EQ(q.put(big.data(), 1), 0);
    EXPECT_EQ(q.take(100, nullptr), 100);
    // The only free space is the 100 bytes discarded at the front, so this put succeeds only if
    // the contents are moved first.
    EXPECT_EQ(q.put(big.data(), 40000), 100);
}

// A long random run against a plain deque: any mix of puts, peeks and takes.
TEST(RingBuffer, MatchesASimpleQueueOverALongRun) {
    RingBuffer q(64);
    std::deque<std::uint8_t> model;
    // A fixed seed repeats the same run each time, so a failure can be reproduced at the same
    // step.
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    std::uint8_t counter = 0;
    for (int step = 0; step < 20000; ++step) {
        // Sizes run from 0 to 39 against a capacity of 64, so puts soon meet a full queue and
        // takes an empty one.
        const int n = static_cast<int>(next() % 40);
        if (next() % 2) {
            std::vector<std::uint8_t> in(static_cast<std::size_t>(n));
            for (auto& b : in) b = counter++;
            const int accepted = q.put(in.data(), n);
            ASSERT_EQ(accepted, std::min<int>(n, 64 - static_cast<int>(model.size())));
            model.insert(model.end(), in.begin(), in.begin() + accepted);
            // Steps back over the refused bytes so that the accepted stream stays consecutive. If
            // 20 of 30 bytes fit, the counter goes back by 10.
            counter = static_cast<std::uint8_t>(counter - (n - accepted));
        } else {
            std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
            const int got = q.take(n, out.data());
            ASSERT_EQ(got, std::min<int>(n, static_cast<int>(model.size())));
            for (int i = 0; i < got; ++i) {
                ASSERT_EQ(out[i], model.front());
                model.pop_front();
            }
        }
        ASSERT_EQ(q.used(), static_cast<int>(model.size()));
    }
}

}  // namespace
