// An additive lagged-Fibonacci generator for numbers that need not be
// unpredictable (generated names and the like). Not for keys.
#pragma once

#include <cstdint>

struct RandomState {
  uint32_t j = 0;
  uint32_t k = 0;
  uint32_t words[55] = {};
};

namespace Random {

// A new state seeded from the millisecond clock.
RandomState* New();
void Seed(uint64_t seed, RandomState* state);
// The next 32-bit value, taken modulo range when range is not 0.
uint32_t Next(uint32_t range, RandomState* state);
void Dispose(RandomState*& state);

}  // namespace Random
