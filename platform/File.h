// Plain files for the layers above: an owning descriptor with positioned
// reads and writes, and the few whole-file operations that the stores need.
// Everything here reports failure through its result; errno is left as the
// system set it for callers that want detail.
//
// Every path goes through ResolvePath (platform/Path.h): either separator,
// drive letters, and a case-insensitive match when the exact name is absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Clock.h"

namespace platform {

// What an opener of an existing file does with it, and what it lets others
// do while it holds the file open. Others are held off with flock(2) locks,
// which every opener through OpenShared respects:
//   Share::ReadWrite        no lock
//   Share::Read, reading    shared lock (other shared locks may join)
//   Share::Read, writing    exclusive lock
//   Share::None             exclusive lock
enum class Access { Read, Write, ReadWrite };
enum class Share { ReadWrite, Read, None };

// A file's time of last change in local time.
using FileStamp = LocalTime;

enum class OpenMode {
  Read,       // existing file, reading only
  ReadWrite,  // existing file, reading and writing
  Create,     // new or truncated file, reading and writing
  CreateNew,  // new file only (fails when it exists), reading and writing
  Append,     // existing or new file, writing only, every write at its end (logs)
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
  // Opens an existing file with the given access, taking the lock that the
  // share mode asks for without waiting; false when the file is missing, the
  // access is refused, or another opener's lock is in the way.
  bool OpenShared(const std::string& path, Access access, Share share);
  // Opens a file for writing new contents for path, for reading and writing.
  // The writes go to a new file in the same folder (with the permissions of
  // the file it replaces, else 0644 less the umask) and Commit renames it
  // to path, so that readers and a crash see the old contents (or no file)
  // or the new ones, never a part. The new file is held with an exclusive
  // lock while open.
  bool CreateReplacing(const std::string& path);
  // Opens a new file (mode less the umask) under a temporary name in the
  // folder of path, for reading and writing; Publish gives it path's name.
  bool CreateUnpublished(const std::string& path, unsigned mode = 0666);
  // Puts the contents written after CreateReplacing in place (synced to the
  // disk first); true at once for any other file. The file stays open.
  bool Commit();
  // Syncs a file of CreateUnpublished or CreateReplacing and gives it its
  // name, replacing a file of that name or (without replace) failing with
  // errno EEXIST when the name is taken; then syncs the folder. True at
  // once for any other open file. The file stays open.
  bool Publish(bool replace);
  // Closes the descriptor; the new file of an uncommitted CreateReplacing or
  // CreateUnpublished is removed, leaving the old contents in place.
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  // A new file of CreateUnpublished or CreateReplacing not yet given its name.
  bool Unpublished() const { return !temporary_.empty(); }
  int Descriptor() const { return fd_; }

  // Positioned transfer of exactly n bytes (retrying short transfers);
  // false on an error or, for reads, when the file ends first.
  bool ReadAt(uint64_t position, void* buffer, size_t n) const;
  bool WriteAt(uint64_t position, const void* buffer, size_t n);
  // Writes all n bytes at the end of a file opened with OpenMode::Append, in
  // one system call where the system takes them (so lines of one writer
  // never interleave with another's); false on an error.
  bool Append(const void* buffer, size_t n);
  // Reads up to n bytes at position; the count read, or -1 on an error.
  long ReadSome(uint64_t position, void* buffer, size_t n) const;

  // Size in bytes, or -1 on an error.
  int64_t Size() const;
  bool Truncate(uint64_t size);
  // Data and metadata reach the disk.
  bool Sync();
  // Hints to the system how the file will be read.
  void AdviseSequential();
  void AdviseRandom();

 private:
  int fd_ = -1;
  std::string temporary_;  // new file of CreateReplacing or CreateUnpublished, until published
  std::string target_;     // the resolved name it gets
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
// Renames a file; false when to already exists (nothing is replaced).
bool MoveFile(const std::string& from, const std::string& to);
// Copies a file's contents and permissions over to, replacing it as
// CreateReplacing does.
bool CopyFile(const std::string& from, const std::string& to);
// The local time of a file's last change; false when it cannot be read.
bool GetFileStamp(const std::string& path, FileStamp& stamp);
bool GetFileStamp(const File& file, FileStamp& stamp);

// Makes a write beyond the process's file-size limit (RLIMIT_FSIZE, as
// `ulimit -f` sets it) fail with EFBIG, as a full disk fails one with
// ENOSPC, instead of ending the process by SIGXFSZ. Programs that write
// models call it at their start.
void FailWritesBeyondSizeLimit();

// The folder part of a path ("." when it has none).
std::string FolderContaining(const std::string& path);
// How the names of the temporary files made beside a file begin
// (".<name>."), so that a writer can find the ones a crashed one left.
std::string TemporaryNamePrefix(const std::string& path);
// Removes the temporary files that writers through this layer left in a
// folder when they were ended while writing: names ".<name>.<process>-<n>"
// whose process no longer runs (or has this process's number: call it
// before this process writes there). Only names that begin with prefix
// when it is not empty; sub-folders too, down to depth levels (links are
// not followed). The paths removed.
std::vector<std::string> RemoveLeftoverTemporaries(const std::string& folder, std::string_view prefix, int depth);

}  // namespace platform
