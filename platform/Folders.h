// Where the program's own files live, and folders: listing, creating, and
// the folders that stand for the Windows and system folders.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The folder of the running program with a trailing '/': the folder of
// /proc/self/exe, or the value of VARN_HOME when that is set (tests and
// packaged installs point it elsewhere).
std::string ProgramFolder();

struct FolderEntry {
  std::string name;  // in the programs' form (InternalName)
  bool folder = false;  // a folder, or a symbolic link that leads to one
  bool link = false;    // a symbolic link (folder tells where it leads)
};

// The entries of a folder whose names match a pattern by the Windows
// wildcard rules (WildcardMatch), without "." and "..", sorted by name
// ignoring case (then by bytes), so that every run lists them in the same
// order. False when the folder cannot be read.
bool ListFolder(const std::string& folder, std::string_view pattern,
                std::vector<FolderEntry>& entries);

// Creates one folder (mode 0755 less the umask); false when it exists
// already or cannot be made.
bool CreateFolder(const std::string& path);

// The folders that stand for the Windows folder and the system folder, each
// with a trailing '/': VARN_WINDOWS_DIR and VARN_SYSTEM_DIR when set, else
// "windows/" in the program folder and "system32/" inside that.
std::string WindowsFolder();
std::string SystemFolder();

}  // namespace platform
