#include "foundation/HashTable.h"

#include "foundation/Memory.h"

namespace HashTable {

HashTableRec* New() {
  HashTableRec* table = Memory::New<HashTableRec>().release();
  table->BuildIndex();  // every bucket is indexed from the start
  return table;
}

void Free(HashTableRec*& table) {
  Memory::Delete(table);
}

void Clear(HashTableRec* table) {
  if (table != nullptr) table->Clear();
}

void Insert(HashTableRec* table, int32_t key, uint32_t value) { table->Append(Entry{key, value}); }

bool Lookup(HashTableRec* table, int32_t key, uint32_t& value) {
  if (table == nullptr || !table->Find(Entry{key, 0})) return false;
  Entry e;
  table->Get(e);
  value = e.value;
  return true;
}

void Delete(HashTableRec* table, int32_t key) {
  if (table != nullptr && table->Find(Entry{key, 0})) table->DeleteCurrent();
}

}  // namespace HashTable
