// Plain files for the layers above: an owning descriptor with positioned
// reads and writes, and the few whole-file operations that the stores need.
// Everything here reports failure through its result; errno is left as the
// system set it for callers that want detail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

enum class OpenMode {
  Read,          // existing file, reading only
  ReadWrite,     // existing file, reading and writing
  Create,        // new or truncated file, reading and writing
  CreateNew,     // new file only (fails when it exists), reading and writing
};

class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Opens path; false when it cannot be opened. The descriptor is
  // close-on-exec. New files get mode 0644 unless `mode` says otherwise.
  bool Open(const std::string& path, OpenMode how, unsigned mode = 0644);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

  // Positioned transfer of exactly n bytes (retrying short transfers);
  // false on an error or, for reads, when the file ends first.
  bool ReadAt(uint64_t position, void* buffer, size_t n) const;
  bool WriteAt(uint64_t position, const void* buffer, size_t n);
  // Reads up to n bytes at position; the count read, or -1 on an error.
  long ReadSome(uint64_t position, void* buffer, size_t n) const;

  // Size in bytes, or -1 on an error.
  int64_t Size() const;
  bool Truncate(uint64_t size);
  // Data and metadata reach the disk.
  bool Sync();

 private:
  int fd_ = -1;
};

// True when path names an existing regular file (or folder for IsFolder).
bool FileExists(const std::string& path);
bool IsFolder(const std::string& path);
// True when the file exists and its mode bits give nobody write permission,
// decided from the bits (not from access(2)) so that root sees the same.
bool IsReadOnlyFile(const std::string& path);
bool RemoveFile(const std::string& path);
// Renames from over to, then makes the rename durable by syncing the folder.
bool ReplaceFile(const std::string& from, const std::string& to);
// Flushes a folder's entries (after creating or renaming files in it).
bool SyncFolder(const std::string& folder);

}  // namespace platform
