/*
 * Resolves a path and identifies its file by the device and inode that stat reports; the identity
 * is cleared first, so a failure leaves it unknown.
 */
#include "platform/FileIdentity.h"

#include <sys/stat.h>

#include "platform/Path.h"

namespace platform {

bool GetFileIdentity(const std::string& path, FileIdentity& identity) {
  identity = FileIdentity();
  const std::string native = ResolvePath(path);
  struct stat st;
  if (native.empty() || ::stat(native.c_str(), &st) != 0) return false;
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

}  // namespace platform
