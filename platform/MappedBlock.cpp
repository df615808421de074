#include "platform/MappedBlock.h"

#include <sys/mman.h>

namespace platform {

bool MappedBlock::Allocate(size_t size, size_t alignment, bool hugePages) {
  Release();
  if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0) return false;
  // Anonymous memory comes zeroed. size + alignment bytes are asked for, and
  // an aligned block cut out of them; the rest goes back at once.
  const size_t asked = size + alignment;
  void* p = ::mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return false;
  const auto start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (start + alignment - 1) & ~(uintptr_t{alignment} - 1);
  if (aligned > start) ::munmap(p, aligned - start);
  if (aligned + size < start + asked) {
    ::munmap(reinterpret_cast<void*>(aligned + size), start + asked - aligned - size);
  }
  data_ = reinterpret_cast<uint8_t*>(aligned);
  size_ = size;
  if (hugePages) ::madvise(data_, size_, MADV_HUGEPAGE);
  return true;
}

void MappedBlock::Release() {
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace platform
