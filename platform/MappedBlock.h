// Large blocks of memory taken straight from the system (and given back to
// it when released), aligned so that the system can back them with huge
// pages. Memory comes zero-filled.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

class MappedBlock {
 public:
  MappedBlock() = default;
  ~MappedBlock() { Release(); }
  MappedBlock(const MappedBlock&) = delete;
  MappedBlock& operator=(const MappedBlock&) = delete;

  // size bytes at an address that is a multiple of alignment (a power of
  // two, a multiple of the system's page size); with hugePages the system
  // is asked to back them with huge pages (a hint: plain pages otherwise).
  // False when the system has no memory for them; the block is then empty.
  bool Allocate(size_t size, size_t alignment, bool hugePages);
  void Release();
  uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace platform
