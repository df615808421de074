// The items of a reply as the reader finds them, added to the reply list
// of the transaction being read.
#pragma once

#include <cstdint>

#include "foundation/Basics.h"

struct NListRec;
struct TextRec;

namespace ReplyList {

// An instance item (type 15) loses its enclosing quotes: the first and
// last character when both are the same quote character, ' or ".
void Add(const TextRec* text, const Ident& id, int32_t flags, int32_t type, NListRec* list);

}  // namespace ReplyList
