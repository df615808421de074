/*
 * Works through the open descriptor, not a path, so lock and identity belong to the file actually
 * opened, even after a rename.
 */
#include "platform/FileLock.h"

#include <cerrno>
#include <sys/file.h>
#include <sys/stat.h>

namespace platform {

bool TryLockFile(const File& file, bool exclusive) {
  if (!file.IsOpen()) return false;
  int rc;
  // A signal can interrupt the call; that does not mean the lock is held, so try again.
  do {
    rc = ::flock(file.Descriptor(), (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

bool IdentityOf(const File& file, FileIdentity& identity) {
  struct stat st;
  if (!file.IsOpen() || ::fstat(file.Descriptor(), &st) != 0) return false;
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.inode = static_cast<uint64_t>(st.st_ino);
  return true;
}

}  // namespace platform
