// HashTableRec: integer keys to 32-bit values in buckets of 25 entries.
// Insert appends without looking the key up first; Lookup answers the entry
// of the earliest insertion of a key that is still present.
//
// Beside the buckets, the table keeps the keys it holds once with their
// values in one flat array (OnceKeys), so that looking up such a key reads
// one slot of it and no bucket. Keys held more than once (and the one key
// that marks an empty slot) are looked up in the buckets, in bucket order,
// as before. Only the procedures below change the table, so the two agree.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "foundation/BlockChain.h"

namespace HashTable {

struct Access;

struct Entry {
  int32_t key = 0;
  uint32_t value = 0;
};

struct EntryTraits {
  static uint32_t Key(const Entry& e) { return static_cast<uint32_t>(e.key); }
  static bool Same(const Entry& a, const Entry& b) { return a.key == b.key; }
  static uint64_t DirectoryKey(const Entry& e) { return static_cast<uint32_t>(e.key); }
};

using Buckets = BlockChain<Entry, EntryTraits, 25, uint8_t, 31, 29, 255>;

// The keys held once, with their values: open addressing with linear
// probing over 8-byte slots (key and value), at most half full, so that a
// lookup is mostly one read. A key held more than once stays in its slot
// and is also in the set `several`; the key kFree marks empty slots and is
// never entered.
class OnceKeys {
 public:
  static constexpr int32_t kFree = INT32_MIN;
  enum class Answer { kAbsent, kOnce, kSeveral };

  Answer Find(int32_t key, uint32_t& value) const;
  // A key entered into the table: held once now, or more than once.
  void Entered(int32_t key, uint32_t value);
  // A key's entries after a deletion: `count` of them, the earliest with
  // `value` when there is one.
  void Left(int32_t key, uint32_t count, uint32_t value);
  void Clear();

 private:
  size_t Home(int32_t key) const {
    return static_cast<size_t>((static_cast<uint32_t>(key) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  static int32_t KeyOf(uint64_t slot) { return static_cast<int32_t>(static_cast<uint32_t>(slot)); }
  static uint64_t Slot(int32_t key, uint32_t value) {
    return static_cast<uint32_t>(key) | (static_cast<uint64_t>(value) << 32);
  }
  // The slot of the key, or of the empty slot where it would go.
  size_t Place(int32_t key) const;
  void Grow();
  void Erase(size_t at);

  std::vector<uint64_t> slots_;
  size_t mask_ = 0;
  int shift_ = 64;
  size_t used_ = 0;
  std::unordered_set<int32_t> several_;
};

}  // namespace HashTable

struct HashTableRec : private HashTable::Buckets {
  using HashTable::Buckets::count;  // entries held

 private:
  friend struct HashTable::Access;
  HashTable::OnceKeys once;
};

namespace HashTable {

HashTableRec* New();
void Free(HashTableRec*& table);
void Clear(HashTableRec* table);
void Insert(HashTableRec* table, int32_t key, uint32_t value);
bool Lookup(HashTableRec* table, int32_t key, uint32_t& value);
void Delete(HashTableRec* table, int32_t key);

}  // namespace HashTable
