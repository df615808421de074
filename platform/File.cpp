/*
 * Reads, writes, replaces and tidies up files through plain descriptors. A File either works
 * directly on the named file (Open, OpenShared) or fills a temporary one beside it
 * (CreateReplacing, CreateUnpublished), which Publish flushes and renames to its target. As long
 * as temporary_ is set, Close, which the destructor calls too, deletes that file. Temporaries left
 * by a process that ended early carry its number in their names, by which
 * RemoveLeftoverTemporaries knows them.
 */
#include "platform/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform/FileInt.h"
#include "platform/Path.h"

namespace platform {
namespace {

WriteHook writeHook = nullptr;

int OpenRetrying(const std::string& path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// flock is advisory: it holds off just those who take such a lock themselves. False also when
// another holder is in the way.
bool LockWithoutWaiting(int fd, int operation) {
  int r;
  do {
    r = ::flock(fd, operation | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

// Opens a new file in the folder of native (a resolved name) under a name
// no other file has, ".<name>.<process>-<count>"; the descriptor, or -1.
int CreateBeside(const std::string& native, mode_t mode, std::string& temporary) {
  // Lives for the process, never reset: only makes names unique.
  static std::atomic<unsigned> counter{0};
  const auto slash = native.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : native.substr(0, slash + 1);
  // Staying in the target's folder keeps both names on one file system, where rename can swap the
  // file in as one step. For /data/a.db and process 4711 the first name is /data/.a.db.4711-0.
  const std::string prefix = folder + TemporaryNamePrefix(native);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, "%ld-%u", static_cast<long>(::getpid()), counter.fetch_add(1));
    std::string candidate = prefix + suffix;
    int fd = OpenRetrying(candidate, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) {
      temporary = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Renames without replacing: false (errno EEXIST) when to exists. File
// systems without the no-replace rename get a hard link, which refuses an
// existing name as well, and the old name dropped.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // These two mean that the kernel or file system lacks the call; other errors, EEXIST among them,
  // are final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  struct stat st;
  // lstat, so that a symbolic link without a target counts as an existing name too.
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

// Without a slash find_last_of gives npos, and npos + 1 is 0, so the whole path is the name. The
// trailing dot keeps the prefix of a.db from matching temporaries of a.db2.
std::string TemporaryNamePrefix(const std::string& path) {
  return "." + path.substr(path.find_last_of('/') + 1) + ".";
}

// By default SIGXFSZ ends the process; ignored, it lets the write fail with EFBIG, which WriteAt
// and Append report as false. Holds for the whole process.
void FailWritesBeyondSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }

namespace {

// A name made by CreateBeside: ".<name>.<process>-<count>"; the process.
bool TemporaryName(std::string_view name, long& process) {
  if (name.size() < 6 || name[0] != '.') return false;
  // Searched from the end, as the name part may hold dots and dashes itself: .varn.log.4711-3 has
  // its dash at 14 and the dot before it at 9, which gives 4711.
  size_t dash = name.rfind('-');
  size_t dot = name.rfind('.', dash == std::string_view::npos ? 0 : dash);
  if (dash == std::string_view::npos || dot == std::string_view::npos || dot < 2 || dash + 1 == name.size()) {
    return false;
  }
  auto digits = [](std::string_view part) {
    return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  std::string_view number = name.substr(dot + 1, dash - dot - 1);
  // With nine digits at most the number fits long and pid_t, and stol cannot throw.
  if (!digits(number) || !digits(name.substr(dash + 1)) || number.size() > 9) return false;
  process = std::stol(std::string(number));
  return true;
}

// The process runs, and is another one than this.
bool Running(long process) {
  // This process's own number counts as not running, since an earlier process may have had the
  // same one. RemoveLeftoverTemporaries must therefore run before this process has unpublished
  // files in the folder, or it would delete those.
  if (process <= 0 || process == static_cast<long>(::getpid())) return false;
  // Signal 0 is not delivered and just tests; EPERM means the process exists but may not be
  // signalled.
  return ::kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM;
}

void RemoveLeftoversIn(const std::string& folder, std::string_view prefix, int depth,
                       std::vector<std::string>& removed) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> below;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    struct stat st;
    // Links are not followed, so the search stays inside the tree.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth > 0) below.emplace_back(name);
      continue;
    }
    long process = 0;
    if (!S_ISREG(st.st_mode) || !TemporaryName(name, process) || Running(process)) continue;
    if (!prefix.empty() && !name.starts_with(prefix)) continue;
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) == 0) removed.push_back(folder + "/" + std::string(name));
  }
  ::closedir(dir);
  // Subfolders wait until this folder is closed, so the recursion holds one folder open at a time,
  // however deep it goes.
  for (const std::string& sub : below) RemoveLeftoversIn(folder + "/" + sub, prefix, depth - 1, removed);
}

}  // namespace

std::vector<std::string> RemoveLeftoverTemporaries(const std::string& folder, std::string_view prefix, int depth) {
  std::vector<std::string> removed;
  std::string native = ResolvePath(folder);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  if (!native.empty()) RemoveLeftoversIn(native, prefix, depth, removed);
  return removed;
}

// Gives "." for "a", "/" for "/a" and "/data" for "/data/a".
std::string FolderContaining(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

File::~File() { Close(); }

File::File(File&& other) noexcept
    : fd_(other.fd_), temporary_(std::move(other.temporary_)), target_(std::move(other.target_)) {
  // The source must end up empty: with temporary_ still set, its destructor would delete the file
  // that now belongs to this object. A moved-from string is not sure to be empty, hence the
  // clears.
  other.fd_ = -1;
  other.temporary_.clear();
  other.target_.clear();
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    temporary_ = std::move(other.temporary_);
    target_ = std::move(other.target_);
    other.fd_ = -1;
    other.temporary_.clear();
    other.target_.clear();
  }
  return *this;
}

bool File::Open(const std::string& path, OpenMode how, unsigned mode) {
  Close();
  int flags = O_CLOEXEC;
  switch (how) {
    case OpenMode::Read:
      flags |= O_RDONLY;
      break;
    case OpenMode::ReadWrite:
      flags |= O_RDWR;
      break;
    case OpenMode::Create:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
    case OpenMode::CreateNew:
      flags |= O_RDWR | O_CREAT | O_EXCL;
      break;
    case OpenMode::Append:
      // On Linux pwrite ignores its position under O_APPEND, so WriteAt too adds to the end in
      // this mode.
      flags |= O_WRONLY | O_CREAT | O_APPEND;
      break;
  }
  fd_ = OpenRetrying(ResolvePath(path), flags, static_cast<mode_t>(mode));
  return fd_ >= 0;
}

bool File::OpenShared(const std::string& path, Access access, Share share) {
  Close();
  int flags = O_CLOEXEC;
  switch (access) {
    case Access::Read:
      flags |= O_RDONLY;
      break;
    case Access::Write:
      flags |= O_WRONLY;
      break;
    case Access::ReadWrite:
      flags |= O_RDWR;
      break;
  }
  const std::string native = ResolvePath(path);
  struct stat st;
  // Checked before the open, which could block on something like a FIFO.
  if (native.empty() || ::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  int fd = OpenRetrying(native, flags, 0);
  if (fd < 0) return false;
  int lock = 0;
  // Two readers with Share::Read hold the shared lock together. A writer with Share::Read takes
  // the exclusive one and so cannot get in beside them.
  if (share == Share::None || (share == Share::Read && access != Access::Read)) {
    lock = LOCK_EX;
  } else if (share == Share::Read) {
    lock = LOCK_SH;
  }
  if (lock != 0 && !LockWithoutWaiting(fd, lock)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool File::CreateReplacing(const std::string& path) {
  Close();
  const std::string native = ResolvePath(path);
  if (native.empty()) return false;
  // A new name too gets its contents under a temporary one, so that it
  // appears whole or not at all.
  struct stat st;
  const bool replacing = ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  // 0600 keeps others out until fchmod has given the file the old one's bits; a new name gets 0644
  // less the umask.
  fd_ = CreateBeside(native, replacing ? 0600 : 0644, temporary_);
  if (fd_ < 0) return false;
  target_ = native;
  if (replacing && ::fchmod(fd_, st.st_mode & 07777) != 0) {
    // Keep going with the new file's own permissions.
  }
  // The lock belongs to the file and not to its name, so it lasts through the rename in Publish
  // until Close.
  LockWithoutWaiting(fd_, LOCK_EX);  // a fresh file: nobody else holds it yet
  return true;
}

bool File::CreateUnpublished(const std::string& path, unsigned mode) {
  Close();
  const std::string native = ResolvePath(path);
  if (native.empty()) return false;
  fd_ = CreateBeside(native, static_cast<mode_t>(mode), temporary_);
  if (fd_ < 0) return false;
  target_ = native;
  return true;
}

bool File::Commit() { return Publish(true); }

bool File::Publish(bool replace) {
  // Nothing to rename: the file was opened directly or is published already.
  if (temporary_.empty()) return fd_ >= 0;
  // The contents must be on disk before the rename, or a crash could leave the target's name on an
  // empty or partial file.
  if (fd_ < 0 || ::fsync(fd_) != 0) return false;
  bool renamed = replace ? ::rename(temporary_.c_str(), target_.c_str()) == 0
                         : RenameNoReplace(temporary_, target_);
  // temporary_ stays set, so Close removes the file unless another Publish succeeds first.
  if (!renamed) return false;
  temporary_.clear();
  // Syncing the folder makes the new name itself last. If that fails the result is false although
  // the new file is already in place.
  bool ok = SyncFolder(FolderContaining(target_));
  target_.clear();
  return ok;
}

void File::Close() {
  const int saved = errno;  // so that a failed Publish still tells why
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  target_.clear();
  errno = saved;
}

// False also when the file ends before n bytes; the buffer may then be partly filled.
bool File::ReadAt(uint64_t position, void* buffer, size_t n) const {
  auto* p = static_cast<char*>(buffer);
  while (n > 0) {
    ssize_t got = ::pread(fd_, p, n, static_cast<off_t>(position));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    position += static_cast<uint64_t>(got);
  }
  return true;
}

long File::ReadSome(uint64_t position, void* buffer, size_t n) const {
  auto* p = static_cast<char*>(buffer);
  size_t total = 0;
  while (total < n) {
    ssize_t got = ::pread(fd_, p + total, n - total, static_cast<off_t>(position + total));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    // End of file: the caller gets a short count, and 0 when position is at or past the end.
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  return static_cast<long>(total);
}

void SetWriteHook(WriteHook hook) { writeHook = hook; }

bool File::WriteAt(uint64_t position, const void* buffer, size_t n) {
  // A hook that returns false makes the write fail as on a full disk.
  if (writeHook != nullptr && !writeHook(fd_, position, n)) {
    errno = ENOSPC;
    return false;
  }
  const auto* p = static_cast<const char*>(buffer);
  while (n > 0) {
    ssize_t put = ::pwrite(fd_, p, n, static_cast<off_t>(position));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
    position += static_cast<uint64_t>(put);
  }
  return true;
}

bool File::Append(const void* buffer, size_t n) {
  const auto* p = static_cast<const char*>(buffer);
  while (n > 0) {
    // Writes at the descriptor's own position, which pread and pwrite do not move.
    ssize_t put = ::write(fd_, p, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    p += put;
    n -= static_cast<size_t>(put);
  }
  return true;
}

int64_t File::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return -1;
  return st.st_size;
}

bool File::Truncate(uint64_t size) {
  return fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(size)) == 0;
}

bool File::Sync() { return fd_ >= 0 && ::fsync(fd_) == 0; }

void File::AdviseSequential() {
  if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
}

void File::AdviseRandom() {
  if (fd_ >= 0) ::posix_fadvise(fd_, 0, 0, POSIX_FADV_RANDOM);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(ResolvePath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(ResolvePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsReadOnlyFile(const std::string& path) {
  struct stat st;
  if (::stat(ResolvePath(path).c_str(), &st) != 0) return false;
  // Goes by the permission bits, not by what this process may do: 0444 is read-only, 0644 is not.
  return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool RemoveFile(const std::string& path) {
  std::string native = ResolvePath(path);
  return !native.empty() && ::unlink(native.c_str()) == 0;
}

bool SyncFolder(const std::string& folder) {
  std::string native = folder.empty() ? std::string(".") : ResolvePath(folder);
  int fd = OpenRetrying(native, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool ReplaceFile(const std::string& from, const std::string& to) {
  std::string target = ResolvePath(to);
  if (::rename(ResolvePath(from).c_str(), target.c_str()) != 0) return false;
  return SyncFolder(FolderContaining(target));
}

bool MoveFile(const std::string& from, const std::string& to) {
  std::string source = ResolvePath(from);
  std::string target = ResolvePath(to);
  // RenameNoReplace does not copy, so a move to another file system fails.
  return !source.empty() && !target.empty() && RenameNoReplace(source, target);
}

bool CopyFile(const std::string& from, const std::string& to) {
  File source;
  if (!source.Open(from, OpenMode::Read)) return false;
  struct stat st;
  if (::fstat(source.Descriptor(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  File target;
  // The copy grows under a temporary name, so an early return leaves the file at to untouched, and
  // from and to may even be the same file.
  if (!target.CreateReplacing(to)) return false;
  if (::fchmod(target.Descriptor(), st.st_mode & 07777) != 0) {
    // The copy keeps the permissions it was created with.
  }
  std::vector<char> buffer(1 << 16);
  uint64_t position = 0;
  for (;;) {
    // A file of 70000 bytes is read as 65536, then 4464, then 0, which ends the loop.
    long got = source.ReadSome(position, buffer.data(), buffer.size());
    if (got < 0) return false;
    if (got == 0) break;
    if (!target.WriteAt(position, buffer.data(), static_cast<size_t>(got))) return false;
    position += static_cast<uint64_t>(got);
  }
  return target.Commit();
}

namespace {

bool StampOf(const struct stat& st, FileStamp& stamp) {
  // Nanoseconds are cut to whole milliseconds: 987654321 becomes 987.
  return LocalTimeAt(st.st_mtim.tv_sec, static_cast<int32_t>(st.st_mtim.tv_nsec / 1000000), stamp);
}

}  // namespace

bool GetFileStamp(const std::string& path, FileStamp& stamp) {
  struct stat st;
  return ::stat(ResolvePath(path).c_str(), &st) == 0 && StampOf(st, stamp);
}

// Asks the descriptor and not a path, so it also works while the file still has its temporary
// name.
bool GetFileStamp(const File& file, FileStamp& stamp) {
  struct stat st;
  return file.IsOpen() && ::fstat(file.Descriptor(), &st) == 0 && StampOf(st, stamp);
}

}  // namespace platform
