/*
 * Wraps the shared tree code for integer keys, choosing the key comparison from the flag set by
 * Create. First and Next walk the store with the one cursor kept in its record, while Get, Search
 * and ForEachInRange leave that cursor alone. Insert drops the cursor, so a walk has to begin
 * again with First after it.
 */
#include "foundation/NumberStore.h"

#include "foundation/Memory.h"

namespace NumberStore {
namespace {

// Compares instead of subtracting, because a difference such as -2147483648 - 1 does not fit in 32
// bits.
int Ascending(int32_t a, int32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
int Descending(int32_t a, int32_t b) { return a > b ? -1 : (a < b ? 1 : 0); }

bool IsDescending(const NumberStoreRec* store) { return store->flags[kDescendingFlag] != 0; }

template <typename Body>
auto WithOrder(const NumberStoreRec* store, Body&& body) {
  return IsDescending(store) ? body(Descending) : body(Ascending);
}

void FreeNode(NumberStoreNode* node) {
  StoreTree::FreeNode(node, [](int32_t) {});
}

}  // namespace

NumberStoreRec* Create(bool descending) {
  NumberStoreRec* store = Memory::New<NumberStoreRec>().release();
  store->flags[kDescendingFlag] = descending ? 1 : 0;
  return store;
}

// The flags are kept, so a cleared store still sorts in the order it was created with.
void Clear(NumberStoreRec* store) {
  if (store == nullptr) return;
  FreeNode(store->root);
  store->root = nullptr;
  store->cursor = nullptr;
  store->cursorIndex = 0;
  store->count = 0;
}

void Dispose(NumberStoreRec*& store) {
  Clear(store);
  Memory::Delete(store);
}

bool Insert(NumberStoreRec* store, int32_t key, uint32_t value) {
  if (store == nullptr) return false;
  store->cursor = nullptr;  // leaves may be split under the cursor
  return WithOrder(store, [&](auto order) {
    // The last argument hands the key through unchanged, since an integer needs no copy of its
    // own.
    return StoreTree::Insert(store, key, value, order, [](int32_t k) { return k; });
  });
}

NumberStoreNode* Search(const NumberStoreRec* store, int32_t key, int32_t& index) {
  // Set before the test, so the caller has a defined index even for a nullptr store.
  index = 0;
  if (store == nullptr) return nullptr;
  return WithOrder(store, [&](auto order) { return StoreTree::Search(store, key, index, order); });
}

int32_t IndexAscending(const NumberStoreNode* node, int32_t key) {
  return StoreTree::LowerBound(node, key, Ascending);
}

int32_t IndexDescending(const NumberStoreNode* node, int32_t key) {
  return StoreTree::LowerBound(node, key, Descending);
}

bool Get(uint32_t& value, int32_t key, const NumberStoreRec* store) {
  if (store == nullptr) return false;
  return WithOrder(store, [&](auto order) { return StoreTree::Find(store, key, value, order); });
}

bool First(int32_t& key, uint32_t& value, NumberStoreRec* store) {
  if (store == nullptr || !StoreTree::Settle(store, StoreTree::FirstLeaf(store), 0)) return false;
  key = store->cursor->keys[store->cursorIndex];
  value = store->cursor->values[store->cursorIndex];
  return true;
}

bool Next(int32_t& key, uint32_t& value, NumberStoreRec* store) {
  if (store == nullptr || store->cursor == nullptr) return false;
  // The index may be one past the leaf's last key here, and Settle decides whether an entry
  // follows. When it answers false, key and value keep what the caller had in them.
  if (!StoreTree::Settle(store, store->cursor, store->cursorIndex + 1)) return false;
  key = store->cursor->keys[store->cursorIndex];
  value = store->cursor->values[store->cursorIndex];
  return true;
}

void ForEachInRange(NumberStoreRec* store, int32_t low, int32_t high, RangeProcedure procedure,
                    void* data) {
  if (store == nullptr || procedure == nullptr || low > high) return;
  const bool descending = IsDescending(store);
  int32_t index;
  // The walk begins at the bound that comes first in the store's order. In a descending store with
  // 30, 20, 10 and the range 15 to 25, the search for 25 lands on 20, which is reported, and 10
  // ends the walk. The procedure must not insert into this store, as that may split the leaf being
  // read.
  NumberStoreNode* leaf = Search(store, descending ? high : low, index);
  while (leaf != nullptr) {
    for (; index < leaf->count; ++index) {
      const int32_t key = leaf->keys[index];
      if (descending ? key < low : key > high) return;
      if (!procedure(leaf->values[index], key, data)) return;
    }
    leaf = leaf->nextLeaf;
    index = 0;
  }
}

}  // namespace NumberStore
