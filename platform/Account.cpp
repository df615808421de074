/*
 * Answers questions about the effective user, whose id decides both the login name and the
 * ownership of a file.
 */
#include "platform/Account.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Path.h"

namespace platform {

std::string LoginName() {
  struct passwd entry;
  struct passwd* found = nullptr;
  char buffer[4096];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_name != nullptr) {
    return found->pw_name;
  }
  const char* user = std::getenv("USER");
  return user != nullptr ? user : "";
}

bool IsPrivateFile(const std::string& path) {
  struct stat info;
  // stat follows symbolic links, so the owner and mode of the target count, not those of the link.
  if (::stat(ResolvePath(path).c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

}  // namespace platform
