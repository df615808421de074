// Files published under their name only when complete, and file locks.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/FileLock.h"
#include "platform/MappedBlock.h"
#include "platform/NewFile.h"

namespace {

// A scratch folder for one test, under VARN_TEST_TMP or /tmp, removed with its contents at the
// end. Entries counts direct children, hidden ones included, which is how the tests notice
// temporary files left beside a target.
struct Folder {
  Folder() {
    const char* base = std::getenv("VARN_TEST_TMP");
    std::string root = base != nullptr ? base : "/tmp";
    std::filesystem::create_directories(root);
    path = root + "/newfile-XXXXXX";
    // mkdtemp overwrites the XXXXXX in place, so path holds the real name from here on.
    EXPECT_NE(::mkdtemp(path.data()), nullptr);
  }
  ~Folder() { std::filesystem::remove_all(path); }
  size_t Entries() const {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(path)) ++n;
    return n;
  }
  std::string path;
};

TEST(NewFile, PublishedOnlyWhenCompleteAndNeverOverAnExistingName) {
  Folder dir;
  std::string path = dir.path + "/model";
  platform::NewFile first;
  ASSERT_TRUE(first.Begin(path));
  EXPECT_FALSE(platform::FileExists(path));  // not under its name yet
  ASSERT_TRUE(first.Contents().WriteAt(0, "one", 3));
  platform::FileStamp stamp;
  ASSERT_TRUE(platform::GetFileStamp(first.Contents(), stamp));
  EXPECT_GE(stamp.year, 2000);
  ASSERT_TRUE(first.Publish());
  EXPECT_TRUE(platform::FileExists(path));

  platform::NewFile second;
  ASSERT_TRUE(second.Begin(path));
  ASSERT_TRUE(second.Contents().WriteAt(0, "two", 3));
  // The name is taken by the first file, so publishing must fail and leave "one" in place. errno
  // is read at once, before another call can change it.
  EXPECT_FALSE(second.Publish());
  EXPECT_EQ(errno, EEXIST);
  platform::File f;
  ASSERT_TRUE(f.Open(path, platform::OpenMode::Read));
  char b[4] = {};
  ASSERT_TRUE(f.ReadAt(0, b, 3));
  EXPECT_STREQ(b, "one");
  EXPECT_EQ(dir.Entries(), 1u);  // no temporary file left behind

  {
    // Goes out of scope without Publish, which has to discard its temporary file.
    platform::NewFile abandoned;
    ASSERT_TRUE(abandoned.Begin(dir.path + "/other"));
  }
  EXPECT_EQ(dir.Entries(), 1u);
  EXPECT_EQ(platform::FolderContaining(path), dir.path);
  EXPECT_EQ(platform::FolderContaining("model"), ".");
  EXPECT_EQ(platform::FolderContaining("/model"), "/");
}

// A path written with backslashes, or naming its folder in another case,
// leads to one folder: the file gets its name there and nothing is left.
TEST(NewFile, PublishedThroughAPathWrittenAnotherWay) {
  Folder dir;
  std::filesystem::create_directory(dir.path + "/Models");
  const std::string ways[] = {dir.path + "\\Models\\a", dir.path + "/MODELS/b"};
  for (const std::string& path : ways) {
    platform::NewFile file;
    ASSERT_TRUE(file.Begin(path)) << path;
    ASSERT_TRUE(file.Contents().WriteAt(0, "x", 1));
    EXPECT_TRUE(file.Publish()) << path;
    EXPECT_TRUE(platform::FileExists(path)) << path;
  }
  // Only Models may be there. A second folder MODELS, or a file with backslashes in its name,
  // would raise the count.
  EXPECT_EQ(dir.Entries(), 1u);
  size_t inside = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path + "/Models")) ++inside;
  EXPECT_EQ(inside, 2u);
  platform::File replaced;
  // The path differs from Models/a in separator and case but must replace that very file: the
  // count stays at 2 and the size grows from 1 to 2 bytes.
  ASSERT_TRUE(replaced.CreateReplacing(dir.path + "\\models\\A"));
  ASSERT_TRUE(replaced.WriteAt(0, "yy", 2));
  ASSERT_TRUE(replaced.Commit());
  replaced.Close();
  inside = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path + "/Models")) ++inside;
  EXPECT_EQ(inside, 2u);
  EXPECT_EQ(std::filesystem::file_size(dir.path + "/Models/a"), 2u);
}

TEST(MappedBlock, AlignedZeroedAndGivenBack) {
  constexpr size_t kSize = 2 * 1024 * 1024;
  platform::MappedBlock block;
  ASSERT_TRUE(block.Allocate(kSize, kSize, true));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block.Data()) % kSize, 0u);
  EXPECT_EQ(block.Size(), kSize);
  EXPECT_EQ(block.Data()[0], 0);
  EXPECT_EQ(block.Data()[kSize - 1], 0);
  // Touching the last byte shows that the block is writable over its full size.
  block.Data()[kSize - 1] = 7;
  block.Release();
  EXPECT_EQ(block.Data(), nullptr);
  EXPECT_FALSE(block.Allocate(kSize, 3, false));  // not a power of two
}

TEST(FileLock, OneWriterOrManyReaders) {
  Folder dir;
  std::string path = dir.path + "/locked";
  platform::File a, b, c;
  ASSERT_TRUE(a.Open(path, platform::OpenMode::Create));
  ASSERT_TRUE(b.Open(path, platform::OpenMode::Read));
  ASSERT_TRUE(c.Open(path, platform::OpenMode::Read));
  // With false the lock is shared, so b and c can hold it together, while the exclusive request on
  // a must fail. All three are opened in one process, so the locks have to belong to the open
  // file; locks owned by the process would never conflict here.
  EXPECT_TRUE(platform::TryLockFile(b, false));
  EXPECT_TRUE(platform::TryLockFile(c, false));
  EXPECT_FALSE(platform::TryLockFile(a, true));
  // Closing a file gives up its lock, which frees the way for the exclusive one.
  b.Close();
  c.Close();
  EXPECT_TRUE(platform::TryLockFile(a, true));
  ASSERT_TRUE(b.Open(path, platform::OpenMode::Read));
  EXPECT_FALSE(platform::TryLockFile(b, false));
  platform::FileIdentity ia, ib;
  ASSERT_TRUE(platform::IdentityOf(a, ia));
  ASSERT_TRUE(platform::IdentityOf(b, ib));
  // Two separate opens of one file must compare equal.
  EXPECT_EQ(ia, ib);
}

}  // namespace
