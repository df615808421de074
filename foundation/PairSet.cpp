/*
 * Passes the set operations on to the chain its record derives from; Contains and Get answer false
 * for a nullptr set, while Add, First and Next need one.
 */
#include "foundation/PairSet.h"

#include "foundation/Memory.h"

namespace PairSet {

PairSetRec* New() { return Memory::New<PairSetRec>().release(); }

void Free(PairSetRec*& set) {
  Memory::Delete(set);
}

void Add(PairSetRec* set, const Pair& pair) { set->Append(pair); }
bool Contains(PairSetRec* set, const Pair& pair) { return set != nullptr && set->Find(pair); }
void First(PairSetRec* set) { set->First(); }
bool Get(const PairSetRec* set, Pair& pair) { return set != nullptr && set->Get(pair); }
void Next(PairSetRec* set) { set->Next(); }

}  // namespace PairSet
