// ListRec: the general list of untyped pointers, in blocks of 25 slots with
// one built-in iterator. A list becomes hashed when it is first searched:
// from then on every block keeps a hash index and membership tests are fast.
// The list does not own what its items point to.
#pragma once

#include <cstdint>

#include "foundation/BlockChain.h"

struct TextRec;

namespace List {

constexpr int32_t kBlockSize = 25;  // items per block: growth in small steps

struct PointerTraits {
  static uint32_t Key(void* const& item);
  static bool Same(void* const& a, void* const& b) { return a == b; }
  static uint64_t DirectoryKey(void* const& item) { return reinterpret_cast<uintptr_t>(item); }
};

}  // namespace List

struct ListRec : BlockChain<void*, List::PointerTraits, List::kBlockSize, uint8_t, 31, 29, 255> {};

namespace List {

ListRec* Create();
void Dispose(ListRec*& list);
void Clear(ListRec* list);

void Append(ListRec* list, void* item);
void Push(ListRec* list, void* item);
void AppendObject(ListRec* list, void* item);
void AppendTextCopy(ListRec* list, const TextRec* text);

void First(ListRec* list);
bool Get(const ListRec* list, void*& item);
void Next(ListRec* list);
void Last(ListRec* list);
void Previous(ListRec* list);
void SetCurrent(ListRec* list, void* item);

bool IsEmpty(const ListRec* list);
int32_t Count(const ListRec* list);

bool Find(ListRec* list, void* item);
bool Remove(ListRec* list, void* item);
void DeleteCurrent(ListRec* list);
void DisposeCurrent(ListRec* list);
bool ContainsText(ListRec* list, const TextRec* text);
ListRec* Copy(const ListRec* list);

// Typed iteration helper: Get with a cast.
template <typename T>
bool GetAs(const ListRec* list, T*& item) {
  void* p = nullptr;
  bool valid = Get(list, p);
  item = static_cast<T*>(p);
  return valid;
}

}  // namespace List
