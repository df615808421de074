/*
 * Draws numbers by adding one of 55 stored words to another, j and k stepping down together and
 * wrapping.
 */
#include "foundation/Random.h"

#include "foundation/Memory.h"

#include <chrono>

namespace Random {
namespace {

uint64_t Milliseconds() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

RandomState* New() {
  RandomState* state = Memory::New<RandomState>().release();
  Seed(Milliseconds(), state);
  return state;
}

void Seed(uint64_t seed, RandomState* state) {
  state->j = 54;
  state->k = 23;
  uint64_t x = seed;
  for (uint32_t& word : state->words) {
    // Adding 17 gets seed 0 moving: x becomes 17, then 5340707471, whose stored word is 81492.
    x = x * 314159262ULL + 17ULL;
    word = static_cast<uint32_t>(x >> 16);
  }
}

uint32_t Next(uint32_t range, RandomState* state) {
  if (state->j != 0) {
    --state->j;
    state->k = state->k == 0 ? 54 : state->k - 1;
  } else if (state->k != 0) {
    state->j = 54;
    --state->k;
  } else {
    // Seeding puts j 31 ahead of k modulo 55 and steps keep that, so both are 0 only in a zeroed,
    // unseeded state.
    Seed(Milliseconds(), state);
  }
  uint32_t& word = state->words[state->j];
  // The full sum is stored, so range does not alter later draws.
  word += state->words[state->k];
  return range == 0 ? word : word % range;
}

void Dispose(RandomState*& state) {
  Memory::Delete(state);
}

}  // namespace Random
