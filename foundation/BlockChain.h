// The block list behind List, IdList, PairSet, HashTable and CoList: a chain
// of fixed blocks of items with one built-in iterator and, once the list has
// been searched, a hash index in every block plus a whole-list directory.
//
// Items of a block occupy slots low..high (numbered from 1) without gaps; a
// block is never empty. Append fills blocks upwards from slot 1, Push fills
// new front blocks downwards from the top slot.
//
// Traits supplies, for an item type (as members of a traits object that the
// chain holds, so a list may carry its own key function):
//   uint32_t Key(const Item&)            probe key of the block index
//   bool Same(const Item&, const Item&)  equality for lookups
//   uint64_t DirectoryKey(const Item&)   equal items give equal keys
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/Arena.h"
#include "foundation/BlockDirectory.h"
#include "foundation/BucketIndex.h"
#include "foundation/Memory.h"

template <typename Item, typename Traits, int32_t BlockSize, typename SlotT, uint32_t Slots,
          uint32_t StepModulus, SlotT Deleted>
class BlockChain {
 public:
  struct Block {
    Block* previous = nullptr;
    Block* next = nullptr;
    int32_t low = 0;
    int32_t high = 0;
    int64_t order = 0;  // increases along the chain
    Item items[BlockSize + 1]{};  // slots 1..BlockSize
    BucketIndex<SlotT, Slots, StepModulus, Deleted> index;
  };

  BlockChain() = default;
  BlockChain(const BlockChain&) = delete;
  BlockChain& operator=(const BlockChain&) = delete;
  ~BlockChain() { FreeBlocks(); }

  // ---- state ----
  Traits traits{};
  // Blocks come from this arena when one is set (before the first item):
  // they are freed with it, not one by one.
  Arena* arena = nullptr;
  Block* first = nullptr;
  Block* last = nullptr;
  Block* iterBlock = nullptr;
  int32_t iterIndex = 0;
  int32_t count = 0;
  bool iterValid = false;
  bool hashed = false;

  bool IsEmpty() const { return first == nullptr; }

  void Clear() {
    FreeBlocks();
    first = last = iterBlock = nullptr;
    iterIndex = 0;
    count = 0;
    iterValid = false;
    if (directory_) directory_->Clear();
  }

  void Append(const Item& item) {
    ++count;
    if (last == nullptr || last->high == BlockSize) {
      Block* b = NewBlock();
      b->low = 1;
      b->high = 0;
      b->previous = last;
      b->order = last == nullptr ? 0 : last->order + 1;
      if (last != nullptr) last->next = b; else first = b;
      last = b;
    }
    Block* b = last;
    ++b->high;
    b->items[b->high] = item;
    if (hashed) Enter(b, b->high);
  }

  void Push(const Item& item) {
    ++count;
    if (first == nullptr || first->low == 1) {
      Block* b = NewBlock();
      b->low = BlockSize + 1;
      b->high = BlockSize;
      b->next = first;
      b->order = first == nullptr ? 0 : first->order - 1;
      if (first != nullptr) first->previous = b; else last = b;
      first = b;
    }
    Block* b = first;
    --b->low;
    b->items[b->low] = item;
    if (hashed) Enter(b, b->low);
  }

  // ---- iteration ----
  void First() {
    iterBlock = first;
    iterValid = first != nullptr;
    iterIndex = iterValid ? first->low : 0;
  }
  void Last() {
    iterBlock = last;
    iterValid = last != nullptr;
    iterIndex = iterValid ? last->high : 0;
  }
  bool Get(Item& item) const {
    if (iterValid) item = iterBlock->items[iterIndex];
    return iterValid;
  }
  Item* Current() { return iterValid ? &iterBlock->items[iterIndex] : nullptr; }
  void Next() {
    if (!iterValid) return;
    if (iterIndex < iterBlock->high) {
      ++iterIndex;
    } else if (iterBlock->next != nullptr) {
      iterBlock = iterBlock->next;
      iterIndex = iterBlock->low;
    } else {
      iterValid = false;
    }
  }
  void Previous() {
    if (!iterValid) return;
    if (iterIndex > iterBlock->low) {
      --iterIndex;
    } else if (iterBlock->previous != nullptr) {
      iterBlock = iterBlock->previous;
      iterIndex = iterBlock->high;
    } else {
      iterValid = false;
    }
  }
  // Overwrites the item under a valid iterator, keeping the indexes right.
  void SetCurrent(const Item& item) {
    if (!iterValid) return;
    if (hashed) Leave(iterBlock, iterIndex);
    iterBlock->items[iterIndex] = item;
    if (hashed) Enter(iterBlock, iterIndex);
  }

  // ---- search ----
  // Makes the list hashed on first use; on success the iterator stands on
  // the first equal item in list order, otherwise it is invalid.
  bool Find(const Item& item) {
    if (!hashed) BuildIndex();
    iterValid = false;
    return directory_->Visit(
        traits.DirectoryKey(item), [](Block* b) { return b->order; },
        [&](Block* b, uint32_t at) {
          // The directory's hint saves reading the block's index when the
          // key is in the block once and its item has not moved.
          SlotT s = 0;
          if (at != 0 && static_cast<int32_t>(at) >= b->low && static_cast<int32_t>(at) <= b->high &&
              traits.Same(b->items[at], item)) {
            s = static_cast<SlotT>(at);
          } else {
            s = b->index.Lookup(traits.Key(item), [&](SlotT i) { return traits.Same(b->items[i], item); });
          }
          if (s == 0) return false;
          iterBlock = b;
          iterIndex = s;
          iterValid = true;
          return true;
        });
  }

  // How many items equal to the item the list holds (hashed lists; 0 for
  // a list never searched).
  uint32_t CountOf(const Item& item) const {
    return hashed ? directory_->Count(traits.DirectoryKey(item)) : 0;
  }

  // ---- deletion ----
  void DeleteCurrent() {
    if (!iterValid) return;
    Block* b = iterBlock;
    const int32_t i = iterIndex;
    --count;
    if (b->low == b->high) {
      if (hashed) directory_->Remove(traits.DirectoryKey(b->items[i]), b);
      iterBlock = b->next;
      iterValid = iterBlock != nullptr;
      iterIndex = iterValid ? iterBlock->low : 0;
      Unlink(b);
      FreeBlock(b);
    } else if (i == b->low) {
      if (hashed) Leave(b, i);
      ++b->low;
      iterIndex = b->low;
    } else if (i == b->high) {
      if (hashed) Leave(b, i);
      --b->high;
      iterValid = false;
    } else {
      if (hashed) {
        directory_->Remove(traits.DirectoryKey(b->items[i]), b);
        b->index.Renumber(static_cast<SlotT>(i));
      }
      for (int32_t k = i; k < b->high; ++k) b->items[k] = b->items[k + 1];
      b->items[b->high] = Item{};
      --b->high;
    }
  }

  // A copy with the same items, iterator position reset, hashed flag and
  // indexes copied.
  void CopyFrom(const BlockChain& source) {
    Clear();
    hashed = source.hashed;
    traits = source.traits;
    for (Block* s = source.first; s != nullptr; s = s->next) {
      Block* b = NewBlock();
      *b = *s;
      b->previous = last;
      b->next = nullptr;
      if (last != nullptr) last->next = b; else first = b;
      last = b;
    }
    count = source.count;
    if (hashed) RebuildDirectory();
  }

  void BuildIndex() {
    hashed = true;
    for (Block* b = first; b != nullptr; b = b->next) {
      b->index.Rebuild(b->low, b->high, [this, b](int32_t i) { return traits.Key(b->items[i]); });
    }
    RebuildDirectory();
  }

 private:
  void Enter(Block* b, int32_t i) {
    b->index.Insert(traits.Key(b->items[i]), static_cast<SlotT>(i), b->low, b->high,
                    [this, b](int32_t k) { return traits.Key(b->items[k]); });
    directory_->Add(traits.DirectoryKey(b->items[i]), b, static_cast<uint32_t>(i));
  }
  void Leave(Block* b, int32_t i) {
    b->index.Unhash(traits.Key(b->items[i]), static_cast<SlotT>(i));
    directory_->Remove(traits.DirectoryKey(b->items[i]), b);
  }
  void RebuildDirectory() {
    if (!directory_) directory_ = std::make_unique<BlockDirectory<Block>>();
    directory_->Clear();
    directory_->Reserve(static_cast<size_t>(count));
    // The keys of the next block are asked for while this one's are entered:
    // in a long list each entry lands at a random place of the directory.
    if (first != nullptr) PrefetchKeys(first);
    for (Block* b = first; b != nullptr; b = b->next) {
      if (b->next != nullptr) PrefetchKeys(b->next);
      for (int32_t i = b->low; i <= b->high; ++i) {
        directory_->Add(traits.DirectoryKey(b->items[i]), b, static_cast<uint32_t>(i));
      }
    }
  }
  void PrefetchKeys(const Block* b) const {
    for (int32_t i = b->low; i <= b->high; ++i) directory_->Prefetch(traits.DirectoryKey(b->items[i]));
  }
  void Unlink(Block* b) {
    if (b->previous != nullptr) b->previous->next = b->next; else first = b->next;
    if (b->next != nullptr) b->next->previous = b->previous; else last = b->previous;
  }
  Block* NewBlock() { return arena != nullptr ? arena->New<Block>() : Memory::New<Block>().release(); }
  void FreeBlock(Block* b) {
    if (arena == nullptr) Memory::Delete(b);
  }
  void FreeBlocks() {
    if (arena != nullptr) return;
    for (Block* b = first; b != nullptr;) {
      Block* next = b->next;
      Memory::Delete(b);
      b = next;
    }
  }

  std::unique_ptr<BlockDirectory<Block>> directory_;
};
