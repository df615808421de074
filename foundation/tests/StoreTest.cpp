/*
 * Compares the number store and the text store with std::map by giving both the same random
 * inserts from fixed seeds. CheckTree walks the nodes directly and returns the leaf keys, so a
 * test can check the tree's shape and its contents together. Lookups, ordered walks and range
 * visits then go through the public calls and must match the map, reversed for a descending store.
 * Smaller tests cover empty, cleared and null input and keys holding a 0 byte.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/NumberStore.h"
#include "foundation/Text.h"
#include "foundation/TextStore.h"

namespace {

// Checks the node layout readers rely on: keys in order within each node,
// each inner key not before its left subtree and before its right one, all
// leaves at one depth and linked in key order. Answers the keys in leaf
// order.
template <typename Key, typename Less>
std::vector<Key> CheckTree(const StoreRec<Key>* store, Less less) {
  // Filled from leaves only. Inner nodes repeat keys merely to guide the search, so counting them
  // would make the total exceed the number of entries.
  std::vector<Key> keys;
  std::vector<const StoreNode<Key>*> leaves;
  int leafDepth = -1;
  std::function<void(const StoreNode<Key>*, int)> walk = [&](const StoreNode<Key>* node,
                                                             int depth) {
    EXPECT_LE(node->count, kStoreKeys);
    // Strict order, so a key that appears twice within a node fails as well.
    for (int32_t i = 1; i < node->count; ++i) EXPECT_TRUE(less(node->keys[i - 1], node->keys[i]));
    if (node->leaf) {
      if (leafDepth < 0) leafDepth = depth;
      EXPECT_EQ(depth, leafDepth);
      leaves.push_back(node);
      for (int32_t i = 0; i < node->count; ++i) keys.push_back(node->keys[i]);
      return;
    }
    EXPECT_GE(node->count, 1);
    // An inner node has one child more than it has keys.
    for (int32_t i = 0; i <= node->count; ++i) {
      size_t before = keys.size();
      walk(node->children[i], depth + 1);
      // The keys added since "before" are exactly those under child i. With inner keys 10 and 20,
      // child 1 may hold 11 to 20: a key equal to the inner key belongs on its left, never on its
      // right.
      for (size_t k = before; k < keys.size(); ++k) {
        if (i < node->count) {
          EXPECT_FALSE(less(node->keys[i], keys[k]));
        }
        if (i > 0) {
          EXPECT_TRUE(less(node->keys[i - 1], keys[k]));
        }
      }
    }
  };
  if (store->root != nullptr) walk(store->root, 0);
  // Range walks rely on this chain, so it must visit the leaves in the same order as the descent
  // from the root.
  for (size_t i = 0; i + 1 < leaves.size(); ++i) EXPECT_EQ(leaves[i]->nextLeaf, leaves[i + 1]);
  if (!leaves.empty()) {
    EXPECT_EQ(leaves.back()->nextLeaf, nullptr);
  }
  return keys;
}

TEST(NumberStore, AgreesWithOrderedMapInBothOrders) {
  for (bool descending : {false, true}) {
    NumberStoreRec* store = NumberStore::Create(descending);
    std::map<int32_t, uint32_t> model;
    std::mt19937 random(11);
    for (int i = 0; i < 30000; ++i) {
      // Keys run from -10000 to 9999. With 30000 inserts over 20000 possible keys some must
      // repeat, which exercises replacing a value as well as adding one.
      int32_t key = static_cast<int32_t>(random() % 20000) - 10000;
      uint32_t value = random();
      // Must be read before the next line, because model[key] creates the entry.
      bool added = model.count(key) == 0;
      model[key] = value;
      EXPECT_EQ(NumberStore::Insert(store, key, value), added);
    }
    EXPECT_EQ(store->count, static_cast<int32_t>(model.size()));
    auto keys = CheckTree(store, [&](int32_t a, int32_t b) { return descending ? a > b : a < b; });
    ASSERT_EQ(keys.size(), model.size());

    std::vector<std::pair<int32_t, uint32_t>> walked;
    int32_t key;
    uint32_t value;
    for (bool more = NumberStore::First(key, value, store); more;
         more = NumberStore::Next(key, value, store)) {
      walked.emplace_back(key, value);
    }
    std::vector<std::pair<int32_t, uint32_t>> want(model.begin(), model.end());
    if (descending) std::reverse(want.begin(), want.end());
    EXPECT_EQ(walked, want);

    // -10001 and 10000 lie just outside the inserted range, and the two extremes check that
    // comparing keys does not overflow.
    for (int32_t probe : {-10001, -10000, 0, 1, 9999, 10000, INT32_MIN, INT32_MAX}) {
      uint32_t got = 0;
      bool present = model.count(probe) != 0;
      EXPECT_EQ(NumberStore::Get(got, probe, store), present) << probe;
      if (present) {
        EXPECT_EQ(got, model[probe]);
      }
    }

    struct Range {
      std::vector<int32_t> keys;
      size_t stopAfter;
    } range{{}, 50};
    // Both bounds are inclusive and given low first even for a descending store, which then starts
    // at the high end. The callback answers false at the 50th key, and the visit must stop there.
    NumberStore::ForEachInRange(
        store, -100, 100,
        [](uint32_t, int32_t k, void* data) {
          auto* r = static_cast<Range*>(data);
          r->keys.push_back(k);
          return r->keys.size() < r->stopAfter;
        },
        &range);
    std::vector<int32_t> inRange;
    for (auto& [k, v] : model) {
      if (k >= -100 && k <= 100) inRange.push_back(k);
    }
    if (descending) std::reverse(inRange.begin(), inRange.end());
    // The minimum keeps resize from adding zeros when fewer than 50 keys are in range.
    inRange.resize(std::min<size_t>(inRange.size(), 50));
    EXPECT_EQ(range.keys, inRange);
    NumberStore::Dispose(store);
    EXPECT_EQ(store, nullptr);
  }
}

TEST(NumberStore, EmptyAndCleared) {
  NumberStoreRec* store = NumberStore::Create(false);
  int32_t key;
  uint32_t value;
  EXPECT_FALSE(NumberStore::First(key, value, store));
  EXPECT_FALSE(NumberStore::Next(key, value, store));
  EXPECT_FALSE(NumberStore::Get(value, 0, store));
  for (int32_t i = 0; i < 500; ++i) NumberStore::Insert(store, i, static_cast<uint32_t>(i));
  // Sequential keys split the rightmost leaf again and again.
  CheckTree(store, [](int32_t a, int32_t b) { return a < b; });
  ASSERT_TRUE(NumberStore::First(key, value, store));
  EXPECT_EQ(key, 0);
  NumberStore::Clear(store);
  EXPECT_EQ(store->count, 0);
  EXPECT_FALSE(NumberStore::First(key, value, store));
  // Key 5 was present before Clear, so the answer true shows that it was really removed and that
  // the store can be used again.
  EXPECT_TRUE(NumberStore::Insert(store, 5, 50));
  EXPECT_TRUE(NumberStore::Get(value, 5, store));
  EXPECT_EQ(value, 50u);
  NumberStore::Dispose(store);
}

TEST(TextStore, FindsByTextCompareOrder) {
  TextStoreRec* store = TextStore::Create();
  std::map<std::string, uint32_t> model;
  std::mt19937 random(3);
  for (int i = 0; i < 5000; ++i) {
    std::string key;
    size_t length = random() % 6;
    // The byte E9 is negative where char is signed. It sorts after 'z' only if bytes are compared
    // as unsigned, which is what the map does. Lengths run from 0 to 5, so the empty key can occur
    // too.
    for (size_t k = 0; k < length; ++k) key += static_cast<char>("aB\xE9z."[random() % 5]);
    bool added = model.count(key) == 0;
    model[key] = static_cast<uint32_t>(i);
    EXPECT_EQ(TextStore::Insert(store, key, static_cast<uint32_t>(i)), added);
  }
  // Text::Compare answers 0 when the first text comes before the second, so this expression is
  // "less than" and not equality.
  auto keys = CheckTree(store, [](TextRec* a, TextRec* b) { return Text::Compare(a, b) == 0; });
  ASSERT_EQ(keys.size(), model.size());
  size_t i = 0;
  for (auto& [k, v] : model) {  // std::string orders by unsigned bytes as Text::Compare does
    EXPECT_EQ(Text::View(keys[i++]), k);
    uint32_t value = 0;
    EXPECT_TRUE(TextStore::FindString(value, k, store)) << k;
    EXPECT_EQ(value, v);
    Text::Holder text(Text::FromString(k));
    value = 0;
    EXPECT_TRUE(TextStore::Find(value, text.get(), store));
    EXPECT_EQ(value, v);
  }
  uint32_t value;
  // Both absent keys are longer than 5 characters, so the random inserts cannot have made them.
  EXPECT_FALSE(TextStore::FindString(value, "absent", store));
  EXPECT_FALSE(TextStore::FindString(value, "aaaaaaa", store));
  // Whether the empty key exists depends on the random run, so the expected answer is taken from
  // the map.
  EXPECT_EQ(TextStore::FindString(value, "", store), model.count("") != 0);
  TextStore::Dispose(store);
  EXPECT_EQ(store, nullptr);
}

TEST(TextStore, ElementAndClassKeys) {
  TextStoreRec* store = TextStore::Create();
  EXPECT_TRUE(TextStore::Insert(store, "item", 1));
  EXPECT_TRUE(TextStore::Insert(store, "item.note", 2));
  // The view has 6 bytes but the key ends at the 0 byte, so this is "item" again: the value is
  // replaced, Insert answers false and the count stays at 2.
  EXPECT_FALSE(TextStore::Insert(store, std::string_view("item\0x", 6), 3));  // same key, new value
  uint32_t value = 0;
  EXPECT_TRUE(TextStore::FindString(value, "item", store));
  EXPECT_EQ(value, 3u);
  // A null text is answered with false.
  EXPECT_TRUE(TextStore::Find(value, nullptr, store) == false);
  EXPECT_FALSE(TextStore::FindString(value, "ITEM", store));
  EXPECT_EQ(store->count, 2);
  TextStore::Dispose(store);
}

}  // namespace
