/*
 * Wraps the block chain of untyped pointers in null-tolerant queries and adds operations for items
 * that are texts. The plain calls never free what an item points to. Searches and ContainsText
 * move the list's single iterator, so they must not run inside another walk over the same list.
 */
#include "foundation/List.h"

#include <cstring>

#include "foundation/Memory.h"
#include "foundation/Text.h"

namespace List {

uint32_t PointerTraits::Key(void* const& item) {
  // 37 plus the sum of the bytes of the pointer value.
  unsigned char bytes[sizeof(void*)];
  std::memcpy(bytes, &item, sizeof bytes);
  uint32_t key = 37;
  // The sum ignores byte order, so different pointers can share a key; Same settles which one is
  // meant.
  for (unsigned char b : bytes) key += b;
  return key;
}

ListRec* Create() { return Memory::New<ListRec>().release(); }

void Dispose(ListRec*& list) {
  Memory::Delete(list);
}

void Clear(ListRec* list) {
  if (list != nullptr) list->Clear();
}

void Append(ListRec* list, void* item) { list->Append(item); }
void Push(ListRec* list, void* item) { list->Push(item); }
void AppendObject(ListRec* list, void* item) { list->Append(item); }
// The list will not free the clone; DisposeCurrent does that for the item under the iterator.
void AppendTextCopy(ListRec* list, const TextRec* text) { list->Append(Text::Clone(text)); }

void First(ListRec* list) { list->First(); }
bool Get(const ListRec* list, void*& item) { return list != nullptr && list->Get(item); }
void Next(ListRec* list) { list->Next(); }
void Last(ListRec* list) { list->Last(); }
void Previous(ListRec* list) { list->Previous(); }
void SetCurrent(ListRec* list, void* item) { list->SetCurrent(item); }

bool IsEmpty(const ListRec* list) { return list == nullptr || list->IsEmpty(); }
int32_t Count(const ListRec* list) { return list == nullptr ? 0 : list->count; }

bool Find(ListRec* list, void* item) { return list != nullptr && list->Find(item); }

bool Remove(ListRec* list, void* item) {
  // Find leaves the iterator on the item, which is what DeleteCurrent then removes.
  if (!Find(list, item)) return false;
  list->DeleteCurrent();
  return true;
}

void DeleteCurrent(ListRec* list) { list->DeleteCurrent(); }

void DisposeCurrent(ListRec* list) {
  void* item = nullptr;
  if (!list->Get(item)) return;
  // Nothing records an item's type, so the caller must know that this one is a TextRec.
  auto* text = static_cast<TextRec*>(item);
  Text::Dispose(text);
  list->DeleteCurrent();
}

bool ContainsText(ListRec* list, const TextRec* text) {
  if (list == nullptr) return false;
  void* item = nullptr;
  for (list->First(); list->Get(item); list->Next()) {
    // A result of 1 is the one taken as a match. The iterator then stays on the matching item.
    if (Text::Compare(static_cast<const TextRec*>(item), text) == 1) return true;
  }
  return false;
}

ListRec* Copy(const ListRec* list) {
  if (list == nullptr) return nullptr;
  ListRec* copy = Create();
  // Pointers are copied, not their targets, so both lists refer to the same items.
  copy->CopyFrom(*list);
  return copy;
}

}  // namespace List
