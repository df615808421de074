/*
 * Forwards to the block chain behind CoListRec, letting the caller supply the key function by
 * which entries are found; a null list finds nothing.
 */
#include "foundation/VKcoList.h"

#include "foundation/Memory.h"

namespace VKcoList {

CoListRec* New(KeyFunction keyFunction) {
  CoListRec* list = Memory::New<CoListRec>().release();
  list->traits.keyFunction = keyFunction;
  return list;
}

void Free(CoListRec*& list) {
  Memory::Delete(list);
}

void Clear(CoListRec* list) {
  if (list != nullptr) list->Clear();
}

// The list must not be null here, unlike in Clear.
void Append(CoListRec* list, const Entry& entry) { list->Append(entry); }

bool Find(CoListRec* list, const Entry& entry) { return list != nullptr && list->Find(entry); }

bool Current(const CoListRec* list, Entry& entry) { return list != nullptr && list->Get(entry); }

}  // namespace VKcoList
