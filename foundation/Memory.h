// Zero-filled heap blocks under an owner tag that each module registers once.
// The tag carries no accounting; it names who allocated a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Memory {

using Owner = uint32_t;

Owner RegisterOwner(std::string_view name);

// Allocates size zero-filled bytes and stores the address in pointer.
// Running out of memory throws std::bad_alloc: the runtime's fault trap.
void Allocate(Owner owner, void*& pointer, size_t size);
// Frees the block; pointer becomes nullptr. nullptr is ignored.
void Deallocate(Owner owner, void*& pointer, size_t size);
// Resizes a block, keeping its contents up to the smaller size; bytes
// beyond the old size are not cleared.
void Reallocate(void*& pointer, size_t newSize);
// The same, answering false (the block unchanged) when memory runs out,
// for blocks whose owner reports that as an error of its own.
bool TryReallocate(void*& pointer, size_t newSize);
// Fills size bytes with zeros.
void Clear(size_t size, void* address);

template <typename T>
void Allocate(Owner owner, T*& pointer, size_t size = sizeof(T)) {
  void* p = nullptr;
  Allocate(owner, p, size);
  pointer = static_cast<T*>(p);
}

template <typename T>
void Deallocate(Owner owner, T*& pointer, size_t size = sizeof(T)) {
  void* p = pointer;
  Deallocate(owner, p, size);
  pointer = nullptr;
}

}  // namespace Memory
