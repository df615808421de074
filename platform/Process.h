// Starting other programs: an argument vector handed to the program as it
// is (no shell, no length limit), only the standard streams inherited, and
// every child waited for, so none is left behind as a zombie.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Splits a command line into arguments by the Windows rules: blanks and
// tabs separate, double quotes group (a quote inside a quoted run is
// written twice or as \"), 2n backslashes before a quote give n backslashes
// and open or close the quotes, 2n+1 give n and a literal quote;
// backslashes elsewhere are kept.
std::vector<std::string> SplitCommandLine(std::string_view line);

struct SpawnOptions {
  std::string folder;                    // working folder; empty: this one
  std::vector<std::string> environment;  // "NAME=value" entries; empty: this one's
  bool newSession = false;               // the child leads a session of its own
};

// Starts program (searched in PATH when it holds no '/') with argv
// (argv[0] included). The child gets only descriptors 0, 1 and 2, the
// default action of every signal and no blocked signals. False with the
// system's error number when it could not be started.
bool Spawn(const std::string& program, const std::vector<std::string>& argv,
           const SpawnOptions& options, int& pid, int& error);
// Waits for the child to end; its exit code (128 + the signal number when
// a signal ended it). False when pid is no child of this process.
bool WaitChild(int pid, int& exitCode);
// The child is waited for by a thread of its own, so it is reaped when it
// ends while this process goes on without waiting.
void ReapInBackground(int pid);

// The running program's file name without its folder ("delver").
std::string ProgramName();

}  // namespace platform
