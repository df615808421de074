// Module files: the byte layout, every check of Parse, the writer's limits,
// and libraries written and read back.
#include <gtest/gtest.h>

#include "foundation/MFile.h"
#include "platform/tests/FileTestSupport.h"
#include "vm/code/tests/ModuleTestSupport.h"

namespace {

using namespace Opcodes;
using moduletest::Build;
using moduletest::Hex;
using moduletest::R;
using moduletest::Small;

// The expected hex spells out the whole layout: a 7-byte signature, the version and the count as
// little-endian words (40002 is 42 9c), then four records of opcode word, kind word and
// zero-terminated text. The 11 header bytes, three 6-byte records with a one-letter text and one
// 5-byte record with an empty text make 34.
TEST(ModuleFile, TheFourRecordModuleIsThirtyFourBytes) {
  std::vector<uint8_t> bytes = Small();
  EXPECT_EQ(Hex(bytes),
            "5641524e564d43429c05001c25f0034d002925ef0354007b23ef0354001d25ffff00");
  ModuleFile::Image image;
  ModuleFile::Fault fault;
  ASSERT_TRUE(ModuleFile::Parse(bytes, image, fault)) << fault.detail;
  ASSERT_EQ(image.slots.size(), 5u);
  // The count is one more than the number of records in the file. Slot 0 stays unused, so four
  // records fill slots 1 to 4.
  EXPECT_EQ(image.count, 5);
  EXPECT_EQ(image.slots[1].operand, "M");
  EXPECT_EQ(image.slots[2].opcode, kClientTask);
  // The file holds ff ff for this kind word; Parse must turn it into -1, the value of kNoOperand
  // in memory.
  EXPECT_EQ(image.slots[4].kind, -1);
}

// Each case changes a sound module and names the code and the detail that
// Parse must give.
TEST(ModuleFile, ParseRefusesEveryDamage) {
  // Overwrites one little-endian word in a copy, so the base module stays intact for the next
  // case. On Small() the offsets are 7 for the version, 9 for the count, and 17 and 19 for the
  // opcode and kind word of record 2.
  auto withWord = [](std::vector<uint8_t> bytes, size_t at, uint16_t word) {
    bytes[at] = static_cast<uint8_t>(word);
    bytes[at + 1] = static_cast<uint8_t>(word >> 8);
    return bytes;
  };
  std::vector<uint8_t> small = Small();
  std::vector<uint8_t> longer = small;
  longer.push_back(0);
  // Drops the zero that ends the empty text of END MODULE: record 4 still starts at byte 29 but
  // can no longer be read to its end.
  std::vector<uint8_t> cut(small.begin(), small.end() - 1);
  // Carries two faults at once. Version 40003 alone gives -13, so the expected -12 proves that the
  // signature is judged before the version.
  std::vector<uint8_t> foreign = withWord(small, 7, 40003);
  foreign[0] = 'X';
  // Count 6 announces five records, which need at least 36 bytes with the header. Small() has only
  // 34, but Small("Longer") has 39, so there the bytes suffice and the early END MODULE at byte 34
  // is what Parse must report. In the jump cases, JUMP 2 from slot 2 aims at slot 4 past END
  // MODULE in slot 3, and 32002 aims at the unused slot 0.
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    // 0 marks a module that Parse must accept.
    int32_t code;
    // A part of the message, not the whole of it; nullptr skips the text check.
    const char* detail;
  } cases[] = {
      {"signature", [&] { auto b = small; b[6] = 'c'; return b; }(), -12, "signature"},
      {"signature before version", foreign, -12, "signature"},
      {"short header", std::vector<uint8_t>(small.begin(), small.begin() + 10), -14, "header"},
      {"older", withWord(small, 7, 40001), -12, "40001 is older"},
      {"newer", withWord(small, 7, 40003), -13, "40003 is newer"},
      {"count 2", withWord(small, 9, 2), -14, "count 2"},
      {"count 0", withWord(small, 9, 0), -14, "count 0"},
      {"count beyond the records", withWord(Small("Longer"), 9, 6), -14,
       "record 4 (byte 34): END MODULE before the count ends"},
      {"count beyond the bytes", withWord(small, 9, 0xFFFF), -14, "count 65535 is more than the 34 bytes hold"},
      {"count short of END MODULE", withWord(small, 9, 4), -14, "count ends before END MODULE"},
      {"byte after END MODULE", longer, -14, "bytes after END MODULE (byte 34)"},
      {"cut record", cut, -14, "record 4 (byte 29): the file ends before record 4"},
      {"unknown opcode", withWord(small, 17, 9143), -14, "record 2 (byte 17): unknown opcode 9143"},
      {"text without kind", withWord(small, 19, 0xFFFF), -14, "operand text without a kind"},
      {"long operand",
       Build({{kModule, kModuleName, "M"}, {kEndModule, -1, ""}}), 0, nullptr},
      {"not MODULE first",
       Build({{kTask, kTaskName, "T"}, {kEndModule, -1, ""}}), -14, "does not begin with MODULE"},
      {"MODULE twice",
       Build({{kModule, kModuleName, "M"}, {kModule, kModuleName, "N"}, {kEndModule, -1, ""}}),
       -14, "record 2 (byte 17): MODULE inside"},
      {"MODULE without name",
       Build({{kModule, kModuleName, ""}, {kEndModule, -1, ""}}), -14, "without a module name"},
      {"MODULE of another kind",
       Build({{kModule, kIdentifier, "M"}, {kEndModule, -1, ""}}), -14, "without a module name"},
      {"END MODULE early",
       Build({{kModule, kModuleName, "M"}, {kEndModule, -1, ""}, {kEndModule, -1, ""}}), -14,
       "END MODULE before the count ends"},
      {"jump beyond the end",
       Build({{kModule, kModuleName, "M"}, {kJump, 2, ""}, {kEndModule, -1, ""}}), -14,
       "record 2: (VVM) JUMP leaves the module"},
      {"jump before the start",
       Build({{kModule, kModuleName, "M"}, {kJump, 32002, ""}, {kEndModule, -1, ""}}), -14,
       "leaves the module"},
      {"jump of kind -1",
       Build({{kModule, kModuleName, "M"}, {kNextNode, -1, ""}, {kEndModule, -1, ""}}), -14,
       "(VVM) NEXT NODE leaves the module"},
      {"JUMP onto itself",
       Build({{kModule, kModuleName, "M"}, {kJump, 32000, ""}, {kEndModule, -1, ""}}), -14,
       "JUMP onto itself"},
      {"NEXT onto itself and EXIT of distance 0 load",
       Build({{kModule, kModuleName, "M"}, {kNextNode, 0, ""}, {kExit, 32000, ""},
              {kJump, 32001, ""}, {kEndModule, -1, ""}}),
       0, nullptr},
  };
  // The long operand: 256 bytes written around the writer.
  for (Case& c : cases) {
    // The writer refuses a text of 256 bytes, so Build cannot make this case. The table holds a
    // sound placeholder, and its bytes and expectations are replaced here.
    if (std::string_view(c.name) != "long operand") continue;
    // Keeps just the 11 header bytes. Their count of 3 still fits the two records appended next,
    // so the operand length is the only fault.
    c.bytes.resize(11);
    ModuleFile::AppendRaw(c.bytes, kModule, kModuleName, std::string(256, 'x'));
    ModuleFile::AppendRaw(c.bytes, kEndModule, 0xFFFF, "");
    c.code = -14;
    c.detail = "record 1 (byte 11): operand of 256 bytes";
  }
  for (const Case& c : cases) {
    // Damaged modules go through the tools as well: the listing must carry enough to rebuild even
    // bytes that Parse refuses.
    moduletest::Keep(c.bytes);
    ModuleFile::Image image;
    ModuleFile::Fault fault;
    bool ok = ModuleFile::Parse(c.bytes, image, fault);
    EXPECT_EQ(ok, c.code == 0) << c.name;
    EXPECT_EQ(fault.code, c.code) << c.name;
    if (c.detail != nullptr) {
      EXPECT_NE(fault.detail.find(c.detail), std::string::npos) << c.name << ": " << fault.detail;
    }
  }
}

// An IMPORT record counts in the header but gets no slot, so the records after it move up by one.
// The JUMP is the fourth record of the file but stands in slot 3, and its distance 2 leads to END
// MODULE in slot 5.
TEST(ModuleFile, ImportRecordsTakeNoSlotAndJumpsCountSlots) {
  std::vector<uint8_t> bytes =
      Build({{kModule, kModuleName, "M"}, {kImport, kModuleName, "Other"},
             {kClientTask, kTaskName, "T"}, {kJump, 2, ""}, {kEndTask, kTaskName, "T"},
             {kEndModule, -1, ""}});
  ModuleFile::Image image;
  ModuleFile::Fault fault;
  ASSERT_TRUE(ModuleFile::Parse(bytes, image, fault)) << fault.detail;
  ASSERT_EQ(image.slots.size(), 6u);  // five records kept, slot 0 unused
  // The count stays as the file gives it, six records plus one, and so exceeds the number of slots
  // once an IMPORT is left out.
  EXPECT_EQ(image.count, 7);
  EXPECT_EQ(image.slots[2].opcode, kClientTask);
  EXPECT_EQ(image.slots[5].opcode, kEndModule);
  // JUMP 2 from slot 3 lands on END MODULE; one more would leave.
  bytes[bytes.size() - 5 - 6 - 5 + 2] = 3;
  // The byte just changed is found from the end: END MODULE takes 5 bytes, END TASK with "T" 6 and
  // JUMP 5, and the kind word begins 2 bytes into its record. From slot 3 the new distance leads
  // to slot 6, past the last one.
  moduletest::Keep(bytes);
  EXPECT_FALSE(ModuleFile::Parse(bytes, image, fault));
  // The message numbers the JUMP by its slot, not by its place in the file.
  EXPECT_NE(fault.detail.find("record 3: (VVM) JUMP leaves"), std::string::npos) << fault.detail;
}

TEST(ModuleFile, WriterRefusesWhatTheFileCannotHold) {
  filetest::TempFolder dir;
  ModuleFile::Writer writer;
  EXPECT_TRUE(writer.Add(kModule, kModuleName, "M"));
  EXPECT_TRUE(writer.Add(kPush, kString, std::string(255, 'a')));
  EXPECT_FALSE(writer.Add(kPush, kString, std::string(256, 'a')));
  // A refused record makes the writer fail for good. Otherwise a module with a gap could be saved,
  // and its jumps would count the wrong records.
  EXPECT_FALSE(writer.Add(kEndModule, -1));  // refused from then on
  EXPECT_FALSE(writer.Ok());
  EXPECT_FALSE(writer.Save(dir / "M.vvm"));
  EXPECT_FALSE(filetest::Exists(dir / "M.vvm"));

  ModuleFile::Writer zero;
  // The length 3 is needed to keep the inner zero in the string. In the file that zero would end
  // the text after "a" and the rest would be read as the next record.
  EXPECT_FALSE(zero.Add(kPush, kString, std::string("a\0b", 3)));

  ModuleFile::Writer full;
  // ASSERT stops at the first refusal, so the limit is proved from both sides: kMaxRecords records
  // fit and one more does not.
  for (uint32_t i = 0; i < ModuleFile::kMaxRecords; ++i) ASSERT_TRUE(full.Add(kNone, 0));
  EXPECT_FALSE(full.Add(kNone, 0));
}

TEST(ModuleFile, SaveAndReadFileKeepEveryByte) {
  filetest::TempFolder dir;
  std::vector<uint8_t> bytes = Small(), back;
  ASSERT_TRUE(ModuleFile::SaveFile(dir / "M.vvm", bytes));
  ASSERT_TRUE(ModuleFile::ReadFile(dir / "M.vvm", back));
  EXPECT_EQ(back, bytes);
  EXPECT_FALSE(ModuleFile::ReadFile(dir / "missing.vvm", back));
  // Saving does not create folders that are missing from the path.
  EXPECT_FALSE(ModuleFile::SaveFile(dir / "no/such/folder/M.vvm", bytes));
}

TEST(ModuleFile, LibraryMembersAreFoundByName) {
  filetest::TempFolder dir;
  // A library stores members as plain bytes: Beta is no module and Gamma is empty, yet both must
  // come back unchanged and in the same order.
  std::vector<ModuleFile::Member> members = {{"Alpha", Small("Alpha")},
                                              {"Beta", std::vector<uint8_t>(3000, 7)},
                                              {"Gamma", {}}};
  const std::string path = dir / "P.vlib";
  ASSERT_TRUE(ModuleFile::WriteLibrary(path, members));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ModuleFile::ReadFile(path, bytes));
  EXPECT_TRUE(ModuleFile::IsLibrary(bytes));
  moduletest::Keep(bytes);

  std::vector<ModuleFile::Member> back;
  ASSERT_TRUE(ModuleFile::ReadLibrary(path, back));
  ASSERT_EQ(back.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back[i].name, members[i].name);
    EXPECT_EQ(back[i].bytes, members[i].bytes) << members[i].name;
  }

  MFileRec* container = nullptr;
  ASSERT_TRUE(MFile::Open(container, path, 0));
  std::vector<uint8_t> member;
  EXPECT_TRUE(ModuleFile::ReadMember(container, "Beta", member));
  EXPECT_EQ(member, members[1].bytes);
  // Member names are matched with their case, so "beta" does not find "Beta".
  EXPECT_FALSE(ModuleFile::ReadMember(container, "beta", member));
  EXPECT_FALSE(ModuleFile::ReadMember(container, "Delta", member));
  MFile::Close(container);

  // Names the container cannot find again are refused and nothing is left.
  for (auto names : {std::vector<std::string>{"A", "A"}, std::vector<std::string>{""},
                     std::vector<std::string>{std::string(256, 'n')}}) {
    std::vector<ModuleFile::Member> bad;
    for (const std::string& n : names) bad.push_back({n, Small()});
    // In the first set the fault lies in the second name, after a member that is fine by itself;
    // even then no partly written library may remain.
    EXPECT_FALSE(ModuleFile::WriteLibrary(dir / "bad.vlib", bad));
    EXPECT_FALSE(filetest::Exists(dir / "bad.vlib"));
  }
  EXPECT_FALSE(ModuleFile::ReadLibrary(dir / "M.vvm", back));
}

}  // namespace
