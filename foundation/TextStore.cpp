/*
 * Wraps the generic B-tree with text keys: string views are cut at their first 0 and looked up
 * directly, while insertion hands the tree a text copy it can keep. Both comparison functions turn
 * the 0 / 1 / 2 answers of Text into the -1 / 0 / 1 order passed to the tree. A null store is
 * accepted throughout and counts as empty.
 */
#include "foundation/TextStore.h"

#include "foundation/Memory.h"
#include "foundation/Text.h"

namespace TextStore {
namespace {

// Text::CompareString answers 0 / 1 / 2 for before / equal / after.
int Order(TextRec* key, std::string_view sought) { return Text::CompareString(key, sought) - 1; }
int OrderText(const TextRec* key, const TextRec* sought) { return Text::Compare(key, sought) - 1; }

void FreeNode(TextStoreNode* node) {
  StoreTree::FreeNode(node, [](TextRec* key) { Text::Dispose(key); });
}

}  // namespace

TextStoreRec* Create() { return Memory::New<TextStoreRec>().release(); }

void Dispose(TextStoreRec*& store) {
  if (store == nullptr) return;
  FreeNode(store->root);
  Memory::Delete(store);
}

bool Insert(TextStoreRec* store, std::string_view key, uint32_t value) {
  if (store == nullptr) return false;
  // Reset on every insertion, also when the key turns out to exist, so no cursor from before the
  // change survives it.
  store->cursor = nullptr;
  TextRec* copy = Text::FromString(Text::Chars(key));
  bool added =
      StoreTree::Insert(store, copy, value, OrderText, [](TextRec* k) { return Text::Clone(k); });
  Text::Dispose(copy);  // nullptr when the store took it
  return added;
}

TextStoreNode* Search(const TextStoreRec* store, std::string_view key, int32_t& index) {
  index = 0;
  if (store == nullptr) return nullptr;
  return StoreTree::Search(store, Text::Chars(key), index, Order);
}

bool Find(uint32_t& value, const TextRec* key, const TextStoreRec* store) {
  if (store == nullptr) return false;
  return StoreTree::Find(store, const_cast<TextRec*>(key), value, OrderText);
}

bool FindString(uint32_t& value, std::string_view characters, const TextStoreRec* store) {
  if (store == nullptr) return false;
  return StoreTree::Find(store, Text::Chars(characters), value, Order);
}

}  // namespace TextStore
