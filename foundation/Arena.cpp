#include "foundation/Arena.h"

#include <algorithm>
#include <new>

#include "foundation/Memory.h"
#include "platform/MappedBlock.h"

namespace {
const Memory::Owner owner = Memory::RegisterOwner("Arena");
// The first block stays within what the C library keeps per thread for quick
// reuse (requests up to 1032 bytes): an answer list of a few items takes and
// frees it for a few instructions, where a 4 KiB block cost some 700 in the
// allocator's bins on every list. Larger arenas double from there.
constexpr size_t kFirst = 1024;
// From this size on a chunk is mapped from the system on huge pages (fewer
// faults while the tree is built, a quick return when it goes). Building
// the tree of a 200 MB document on plain pages took about three times the
// processor time in the program itself (address translation of every
// fresh page), so the huge pages stay; what the system spends is zeroing
// the pages, which only a smaller footprint saves.
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kLargest = size_t{8} << 20;
constexpr size_t kHeader = 32;  // the chunk record, rounded to the alignment
}  // namespace

struct Arena::Chunk {
  Chunk* previous;
  size_t size;
  platform::MappedBlock* mapped;  // nullptr for a heap block
};
static_assert(sizeof(Arena::Chunk) <= kHeader);

void Arena::Grow(size_t size) {
  size_t bytes = std::max(nextSize_, size + kHeader);
  nextSize_ = std::min(nextSize_ * 2, kLargest);
  void* block = nullptr;
  platform::MappedBlock* mapped = nullptr;
  if (bytes >= kHugePage) {
    bytes = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    mapped = new platform::MappedBlock;
    if (!mapped->Allocate(bytes, kHugePage, true)) {
      delete mapped;
      throw std::bad_alloc();
    }
    block = mapped->Data();
  } else {
    Memory::AllocateUncleared(owner, block, bytes);
  }
  clearPieces_ = mapped == nullptr;  // mapped blocks come zero-filled from the system
  auto* chunk = static_cast<Chunk*>(block);
  chunk->previous = chunks_;
  chunk->size = bytes;
  chunk->mapped = mapped;
  chunks_ = chunk;
  next_ = static_cast<char*>(block) + kHeader;
  left_ = bytes - kHeader;
}

void Arena::Release() {
  while (chunks_ != nullptr) {
    Chunk* chunk = chunks_;
    chunks_ = chunk->previous;
    if (chunk->mapped != nullptr) {
      delete chunk->mapped;  // the chunk with it
    } else {
      void* block = chunk;
      Memory::Deallocate(owner, block, chunk->size);
    }
  }
  next_ = nullptr;
  left_ = 0;
  clearPieces_ = false;
  nextSize_ = kFirst;
}
