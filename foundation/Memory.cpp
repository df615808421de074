/*
 * Wraps the C heap so that running out of memory throws, except in TryReallocate, which answers
 * false instead.
 */
#include "foundation/Memory.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Memory {

Owner RegisterOwner(std::string_view) { return 0; }

void Allocate(Owner, void*& pointer, size_t size) {
  // Size 0 asks for one byte, because calloc may answer nullptr for 0 and that would be taken for
  // running out.
  pointer = std::calloc(size == 0 ? 1 : size, 1);
  if (pointer == nullptr) throw std::bad_alloc();
}

void AllocateUncleared(Owner, void*& pointer, size_t size) {
  pointer = std::malloc(size == 0 ? 1 : size);
  if (pointer == nullptr) throw std::bad_alloc();
}

void Deallocate(Owner, void*& pointer, size_t) {
  std::free(pointer);
  pointer = nullptr;
}

void Reallocate(void*& pointer, size_t newSize) {
  if (!TryReallocate(pointer, newSize)) throw std::bad_alloc();
}

bool TryReallocate(void*& pointer, size_t newSize) {
  // Held apart so that a failure leaves pointer on the old block, which realloc keeps.
  void* p = std::realloc(pointer, newSize == 0 ? 1 : newSize);
  if (p == nullptr) return false;
  pointer = p;
  return true;
}

void Clear(size_t size, void* address) {
  if (size != 0) std::memset(address, 0, size);
}

}  // namespace Memory
