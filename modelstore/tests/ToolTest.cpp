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

// Walks over damaged chains and lists end with the damage named, never
// run for ever: the dump along a node chain whose next word turns back,
// unlisting a link from a list that runs in a circle, and the names along
// leaves whose next links turn back.
TEST(Tool, WalksOverDamagedChainsEnd) {
  Folder dir;
  std::string path = dir / "m.vdb", out;
  ASSERT_EQ(Shell(Tool() + " create " + path + " >/dev/null"), 0);
  // Nodes 4B 69 87 A5; links C3 (a to b), E9 (a to c), 10F (a to d): a's
  // outgoing list is 10F E9 C3.
  ASSERT_EQ(Shell("printf 'a = node 1\\nb = node 1\\nc = node 1\\nd = node 1\\n"
                  "link $a $a $b\\nlink $a $a $c\\nlink $a $a $d\\n' | " + Tool() + " script " + path, &out), 0)
      << out;
  const std::string bytes = ReadFile(path);
  const std::string run = "timeout 60 " + Tool();

  std::string damaged = bytes;
  PutWord32(damaged, 0x87 + 6, 0x4B);  // c's next turns back to a
  WriteFile(path, damaged);
  EXPECT_EQ(Shell(run + " dump " + path + " nodes", &out), 1);
  EXPECT_NE(out.find("error -56: Model is corrupt! (VKdbase.NextNode node #"), std::string::npos) << out;
  EXPECT_NE(out.find(":87: the next record does not lead back)"), std::string::npos) << out;

  damaged = bytes;
  PutWord32(damaged, 0xE9 + 10 + 24, 0x10F);  // E9's next outgoing is 10F again
  WriteFile(path, damaged);
  EXPECT_EQ(Shell("echo 'dellink 0xC3' | " + run + " script " + path, &out), 1);
  EXPECT_NE(out.find(":4B: its outgoing list runs in a circle"), std::string::npos) << out;

  // Names over three leaves; the last leaf's next turns back to the first.
  std::string names = dir / "n.vdb", script = "n = node 1\n";
  ASSERT_EQ(Shell(Tool() + " create " + names + " >/dev/null"), 0);
  for (int i = 0; i < 150; ++i) script += "addname $n 0 name" + std::to_string(1000 + i) + "\n";
  WriteFile(dir / "s.txt", script);
  ASSERT_EQ(Shell(Tool() + " script " + names + " " + (dir / "s.txt"), &out), 0) << out;
  std::string header;
  ASSERT_EQ(Shell(Tool() + " header " + names, &header), 0);
  unsigned first = 0;
  ASSERT_EQ(std::sscanf(header.c_str() + header.find("B+tree root "), "B+tree root %*X first %X", &first), 1)
      << header;
  damaged = ReadFile(names);
  // The first record of the chain is the first leaf; its next links lead
  // to the rightmost leaf.
  uint32_t rightmost = first;
  int leaves = 1;
  for (; Word32(damaged, rightmost + 10 + 4) != 0; ++leaves) rightmost = Word32(damaged, rightmost + 10 + 4);
  ASSERT_EQ(leaves, 3);
  PutWord32(damaged, rightmost + 10 + 4, first);
  WriteFile(names, damaged);
  EXPECT_EQ(Shell(run + " names " + names + " >" + (dir / "listed.txt"), &out), 1);
  out = ReadFile(dir / "listed.txt");
  EXPECT_NE(out.find("error -61"), std::string::npos) << out.substr(out.size() > 300 ? out.size() - 300 : 0);
  EXPECT_NE(out.find("the leaves' next links run in a circle"), std::string::npos);
}

}  // namespace
