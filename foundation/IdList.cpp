#include "foundation/IdList.h"

namespace IdList {

IdListRec* Create() { return new IdListRec(); }

void Dispose(IdListRec*& list) {
  delete list;
  list = nullptr;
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
