// random_below: the game's one random generator, replaceable in tests.
#pragma once

#include <cstdint>
#include <memory>

class RandomSource {
  public:
    virtual ~RandomSource() = default;
    virtual void seed(std::uint64_t s) = 0;
    /// A uniform integer in 0 .. bound-1 (bound >= 1).
    virtual std::uint32_t below(std::uint32_t bound) = 0;
};

/// A uniformly distributed integer from 0 to n - 1, and 0 when n <= 0. With
/// the DOS-style profile the bound is taken modulo 65536 first.
std::int32_t random_below(std::int32_t n);
/// Seeds the generator from the clock.
void random_seed_from_clock();
/// Replaces the generator (tests); nullptr restores the built-in one.
void random_set_source(RandomSource* source);
/// Whether random_below takes its bound modulo 65536 (set from the profile).
void random_set_16bit_bound(bool on);
