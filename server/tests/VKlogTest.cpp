// The server log: line format, cleaned texts, rotation without loss.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/tests/ScratchFolder.h"
#include "server/VKlog.h"
#include "server/VKlogInt.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScopedEnvironment;
using testing_support::ScratchFolder;

// A clock that stands still: each line is stamped 2024-01-31; 23:59:05, and a file moved aside
// gets 20240131235905 in its name. Starting from an empty record keeps fields not set here from
// carrying over.
void FixedClock(DateTimeRec& now) {
  now = DateTimeRec{};
  now.year = 2024;
  now.month = 1;
  now.day = 31;
  now.hour = 23;
  now.minute = 59;
  now.second = 5;
}

class VKlogTest : public testing::Test {
 protected:
  void SetUp() override { VKlog::SetClockForTesting(FixedClock); }
  void TearDown() override {
    // Closes the log before the clock is taken back, so the next test starts with a closed log.
    VKlog::Close();
    VKlog::SetClockForTesting(nullptr);
  }
  // Declared before home, whose initializer reads dir.Path(); the environment is also restored
  // before the folder object is destroyed.
  ScratchFolder dir;
  ScopedEnvironment home{"VARN_HOME", dir.Path() + "/"};
};

TEST_F(VKlogTest, LinesHaveTheirFormatAndClientTextsCannotForgeLines) {
  VKlog::WriteLine("127.0.0.1", "Connected", 1);  // closed: dropped, no file made
  EXPECT_FALSE(platform::FileExists(dir / "varn.log"));
  VKlog::Open();
  ASSERT_TRUE(VKlog::IsOpen());
  VKlog::WriteLine("3800", "VARN started listening on", 0);
  VKlog::WriteLine("a\tb\r\n2024-01-01; 00:00:00\t1\tforged\x7F", "Client", 0x2A);
  VKlog::Close();
  EXPECT_EQ(ReadFile(dir / "varn.log"),
            "2024-01-31; 23:59:05\t0\tVARN started listening on\t3800\r\n"
            "2024-01-31; 23:59:05\t2A\tClient\ta?b??2024-01-01; 00:00:00?1?forged?\r\n");
}

TEST_F(VKlogTest, RotatesPastTheLimitWithoutLosingALineOrReplacingAnEarlierFile) {
  VKlog::Open();
  const std::string text(80, 'x');
  int written = 0;
  // Lines for three files (about 530 lines each), all within one second of the clock.
  for (; written < 1200; ++written) VKlog::WriteLine(text, "Model opened", static_cast<uint32_t>(written));
  VKlog::Close();

  std::vector<platform::FolderEntry> files;
  ASSERT_TRUE(platform::ListFolder(dir.Path() + "/", "varn*.log", files));
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.name);
  // The second move falls in the same second of the clock as the first, so its name is taken and
  // "_1" is added.
  EXPECT_EQ(names, (std::vector<std::string>{"varn.log", "varn20240131235905.log", "varn20240131235905_1.log"}));
  std::string all;
  // Oldest file first, so that the joined text keeps the order of writing.
  for (const auto& name : {"varn20240131235905.log", "varn20240131235905_1.log", "varn.log"}) {
    std::string contents = ReadFile(dir / name);
    if (std::string(name) != "varn.log") {
      // A file is moved aside at the first line after it passed the limit.
      EXPECT_GT(contents.size(), VKlog::kSizeLimit);
      // A line here is at most 120 bytes, so 200 leaves room for the one that passed the limit.
      EXPECT_LT(contents.size(), VKlog::kSizeLimit + 200);
    }
    all += contents;
  }
  // Every line once, in order.
  size_t at = 0;
  for (int i = 0; i < written; ++i) {
    char value[16];
    std::snprintf(value, sizeof value, "\t%X\t", i);
    // Each search starts at the previous match, so a line out of order is not found.
    at = all.find(value, at);
    ASSERT_NE(at, std::string::npos) << i;
  }
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), written);
}

}  // namespace
