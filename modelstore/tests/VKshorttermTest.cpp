// The short-term store: records in memory at positions above 0x40000000.
#include <gtest/gtest.h>

#include <functional>

#include "modelstore/VKdbase.h"
#include "modelstore/VKshortterm.h"
#include "ModelTest.h"

namespace {

using namespace modeltest;

// The number stands in the first and the last field, so comparing a record read back with Rec(n)
// shows which Allocate call filled the slot.
NodeRecord Rec(uint32_t n) { return NodeRecord{n, 0x21, 0, 0, n}; }

TEST(ShortTerm, SlotsAreTakenNewestFreedFirst) {
  // The pointer starts out null. The first Allocate makes the store behind it, which is why
  // Allocate takes the owner while Delete and Get take the plain pointer.
  std::unique_ptr<ShortTermStore> store;
  EXPECT_EQ(VKshortterm::Allocate(store, Rec(1)), 0x40000001u);
  for (uint32_t i = 2; i <= 6; ++i) EXPECT_EQ(VKshortterm::Allocate(store, Rec(i)), 0x40000000u + i);
  ASSERT_TRUE(VKshortterm::Delete(store.get(), 0x40000003));
  ASSERT_TRUE(VKshortterm::Delete(store.get(), 0x40000005));
  // Slot 3 was freed before slot 5, so 5 comes back first and 3 second. With both in use again,
  // the ninth record gets the next untouched slot, 7.
  EXPECT_EQ(VKshortterm::Allocate(store, Rec(7)), 0x40000005u);
  EXPECT_EQ(VKshortterm::Allocate(store, Rec(8)), 0x40000003u);
  EXPECT_EQ(VKshortterm::Allocate(store, Rec(9)), 0x40000007u);
  NodeRecord r;
  ASSERT_TRUE(VKshortterm::Get(store.get(), 0x40000003, r));
  EXPECT_EQ(r, Rec(8));
}

TEST(ShortTerm, TheThousandAndFirstRecordIsRefused) {
  std::unique_ptr<ShortTermStore> store;
  for (uint32_t i = 1; i <= 1000; ++i) ASSERT_EQ(VKshortterm::Allocate(store, Rec(i)), 0x40000000u + i);
  Basics::ClearError();
  // A full store answers with position 0, which no record has, and sets the error. The count goes
  // by records in use: freeing slot 500 below makes room for one more.
  EXPECT_EQ(VKshortterm::Allocate(store, Rec(1001)), 0u);
  EXPECT_EQ(Basics::ErrorCode(), -21);
  NodeRecord r;
  ASSERT_TRUE(VKshortterm::Get(store.get(), 0x40000000 + 1000, r));  // nothing changed
  EXPECT_EQ(r, Rec(1000));
  ASSERT_TRUE(VKshortterm::Delete(store.get(), 0x40000000 + 500));
  EXPECT_EQ(VKshortterm::Allocate(store, Rec(1)), 0x40000000u + 500);
  // FreeAll empties the store but leaves it with its owner, ready for use. Numbering starts over
  // at slot 1.
  VKshortterm::FreeAll(store.get());
  EXPECT_EQ(VKshortterm::Allocate(store, Rec(1)), 0x40000001u);
}

TEST(ShortTerm, PositionsWithoutARecordOfTheKindAreRefused) {
  std::unique_ptr<ShortTermStore> store;
  uint32_t node = VKshortterm::Allocate(store, Rec(1));
  // Nodes and links draw from one sequence of slots: the node gets 1, the link 2 and the record to
  // be freed 3. Slot 4 was never handed out.
  uint32_t link = VKshortterm::Allocate(store, LinkRecord{0x20, 1, 2, 3, 4, 5, 6});
  uint32_t freed = VKshortterm::Allocate(store, Rec(2));
  ASSERT_TRUE(VKshortterm::Delete(store.get(), freed));
  NodeRecord n;
  LinkRecord l;
  // Below the store's range: not its business, no error.
  Basics::ClearError();
  EXPECT_FALSE(VKshortterm::Get(store.get(), 0x40000000, n));
  EXPECT_EQ(Basics::ErrorCode(), 0);
  ShortTermStore* st = store.get();
  const struct {
    const char* name;
    std::function<bool()> call;
    // The expected error text names the operation and the position in hexadecimal. It says "node"
    // even where a link was asked for.
    const char* text;
  } cases[] = {
      {"free slot", [&] { return VKshortterm::Get(st, freed, n); }, "Get shortterm node #40000003"},
      {"beyond the mark", [&] { return VKshortterm::Get(st, 0x40000004, n); }, "Get shortterm node #40000004"},
      {"alias word", [&] { return VKshortterm::Set(st, 0x8000004B, n); }, "Set shortterm node #8000004B"},
      {"link as node", [&] { return VKshortterm::Get(st, link, n); }, "Get shortterm node #40000002"},
      {"node as link", [&] { return VKshortterm::Set(st, node, l); }, "Set shortterm node #40000001"},
      {"delete free", [&] { return VKshortterm::Delete(st, freed); }, "Delete shortterm node #40000003"},
      {"delete as link", [&] { return VKshortterm::Delete(st, node, ShortTermStore::Kind::Link); },
       "Delete shortterm node #40000001"},
      {"no store", [&] { return VKshortterm::Get(nullptr, node, n); }, "Get shortterm node #40000001"},
  };
  for (const auto& c : cases) {
    // Cleared before each case, so that the code and text can only come from the call under test.
    Basics::ClearError();
    EXPECT_FALSE(c.call()) << c.name;
    EXPECT_EQ(Basics::ErrorCode(), -59) << c.name;
    EXPECT_EQ(Basics::ErrorText(), c.text) << c.name;
  }
  ASSERT_TRUE(VKshortterm::Get(store.get(), link, l));
  EXPECT_EQ(l.nextOut, 6u);
}

TEST(ShortTerm, NameIsModelAndNodeInHexadecimal) {
  // The numbers are written without leading zeros: 0x4B gives "4B", not "0000004B".
  EXPECT_EQ(VKshortterm::Name(0x72F758B1, 0x4B), "72F758B1.4B");
  EXPECT_EQ(VKshortterm::Name(0x72F758B1, 0x40000001), "72F758B1.40000001");
}

// The database hands short-term positions to the store and never reads or
// writes the file for them.
TEST(ShortTerm, TheDatabasePassesThemToTheStore) {
  Folder dir;
  std::string path = dir / "m.vdb";
  Db db(VKdbase::Create(path));
  NodeId stored = VKdbase::AddNode(db, Node(1));
  ASSERT_TRUE(VKdbase::Close(*db));
  // Read after Close, so that the copy holds all that was written for the stored node. The
  // comparison at the end depends on this.
  std::string before = ReadFile(path);
  *db = VKdbase::Open(path);
  // Node(1) above went into the file. The value 0x21 here and 0x20 for the link both have the bit
  // 0x20, and both records get short-term positions.
  NodeId temporary = VKdbase::AddNode(db, Node(0x21, stored));
  EXPECT_EQ(temporary, 0x40000001u);
  LinkId link = VKdbase::AddLink(db, Link(stored, temporary, stored, 0x20));
  EXPECT_EQ(link, 0x40000002u);
  NodeRecord r;
  ASSERT_TRUE(VKdbase::GetNode(db, temporary, r));
  EXPECT_EQ(r.classWord, stored);
  r.firstOut = link;
  ASSERT_TRUE(VKdbase::SetNode(db, temporary, r));
  LinkRecord l;
  ASSERT_TRUE(VKdbase::GetLink(db, link, l));
  EXPECT_EQ(l.tail, temporary);
  EXPECT_TRUE(VKdbase::IsValidPosition(db, temporary));
  EXPECT_FALSE(VKdbase::DeleteNode(db, link));  // a link is no node
  EXPECT_EQ(Basics::ErrorCode(), -59);
  ASSERT_TRUE(VKdbase::DeleteLink(db, link));
  ASSERT_TRUE(VKdbase::DeleteNode(db, temporary));
  EXPECT_FALSE(VKdbase::GetNode(db, temporary, r));
  EXPECT_EQ(VKdbase::NumberOfNodes(db), 1u);
  // The link's slot 2 was freed first and the node's slot 1 after it, so slot 1 is taken again.
  // This node is left in place so that Close meets a store that is not empty.
  EXPECT_EQ(VKdbase::AddNode(db, Node(0x21)), 0x40000001u);
  ASSERT_TRUE(VKdbase::Close(*db));
  EXPECT_TRUE(ReadFile(path) == before);  // not even the changed mark
  // The store goes with the database.
  *db = VKdbase::Open(path);
  // This position held a node just before Close. After reopening there is no record behind it, and
  // the read fails like that of a free slot.
  EXPECT_FALSE(VKdbase::GetNode(db, 0x40000001, r));
  EXPECT_EQ(Basics::ErrorCode(), -59);
}

}  // namespace
