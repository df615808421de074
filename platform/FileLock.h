// Advisory locks and identity of open files, for stores that must keep a
// second process (or a second handle) off a file they are changing.
#pragma once

#include <cstdint>

#include "platform/File.h"

namespace platform {

// Takes a whole-file lock through the descriptor without waiting: exclusive
// for a writer, shared for a reader. The lock belongs to this open file and
// ends when it is closed; a second open of the same file, in this process
// or another, cannot take a conflicting lock. False when it is held.
bool TryLockFile(const File& file, bool exclusive);

// Device and inode of an open file: the file's identity whatever its name.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};
bool IdentityOf(const File& file, FileIdentity& identity);

}  // namespace platform
