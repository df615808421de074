/*
 * Checks that version values are read from the running program and from a program file, and that
 * texts are copied into a list. A value goes into the caller's buffer, cut to fit; a failed lookup
 * leaves that buffer as it was. For a file, the block is read first and values are then looked up
 * in it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "foundation/List.h"
#include "foundation/Text.h"
#include "foundation/VersionInfo.h"
#include "platform/VersionValues.h"

namespace {

TEST(VersionInfo, GetValueOfTheRunningProgram) {
  char value[64];
  ASSERT_TRUE(VersionInfo::GetValue(value, sizeof value, "FileVersion"));
  EXPECT_STREQ(value, VARN_VERSION_FILE_VERSION);
  ASSERT_TRUE(VersionInfo::GetValue(value, sizeof value, "ProductName"));
  EXPECT_STREQ(value, "VARN");

  // Four bytes hold three characters and the terminator, so the longer value is cut and the call
  // still succeeds.
  char small[4];
  ASSERT_TRUE(VersionInfo::GetValue(small, sizeof small, "FileDescription"));
  EXPECT_EQ(std::string(small), std::string(VARN_VERSION_FILE_DESCRIPTION).substr(0, 3));

  char untouched[] = "keep";
  EXPECT_FALSE(VersionInfo::GetValue(untouched, sizeof untouched, "SpecialBuild"));
  EXPECT_STREQ(untouched, "keep");
  // With size 0 there is no room even for a terminator.
  EXPECT_FALSE(VersionInfo::GetValue(untouched, 0, "FileVersion"));
  EXPECT_STREQ(untouched, "keep");
}

TEST(VersionInfo, ReadBlockOfAProgramFile) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  std::string windowsStyle = self;
  for (char& c : windowsStyle) {
    if (c == '/') c = '\\';
  }
  std::vector<uint8_t> block;
  ASSERT_TRUE(VersionInfo::ReadBlock(block, windowsStyle));
  char value[64];
  ASSERT_TRUE(VersionInfo::BlockValue(value, sizeof value, block, "FileVersion"));
  EXPECT_STREQ(value, VARN_VERSION_FILE_VERSION);
  char untouched[] = "keep";
  EXPECT_FALSE(VersionInfo::BlockValue(untouched, sizeof untouched, block, "Missing"));
  EXPECT_STREQ(untouched, "keep");

  // The block still holds the program's data here; a failed read must empty it, or the next lookup
  // would find a stale value.
  EXPECT_FALSE(VersionInfo::ReadBlock(block, "/etc/hostname"));
  EXPECT_TRUE(block.empty());
  EXPECT_FALSE(VersionInfo::BlockValue(untouched, sizeof untouched, block, "FileVersion"));
}

TEST(VersionInfo, AppendNewTextCopies) {
  ListRec* list = List::Create();
  char characters[] = "first";
  VersionInfo::AppendNewText(characters, list);
  VersionInfo::AppendNewText("second", list);
  characters[0] = 'X';
  ASSERT_EQ(List::Count(list), 2);
  List::First(list);
  TextRec* text = nullptr;
  ASSERT_TRUE(List::GetAs(list, text));
  EXPECT_EQ(Text::View(text), "first");
  List::Next(list);
  ASSERT_TRUE(List::GetAs(list, text));
  EXPECT_EQ(Text::View(text), "second");
  Text::FreeList(list);
}

}  // namespace
