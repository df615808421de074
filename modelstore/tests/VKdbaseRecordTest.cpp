// Records of a model file: placing, freeing and reusing them, checking every
// position that comes in, and the limits of the format.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <tuple>
#include <unistd.h>

#include "foundation/Text.h"
#include "foundation/LittleEndian.h"
#include "foundation/RandomFile.h"
#include "foundation/RandomFileInt.h"
#include "modelstore/VKdbase.h"
#include "ModelTest.h"

namespace {

using namespace modeltest;

class Records : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "m.vdb";
    *db_ = VKdbase::Create(path_);
    ASSERT_NE(db_, 0u);
    Basics::ClearError();
  }
  void TearDown() override {
    if (!damaged_) ExpectSoundRecords(db_);
  }
  uint32_t AddText(NodeId node, const std::string& text, uint32_t language = 0) {
    TextHeader h;
    h.node = node;
    h.kind = language != 0 ? 3 : 1;
    h.language = language;
    return VKdbase::AddText(db_, h, text);
  }
  uint32_t PrevWord(uint32_t position) {
    uint8_t b[4];
    EXPECT_TRUE(VKdbase::ReadRaw(db_, position + 2, b, 4));
    return LittleEndian::Get32(b);
  }
  uint32_t SizeWord(uint32_t position) {
    uint8_t b[2];
    EXPECT_TRUE(VKdbase::ReadRaw(db_, position, b, 2));
    return LittleEndian::Get16(b);
  }

  Folder dir_;
  std::string path_;
  Db db_;
  bool damaged_ = false;  // the test damaged the file on purpose
};

// Positions of a new model's first records: nothing is placed before them.
TEST_F(Records, NodesAndLinksTakeTheirPositionsInOrder) {
  for (uint32_t k = 0; k < 14; ++k) {
    EXPECT_EQ(VKdbase::AddNode(db_, Node(0x80000001)), 75 + 30 * k);
  }
  LinkRecord l = Link(0x195, 0x69, 0x4B, 0x00010F00);
  l.qualifier = 0x1D1;
  ASSERT_EQ(VKdbase::AddLink(db_, l), 0x1EFu);
  ASSERT_TRUE(VKdbase::SetNode(db_, 405, Node(0x80000F02)));
  ASSERT_TRUE(VKdbase::Close(*db_));
  std::string b = ReadFile(path_);
  ASSERT_EQ(b.size(), 0x1EFu + 38);
  EXPECT_EQ(b.substr(75 + 14, 4), std::string("\x01\x00\x00\x80", 4));
  EXPECT_EQ(b.substr(419, 4), std::string("\x02\x0F\x00\x80", 4));
  EXPECT_EQ(b.substr(0x1EF, 30),
            std::string("\x1C\x00" "\x00\x00\x00\x00" "\x00\x00\x00\x00"
                        "\x00\x0F\x01\x00" "\x95\x01\x00\x00" "\xD1\x01\x00\x00"
                        "\x69\x00\x00\x00" "\x4B\x00\x00\x00", 30));
}

TEST_F(Records, RecordsRoundTripAcrossAReopen) {
  NodeId a = VKdbase::AddNode(db_, Node(1));
  NodeId b = VKdbase::AddNode(db_, NodeRecord{7, 0x80400001, 0, 0, a});
  LinkRecord l{0x1000, b, a, a, b, 0, 0};
  LinkId link = VKdbase::AddLink(db_, l);
  uint32_t t = AddText(a, "Grüße", 500);
  ASSERT_TRUE(VKdbase::Close(*db_));
  *db_ = VKdbase::Open(path_);
  NodeRecord n;
  ASSERT_TRUE(VKdbase::GetNode(db_, b, n));
  EXPECT_EQ(n, (NodeRecord{7, 0x80400001, 0, 0, a}));
  LinkRecord got;
  ASSERT_TRUE(VKdbase::GetLink(db_, link, got));
  EXPECT_EQ(got, l);
  TextHeader h;
  std::string text;
  ASSERT_TRUE(VKdbase::GetText(db_, t, h, text));
  EXPECT_EQ(text, "Grüße");
  EXPECT_EQ(h.kind, 3);
  EXPECT_EQ(h.language, 500u);
  EXPECT_EQ(h.size, text.size() + 10);
  EXPECT_EQ(VKdbase::GetTextNode(db_, t), a);
  EXPECT_EQ(VKdbase::GetTextLanguage(db_, t), 500u);
  EXPECT_EQ(VKdbase::FirstLink(db_), link);
  EXPECT_EQ(VKdbase::NextLink(db_, link), 0u);
}

TEST_F(Records, TextKindAbove128IsReadWithout128) {
  NodeId a = VKdbase::AddNode(db_, Node(1));
  TextHeader h;
  h.node = a;
  h.kind = 131;  // read as 3: has a language
  h.language = 77;
  uint32_t t = VKdbase::AddText(db_, h, "abc");
  TextHeader got;
  std::string text;
  ASSERT_TRUE(VKdbase::GetText(db_, t, got, text));
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(got.kind, 131);
  EXPECT_EQ(VKdbase::GetTextLanguage(db_, t), 77u);
  h.kind = 128;  // not above 128: no language
  t = VKdbase::AddText(db_, h, "def");
  ASSERT_TRUE(VKdbase::GetText(db_, t, got, text));
  EXPECT_EQ(text, "def");
  EXPECT_EQ(VKdbase::GetTextLanguage(db_, t), 0u);
}

TEST_F(Records, FreedRecordsAreReused) {
  NodeId a = VKdbase::AddNode(db_, Node(1));
  NodeId b = VKdbase::AddNode(db_, Node(2));
  NodeId c = VKdbase::AddNode(db_, Node(3));
  ASSERT_TRUE(VKdbase::DeleteNode(db_, b));
  EXPECT_EQ(PrevWord(b), VKdbase::kDeleted);
  EXPECT_EQ(VKdbase::NumberOfNodes(db_), 2u);
  EXPECT_EQ(VKdbase::NextNode(db_, a), c);
  NodeRecord r;
  EXPECT_FALSE(VKdbase::GetNode(db_, b, r));
  EXPECT_EQ(Basics::ErrorCode(), -59);
  // Reused, and linked at the end of the chain.
  EXPECT_EQ(VKdbase::AddNode(db_, Node(4)), b);
  EXPECT_EQ(VKdbase::NextNode(db_, c), b);
  EXPECT_EQ(VKdbase::NextNode(db_, b), 0u);
  EXPECT_EQ(VKdbase::NumberOfNodes(db_), 3u);
  // Deleting first and last moves the header's anchors.
  ASSERT_TRUE(VKdbase::DeleteNode(db_, a));
  ASSERT_TRUE(VKdbase::DeleteNode(db_, b));
  EXPECT_EQ(VKdbase::FirstNode(db_), c);
  EXPECT_EQ(VKdbase::NextNode(db_, c), 0u);
  VKdbase::HeaderInfo info;
  VKdbase::GetHeaderInfo(db_, info);
  EXPECT_EQ(info.words[VKdbase::kLastNode], c);
  EXPECT_EQ(info.words[VKdbase::kFreeNodes], b);  // newest freed first
  EXPECT_EQ(VKdbase::AddNode(db_, Node(5)), b);
  EXPECT_EQ(VKdbase::AddNode(db_, Node(6)), a);
  EXPECT_EQ(VKdbase::AddNode(db_, Node(7)), 75u + 90);
}

TEST_F(Records, TextsTakeTheBestFittingFreedRecord) {
  NodeId a = VKdbase::AddNode(db_, Node(1));
  // Body sizes 40, 26 and 30 (text length + 6), freed in this order.
  uint32_t t40 = AddText(a, std::string(34, 'x'));
  uint32_t t26 = AddText(a, std::string(20, 'y'));
  uint32_t t30 = AddText(a, std::string(24, 'z'));
  for (uint32_t t : {t40, t26, t30}) ASSERT_TRUE(VKdbase::DeleteText(db_, t));
  uint32_t end = [&] {
    VKdbase::HeaderInfo info;
    VKdbase::GetHeaderInfo(db_, info);
    return info.end;
  }();
  // Needing 26 takes the 26 exactly; needing 24 then takes 30 (the smallest
  // that fits), which keeps its size; needing 41 fits none.
  EXPECT_EQ(AddText(a, std::string(20, 'a')), t26);
  uint32_t t = AddText(a, std::string(18, 'b'));
  EXPECT_EQ(t, t30);
  EXPECT_EQ(SizeWord(t30), 30u);
  TextHeader h;
  std::string text;
  ASSERT_TRUE(VKdbase::GetText(db_, t, h, text));
  EXPECT_EQ(text, std::string(18, 'b'));
  EXPECT_EQ(h.size, 30u);
  EXPECT_EQ(AddText(a, std::string(35, 'c')), end);
  EXPECT_EQ(AddText(a, std::string(34, 'd')), t40);
}

TEST_F(Records, DeletingATextRelinksItsNeighbours) {
  NodeId a = VKdbase::AddNode(db_, Node(1));
  uint32_t t1 = AddText(a, "one"), t2 = AddText(a, "two"), t3 = AddText(a, "three");
  ASSERT_TRUE(VKdbase::SetTextNext(db_, t1, t2));
  ASSERT_TRUE(VKdbase::SetTextPrev(db_, t2, t1));
  ASSERT_TRUE(VKdbase::SetTextNext(db_, t2, t3));
  ASSERT_TRUE(VKdbase::SetTextPrev(db_, t3, t2));
  ASSERT_TRUE(VKdbase::DeleteText(db_, t2));
  EXPECT_EQ(VKdbase::GetTextNext(db_, t1), t3);
  TextHeader h;
  std::string text;
  ASSERT_TRUE(VKdbase::GetText(db_, t3, h, text));
  EXPECT_EQ(h.prev, t1);
  // A neighbour that does not lead back is not relinked.
  ASSERT_TRUE(VKdbase::SetTextPrev(db_, t3, 0));
  EXPECT_FALSE(VKdbase::DeleteText(db_, t1));
  EXPECT_EQ(Basics::ErrorCode(), -56);
}

// Damaged text records answer the same whether their page is still to be
// read or already in memory (read in place), through each way of reading a
// text: GetText and GetTextView check the owner node too, ViewText does not.
TEST_F(Records, DamagedTextRecordsAnswerTheSameInPlace) {
  NodeId a = VKdbase::AddNode(db_, Node(1));
  NodeId gone = VKdbase::AddNode(db_, Node(1));
  uint32_t plain = AddText(a, "plain"), lang = AddText(a, "Grüße", 500);
  uint32_t noEnd = AddText(a, "endless"), early = AddText(a, "split");
  uint32_t orphan = AddText(gone, "orphan"), freed = AddText(a, "freed");
  uint32_t shortKind = AddText(a, "ab");
  uint32_t past = AddText(a, "last in the file");
  ASSERT_TRUE(VKdbase::DeleteNode(db_, gone));
  ASSERT_TRUE(VKdbase::DeleteText(db_, freed));
  ASSERT_TRUE(VKdbase::Close(*db_));
  std::string bytes = ReadFile(path_);
  ASSERT_EQ(bytes.size(), past + 10 + 5 + 17u);
  bytes[noEnd + 10 + 5 + 7] = 'x';             // no 0 byte inside the record
  bytes[early + 10 + 5 + 2] = '\0';            // a 0 byte amid the characters
  bytes[shortKind + 10 + 4] = 3;               // a language text too short for its language
  bytes[past] = '\xFF';                        // runs past the end of the file
  damaged_ = true;
  WriteFile(path_, bytes);
  *db_ = VKdbase::Open(path_);
  struct Case {
    uint32_t position;
    const char* text;  // nullptr: refused with -59
    bool ownerChecked;  // refused only where the owner node is checked
  } cases[] = {
      {plain, "plain", false}, {lang, "Grüße", false},   {noEnd, nullptr, false},
      {early, "sp", false},    {orphan, "orphan", true}, {freed, nullptr, false},
      {shortKind, nullptr, false}, {past, nullptr, false}, {1, nullptr, false},
      {static_cast<uint32_t>(bytes.size()) - 3, nullptr, false}, {0x3FFFFFF0, nullptr, false},
  };
  for (int round = 0; round < 2; ++round) {  // the pages are in memory in the second
    for (const Case& c : cases) {
      for (int way = 0; way < 3; ++way) {
        Basics::ClearError();
        TextHeader h;
        std::string copy;
        std::string_view view;
        bool ok = way == 0   ? VKdbase::GetText(db_, c.position, h, copy)
                  : way == 1 ? VKdbase::GetTextView(db_, c.position, h, view)
                             : VKdbase::ViewText(db_, c.position, h, view);
        if (way == 0) view = copy;
        const bool refused = c.text == nullptr || (c.ownerChecked && way < 2);
        ASSERT_EQ(ok, !refused) << round << " " << way << " " << std::hex << c.position;
        if (refused) {
          EXPECT_EQ(Basics::ErrorCode(), -59) << round << " " << way << " " << std::hex << c.position;
        } else {
          EXPECT_EQ(view, (c.text != nullptr ? c.text : "")) << round << " " << way;
          EXPECT_EQ(h.size, SizeWord(c.position));
        }
      }
    }
  }
  Basics::ClearError();
}

// Every position that comes in is checked; none of the refused calls
// changes a byte of the file.
TEST_F(Records, PositionsThatAreNoLiveRecordAreRefused) {
  NodeId a = VKdbase::AddNode(db_, Node(1));
  NodeId b = VKdbase::AddNode(db_, Node(1));
  NodeId gone = VKdbase::AddNode(db_, Node(1));
  LinkId link = VKdbase::AddLink(db_, Link(a, a, b));
  uint32_t text = AddText(a, "name");
  uint32_t bnode = VKdbase::AddBNode(db_, VKdbase::BNodeBody{});
  ASSERT_TRUE(VKdbase::DeleteNode(db_, gone));
  // A plausible node prefix inside b's body: size 20, previous a.
  ASSERT_TRUE(VKdbase::SetNode(db_, b, NodeRecord{0x00140000, a, 0, 0, 0}));
  ASSERT_TRUE(VKdbase::Close(*db_));
  std::string before = ReadFile(path_);
  *db_ = VKdbase::Open(path_);
  VKdbase::HeaderInfo info;
  VKdbase::GetHeaderInfo(db_, info);
  const uint32_t end = info.end;
  const uint32_t positions[] = {1, 10, 74, a + 1, b + 12, gone, link, text, bnode, end, end - 1,
                                0x3FFFFFFF, 0x40000000, 0x40000001, 0x40000000 + 1000,
                                0x80000000 + a, 0xFFFFFFFF};
  NodeRecord n;
  LinkRecord l;
  TextHeader th;
  std::string s;
  VKdbase::BNodeBody body{};
  struct Operation {
    const char* name;
    int32_t code;
    std::function<bool(uint32_t)> run;
    uint32_t own;     // the record of the operation's kind, left out below
    bool tryOwn;      // a read: it must pass on that record
  } operations[] = {
      {"GetNode", -59, [&](uint32_t p) { return VKdbase::GetNode(db_, p, n); }, a, true},
      {"SetNode", -59, [&](uint32_t p) { return VKdbase::SetNode(db_, p, n); }, a, false},
      {"DeleteNode", -59, [&](uint32_t p) { return VKdbase::DeleteNode(db_, p); }, a, false},
      {"NextNode", -59, [&](uint32_t p) { return VKdbase::NextNode(db_, p) != 0; }, a, true},
      {"GetLink", -60, [&](uint32_t p) { return VKdbase::GetLink(db_, p, l); }, link, true},
      {"SetLink", -60, [&](uint32_t p) { return VKdbase::SetLink(db_, p, l); }, link, false},
      {"DeleteLink", -60, [&](uint32_t p) { return VKdbase::DeleteLink(db_, p); }, link, false},
      {"GetText", -59, [&](uint32_t p) { return VKdbase::GetText(db_, p, th, s); }, text, true},
      {"SetTextPrev", -59, [&](uint32_t p) { return VKdbase::SetTextPrev(db_, p, 0); }, text, false},
      {"DeleteText", -59, [&](uint32_t p) { return VKdbase::DeleteText(db_, p); }, text, false},
      {"GetBNode", -61, [&](uint32_t p) { return VKdbase::GetBNode(db_, p, body); }, bnode, true},
      {"SetBNodeParent", -61, [&](uint32_t p) { return VKdbase::SetBNodeParent(db_, p, 0); }, bnode, false},
      {"DeleteBNode", -61, [&](uint32_t p) { return VKdbase::DeleteBNode(db_, p); }, bnode, false},
      {"SetBTreeRoot", -61, [&](uint32_t p) { return VKdbase::SetBTreeRoot(db_, p); }, bnode, false},
  };
  for (const Operation& op : operations) {
    if (op.tryOwn) {
      Basics::ClearError();
      EXPECT_TRUE(op.run(op.own)) << op.name;
    }
    for (uint32_t p : positions) {
      if (p == op.own) continue;
      Basics::ClearError();
      EXPECT_FALSE(op.run(p)) << op.name << " " << std::hex << p;
      // The short-term store answers -59 for links too.
      int32_t code = op.code == -60 && p > 0x40000000 ? -59 : op.code;
      EXPECT_EQ(Basics::ErrorCode(), code) << op.name << " " << std::hex << p;
    }
  }
  Basics::ClearError();
  EXPECT_FALSE(VKdbase::GetNode(db_, 74, n));
  char expected[64];
  std::snprintf(expected, sizeof expected, "VKdbase.GetNode node #%X:4A", *db_);
  EXPECT_EQ(Basics::ErrorText(), expected);
  EXPECT_FALSE(VKdbase::IsValidPosition(db_, 74));
  EXPECT_TRUE(VKdbase::IsValidPosition(db_, a));
  EXPECT_TRUE(VKdbase::IsValidPosition(db_, link));
  EXPECT_FALSE(VKdbase::IsValidPosition(db_, gone));
  // Position 0 is no record: deleting it is ignored without an error.
  Basics::ClearError();
  EXPECT_FALSE(VKdbase::DeleteNode(db_, 0));
  EXPECT_EQ(Basics::ErrorCode(), 0);
  ASSERT_TRUE(VKdbase::Close(*db_));
  EXPECT_TRUE(ReadFile(path_) == before);
}

// A record whose previous record does not lead to it is no live record,
// whatever its own bytes say.
TEST_F(Records, ABrokenChainLinkIsNoLiveRecord) {
  NodeId a = VKdbase::AddNode(db_, Node(1));
  NodeId b = VKdbase::AddNode(db_, Node(1));
  ASSERT_TRUE(VKdbase::Close(*db_));
  std::string bytes = ReadFile(path_);
  PutWord32(bytes, a + 6, 0);  // a's next no longer names b
  damaged_ = true;
  WriteFile(path_, bytes);
  *db_ = VKdbase::Open(path_);
  NodeRecord n;
  EXPECT_TRUE(VKdbase::GetNode(db_, a, n));
  EXPECT_FALSE(VKdbase::GetNode(db_, b, n));
  EXPECT_EQ(Basics::ErrorCode(), -59);
  EXPECT_FALSE(VKdbase::DeleteNode(db_, a));  // its chain neighbour disagrees
  EXPECT_EQ(Basics::ErrorCode(), -56);
}

// A node whose previous node lies further back (its text and a link were
// placed between them) is read in place from loaded pages as from the
// file: sound, it is read; with the previous node's prefix damaged, it is
// refused both times, the first read loading the pages and the second
// finding them loaded; and so is its text, which belongs to a live node
// only.
TEST_F(Records, ANodeLedToAcrossOtherRecordsIsCheckedInPlaceToo) {
  struct Case {
    const char* what;
    uint32_t offset;  // in the previous node's prefix; 0xFF: no damage
    uint32_t word;
    bool wide;  // a 32-bit word, else the 16-bit size word
  };
  const Case cases[] = {
      {"sound", 0xFF, 0, true},
      {"the previous node's next names another record", 6, 0, true},
      {"the previous node is freed", 2, VKdbase::kDeleted, true},
      {"the previous record is of another size", 0, 7, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = dir_ / (std::string("across") + std::to_string(&c - cases) + ".vdb");
    Db db;
    *db = VKdbase::Create(path);
    ASSERT_NE(db, 0u);
    const NodeId a = VKdbase::AddNode(db, Node(1));
    TextHeader h;
    h.node = a;
    h.kind = 1;
    ASSERT_NE(VKdbase::AddText(db, h, "a text between the nodes"), 0u);
    const NodeId b = VKdbase::AddNode(db, Node(1));
    LinkRecord l{};
    l.tail = a;
    l.head = b;
    ASSERT_NE(VKdbase::AddLink(db, l), 0u);
    const NodeId d = VKdbase::AddNode(db, Node(1));
    h.node = d;
    const uint32_t text = VKdbase::AddText(db, h, "the last node's text");
    ASSERT_NE(text, 0u);
    ASSERT_TRUE(VKdbase::Close(*db));
    std::string bytes = ReadFile(path);
    if (c.offset != 0xFF) {
      if (c.wide) {
        PutWord32(bytes, b + c.offset, c.word);
      } else {
        bytes[b + c.offset] = static_cast<char>(c.word);
        bytes[b + c.offset + 1] = 0;
      }
    }
    WriteFile(path, bytes);
    *db = VKdbase::Open(path);
    ASSERT_NE(db, 0u);
    for (int round = 0; round < 2; ++round) {
      Basics::ClearError();
      NodeRecord n;
      if (c.offset == 0xFF) {
        EXPECT_TRUE(VKdbase::GetNode(db, d, n)) << round;
        EXPECT_TRUE(VKdbase::GetNode(db, b, n)) << round;
        std::string chars;
        EXPECT_TRUE(VKdbase::GetText(db, text, h, chars)) << round;
        EXPECT_EQ(chars, "the last node's text");
      } else {
        EXPECT_FALSE(VKdbase::GetNode(db, d, n)) << round;
        EXPECT_EQ(Basics::ErrorCode(), -59) << round;
        // A text belongs to a live node only.
        Basics::ClearError();
        std::string chars;
        EXPECT_FALSE(VKdbase::GetText(db, text, h, chars)) << round;
        EXPECT_EQ(Basics::ErrorCode(), -59) << round;
      }
    }
    VKdbase::Close(*db);
    *db = 0;
  }
}

// A chain whose middle record's next word turns back to an earlier record
// would make every walk endless: the next record must lead back to the
// one before it, else the walk stops with -56 and the place.
TEST_F(Records, AChainThatTurnsBackEndsTheWalks) {
  NodeId n[4];
  LinkId l[4];
  for (NodeId& x : n) x = VKdbase::AddNode(db_, Node(1));
  for (LinkId& x : l) x = VKdbase::AddLink(db_, Link(n[0], n[0], n[0]));
  ASSERT_TRUE(VKdbase::Close(*db_));
  std::string bytes = ReadFile(path_);
  PutWord32(bytes, n[2] + 6, n[0]);
  damaged_ = true;
  PutWord32(bytes, l[2] + 6, l[1]);
  WriteFile(path_, bytes);
  *db_ = VKdbase::Open(path_);
  ASSERT_NE(db_, 0u);
  auto walk = [&](const std::function<uint32_t(uint32_t)>& next, uint32_t first) {
    int steps = 0;
    for (uint32_t at = first; at != 0 && steps < 100; at = next(at)) ++steps;
    return steps;
  };
  EXPECT_EQ(walk([&](uint32_t x) { return VKdbase::NextNode(db_, x); }, VKdbase::FirstNode(db_)), 3);
  EXPECT_EQ(Basics::ErrorCode(), -56);
  char expected[96];
  std::snprintf(expected, sizeof expected, "VKdbase.NextNode node #%X:%X: the next record does not lead back",
                *db_, n[2]);
  EXPECT_EQ(Basics::ErrorText(), expected);
  Basics::ClearError();
  EXPECT_EQ(walk([&](uint32_t x) { return VKdbase::NextLink(db_, x); }, VKdbase::FirstLink(db_)), 3);
  EXPECT_EQ(Basics::ErrorCode(), -56);
  Basics::ClearError();
  EXPECT_EQ(walk([&](uint32_t) { return VKdbase::ScanNextLink(db_); }, VKdbase::FirstLink(db_)), 3);
  EXPECT_EQ(Basics::ErrorCode(), -56);
}

// The whole chain at once gives what the walk step by step gives: the same
// nodes in the same order, and on a damaged chain the nodes before the
// damage with the same error code and text. Cases: reused positions (the
// chain out of file order) across pages read back from the file, a next
// word that turns back, a chain that ends before its last record, a next
// record of another size and one marked free.
TEST_F(Records, TheWholeNodeChainIsTheWalkStepByStep) {
  struct Case {
    const char* name;
    int damaged;   // index of the node whose bytes change, -1 for none
    size_t at;     // offset in its record
    int word;      // 32 or 16 bits
    int64_t value; // >= 0: a node's index whose position is written; < 0: -1 - the value
  };
  const Case cases[] = {
      {"sound", -1, 0, 32, 0},
      {"turns back", 20, 6, 32, 5},
      {"ends early", 20, 6, 32, -1 - 0},
      {"next of another size", 21, 0, 16, -1 - 7},
      {"next marked free", 21, 2, 32, -1 - int64_t{VKdbase::kDeleted}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Folder dir;
    const std::string path = dir / "c.vdb";
    Db db;
    *db = VKdbase::Create(path);
    ASSERT_NE(db, 0u);
    // Enough nodes for several pages; some freed and reused, so the chain
    // leaves the file order.
    std::vector<NodeId> n;
    for (int i = 0; i < 3000; ++i) n.push_back(VKdbase::AddNode(db, Node(1)));
    for (int i = 100; i < 3000; i += 97) ASSERT_TRUE(VKdbase::DeleteNode(db, n[i]));
    for (int i = 0; i < 20; ++i) ASSERT_NE(VKdbase::AddNode(db, Node(2)), 0u);
    std::vector<NodeId> chain;
    for (NodeId x = VKdbase::FirstNode(db); x != 0; x = VKdbase::NextNode(db, x)) chain.push_back(x);
    ASSERT_TRUE(VKdbase::Close(*db));
    if (c.damaged >= 0) {
      std::string bytes = ReadFile(path);
      const size_t at = chain[c.damaged] + c.at;
      const uint32_t value = c.value >= 0 ? chain[c.value] : static_cast<uint32_t>(-1 - c.value);
      if (c.word == 32) {
        PutWord32(bytes, at, value);
      } else {
        bytes[at] = static_cast<char>(value & 0xFF);
        bytes[at + 1] = static_cast<char>(value >> 8);
      }
      WriteFile(path, bytes);
    }
    for (int round = 0; round < 2; ++round) {  // pages read back, then loaded
      *db = VKdbase::Open(path);
      ASSERT_NE(db, 0u);
      Basics::ClearError();
      std::vector<NodeId> stepped;
      for (NodeId x = VKdbase::FirstNode(db); x != 0; x = VKdbase::NextNode(db, x)) stepped.push_back(x);
      const int32_t code = Basics::ErrorCode();
      const std::string text(Basics::ErrorText());
      Basics::ClearError();
      if (round == 1) {
        // The pages in memory now: every step goes through them.
        for (NodeId x : stepped) {
          NodeRecord r;
          VKdbase::GetNode(db, x, r);
        }
        Basics::ClearError();
      }
      std::vector<NodeId> whole{7};  // appended to
      EXPECT_EQ(VKdbase::NodeChain(db, whole), code == 0);
      EXPECT_EQ(Basics::ErrorCode(), code);
      EXPECT_EQ(std::string(Basics::ErrorText()), text);
      ASSERT_FALSE(whole.empty());
      EXPECT_EQ(whole.front(), 7u);
      whole.erase(whole.begin());
      EXPECT_EQ(whole, stepped);
      if (c.damaged < 0) {
        EXPECT_EQ(stepped, chain);
      } else {
        EXPECT_NE(code, 0);
      }
      Basics::ClearError();
      VKdbase::Close(*db);
    }
  }
}

// A walk that follows the nodes' lists, while the store fetches ahead
// along them, reads exactly what the records say, whatever their list words
// and prefixes hold: every link read is live by the rule of the format (in
// the file, a link's size, not freed, led to by its previous record or the
// chain's first), every other one refused, the lists followed as far as
// they make sense. The rule is worked out here from the file's bytes. The
// links run over a page boundary (one record spans it), and list words are
// damaged to lead anywhere: past the end, into the header or a record's
// middle, to a node, to a short-term position, to every bit set; prefixes
// too (a size, a freed mark, a previous record that leads elsewhere).
TEST_F(Records, AWalkAlongTheListsReadsWhatTheRecordsSay) {
  constexpr uint32_t kNodes = 10000, kLinks = 30000;  // lists of three links on average
  std::vector<NodeId> nodes;
  for (uint32_t i = 0; i < kNodes; ++i) nodes.push_back(VKdbase::AddNode(db_, Node(1)));
  uint32_t random = 12345;
  auto next = [&] { return random = random * 1103515245u + 12345u, random >> 8; };
  std::vector<LinkId> links;
  for (uint32_t k = 0; k < kLinks; ++k) {
    const NodeId tail = nodes[next() % kNodes], head = nodes[next() % kNodes];
    NodeRecord t, h;
    ASSERT_TRUE(VKdbase::GetNode(db_, tail, t));
    LinkRecord l = Link(7, tail, head);
    l.nextOut = t.firstOut;
    if (tail == head) {
      l.nextIn = t.firstIn;
      const LinkId id = VKdbase::AddLink(db_, l);
      t.firstOut = t.firstIn = id;
      ASSERT_TRUE(VKdbase::SetNode(db_, tail, t));
      links.push_back(id);
      continue;
    }
    ASSERT_TRUE(VKdbase::GetNode(db_, head, h));
    l.nextIn = h.firstIn;
    const LinkId id = VKdbase::AddLink(db_, l);
    t.firstOut = h.firstIn = id;
    ASSERT_TRUE(VKdbase::SetNode(db_, tail, t) && VKdbase::SetNode(db_, head, h));
    links.push_back(id);
  }
  ASSERT_TRUE(VKdbase::Close(*db_));
  std::string bytes = ReadFile(path_);
  const uint32_t end = static_cast<uint32_t>(bytes.size());
  ASSERT_GT(end, 1400000u);
  LinkId spanning = 0;  // the link whose record runs over the page boundary
  for (LinkId l : links) {
    if (l < 1000000 && l + 38 > 1000000) spanning = l;
  }
  ASSERT_NE(spanning, 0u);
  const uint32_t wild[] = {end, end - 1, end - 37, 74, 1, nodes[5], links[100] + 1, links[200] + 12,
                           0x3FFFFFFF, 0x40000005, 0xFFFFFFFF, spanning, spanning + 38, 999999};
  // Damage: list words of every 97th link (the next outgoing or incoming by
  // turns), first list words of some nodes, and prefixes of a few links.
  damaged_ = true;
  for (uint32_t k = 0, w = 0; k < kLinks; k += 97, ++w) {
    PutWord32(bytes, links[k] + 10 + (w % 2 ? 20 : 24), wild[w % std::size(wild)]);
  }
  for (uint32_t i = 0; i < kNodes; i += 89) PutWord32(bytes, nodes[i] + 10 + (i % 2 ? 8 : 12), wild[i % std::size(wild)]);
  bytes[links[333]] = 29;                              // a size of no link
  PutWord32(bytes, links[444] + 2, VKdbase::kDeleted);  // freed
  PutWord32(bytes, links[554] + 6, links[556]);         // 555's previous leads elsewhere
  PutWord32(bytes, spanning - 38 + 6, 0);               // and the spanning link's
  WriteFile(path_, bytes);

  auto word = [&](uint32_t at) { return Word32(bytes, at); };
  auto size16 = [&](uint32_t at) { return word(at) & 0xFFFF; };
  auto live = [&](uint32_t p) {
    if (p < 75 || p > end || end - p < 38 || size16(p) != 28 || word(p + 2) == VKdbase::kDeleted) return false;
    const uint32_t prev = word(p + 2);
    if (prev == 0) return word(11 + 4 * 3) == p;  // the header's first link
    return prev >= 75 && prev <= end && end - prev >= 38 && size16(prev) == 28 &&
           word(prev + 2) != VKdbase::kDeleted && word(prev + 6) == p;
  };
  // (list, node, link, read): the lists as the rule reads them, and as the
  // walk does.
  using Step = std::tuple<int, NodeId, LinkId, bool>;
  std::vector<Step> expected;
  for (int list = 0; list < 2; ++list) {
    for (NodeId n : nodes) {
      uint32_t l = word(n + 10 + (list == 0 ? 12 : 8));
      for (int steps = 0; l != 0 && steps < 200; ++steps) {
        const bool ok = live(l);
        expected.emplace_back(list, n, l, ok);
        if (!ok) break;
        l = word(l + 10 + (list == 0 ? 24 : 20));
      }
    }
  }
  // The lists reach the damaged prefixes.
  for (LinkId dead : {links[333], links[444], links[555], spanning}) {
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(),
                            [&](const Step& s) { return std::get<2>(s) == dead && !std::get<3>(s); }))
        << dead;
  }
  for (int round = 0; round < 2; ++round) {  // pages loaded as the walk goes, then all loaded
    SCOPED_TRACE(round);
    *db_ = VKdbase::Open(path_);
    ASSERT_NE(db_, 0u);
    std::vector<Step> walked;
    for (int list = 0; list < 2; ++list) {
      for (NodeId n = VKdbase::FirstNode(db_); n != 0; n = VKdbase::NextNode(db_, n)) {
        NodeRecord r;
        ASSERT_TRUE(VKdbase::GetNode(db_, n, r));
        uint32_t l = list == 0 ? r.firstOut : r.firstIn;
        for (int steps = 0; l != 0 && steps < 200; ++steps) {
          LinkRecord got;
          Basics::ClearError();
          const bool ok = VKdbase::GetLink(db_, l, got);
          walked.emplace_back(list, n, l, ok);
          if (!ok) {
            EXPECT_EQ(Basics::ErrorCode(), l > 0x40000000 ? -59 : -60) << std::hex << l;
            break;
          }
          EXPECT_EQ(got.linkClass, 7u);
          l = list == 0 ? got.nextOut : got.nextIn;
        }
      }
      EXPECT_EQ(Basics::ErrorCode() == 0 || walked.empty() || !std::get<3>(walked.back()), true);
      Basics::ClearError();
    }
    EXPECT_EQ(walked, expected);
    VKdbase::Close(*db_);
  }
}

// Memory for a page that the system refuses is an error the caller gets
// (-99, not the error of a bad position), and nothing is lost: once memory
// is there again, the model reads, changes and closes as before.
TEST_F(Records, APageWithoutMemoryIsAnError) {
  // Nodes in the first three 2 MB blocks of pages; opening reads the
  // first and the last (the chain's anchors), not the one between.
  NodeId a = VKdbase::AddNode(db_, Node(1));
  for (int i = 0; i < 36; ++i) ASSERT_NE(AddText(a, std::string(60000, 't')), 0u);
  NodeId b = VKdbase::AddNode(db_, Node(2));
  for (int i = 0; i < 36; ++i) ASSERT_NE(AddText(a, std::string(60000, 't')), 0u);
  ASSERT_GT(VKdbase::AddNode(db_, Node(7)), 4000000u);
  ASSERT_GT(b, 2000000u);
  ASSERT_TRUE(VKdbase::Close(*db_));
  RandomFile::SetStepHook([](RandomFile::Step step, int, uint64_t, uint64_t) {
    return step != RandomFile::Step::PageMemory;
  });
  EXPECT_EQ(VKdbase::Open(path_), 0u);
  EXPECT_EQ(Basics::ErrorCode(), -99);
  EXPECT_EQ(Basics::ErrorText(), "RandomFile: out of memory for a page");
  RandomFile::SetStepHook(nullptr);
  *db_ = VKdbase::Open(path_);
  ASSERT_NE(db_, 0u);
  RandomFile::SetStepHook([](RandomFile::Step step, int, uint64_t, uint64_t) {
    return step != RandomFile::Step::PageMemory;
  });
  NodeRecord r;
  ASSERT_TRUE(VKdbase::GetNode(db_, a, r));  // its page is in memory
  const std::function<bool()> refused[] = {
      [&] { return VKdbase::GetNode(db_, b, r); },
      [&] { return VKdbase::SetNode(db_, b, Node(3)); },
      [&] { return VKdbase::DeleteNode(db_, b); },
  };
  for (const auto& operation : refused) {
    Basics::ClearError();
    EXPECT_FALSE(operation());
    EXPECT_EQ(Basics::ErrorCode(), -99);
  }
  RandomFile::SetStepHook(nullptr);
  Basics::ClearError();
  ASSERT_TRUE(VKdbase::SetNode(db_, b, Node(5)));
  NodeId c = VKdbase::AddNode(db_, Node(6));
  ASSERT_NE(c, 0u);
  ASSERT_TRUE(VKdbase::Close(*db_));
  *db_ = VKdbase::Open(path_);
  EXPECT_EQ(VKdbase::NumberOfNodes(db_), 4u);
  ASSERT_TRUE(VKdbase::GetNode(db_, b, r));
  EXPECT_EQ(r.flags, 5u);
  ASSERT_TRUE(VKdbase::GetNode(db_, c, r));
  EXPECT_EQ(r.flags, 6u);
}

TEST_F(Records, AFreeChainThatMakesNoSenseIsDropped) {
  NodeId a = VKdbase::AddNode(db_, Node(1));
  NodeId b = VKdbase::AddNode(db_, Node(1));
  ASSERT_TRUE(VKdbase::DeleteNode(db_, b));
  ASSERT_TRUE(VKdbase::Close(*db_));
  std::string bytes = ReadFile(path_);
  PutWord32(bytes, 43, a);  // the free node chain names a live node
  WriteFile(path_, bytes);
  *db_ = VKdbase::Open(path_);
  EXPECT_EQ(VKdbase::AddNode(db_, Node(2)), b + 30);  // appended, a untouched
  NodeRecord n;
  ASSERT_TRUE(VKdbase::GetNode(db_, a, n));
  EXPECT_EQ(n.flags, 1u);
}

TEST_F(Records, ARecordMaySpanTwoPages) {
  NodeId a = VKdbase::AddNode(db_, Node(1));
  uint32_t end = 105;
  while (end != 999990) {
    uint32_t body = std::min<uint32_t>(60000, 999990 - end - 10);
    if (999990 - end - 10 - body < 16 && 999990 - end - 10 != body) body -= 100;
    ASSERT_EQ(AddText(a, std::string(body - 6, 't')), end);
    end += 10 + body;
  }
  LinkRecord l{1, 2, 3, a, a, 4, 5};
  ASSERT_EQ(VKdbase::AddLink(db_, l), 999990u);
  LinkRecord got;
  ASSERT_TRUE(VKdbase::GetLink(db_, 999990, got));
  EXPECT_EQ(got, l);
  ASSERT_TRUE(VKdbase::Close(*db_));
  EXPECT_EQ(ReadFile(path_).size(), 1000028u);
  *db_ = VKdbase::Open(path_);
  ASSERT_TRUE(VKdbase::GetLink(db_, 999990, got));
  EXPECT_EQ(got, l);
}

TEST_F(Records, ScanContinuesAfterDeletingItsLink) {
  NodeId a = VKdbase::AddNode(db_, Node(1));
  LinkId l1 = VKdbase::AddLink(db_, Link(a, a, a));
  LinkId l2 = VKdbase::AddLink(db_, Link(a, a, a));
  LinkId l3 = VKdbase::AddLink(db_, Link(a, a, a));
  EXPECT_EQ(VKdbase::FirstLink(db_), l1);
  EXPECT_EQ(VKdbase::ScanNextLink(db_), l2);
  ASSERT_TRUE(VKdbase::DeleteLink(db_, l2));
  EXPECT_EQ(VKdbase::ScanNextLink(db_), l3);
  EXPECT_EQ(VKdbase::ScanNextLink(db_), 0u);
  EXPECT_EQ(VKdbase::ScanNextLink(db_), l1);  // from the first again
  ASSERT_TRUE(VKdbase::DeleteLink(db_, l1));
  EXPECT_EQ(VKdbase::ScanNextLink(db_), l3);
  EXPECT_EQ(VKdbase::NumberOfLinks(db_), 1u);
}

TEST_F(Records, TheFileStaysBelowItsSizeLimit) {
  ASSERT_TRUE(VKdbase::Close(*db_));
  // A sparse file 31 bytes short of the limit: one node fits, no more.
  std::string header = ReadFile(path_);
  int fd = ::open(path_.c_str(), O_WRONLY);
  ASSERT_EQ(::ftruncate(fd, 0x3FFFFFE0), 0);
  ::close(fd);
  *db_ = VKdbase::Open(path_);
  ASSERT_NE(db_, 0u);
  EXPECT_EQ(VKdbase::AddNode(db_, Node(1)), 0x3FFFFFE0u);
  Basics::ClearError();
  EXPECT_EQ(VKdbase::AddNode(db_, Node(1)), 0u);
  EXPECT_EQ(Basics::ErrorCode(), -6);
  EXPECT_EQ(VKdbase::AddText(db_, TextHeader{1, 0, 0, 0x3FFFFFE0, 0, 0}, ""), 0u);
  EXPECT_EQ(VKdbase::AddSoundPage(db_, VKdbase::SoundPage{}), 0u);
  EXPECT_EQ(Basics::ErrorCode(), -6);
  ASSERT_TRUE(VKdbase::Close(*db_));
  // A file at the limit is none of ours.
  fd = ::open(path_.c_str(), O_WRONLY);
  ASSERT_EQ(::ftruncate(fd, 0x40000000), 0);
  ::close(fd);
  EXPECT_EQ(VKdbase::Open(path_), 0u);
  EXPECT_EQ(Basics::ErrorCode(), -56);
}

TEST_F(Records, TextsLongerThanTheSizeWordAreRefused) {
  NodeId a = VKdbase::AddNode(db_, Node(1));
  struct Case {
    uint32_t length;
    uint32_t language;
    bool fits;
  } cases[] = {{65525, 9, true}, {65526, 9, false}, {65529, 0, true}, {65530, 0, false}};
  for (const Case& c : cases) {
    Basics::ClearError();
    uint32_t t = AddText(a, std::string(c.length, 'q'), c.language);
    EXPECT_EQ(t != 0, c.fits) << c.length;
    if (c.fits) {
      TextHeader h;
      std::string text;
      ASSERT_TRUE(VKdbase::GetText(db_, t, h, text));
      EXPECT_EQ(text.size(), c.length);
      EXPECT_EQ(h.size, 65535u);
    } else {
      EXPECT_EQ(Basics::ErrorCode(), -2);
    }
  }
}

TEST_F(Records, BaseListsBelongToTheirNode) {
  NodeId a = VKdbase::AddNode(db_, Node(1));
  NodeId b = VKdbase::AddNode(db_, Node(1));
  NodeId c = VKdbase::AddNode(db_, Node(1));
  NodeId n = VKdbase::AddNode(db_, Node(1, a));
  ASSERT_TRUE(VKdbase::AddBases(db_, n, {a, b, c}));
  NodeRecord r;
  ASSERT_TRUE(VKdbase::GetNode(db_, n, r));
  EXPECT_EQ(r.flags, 0xC00001u);
  uint32_t first = r.classWord;
  std::vector<NodeId> bases;
  ASSERT_TRUE(VKdbase::GetBases(db_, n, bases));
  EXPECT_EQ(bases, (std::vector<NodeId>{a, b, c}));
  // A new list frees the old one, which the next list of its size reuses.
  ASSERT_TRUE(VKdbase::AddBases(db_, n, {b, c}));
  ASSERT_TRUE(VKdbase::GetBases(db_, n, bases));
  EXPECT_EQ(bases, (std::vector<NodeId>{b, c}));
  ASSERT_TRUE(VKdbase::AddBases(db_, a, {c, b, a}));
  ASSERT_TRUE(VKdbase::GetNode(db_, a, r));
  EXPECT_EQ(r.classWord, first);
  // Deleting the node frees its list.
  ASSERT_TRUE(VKdbase::GetNode(db_, n, r));
  ASSERT_TRUE(VKdbase::DeleteNode(db_, n));
  VKdbase::HeaderInfo info;
  VKdbase::GetHeaderInfo(db_, info);
  EXPECT_EQ(info.words[VKdbase::kFreeBaseLists], r.classWord);
  // A value node has one class; a short-term node no file records.
  NodeId value = VKdbase::AddNode(db_, Node(0x100001, a));
  EXPECT_FALSE(VKdbase::AddBases(db_, value, {a, b}));
  EXPECT_EQ(Basics::ErrorCode(), -59);
  NodeId temporary = VKdbase::AddNode(db_, Node(0x21));
  EXPECT_FALSE(VKdbase::AddBases(db_, temporary, {a, b}));
  EXPECT_FALSE(VKdbase::AddBases(db_, b, std::vector<NodeId>(VKdbase::kMaxBases + 1, a)));
  EXPECT_EQ(Basics::ErrorCode(), -2);
  EXPECT_TRUE(VKdbase::AddBases(db_, b, std::vector<NodeId>(VKdbase::kMaxBases, a)));
}

// A class below both topInteger and topText carries 0x400000 and 0x800000
// but holds a class, not a base list: its class word is never freed.
TEST_F(Records, BaseListBitsWithoutABaseListRecord) {
  NodeId topInteger = VKdbase::AddNode(db_, Node(0x80400001));
  NodeId mixed = VKdbase::AddNode(db_, Node(0xC00001, topInteger));
  NodeId value = VKdbase::AddNode(db_, Node(0x1C00001, mixed));
  std::vector<NodeId> bases;
  Basics::ClearError();
  EXPECT_FALSE(VKdbase::GetBases(db_, mixed, bases));
  EXPECT_FALSE(VKdbase::GetBases(db_, value, bases));
  EXPECT_EQ(Basics::ErrorCode(), 0);
  ASSERT_TRUE(VKdbase::DeleteNode(db_, value));
  ASSERT_TRUE(VKdbase::DeleteNode(db_, mixed));
  NodeRecord r;
  EXPECT_TRUE(VKdbase::GetNode(db_, topInteger, r));
  VKdbase::HeaderInfo info;
  VKdbase::GetHeaderInfo(db_, info);
  EXPECT_EQ(info.words[VKdbase::kFreeBaseLists], 0u);

  struct Case {
    uint32_t flags;
    bool list;
  } cases[] = {{0xC00000, true},  {0xC00001, true},  {0x400000, false}, {0x800000, false},
               {0x1400000, false}, {0xD00000, false}, {0x1C00000, true}, {0, false}};
  for (const Case& c : cases) EXPECT_EQ(VKdbase::HasBaseList(c.flags), c.list) << std::hex << c.flags;
}

TEST_F(Records, BTreeNodesFormTheirOwnChain) {
  VKdbase::BNodeBody body{};
  body[8] = 1;  // a leaf
  uint32_t n1 = VKdbase::AddBNode(db_, body);
  uint32_t n2 = VKdbase::AddBNode(db_, body);
  ASSERT_TRUE(VKdbase::SetBTreeRoot(db_, n1));
  EXPECT_EQ(VKdbase::GetBTreeRoot(db_), n1);
  ASSERT_TRUE(VKdbase::SetBNodeParent(db_, n2, n1));
  VKdbase::BNodeBody got{};
  ASSERT_TRUE(VKdbase::GetBNode(db_, n2, got));
  EXPECT_EQ(LittleEndian::Get32(got.data()), n1);
  EXPECT_EQ(got[8], 1);
  body[2094] = 0x5A;
  ASSERT_TRUE(VKdbase::SetBNode(db_, n1, body));
  ASSERT_TRUE(VKdbase::DeleteBNode(db_, n2));
  ASSERT_TRUE(VKdbase::SetBTreeRoot(db_, 0));
  EXPECT_EQ(VKdbase::AddBNode(db_, body), n2);
  ASSERT_TRUE(VKdbase::Close(*db_));
  *db_ = VKdbase::Open(path_);
  ASSERT_TRUE(VKdbase::GetBNode(db_, n1, got));
  EXPECT_EQ(got[2094], 0x5A);
  EXPECT_EQ(VKdbase::GetBTreeRoot(db_), 0u);
}

TEST_F(Records, SoundAsPagesHaveNoPrefix) {
  VKdbase::SoundDirectory directory{};
  Basics::ClearError();
  EXPECT_FALSE(VKdbase::GetSoundDirectory(db_, directory));
  EXPECT_EQ(Basics::ErrorCode(), 0);
  directory[0] = 3;
  ASSERT_TRUE(VKdbase::SetSoundDirectory(db_, directory));
  VKdbase::SoundPage page{};
  page[0] = 7;
  EXPECT_EQ(VKdbase::AddSoundPage(db_, page), 75u + 4097);
  directory[1] = 0x42;
  ASSERT_TRUE(VKdbase::SetSoundDirectory(db_, directory));  // in place
  ASSERT_TRUE(VKdbase::Close(*db_));
  std::string b = ReadFile(path_);
  ASSERT_EQ(b.size(), 75u + 4097 + 8195);
  EXPECT_EQ(Word32(b, 71), 75u);
  EXPECT_EQ(b[75], 3);
  EXPECT_EQ(b[76], 0x42);
  EXPECT_EQ(b[75 + 4097], 7);
  *db_ = VKdbase::Open(path_);
  VKdbase::SoundDirectory d2{};
  ASSERT_TRUE(VKdbase::GetSoundDirectory(db_, d2));
  EXPECT_EQ(d2, directory);
  VKdbase::SoundPage p2{};
  ASSERT_TRUE(VKdbase::GetSoundPage(db_, 75 + 4097, p2));
  EXPECT_EQ(p2, page);
  EXPECT_FALSE(VKdbase::GetSoundPage(db_, 75 + 4098, p2));
  EXPECT_EQ(Basics::ErrorCode(), -59);
  EXPECT_FALSE(VKdbase::SetSoundPage(db_, 10, p2));
  EXPECT_EQ(Basics::ErrorCode(), -59);
}

TEST(SoundDirectory, AVersion130FileHasNoPlaceForIt) {
  Folder dir;
  std::string path = dir / "v130.vdb";
  ASSERT_EQ(Shell(Oracle() + " build 130 " + path), 0);
  std::string before = ReadFile(path);
  Db db(VKdbase::Open(path));
  VKdbase::SoundDirectory directory{};
  Basics::ClearError();
  EXPECT_FALSE(VKdbase::SetSoundDirectory(db, directory));
  EXPECT_EQ(Basics::ErrorCode(), 0);
  ASSERT_TRUE(VKdbase::Close(*db));
  EXPECT_EQ(ReadFile(path), before);
}

TEST(PagedFile, PagesLoadOnDemandAndSizeFollowsWrites) {
  Folder dir;
  std::string path = dir / "p.bin";
  WriteFile(path, std::string(1500000, 'a'));
  platform::File file;
  ASSERT_TRUE(file.Open(path, platform::OpenMode::ReadWrite));
  auto pf = RandomFile::Open(file, path);
  EXPECT_EQ(RandomFile::Size(*pf), 1500000u);
  EXPECT_EQ(pf->highestPage, -1);
  char buffer[40];
  ASSERT_TRUE(RandomFile::ReadAt(*pf, 999990, buffer, 20));  // spans pages 0 and 1
  EXPECT_EQ(std::string(buffer, 20), std::string(20, 'a'));
  EXPECT_EQ(pf->highestPage, 1);
  EXPECT_EQ(pf->pages[1]->length, 500000u);
  RandomFile::SetPosition(*pf, 1500000);
  ASSERT_TRUE(RandomFile::Write(*pf, "0123456789012345678901234567890123456", 38));
  EXPECT_EQ(RandomFile::Size(*pf), 1500038u);
  TextRec* text = Text::FromString("abc");
  RandomFile::SetPosition(*pf, 2999999);  // the text and its 0 byte cross into page 3
  ASSERT_TRUE(RandomFile::WriteText(*pf, text));
  EXPECT_EQ(pf->pages[3]->length, 3u);
  RandomFile::SetPosition(*pf, 2999999);
  ASSERT_TRUE(RandomFile::ReadText(*pf, text, 10));
  EXPECT_EQ(Text::View(text), "abc");
  RandomFile::SetPosition(*pf, 0);
  EXPECT_FALSE(RandomFile::ReadText(*pf, text, 10));  // no 0 byte within 10
  Text::Dispose(text);
  // The state check sees a page marked changed without a changed block.
  EXPECT_TRUE(RandomFile::StateSound(*pf));
  pf->pages[0]->changed = true;
  EXPECT_FALSE(RandomFile::StateSound(*pf));
  pf->pages[0]->changed = false;
  ASSERT_TRUE(RandomFile::Close(pf));
  std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), 3000003u);
  EXPECT_EQ(bytes.substr(1500000, 4), "0123");
  EXPECT_EQ(bytes[1500038], '\0');
  EXPECT_EQ(bytes.substr(2999999, 4), std::string("abc\0", 4));
}

// Page memory released by one file is taken again by the next: beyond its
// file's bytes a page still reads as zero, and bytes written past the end
// leave zeros between, not the bytes of the file before.
TEST(PagedFile, MemoryTakenAgainIsZeroBeyondTheFile) {
  Folder dir;
  const std::string first = dir / "first.bin", second = dir / "second.bin";
  WriteFile(first, std::string(3000000, 'x'));
  WriteFile(second, std::string(10, 'b'));
  {
    platform::File file;
    ASSERT_TRUE(file.Open(first, platform::OpenMode::ReadWrite));
    auto pf = RandomFile::Open(file, first);
    char c;
    for (uint32_t at : {0u, 1000000u, 2000000u, 2999999u}) ASSERT_TRUE(RandomFile::ReadAt(*pf, at, &c, 1));
    ASSERT_TRUE(RandomFile::Close(pf));
  }
  platform::File file;
  ASSERT_TRUE(file.Open(second, platform::OpenMode::ReadWrite));
  auto pf = RandomFile::Open(file, second);
  char read[20];
  ASSERT_TRUE(RandomFile::ReadAt(*pf, 5, read, 20));
  EXPECT_EQ(std::string(read, 20), std::string(5, 'b') + std::string(15, '\0'));
  ASSERT_TRUE(RandomFile::ReadAt(*pf, 1999990, read, 20));  // pages past the file's end
  EXPECT_EQ(std::string(read, 20), std::string(20, '\0'));
  ASSERT_TRUE(RandomFile::WriteAt(*pf, 100, "Z", 1));
  ASSERT_TRUE(RandomFile::WriteAt(*pf, 1000100, "Y", 1));
  ASSERT_TRUE(RandomFile::Close(pf));
  std::string expected = std::string(10, 'b') + std::string(90, '\0') + "Z";
  expected += std::string(1000100 - expected.size(), '\0') + "Y";
  EXPECT_EQ(ReadFile(second), expected);
}

}  // namespace
