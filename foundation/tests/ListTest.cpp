/*
 * Checks the block lists, the cursor list and the hash table against plain expected sequences.
 * Some tests read the records directly (first, last, low, high, index, current), so they fix the
 * storage layout as well as the results, and a change of block size or index rules has to be made
 * here too. The random tests run the same steps on a container and on a simple reference, with
 * fixed seeds so that a failure can be repeated. Records from Create or New are released by hand,
 * and the block lists are walked with First, Get and Next until Get returns false.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <random>
#include <vector>

#include "foundation/HashTable.h"
#include "foundation/IdList.h"
#include "foundation/LinkedList.h"
#include "foundation/List.h"
#include "foundation/PairSet.h"
#include "foundation/VKcoList.h"

namespace {

// Makes a distinct, 8-aligned pointer value from a number, such as address 24 for 3. The lists
// just store and compare these values; they must never be dereferenced.
void* P(uintptr_t n) { return reinterpret_cast<void*>(n * 8); }

// Walks with the list's own iterator, so a position set by an earlier Find is lost; afterwards the
// iterator is past the end.
std::vector<void*> Items(ListRec* list) {
  std::vector<void*> out;
  void* item;
  for (List::First(list); List::Get(list, item); List::Next(list)) out.push_back(item);
  return out;
}

// A block holds 25 items in slots 1 to 25. Append fills upwards, so item 26 opens a new last block
// at slot 1. Push fills downwards, so item 26 opens a new first block at slot 25, leaving room
// below it for further pushes.
TEST(List, AppendAndPushFillBlocksAsDescribed) {
  ListRec* a = List::Create();
  for (uintptr_t i = 1; i <= 26; ++i) List::Append(a, P(i));
  ASSERT_NE(a->first, a->last);
  EXPECT_EQ(a->first->next, a->last);
  EXPECT_EQ(a->last->low, 1);
  EXPECT_EQ(a->last->high, 1);
  EXPECT_EQ(a->last->items[1], P(26));
  EXPECT_EQ(List::Count(a), 26);
  List::Dispose(a);

  ListRec* p = List::Create();
  for (uintptr_t i = 1; i <= 26; ++i) List::Push(p, P(i));
  ASSERT_EQ(p->first->next, p->last);
  EXPECT_EQ(p->first->low, 25);
  EXPECT_EQ(p->first->high, 25);
  EXPECT_EQ(p->first->items[25], P(26));
  EXPECT_EQ(p->last->low, 1);
  EXPECT_EQ(p->last->items[1], P(25));
  std::vector<void*> expected;
  for (uintptr_t i = 26; i >= 1; --i) expected.push_back(P(i));
  EXPECT_EQ(Items(p), expected);
  List::Dispose(p);
}

TEST(List, DeletionRulesForTheIterator) {
  ListRec* list = List::Create();
  for (uintptr_t i = 1; i <= 27; ++i) List::Append(list, P(i));  // blocks of 25 and 2
  // The high item of the first block: the iterator becomes invalid although
  // another block follows.
  ASSERT_TRUE(List::Find(list, P(25)));
  // Code that deletes while walking depends on these rules: after deleting the high item, Get
  // returns false although two items still follow in the next block.
  List::DeleteCurrent(list);
  void* item;
  EXPECT_FALSE(List::Get(list, item));
  // The low item: the iterator moves to the new low slot.
  ASSERT_TRUE(List::Find(list, P(1)));
  List::DeleteCurrent(list);
  ASSERT_TRUE(List::Get(list, item));
  EXPECT_EQ(item, P(2));
  // A middle item: the iterator stays on the slot, which now holds the next item.
  ASSERT_TRUE(List::Find(list, P(10)));
  List::DeleteCurrent(list);
  ASSERT_TRUE(List::Get(list, item));
  EXPECT_EQ(item, P(11));
  EXPECT_FALSE(List::Find(list, P(10)));
  EXPECT_TRUE(List::Find(list, P(24)));  // renumbered index still finds the rest
  // The only item of a block: the block is freed, the iterator moves on.
  ListRec* one = List::Create();
  List::Append(one, P(1));
  List::First(one);
  List::DeleteCurrent(one);
  EXPECT_TRUE(List::IsEmpty(one));
  EXPECT_EQ(one->first, nullptr);
  EXPECT_EQ(one->last, nullptr);
  List::Dispose(one);
  // 27 items less the three deleted: P(25), P(1) and P(10).
  EXPECT_EQ(List::Count(list), 24);
  List::Dispose(list);
}

// The index is built by the first Find, not by Append. From then on Append has to keep it up to
// date, also in the blocks it adds: 100 items fill four blocks.
TEST(List, AppendAfterFindIsIndexed) {
  ListRec* list = List::Create();
  List::Append(list, P(1));
  EXPECT_FALSE(list->hashed);
  EXPECT_TRUE(List::Find(list, P(1)));
  EXPECT_TRUE(list->hashed);
  for (uintptr_t i = 2; i <= 100; ++i) List::Append(list, P(i));
  for (uintptr_t i = 1; i <= 100; ++i) EXPECT_TRUE(List::Find(list, P(i))) << i;
  EXPECT_FALSE(List::Find(list, P(101)));
  List::Clear(list);
  EXPECT_TRUE(list->hashed);  // the flag survives Clear
  List::Append(list, P(7));
  EXPECT_TRUE(List::Find(list, P(7)));
  List::Dispose(list);
}

TEST(List, IndexIsRebuiltWhenDeletedMarkersFillIt) {
  ListRec* list = List::Create();
  List::Append(list, P(1));
  List::Find(list, P(1));
  // The reference stays good throughout because P(1) is never deleted, so the first block is never
  // emptied and freed.
  auto& index = list->first->index;
  // Append and delete items with distinct probe keys until the index has
  // counted 30 slots; the next insertion into an empty slot rebuilds it.
  uintptr_t n = 2;
  // Each round adds an item at the end and deletes it again, so one live item remains while the
  // slots of the deleted ones stay marked with 255. These markers still count in fill, which is
  // how a nearly empty block reaches 30.
  while (index.fill < 30) {
    List::Append(list, P(n++));
    List::Last(list);
    List::DeleteCurrent(list);
  }
  ASSERT_GT(std::count(index.slots.begin(), index.slots.end(), 255), 0);
  // An append may also land on a marker and reuse it, which rebuilds nothing, so several tries can
  // be needed. The bound of 200 keeps a missing rebuild from looping for ever.
  for (int tries = 0; tries < 200 && std::count(index.slots.begin(), index.slots.end(), 255) != 0; ++tries) {
    List::Append(list, P(n++));
  }
  EXPECT_EQ(std::count(index.slots.begin(), index.slots.end(), 255), 0);
  // After the rebuild no markers are left, so fill equals the number of live items in the block,
  // high - low + 1.
  EXPECT_EQ(index.fill, list->first->high - list->first->low + 1);
  for (void* item : Items(list)) EXPECT_TRUE(List::Find(list, item));
  List::Dispose(list);
}

TEST(List, PreviousLastSetCurrentAndCopy) {
  ListRec* list = List::Create();
  for (uintptr_t i = 1; i <= 30; ++i) List::Append(list, P(i));
  List::Find(list, P(3));
  // Replacing the item in place must also update the index: the old value may no longer be found,
  // and the new one must be.
  List::SetCurrent(list, P(300));
  EXPECT_FALSE(List::Find(list, P(3)));
  EXPECT_TRUE(List::Find(list, P(300)));
  std::vector<void*> backwards;
  void* item;
  for (List::Last(list); List::Get(list, item); List::Previous(list)) backwards.push_back(item);
  std::vector<void*> forwards = Items(list);
  std::reverse(backwards.begin(), backwards.end());
  EXPECT_EQ(backwards, forwards);
  ListRec* copy = List::Copy(list);
  EXPECT_EQ(Items(copy), forwards);
  EXPECT_EQ(List::Count(copy), 30);
  EXPECT_TRUE(List::Find(copy, P(300)));
  // Removing from the copy must leave the original at 30 items, which shows that the two share no
  // blocks.
  EXPECT_TRUE(List::Remove(copy, P(30)));
  EXPECT_EQ(Items(list).size(), 30u);
  List::Dispose(copy);
  List::Dispose(list);
  EXPECT_EQ(List::Copy(nullptr), nullptr);
}

// Position of the iterator in the whole list, and of the first item of its block.
std::pair<size_t, size_t> IteratorPosition(const ListRec* list) {
  // Adds up the sizes of the blocks before the iterator's own. With a full first block and the
  // iterator one slot above the low slot of the second, this gives 26 and 25. The iterator must be
  // on an item, since its block is read without a test for null.
  size_t before = 0;
  for (auto* b = list->first; b != list->iterBlock; b = b->next) before += static_cast<size_t>(b->high - b->low + 1);
  return {before + static_cast<size_t>(list->iterIndex - list->iterBlock->low), before};
}

// Random operations against a reference sequence: order and counts, and
// that Find lands on an equal item inside the first block that holds one.
TEST(List, RandomOperationsMatchAReferenceSequence) {
  std::mt19937 random(7);
  ListRec* list = List::Create();
  std::deque<void*> reference;
  for (int step = 0; step < 20000; ++step) {
    void* item = P(random() % 300 + 1);  // duplicates are common
    auto first = std::find(reference.begin(), reference.end(), item);
    switch (random() % 5) {
      case 0: case 1:
        List::Append(list, item);
        reference.push_back(item);
        break;
      case 2:
        List::Push(list, item);
        reference.push_front(item);
        break;
      default: {
        ASSERT_EQ(List::Find(list, item), first != reference.end());
        if (first == reference.end()) break;
        // Find may land on a later duplicate within a block, so its real position is worked out
        // instead of being assumed to be first.
        auto [at, blockStart] = IteratorPosition(list);
        ASSERT_EQ(reference[at], item);
        // The first equal item lies at or before the one found. If the block also starts at or
        // before that first one, both are in the same block, which is the promise being tested.
        ASSERT_LE(blockStart, static_cast<size_t>(first - reference.begin()));
        if (random() % 2 == 0) {
          List::DeleteCurrent(list);
          // Erases at the position found, not at the first equal item; otherwise the order of the
          // two sequences could drift apart.
          reference.erase(reference.begin() + static_cast<long>(at));
        }
        break;
      }
    }
    ASSERT_EQ(List::Count(list), static_cast<int32_t>(reference.size()));
  }
  EXPECT_EQ(Items(list), std::vector<void*>(reference.begin(), reference.end()));
  List::Dispose(list);
}

TEST(IdList, PushAppendWalkDelete) {
  IdListRec* list = IdList::Create();
  EXPECT_TRUE(IdList::IsEmpty(list));
  for (int32_t i = 0; i < 30; ++i) IdList::Append(list, Ident{1, i});
  // The nil id is an ordinary value to the list: it is stored, and it is returned by Get like any
  // other.
  IdList::Push(list, Ident{-1, -1});
  std::vector<Ident> seen;
  Ident id;
  for (IdList::First(list); IdList::Get(list, id); IdList::Next(list)) seen.push_back(id);
  ASSERT_EQ(seen.size(), 31u);
  EXPECT_EQ(seen.front(), Basics::kNilId);
  EXPECT_EQ(seen.back(), (Ident{1, 29}));
  IdList::First(list);
  IdList::DeleteCurrent(list);
  ASSERT_TRUE(IdList::Get(list, id));
  EXPECT_EQ(id, (Ident{1, 0}));
  IdList::Dispose(list);
}

TEST(PairSet, ContainsByValue) {
  PairSetRec* set = PairSet::New();
  for (int32_t i = 0; i < 100; ++i) PairSet::Add(set, PairSet::Pair{i, i * 3});
  // Despite the name, equal pairs are not merged: the walk below meets 101 entries, the 100
  // different ones and this one.
  PairSet::Add(set, PairSet::Pair{5, 15});  // added again
  EXPECT_TRUE(PairSet::Contains(set, PairSet::Pair{99, 297}));
  PairSet::Pair got;
  // A successful Contains leaves the iterator on the pair it found, so Get returns that pair.
  ASSERT_TRUE(PairSet::Get(set, got));
  EXPECT_EQ(got, (PairSet::Pair{99, 297}));
  EXPECT_FALSE(PairSet::Contains(set, PairSet::Pair{297, 99}));
  int n = 0;
  for (PairSet::First(set); PairSet::Get(set, got); PairSet::Next(set)) ++n;
  EXPECT_EQ(n, 101);
  PairSet::Free(set);
  EXPECT_EQ(set, nullptr);
}

// The links must stay the first member: the list hands out LinkedElement pointers, and the walk
// below casts them back to Named.
struct Named {
  LinkedElement links;
  int value;
};

int finalised = 0;
// Finaliser for DeleteWith and ClearWith. Plain Delete runs none, so the counter is 1 after the
// first deletion and 2 after the final clear.
void Count(LinkedElement*) { ++finalised; }

TEST(LinkedList, CursorRulesOnDeletion) {
  LinkedListRec* list = LinkedList::CreateFor<Named>();
  EXPECT_TRUE(LinkedList::IsEmpty(list));
  Named* e[4];
  for (int i = 0; i < 4; ++i) {
    e[i] = LinkedList::AppendAs<Named>(list);
    EXPECT_EQ(e[i]->value, 0);  // zero-filled
    e[i]->value = i;
  }
  LinkedElement* got;
  // The cursor runs one element ahead of the one handed out, so the element just received can be
  // deleted without losing the way forward.
  ASSERT_TRUE(LinkedList::First(list, got));  // gives e0, cursor on e1
  EXPECT_EQ(got, &e[0]->links);
  EXPECT_EQ(list->current, &e[1]->links);
  LinkedElement* victim = &e[1]->links;
  // Deleting the element under the cursor moves the cursor back to the previous one. The pointer
  // is passed by reference and comes back null, so it has to be set again for each deletion.
  LinkedList::DeleteWith(list, victim, Count);  // under the cursor: back to e0
  EXPECT_EQ(victim, nullptr);
  EXPECT_EQ(finalised, 1);
  EXPECT_EQ(list->current, &e[0]->links);
  victim = &e[0]->links;
  LinkedList::Delete(list, victim);  // the first: first and cursor go to e2
  EXPECT_EQ(list->first, &e[2]->links);
  EXPECT_EQ(list->current, &e[2]->links);
  victim = &e[3]->links;
  LinkedList::Delete(list, victim);  // the last
  EXPECT_EQ(list->last, &e[2]->links);
  std::vector<int> values;
  for (bool ok = LinkedList::First(list, got); ok; ok = LinkedList::Next(list, got)) {
    values.push_back(reinterpret_cast<Named*>(got)->value);
  }
  EXPECT_EQ(values, std::vector<int>{2});
  LinkedList::ClearWith(list, Count);
  EXPECT_EQ(finalised, 2);
  EXPECT_TRUE(LinkedList::IsEmpty(list));
  LinkedList::Dispose(list);
  EXPECT_TRUE(LinkedList::IsEmpty(nullptr));
}

TEST(HashTable, EarlierInsertionWinsAndDeleteUncoversTheNext) {
  HashTableRec* table = HashTable::New();
  HashTable::Insert(table, 42, 1);
  // 42 is not a multiple of 31, so the loop adds no further entry for it, and the key is held
  // exactly twice, with the values 1 and 2.
  for (int32_t k = 0; k < 100; ++k) HashTable::Insert(table, k * 31, 1000 + k);
  HashTable::Insert(table, 42, 2);
  uint32_t value = 0;
  ASSERT_TRUE(HashTable::Lookup(table, 42, value));
  EXPECT_EQ(value, 1u);
  HashTable::Delete(table, 42);
  ASSERT_TRUE(HashTable::Lookup(table, 42, value));
  EXPECT_EQ(value, 2u);
  HashTable::Delete(table, 42);
  EXPECT_FALSE(HashTable::Lookup(table, 42, value));
  // -31 * -5 is 155, the key stored for k = 5, whose value is 1005. Deleting both entries of 42
  // must leave it reachable.
  ASSERT_TRUE(HashTable::Lookup(table, -31 * -5, value));
  EXPECT_EQ(value, 1005u);
  HashTable::Free(table);
}

TEST(HashTable, RandomOperationsMatchAMultimap) {
  std::mt19937 random(11);
  HashTableRec* table = HashTable::New();
  std::vector<std::pair<int32_t, uint32_t>> reference;  // insertion order
  for (int step = 0; step < 30000; ++step) {
    // Keys run from -1000 to 999, so negative ones are covered, and 30000 steps repeat keys often
    // enough to give many duplicates.
    int32_t key = static_cast<int32_t>(random() % 2000) - 1000;
    // The vector keeps insertion order, so the first match is the oldest entry, the one that both
    // Lookup and Delete have to pick.
    auto at = std::find_if(reference.begin(), reference.end(), [&](auto& e) { return e.first == key; });
    switch (random() % 3) {
      case 0: {
        uint32_t v = random();
        HashTable::Insert(table, key, v);
        reference.emplace_back(key, v);
        break;
      }
      case 1: {
        uint32_t v;
        ASSERT_EQ(HashTable::Lookup(table, key, v), at != reference.end());
        if (at != reference.end()) {
          ASSERT_EQ(v, at->second);
        }
        break;
      }
      case 2:
        HashTable::Delete(table, key);
        if (at != reference.end()) reference.erase(at);
        break;
    }
  }
  EXPECT_EQ(table->count, static_cast<int32_t>(reference.size()));
  HashTable::Free(table);
}

// The keys held once are looked up beside the buckets: every answer must be
// the buckets' own (the earliest bucket holding the key, and in it the
// first entry its index probe meets), through insertions of keys held
// several times, deletions that leave one entry or none, and clearing;
// among the keys, the one that marks empty slots beside the buckets.
TEST(HashTable, LookupsAnswerAsTheBucketsAlone) {
  std::mt19937 random(5);
  HashTableRec* table = HashTable::New();
  HashTable::Buckets buckets;
  // The reference needs its index from the start, because which of several equal entries is met
  // first depends on the order of the index probe.
  buckets.BuildIndex();
  const int32_t keys[] = {0, 1, -1, 42, INT32_MIN, INT32_MAX, 31, 62};
  auto key = [&]() {
    // Half of the draws pick one of the eight fixed keys, so these are often held several times;
    // the others fall between -200 and 199.
    uint32_t r = random() % 16;
    return r < 8 ? keys[r] : static_cast<int32_t>(random() % 400) - 200;
  };
  for (int step = 0; step < 60000; ++step) {
    const int32_t k = key();
    switch (random() % 7) {
      case 0: case 1: case 2: {
        const uint32_t v = random();
        HashTable::Insert(table, k, v);
        buckets.Append(HashTable::Entry{k, v});
        break;
      }
      case 3: case 4: {
        uint32_t got = 0;
        const bool found = HashTable::Lookup(table, k, got);
        HashTable::Entry expected;
        // The value 0 in the probe plays no part: entries are matched by key, and the stored value
        // is then read from the position found.
        ASSERT_EQ(found, buckets.Find(HashTable::Entry{k, 0})) << step;
        if (found) {
          buckets.Get(expected);
          ASSERT_EQ(got, expected.value) << step << " key " << k;
        }
        break;
      }
      case 5:
        HashTable::Delete(table, k);
        if (buckets.Find(HashTable::Entry{k, 0})) buckets.DeleteCurrent();
        break;
      case 6:
        // A clear is kept rare, about 17 times in the 60000 steps, so that the table has time to
        // fill up in between.
        if (random() % 500 == 0) {
          HashTable::Clear(table);
          buckets.Clear();
        }
        break;
    }
    ASSERT_EQ(table->count, buckets.count);
  }
  HashTable::Free(table);
}

// Uses just the two words that decide equality. If the third were included, equal entries could
// get different hashes, and Find would miss them.
uint32_t FirstTwoWords(const VKcoList::Entry& e) { return e.words[0] * 7 + e.words[1]; }

TEST(CoList, EqualOnFirstTwoWordsAcrossBlocks) {
  CoListRec* list = VKcoList::New(FirstTwoWords);
  for (uint32_t i = 0; i < 2500; ++i) VKcoList::Append(list, VKcoList::Entry{{i, i + 1, i * 10}});
  VKcoList::Entry got;
  // The third word of the probe, 99, is ignored; Current then returns the stored entry with its
  // own third word, 1500 * 10.
  ASSERT_TRUE(VKcoList::Find(list, VKcoList::Entry{{1500, 1501, 99}}));
  ASSERT_TRUE(VKcoList::Current(list, got));
  EXPECT_EQ(got.words[2], 15000u);
  // These entries arrive after the first Find, so they show that later appends are found as well.
  for (uint32_t i = 2500; i < 2600; ++i) VKcoList::Append(list, VKcoList::Entry{{i, i + 1, i}});
  EXPECT_TRUE(VKcoList::Find(list, VKcoList::Entry{{2599, 2600, 0}}));
  EXPECT_FALSE(VKcoList::Find(list, VKcoList::Entry{{1500, 1500, 0}}));
  // A failed Find leaves no current entry, so the position from the earlier success must not
  // survive it.
  EXPECT_FALSE(VKcoList::Current(list, got));
  VKcoList::Clear(list);
  EXPECT_FALSE(VKcoList::Find(list, VKcoList::Entry{{1, 2, 0}}));
  VKcoList::Free(list);
}

}  // namespace
