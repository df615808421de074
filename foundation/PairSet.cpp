#include "foundation/PairSet.h"

namespace PairSet {

PairSetRec* New() { return new PairSetRec(); }

void Free(PairSetRec*& set) {
  delete set;
  set = nullptr;
}

void Add(PairSetRec* set, const Pair& pair) { set->Append(pair); }
bool Contains(PairSetRec* set, const Pair& pair) { return set != nullptr && set->Find(pair); }
void First(PairSetRec* set) { set->First(); }
bool Get(const PairSetRec* set, Pair& pair) { return set != nullptr && set->Get(pair); }
void Next(PairSetRec* set) { set->Next(); }

}  // namespace PairSet
