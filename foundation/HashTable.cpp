/*
 * Keeps a multi-value table in two structures at once: the buckets hold every entry, and a flat
 * probing array answers for keys held once. Insert and Delete update the buckets first and then
 * report the change to the array. Lookup asks the array first and goes to the buckets only when
 * the answer is kSeveral. A change to one side without the other would make lookups wrong.
 */
#include "foundation/HashTable.h"

#include "foundation/Memory.h"

namespace HashTable {

// ----------------------------------------------------------- OnceKeys

size_t OnceKeys::Place(int32_t key) const {
  // The loop has no bound of its own: it ends because Entered keeps at least half of the slots
  // free.
  for (size_t i = Home(key);; i = (i + 1) & mask_) {
    const int32_t k = KeyOf(slots_[i]);
    if (k == key || k == kFree) return i;
  }
}

OnceKeys::Answer OnceKeys::Find(int32_t key, uint32_t& value) const {
  // With no key held the slot array may still be empty, so Place must not run. kFree always
  // answers kSeveral, which sends the caller to the buckets.
  if (used_ == 0 || key == kFree) return key == kFree ? Answer::kSeveral : Answer::kAbsent;
  const uint64_t slot = slots_[Place(key)];
  if (KeyOf(slot) != key) return Answer::kAbsent;
  if (!several_.empty() && several_.count(key) != 0) return Answer::kSeveral;
  value = static_cast<uint32_t>(slot >> 32);
  return Answer::kOnce;
}

void OnceKeys::Entered(int32_t key, uint32_t value) {
  if (key == kFree) return;
  // 16 slots take 8 keys; the ninth gives 18 > 16 and doubles the array.
  if ((used_ + 1) * 2 > slots_.size()) Grow();
  const size_t at = Place(key);
  if (KeyOf(slots_[at]) == key) {
    // The slot keeps its first value, but Find no longer returns it while the key is in this set.
    several_.insert(key);
    return;
  }
  slots_[at] = Slot(key, value);
  ++used_;
}

void OnceKeys::Left(int32_t key, uint32_t count, uint32_t value) {
  if (key == kFree || used_ == 0) return;
  const size_t at = Place(key);
  if (KeyOf(slots_[at]) != key) return;
  if (count >= 2) return;  // still in `several`
  several_.erase(key);
  if (count == 0) {
    Erase(at);
  } else {
    slots_[at] = Slot(key, value);
  }
}

void OnceKeys::Clear() {
  slots_.clear();
  mask_ = 0;
  shift_ = 64;
  used_ = 0;
  several_.clear();
}

void OnceKeys::Grow() {
  std::vector<uint64_t> old = std::move(slots_);
  const size_t capacity = old.empty() ? 16 : old.size() * 2;
  slots_.assign(capacity, Slot(kFree, 0));
  mask_ = capacity - 1;
  shift_ = 64;
  // Home takes the top bits of the product: 16 slots give a shift of 60, hence 0 to 15.
  for (size_t c = capacity; c > 1; c >>= 1) --shift_;
  for (uint64_t s : old) {
    if (KeyOf(s) != kFree) slots_[Place(KeyOf(s))] = s;
  }
}

// Backward shift: every later slot of the run that may sit in the freed
// one moves up, so no run is broken.
void OnceKeys::Erase(size_t at) {
  for (size_t j = (at + 1) & mask_; KeyOf(slots_[j]) != kFree; j = (j + 1) & mask_) {
    const size_t home = Home(KeyOf(slots_[j]));
    // An entry moves only if its home is not after the gap. With the gap at 4, an entry in slot 5
    // moves if its home is 4 and stays if it is 5.
    if (((j - home) & mask_) >= ((j - at) & mask_)) {
      slots_[at] = slots_[j];
      at = j;
    }
  }
  slots_[at] = Slot(kFree, 0);
  --used_;
}

// ---------------------------------------------------------- the table

struct Access {
  static Buckets& Of(HashTableRec* table) { return *table; }
  static OnceKeys& Once(HashTableRec* table) { return table->once; }
};

HashTableRec* New() {
  HashTableRec* table = Memory::New<HashTableRec>().release();
  Access::Of(table).BuildIndex();  // every bucket is indexed from the start
  return table;
}

void Free(HashTableRec*& table) {
  Memory::Delete(table);
}

void Clear(HashTableRec* table) {
  if (table == nullptr) return;
  Access::Of(table).Clear();
  Access::Once(table).Clear();
}

void Insert(HashTableRec* table, int32_t key, uint32_t value) {
  Access::Of(table).Append(Entry{key, value});
  Access::Once(table).Entered(key, value);
}

bool Lookup(HashTableRec* table, int32_t key, uint32_t& value) {
  if (table == nullptr) return false;
  switch (Access::Once(table).Find(key, value)) {
    case OnceKeys::Answer::kAbsent:
      return false;
    case OnceKeys::Answer::kOnce:
      return true;
    case OnceKeys::Answer::kSeveral:
      break;
  }
  Buckets& buckets = Access::Of(table);
  if (!buckets.Find(Entry{key, 0})) return false;
  Entry e;
  buckets.Get(e);
  value = e.value;
  return true;
}

void Delete(HashTableRec* table, int32_t key) {
  if (table == nullptr) return;
  Buckets& buckets = Access::Of(table);
  if (!buckets.Find(Entry{key, 0})) return;
  buckets.DeleteCurrent();
  const uint32_t left = buckets.CountOf(Entry{key, 0});
  uint32_t value = 0;
  // The array may still hold the deleted entry's value, so the one survivor's value is fetched
  // from the buckets.
  if (left == 1) {
    Entry e;
    buckets.Find(Entry{key, 0});
    buckets.Get(e);
    value = e.value;
  }
  Access::Once(table).Left(key, left, value);
}

}  // namespace HashTable
