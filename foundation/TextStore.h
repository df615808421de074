// Sorted store of 32-bit values under text keys (compared with
// Text::Compare: bytes unsigned, ascending), kept as a B-tree with linked
// leaves (foundation/StoreTree.h). The store owns copies of its keys.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/StoreTree.h"

struct TextRec;

struct TextStoreRec : StoreRec<TextRec*> {};
using TextStoreNode = StoreNode<TextRec*>;

namespace TextStore {

TextStoreRec* Create();
// Frees every node and key text; store becomes nullptr.
void Dispose(TextStoreRec*& store);

// Adds a copy of key (its characters up to the first 0) with value; a key
// already present gets the value and the answer is false.
bool Insert(TextStoreRec* store, std::string_view key, uint32_t value);

// The value of a key; false when the key is absent.
bool Find(uint32_t& value, const TextRec* key, const TextStoreRec* store);
bool FindString(uint32_t& value, std::string_view characters, const TextStoreRec* store);

// The leaf where key is or would be, and its index there.
TextStoreNode* Search(const TextStoreRec* store, std::string_view key, int32_t& index);

}  // namespace TextStore
