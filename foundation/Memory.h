// Zero-filled heap blocks under an owner tag that each module registers once.
// The tag carries no accounting; it names who allocated a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

namespace Memory {

using Owner = uint32_t;

Owner RegisterOwner(std::string_view name);

// Allocates size zero-filled bytes and stores the address in pointer.
// Running out of memory throws std::bad_alloc: the runtime's fault trap.
void Allocate(Owner owner, void*& pointer, size_t size);
// The same without the zero fill, for owners that clear what they hand
// out themselves (an arena clears each piece: a block is rarely used whole).
void AllocateUncleared(Owner owner, void*& pointer, size_t size);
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

// The one owning form of the records that modules make (lists, stores,
// files, readers, documents ...). A module makes a record with New, which
// holds it until the record is complete and handed out with release(), so
// that a path that fails frees what it made; its Free or Dispose procedure
// gives a handed-out record back with Delete. Callers that keep a record
// for a scope hold it in a Holder, which calls the module's procedure.
template <typename T, typename... Arguments>
std::unique_ptr<T> New(Arguments&&... arguments) {
  return std::make_unique<T>(std::forward<Arguments>(arguments)...);
}

// Frees a record handed out of a New holder; the variable becomes nullptr.
template <typename T>
void Delete(T*& record) {
  std::unique_ptr<T> owned(record);
  record = nullptr;
}

template <auto Free>
struct FreeWith {
  template <typename T>
  void operator()(T* record) const {
    Free(record);
  }
};
// A record held for a scope and given back through its module's procedure,
// e.g. Memory::Holder<ListRec, List::Dispose>.
template <typename T, auto Free>
using Holder = std::unique_ptr<T, FreeWith<Free>>;

}  // namespace Memory
