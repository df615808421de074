// The link views' node index against std::unordered_map under random
// insertions, erasures (which shift slots back), growth and clearings, and
// the growing array that holds the entries.
#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "network/LinkViews.h"

namespace {

// Views that carry n; every third with its subs read, every sixth with
// subs.
NodeViews ViewsNumbered(uint32_t n) {
  NodeViews v;
  v.outFirst = n;
  v.inCount = n * 3;
  v.parts = NodeViews::kOut | (n % 3 == 0 ? NodeViews::kSubs : 0);
  v.subsCount = n % 6 == 0 ? 2 : 0;
  return v;
}

int SubsOf(uint32_t n) { return n % 3 != 0 ? -1 : n % 6 == 0 ? 1 : 0; }

TEST(LinkViews, IndexAgreesWithAStandardMap) {
  ViewIndex index;
  std::unordered_map<NodeId, uint32_t> model;  // node -> the number its views carry
  std::mt19937 random(7);
  size_t unused = 0;
  for (uint32_t round = 1; round < 60000; ++round) {
    // Node positions spread over a range that outgrows the table, many
    // sharing their home slots so that runs form and shift back.
    const NodeId node = 1 + static_cast<NodeId>(random() % 5000) * 64;
    switch (random() % 8) {
      case 0:
      case 1: {
        const bool known = model.erase(node) == 1;
        EXPECT_EQ(index.Erase(node), known);
        if (known) ++unused;
        break;
      }
      case 2:
        if (random() % 800 == 0) {
          index.Clear();
          model.clear();
          unused = 0;
        }
        break;
      default:
        if (const NodeViews* v = index.Find(node)) {
          ASSERT_TRUE(model.count(node));
          EXPECT_EQ(v->outFirst, model[node]);
        } else {
          ASSERT_FALSE(model.count(node));
        }
        // Kept anew, or in place of what was kept (a part read later).
        index.Keep(node, ViewsNumbered(round));
        model[node] = round;
    }
    ASSERT_EQ(index.Size(), model.size());
    ASSERT_EQ(index.Unused(), unused);
  }
  for (NodeId n = 1; n < 5000 * 64 + 1; n += 64) {
    const NodeViews* v = index.Find(n);
    auto it = model.find(n);
    ASSERT_EQ(v != nullptr, it != model.end()) << n;
    if (v != nullptr) {
      EXPECT_EQ(v->outFirst, it->second);
      EXPECT_EQ(v->inCount, it->second * 3);
      EXPECT_EQ(index.Subs(n), SubsOf(it->second)) << n;
    } else {
      EXPECT_EQ(index.Subs(n), -1);
    }
  }
  EXPECT_EQ(index.Find(0), nullptr);
}

TEST(LinkViews, LargeIndexMovesToMappedBlocksWhole) {
  // Past a few hundred kilobytes the slots and the views move to mapped
  // blocks: nothing is lost on the way, and erasing still shifts back.
  ViewIndex index;
  for (NodeId n = 1; n <= 200000; ++n) index.Keep(n * 40, ViewsNumbered(n));
  for (NodeId n = 1; n <= 200000; n += 2) ASSERT_TRUE(index.Erase(n * 40));
  ASSERT_EQ(index.Size(), 100000u);
  for (NodeId n = 1; n <= 200000; ++n) {
    const NodeViews* v = index.Find(n * 40);
    ASSERT_EQ(v != nullptr, n % 2 == 0) << n;
    if (v != nullptr) {
      EXPECT_EQ(v->outFirst, n);
      EXPECT_EQ(index.Subs(n * 40), SubsOf(n));
    }
  }
  index.Clear();
  EXPECT_EQ(index.Find(80), nullptr);
  index.Keep(80, ViewsNumbered(6));
  EXPECT_EQ(index.Subs(80), 1);
}

TEST(LinkViews, GrowArrayKeepsItsRecordsAsItGrows) {
  GrowArray<ViewEntry> entries;
  for (uint32_t i = 0; i < 100000; ++i) entries.push_back(ViewEntry{i, i + 1, i + 2, i + 3, i * 7});
  entries.resize(70000);  // a list that failed half-way is dropped
  entries.resize(90000);  // never grows by resize
  ASSERT_EQ(entries.size(), 70000u);
  for (uint32_t i = 0; i < 70000; i += 997) {
    EXPECT_EQ(entries[i].link, i);
    EXPECT_EQ(entries[i].far, i + 3);
    EXPECT_EQ(entries[i].flags, i * 7);
  }
  entries.push_back(ViewEntry{1, 2, 3, 4, 5});
  EXPECT_EQ(entries.back().far, 4u);
  entries.clear();
  EXPECT_TRUE(entries.empty());
}

}  // namespace
