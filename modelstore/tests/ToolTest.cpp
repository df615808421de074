// The model file tool: scripts of record operations, and the check that
// finds damage, compared with the outside reader of the layout.
#include <gtest/gtest.h>

#include "ModelTest.h"

namespace {

using namespace modeltest;

constexpr const char* kScript = R"(# two classes, a node with two bases, links and texts
top = node 0x80000001
cls = node 0x80000001 $top
n = node 1 $cls
isa = link $top $cls $top
l = link $top $n $cls 0 0x10000
text $top 0 topNode
text $top 500 in five hundred
text $top 300 in three hundred
t = text $n 0 a node
bases $n $top $cls
extra = node 1
text $extra 0 to be deleted
link $top $extra $n
delnode $extra
dellink $isa
check
expect -59 get 0x10
expect -60 getlink $n
expect -55 readonly
)";

TEST(Tool, ScriptBuildsAModelThatChecksAndReadsTheSameOutside) {
  Folder dir;
  std::string path = dir / "m.vdb", script = dir / "s.txt";
  ASSERT_EQ(Shell(Tool() + " create " + path + " >/dev/null"), 0);
  // The last line expects a failure that does not come: that line fails.
  WriteFile(script, kScript);
  std::string out;
  EXPECT_EQ(Shell(Tool() + " script " + path + " " + script, &out), 1) << out;
  EXPECT_NE(out.find("line 20: expected error -55, got 0"), std::string::npos) << out;
  EXPECT_NE(out.find(": sound"), std::string::npos) << out;
  EXPECT_EQ(Shell(Tool() + " check " + path, &out), 0) << out;
  EXPECT_NE(out.find("3 nodes, 1 links, 4 texts, 1 base lists"), std::string::npos) << out;
  std::string ours, outside;
  EXPECT_EQ(Shell(Tool() + " dump " + path, &ours), 0);
  EXPECT_EQ(Shell(Oracle() + " dump " + path, &outside), 0);
  EXPECT_EQ(ours, outside);
  // Texts in the order of their languages.
  size_t plain = ours.find("\"topNode\""), three = ours.find("\"in three hundred\""),
         five = ours.find("\"in five hundred\"");
  EXPECT_TRUE(plain < three && three < five) << ours;
  EXPECT_EQ(Shell(Tool() + " header " + path, &out), 0);
  EXPECT_NE(out.find("nodes 3\nlinks 1\n"), std::string::npos) << out;
}

// Damage made by hand in a sound file is found and named, with a failing
// exit status.
TEST(Tool, CheckFindsDamage) {
  Folder dir;
  std::string sound = dir / "sound.vdb";
  ASSERT_EQ(Shell(Tool() + " create " + sound + " >/dev/null"), 0);
  std::string out;
  ASSERT_EQ(Shell("printf 'a = node 1\\nb = node 1\\nc = node 1\\nlink $a $a $b\\ntext $a 0 name\\n"
                  "bases $c $a $b\\nd = node 1\\ndelnode $d\\n' | " + Tool() + " script " + sound, &out), 0)
      << out;
  const std::string bytes = ReadFile(sound);
  // a 4B, b 69, c 87, link A5, text CB, base list DF, freed node F5
  struct Case {
    const char* name;
    size_t at;
    uint32_t word;
    const char* finding;
  } cases[] = {
      {"node count", 11, 5, "node count is 5"},
      {"chain back link", 0x69 + 2, 0x87, "node 69: previous is 87, not 4B"},
      {"chain into header", 0x4B + 6, 0x20, "outside the file or inside the header"},
      {"free node chain loop", 0xF5 + 6, 0xF5, "free node chain does not end"},
      {"link tail", 0xA5 + 10 + 12, 0x87, "link A5 in the outgoing list of 4B has tail 87"},
      {"text owner", 0xCB + 10, 0x69, "text CB of node 4B: belongs to 69"},
      {"base list", 0x87 + 10 + 16, 0x69, "node 87: base list 69 is not a base-list record"},
      {"outgoing list", 0x4B + 10 + 12, 0x87, "outgoing list holds 87, not a link"},
  };
  for (const Case& c : cases) {
    std::string damaged = bytes;
    PutWord32(damaged, c.at, c.word);
    std::string path = dir / "damaged.vdb";
    WriteFile(path, damaged);
    EXPECT_EQ(Shell(Tool() + " check " + path, &out), 1) << c.name << "\n" << out;
    EXPECT_NE(out.find(c.finding), std::string::npos) << c.name << "\n" << out;
    EXPECT_NE(out.find("DAMAGED"), std::string::npos) << c.name;
  }
  EXPECT_EQ(Shell(Tool() + " check " + sound, &out), 0) << out;
  EXPECT_EQ(Shell(Tool() + " frobnicate " + sound + " 2>/dev/null"), 2);
  EXPECT_EQ(Shell(Tool() + " check " + (dir / "missing.vdb"), &out), 1);
  EXPECT_NE(out.find("error -54"), std::string::npos) << out;
}

}  // namespace
