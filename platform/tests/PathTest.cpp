/*
 * Checks how names written with backslashes, drive letters, Windows-1252 bytes or another case
 * lead to real files, and how listing, locking, replacing, moving and copying behave on top of
 * that. Tests that touch the disk build their files in a TempFolder, call the platform function
 * and compare the result with the plain file system. Two of the File tests fork children, to have
 * writers that die or process ids that are no longer in use. The drive folders and the write hook
 * are kept for the whole process, so a test that sets them must clear them again.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/CommandLine.h"
#include "platform/File.h"
#include "platform/FileInt.h"
#include "platform/Folders.h"
#include "platform/Path.h"
#include "platform/tests/FileTestSupport.h"

namespace {

using filetest::ReadFile;
using filetest::TempFolder;
using filetest::WriteFile;

// Drive C stands for the root folder, with or without a separator after the colon, so "C:rel"
// gives "/rel". Bytes that already form UTF-8 are kept; others are read as Windows-1252, so the
// single byte 80 becomes the three bytes E2 82 AC.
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
  // The drive letter counts in either case, and the slash at the end of the folder is dropped, so
  // the joined path has just one.
  platform::SetDriveFolder('q', "/mnt/q/");
  EXPECT_EQ(platform::NativePath("Q:\\x"), "/mnt/q/x");
  EXPECT_EQ(platform::DriveFolder('Q'), "/mnt/q");
  // An empty folder takes the drive away again, which also keeps the setting from reaching other
  // tests.
  platform::SetDriveFolder('q', "");
  EXPECT_EQ(platform::NativePath("q:\\x"), "");
}

TEST(Path, InternalNameRoundTrips) {
  // The last name holds a character that Windows-1252 lacks, and it must still come back
  // unchanged.
  for (std::string native : {"plain.txt", "caf\xC3\xA9", "\xE2\x82\xAC", "\xE6\x97\xA5.vlib"}) {
    EXPECT_EQ(platform::NativePath(platform::InternalName(native)), native);
  }
  EXPECT_EQ(platform::InternalName("caf\xC3\xA9"), "caf\xE9");
  EXPECT_EQ(platform::InternalName("\xE2\x82\xAC"), "\x80");
}

// The pattern "*.*" also takes names without a dot, while "*." takes only those. A question mark
// stands for exactly one character here, so "ac" does not match "a?c". Accented letters are
// compared ignoring case as well.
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
  // Two names that differ only in case need a case-sensitive file system. An exact match wins over
  // the other candidate; without one, EXACT.txt comes first because capital letters have lower
  // byte values.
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
  // These calls have to look names up by the same rules, including backslashes and a slash at the
  // end.
  EXPECT_TRUE(platform::FileExists(folder / "SYSTEM\\SUB\\MODULE.vvm"));
  EXPECT_TRUE(platform::IsFolder(folder / "system/sub/"));
}

// Links planted in a folder lead out of it: what they name is not inside.
TEST(Path, LiesInsideFollowsEveryLink) {
  namespace fs = std::filesystem;
  TempFolder folder;
  // A is the folder asked about and B lies outside it. From A, "link" and "alias.vdb" lead into B,
  // "dangling.vdb" leads to a name outside that does not exist, and "inner" stays within A.
  // "viaLink" is a second way to reach A.
  const std::string home = folder / "A", other = folder / "B";
  fs::create_directories(home + "/sub");
  fs::create_directories(other);
  WriteFile(home + "/model.vdb", "m");
  WriteFile(other + "/onlyB.vdb", "b");
  fs::create_directory_symlink(other, home + "/link");
  fs::create_symlink(other + "/onlyB.vdb", home + "/alias.vdb");
  fs::create_symlink(folder / "nowhere", home + "/dangling.vdb");
  fs::create_directory_symlink(home + "/sub", home + "/inner");
  fs::create_directory_symlink(home, folder / "viaLink");
  struct Case {
    std::string path, folder;
    bool inside;
  } cases[] = {
      {home + "/model.vdb", home, true},
      {home + "/MODEL.VDB", home, true},             // found ignoring case
      {home + "\\sub\\new.vdb", home, true},          // still to be made
      {home + "/new/deeper/x.vdb", home, true},     // with new folders
      {home + "/sub/../model.vdb", home, true},
      {home + "/inner/x.vdb", home, true},          // a link that stays inside
      {folder / "viaLink/model.vdb", home, true},   // the folder reached through a link
      {home + "/model.vdb", folder / "viaLink", true},
      {home + "/link/onlyB.vdb", home, false},
      {home + "/link/created.vdb", home, false},
      {home + "/link/new/created.vdb", home, false},
      {home + "/alias.vdb", home, false},
      {home + "/dangling.vdb", home, false},
      {home + "/new/../../B/onlyB.vdb", home, false},
      {home + "/sub/../../B/onlyB.vdb", home, false},
      {home, home, false},                          // the folder itself is no file in it
      {home + "/model.vdb", folder / "missing", false},
      {other + "/onlyB.vdb", home, false},
  };
  // Paths still to be made are judged by where they would land: "link/created.vdb" would end up in
  // B, so it is outside. Steps upwards count even after a missing folder: A/new/../../B leads to
  // B. A folder that does not exist contains nothing.
  for (const Case& c : cases) {
    EXPECT_EQ(platform::LiesInside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
  }
}

TEST(Folders, ListingIsFilteredAndSorted) {
  TempFolder folder;
  for (const char* name : {"b.vlib", "A.VLIB", "c.lib", "d.vvm", "noext"})
    WriteFile(folder / name, "");
  // A folder whose name fits the pattern is listed along with the files.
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
  // Five files and one folder; the entries "." and ".." are not reported.
  EXPECT_EQ(entries.size(), 6u);
  EXPECT_FALSE(platform::ListFolder(folder / "missing", "*", entries));
  // The list still held six entries from the call before, so a failed listing has to clear it.
  EXPECT_TRUE(entries.empty());
}

// Symbolic links are told apart from what they lead to.
TEST(Folders, LinksAreMarkedAndResolved) {
  TempFolder folder;
  std::filesystem::create_directories(folder / "real");
  WriteFile(folder / "real/f.vdb", "");
  // This link leads back to the folder it lies in. A walk that entered it as a plain folder would
  // go round in circles, which is why links need their own mark.
  std::filesystem::create_directory_symlink(".", folder / "real/back");
  std::filesystem::create_symlink("f.vdb", folder / "real/g.vdb");
  std::filesystem::create_symlink("missing", folder / "real/dangling");
  std::vector<platform::FolderEntry> entries;
  ASSERT_TRUE(platform::ListFolder(folder / "real", "*", entries));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].name, "back");
  // The folder flag tells what the link leads to, and the link flag tells that it is one. The
  // dangling link is therefore a link but no folder.
  EXPECT_TRUE(entries[0].folder && entries[0].link);
  EXPECT_EQ(entries[1].name, "dangling");
  EXPECT_TRUE(!entries[1].folder && entries[1].link);
  EXPECT_TRUE(!entries[2].folder && !entries[2].link);
  EXPECT_TRUE(!entries[3].folder && entries[3].link);
}

TEST(Folders, CreateFolderOnce) {
  TempFolder folder;
  EXPECT_TRUE(platform::CreateFolder(folder / "new\\"));
  EXPECT_FALSE(platform::CreateFolder(folder / "NEW"));  // exists under another case
  // Only the last part is created; missing parents make the call fail.
  EXPECT_FALSE(platform::CreateFolder(folder / "no/such/parent"));
}

TEST(File, SharedOpensAndLocks) {
  TempFolder folder;
  std::string path = folder / "f";
  WriteFile(path, "x");
  using platform::Access;
  using platform::Share;
  // Both sides must agree: what each open shares has to cover the access of the other. A holder
  // with ReadWrite that shares Read turns away a reader that shares only Read, since that reader
  // does not accept a writer, but admits one that shares ReadWrite.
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
    // Both files close at the end of each round, so a case never meets locks of the one before.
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
    // New bytes go to a separate file until Commit, so a reader of the path still gets the old
    // contents.
    EXPECT_EQ(ReadFile(path), "old");
  }  // closed without Commit: discarded
  EXPECT_EQ(ReadFile(path), "old");
  // One entry means that the discarded temporary file is gone too.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.Path()), {}), 1);
  platform::File file;
  ASSERT_TRUE(file.CreateReplacing(path));
  ASSERT_TRUE(file.WriteAt(0, "new!", 4));
  ASSERT_TRUE(file.Commit());
  EXPECT_EQ(ReadFile(path), "new!");
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The new file takes over the mode 0640 that was set on the old one, not the default for new
  // files.
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(File, MoveRefusesToReplaceAndCopyReplaces) {
  TempFolder folder;
  WriteFile(folder / "a", "A");
  WriteFile(folder / "b", "B");
  // Unlike CopyFile below, a move must not overwrite: it fails and leaves both files as they were.
  EXPECT_FALSE(platform::MoveFile(folder / "a", folder / "b"));
  EXPECT_EQ(ReadFile(folder / "b"), "B");
  EXPECT_TRUE(platform::MoveFile(folder / "A", folder / "c"));  // found ignoring case
  EXPECT_FALSE(filetest::Exists(folder / "a"));
  EXPECT_TRUE(platform::CopyFile(folder / "c", folder / "b"));
  EXPECT_EQ(ReadFile(folder / "b"), "A");
  // The source is missing, so the copy has to fail before it touches the existing target.
  EXPECT_FALSE(platform::CopyFile(folder / "missing", folder / "b"));
  EXPECT_EQ(ReadFile(folder / "b"), "A");
}

// A copy to a name not taken yet appears whole or not at all: a write that
// fails (a full disk), a process that dies while writing, or one that
// reaches its file-size limit leaves nothing under the name.
TEST(File, ACopyToANewNameAppearsWholeOrNotAtAll) {
  TempFolder folder;
  const std::string source = folder / "source.vdb", target = folder / "copy.vdb";
  std::string bytes;
  // Running numbers make the contents differ from place to place, so a misplaced or repeated block
  // would show. The size makes the copy take several writes.
  for (int i = 0; bytes.size() < 300000; ++i) bytes += std::to_string(i) + ",";
  WriteFile(source, bytes);
  // Static because the hooks capture nothing and could not reach ordinary locals.
  static int writes, stopAt;
  writes = 0;
  // Lets every write through and only counts them. The total tells the loop below how many places
  // there are to interrupt.
  platform::SetWriteHook([](int, uint64_t, size_t) { return ++writes > 0; });
  ASSERT_TRUE(platform::CopyFile(source, target));
  platform::SetWriteHook(nullptr);
  const int total = writes;
  ASSERT_GT(total, 2);
  EXPECT_EQ(ReadFile(target), bytes);
  std::filesystem::remove(target);
  auto entries = [&] { return std::distance(std::filesystem::directory_iterator(folder.Path()), {}); };
  for (stopAt = 1; stopAt <= total; ++stopAt) {
    // Failing: no file under the name, and no temporary one left beside it.
    writes = 0;
    // Returning false makes that one write fail. With stopAt at 2, the first write passes and the
    // second is refused.
    platform::SetWriteHook([](int, uint64_t, size_t) { return ++writes != stopAt; });
    EXPECT_FALSE(platform::CopyFile(source, target)) << stopAt;
    platform::SetWriteHook(nullptr);
    EXPECT_FALSE(filetest::Exists(target)) << stopAt;
    // Only the source remains. This holds in later rounds because each round ends by removing what
    // its dead child left.
    EXPECT_EQ(entries(), 1) << stopAt;
    // Dying: no file under the name.
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // After the fork the child has its own copy of the counters, so the parent's are not
      // changed.
      writes = 0;
      platform::SetWriteHook([](int, uint64_t, size_t) {
        // Leaves with 0 just before the chosen write. A child that gets past the copy ends with 3
        // instead, so the status proves that the writer really stopped midway.
        if (++writes == stopAt) ::_exit(0);
        return true;
      });
      platform::CopyFile(source, target);
      ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << stopAt;
    EXPECT_FALSE(filetest::Exists(target)) << stopAt;
    // What the ended writer left is a temporary file, known as such.
    EXPECT_EQ(platform::RemoveLeftoverTemporaries(folder.Path(), platform::TemporaryNamePrefix(target), 0).size(), 1u);
  }
  // Under a file-size limit the copy fails as on a full disk, and the
  // process lives on.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writing past the size limit normally raises SIGXFSZ, which ends the process. This call has
    // to come first so that the write returns an error instead.
    platform::FailWritesBeyondSizeLimit();
    // 100000 bytes is well below the 300000 of the source, so the copy cannot fit. The limit is
    // set in a child because it would otherwise stay in force for the test program.
    struct rlimit limit = {100000, 100000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(platform::CopyFile(source, target) ? 3 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The child ends with 0 only if the copy reported failure; death by a signal fails WIFEXITED.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(filetest::Exists(target));
}

// The temporary files of writers that were ended while writing go; those
// of writers still running, and every other name, stay.
TEST(File, LeftoverTemporariesOfEndedWritersAreRemoved) {
  TempFolder folder;
  // A child that ends at once supplies a process id that is no longer in use. It must be collected
  // with waitpid first, since an uncollected child still occupies its id.
  pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(ended, nullptr, 0), ended);
  // The parent process stands in for a writer that is still running. Names with the test's own id
  // are expected to be removed.
  const std::string gone = std::to_string(ended), running = std::to_string(::getppid()),
                    mine = std::to_string(::getpid());
  TempFolder elsewhere;
  std::filesystem::create_directories(folder / "sub/deeper");
  std::filesystem::create_directory_symlink(elsewhere.Path(), folder / "sub/link");
  // The name looks like a leftover in every way, so it survives only if the link to its folder is
  // not followed.
  WriteFile(elsewhere / (".E.vdb." + gone + "-1"), "x");
  const std::vector<std::string> leftovers = {
      ".K.vdb." + gone + "-3", ".projects.xml." + gone + "-0", ".K.vdb." + mine + "-1",
      "sub/.S.vdb." + gone + "-7", "sub/deeper/.D.vdb." + gone + "-1"};
  // Apart from the one of the running writer, these names lack part of the form: dot, file name,
  // dot, process id, dash, number. "12x" is no process id, the next has no dash and number, and
  // the last has no file name.
  const std::vector<std::string> kept = {
      "K.vdb", ".hidden", ".K.vdb." + running + "-2", ".K.vdb.12x-1", ".K.vdb." + gone, "." + gone + "-1"};
  for (const std::string& name : leftovers) WriteFile(folder / name, "x");
  for (const std::string& name : kept) WriteFile(folder / name, "x");
  // Only the names of one file, in the folder itself.
  std::vector<std::string> removed =
      platform::RemoveLeftoverTemporaries(folder.Path(), platform::TemporaryNamePrefix(folder / "projects.xml"), 0);
  EXPECT_EQ(removed, std::vector<std::string>{folder / (".projects.xml." + gone + "-0")});
  // Every name, below too (one level), links not followed.
  removed = platform::RemoveLeftoverTemporaries(folder.Path(), "", 1);
  // Three of the five: projects.xml's was removed before, and the one in sub/deeper lies two
  // levels down, beyond the depth of 1.
  EXPECT_EQ(removed.size(), 3u);
  EXPECT_TRUE(filetest::Exists(folder / leftovers[4]));
  // The slash at the end of the folder must not appear twice in the returned path, which is
  // compared as text.
  removed = platform::RemoveLeftoverTemporaries(folder.Path() + "/", "", 5);
  EXPECT_EQ(removed, std::vector<std::string>{folder / leftovers[4]});
  for (const std::string& name : leftovers) EXPECT_FALSE(filetest::Exists(folder / name)) << name;
  for (const std::string& name : kept) EXPECT_TRUE(filetest::Exists(folder / name)) << name;
  EXPECT_TRUE(filetest::Exists(elsewhere / (".E.vdb." + gone + "-1")));  // behind a link
}

TEST(File, ReadOnlyFromModeBits) {
  TempFolder folder;
  WriteFile(folder / "w", "");
  WriteFile(folder / "r", "");
  ::chmod((folder / "r").c_str(), 0444);
  EXPECT_FALSE(platform::IsReadOnlyFile(folder / "w"));
  // Root can open a file for writing even at mode 0444, so a trial open would not give this answer
  // for every user. The capital R is again found ignoring case.
  EXPECT_TRUE(platform::IsReadOnlyFile(folder / "R"));
}

TEST(CommandLine, ArgumentsJoinedWithQuotes) {
  const char* argv[] = {"prog", "-x", "two words", "", "caf\xC3\xA9"};
  // The program name is left out. Only the word with a space and the empty word get quotes, and
  // the UTF-8 letter becomes its single Windows-1252 byte E9.
  platform::SetArguments(5, argv);
  EXPECT_EQ(platform::ArgumentText(), "-x \"two words\" \"\" caf\xE9");
  // A new call replaces the earlier arguments; with the program name alone, the text is empty.
  platform::SetArguments(1, argv);
  EXPECT_EQ(platform::ArgumentText(), "");
}

}  // namespace
