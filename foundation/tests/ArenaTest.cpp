#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/Arena.h"

namespace {

bool AllZero(const void* piece, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(piece);
  for (size_t i = 0; i < size; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// Blocks come from the heap uncleared, so memory that earlier arenas wrote
// comes back; every piece must still be handed out zero-filled, in the
// first block, in later ones and past the huge-page size.
TEST(Arena, PiecesAreZeroFilledEvenInReusedMemory) {
  for (int round = 0; round < 3; ++round) {
    Arena arena;
    std::vector<std::pair<void*, size_t>> pieces;
    for (size_t size : {1u, 8u, 24u, 100u, 4000u, 70000u, 3u << 20, 16u})
      for (int i = 0; i < 20; ++i) {
        void* piece = arena.Take(size);
        ASSERT_EQ(reinterpret_cast<uintptr_t>(piece) % 8, 0u);
        ASSERT_TRUE(AllZero(piece, size)) << "size " << size << " round " << round;
        pieces.emplace_back(piece, size);
      }
    for (auto [piece, size] : pieces) std::memset(piece, 0xA5, size);  // dirty it for the next round
  }
}

}  // namespace
