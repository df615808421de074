#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/tests/FileTestSupport.h"

namespace {

using filetest::ReadFile;
using filetest::TempFolder;
using filetest::WriteFile;

TEST(Path, NativeForm) {
  struct Case {
    std::string path, native;
  } cases[] = {
      {"a\\b/c", "a/b/c"},
      {"\\root\\x", "/root/x"},
      {"C:\\Program Files\\x", "/Program Files/x"},
      {"c:", "/"},
      {"C:rel", "/rel"},
      {"caf\xE9.vlib", "caf\xC3\xA9.vlib"},      // Windows-1252 e acute
      {"caf\xC3\xA9.vlib", "caf\xC3\xA9.vlib"},  // already UTF-8: kept
      {"\x80\x9F", "\xE2\x82\xAC\xC5\xB8"},      // euro sign, Y diaeresis
      {"Q:\\x", ""},                             // a drive without a folder
  };
  for (const Case& c : cases) EXPECT_EQ(platform::NativePath(c.path), c.native) << c.path;
  platform::SetDriveFolder('q', "/mnt/q/");
  EXPECT_EQ(platform::NativePath("Q:\\x"), "/mnt/q/x");
  EXPECT_EQ(platform::DriveFolder('Q'), "/mnt/q");
  platform::SetDriveFolder('q', "");
  EXPECT_EQ(platform::NativePath("q:\\x"), "");
}

TEST(Path, InternalNameRoundTrips) {
  for (std::string native : {"plain.txt", "caf\xC3\xA9", "\xE2\x82\xAC", "\xE6\x97\xA5.vlib"}) {
    EXPECT_EQ(platform::NativePath(platform::InternalName(native)), native);
  }
  EXPECT_EQ(platform::InternalName("caf\xC3\xA9"), "caf\xE9");
  EXPECT_EQ(platform::InternalName("\xE2\x82\xAC"), "\x80");
}

TEST(Path, Wildcards) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } cases[] = {
      {"Lib.VLIB", "*.vlib", true},
      {"lib.vlib.bak", "*.vlib", false},
      {"x.lib", "*.vlib", false},
      {"noext", "*.*", true},
      {"a.b.c", "*.*", true},
      {"noext", "*", true},
      {"noext", "noext.*", true},
      {"noext", "*.", true},
      {"a.b", "*.", false},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"\xC9T\xC9", "\xE9t*", true},
      {"caf\xC3\xA9", "CAF\xC9", true},  // either encoding, either case
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::WildcardMatch(c.name, c.pattern), c.match) << c.name << " " << c.pattern;
  }
}

TEST(Path, ResolvesExactThenIgnoringCase) {
  TempFolder folder;
  std::filesystem::create_directories(folder / "System/Sub");
  WriteFile(folder / "System/Sub/Module.VVM", "m");
  WriteFile(folder / "System/exact.txt", "e");
  WriteFile(folder / "System/EXACT.txt", "E");
  EXPECT_EQ(platform::ResolvePath(folder / "system\\sub\\module.vvm"),
            folder / "System/Sub/Module.VVM");
  EXPECT_EQ(platform::ResolvePath(folder / "System/exact.txt"), folder / "System/exact.txt");
  EXPECT_EQ(platform::ResolvePath(folder / "System/EXACT.txt"), folder / "System/EXACT.txt");
  // Several candidates: the first in byte order.
  EXPECT_EQ(platform::ResolvePath(folder / "system/Exact.TXT"), folder / "System/EXACT.txt");
  // A missing part is kept as written, with the parts found before it.
  EXPECT_EQ(platform::ResolvePath(folder / "SYSTEM/new/file.txt"), folder / "System/new/file.txt");
  EXPECT_TRUE(platform::FileExists(folder / "SYSTEM\\SUB\\MODULE.vvm"));
  EXPECT_TRUE(platform::IsFolder(folder / "system/sub/"));
}

TEST(Folders, ListingIsFilteredAndSorted) {
  TempFolder folder;
  for (const char* name : {"b.vlib", "A.VLIB", "c.lib", "d.vvm", "noext"})
    WriteFile(folder / name, "");
  std::filesystem::create_directories(folder / "dir.vlib");
  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::ListFolder(folder.Path(), "*.vlib", entries));
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "A.VLIB");
  EXPECT_EQ(entries[1].name, "b.vlib");
  EXPECT_EQ(entries[2].name, "dir.vlib");
  EXPECT_FALSE(entries[1].folder);
  EXPECT_TRUE(entries[2].folder);
  ASSERT_TRUE(platform::ListFolder(folder.Path(), "*.*", entries));
  EXPECT_EQ(entries.size(), 6u);
  EXPECT_FALSE(platform::ListFolder(folder / "missing", "*", entries));
  EXPECT_TRUE(entries.empty());
}

// Symbolic links are told apart from what they lead to, and RealPath
// finds where they lead.
TEST(Folders, LinksAreMarkedAndResolved) {
  TempFolder folder;
  std::filesystem::create_directories(folder / "real");
  WriteFile(folder / "real/f.vdb", "");
  std::filesystem::create_directory_symlink(".", folder / "real/back");
  std::filesystem::create_symlink("f.vdb", folder / "real/g.vdb");
  std::filesystem::create_symlink("missing", folder / "real/dangling");
  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::ListFolder(folder / "real", "*", entries));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "back");
  EXPECT_TRUE(entries[0].folder && entries[0].link);
  EXPECT_EQ(entries[1].name, "dangling");
  EXPECT_TRUE(!entries[1].folder && entries[1].link);
  EXPECT_TRUE(!entries[2].folder && !entries[2].link);
  EXPECT_TRUE(!entries[3].folder && entries[3].link);
  const std::string real = platform::RealPath(folder.Path());
  ASSERT_FALSE(real.empty());
  EXPECT_EQ(platform::RealPath(folder / "real/back/back/g.vdb"), real + "/real/f.vdb");
  EXPECT_EQ(platform::RealPath(folder / "real/dangling"), "");
}

TEST(Folders, CreateFolderOnce) {
  TempFolder folder;
  EXPECT_TRUE(platform::CreateFolder(folder / "new\\"));
  EXPECT_FALSE(platform::CreateFolder(folder / "NEW"));  // exists under another case
  EXPECT_FALSE(platform::CreateFolder(folder / "no/such/parent"));
}

TEST(File, SharedOpensAndLocks) {
  TempFolder folder;
  std::string path = folder / "f";
  WriteFile(path, "x");
  using platform::Access;
  using platform::Share;
  struct Case {
    Access heldAccess;
    Share heldShare;
    Access access;
    Share share;
    bool opens;
  } cases[] = {
      {Access::Read, Share::ReadWrite, Access::ReadWrite, Share::ReadWrite, true},
      {Access::Read, Share::Read, Access::Read, Share::Read, true},
      {Access::Read, Share::Read, Access::ReadWrite, Share::Read, false},
      {Access::ReadWrite, Share::Read, Access::Read, Share::Read, false},
      {Access::ReadWrite, Share::Read, Access::Read, Share::ReadWrite, true},
      {Access::Read, Share::None, Access::Read, Share::Read, false},
      {Access::Read, Share::Read, Access::Write, Share::None, false},
  };
  for (const Case& c : cases) {
    platform::File held, second;
    ASSERT_TRUE(held.OpenShared(path, c.heldAccess, c.heldShare));
    EXPECT_EQ(second.OpenShared(path, c.access, c.share), c.opens);
  }
  platform::File missing;
  EXPECT_FALSE(missing.OpenShared(folder / "none", Access::Read, Share::ReadWrite));
}

TEST(File, ReplacingKeepsOldContentsUntilCommitted) {
  TempFolder folder;
  std::string path = folder / "r";
  WriteFile(path, "old");
  ::chmod(path.c_str(), 0640);
  {
    platform::File file;
    ASSERT_TRUE(file.CreateReplacing(path));
    ASSERT_TRUE(file.WriteAt(0, "new!", 4));
    EXPECT_EQ(ReadFile(path), "old");
  }  // closed without Commit: discarded
  EXPECT_EQ(ReadFile(path), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
  platform::File file;
  ASSERT_TRUE(file.CreateReplacing(path));
  ASSERT_TRUE(file.WriteAt(0, "new!", 4));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadFile(path), "new!");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(File, MoveRefusesToReplaceAndCopyReplaces) {
  TempFolder folder;
  WriteFile(folder / "a", "A");
  WriteFile(folder / "b", "B");
  EXPECT_FALSE(platform::MoveFile(folder / "a", folder / "b"));
  EXPECT_EQ(ReadFile(folder / "b"), "B");
  EXPECT_TRUE(platform::MoveFile(folder / "A", folder / "c"));  // found ignoring case
  EXPECT_FALSE(filetest::Exists(folder / "a"));
  EXPECT_TRUE(platform::CopyFile(folder / "c", folder / "b"));
  EXPECT_EQ(ReadFile(folder / "b"), "A");
  EXPECT_FALSE(platform::CopyFile(folder / "missing", folder / "b"));
  EXPECT_EQ(ReadFile(folder / "b"), "A");
}

TEST(File, ReadOnlyFromModeBits) {
  TempFolder folder;
  WriteFile(folder / "w", "");
  WriteFile(folder / "r", "");
  ::chmod((folder / "r").c_str(), 0444);
  EXPECT_FALSE(platform::IsReadOnlyFile(folder / "w"));
  EXPECT_TRUE(platform::IsReadOnlyFile(folder / "R"));
}

TEST(CommandLine, ArgumentsJoinedWithQuotes) {
  const char* argv[] = {"prog", "-x", "two words", "", "caf\xC3\xA9"};
  platform::SetArguments(5, argv);
  EXPECT_EQ(platform::ArgumentText(), "-x \"two words\" \"\" caf\xE9");
  platform::SetArguments(1, argv);
  EXPECT_EQ(platform::ArgumentText(), "");
}

}  // namespace
