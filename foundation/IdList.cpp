/*
 * Forwards list calls to the block chain that IdListRec derives from, and creates and frees the
 * record. Clear, Get and IsEmpty accept a null list, which counts as empty; the other operations
 * on a list dereference it unchecked.
 */
#include "foundation/IdList.h"

#include "foundation/Memory.h"

namespace IdList {

IdListRec* Create() { return Memory::New<IdListRec>().release(); }

void Dispose(IdListRec*& list) {
  Memory::Delete(list);
}

void Clear(IdListRec* list) {
  if (list != nullptr) list->Clear();
}

void Push(IdListRec* list, const Ident& id) { list->Push(id); }
void Append(IdListRec* list, const Ident& id) { list->Append(id); }
void First(IdListRec* list) { list->First(); }
bool Get(const IdListRec* list, Ident& id) { return list != nullptr && list->Get(id); }
void Next(IdListRec* list) { list->Next(); }
void DeleteCurrent(IdListRec* list) { list->DeleteCurrent(); }
bool IsEmpty(const IdListRec* list) { return list == nullptr || list->IsEmpty(); }

}  // namespace IdList
