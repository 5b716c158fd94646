#include "door/random.h"

#include <random>

#include "platform/clock.h"

namespace {

class BuiltInRandom : public RandomSource {
  public:
    void seed(std::uint64_t s) override { gen_.seed(static_cast<std::mt19937::result_type>(s)); }
    std::uint32_t below(std::uint32_t bound) override {
        return std::uniform_int_distribution<std::uint32_t>(0, bound - 1)(gen_);
    }

  private:
    std::mt19937 gen_{12345};
};

BuiltInRandom built_in;
RandomSource* source = &built_in;
bool bound_16bit = false;

}  // namespace

std::int32_t random_below(std::int32_t n) {
    if (bound_16bit) n = static_cast<std::int32_t>(static_cast<std::uint32_t>(n) & 0xFFFF);
    if (n <= 0) return 0;
    return static_cast<std::int32_t>(source->below(static_cast<std::uint32_t>(n)));
}

void random_seed_from_clock() {
    // Two seeds taken within one tick of the clock would start the same
    // sequence again; a count of the seeds taken keeps every seed apart.
    static std::uint64_t seeds_taken = 0;
    Clock& c = system_clock();
    LocalTime t = c.now();
    std::uint64_t s = c.monotonic_ms() * 1000003u +
                      static_cast<std::uint64_t>(t.hour * 3600 + t.minute * 60 + t.second) * 100 +
                      static_cast<std::uint64_t>(t.millisecond / 10);
    s += ++seeds_taken * 0x9E3779B97F4A7C15ull;
    // Mixed so that seeds one apart give unrelated sequences.
    s = (s ^ (s >> 30)) * 0xBF58476D1CE4E5B9ull;
    s = (s ^ (s >> 27)) * 0x94D049BB133111EBull;
    source->seed(s ^ (s >> 31));
}

void random_set_source(RandomSource* s) {
    source = s ? s : &built_in;
}

void random_set_16bit_bound(bool on) {
    bound_16bit = on;
}
