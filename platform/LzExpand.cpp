/*
 * Copies a file into another, expanding it when it starts with the SZDD signature and passing it
 * through unchanged otherwise. Open reads the header and remembers whether the file is compressed
 * and how long the result must be. CopyTo then pulls bytes through Reader, decodes them against a
 * ring of the latest 4096 bytes of output and pushes them through Writer. A failed CopyTo can
 * leave part of the output in the target, so the contents count only after a result of 0 or more.
 */
#include "platform/LzExpand.h"

#include <sys/stat.h>

#include <array>
#include <cstring>
#include <vector>

#include "platform/Path.h"

namespace platform {
namespace {

constexpr uint8_t kSignature[9] = {'S', 'Z', 'D', 'D', 0x88, 0xF0, 0x27, 0x33, 'A'};
constexpr size_t kRing = 4096;
constexpr size_t kRingStart = kRing - 16;
// Reads and writes go through buffers of this size: a few system calls per
// megabyte, and memory that does not grow with the file.
constexpr size_t kChunk = 64 * 1024;

bool ReadHeader(const File& file, bool& compressed, char& last, uint32_t& size) {
  uint8_t header[kSzddHeaderSize];
  long n = file.ReadSome(0, header, sizeof header);
  if (n < 0) return false;
  // A file shorter than the header is plain, not an error; last and size then stay as the caller
  // set them.
  compressed = static_cast<size_t>(n) == sizeof header && std::memcmp(header, kSignature, 9) == 0;
  if (!compressed) return true;
  last = static_cast<char>(header[9]);
  size = static_cast<uint32_t>(header[10]) | static_cast<uint32_t>(header[11]) << 8 |
         static_cast<uint32_t>(header[12]) << 16 | static_cast<uint32_t>(header[13]) << 24;
  return true;
}

// Bytes of a file in order from a position, one buffer at a time.
class Reader {
 public:
  Reader(const File& file, uint64_t position) : file_(file), position_(position) {}
  // False at the end of the file; error() tells a failed read apart.
  bool Next(uint8_t& byte) {
    if (at_ == filled_) {
      long n = file_.ReadSome(position_, buffer_.data(), buffer_.size());
      if (n <= 0) {
        failed_ = n < 0;
        return false;
      }
      position_ += static_cast<uint64_t>(n);
      filled_ = static_cast<size_t>(n);
      at_ = 0;
    }
    byte = buffer_[at_++];
    return true;
  }
  bool error() const { return failed_; }

 private:
  const File& file_;
  uint64_t position_;
  std::array<uint8_t, kChunk> buffer_{};
  size_t filled_ = 0;
  size_t at_ = 0;
  bool failed_ = false;
};

class Writer {
 public:
  explicit Writer(File& file) : file_(file) { buffer_.reserve(kChunk); }
  bool Put(uint8_t byte) {
    buffer_.push_back(byte);
    return buffer_.size() < kChunk || Flush();
  }
  bool Flush() {
    if (buffer_.empty()) return true;
    bool ok = file_.WriteAt(written_, buffer_.data(), buffer_.size());
    // The position moves on even when the write fails, so callers must stop at the first false.
    written_ += buffer_.size();
    buffer_.clear();
    return ok;
  }
  uint64_t Count() const { return written_ + buffer_.size(); }

 private:
  File& file_;
  std::vector<uint8_t> buffer_;
  uint64_t written_ = 0;
};

}  // namespace

bool ExpandedName(const std::string& path, std::string& name) {
  File file;
  if (!file.Open(path, OpenMode::Read)) return false;
  bool compressed = false;
  char last = 0;
  uint32_t size = 0;
  if (!ReadHeader(file, compressed, last, size)) return false;
  name = path;
  // With last 'E', "SETUP.EX_" becomes "SETUP.EXE"; a name without the final '_' is kept.
  if (compressed && last != 0 && !name.empty() && name.back() == '_') name.back() = last;
  return true;
}

bool LzSource::Open(const std::string& path) {
  file_.Close();
  path_ = path;
  if (!file_.Open(path, OpenMode::Read)) return false;
  struct stat st {};
  if (::fstat(file_.Descriptor(), &st) != 0) {
    file_.Close();
    return false;
  }
  mode_ = static_cast<unsigned>(st.st_mode & 07777);
  char last = 0;
  if (!ReadHeader(file_, compressed_, last, size_)) {
    file_.Close();
    return false;
  }
  return true;
}

int64_t LzSource::CopyTo(File& target) {
  if (!file_.IsOpen()) return -1;
  Reader in(file_, compressed_ ? kSzddHeaderSize : 0);
  Writer out(target);
  uint8_t byte = 0;
  if (!compressed_) {
    while (in.Next(byte))
      if (!out.Put(byte)) return -1;
  } else {
    std::array<uint8_t, kRing> ring;
    ring.fill(' ');
    // References name absolute ring positions, so decoding must start at 4096 - 16 = 4080, with
    // spaces in the places not yet written.
    size_t at = kRingStart;
    auto emit = [&](uint8_t b) {
      ring[at] = b;
      at = (at + 1) % kRing;
      // Refusing a byte past size_ keeps damaged input from growing the output beyond the declared
      // size.
      return out.Count() < size_ && out.Put(b);
    };
    uint8_t flags = 0;
    while (in.Next(flags)) {
      for (int bit = 0; bit < 8; ++bit) {
        uint8_t b0 = 0;
        // Input may end inside a group of eight; the last flags byte need not be used up.
        if (!in.Next(b0)) break;
        if (flags & (1u << bit)) {
          if (!emit(b0)) return -1;
          continue;
        }
        uint8_t b1 = 0;
        if (!in.Next(b1)) return -1;  // half a reference
        // The high half of b1 gives the position's top four bits, the low half the length less 3,
        // so lengths run from 3 to 18. Bytes F0 F2 give position 0xFF0 (4080) and length 5: the
        // first five bytes put out.
        size_t from = static_cast<size_t>(b0) | static_cast<size_t>(b1 & 0xF0) << 4;
        size_t length = static_cast<size_t>(b1 & 0x0F) + 3;
        // Each byte enters the ring before the next is fetched, so a reference may overlap its own
        // output: starting one byte back repeats that byte.
        for (size_t k = 0; k < length; ++k)
          if (!emit(ring[(from + k) % kRing])) return -1;
      }
    }
    if (out.Count() != size_) return -1;
  }
  // Up to 65535 bytes can still wait in the buffer; only this flush writes them.
  if (in.error() || !out.Flush()) return -1;
  return static_cast<int64_t>(out.Count());
}

}  // namespace platform
