// The per-block hash index shared by the block lists (List, IdList, PairSet,
// HashTable, CoList): open addressing over a prime number of one- or two-byte
// slots holding item numbers, with double hashing.
//
// A slot is 0 (empty), an item number, or kDeleted. Deleted slots stay
// counted in `fill` until the block's index is rebuilt; the index never has
// more than Slots - 1 non-empty slots, so every probe meets an empty one.
#pragma once

#include <array>
#include <cstdint>

template <typename SlotT, uint32_t Slots, uint32_t StepModulus, SlotT Deleted>
struct BucketIndex {
  std::array<SlotT, Slots> slots{};
  int32_t fill = 0;

  static constexpr SlotT kDeleted = Deleted;

  void Reset() {
    slots.fill(0);
    fill = 0;
  }

  // Enters item number s under key. keyOf(i) gives the key of item number i;
  // a rebuild enters every item number low..high in order (s among them).
  template <typename KeyOf>
  void Insert(uint32_t key, SlotT s, int32_t low, int32_t high, KeyOf&& keyOf) {
    uint32_t p = key % Slots;
    if (slots[p] == Deleted) {
      slots[p] = s;
      return;
    }
    const uint32_t step = key % StepModulus + 1;
    while (slots[p] != 0 && slots[p] != Deleted) p = (p + step) % Slots;
    if (slots[p] == Deleted) {
      slots[p] = s;
      return;
    }
    if (fill == static_cast<int32_t>(Slots - 1)) {
      Rebuild(low, high, keyOf);
      return;
    }
    slots[p] = s;
    ++fill;
  }

  template <typename KeyOf>
  void Rebuild(int32_t low, int32_t high, KeyOf&& keyOf) {
    Reset();
    for (int32_t i = low; i <= high; ++i) Insert(keyOf(i), static_cast<SlotT>(i), low, high, keyOf);
  }

  // The item number whose item satisfies same(i), probing from key; 0 when
  // an empty slot ends the probe first.
  template <typename Same>
  SlotT Lookup(uint32_t key, Same&& same) const {
    uint32_t p = key % Slots;
    const uint32_t step = key % StepModulus + 1;
    for (uint32_t tries = 0; tries < Slots; ++tries) {
      SlotT s = slots[p];
      if (s == 0) return 0;
      if (s != Deleted && same(s)) return s;
      p = (p + step) % Slots;
    }
    return 0;
  }

  // Marks the slot that holds item number s as deleted.
  void Unhash(uint32_t key, SlotT s) {
    uint32_t p = key % Slots;
    const uint32_t step = key % StepModulus + 1;
    for (uint32_t tries = 0; tries < Slots; ++tries) {
      if (slots[p] == s) {
        slots[p] = Deleted;
        return;
      }
      if (slots[p] == 0) return;
      p = (p + step) % Slots;
    }
  }

  // After item number s left the middle of a block and the items above it
  // moved down by one: s becomes deleted, higher numbers are lowered.
  void Renumber(SlotT s) {
    for (SlotT& slot : slots) {
      if (slot == s) {
        slot = Deleted;
      } else if (slot != Deleted && slot > s) {
        --slot;
      }
    }
  }
};
