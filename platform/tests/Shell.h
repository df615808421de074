// Test helper: a command line run through the shell, as the tests of the
// command-line tools run them.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testing_support {

// Runs a command line; its standard output and error together, and its exit
// status (-1 when it did not exit).
inline int Shell(const std::string& command, std::string& output) {
  output.clear();
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace testing_support
