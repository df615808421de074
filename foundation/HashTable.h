// HashTableRec: integer keys to 32-bit values in buckets of 25 entries.
// Insert appends without looking the key up first; Lookup answers the entry
// of the earliest insertion of a key that is still present.
#pragma once

#include <cstdint>

#include "foundation/BlockChain.h"

namespace HashTable {

struct Entry {
  int32_t key = 0;
  uint32_t value = 0;
};

struct EntryTraits {
  static uint32_t Key(const Entry& e) { return static_cast<uint32_t>(e.key); }
  static bool Same(const Entry& a, const Entry& b) { return a.key == b.key; }
  static uint64_t DirectoryKey(const Entry& e) { return static_cast<uint32_t>(e.key); }
};

}  // namespace HashTable

struct HashTableRec : BlockChain<HashTable::Entry, HashTable::EntryTraits, 25, uint8_t, 31, 29, 255> {};

namespace HashTable {

HashTableRec* New();
void Free(HashTableRec*& table);
void Clear(HashTableRec* table);
void Insert(HashTableRec* table, int32_t key, uint32_t value);
bool Lookup(HashTableRec* table, int32_t key, uint32_t& value);
void Delete(HashTableRec* table, int32_t key);

}  // namespace HashTable
