// Sorted stores of 32-bit values under integer keys, kept as B-trees with
// linked leaves (foundation/StoreTree.h), in ascending or descending key
// order, with one cursor for walking them.
#pragma once

#include <cstdint>

#include "foundation/StoreTree.h"

struct NumberStoreRec : StoreRec<int32_t> {};
using NumberStoreNode = StoreNode<int32_t>;

namespace NumberStore {

constexpr int kDescendingFlag = 1;  // index into NumberStoreRec::flags

NumberStoreRec* Create(bool descending);
void Dispose(NumberStoreRec*& store);
// Removes every key; the store stays usable.
void Clear(NumberStoreRec* store);

// Adds key with value; a key already present gets the value and the answer
// is false.
bool Insert(NumberStoreRec* store, int32_t key, uint32_t value);

// The first key in the store's order and its value; false when empty.
bool First(int32_t& key, uint32_t& value, NumberStoreRec* store);
// The key after the one First or Next gave last; false at the end.
bool Next(int32_t& key, uint32_t& value, NumberStoreRec* store);
bool Get(uint32_t& value, int32_t key, const NumberStoreRec* store);

// Calls procedure(value, key, data) for every key k with low <= k <= high,
// in the store's order, until it answers false.
using RangeProcedure = bool (*)(uint32_t value, int32_t key, void* data);
void ForEachInRange(NumberStoreRec* store, int32_t low, int32_t high, RangeProcedure procedure,
                    void* data);

// The leaf where key is or would be, and its index there.
NumberStoreNode* Search(const NumberStoreRec* store, int32_t key, int32_t& index);
// Position of key in a node's keys by ascending or descending order: the
// first index whose key is not before it.
int32_t IndexAscending(const NumberStoreNode* node, int32_t key);
int32_t IndexDescending(const NumberStoreNode* node, int32_t key);

}  // namespace NumberStore
