// The SoundAs index: sound codes (checked against an outside Soundex), the
// option, lookups, removal, bucket splits with even and skewed codes, and
// the depth limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "modelstore/VKsound.h"
#include "ModelTest.h"

namespace {

using namespace modeltest;

TEST(SoundCode, Examples) {
  struct Case {
    std::string name, code;
    uint32_t number;
  } cases[] = {
      {"Robert", "R163", 82163},   {"Rupert", "R163", 82163},  {"rubin", "R150", 82150},
      {"Tymczak", "T522", 84522},  {"Ashcraft", "A261", 65261}, {"Pfister", "P236", 80236},
      {"Honeyman", "H555", 72555}, {"Lee", "L000", 76000},     {"a", "A000", 65000},
      {"Bb-b", "B100", 66100},     // the hyphen separates equal digits
      {"\xE9l\xE8ve", "\xC9" "410", 20410},  // é -> É (201): its first two digits
      {"1st", "1230", 49230},
      {"", "", 0},
      // Only the first 80 characters count.
      {std::string(80, 'a') + "bcd", "A000", 65000},
      {std::string(79, 'a') + "bcd", "A100", 65100},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VKsound::CodeText(c.name), c.code) << c.name;
    EXPECT_EQ(VKsound::Code(c.name), c.number) << c.name;
  }
}

// Our codes against Debian's python3-jellyfish on the examples and on
// random names of letters in mixed case.
TEST(SoundCode, AgreesWithJellyfish) {
  std::string python = VARN_PYTHON3;
  if (Shell(python + " -c 'import jellyfish' 2>/dev/null") != 0) GTEST_SKIP() << "python3-jellyfish missing";
  std::vector<std::string> names = {"Robert", "Rupert", "Rubin",  "Tymczak", "Ashcraft", "Ashcroft",
                                    "Pfister", "Honeyman", "Lloyd", "Jackson", "Washington", "Lee",
                                    "Gutierrez", "Schmidt", "Wh",   "Sch",     "Burroughs", "Burrows"};
  std::mt19937 random(99);
  for (int i = 0; i < 400; ++i) {
    std::string s;
    for (int n = 1 + random() % 14; n > 0; --n) {
      char c = static_cast<char>('a' + random() % 26);
      s += random() % 3 == 0 ? static_cast<char>(c - 32) : c;
    }
    names.push_back(s);
  }
  Folder dir;
  std::string list = dir / "names.txt";
  std::string all;
  for (const std::string& n : names) all += n + "\n";
  WriteFile(list, all);
  std::string out;
  ASSERT_EQ(Shell(python + " -W ignore -c 'import sys, jellyfish\n"
                           "for line in open(sys.argv[1]):\n"
                           "    print(jellyfish.soundex(line.strip()))' " + list, &out), 0);
  std::vector<std::string> codes;
  size_t from = 0;
  for (size_t at; (at = out.find('\n', from)) != std::string::npos; from = at + 1) {
    codes.push_back(out.substr(from, at - from));
  }
  ASSERT_EQ(codes.size(), names.size());
  for (size_t i = 0; i < names.size(); ++i) EXPECT_EQ(VKsound::CodeText(names[i]), codes[i]) << names[i];
}

// A name with a given code: the first character, then each digit's letter
// behind a vowel (which keeps equal digits apart).
std::string NameFor(uint32_t code) {
  uint32_t lead = code / 1000;
  std::string name(1, static_cast<char>(lead));
  for (uint32_t d : {code / 100 % 10, code / 10 % 10, code % 10}) {
    if (d == 0) break;
    name += 'a';
    name += " BCDLMR"[d];
  }
  return name;
}

// The codes of names as they can occur, with the given low bits (first
// characters from '!' to '`', whose codes are two digits and which are not
// changed by upper-casing).
std::vector<uint32_t> CodesWithLowBits(uint32_t mask, uint32_t bits) {
  std::vector<uint32_t> out;
  for (uint32_t lead = 33; lead <= 96; ++lead) {
    for (uint32_t d = 0; d < 343; ++d) {
      uint32_t d1 = d / 49, d2 = d / 7 % 7, d3 = d % 7;
      if ((d1 == 0 && d2 != 0) || (d2 == 0 && d3 != 0)) continue;
      uint32_t code = lead * 1000 + d1 * 100 + d2 * 10 + d3;
      if ((code & mask) == bits) out.push_back(code);
    }
  }
  return out;
}

class SoundIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ / "m.vdb";
    *db_ = VKdbase::Create(path_);
    ASSERT_NE(db_, 0u);
    index_ = VKsound::New(db_);
    VKsound::SetOption(true);
    Basics::ClearError();
  }
  void TearDown() override {
    VKsound::SetOption(false);
    if (index_) {
      ExpectSoundModel(db_, nullptr, index_.get());
      EXPECT_TRUE(VKsound::Close(index_));
    }
  }

  std::vector<NodeId> LookupAll(const std::string& name) {
    std::vector<NodeId> nodes;
    SoundCursor cursor;
    NodeId node;
    while (VKsound::Lookup(*index_, cursor, name, node)) nodes.push_back(node);
    VKsound::FreePage(cursor);
    return nodes;
  }

  // Every entry is where its code leads, and the entries are the expected.
  void ExpectEntries(const std::multiset<std::pair<uint32_t, NodeId>>& expected) {
    std::vector<VKsound::Entry> entries;
    VKsound::CheckReport r = VKsound::Check(*index_, &entries);
    for (const std::string& p : r.problems) ADD_FAILURE() << p;
    std::multiset<std::pair<uint32_t, NodeId>> got;
    for (const VKsound::Entry& e : entries) got.insert({e.code, e.node});
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
  }

  Folder dir_;
  std::string path_;
  Db db_;
  std::unique_ptr<SoundAsIndex> index_;
};

TEST_F(SoundIndexTest, OptionLookupAndRemoval) {
  VKsound::SetOption(false);
  EXPECT_TRUE(VKsound::Add(*index_, "Robert", 100));
  EXPECT_FALSE(VKsound::Load(*index_, false)) << "nothing made while the option is off";
  VKsound::SetOption(true);
  ASSERT_TRUE(VKsound::Add(*index_, "Robert", 100));
  ASSERT_TRUE(VKsound::Add(*index_, "Rupert", 200));
  ASSERT_TRUE(VKsound::Add(*index_, "Rubin", 300));
  ASSERT_TRUE(VKsound::Add(*index_, "Robert", 400));
  EXPECT_TRUE(VKsound::Add(*index_, "", 500)) << "an empty name has no code: not entered";
  VKsound::SetOption(false);
  EXPECT_TRUE(VKsound::Add(*index_, "Rupert", 600));
  // Entered earlier, found with the option off; in the order entered.
  EXPECT_EQ(LookupAll("rOBERt"), (std::vector<NodeId>{100, 200, 400}));
  EXPECT_EQ(LookupAll("Rubin"), (std::vector<NodeId>{300}));
  EXPECT_EQ(LookupAll("Tymczak"), (std::vector<NodeId>{}));
  EXPECT_EQ(LookupAll(""), (std::vector<NodeId>{}));
  EXPECT_TRUE(VKsound::Remove(*index_, "Rupert", 200));
  EXPECT_TRUE(VKsound::Remove(*index_, "Rupert", 200)) << "nothing to remove";
  EXPECT_TRUE(VKsound::Remove(*index_, "Rubin", 100)) << "another code: nothing to remove";
  EXPECT_EQ(LookupAll("Robert"), (std::vector<NodeId>{100, 400}));
  EXPECT_FALSE(Basics::Failed());
  ExpectEntries({{82163, 100}, {82163, 400}, {82150, 300}});
}

// Statistics go to the installed trace.
std::vector<std::string>& TraceLines() {
  static std::vector<std::string> lines;
  return lines;
}

TEST_F(SoundIndexTest, StatisticsAndReopening) {
  VKsound::Trace trace;
  trace.writeInteger = [](std::string_view label, int64_t value) {
    TraceLines().push_back(std::string(label) + ": " + std::to_string(value));
  };
  trace.writeLine = [](std::string_view text) { TraceLines().emplace_back(text); };
  VKsound::InstallTrace(trace);
  TraceLines().clear();
  VKsound::Statistics(*index_);
  std::multiset<std::pair<uint32_t, NodeId>> expected;
  for (uint32_t i = 0; i < 1500; ++i) {
    std::string name = NameFor(CodesWithLowBits(0, 0)[i * 7 % 6000]);
    ASSERT_TRUE(VKsound::Add(*index_, name, i + 1));
    expected.insert({VKsound::Code(name), i + 1});
  }
  VKsound::Statistics(*index_);
  ASSERT_TRUE(VKsound::Close(index_));
  ASSERT_TRUE(VKdbase::Close(*db_));
  *db_ = VKdbase::Open(path_);
  ASSERT_NE(db_, 0u);
  index_ = VKsound::New(db_);
  ExpectEntries(expected);
  VKsound::Statistics(*index_);
  VKsound::InstallTrace({});
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{"No SoundAs index", "SoundAs depth: 1",
                                                    "      entries: 2", "SoundAs depth: 1",
                                                    "      entries: 2"}));
}

// The 1,025th entry of the one bucket doubles the directory from depth 0 to
// 1 and parts the entries by bit 0 of their codes; nothing is lost.
TEST_F(SoundIndexTest, FirstSplitPartsByBitZero) {
  std::vector<uint32_t> codes = CodesWithLowBits(0, 0);
  std::multiset<std::pair<uint32_t, NodeId>> expected;
  for (NodeId n = 1; n <= 1025; ++n) {
    uint32_t code = codes[(n * 37) % codes.size()];
    ASSERT_TRUE(VKsound::Add(*index_, NameFor(code), n));
    expected.insert({code, n});
    VKsound::CheckReport r = VKsound::Check(*index_);
    ASSERT_EQ(r.depth, n <= 1024 ? 0u : 1u);
  }
  VKsound::CheckReport r = VKsound::Check(*index_);
  EXPECT_EQ(r.pages, 2u);
  EXPECT_EQ(r.entries, 1025u);
  ExpectEntries(expected);
  // The new entry stands in front of the older ones of its code.
  uint32_t last = codes[(1025 * 37) % codes.size()];
  std::vector<NodeId> found = LookupAll(NameFor(last));
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(found.front(), 1025u);
}

// Codes that agree in their low bits: a split that sends every entry one
// way splits again, until the codes part; nothing is lost on the way. The
// 100 entries of one code are the most a code keeps.
TEST_F(SoundIndexTest, SkewedCodesSplitUntilTheyPart) {
  std::vector<uint32_t> codes = CodesWithLowBits(0x3F, 0x20);  // equal in six bits
  ASSERT_GE(codes.size(), 40u);
  std::multiset<std::pair<uint32_t, NodeId>> expected;
  std::mt19937 random(5);
  NodeId node = 1;
  std::map<uint32_t, uint32_t> perCode;
  for (int i = 0; i < 4000; ++i) {
    uint32_t code = codes[random() % 40];
    ASSERT_TRUE(VKsound::Add(*index_, NameFor(code), node)) << "entry " << i;
    if (perCode[code] < VKsound::kMaxEqualCodes) {
      expected.insert({code, node});
      ++perCode[code];
    }
    ++node;
  }
  VKsound::CheckReport r = VKsound::Check(*index_);
  EXPECT_GE(r.depth, 7u);
  ExpectEntries(expected);
  for (uint32_t code : codes) EXPECT_EQ(LookupAll(NameFor(code)).size(), perCode[code]) << code;
  // Now the pages of low local depth that many directory entries share
  // fill up and split: each half keeps every other one of those entries.
  std::vector<uint32_t> any = CodesWithLowBits(0, 0);
  for (int i = 0; i < 3000; ++i) {
    uint32_t code = any[random() % any.size()];
    if (perCode[code] >= VKsound::kMaxEqualCodes) continue;
    ASSERT_TRUE(VKsound::Add(*index_, NameFor(code), node));
    expected.insert({code, node++});
    ++perCode[code];
  }
  ExpectEntries(expected);
}

// 1,024 entries whose codes agree in their low 10 bits fill a bucket that
// no split can part: the next one is refused with an error, the others stay.
TEST_F(SoundIndexTest, DepthLimitIsAnErrorNotALoss) {
  std::vector<uint32_t> codes = CodesWithLowBits(0x3FF, 0x155);
  ASSERT_GE(codes.size(), 11u);
  std::multiset<std::pair<uint32_t, NodeId>> expected;
  NodeId node = 1;
  for (uint32_t code : codes) {
    for (uint32_t k = 0; k < VKsound::kMaxEqualCodes && expected.size() < 1024; ++k) {
      ASSERT_TRUE(VKsound::Add(*index_, NameFor(code), node));
      expected.insert({code, node++});
    }
  }
  // Another code elsewhere still goes in.
  ASSERT_TRUE(VKsound::Add(*index_, "Robert", 7));
  expected.insert({82163, 7});
  uint32_t code = codes.back();
  EXPECT_FALSE(VKsound::Add(*index_, NameFor(code), node));
  EXPECT_EQ(Basics::ErrorCode(), -2);
  Basics::ClearError();
  VKsound::CheckReport r = VKsound::Check(*index_);
  EXPECT_EQ(r.depth, 10u);
  ExpectEntries(expected);
}

TEST(SoundIndexFile, Version130HasNoIndex) {
  Folder dir;
  std::string path = dir / "old.vdb";
  std::string header = "VARN3";
  header += std::string("\x82\x00", 2);
  header += std::string(60, '\0');
  WriteFile(path, header);
  Db db(VKdbase::Open(path));
  ASSERT_NE(db, 0u);
  std::unique_ptr<SoundAsIndex> index = VKsound::New(db);
  VKsound::SetOption(true);
  EXPECT_FALSE(VKsound::Load(*index, true));
  EXPECT_TRUE(VKsound::Add(*index, "Robert", 100)) << "no index: nothing entered";
  EXPECT_FALSE(VKsound::Load(*index, false));
  VKsound::SetOption(false);
  EXPECT_FALSE(Basics::Failed());
  EXPECT_TRUE(VKsound::Close(index));
}

}  // namespace
