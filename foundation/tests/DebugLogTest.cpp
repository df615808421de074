/*
 * Exercises the static DebugLog against a scratch folder that VARN_HOME points at, reading the
 * file back between writes. The log is state of the whole process, so the fixture terminates it
 * before and after a test, and each one starts with logging off. The tests follow the path from
 * disabled through Enable and Write to Terminate, then cover appending to an old file and a folder
 * that does not exist.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>

#include "foundation/DebugLog.h"
#include "platform/tests/ScratchFolder.h"

namespace {

using testing_support::ScopedEnvironment;
using testing_support::ScratchFolder;
using testing_support::ReadFile;

bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

class DebugLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.Ok());
    home_.emplace("VARN_HOME", folder_.Path());
    DebugLog::Terminate();
  }
  void TearDown() override { DebugLog::Terminate(); }
  std::string LogPath() const { return folder_ / "debug.txt"; }

  ScratchFolder folder_;
  std::optional<ScopedEnvironment> home_;
};

TEST_F(DebugLogTest, EveryWriteIsOnTheDiskAtOnce) {
  DebugLog::Write("before enabling", 1);
  EXPECT_FALSE(DebugLog::Logging());
  EXPECT_FALSE(Exists(LogPath()));

  ASSERT_TRUE(DebugLog::Enable());
  EXPECT_TRUE(DebugLog::Logging());
  EXPECT_EQ(DebugLog::Path(), LogPath());
  struct stat info {};
  ASSERT_EQ(::stat(LogPath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFile(LogPath()), "");

  DebugLog::Write("first", 1);
  EXPECT_EQ(ReadFile(LogPath()), "first\r\n");
  // The view is 13 bytes long (6 + 1 + 6), yet the text is expected to end at the null. The second
  // argument counts line ends: 2 leaves a blank line after "second", while 0 and -1 add none.
  DebugLog::Write(std::string_view("second\0hidden", 13), 2);
  DebugLog::Write("third", 0);
  DebugLog::Write("", -1);
  EXPECT_EQ(ReadFile(LogPath()), "first\r\nsecond\r\n\r\nthird");

  DebugLog::Terminate();
  DebugLog::Write("after", 1);
  EXPECT_FALSE(DebugLog::Logging());
  EXPECT_EQ(ReadFile(LogPath()), "first\r\nsecond\r\n\r\nthird");
}

TEST_F(DebugLogTest, AppendsToAnExistingLog) {
  std::ofstream(LogPath(), std::ios::binary) << "old line\r\n";
  ASSERT_TRUE(DebugLog::Enable());
  DebugLog::Write("new line", 1);
  EXPECT_EQ(ReadFile(LogPath()), "old line\r\nnew line\r\n");
}

TEST_F(DebugLogTest, StaysOffWhenTheLogCannotBeOpened) {
  ScopedEnvironment missing("VARN_HOME", folder_ / "no-such-folder");
  EXPECT_FALSE(DebugLog::Enable());
  EXPECT_FALSE(DebugLog::Logging());
  DebugLog::Write("lost", 1);
  EXPECT_FALSE(Exists(folder_ / "no-such-folder"));
}

}  // namespace
