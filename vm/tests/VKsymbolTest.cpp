// The symbol table: the exact placement (worked hashes, probing over
// collisions and deleted entries), scopes, the 40-character names, a full
// table, enumeration order and owned texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/Text.h"
#include "platform/MessageBox.h"
#include "platform/tests/MessageBoxRecorder.h"
#include "vm/VKsymbol.h"

namespace {

using namespace VKsymbol;

// Checks where names land in the hash table and what lookups, deletions and a full table then do.
// Each test starts with an empty table and a recorder in place of message boxes, so that the
// warning about a double entry can be read back instead of shown. The recorder is removed before
// the table is taken down.
class Symbols : public testing::Test {
 protected:
  void SetUp() override {
    Init();
    boxes_.Install();
  }
  void TearDown() override {
    boxes_.Remove();
    Terminate();
  }
  // The n-th name (from 0) other than base whose hash starts at the same
  // entry as base's.
  static std::string Colliding(const std::string& base, int32_t scope, int n = 0) {
    const uint32_t start = Hash(base, scope) % kSize;
    for (int i = 0;; ++i) {
      std::string name = "n" + std::to_string(i);
      // The counter drops only when the hash matches and the name differs from base, because the
      // conditions before it stop the evaluation. So n = 0 gives the first colliding name and n =
      // 1 the second.
      if (Hash(name, scope) % kSize == start && name != base && n-- == 0) return name;
    }
  }
  testing_support::MessageBoxRecorder boxes_{testing_support::MessageBoxRecorder::Otherwise::Ok, false};
};

TEST_F(Symbols, WorkedHashesPlaceTheirNames) {
  struct Case {
    const char* name;
    int32_t scope;
    uint32_t slot, step;
  } cases[] = {{"System", 0, 1869, 677}, {"System", 10000, 1805, 1401}, {"%node", 3, 905, 1016}};
  // Worked through for System in scope 0: the hash 1731447 leaves 1869 modulo the table size, the
  // entry where probing starts, and gives the step 677. The scope enters the hash, so the same
  // name in scope 10000 starts at 1805.
  EXPECT_EQ(Hash("System", 0), 1731447u);
  for (const Case& c : cases) {
    const uint32_t h = Hash(c.name, c.scope);
    EXPECT_EQ(h % kSize, c.slot) << c.name;
    // The added 1 keeps the step from being zero, which would leave a probe standing on one entry.
    EXPECT_EQ(h % kStepModulus + 1, c.step) << c.name;
    // None of the three starting entries is taken yet, so each name lands on its own without a
    // step.
    EXPECT_EQ(Insert(c.name, c.scope, 1008), static_cast<int32_t>(c.slot)) << c.name;
  }
  // Bytes count unsigned.
  EXPECT_EQ(Hash("\xE9", 0), 0xE9u);
}

TEST_F(Symbols, ScopesSeparateNamesAndADoubleEntryWarns) {
  const int32_t a = Insert("%x", 5, 1002), b = Insert("%x", 6, 1002);
  EXPECT_NE(a, b);
  EXPECT_TRUE(boxes_.shown.empty());
  // A double entry returns the index of the existing one and ignores the new kind; it is reported
  // by one message box and not counted.
  EXPECT_EQ(Insert("%x", 5, 1001), a);
  ASSERT_EQ(boxes_.shown.size(), 1u);
  EXPECT_EQ(boxes_.shown[0].text, "The hash table already contains '%x'!");
  EXPECT_EQ(GetKind(a), 1002);  // the first entry stays
  int32_t index, kind;
  ASSERT_TRUE(Lookup("%x", 6, index, kind));
  EXPECT_EQ(index, b);
  EXPECT_FALSE(Lookup("%x", 7, index, kind));
  EXPECT_FALSE(Lookup("%X", 5, index, kind));
  EXPECT_EQ(Count(), 2);
}

TEST_F(Symbols, ProbingStepsOverCollisionsAndReusesDeletedEntries) {
  const std::string first = "first", second = Colliding(first, 0), third = Colliding(first, 0, 1);
  const int32_t p = Insert(first, 0, 1000);
  const int32_t q = Insert(second, 0, 1000);
  // The second name finds its starting entry taken and moves on by its own step, not that of the
  // first name, wrapping at the table's end.
  EXPECT_EQ(q, static_cast<int32_t>((p + Hash(second, 0) % kStepModulus + 1) % kSize));
  Delete(p);
  EXPECT_EQ(GetKind(p), kDeleted);
  int32_t index, kind;
  // The deleted entry does not end the probe, and is not found itself.
  ASSERT_TRUE(Lookup(second, 0, index, kind));
  EXPECT_EQ(index, q);
  EXPECT_FALSE(Lookup(first, 0, index, kind));
  // A new name meeting the deleted entry takes it.
  EXPECT_EQ(Insert(third, 0, 1000), p);
}

TEST_F(Symbols, NamesAreCutToFortyCharactersBeforeHashingAndComparing) {
  // The two names differ only from character 41 on, which neither the hash nor the comparison
  // sees.
  const std::string longName(50, 'a'), other = std::string(40, 'a') + "zzz";
  const int32_t i = Insert(longName, 1, 1001);
  EXPECT_EQ(Name(i), std::string(40, 'a'));
  int32_t index, kind;
  ASSERT_TRUE(Lookup(other, 1, index, kind));
  EXPECT_EQ(index, i);
  EXPECT_EQ(Hash(longName, 1), Hash(std::string(40, 'a'), 1));
  // Forty characters and the terminating zero.
  char buffer[41];
  GetName(i, buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer), std::string(40, 'a'));
  EXPECT_EQ(Insert("", 1, 1001), -1);
}

TEST_F(Symbols, AFullTableRefusesNewNamesAndKeepsEveryEntry) {
  // Every insertion must succeed, so probing has to reach the last free entry wherever a name
  // starts.
  for (int32_t i = 0; i < kSize; ++i) ASSERT_GE(Insert("s" + std::to_string(i), 9, 1001), 0) << i;
  EXPECT_EQ(Count(), kSize);
  EXPECT_EQ(Insert("one more", 9, 1001), -1);
  int32_t index, kind;
  // No empty entry is left to end the probe, so the search must stop by itself.
  EXPECT_FALSE(Lookup("one more", 9, index, kind));
  for (int32_t i = 0; i < kSize; i += 97) {
    ASSERT_TRUE(Lookup("s" + std::to_string(i), 9, index, kind));
    EXPECT_EQ(Name(index), "s" + std::to_string(i));
  }
  ASSERT_TRUE(Lookup("s7", 9, index, kind));
  Delete(index);
  // The entry of s7 is the only one free, so the new name must end up there.
  EXPECT_EQ(Insert("one more", 9, 1001), index);
}

TEST_F(Symbols, AbsentIndexesReadAsNothingAndTakeNoWrites) {
  EXPECT_EQ(Name(kNil), "NILsymbol");
  // Filled beforehand, so that an empty result shows that GetName wrote to it.
  char buffer[41] = "x";
  GetName(kSize, buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "");
  // The first index past the end, a negative one and one far outside: writes are ignored, numbers
  // read as -1 and the text as null.
  for (int32_t index : {kSize, -2, 100000}) {
    SetValue(index, 1, 2);
    SetText(index, "t");
    SetKind(index, 1001);
    int32_t value, second;
    GetValue(index, value, second);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(GetKind(index), -1);
    EXPECT_EQ(GetText(index), nullptr);
  }
  const int32_t i = Insert("%n", 0, 1002);
  int32_t value, second;
  // A new entry holds -1 in both values until they are set.
  GetValue(i, value, second);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(second, -1);
  SetValue(i, 3, 4);
  GetValue(i, value, second);
  EXPECT_EQ(value, 3);
  EXPECT_EQ(second, 4);
}

TEST_F(Symbols, EnumerationRunsInIndexOrderWithinKindAndScope) {
  std::vector<int32_t> tasks;
  for (const char* name : {"alpha", "beta", "gamma", "delta", "epsilon"}) {
    // The index follows from the hash, not from the order of insertion, so the expected list is
    // sorted below.
    tasks.push_back(Insert(name, 12, 9513));
  }
  // One entry of another kind in the same scope and one of the same kind in another scope; neither
  // may be listed.
  Insert("hidden", 12, 9512);
  Insert("alpha", 13, 9513);
  std::sort(tasks.begin(), tasks.end());
  std::vector<int32_t> listed;
  for (int32_t i = FirstOfKind(9513, 12); i >= 0; i = NextOfKind(9513, 12, i)) listed.push_back(i);
  EXPECT_EQ(listed, tasks);
}

TEST_F(Symbols, TextsAreOwnedAndClearAllFreesEverything) {
  const int32_t t = Insert("$t", 2, 1001), u = Insert("$u", 2, 1001);
  SetText(t, "hello");
  // Room for three characters and the terminating zero: the text is cut, and the call still
  // succeeds.
  char buffer[4];
  ASSERT_TRUE(GetTextString(t, buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "hel");
  int32_t value, second;
  GetValue(t, value, second);
  // An entry with a text holds its own index as its first value; FreeText sets it back to -1.
  EXPECT_EQ(value, t);
  Text::Holder source(Text::FromString("copied"));
  CopyText(u, source.get());
  // The copy must not change along with its source.
  Text::SetString(source.get(), "changed");
  EXPECT_EQ(Text::View(GetText(u)), "copied");
  FreeText(u);
  EXPECT_EQ(GetText(u), nullptr);
  GetValue(u, value, second);
  EXPECT_EQ(value, -1);
  EXPECT_FALSE(GetTextString(u, buffer, sizeof buffer));

  ClearAll();
  int32_t index, kind;
  EXPECT_FALSE(Lookup("$t", 2, index, kind));
  EXPECT_EQ(GetText(t), nullptr);
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(FirstOfKind(1001, 2), -1);
  // The cleared table takes names again without another Init, and the name lands on the same entry
  // as it did in the empty table at the start.
  EXPECT_EQ(Insert("$t", 2, 1001), t);
}

}  // namespace
