// PairSetRec: a set of identifier pairs (8-byte values) with the layout of
// IdListRec. Adding does not look the pair up first; Contains builds the
// index on first use and leaves the iterator on the pair it found.
#pragma once

#include "foundation/IdList.h"

struct PairSetRec : IdList::Chain {};

namespace PairSet {

using Pair = Ident;

PairSetRec* New();
void Free(PairSetRec*& set);
void Add(PairSetRec* set, const Pair& pair);
bool Contains(PairSetRec* set, const Pair& pair);
void First(PairSetRec* set);
bool Get(const PairSetRec* set, Pair& pair);
void Next(PairSetRec* set);

}  // namespace PairSet
