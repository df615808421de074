// IdListRec: a block list of node identifiers (Ident values, copied in and
// out), with the iterator and deletion rules of ListRec.
#pragma once

#include <cstdint>

#include "foundation/Basics.h"
#include "foundation/BlockChain.h"

namespace IdList {

struct IdentTraits {
  // 37 plus the sum of the eight bytes of the value.
  static uint32_t Key(const Ident& id) {
    uint32_t key = 37;
    for (uint32_t word : {static_cast<uint32_t>(id.model), static_cast<uint32_t>(id.position)}) {
      key += (word & 0xFF) + ((word >> 8) & 0xFF) + ((word >> 16) & 0xFF) + (word >> 24);
    }
    return key;
  }
  static bool Same(const Ident& a, const Ident& b) { return a == b; }
  static uint64_t DirectoryKey(const Ident& id) {
    return (uint64_t{static_cast<uint32_t>(id.model)} << 32) | static_cast<uint32_t>(id.position);
  }
};

using Chain = BlockChain<Ident, IdentTraits, 25, uint8_t, 31, 29, 255>;

}  // namespace IdList

struct IdListRec : IdList::Chain {};

namespace IdList {

IdListRec* Create();
void Dispose(IdListRec*& list);
void Clear(IdListRec* list);
void Push(IdListRec* list, const Ident& id);
void Append(IdListRec* list, const Ident& id);
void First(IdListRec* list);
bool Get(const IdListRec* list, Ident& id);
void Next(IdListRec* list);
void DeleteCurrent(IdListRec* list);
bool IsEmpty(const IdListRec* list);

}  // namespace IdList
