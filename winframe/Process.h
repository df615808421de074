// Starting other programs and waiting for them.
//
// The command line has no length limit: the program and its arguments are
// handed over as an argument vector (the arguments split by the Windows
// quoting rules), never through a shell. The child gets only the standard
// streams, and every child is waited for, also one started without
// waiting, so none is left as a zombie.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Process {

// Flags.
inline constexpr uint16_t kNoWaitClose = 0x1;  // start, do not wait, let go of it at once
inline constexpr uint16_t kNoWait = 0x2;       // start, do not wait
inline constexpr uint16_t kDetached = 0x4;     // a session of its own
inline constexpr uint16_t kMinimized = 0x8;
inline constexpr uint16_t kMaximized = 0x10;
inline constexpr uint16_t kHidden = 0x20;

struct ProcessRec {
  uint16_t flags = 0;
  std::string program;      // the program file
  std::string commandLine;  // the program in double quotes, a blank, the arguments
  std::vector<std::string> arguments;
  std::string folder;                    // empty: this one
  std::vector<std::string> environment;  // empty: this one's
  int pid = -1;
  bool waited = false;
  uint32_t exitCode = 0;
  int lastError = 0;  // the system's error number of the start (0: none)
};

// A program named "X.exe" is the program file "x" (the programs have no
// extension here); a name without a folder is looked for in the program's
// own folder and else found through PATH.
ProcessRec* New(std::string_view program, std::string_view arguments, uint16_t flags);
// Starts it and, unless a no-wait flag is set, waits for it to end; the
// exit code is then in the record. False when it could not be started.
bool Run(ProcessRec& process);
// Lets go of the record; a child still running is waited for in the
// background.
void Dispose(ProcessRec*& process);

}  // namespace Process
