// Programs started by this one. A program is started from an absolute path
// with an argument vector (no shell reads anything), inherits no descriptor
// but the standard three, and is reaped when it ends, so that no child is
// left as a zombie.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Starts the program at path (which must be absolute) with the arguments
// after argv[0], which is the path. The child's process id, or -1 when it
// could not be started. The caller does not wait for it.
int StartProgram(const std::string& path, const std::vector<std::string>& arguments);

// Collects every child started by StartProgram that has ended, without
// waiting. Cheap when none has ended: one system call per running child.
void ReapChildren();

// True while a child started by StartProgram runs (collecting it first when
// it has ended).
bool ChildRunning(int pid);

}  // namespace platform
