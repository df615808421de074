// The name index: key order and upper-casing, finding names, splits and
// merges at the sizes where they happen, alias keys, iteration with
// cursors, and long random sequences of insertions and deletions checked
// against a sorted list after every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Text.h"
#include "foundation/LittleEndian.h"
#include "modelstore/VKbtree.h"
#include "modelstore/VKbtreeInt.h"
#include "modelstore/VKdbase.h"
#include "ModelTest.h"

namespace {

using namespace modeltest;

class NameIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "m.vdb";
    *db_ = VKdbase::Create(path_);
    ASSERT_NE(db_, 0u);
    index_ = VKbtree::New(db_);
    Basics::ClearError();
  }
  void TearDown() override {
    if (index_) {
      if (!damaged_) ExpectSoundModel(db_, index_.get());
      EXPECT_TRUE(VKbtree::Close(index_));
    }
  }

  // A new node with one text; the text record's position.
  uint32_t AddNamed(const std::string& text, uint32_t language = 0, NodeId* node = nullptr) {
    NodeId n = VKdbase::AddNode(db_, Node(1));
    EXPECT_NE(n, 0u);
    TextHeader h;
    h.node = n;
    h.kind = language != 0 ? 3 : 1;
    h.language = language;
    uint32_t position = VKdbase::AddText(db_, h, text);
    EXPECT_NE(position, 0u);
    NodeRecord r;
    EXPECT_TRUE(VKdbase::GetNode(db_, n, r));
    r.firstText = position;
    EXPECT_TRUE(VKdbase::SetNode(db_, n, r));
    if (node != nullptr) *node = n;
    return position;
  }

  // An alias node standing for (model identifier, node).
  NodeId AddAlias(uint32_t modelId, NodeId target) {
    NodeRecord r = Node(0x9, modelId);
    r.firstText = target;
    return VKdbase::AddNode(db_, r);
  }

  NodeId TextNode(uint32_t record) { return VKdbase::GetTextNode(db_, record); }

  // Named nodes with long texts up to the end position given (each takes
  // a 30-byte node record and a text record of the text's length + 16).
  void PadTo(uint32_t end) {
    VKdbase::HeaderInfo info;
    for (;;) {
      ASSERT_TRUE(VKdbase::GetHeaderInfo(db_, info));
      ASSERT_LE(info.end + 46, end);
      uint32_t room = end - info.end - 46;
      if (room <= 60000) {
        AddNamed(std::string(room, 'p'));
        break;
      }
      AddNamed(std::string(room - 60000 > 100 ? 60000 : 50000, 'p'));
    }
    ASSERT_TRUE(VKdbase::GetHeaderInfo(db_, info));
    ASSERT_EQ(info.end, end);
  }

  std::vector<uint32_t> Iterate() {
    std::vector<uint32_t> words;
    NameCursor cursor;
    for (uint32_t w = VKbtree::First(*index_, cursor); w != 0; w = VKbtree::Next(*index_, cursor)) {
      words.push_back(w);
    }
    return words;
  }

  VKbtree::CheckReport Check(std::vector<VKbtree::KeyEntry>* keys = nullptr) {
    VKbtree::CheckReport r = VKbtree::Check(*index_, keys);
    for (const std::string& p : r.problems) ADD_FAILURE() << p;
    return r;
  }

  Folder dir_;
  std::string path_;
  Db db_;
  std::unique_ptr<NameIndex> index_;
  bool damaged_ = false;  // the test damaged the file on purpose
};

// The key of a text: the fixed Windows-1252 upper-casing, the byte after a
// UTF-8 lead byte left alone, cut to 12 characters; the same as the
// foundation's upper-casing of texts for every byte.
TEST(NameKeys, UpperCasingAndCutting) {
  struct Case {
    std::string text, key;
  } cases[] = {
      {"robert", "ROBERT"},
      {"\xE9t\xE9", "\xC9T\xC9"},                   // é -> É
      {"\x9C\x9A\xFF", "\x8C\x8A\x9F"},             // œ š ÿ -> Œ Š Ÿ
      {"\xDF\xB5", "\xDF\xB5"},                     // ß and µ have no one-byte capital
      {"\xC3\xA9x", "\xC3\xA9X"},                   // UTF-8 é: both bytes kept
      {"abcdefghijklmnop", "ABCDEFGHIJKL"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(VKbtree::KeyOf(c.text), c.key) << c.text;
  std::mt19937 random(7);
  for (int i = 0; i < 2000; ++i) {
    std::string s(1 + random() % 20, ' ');
    for (char& ch : s) ch = static_cast<char>(1 + random() % 255);
    Text::Holder t(Text::FromString(s));
    Text::UpperCase(t.get());
    std::string upper;
    VKbtree::UpperCase(s, upper);
    ASSERT_EQ(upper, Text::ToString(t.get()));
  }
  // Texts of 0 to 40 bytes, around the 16 and 32 upper-cased at once:
  // mostly ASCII, now and then a byte from 0x80 up or a 0 byte (the text
  // ends there).
  for (int i = 0; i < 4000; ++i) {
    std::string s(random() % 41, ' ');
    for (char& ch : s) {
      const uint32_t r = random() % 64;
      ch = r == 0 ? static_cast<char>(128 + random() % 128) : r == 1 ? '\0' : static_cast<char>(' ' + random() % 95);
    }
    Text::Holder t(Text::FromString(s));
    Text::UpperCase(t.get());
    std::string upper;
    VKbtree::UpperCase(s, upper);
    ASSERT_EQ(upper, Text::ToString(t.get()));
  }
}

TEST(NameKeys, AliasNameForm) {
  EXPECT_EQ(VKbtree::AliasName(0x72F758B1, 0x4B), "72F758B1.4B");
  EXPECT_EQ(VKbtree::AliasName(0, 0x3FFFFFF0), "0.3FFFFFF0");
}

TEST_F(NameIndexTest, FindsByFullTextIgnoringCase) {
  NodeId a, b, c, d;
  AddNamed("Thermodynamics", 0, &a);   // equal in 12 characters ...
  uint32_t tb = AddNamed("THERMODYNAMICAL", 0, &b);  // ... to this one
  AddNamed("heat", 0, &c);
  AddNamed("heat", 300, &d);           // the same text in a language
  Check();
  EXPECT_EQ(VKbtree::Find(*index_, "thermodynamics", 0), 0u) << "not indexed yet";
  for (uint32_t t = VKdbase::FirstNode(db_); t != 0; t = VKdbase::NextNode(db_, t)) {
    NodeRecord r;
    ASSERT_TRUE(VKdbase::GetNode(db_, t, r));
    TextHeader h;
    std::string text;
    ASSERT_TRUE(VKdbase::GetText(db_, r.firstText, h, text));
    ASSERT_TRUE(VKbtree::Insert(*index_, text, r.firstText));
  }
  EXPECT_EQ(VKbtree::Find(*index_, "thermodynamics", 0), a);
  EXPECT_EQ(VKbtree::Find(*index_, "Thermodynamical", 0), b);
  EXPECT_EQ(VKbtree::Find(*index_, "Thermodynamic", 0), 0u);
  EXPECT_EQ(VKbtree::Find(*index_, "HEAT", 0), c);
  EXPECT_EQ(VKbtree::Find(*index_, "heat", 300), d);
  EXPECT_EQ(VKbtree::Find(*index_, "heat", 301), 0u);
  EXPECT_EQ(VKbtree::Find(*index_, "", 0), 0u);
  // FindCount gives up after n equal keys: the language-300 text was
  // entered last, so it is the first of the two equal keys.
  EXPECT_EQ(VKbtree::FindCount(*index_, "heat", 0, 1), 0u);
  EXPECT_EQ(VKbtree::FindCount(*index_, "heat", 0, 2), c);
  EXPECT_FALSE(Basics::Failed());
  EXPECT_TRUE(VKbtree::Delete(*index_, "thermodynamical", tb));
  EXPECT_FALSE(VKbtree::Delete(*index_, "thermodynamical", tb)) << "already gone";
  EXPECT_FALSE(Basics::Failed());
  EXPECT_EQ(VKbtree::Find(*index_, "Thermodynamical", 0), 0u);
  EXPECT_EQ(VKbtree::Find(*index_, "thermodynamics", 0), a);
  Check();
}

// Order of keys: full upper-cased texts, bytes unsigned; Windows-1252
// capitals sort by their codes, not by any locale's rules.
TEST_F(NameIndexTest, IterationOrderIsByteOrderOfUpperCasedTexts) {
  std::vector<std::string> names = {"zebra", "Apple", "\xE9lan", "apple pie", "Zz",
                                    "1st",   "_x",    "~",      "\x80uro",   "abcdefghijklmZ",
                                    "abcdefghijklmA", "abcdefghijkl"};
  std::vector<std::pair<std::string, uint32_t>> expected;
  for (const std::string& n : names) {
    uint32_t t = AddNamed(n);
    ASSERT_TRUE(VKbtree::Insert(*index_, n, t));
    std::string upper;
    VKbtree::UpperCase(n, upper);
    expected.emplace_back(upper, t);
  }
  std::stable_sort(expected.begin(), expected.end(),
                   [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<uint32_t> words;
  for (auto& e : expected) words.push_back(e.second);
  EXPECT_EQ(Iterate(), words);
  EXPECT_EQ(expected.front().first, "1ST");
  EXPECT_EQ(expected.back().first, "\xC9LAN");  // É (0xC9) after ~ (0x7E) and € (0x80)
}

// The 99th key of a leaf splits it 50 / 49 and the new root's key is the
// left leaf's last key; deleting down to 39 keys next to a leaf of 40
// merges them into the right one; the last key's deletion empties the tree.
TEST_F(NameIndexTest, SplitMergeAndEmptying) {
  std::vector<uint32_t> texts;
  for (int i = 0; i < 99; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "k%03d", i);
    texts.push_back(AddNamed(name));
    ASSERT_TRUE(VKbtree::Insert(*index_, name, texts.back()));
    if (i == 97) {
      std::vector<VKbtree::KeyEntry> keys;
      VKbtree::CheckReport r = Check(&keys);
      EXPECT_EQ(r.leaves, 1u);
      EXPECT_EQ(r.keys, 98u);
    }
  }
  ASSERT_TRUE(VKbtree::FlushNodes(*index_));
  uint32_t root = VKdbase::GetBTreeRoot(db_);
  VKdbase::BNodeBody body;
  ASSERT_TRUE(VKdbase::GetBNode(db_, root, body));
  using LittleEndian::Get16;
  using LittleEndian::Get32;
  EXPECT_EQ(Get16(body.data() + 8), 2u) << "level";
  EXPECT_EQ(Get16(body.data() + 10), 1u) << "keys";
  EXPECT_EQ(std::string(reinterpret_cast<char*>(body.data() + 12)), "K049");
  EXPECT_EQ(Get32(body.data() + 12 + 13), texts[49]);
  uint32_t left = Get32(body.data() + 1695), right = Get32(body.data() + 1699);
  VKdbase::BNodeBody l, r;
  ASSERT_TRUE(VKdbase::GetBNode(db_, left, l));
  ASSERT_TRUE(VKdbase::GetBNode(db_, right, r));
  EXPECT_EQ(Get16(l.data() + 10), 50u);
  EXPECT_EQ(Get16(r.data() + 10), 49u);
  EXPECT_EQ(Get32(l.data() + 4), right) << "next";
  EXPECT_EQ(Get32(r.data()), root) << "parent";
  Check();

  // Left 50 -> 39 keys while the right holds 40: the left one merges into
  // the right one, which becomes the root's only child and then the root.
  for (int i = 98; i >= 90; --i) {
    char name[16];
    std::snprintf(name, sizeof name, "k%03d", i);
    ASSERT_TRUE(VKbtree::Delete(*index_, name, texts[i]));
  }
  Check();
  for (int i = 0; i < 10; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "k%03d", i);
    ASSERT_TRUE(VKbtree::Delete(*index_, name, texts[i]));
  }
  ASSERT_TRUE(VKbtree::FlushNodes(*index_));
  ASSERT_TRUE(VKdbase::GetBNode(db_, right, r));
  EXPECT_EQ(Get16(r.data() + 10), 40u);
  ASSERT_TRUE(VKdbase::GetBNode(db_, left, l));
  EXPECT_EQ(Get16(l.data() + 10), 40u);
  char name[16];
  std::snprintf(name, sizeof name, "k%03d", 10);
  ASSERT_TRUE(VKbtree::Delete(*index_, name, texts[10]));  // 39 keys left
  VKbtree::CheckReport report = Check();
  EXPECT_EQ(report.leaves, 1u);
  EXPECT_EQ(report.keys, 79u);
  EXPECT_EQ(VKdbase::GetBTreeRoot(db_), right);
  EXPECT_FALSE(VKdbase::IsValidPosition(db_, left)) << "the emptied leaf is freed";
  EXPECT_FALSE(VKdbase::IsValidPosition(db_, root));
  for (int i = 11; i < 90; ++i) {
    std::snprintf(name, sizeof name, "k%03d", i);
    ASSERT_TRUE(VKbtree::Delete(*index_, name, texts[i]));
  }
  EXPECT_EQ(VKdbase::GetBTreeRoot(db_), 0u);
  EXPECT_EQ(Iterate(), std::vector<uint32_t>{});
  Check();
}

// Alias keys: found by their full alias names although many agree in
// their first 12 characters, and skipped by the iteration.
TEST_F(NameIndexTest, AliasKeys) {
  const uint32_t model = 0x72F758B1;
  std::vector<NodeId> aliases;
  for (NodeId target : {0x100u, 0x101u, 0x1FFu, 0x10000u, 0x100A0u}) {
    aliases.push_back(AddAlias(model, target));
    ASSERT_TRUE(VKbtree::InsertAlias(*index_, VKbtree::AliasName(model, target), aliases.back()));
  }
  uint32_t plain = AddNamed("72F758B1.100 is a name");
  ASSERT_TRUE(VKbtree::Insert(*index_, "72F758B1.100 is a name", plain));
  Check();
  const NodeId targets[] = {0x100u, 0x101u, 0x1FFu, 0x10000u, 0x100A0u};
  for (size_t i = 0; i < aliases.size(); ++i) {
    std::string alias = VKbtree::AliasName(model, targets[i]);
    NameCursor cursor;
    EXPECT_EQ(VKbtree::FindAlias(*index_, alias, cursor), aliases[i]) << alias;
    EXPECT_EQ(VKbtree::FindAlias(*index_, alias, cursor), 0u) << "only one";
    EXPECT_EQ(VKbtree::Find(*index_, alias, 0), aliases[i]);
  }
  NameCursor none;
  EXPECT_EQ(VKbtree::FindAlias(*index_, VKbtree::AliasName(model, 0x102), none), 0u);
  // A name that is not the node's alias name is refused.
  EXPECT_FALSE(VKbtree::InsertAlias(*index_, "72F758B1.999", aliases[0]));
  EXPECT_EQ(Basics::ErrorCode(), -59);
  Basics::ClearError();
  EXPECT_EQ(Iterate(), std::vector<uint32_t>{plain});
  NameCursor c;
  EXPECT_EQ(VKbtree::FindFirst(*index_, "72f758b1.1", c), plain);
  EXPECT_TRUE(VKbtree::DeleteAlias(*index_, VKbtree::AliasName(model, 0x101), aliases[1]));
  NameCursor gone;
  EXPECT_EQ(VKbtree::FindAlias(*index_, VKbtree::AliasName(model, 0x101), gone), 0u);
  std::vector<VKbtree::KeyEntry> keys;
  VKbtree::CheckReport r = Check(&keys);
  EXPECT_EQ(r.aliases, 4u);
  EXPECT_EQ(r.keys, 5u);
}

TEST_F(NameIndexTest, PrefixSearch) {
  std::vector<std::string> names = {"car", "Cart", "carton", "cartographer's map", "cat", "ca"};
  std::map<std::string, uint32_t> at;
  for (const std::string& n : names) {
    at[n] = AddNamed(n);
    ASSERT_TRUE(VKbtree::Insert(*index_, n, at[n]));
  }
  struct Case {
    std::string prefix;
    std::vector<std::string> expected;  // keys from FindFirst on that begin with the prefix
  } cases[] = {
      {"CAR", {"car", "Cart", "cartographer's map", "carton"}},
      {"cart", {"Cart", "cartographer's map", "carton"}},
      {"cartographer", {"cartographer's map"}},        // longer than a key
      {"cartographer's", {"cartographer's map"}},
      {"cartographer's mat", {}},
      {"cb", {}},
      {"", {"ca", "car", "Cart", "cartographer's map", "carton", "cat"}},
  };
  for (const Case& c : cases) {
    std::string upper;
    VKbtree::UpperCase(c.prefix, upper);
    std::vector<uint32_t> got, want;
    NameCursor cursor;
    for (uint32_t w = VKbtree::FindFirst(*index_, c.prefix, cursor); w != 0; w = VKbtree::Next(*index_, cursor)) {
      TextHeader h;
      std::string text, u;
      ASSERT_TRUE(VKdbase::GetText(db_, w, h, text));
      VKbtree::UpperCase(text, u);
      if (u.compare(0, upper.size(), upper) != 0) break;
      got.push_back(w);
    }
    for (const std::string& n : c.expected) want.push_back(at[n]);
    EXPECT_EQ(got, want) << c.prefix;
  }
}

// Two cursors over one index do not disturb each other, and a cursor
// whose key is deleted under it goes on with the key after it.
TEST_F(NameIndexTest, CursorsAreIndependentAndSurviveChanges) {
  std::vector<uint32_t> t;
  for (int i = 0; i < 300; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "name number %04d", i);
    t.push_back(AddNamed(name));
    ASSERT_TRUE(VKbtree::Insert(*index_, name, t.back()));
  }
  NameCursor a, b;
  EXPECT_EQ(VKbtree::First(*index_, a), t[0]);
  EXPECT_EQ(VKbtree::FindFirst(*index_, "NAME NUMBER 0150", b), t[150]);
  EXPECT_EQ(VKbtree::Next(*index_, a), t[1]);
  EXPECT_EQ(VKbtree::Next(*index_, b), t[151]);
  // Delete a's current key and its successor, insert one before it.
  ASSERT_TRUE(VKbtree::Delete(*index_, "name number 0001", t[1]));
  ASSERT_TRUE(VKbtree::Delete(*index_, "name number 0002", t[2]));
  EXPECT_EQ(VKbtree::Next(*index_, a), t[3]);
  EXPECT_EQ(VKbtree::Next(*index_, b), t[152]);
  // Deleting many keys around b (merging its leaf away) keeps it going.
  for (int i = 100; i < 250; ++i) {
    if (i == 152) continue;
    char name[32];
    std::snprintf(name, sizeof name, "name number %04d", i);
    ASSERT_TRUE(VKbtree::Delete(*index_, name, t[i]));
  }
  EXPECT_EQ(VKbtree::Next(*index_, b), t[250]);
  EXPECT_EQ(VKbtree::Next(*index_, a), t[4]);
  Check();
}

// Operations on a read-only model or a closed one fail with their codes.
TEST_F(NameIndexTest, ReadOnlyAndClosed) {
  uint32_t t = AddNamed("kept");
  ASSERT_TRUE(VKbtree::Insert(*index_, "kept", t));
  VKdbase::SetReadOnly(db_);
  EXPECT_FALSE(VKbtree::Insert(*index_, "other", t));
  EXPECT_EQ(Basics::ErrorCode(), -55);
  Basics::ClearError();
  EXPECT_FALSE(VKbtree::Delete(*index_, "kept", t));
  EXPECT_EQ(Basics::ErrorCode(), -55);
  Basics::ClearError();
  EXPECT_NE(VKbtree::Find(*index_, "kept", 0), 0u);
  std::unique_ptr<NameIndex> stale = VKbtree::New(0x12345);
  EXPECT_EQ(VKbtree::Find(*stale, "kept", 0), 0u);
  EXPECT_EQ(Basics::ErrorCode(), -58);
  Basics::ClearError();
}

// What callers keep of a lookup is checked by the index and its change
// count; an index made after another was freed (often at the same address)
// never shows a count the other one had, before or after changes.
TEST_F(NameIndexTest, IndexesMadeOneAfterAnotherNeverShareAChangeCount) {
  std::vector<uint64_t> seen{index_->changes};
  ASSERT_TRUE(VKbtree::Insert(*index_, "kept", AddNamed("kept")));
  seen.push_back(index_->changes);
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<NameIndex> next = VKbtree::New(db_);  // freed at the end of the step
    seen.push_back(next->changes);
  }
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

// Searches read tree nodes and texts in place in the file's pages; a node or
// text that runs over the boundary of two pages (1,000,000 bytes) is read
// all the same, and freed or foreign records are refused.
TEST_F(NameIndexTest, InPlaceReadsAcrossAPageBoundary) {
  std::vector<uint32_t> texts;
  for (int i = 0; i < 150; ++i) texts.push_back(AddNamed("boundary name " + std::to_string(1000 + i)));
  // Pad the file with long texts so that the first tree node, made by the
  // first insertion, begins 1,000 bytes before the page boundary.
  ASSERT_NO_FATAL_FAILURE(PadTo(999000));
  for (int i = 0; i < 150; ++i) {
    ASSERT_TRUE(VKbtree::Insert(*index_, "boundary name " + std::to_string(1000 + i), texts[i]));
  }
  ASSERT_TRUE(VKbtree::FlushNodes(*index_));
  for (int i = 0; i < 150; ++i) {
    ASSERT_EQ(VKbtree::Find(*index_, "BOUNDARY NAME " + std::to_string(1000 + i), 0), TextNode(texts[i]));
  }
  VKdbase::BNodeBody copy, spare;
  const uint8_t* view = VKdbase::ViewBNode(db_, 999000, spare);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view, spare.data()) << "the node runs over the boundary";
  ASSERT_TRUE(VKdbase::GetBNode(db_, 999000, copy));
  EXPECT_TRUE(std::equal(copy.begin(), copy.end(), view));
  // A text across the boundary.
  ASSERT_NO_FATAL_FAILURE(PadTo(2000000 - 40));
  uint32_t across = AddNamed("across the page boundary");
  ASSERT_LT(across, 2000000u);
  TextHeader h1, h2;
  std::string s1;
  std::string_view s2;
  ASSERT_TRUE(VKdbase::GetText(db_, across, h1, s1));
  ASSERT_TRUE(VKdbase::ViewText(db_, across, h2, s2));
  EXPECT_EQ(s2, s1);
  EXPECT_EQ(h2.node, h1.node);
  EXPECT_EQ(h2.size, h1.size);
  // Refused: a node record read as a tree node, a freed text.
  damaged_ = true;
  EXPECT_EQ(VKdbase::ViewBNode(db_, TextNode(texts[0]), spare), nullptr);
  EXPECT_EQ(Basics::ErrorCode(), -61);
  Basics::ClearError();
  ASSERT_TRUE(VKdbase::DeleteText(db_, texts[0]));
  EXPECT_FALSE(VKdbase::ViewText(db_, texts[0], h2, s2));
  EXPECT_EQ(Basics::ErrorCode(), -59);
  Basics::ClearError();
}

// The soundness a changed node is held to in checked builds: each damage
// of a node is told from a sound one.
TEST(NameIndexNode, NodeSoundTellsDamagedNodes) {
  using namespace VKbtree;
  auto node = [](uint32_t level, std::vector<std::string> keys) {
    VKdbase::BNodeBody body{};
    SetLevel(body.data(), level);
    SetCount(body.data(), static_cast<uint32_t>(keys.size()));
    for (uint32_t i = 1; i <= keys.size(); ++i) {
      std::memcpy(SlotAt(body.data(), i), keys[i - 1].data(), std::min<size_t>(keys[i - 1].size(), kKeyLength));
    }
    return body;
  };
  std::vector<std::string> full;
  for (uint32_t i = 0; i < kSplitAt; ++i) full.push_back("K" + std::to_string(100 + i));
  const std::vector<std::string> split(full.begin(), full.begin() + kMaxKeys);
  struct Case {
    const char* what;
    VKdbase::BNodeBody body;
    uint32_t most;
    bool sound;
  } cases[] = {
      {"leaf in order", node(1, {"ALPHA", "ALPHABET", "BETA", "BETA"}), kMaxKeys, true},
      {"empty rightmost", node(2, {}), kMaxKeys, true},
      {"full at rest", node(1, split), kMaxKeys, true},
      {"one past the split, before it", node(1, full), kSplitAt, true},
      {"one past the split, at rest", node(1, full), kMaxKeys, false},
      {"level 0", node(0, {"A"}), kMaxKeys, false},
      {"too deep", node(kMaxDepth + 1, {"A"}), kMaxKeys, false},
      {"keys descending", node(1, {"ALPHA", "BETA", "ALPHABET"}), kMaxKeys, false},
      {"a prefix after its longer key", node(1, {"ALPHABET", "ALPHA"}), kMaxKeys, false},
  };
  for (const Case& c : cases) EXPECT_EQ(NodeSound(c.body.data(), c.most), c.sound) << c.what;
}

// A damaged tree gives errors, never reads beyond a node: a key count too
// large for the node, a child that is not a tree node.
TEST_F(NameIndexTest, DamagedNodesAreRefused) {
  std::vector<uint32_t> texts;
  for (int i = 0; i < 120; ++i) {
    std::string name = "damaged " + std::to_string(100 + i);
    texts.push_back(AddNamed(name));
    ASSERT_TRUE(VKbtree::Insert(*index_, name, texts.back()));
  }
  ASSERT_TRUE(VKbtree::Close(index_));
  uint32_t root = VKdbase::GetBTreeRoot(db_);
  ASSERT_TRUE(VKdbase::Close(*db_));
  const std::string good = ReadFile(path_);
  struct Case {
    const char* what;
    size_t at;       // offset from the root record
    std::string bytes;
  } cases[] = {
      {"key count", 10 + 10, std::string("\xFF\xFF", 2)},
      {"first child", 10 + 1695, std::string("\x4B\x00\x00\x00", 4)},  // the first node record
      {"level", 10 + 8, std::string("\x00\x00", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = good;
    bad.replace(root + c.at, c.bytes.size(), c.bytes);
    WriteFile(path_, bad);
    *db_ = VKdbase::Open(path_);
    ASSERT_NE(db_, 0u);
    index_ = VKbtree::New(db_);
    Basics::ClearError();
    EXPECT_EQ(VKbtree::Find(*index_, "damaged 100", 0), 0u);
    EXPECT_EQ(Basics::ErrorCode(), -61);
    Basics::ClearError();
    EXPECT_FALSE(VKbtree::Insert(*index_, "damaged 100", texts[0]));
    EXPECT_EQ(Basics::ErrorCode(), -61);
    Basics::ClearError();
    EXPECT_FALSE(VKbtree::Check(*index_).Sound());
    ASSERT_TRUE(VKbtree::Close(index_));
    ASSERT_TRUE(VKdbase::Close(*db_));
  }
}

// ------------------------------------------------------------ random runs

// A sorted reference of the keys: (full upper-cased text, word), a new key
// going in front of keys with an equal text.
struct Reference {
  struct Key {
    std::string text;
    int64_t order;  // minus the insertion number: newer keys first
    uint32_t word;
    bool operator<(const Key& o) const {
      return text != o.text ? text < o.text : order < o.order;
    }
  };
  std::set<Key> keys;
  std::unordered_map<uint32_t, int64_t> orders;
  int64_t inserted = 0;

  void Insert(const std::string& upper, uint32_t word) {
    keys.insert({upper, -++inserted, word});
    orders[word] = -inserted;
  }
  void Erase(const std::string& upper, uint32_t word) {
    ASSERT_EQ(keys.erase({upper, orders[word], word}), 1u);
    orders.erase(word);
  }
  // The n keys from the one at place i.
  std::vector<Key> Run(size_t i, size_t n) const {
    auto at = keys.begin();
    std::advance(at, i);
    std::vector<Key> out;
    for (; at != keys.end() && out.size() < n; ++at) out.push_back(*at);
    return out;
  }
};

class RandomNames : public NameIndexTest {
 protected:
  // Names that collide: short ones from a small alphabet, long ones equal
  // in their first 12 characters, case variants, Windows-1252 letters.
  std::string RandomName() {
    static const char* stems[] = {"abcdefghijkl", "ABCDEFGHIJKL", "same prefix ", "\xE9t\xE9"};
    std::string s;
    switch (random_() % 4) {
      case 0:
        s = stems[random_() % 4];
        for (int i = random_() % 4; i > 0; --i) s += "xyXY\xE9"[random_() % 5];
        break;
      case 1:
        for (int i = 1 + random_() % 3; i > 0; --i) s += "aBb"[random_() % 3];
        break;
      default:
        for (int i = 1 + random_() % 16; i > 0; --i) s += static_cast<char>('a' + random_() % 26);
    }
    return s;
  }

  struct Entry {
    std::string text;
    uint32_t word;
    bool alias;
  };

  void InsertOne() {
    Entry e;
    if (random_() % 8 == 0) {
      NodeId target = 0x10000 + random_() % 4096;
      e.text = VKbtree::AliasName(0x72F758B1, target);
      NodeId alias = AddAlias(0x72F758B1, target);
      e.word = alias + VKdbase::kAliasBase;
      e.alias = true;
      ASSERT_TRUE(VKbtree::InsertAlias(*index_, e.text, alias));
    } else {
      e.text = RandomName();
      e.word = AddNamed(e.text);
      e.alias = false;
      ASSERT_TRUE(VKbtree::Insert(*index_, e.text, e.word));
    }
    Enter(e);
  }

  // Inserts a name of a new node into the index and the reference.
  void InsertNamed(const std::string& text) {
    Entry e{text, AddNamed(text), false};
    ASSERT_TRUE(VKbtree::Insert(*index_, e.text, e.word));
    Enter(e);
  }

  // Records an entry the index holds now in the reference and the live set.
  void Enter(const Entry& e) {
    std::string upper;
    VKbtree::UpperCase(e.text, upper);
    reference_.Insert(upper, e.word);
    Keep(e);
  }

  void Keep(const Entry& e) {
    at_[e.word] = live_.size();
    live_.push_back(e);
  }

  Entry Take(size_t i) {
    Entry e = live_[i];
    live_[i] = live_.back();
    at_[live_[i].word] = i;
    live_.pop_back();
    at_.erase(e.word);
    return e;
  }

  void DeleteOne() {
    Entry e = Take(random_() % live_.size());
    if (e.alias) {
      ASSERT_TRUE(VKbtree::DeleteAlias(*index_, e.text, e.word - VKdbase::kAliasBase));
    } else {
      ASSERT_TRUE(VKbtree::Delete(*index_, e.text, e.word));
    }
    std::string upper;
    VKbtree::UpperCase(e.text, upper);
    reference_.Erase(upper, e.word);
  }

  // Deletes a run of keys that follow each other in the index, so that
  // whole leaves empty out at any place, also the first and last children
  // of inner nodes.
  void DeleteRun(size_t n) {
    if (reference_.keys.empty()) return;
    for (const Reference::Key& key : reference_.Run(random_() % reference_.keys.size(), n)) {
      auto at = at_.find(key.word);
      ASSERT_NE(at, at_.end());
      Entry e = Take(at->second);
      if (e.alias) {
        ASSERT_TRUE(VKbtree::DeleteAlias(*index_, e.text, e.word - VKdbase::kAliasBase));
      } else {
        ASSERT_TRUE(VKbtree::Delete(*index_, e.text, e.word));
      }
      reference_.Erase(key.text, key.word);
    }
  }

  void Compare() {
    std::vector<VKbtree::KeyEntry> keys;
    VKbtree::CheckReport r = Check(&keys);
    ASSERT_TRUE(r.Sound());
    ASSERT_EQ(keys.size(), reference_.keys.size());
    size_t i = 0;
    for (const Reference::Key& key : reference_.keys) {
      ASSERT_EQ(keys[i].text, key.text) << i;
      ASSERT_EQ(keys[i].word, key.word) << i;
      ++i;
    }
  }

  void CompareIteration() {
    std::vector<uint32_t> words;
    for (const Reference::Key& k : reference_.keys) {
      if (k.word < VKdbase::kAliasBase) words.push_back(k.word);
    }
    ASSERT_EQ(Iterate(), words);
  }

  std::mt19937 random_{12345};
  Reference reference_;
  std::vector<Entry> live_;
  std::unordered_map<uint32_t, size_t> at_;  // word -> place in live_
};

// Small trees, checked after every step: splits and merges of leaves and
// of the root, the root growing and shrinking.
TEST_F(RandomNames, EveryStepAgainstSortedReference) {
  for (int step = 0; step < 2500; ++step) {
    bool growing = (step / 500) % 2 == 0;
    bool grow = live_.empty() || random_() % 10 < (growing ? 7u : 3u);
    if (grow) {
      ASSERT_NO_FATAL_FAILURE(InsertOne());
    } else {
      ASSERT_NO_FATAL_FAILURE(DeleteOne());
    }
    ASSERT_NO_FATAL_FAILURE(Compare()) << "step " << step;
  }
  ASSERT_NO_FATAL_FAILURE(CompareIteration());
  while (!live_.empty()) {
    ASSERT_NO_FATAL_FAILURE(DeleteOne());
    if (live_.size() % 7 == 0) {
      ASSERT_NO_FATAL_FAILURE(Compare());
    }
  }
  EXPECT_EQ(VKdbase::GetBTreeRoot(db_), 0u);
  ASSERT_NO_FATAL_FAILURE(Compare());
}

// Three levels: inner nodes split and merge; the cache is emptied only as
// it fills (the check between phases writes it back).
TEST_F(RandomNames, ThreeLevelsGrowAndEmpty) {
  while (live_.size() < 12000) ASSERT_NO_FATAL_FAILURE(InsertOne());
  VKbtree::CheckReport r = VKbtree::Check(*index_);
  EXPECT_EQ(r.levels, 3u);
  ASSERT_NO_FATAL_FAILURE(Compare());
  for (int round = 0; round < 8; ++round) {
    for (int i = 0; i < 1500; ++i) {
      uint32_t r = random_() % 100;
      if (r < 50) {
        ASSERT_NO_FATAL_FAILURE(InsertOne());
      } else if (r < 99) {
        ASSERT_NO_FATAL_FAILURE(DeleteOne());
      } else {
        ASSERT_NO_FATAL_FAILURE(DeleteRun(20 + random_() % 100));
      }
    }
    ASSERT_NO_FATAL_FAILURE(Compare());
  }
  ASSERT_NO_FATAL_FAILURE(CompareIteration());
  for (int round = 0; !live_.empty(); ++round) {
    for (int i = 0; i < 20 && !live_.empty(); ++i) {
      if (round % 2) {
        ASSERT_NO_FATAL_FAILURE(DeleteRun(1 + random_() % 150));
      } else {
        for (int j = 0; j < 60 && !live_.empty(); ++j) ASSERT_NO_FATAL_FAILURE(DeleteOne());
      }
    }
    ASSERT_NO_FATAL_FAILURE(Compare());
  }
  EXPECT_EQ(VKdbase::GetBTreeRoot(db_), 0u);
  ASSERT_NO_FATAL_FAILURE(Compare());
}

// Names entered in order fill leaves and inner nodes to 50 keys each (every
// split keeps 50 on the left), so thinning them out merges nodes all over
// the tree, first and last children of inner nodes included.
TEST_F(RandomNames, OrderedLoadThinnedOut) {
  for (int i = 0; i < 40000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "n%06d", i);
    InsertNamed(name);
    if (HasFatalFailure()) return;
  }
  VKbtree::CheckReport r = VKbtree::Check(*index_);
  EXPECT_EQ(r.levels, 3u);
  EXPECT_GE(r.nodes, 800u + 16u + 1u);
  for (int round = 0; !live_.empty(); ++round) {
    for (int i = 0; i < 4000 && !live_.empty(); ++i) {
      if (round % 3 == 2 && i % 50 == 0) {
        ASSERT_NO_FATAL_FAILURE(DeleteRun(1 + random_() % 200));
      } else {
        ASSERT_NO_FATAL_FAILURE(DeleteOne());
      }
    }
    ASSERT_NO_FATAL_FAILURE(Compare());
  }
  EXPECT_EQ(VKdbase::GetBTreeRoot(db_), 0u);
}

// Searches of an index that does not change go through the leaf
// directory once enough of them came in a row; they find exactly what the
// descent from the root finds (names that collide in their first 12
// characters, case variants, aliases, misses), and a change sends them
// back to the root until the directory is built anew.
class LeafDirectory : public RandomNames {
 protected:
  struct Answers {
    std::vector<NodeId> found;
    std::vector<uint32_t> first;  // FindFirst of each query's first 3 characters
    bool operator==(const Answers&) const = default;
  };

  void MakeQueries() {
    // Two searches a query (Find and FindFirst), fewer in all than the
    // directory waits for.
    for (int i = 0; i < 360; ++i) {
      const Entry& e = live_[random_() % live_.size()];
      std::string q = e.text;
      for (char& c : q) {
        if (random_() % 2 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      }
      queries_.push_back(q);
    }
    for (int i = 0; i < 100; ++i) queries_.push_back(RandomName() + (i % 2 ? "q" : ""));
    // Texts that share the key of a name (its first 12 characters) and
    // differ after them: the key's one slot does not decide alone.
    for (size_t i = 0; queries_.size() < 500 && i < 100000; ++i) {
      const Entry& e = live_[random_() % live_.size()];
      if (e.alias || e.text.size() < VKbtree::kKeyLength) continue;
      queries_.push_back(i % 2 ? e.text + "z" : e.text.substr(0, VKbtree::kKeyLength));
    }
    ASSERT_LT(2 * queries_.size(), VKbtree::kDirectoryAfter);
  }

  Answers Ask() {
    Answers a;
    for (const std::string& q : queries_) {
      a.found.push_back(VKbtree::Find(*index_, q, 0));
      NameCursor cursor;
      a.first.push_back(VKbtree::FindFirst(*index_, q.substr(0, 3), cursor));
    }
    EXPECT_EQ(Basics::ErrorCode(), 0);
    return a;
  }

  // What the reference says Find gives: the newest key of that text.
  NodeId Expected(const std::string& query) {
    std::string upper;
    VKbtree::UpperCase(query, upper);
    auto at = reference_.keys.lower_bound({upper, INT64_MIN, 0});
    if (at == reference_.keys.end() || at->text != upper) return 0;
    return at->word >= VKdbase::kAliasBase ? at->word - VKdbase::kAliasBase : TextNode(at->word);
  }

  const ::LeafDirectory& Directory() { return VKbtree::Inside(*index_).directory; }

  // The queries' answers by the descent from the root, as the reference
  // says, then searched again until the key table is built, and its answers
  // the same, query by query.
  void AskFromRootThenByTable(Answers& byTable) {
    const ::KeyTable& table = VKbtree::Inside(*index_).table;
    Answers fromRoot = Ask();
    for (size_t i = 0; i < queries_.size(); ++i) ASSERT_EQ(fromRoot.found[i], Expected(queries_[i])) << i;
    for (int i = 0; i < 40 && !table.valid; ++i) ASSERT_TRUE(Ask() == fromRoot);
    ASSERT_TRUE(table.valid);
    byTable = Ask();
    EXPECT_TRUE(table.valid);
    for (size_t i = 0; i < queries_.size(); ++i) ASSERT_EQ(byTable.found[i], fromRoot.found[i]) << i << " " << queries_[i];
  }

  std::vector<std::string> queries_;
};

TEST_F(LeafDirectory, FindsWhatTheDescentFinds) {
  while (live_.size() < 12000) ASSERT_NO_FATAL_FAILURE(InsertOne());
  ASSERT_EQ(VKbtree::Check(*index_).levels, 3u);
  ASSERT_NO_FATAL_FAILURE(MakeQueries());
  Answers fromRoot = Ask();  // fewer searches than the directory waits for
  EXPECT_FALSE(Directory().valid);
  for (size_t i = 0; i < queries_.size(); ++i) ASSERT_EQ(fromRoot.found[i], Expected(queries_[i])) << queries_[i];
  Answers again = Ask();
  ASSERT_TRUE(Directory().valid);
  Answers byDirectory = Ask();
  EXPECT_TRUE(again == fromRoot);
  EXPECT_TRUE(byDirectory == fromRoot);

  // A change: the next searches go from the root, see it, and after enough
  // of them the directory is built again.
  ASSERT_NO_FATAL_FAILURE(InsertOne());
  const Entry& added = live_.back();
  NodeId node = added.alias ? added.word - VKdbase::kAliasBase : TextNode(added.word);
  EXPECT_EQ(VKbtree::Find(*index_, added.text, 0), Expected(added.text));
  EXPECT_EQ(VKbtree::Find(*index_, added.text, 0) != 0, node != 0);
  EXPECT_FALSE(Directory().valid);
  for (int i = 0; i < 3; ++i) Ask();
  EXPECT_TRUE(Directory().valid);
  for (int i = 0; i < 200; ++i) ASSERT_NO_FATAL_FAILURE(DeleteOne());
  Answers after = Ask();
  for (size_t i = 0; i < queries_.size(); ++i) ASSERT_EQ(after.found[i], Expected(queries_[i])) << queries_[i];
  ASSERT_NO_FATAL_FAILURE(Compare());
}

// Once the directory stands and enough searches followed, they go through
// the key table: a key in one slot straight to it, a key in no leaf nowhere,
// the others (runs of one key, aliases of one name) the usual way; they
// find exactly what the descent from the root finds, and a change drops
// the table until it is built anew.
TEST_F(LeafDirectory, KeyTableFindsWhatTheDescentFinds) {
  while (live_.size() < 12000) ASSERT_NO_FATAL_FAILURE(InsertOne());
  ASSERT_NO_FATAL_FAILURE(MakeQueries());
  const ::KeyTable& table = VKbtree::Inside(*index_).table;
  Answers fromRoot = Ask();
  for (int i = 0; i < 20 && !table.valid; ++i) ASSERT_TRUE(Ask() == fromRoot);
  ASSERT_TRUE(table.valid);
  EXPECT_TRUE(Ask() == fromRoot);
  // Every live key found as the reference says, through the table.
  for (const Entry& e : live_) ASSERT_EQ(VKbtree::Find(*index_, e.text, 0), Expected(e.text)) << e.text;
  EXPECT_TRUE(table.valid);

  ASSERT_NO_FATAL_FAILURE(DeleteOne());
  EXPECT_EQ(VKbtree::Find(*index_, queries_[0], 0), Expected(queries_[0]));
  EXPECT_FALSE(table.valid);
  for (int i = 0; i < 25 && !table.valid; ++i) Ask();
  ASSERT_TRUE(table.valid);
  Answers after = Ask();
  for (size_t i = 0; i < queries_.size(); ++i) ASSERT_EQ(after.found[i], Expected(queries_[i])) << queries_[i];
  ASSERT_NO_FATAL_FAILURE(Compare());
}

// A key held by one slot sends a search straight to that slot's text
// record, whose whole text decides: texts of every length around the
// 16 and 32 bytes compared at once, differing from the name only after
// its key (one character changed, cut or added), in other capitals, with
// Windows-1252 letters and UTF-8 sequences, and with bytes from 0x80 up
// past the first 16.
TEST_F(LeafDirectory, KeyTableDecidesByTheWholeText) {
  while (live_.size() < 12000) ASSERT_NO_FATAL_FAILURE(InsertOne());
  std::vector<std::string> names;
  for (size_t length = 13; length <= 45; ++length) {
    for (int variant = 0; variant < 4; ++variant) {
      // A key of its own: "k" and the length and variant in letters.
      std::string s = "k" + std::string(1, static_cast<char>('a' + length % 26)) +
                      std::string(1, static_cast<char>('a' + length / 26)) +
                      std::string(1, static_cast<char>('a' + variant)) + "UniqueKey";
      while (s.size() < length) s += "aBz "[random_() % 4];
      if (variant == 1) s[length - 1] = '\xE9';        // é at the end
      if (variant == 2) s[std::min<size_t>(length - 1, 20)] = '\x9C';  // œ inside the second lane
      if (variant == 3 && length >= 15) s.replace(13, 2, "\xC3\xA9");  // UTF-8 é
      InsertNamed(s);
      if (HasFatalFailure()) return;
      names.push_back(s);
    }
  }
  queries_.clear();
  for (const std::string& name : names) {
    std::string capitals = name;
    for (char& c : capitals) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (c == '\xE9') c = '\xC9';  // É
      if (c == '\x9C') c = '\x8C';  // Œ
    }
    queries_.push_back(capitals);
    for (size_t at : {size_t{12}, size_t{15}, size_t{16}, size_t{31}, size_t{32}, name.size() - 1}) {
      if (at >= name.size()) continue;
      std::string changed = name;
      changed[at] = changed[at] == 'q' ? 'r' : 'q';
      queries_.push_back(changed);
    }
    queries_.push_back(name.substr(0, name.size() - 1));
    queries_.push_back(name + "a");
    queries_.push_back(name + std::string(1, '\0') + "tail");  // the text ends at its 0 byte
  }
  Answers byTable;
  ASSERT_NO_FATAL_FAILURE(AskFromRootThenByTable(byTable));
  size_t found = 0;
  for (NodeId n : byTable.found) found += n != 0;
  EXPECT_GE(found, 2 * names.size());  // each name in capitals and with a 0 byte behind it
}

// A plain name of at most 32 bytes is read for the key table in pieces of
// 16, 8 or 4 bytes that overlap (single bytes below 4): names of every
// length from 0 to 33 are found there as the reference says, in other
// capitals; one byte changed at each place (to another letter, or to one
// from 0x80 up), cut by one or one longer they are found only where the
// reference has such a name. Texts with bytes from 0x80 up are never the
// plain names that differ from them there.
TEST_F(LeafDirectory, KeyTableFindsPlainNamesOfEveryLength) {
  while (live_.size() < 12000) ASSERT_NO_FATAL_FAILURE(InsertOne());
  static const char kPlain[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789.-_";
  std::vector<std::string> names;
  for (size_t length = 1; length <= 33; ++length) {
    for (int variant = 0; variant < 12; ++variant) {
      std::string s;
      while (s.size() < length) s += kPlain[random_() % (sizeof kPlain - 1)];
      if (variant == 10) s[random_() % length] = '\xE9';  // é somewhere
      if (variant == 11) s[length - 1] = '\x9A';          // š at the end
      InsertNamed(s);
      if (HasFatalFailure()) return;
      names.push_back(s);
    }
  }
  queries_ = {"", " ", "\xE9"};
  for (const std::string& name : names) {
    std::string capitals = name;
    for (char& c : capitals) {
      if (random_() % 2 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      if (c == '\xE9') c = '\xC9';  // É
    }
    queries_.push_back(capitals);
    for (size_t at = 0; at < name.size(); ++at) {
      std::string changed = name;
      changed[at] = changed[at] == 'q' ? 'r' : 'q';
      queries_.push_back(changed);
      changed[at] = static_cast<char>(0xC0 + at % 32);  // from 0x80 up where the name has a plain byte
      queries_.push_back(changed);
    }
    // The plain name that an é or š of the text becomes: no match.
    std::string flat = name;
    for (char& c : flat) {
      if (c == '\xE9' || c == '\x9A') c = 'E';
    }
    queries_.push_back(flat);
    queries_.push_back(name.substr(0, name.size() - 1));
    queries_.push_back(name + "a");
    queries_.push_back(name + std::string(1, '\0') + "q");  // the text ends at its 0 byte
    queries_.push_back(name + std::string(1, '\0') + std::string(20, 'q'));
  }
  Answers byTable;
  ASSERT_NO_FATAL_FAILURE(AskFromRootThenByTable(byTable));
  size_t found = 0;
  for (NodeId n : byTable.found) found += n != 0;
  EXPECT_GE(found, 3 * names.size());  // each name in other capitals and with a 0 byte behind it
}

// A tree whose upper levels do not route as the flat search would (here a
// separator that is not the last key below it) gets no directory: its
// searches keep going from the root and find what they found before.
TEST_F(LeafDirectory, IsNotBuiltForATreeThatRoutesOtherwise) {
  while (live_.size() < 12000) ASSERT_NO_FATAL_FAILURE(InsertOne());
  ASSERT_NO_FATAL_FAILURE(MakeQueries());
  ASSERT_TRUE(VKbtree::Close(index_));
  uint32_t root = VKdbase::GetBTreeRoot(db_);
  ASSERT_TRUE(VKdbase::Close(*db_));
  std::string bytes = ReadFile(path_);
  bytes[root + 10 + 12 + 13] ^= 0x01;  // the word of the root's first separator
  WriteFile(path_, bytes);
  damaged_ = true;
  *db_ = VKdbase::Open(path_);
  ASSERT_NE(db_, 0u);
  index_ = VKbtree::New(db_);
  Answers fromRoot = Ask();
  Answers again = Ask();
  EXPECT_FALSE(Directory().valid);
  EXPECT_TRUE(again == fromRoot);
  EXPECT_EQ(Basics::ErrorCode(), 0);
}

// The index lives in the model file: after closing and opening again the
// same names are found in the same order.
TEST_F(RandomNames, SurvivesReopening) {
  for (int i = 0; i < 1500; ++i) ASSERT_NO_FATAL_FAILURE(InsertOne());
  ASSERT_TRUE(VKbtree::Close(index_));
  ASSERT_TRUE(VKdbase::Close(*db_));
  *db_ = VKdbase::Open(path_);
  ASSERT_NE(db_, 0u);
  index_ = VKbtree::New(db_);
  ASSERT_NO_FATAL_FAILURE(Compare());
  for (int i = 0; i < 500; ++i) ASSERT_NO_FATAL_FAILURE(DeleteOne());
  ASSERT_NO_FATAL_FAILURE(Compare());
}

}  // namespace
