// What the DOS-style profile changes besides its drop files: the 16-bit bound
// of random_below and the idle call.
#include <gtest/gtest.h>

#include <vector>

#include "comm/dos_services.h"
#include "door/random.h"
#include "door/session.h"
#include "platform/clock.h"
#include "platform/scripted_backend.h"
#include "support/fake_clock.h"

namespace {

// Records the bound of every draw and answers bound - 1.
class RecordingRandom : public RandomSource {
  public:
    void seed(std::uint64_t) override {}
    std::uint32_t below(std::uint32_t bound) override {
        bounds.push_back(bound);
        return bound - 1;
    }
    std::vector<std::uint32_t> bounds;
};

class RandomBound : public ::testing::Test {
  protected:
    void SetUp() override { random_set_source(&source); }
    void TearDown() override {
        random_set_source(nullptr);
        random_set_16bit_bound(false);
    }
    RecordingRandom source;
};

TEST_F(RandomBound, TheDosProfileTakesTheBoundModulo65536) {
    struct Case {
        std::int32_t n;
        std::int32_t dos, door32;  // results (the largest value each allows)
    };
    const Case cases[] = {
        {65536 + 5, 4, 65540}, {65536, 0, 65535}, {70000, 70000 - 65536 - 1, 69999},
        {65535, 65534, 65534}, {10, 9, 9},        {0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        random_set_16bit_bound(dos_profile().random_bound_16bit);
        EXPECT_EQ(random_below(c.n), c.dos);
        random_set_16bit_bound(door32_profile().random_bound_16bit);
        EXPECT_EQ(random_below(c.n), c.door32);
    }
    // A bound that wraps to 0 draws nothing.
    source.bounds.clear();
    random_set_16bit_bound(true);
    random_below(65536 * 3);
    EXPECT_TRUE(source.bounds.empty());
    random_below(65536 + 5);
    EXPECT_EQ(source.bounds, std::vector<std::uint32_t>{5});
}

TEST(DosProfileIdle, MakesTheDosIdleCallAndLetsTimePass) {
    const BuildProfile dos = dos_profile();
    ASSERT_TRUE(static_cast<bool>(dos.idle));
    FakeClock clock;
    DoorSession s;
    s.clock = &clock;
    const std::uint64_t before = clock.monotonic_ms();
    dos.idle(s);
    dos.idle(s);
    // No caller's line is open in this process: each idle call sleeps its
    // slice on the session's clock.
    EXPECT_EQ(clock.monotonic_ms() - before, 2u * dos_idle_wait_ms);
    EXPECT_TRUE(program_dos_idle().detected());
    EXPECT_EQ(program_dos_idle().multitasker(), Multitasker::none);

    EXPECT_FALSE(static_cast<bool>(door32_profile().idle)) << "the other build idles its own way";
}

// In local mode the operator's keyboard, when it wakes on a key, is waited on
// for the whole time the key wait has nothing else to do: no 30 ms slices.
TEST(DosProfileIdle, LocalModeWaitsOnTheOperatorsKeyboard) {
    struct Keyboard : ScriptedBackend {
        explicit Keyboard(bool operators) : ScriptedBackend(operators) {}
        std::vector<int> waits;
        bool wakes_on_key() const override { return true; }
        bool wait_key(int ms) override {
            waits.push_back(ms);
            return false;
        }
    };
    for (const bool operators : {true, false}) {
        SCOPED_TRACE(operators);
        Keyboard keyboard(operators);
        FakeClock clock;
        DoorSession s;
        s.clock = &clock;
        s.backend = &keyboard;
        s.idle_budget_ms = 41000;
        const std::uint64_t before = clock.monotonic_ms();
        dos_profile().idle(s);
        if (operators) {
            EXPECT_EQ(keyboard.waits, std::vector<int>{41000});
            EXPECT_EQ(clock.monotonic_ms(), before);
        } else {
            // A keyboard that is not the operator's is never waited on.
            EXPECT_TRUE(keyboard.waits.empty());
            EXPECT_EQ(clock.monotonic_ms() - before, std::uint64_t{dos_idle_wait_ms});
        }
    }
}

}  // namespace
