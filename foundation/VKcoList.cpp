#include "foundation/VKcoList.h"

namespace VKcoList {

CoListRec* New(KeyFunction keyFunction) {
  auto* list = new CoListRec();
  list->traits.keyFunction = keyFunction;
  return list;
}

void Free(CoListRec*& list) {
  delete list;
  list = nullptr;
}

void Clear(CoListRec* list) {
  if (list != nullptr) list->Clear();
}

void Append(CoListRec* list, const Entry& entry) { list->Append(entry); }

bool Find(CoListRec* list, const Entry& entry) { return list != nullptr && list->Find(entry); }

bool Current(const CoListRec* list, Entry& entry) { return list != nullptr && list->Get(entry); }

}  // namespace VKcoList
