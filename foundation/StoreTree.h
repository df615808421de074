// The B-tree behind NumberStore and TextStore. Every key and its value sit
// in a leaf; the leaves are linked in key order. An inner node with n keys
// has n + 1 children: child i holds keys not after key i, child n the keys
// after key n - 1 (in the store's order). A node holds up to kStoreKeys
// keys, plus one spare slot used only while a node is being split.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/Memory.h"

constexpr int32_t kStoreKeys = 100;

template <typename Key>
struct StoreNode {
  bool leaf = true;
  int32_t count = 0;
  Key keys[kStoreKeys + 1]{};
  uint32_t values[kStoreKeys + 1]{};
  StoreNode* children[kStoreKeys + 2]{};
  StoreNode* nextLeaf = nullptr;  // leaves only
};

template <typename Key>
struct StoreRec {
  StoreNode<Key>* root = nullptr;
  StoreNode<Key>* cursor = nullptr;
  uint8_t flags[2] = {0, 0};  // flags[1]: descending order
  int32_t count = 0;
  int32_t cursorIndex = 0;
};

namespace StoreTree {

// Order(key, sought) answers <0 when key comes before sought in the store's
// order, 0 when equal, >0 when after.

// The first index of node whose key is not before sought (count when none).
template <typename Key, typename Sought, typename Order>
int32_t LowerBound(const StoreNode<Key>* node, const Sought& sought, Order&& order) {
  int32_t low = 0, high = node->count;
  while (low < high) {
    int32_t mid = low + (high - low) / 2;
    if (order(node->keys[mid], sought) < 0) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  return low;
}

// The leaf where sought is or would be, and its index there.
template <typename Key, typename Sought, typename Order>
StoreNode<Key>* Search(const StoreRec<Key>* store, const Sought& sought, int32_t& index,
                       Order&& order) {
  StoreNode<Key>* node = store->root;
  index = 0;
  if (node == nullptr) return nullptr;
  for (;;) {
    index = LowerBound(node, sought, order);
    if (node->leaf) return node;
    node = node->children[index];
  }
}

template <typename Key, typename Sought, typename Order>
bool Find(const StoreRec<Key>* store, const Sought& sought, uint32_t& value, Order&& order) {
  int32_t index;
  const StoreNode<Key>* leaf = Search(store, sought, index, order);
  if (leaf == nullptr || index >= leaf->count || order(leaf->keys[index], sought) != 0)
    return false;
  value = leaf->values[index];
  return true;
}

template <typename Key>
void InsertAt(StoreNode<Key>* node, int32_t index, Key key, uint32_t value) {
  for (int32_t i = node->count; i > index; --i) {
    node->keys[i] = node->keys[i - 1];
    node->values[i] = node->values[i - 1];
  }
  node->keys[index] = key;
  node->values[index] = value;
  ++node->count;
}

// Inserts into the subtree of node. When node overflows it is split: the
// upper part moves to a new right sibling, and the separator key to hand to
// the parent is returned through separator (copy makes a leaf separator from
// a leaf's last key). Answers whether the key was new; an existing key gets
// the value.
template <typename Key, typename Order, typename Copy>
bool InsertInto(StoreNode<Key>* node, Key& key, uint32_t value, Order&& order, Copy&& copy,
                Key& separator, StoreNode<Key>*& right) {
  right = nullptr;
  int32_t index = LowerBound(node, key, order);
  if (node->leaf) {
    if (index < node->count && order(node->keys[index], key) == 0) {
      node->values[index] = value;
      return false;
    }
    InsertAt(node, index, key, value);
    key = Key{};  // the node owns it now
    if (node->count > kStoreKeys) {
      auto* sibling = Memory::New<StoreNode<Key>>().release();
      const int32_t keep = (node->count + 1) / 2;
      for (int32_t i = keep; i < node->count; ++i) {
        sibling->keys[i - keep] = node->keys[i];
        sibling->values[i - keep] = node->values[i];
        node->keys[i] = Key{};
      }
      sibling->count = node->count - keep;
      node->count = keep;
      sibling->nextLeaf = node->nextLeaf;
      node->nextLeaf = sibling;
      separator = copy(node->keys[keep - 1]);
      right = sibling;
    }
    return true;
  }
  Key childSeparator{};
  StoreNode<Key>* childRight = nullptr;
  bool added =
      InsertInto(node->children[index], key, value, order, copy, childSeparator, childRight);
  if (childRight == nullptr) return added;
  for (int32_t i = node->count; i > index; --i) node->children[i + 1] = node->children[i];
  node->children[index + 1] = childRight;
  InsertAt(node, index, childSeparator, 0);
  if (node->count > kStoreKeys) {
    auto* sibling = Memory::New<StoreNode<Key>>().release();
    sibling->leaf = false;
    const int32_t middle = node->count / 2;
    for (int32_t i = middle + 1; i < node->count; ++i) {
      sibling->keys[i - middle - 1] = node->keys[i];
      node->keys[i] = Key{};
    }
    for (int32_t i = middle + 1; i <= node->count; ++i) {
      sibling->children[i - middle - 1] = node->children[i];
      node->children[i] = nullptr;
    }
    sibling->count = node->count - middle - 1;
    separator = node->keys[middle];
    node->keys[middle] = Key{};
    node->count = middle;
    right = sibling;
  }
  return added;
}

// Inserts key with value. The store takes the key over when it is new (key
// becomes Key{}); an existing key only gets the value, and the caller keeps
// its key.
template <typename Key, typename Order, typename Copy>
bool Insert(StoreRec<Key>* store, Key& key, uint32_t value, Order&& order, Copy&& copy) {
  if (store->root == nullptr) store->root = Memory::New<StoreNode<Key>>().release();
  Key separator{};
  StoreNode<Key>* right = nullptr;
  bool added = InsertInto(store->root, key, value, order, copy, separator, right);
  if (right != nullptr) {
    auto* root = Memory::New<StoreNode<Key>>().release();
    root->leaf = false;
    root->count = 1;
    root->keys[0] = separator;
    root->children[0] = store->root;
    root->children[1] = right;
    store->root = root;
  }
  if (added) ++store->count;
  return added;
}

// Frees a subtree; release disposes each key held.
template <typename Key, typename Release>
void FreeNode(StoreNode<Key>* node, Release&& release) {
  if (node == nullptr) return;
  for (int32_t i = 0; i < node->count; ++i) release(node->keys[i]);
  if (!node->leaf) {
    for (int32_t i = 0; i <= node->count; ++i) FreeNode(node->children[i], release);
  }
  Memory::Delete(node);
}

template <typename Key>
StoreNode<Key>* FirstLeaf(const StoreRec<Key>* store) {
  StoreNode<Key>* node = store->root;
  while (node != nullptr && !node->leaf) node = node->children[0];
  return node;
}

// Moves the cursor to the next key from (leaf, index) on, skipping empty
// leaves; false at the end.
template <typename Key>
bool Settle(StoreRec<Key>* store, StoreNode<Key>* leaf, int32_t index) {
  while (leaf != nullptr && index >= leaf->count) {
    leaf = leaf->nextLeaf;
    index = 0;
  }
  store->cursor = leaf;
  store->cursorIndex = index;
  return leaf != nullptr;
}

}  // namespace StoreTree
