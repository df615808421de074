// Programs started by this one: argument vectors, no inherited descriptors,
// every child collected.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "platform/Process.h"
#include "platform/tests/ScratchFolder.h"

namespace {

using testing_support::ReadFile;
using testing_support::ScratchFolder;

// Waits (bounded) until the child has ended and was collected.
bool Ended(int pid) {
  for (int i = 0; i < 5000; ++i) {
    if (!platform::ChildRunning(pid)) return true;
    ::usleep(1000);
  }
  return false;
}

TEST(Process, StartsByAbsolutePathWithWordsAsTheyAreAndInheritsNoDescriptor) {
  ScratchFolder dir;
  // A descriptor left inheritable by mistake must not reach the child.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  std::string out = dir / "out";
  int pid = platform::StartProgram(
      "/bin/sh", {"-c", "printf '%s|' \"$1\" > \"$2\"; ls /proc/$$/fd >> \"$2\"", "sh", "two words; $(no)", out});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(Ended(pid));
  ::close(leaked);
  // The words reach the program untouched, and only 0, 1 and 2 are open
  // in it (beside the one its own redirection makes).
  std::string text = ReadFile(out);
  EXPECT_EQ(text.substr(0, text.find('|')), "two words; $(no)");
  EXPECT_EQ(text.find(std::to_string(leaked) + "\n"), std::string::npos) << text;
}

TEST(Process, RefusesRelativeAndMissingPrograms) {
  EXPECT_EQ(platform::StartProgram("sh", {"-c", "true"}), -1);
  EXPECT_EQ(platform::StartProgram("/no/such/program", {}), -1);
  EXPECT_FALSE(platform::ChildRunning(1));
}

}  // namespace
