// The model file tool on names: building named nodes and aliases by
// script, listing and finding them, SoundAs codes and lookups, and the
// check that walks the name index and the SoundAs pages.
#include <gtest/gtest.h>

#include "ModelTest.h"

namespace {

using namespace modeltest;

constexpr const char* kScript = R"(soundas on
a = node 1
b = node 1
addname $a 0 Robert
addname $a 300 Roberto
addname $b 0 Rupert
addtext $b 500 not indexed
x = alias 0x72F758B1 $a
setname $b 0 Ashcraft
check
)";

std::string Build(Folder& dir) {
  std::string path = dir / "m.vdb", script = dir / "s.txt";
  EXPECT_EQ(Shell(Tool() + " create " + path + " >/dev/null"), 0);
  WriteFile(script, kScript);
  std::string out;
  EXPECT_EQ(Shell(Tool() + " script " + path + " " + script, &out), 0) << out;
  return path;
}

TEST(NameTool, ListsFindsAndSounds) {
  Folder dir;
  std::string path = Build(dir);
  std::string out;
  EXPECT_EQ(Shell(Tool() + " names " + path, &out), 0);
  EXPECT_EQ(out,
            "\"Ashcraft\" node 69 language 0 text 3948\n"
            "\"Robert\" node 4B language 0 text 87\n"
            "\"Roberto\" node 4B language 12C text 38DA\n");
  EXPECT_EQ(Shell(Tool() + " names " + path + " ROBERTO", &out), 0);
  EXPECT_EQ(out, "\"Roberto\" node 4B language 12C text 38DA\n");
  EXPECT_EQ(Shell(Tool() + " keys " + path, &out), 0);
  EXPECT_NE(out.find("\"72F758B1.4B\" alias node 392A\n"), std::string::npos) << out;
  EXPECT_EQ(Shell(Tool() + " find " + path + " rOBERT", &out), 0);
  EXPECT_EQ(out, "4B\n");
  EXPECT_EQ(Shell(Tool() + " find " + path + " Rupert", &out), 1) << "renamed";
  EXPECT_EQ(Shell(Tool() + " texts " + path + " 0x69", &out), 0);
  EXPECT_EQ(out, "node 69 language 0 text 3948 \"Ashcraft\"\nnode 69 language 1F4 text 390B \"not indexed\"\n");
  EXPECT_EQ(Shell(Tool() + " sounds " + path + " Rupert", &out), 0);
  EXPECT_EQ(out, "node 4B\nnode 4B\n");
  EXPECT_EQ(Shell(Tool() + " soundex Tymczak Honeyman", &out), 0);
  EXPECT_EQ(out, "\"Tymczak\" T522 84522\n\"Honeyman\" H555 72555\n");
  EXPECT_EQ(Shell(Tool() + " soundstats " + path, &out), 0);
  EXPECT_EQ(out, "SoundAs depth: 0\n      entries: 1\n");
  EXPECT_EQ(Shell(Tool() + " check " + path, &out), 0) << out;
  EXPECT_NE(out.find("name index: 4 keys (1 aliases), 1 nodes, 1 leaves, 1 levels\n"
                     "SoundAs index: depth 0, 1 pages, 3 entries\n"),
            std::string::npos)
      << out;
}

// The check and the key listing compare what the index stores: a key that
// upper-casing would change again (a byte that follows a UTF-8 lead byte
// made by upper-casing) is sound and listed.
TEST(NameTool, KeysThatUpperCasingWouldChangeAgainAreSound) {
  Folder dir;
  std::string path = dir / "m.vdb", out;
  ASSERT_EQ(Shell(Tool() + " create " + path + " >/dev/null"), 0);
  WriteFile(dir / "s.txt", "n = node 1\naddname $n 0 \xE1\xC2\x7A\naddname $n 300 plain\n");
  ASSERT_EQ(Shell(Tool() + " script " + path + " " + (dir / "s.txt"), &out), 0) << out;
  EXPECT_EQ(Shell(Tool() + " check " + path, &out), 0) << out;
  EXPECT_NE(out.find("name index: 2 keys"), std::string::npos) << out;
  EXPECT_EQ(Shell(Tool() + " keys " + path, &out), 0) << out;
  EXPECT_NE(out.find("\"\xC1\xC2\x7A\" text "), std::string::npos) << out;
  EXPECT_EQ(out.find("problem"), std::string::npos) << out;
  EXPECT_EQ(Shell(Tool() + " find " + path + " \"$(printf '\\341\\302z')\"", &out), 0) << out;
  EXPECT_EQ(out, "4B\n");
}

// Keys out of order in a leaf and SoundAs entries out of order are found.
TEST(NameTool, CheckFindsDamagedIndexes) {
  Folder dir;
  std::string path = Build(dir);
  std::string header;
  ASSERT_EQ(Shell(Tool() + " header " + path, &header), 0);
  unsigned root = 0, sound = 0;
  ASSERT_EQ(std::sscanf(header.c_str() + header.find("B+tree root "), "B+tree root %X", &root), 1);
  ASSERT_EQ(std::sscanf(header.c_str() + header.find("SoundAs directory "), "SoundAs directory %X", &sound), 1);
  std::string bytes = ReadFile(path);
  std::string good = bytes;
  // Swap the first two key slots of the root leaf (17 bytes each).
  size_t slot = root + 10 + 12;
  std::string first = bytes.substr(slot, 17);
  bytes.replace(slot, 17, bytes.substr(slot + 17, 17));
  bytes.replace(slot + 17, 17, first);
  WriteFile(path, bytes);
  std::string out;
  EXPECT_EQ(Shell(Tool() + " check " + path, &out), 1) << out;
  EXPECT_NE(out.find("problem: name index: leaf"), std::string::npos) << out;
  EXPECT_NE(out.find("DAMAGED"), std::string::npos) << out;

  // The SoundAs page: its second and third entries (8 bytes each, codes
  // 82163 and 65261) swapped.
  bytes = good;
  uint32_t page = Word32(bytes, sound + 1);
  size_t entry = page + 3 + 8;
  std::string e = bytes.substr(entry, 8);
  bytes.replace(entry, 8, bytes.substr(entry + 8, 8));
  bytes.replace(entry + 8, 8, e);
  WriteFile(path, bytes);
  EXPECT_EQ(Shell(Tool() + " check " + path, &out), 1) << out;
  EXPECT_NE(out.find("problem: SoundAs index: page"), std::string::npos) << out;
}

}  // namespace
