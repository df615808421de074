// The search's flat hash map against std::unordered_map under random
// insertions, erasures (which shift entries back) and clearings.
#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "network/FlatMap.h"

namespace {

TEST(FlatMap, AgreesWithAStandardMap) {
  FlatMap<uint32_t> flat;
  std::unordered_map<uint64_t, uint32_t> model;
  std::mt19937_64 random(3);
  for (int round = 0; round < 40000; ++round) {
    // Few distinct keys with colliding low bits, so runs form and shift.
    uint64_t key = (random() % 300) << (random() % 2 ? 0 : 20);
    switch (random() % 8) {
      case 0:
      case 1:
        EXPECT_EQ(flat.Erase(key), model.erase(key) == 1);
        break;
      case 2:
        if (random() % 500 == 0) {
          flat.Clear();
          model.clear();
        }
        break;
      default: {
        auto [value, fresh] = flat.Insert(key, static_cast<uint32_t>(round));
        auto [it, inserted] = model.emplace(key, static_cast<uint32_t>(round));
        EXPECT_EQ(fresh, inserted);
        EXPECT_EQ(*value, it->second);
      }
    }
    ASSERT_EQ(flat.Size(), model.size());
  }
  for (uint64_t key = 0; key < 300; ++key) {
    for (uint64_t k : {key, key << 20}) {
      uint32_t* found = flat.Find(k);
      auto it = model.find(k);
      ASSERT_EQ(found != nullptr, it != model.end()) << k;
      if (found != nullptr) {
        EXPECT_EQ(*found, it->second);
      }
    }
  }
}

}  // namespace
