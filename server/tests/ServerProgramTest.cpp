// The program varn end to end: each case runs a scenario of
// program_test.py, which starts the program in a program folder of its own
// and talks to it over real sockets (see there).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "platform/tests/ScratchFolder.h"

namespace {

// Runs the scenario; its exit status, with its output in output.
int RunScenario(const std::string& scenario, std::string& output, const std::string& options = "") {
  testing_support::ScratchFolder scratch;
  std::string command = std::string(VARN_PYTHON3) + " " + VARN_SOURCE_DIR + "/server/tests/program_test.py " +
                        scenario + " " + VARN_BINARY_DIR + " " + VARN_SOURCE_DIR + " " + scratch.Path() + " " +
                        options + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char piece[4096];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, pipe)) > 0) output.append(piece, n);
  int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ServerProgram, SwitchesOneInstanceSignalsAndAFailedStart) {
  std::string output;
  EXPECT_EQ(RunScenario("lifecycle", output), 0) << output;
}

TEST(ServerProgram, ServiceFormReadyOnlyWhenListeningAndStoppedCleanly) {
  std::string output;
  EXPECT_EQ(RunScenario("service", output), 0) << output;
}

TEST(ServerProgram, AWholeSessionOfTwoClientsAndOneEncrypted) {
  std::string output;
  EXPECT_EQ(RunScenario("session", output), 0) << output;
}

TEST(ServerProgram, KilledWhileWritingAModelOrACopyTheNextStartLosesNoModel) {
  std::string output;
  EXPECT_EQ(RunScenario("crash", output), 0) << output;
}

TEST(ServerProgram, ATaskThatNeverEndsIsStoppedAtItsLimitAndBySignals) {
  std::string output;
  EXPECT_EQ(RunScenario("runaway", output), 0) << output;
}

TEST(ServerProgram, AThousandIdleConnectionsFromOneAddressLeaveOthersServed) {
  std::string output;
  EXPECT_EQ(RunScenario("flood", output), 0) << output;
}

TEST(ServerProgram, UnderAFileSizeLimitWriteBacksFailAndTheStopSaysSo) {
  std::string output;
  EXPECT_EQ(RunScenario("fulldisk", output), 0) << output;
}

// 100 clients at once, 1,000 queries each. Under the sanitizers every
// query costs many times as much, so that build sends 100 each: the same
// interleaving of clients, within the test's time limit.
TEST(ServerProgram, ManyClientsAnsweredWhileSlowOnesWaitOnTheirDeadlines) {
#if defined(VARN_SANITIZED)
  const std::string queries = "100";
#else
  const std::string queries = "1000";
#endif
  std::string output;
  EXPECT_EQ(RunScenario("load", output, "--clients 100 --queries " + queries), 0) << output;
}

}  // namespace
