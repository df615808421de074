// The node cache: open addressing over 60,091 slots, emptied wholesale.
#include <gtest/gtest.h>

#include "modelstore/VKcache.h"
#include "modelstore/VKcacheInt.h"
#include "ModelTest.h"

namespace {

using namespace modeltest;

// Exercises a node cache over a real model file: where entries land, when the cache empties
// itself, and what it still knows afterwards. The suite shares one model whose node positions can
// be computed, while SetUp gives each test a new cache, so the expected values of used can be
// counted by hand. GetBases makes the entry for a node; AddSuper on a node without one keeps
// nothing, so a test calls GetBases first. Changes to the model outlive the test that makes them.
constexpr uint32_t kNodes = 60100;
// The records start right behind the 75-byte header and take 30 bytes each, so the node with index
// 2 lies at 135.
constexpr NodeId NodeAt(uint32_t k) { return 75 + 30 * k; }

// One model of 60,100 plain nodes for the whole suite (positions 75 + 30k).
class Cache : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<Folder>();
    *db_ = VKdbase::Create(*folder_ / "cache.vdb");
    // The positions are checked here because the tests compute them with NodeAt instead of keeping
    // the returned ones.
    for (uint32_t k = 0; k < kNodes; ++k) ASSERT_EQ(VKdbase::AddNode(db_, Node(1)), NodeAt(k));
  }
  static void TearDownTestSuite() {
    // The model's file lies in the folder, so the model is closed before the folder goes.
    VKdbase::Close(*db_);
    folder_.reset();
  }
  void SetUp() override { cache_ = VKcache::New(db_); }
  // This runs on the shared model after every test, so a test that changes nodes has to leave them
  // consistent.
  void TearDown() override { ExpectSoundModel(db_); }

  static std::unique_ptr<Folder> folder_;
  static Db db_;
  std::unique_ptr<NodeCache> cache_;
};

std::unique_ptr<Folder> Cache::folder_;
Db Cache::db_;

TEST_F(Cache, CollidingNodesBothGetEntries) {
  // 75 and 75 + 30 * 60091 share home slot 75; the second probes on by
  // 1 + position mod 60089.
  NodeId first = NodeAt(0), second = NodeAt(60091);
  EXPECT_EQ(VKcache::GetBases(*cache_, first), nullptr);
  EXPECT_EQ(VKcache::GetBases(*cache_, second), nullptr);
  EXPECT_EQ(VKcache::SlotOf(*cache_, first), 75);
  // With numbers: 60091 gives position 1802805, which leaves 75 modulo 60091 and 135 modulo 60089,
  // so the entry lands in slot 75 + 1 + 135 = 211.
  EXPECT_EQ(VKcache::SlotOf(*cache_, second), static_cast<int32_t>(75 + 1 + second % 60089));
  EXPECT_EQ(cache_->used, 2);
  // A deleted entry's slot is passed over, not reused.
  VKcache::ResetEntry(*cache_, first);
  EXPECT_EQ(VKcache::SlotOf(*cache_, first), -1);
  // All bits set marks a deleted entry. It differs from a free slot, so a probe goes on past it
  // and still finds entries that once collided here.
  EXPECT_EQ(cache_->entries[75].key, 0xFFFFFFFFu);
  VKcache::GetBases(*cache_, first);
  EXPECT_NE(VKcache::SlotOf(*cache_, first), 75);
  // Only two entries are live, but used also counts the deleted slot: deleting does not lower it.
  EXPECT_EQ(cache_->used, 3);
}

TEST_F(Cache, EmptiedWholesalePastTheThreshold) {
  // A base list handed out before the emptying stays valid for its holder.
  NodeId holder = NodeAt(kNodes - 1);
  ASSERT_TRUE(VKdbase::AddBases(db_, holder, {NodeAt(1), NodeAt(2)}));
  NodeListPtr bases = VKcache::GetBases(*cache_, holder);
  ASSERT_NE(bases, nullptr);
  for (uint32_t k = 0; k < 48072; ++k) VKcache::GetBases(*cache_, NodeAt(k));
  // The holder plus 48072 nodes. The last of them was entered at 48072 without an emptying, so
  // 48073 is the first count at which an absent node sets it off.
  EXPECT_EQ(cache_->used, 48073);
  VKcache::GetBases(*cache_, NodeAt(50000));  // absent: empties, then enters it
  EXPECT_EQ(cache_->used, 1);
  EXPECT_EQ(VKcache::SlotOf(*cache_, holder), -1);
  EXPECT_EQ(bases->items, (std::vector<NodeId>{NodeAt(1), NodeAt(2)}));
  NodeRecord r;
  ASSERT_TRUE(VKdbase::GetNode(db_, holder, r));
  // Turns the holder back into a plain node without bases, as the suite made it.
  r.flags = 1;
  r.classWord = 0;
  ASSERT_TRUE(VKdbase::SetNode(db_, holder, r));
}

TEST_F(Cache, FillsWithoutEndWhileItMayNotBeEmptied) {
  VKcache::SetMayFlush(*cache_, false);
  // 50000 is well past the 48073 entries at which the cache would otherwise have emptied itself.
  for (uint32_t k = 0; k < 50000; ++k) VKcache::GetBases(*cache_, NodeAt(k));
  EXPECT_EQ(cache_->used, 50000);
  // Every slot taken: lookups of absent nodes end and answer without an entry.
  for (uint32_t k = 50000; k < VKcache::kSize; ++k) VKcache::GetBases(*cache_, NodeAt(k));
  EXPECT_EQ(cache_->used, static_cast<int32_t>(VKcache::kSize));
  // The model has nine nodes more than the cache has slots, so this one is still absent when the
  // table is full. The probe must stop by itself, as there is no free slot to end it.
  EXPECT_EQ(VKcache::GetBases(*cache_, NodeAt(kNodes - 2)), nullptr);
  NodeId supers[3];
  EXPECT_FALSE(VKcache::GetSupers(*cache_, NodeAt(kNodes - 2), supers));
  EXPECT_EQ(cache_->used, static_cast<int32_t>(VKcache::kSize));
  // The permission does not empty anything yet; the next lookup of an absent node does, and then
  // enters that node, which leaves one entry.
  VKcache::SetMayFlush(*cache_, true);
  VKcache::GetBases(*cache_, NodeAt(kNodes - 2));
  EXPECT_EQ(cache_->used, 1);
}

TEST_F(Cache, ShortTermNodesAreNeverCached) {
  // Flag 0x20 makes the node short-term: it gets a position above 0x40000000 and lives in memory,
  // not in the file.
  NodeId temporary = VKdbase::AddNode(db_, Node(0x21));
  EXPECT_EQ(VKcache::GetBases(*cache_, temporary), nullptr);
  EXPECT_EQ(VKcache::SlotOf(*cache_, temporary), -1);
  EXPECT_EQ(cache_->used, 0);
  ASSERT_TRUE(VKcache::DeleteNode(*cache_, temporary));
}

TEST_F(Cache, DirectSupersAreKnownUpToThree) {
  NodeId n = NodeAt(7);
  NodeId supers[3];
  VKcache::AddSuper(*cache_, n, 1000);  // no entry yet: nothing kept
  EXPECT_FALSE(VKcache::GetSupers(*cache_, n, supers));
  VKcache::GetBases(*cache_, n);
  EXPECT_FALSE(VKcache::GetSupers(*cache_, n, supers));  // none known
  // None of these numbers is a node's position in the model, so the cache evidently keeps supers
  // as given, without looking them up.
  for (NodeId s : {100u, 200u, 300u}) VKcache::AddSuper(*cache_, n, s);
  ASSERT_TRUE(VKcache::GetSupers(*cache_, n, supers));
  EXPECT_EQ(std::vector<NodeId>(supers, supers + 3), (std::vector<NodeId>{100, 200, 300}));
  // The later super moves up and the freed last place reads 0, so a caller can stop at the first
  // 0.
  VKcache::RemoveSuper(*cache_, n, 200);
  ASSERT_TRUE(VKcache::GetSupers(*cache_, n, supers));
  EXPECT_EQ(std::vector<NodeId>(supers, supers + 3), (std::vector<NodeId>{100, 300, 0}));
  VKcache::AddSuper(*cache_, n, 400);
  VKcache::AddSuper(*cache_, n, 500);  // a fourth: no longer determined
  EXPECT_FALSE(VKcache::GetSupers(*cache_, n, supers));
  // Once there were too many, a further super does not make the set known again; ClearSupers has
  // to start it over.
  VKcache::AddSuper(*cache_, n, 600);
  EXPECT_FALSE(VKcache::GetSupers(*cache_, n, supers));
  VKcache::ClearSupers(*cache_, n);
  VKcache::AddSuper(*cache_, n, 700);
  ASSERT_TRUE(VKcache::GetSupers(*cache_, n, supers));
  EXPECT_EQ(supers[0], 700u);
}

TEST_F(Cache, ClosuresAndLeadingLinks) {
  NodeId n = NodeAt(9);
  bool result = false;
  LinkId link;
  VKcache::GetBases(*cache_, n);
  // The return value says whether the cache can answer at all, and result holds the answer, so
  // false here does not mean that 5 is no super.
  EXPECT_FALSE(VKcache::IsKnownSuper(*cache_, n, 5, result));
  EXPECT_FALSE(VKcache::GetLastSubclassIn(*cache_, n, link));
  EXPECT_FALSE(VKcache::GetLastSubclassOut(*cache_, n, link));
  std::vector<NodeId> closure;
  // Runs 1000, 990, down to 10. NodeId is unsigned, so the start must be a multiple of the step,
  // or s would wrap past 0 and the loop would not end there.
  for (NodeId s = 1000; s > 0; s -= 10) closure.push_back(s);  // long: searched sorted
  VKcache::SetAllSupers(*cache_, n, std::make_shared<NodeList>(closure));
  ASSERT_TRUE(VKcache::IsKnownSuper(*cache_, n, 500, result));
  EXPECT_TRUE(result);
  ASSERT_TRUE(VKcache::IsKnownSuper(*cache_, n, 505, result));
  EXPECT_FALSE(result);
  // The list comes back in the descending order it was given, whatever order the search uses.
  EXPECT_EQ(VKcache::GetAllSupers(*cache_, n)->items, closure);
  VKcache::DropAllSupers(*cache_, n);
  EXPECT_EQ(VKcache::GetAllSupers(*cache_, n), nullptr);
  // Link 0 is a known answer, no such link, and must stay distinct from a link never set, for
  // which the getter returns false.
  VKcache::SetLastSubclassIn(*cache_, n, 0);
  VKcache::SetLastSubclassOut(*cache_, n, 777);
  ASSERT_TRUE(VKcache::GetLastSubclassIn(*cache_, n, link));
  EXPECT_EQ(link, 0u);
  ASSERT_TRUE(VKcache::GetLastSubclassOut(*cache_, n, link));
  EXPECT_EQ(link, 777u);
  VKcache::ResetEntry(*cache_, n);
  EXPECT_FALSE(VKcache::GetLastSubclassOut(*cache_, n, link));
}

TEST_F(Cache, BaseListsComeFromTheFile) {
  NodeId n = NodeAt(11);
  ASSERT_TRUE(VKdbase::AddBases(db_, n, {NodeAt(3), NodeAt(4)}));
  NodeListPtr bases = VKcache::GetBases(*cache_, n);
  ASSERT_NE(bases, nullptr);
  EXPECT_TRUE(bases->Contains(NodeAt(4)));
  // Compares the pointers, not the contents: the second call hands out the same list object.
  EXPECT_EQ(VKcache::GetBases(*cache_, n), bases);  // from the entry now
  // Deleting through the cache forgets the entry too.
  NodeId extra = VKdbase::AddNode(db_, Node(1));
  VKcache::GetBases(*cache_, extra);
  ASSERT_GE(VKcache::SlotOf(*cache_, extra), 0);
  ASSERT_TRUE(VKcache::DeleteNode(*cache_, extra));
  EXPECT_EQ(VKcache::SlotOf(*cache_, extra), -1);
  EXPECT_EQ(VKcache::GetBases(*cache_, extra), nullptr);
  // A null list alone would look like a node without bases; the code shows that the position was
  // refused.
  EXPECT_EQ(Basics::ErrorCode(), -59);
}

}  // namespace
