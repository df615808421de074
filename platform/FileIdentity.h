// Which file a path names: the device and inode behind it, so that two
// spellings of one file (another case, another separator, a symbolic link,
// "." and ".." parts) are recognised as the same file.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool Known() const { return device != 0 || inode != 0; }
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the existing file a path names (through ResolvePath,
// following symbolic links); false when there is no such file.
bool GetFileIdentity(const std::string& path, FileIdentity& identity);

}  // namespace platform
