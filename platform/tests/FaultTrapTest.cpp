// The fault handler runs on its own stack and writes to standard error;
// random bytes come from the system's generator.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/FaultTrap.h"
#include "platform/Random.h"

namespace {

alignas(16) char handlerStack[65536];

void Handler(int signal) {
  static const char kText[] = "trapped on its own stack\n";
  int here = 0;
  // The address of a local variable shows which stack is in use; the end of the array is already
  // outside.
  const bool own = reinterpret_cast<char*>(&here) >= handlerStack &&
                   reinterpret_cast<char*>(&here) < handlerStack + sizeof handlerStack;
  if (own) platform::WriteStandardError(kText, sizeof kText - 1);
  ::_exit(signal == SIGSEGV ? 3 : 4);
}

// Both the exit code and the text are needed: a handler on the wrong stack would still exit with 3
// but print nothing.
TEST(FaultTrapDeathTest, TheHandlerRunsOnItsStackAndWritesToStandardError) {
  EXPECT_EXIT(
      {
        platform::InstallFaultHandler(Handler, handlerStack, sizeof handlerStack);
        std::raise(SIGSEGV);
      },
      testing::ExitedWithCode(3), "trapped on its own stack");
}

TEST(RandomBytes, FillTheBuffer) {
  unsigned char a[64] = {}, b[64] = {};
  ASSERT_TRUE(platform::RandomBytes(a, sizeof a));
  ASSERT_TRUE(platform::RandomBytes(b, sizeof b));
  // Two independent draws of 64 bytes agree by chance once in 2^512 runs, so equal buffers mean
  // they were not filled.
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
  EXPECT_TRUE(platform::RandomBytes(a, 0));
}

}  // namespace
