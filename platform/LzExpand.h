// Files compressed in the "SZDD" format of the expansion service that
// installers ship their files in ("abc.dl_" for "abc.dll").
//
// Layout, integers little-endian:
//   0  "SZDD" 88 F0 27 33     signature
//   8  'A'                    method
//   9  the last character of the expanded name that "_" stands for (0: none)
//  10  u32 size of the expanded file
//  14  the compressed body
// The body is a sequence of groups: a flag byte, read from its lowest bit
// up, then eight items, a set bit for one literal byte, a clear bit for a
// reference of two bytes b0 b1 to (length = (b1 & 0x0F) + 3) bytes of a
// 4096-byte ring that starts filled with blanks, at position
// b0 | (b1 & 0xF0) << 4; the expanded bytes enter the ring from position
// 4096 - 16 on. The body may end after any item.
#pragma once

#include <cstdint>
#include <string>

#include "platform/File.h"

namespace platform {

inline constexpr size_t kSzddHeaderSize = 14;  // fixed by the compressed format: magic, mode, last character, size

// The name a file expands to: for a compressed file whose name ends in
// "_" and whose header stores a last character, the name with that
// character in place of the "_"; for any other file the name as it is.
// False when the file cannot be read.
bool ExpandedName(const std::string& path, std::string& name);

// A source opened for expansion. A file that is not compressed is read as
// it is.
class LzSource {
 public:
  // False when the file cannot be opened or read.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_.IsOpen(); }
  bool Compressed() const { return compressed_; }
  // Writes the expanded bytes to target from its start: their count, or -1
  // when the source cannot be read, the body is damaged (a reference before
  // the body ends short of the stored size, or more bytes than stored), or
  // the target cannot be written.
  int64_t CopyTo(File& target);
  // The source's permissions and last-write time (a copy keeps them).
  unsigned Mode() const { return mode_; }
  const std::string& Path() const { return path_; }

 private:
  File file_;
  std::string path_;
  bool compressed_ = false;
  uint32_t size_ = 0;
  unsigned mode_ = 0644;
};

}  // namespace platform
