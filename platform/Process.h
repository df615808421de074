// Programs started by this one. A program gets an argument vector handed
// over as it is (no shell reads anything, no length limit), inherits no
// descriptor but the standard three, starts with the default signal mask
// and dispositions, and is reaped when it ends, so that no child is left
// as a zombie.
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
// (argv[0] included). False with the system's error number when it could
// not be started. The caller waits for it (WaitChild) or hands it to
// ReapInBackground.
bool Spawn(const std::string& program, const std::vector<std::string>& argv, const SpawnOptions& options,
           int& pid, int& error);
// Waits for the child to end; its exit code (128 + the signal number when
// a signal ended it). False when pid is no child of this process.
bool WaitChild(int pid, int& exitCode);
// The child is waited for by a thread of its own, so it is reaped when it
// ends while this process goes on without waiting.
void ReapInBackground(int pid);

// Starts the program at path (which must be absolute) with the arguments
// after argv[0], which is the path. The child's process id, or -1 when it
// could not be started. The caller does not wait for it; ReapChildren and
// ChildRunning collect it.
int StartProgram(const std::string& path, const std::vector<std::string>& arguments);

// Collects every child started by StartProgram that has ended, without
// waiting. Cheap when none has ended: one system call per running child.
void ReapChildren();

// True while a child started by StartProgram runs (collecting it first when
// it has ended).
bool ChildRunning(int pid);

// The running program's file name without its folder ("delver").
std::string ProgramName();

}  // namespace platform
