/*
 * Passes an item on to NList::Add, flagging instance items; without a list nothing happens.
 */
#include "inspector/core/ReplyList.h"

#include "foundation/NList.h"

namespace ReplyList {

void Add(const TextRec* text, const Ident& id, int32_t flags, int32_t type, NListRec* list) {
  if (list == nullptr) return;
  NList::Add(list, text, id, flags, type, type == NList::kInstance);
}

}  // namespace ReplyList
