#include "platform/Folders.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace platform {

std::string ProgramFolder() {
  std::string folder;
  if (const char* home = std::getenv("VARN_HOME"); home != nullptr && *home != '\0') {
    folder = home;
  } else {
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
      folder.assign(path, static_cast<size_t>(n));
      folder.erase(folder.find_last_of('/') + 1);
    } else {
      folder = "./";
    }
  }
  if (folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace platform
