// A whole-list directory kept beside the per-block indexes of a hashed block
// list: for every distinct key, the blocks that hold an item with that key
// and how many. A lookup then visits only those blocks instead of every block
// of the list, so membership tests cost O(1) on average whatever the length.
//
// Open addressing with linear probing and backward-shift deletion; keys that
// live in more than one block keep the further blocks in a spill table.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

template <typename Block>
class BlockDirectory {
 public:
  BlockDirectory() { Grow(16); }

  void Clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    used_ = 0;
    spill_.clear();
  }

  // Makes room for n keys at once, so that filling does not rehash.
  void Reserve(size_t n) {
    size_t size = slots_.size();
    while (n * 4 > size * 3) size *= 2;
    if (size != slots_.size()) Grow(size);
  }

  // `at` is the item number of the item in its block: a hint that lets a
  // lookup skip the block's own index while the key is there once.
  void Add(uint64_t key, Block* block, uint32_t at) {
    if ((used_ + 1) * 4 > slots_.size() * 3) Grow(slots_.size() * 2);
    size_t i = Home(key);
    while (slots_[i].block != nullptr) {
      if (slots_[i].key == key) {
        if (slots_[i].block == block) {
          ++slots_[i].count;
        } else {
          AddSpill(key, block);
          slots_[i].spilled = true;
        }
        return;
      }
      i = (i + 1) & mask_;
    }
    slots_[i] = Slot{key, block, 1, static_cast<uint16_t>(at), false};
    ++used_;
  }

  void Remove(uint64_t key, Block* block) {
    size_t i = Find(key);
    if (i == kNone) return;
    Slot& slot = slots_[i];
    if (slot.block != block) {
      if (slot.spilled) slot.spilled = RemoveSpill(key, block);
      return;
    }
    if (--slot.count != 0) return;
    if (slot.spilled) {
      auto spilled = spill_.find(key);
      slot.block = spilled->second.back().first;
      slot.count = spilled->second.back().second;
      slot.at = 0;
      spilled->second.pop_back();
      if (spilled->second.empty()) {
        spill_.erase(spilled);
        slot.spilled = false;
      }
      return;
    }
    Erase(i);
  }

  // Calls visit(block, at) for each block holding the key, the earliest in
  // list order first (order(block) gives the position), until visit answers
  // true. `at` is where the key's one item in that block was entered, or 0;
  // items move within a block, so it is a hint for visit to check.
  template <typename Order, typename Visitor>
  bool Visit(uint64_t key, Order&& order, Visitor&& visit) const {
    size_t i = Find(key);
    if (i == kNone) return false;
    const Slot& slot = slots_[i];
    if (!slot.spilled) return visit(slot.block, slot.count == 1 ? slot.at : 0u);
    auto spilled = spill_.find(key);
    std::vector<Block*> blocks{slot.block};
    for (const auto& entry : spilled->second) blocks.push_back(entry.first);
    std::sort(blocks.begin(), blocks.end(), [&](Block* a, Block* b) { return order(a) < order(b); });
    for (Block* b : blocks) {
      if (visit(b, 0u)) return true;
    }
    return false;
  }

  // How many items with the key the list holds.
  uint32_t Count(uint64_t key) const {
    size_t i = Find(key);
    if (i == kNone) return 0;
    uint32_t n = slots_[i].count;
    if (slots_[i].spilled) {
      for (const auto& entry : spill_.find(key)->second) n += entry.second;
    }
    return n;
  }

  // Asks for the cache line where the key's search starts, ahead of an Add.
  void Prefetch(uint64_t key) const { __builtin_prefetch(&slots_[Home(key)], 1); }

 private:
  struct Slot {
    uint64_t key = 0;
    Block* block = nullptr;  // nullptr: empty slot
    uint32_t count = 0;
    uint16_t at = 0;         // item number when entered (see Add)
    bool spilled = false;    // further blocks in the spill table
  };
  static constexpr size_t kNone = ~size_t{0};

  static uint64_t Mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x;
  }
  size_t Home(uint64_t key) const { return static_cast<size_t>(Mix(key)) & mask_; }

  size_t Find(uint64_t key) const {
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      if (slots_[i].block == nullptr) return kNone;
      if (slots_[i].key == key) return i;
    }
  }

  void Erase(size_t i) {
    // Backward-shift deletion keeps every probe run unbroken.
    size_t hole = i;
    for (size_t j = (i + 1) & mask_; slots_[j].block != nullptr; j = (j + 1) & mask_) {
      size_t home = Home(slots_[j].key);
      bool movable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
      if (movable) {
        slots_[hole] = slots_[j];
        hole = j;
      }
    }
    slots_[hole] = Slot{};
    --used_;
  }

  void Grow(size_t size) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(size, Slot{});
    mask_ = size - 1;
    used_ = 0;
    for (const Slot& s : old) {
      if (s.block == nullptr) continue;
      size_t i = Home(s.key);
      while (slots_[i].block != nullptr) i = (i + 1) & mask_;
      slots_[i] = s;
      ++used_;
    }
  }

  void AddSpill(uint64_t key, Block* block) {
    auto& blocks = spill_[key];
    for (auto& entry : blocks) {
      if (entry.first == block) {
        ++entry.second;
        return;
      }
    }
    blocks.emplace_back(block, 1);
  }

  // Answers whether the key still has spilled blocks.
  bool RemoveSpill(uint64_t key, Block* block) {
    auto spilled = spill_.find(key);
    if (spilled == spill_.end()) return false;
    auto& blocks = spilled->second;
    for (size_t k = 0; k < blocks.size(); ++k) {
      if (blocks[k].first == block) {
        if (--blocks[k].second == 0) {
          blocks[k] = blocks.back();
          blocks.pop_back();
          if (blocks.empty()) {
            spill_.erase(spilled);
            return false;
          }
        }
        break;
      }
    }
    return true;
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t used_ = 0;
  std::unordered_map<uint64_t, std::vector<std::pair<Block*, uint32_t>>> spill_;
};
