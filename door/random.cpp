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
    Clock& c = system_clock();
    LocalTime t = c.now();
    source->seed(c.monotonic_ms() * 1000003u + static_cast<std::uint64_t>(t.hour * 3600 + t.minute * 60 + t.second) * 100 +
                 static_cast<std::uint64_t>(t.millisecond / 10));
}

void random_set_source(RandomSource* s) { source = s ? s : &built_in; }

void random_set_16bit_bound(bool on) { bound_16bit = on; }
