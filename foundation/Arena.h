// Arena: a chain of large blocks handed out in zero-filled pieces and freed
// all at once, for records that live and die together (the elements of a
// document tree). Pieces are never given back one by one.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() { Release(); }

  // size zero-filled bytes aligned to 8 (enough for every record kept in
  // an arena: pointers and 64-bit integers), valid until Release.
  void* Take(size_t size) {
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (size > left_) Grow(size);
    void* piece = next_;
    next_ += size;
    left_ -= size;
    // A heap block comes uncleared and is cleared piece by piece: the small
    // arenas of answer lists use a few hundred bytes of their first block.
    if (clearPieces_) std::memset(piece, 0, size);
    return piece;
  }
  template <typename T>
  T* New() {
    static_assert(alignof(T) <= kAlign, "a piece is aligned to 8 only");
    return new (Take(sizeof(T))) T();
  }

  // Frees every block.
  void Release();

 public:
  struct Chunk;

 private:
  static constexpr size_t kAlign = 8;
  void Grow(size_t size);

  Chunk* chunks_ = nullptr;
  char* next_ = nullptr;
  size_t left_ = 0;
  bool clearPieces_ = false;  // the current block is from the heap, not zero-filled
  size_t nextSize_ = 1024;  // doubles up to 8 MiB: small lists and documents stay small
};
