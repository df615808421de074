// Where the program's own files live.
#pragma once

#include <string>

namespace platform {

// The folder of the running program with a trailing '/': the folder of
// /proc/self/exe, or the value of VARN_HOME when that is set (tests and
// packaged installs point it elsewhere).
std::string ProgramFolder();

}  // namespace platform
