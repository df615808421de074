// A hash map from 64-bit keys to small values for the hot paths of the link
// search: open addressing with linear probing in one array (no allocation
// per element), capacity a power of two kept at most half full. Clearing is
// one step (a generation count), so a map can be reused by search after
// search without touching what an earlier, larger search left; erasing
// shifts the following entries back, so no tombstones build up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <typename Value>
class FlatMap {
 public:
  size_t Size() const { return size_; }

  // Find and Insert are inlined into the search's loops (a call would cost
  // as much as the probe); growing is not.
  [[gnu::always_inline]] Value* Find(uint64_t key) {
    if (size_ == 0) return nullptr;
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.generation != generation_) return nullptr;
      if (s.key == key) return &s.value;
    }
  }
  bool Contains(uint64_t key) { return Find(key) != nullptr; }

  // Asks for the line where the key's search starts, ahead of a Find.
  void Prefetch(uint64_t key) const {
    if (size_ != 0) __builtin_prefetch(&slots_[Home(key)]);
  }

  // The value of the key, inserted with `value` when missing; second: it was
  // inserted. The pointer is valid until the next insertion.
  [[gnu::always_inline]] std::pair<Value*, bool> Insert(uint64_t key, const Value& value) {
    if (size_ >= limit_) Grow();
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.generation != generation_) {
        s.generation = generation_;
        s.key = key;
        s.value = value;
        ++size_;
        return {&s.value, true};
      }
      if (s.key == key) return {&s.value, false};
    }
  }

  bool Erase(uint64_t key) {
    if (size_ == 0) return false;
    size_t i = Home(key);
    for (;; i = (i + 1) & mask_) {
      if (slots_[i].generation != generation_) return false;
      if (slots_[i].key == key) break;
    }
    // Backward shift: move up every later entry of the run that may sit in
    // the freed slot.
    for (size_t j = (i + 1) & mask_; slots_[j].generation == generation_; j = (j + 1) & mask_) {
      size_t home = Home(slots_[j].key);
      if (((j - home) & mask_) >= ((j - i) & mask_)) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i].generation = generation_ - 1;
    --size_;
    return true;
  }

  void Clear() {
    size_ = 0;
    if (++generation_ == 0) {  // after 2^32 clearings: start the marks afresh
      for (Slot& s : slots_) s.generation = 0;
      generation_ = 1;
    }
  }

  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const Slot& s : slots_) {
      if (s.generation == generation_) visit(s.key, s.value);
    }
  }

 private:
  struct Slot {
    uint64_t key = 0;
    uint32_t generation = 0;  // the slot is used when it equals the map's
    Value value{};
  };

  size_t Home(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_); }

  [[gnu::noinline]] void Grow() {
    std::vector<Slot> old = std::move(slots_);
    const uint32_t oldGeneration = generation_;
    size_t capacity = old.empty() ? 16 : old.size() * 2;
    slots_.assign(capacity, Slot());
    mask_ = capacity - 1;
    limit_ = capacity / 2;
    shift_ = 64;
    for (size_t c = capacity; c > 1; c >>= 1) --shift_;
    generation_ = 1;
    size_ = 0;
    for (const Slot& s : old) {
      if (s.generation == oldGeneration) Insert(s.key, s.value);
    }
  }

  std::vector<Slot> slots_;
  size_t mask_ = 0;
  size_t limit_ = 0;  // entries before the array grows: half its slots
  int shift_ = 64;
  size_t size_ = 0;
  uint32_t generation_ = 1;
};
