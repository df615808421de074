/*
 * Adds to plain copying what installed files need: permission bits, last-write times and a test
 * for programs. CopyFileKeepingTime works on paths, while SetFileMode and TakeFileTime adjust a
 * file that is already open, through its descriptor. Times travel as the whole timespec from stat,
 * so fractions of a second are carried along.
 */
#include "platform/InstallFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/FileIdentity.h"
#include "platform/Path.h"

namespace platform {
namespace {

bool ModificationTime(const std::string& path, struct timespec& time) {
  std::string native = ResolvePath(path);
  struct stat st {};
  if (native.empty() || ::stat(native.c_str(), &st) != 0) return false;
  time = st.st_mtim;
  return true;
}

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t U64(const uint8_t* p) { return U32(p) | static_cast<uint64_t>(U32(p + 4)) << 32; }

bool EndsWithExe(std::string_view name) {
  if (name.size() < 4) return false;
  std::string_view tail = name.substr(name.size() - 4);
  return SameNameIgnoringCase(tail, ".exe");
}

constexpr uint16_t kElfExecutable = 2;  // ET_EXEC
constexpr uint32_t kElfInterpreter = 3;  // PT_INTERP
// More program headers than any program has; a larger count is damage.
constexpr uint16_t kMaxProgramHeaders = 4096;

}  // namespace

bool SetFileMode(File& file, unsigned mode) {
  return file.IsOpen() && ::fchmod(file.Descriptor(), static_cast<mode_t>(mode & 07777)) == 0;
}

bool TakeFileTime(File& file, const std::string& source) {
  struct timespec times[2];
  if (!file.IsOpen() || !ModificationTime(source, times[1])) return false;
  times[0].tv_sec = 0;
  // futimens takes the access time first and the modification time second; only the second comes
  // from source, the first becomes the present.
  times[0].tv_nsec = UTIME_NOW;
  return ::futimens(file.Descriptor(), times) == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  FileIdentity x, y;
  return GetFileIdentity(a, x) && GetFileIdentity(b, y) && x == y;
}

bool CopyFileKeepingTime(const std::string& from, const std::string& to) {
  struct timespec times[2];
  // The time is read before anything is written, and two spellings of one file are refused before
  // the copy starts.
  if (!ModificationTime(from, times[1]) || SameFile(from, to)) return false;
  if (!CopyFile(from, to)) return false;
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_NOW;
  std::string native = ResolvePath(to);
  // Stamped last, because writing the contents sets a new modification time; a failure here leaves
  // the finished copy in place.
  return ::utimensat(AT_FDCWD, native.c_str(), times, 0) == 0;
}

bool RemoveEmptyFolder(const std::string& path) {
  std::string native = ResolvePath(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  // rmdir itself refuses a folder with entries, so nothing can slip in between a check and the
  // removal.
  return !native.empty() && ::rmdir(native.c_str()) == 0;
}

bool IsProgramFile(const std::string& path) {
  // The name alone decides here, without opening the file.
  if (EndsWithExe(path)) return true;
  File file;
  if (!file.Open(path, OpenMode::Read)) return false;
  uint8_t header[64];
  if (!file.ReadAt(0, header, sizeof header)) return false;
  // A 64-bit little-endian ELF file.
  if (std::memcmp(header, "\x7F" "ELF", 4) != 0 || header[4] != 2 || header[5] != 1) return false;
  if (U16(header + 16) == kElfExecutable) return true;
  uint64_t offset = U64(header + 32);
  uint16_t size = U16(header + 54);
  uint16_t count = U16(header + 56);
  if (size < 4 || count > kMaxProgramHeaders) return false;
  for (uint16_t i = 0; i < count; ++i) {
    uint8_t type[4];
    // Only the type, an entry's first 4 bytes, is read: with offset 64 and size 56, entry 2 is
    // read at 64 + 2 * 56 = 176.
    if (!file.ReadAt(offset + static_cast<uint64_t>(i) * size, type, sizeof type)) return false;
    if (U32(type) == kElfInterpreter) return true;
  }
  return false;
}

}  // namespace platform
