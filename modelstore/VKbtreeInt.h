// The inside of the name index: the layout of its tree nodes, its cache of
// nodes and its working state, for VKbtree itself and its tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/LittleEndian.h"
#include "platform/MappedBlock.h"
#include "modelstore/VKbtree.h"

namespace VKbtree {

// Tree node body (2095 bytes): parent, next node on the level, level
// (1 = leaf), key count n (at most 98 at rest), 99 key slots of 17 bytes
// (13 bytes of key, 4-byte word) and values 1 to 100. In a leaf value i is
// the word of key slot i; in an inner node key i is the largest key below
// child i (value i), and the rightmost node of each level has one more
// child, value n + 1.
constexpr uint32_t kMaxKeys = 98;       // at rest; the 99th splits a node
constexpr uint32_t kSplitAt = kMaxKeys + 1;
constexpr uint32_t kKeep = 50;          // keys the old node keeps in a split
constexpr uint32_t kMergeBelow = 40;    // nodes with fewer keys are merged ...
constexpr uint32_t kMergeLimit = 80;    // ... when both hold fewer than this
constexpr uint32_t kSlotSize = 17;  // a key and its word
constexpr uint32_t kKeyBytes = 13;  // 12 key characters and their end
constexpr uint32_t kSlotsAt = 12;  // behind parent, next, level and count
constexpr uint32_t kValuesAt = 1691;    // value i lies at kValuesAt + 4 i

inline uint32_t ParentOf(const uint8_t* b) { return LittleEndian::Get32(b); }
inline void SetParentWord(uint8_t* b, uint32_t parent) { LittleEndian::Put32(b, parent); }
inline uint32_t NextOf(const uint8_t* b) { return LittleEndian::Get32(b + 4); }
inline void SetNext(uint8_t* b, uint32_t next) { LittleEndian::Put32(b + 4, next); }
inline uint32_t LevelOf(const uint8_t* b) { return LittleEndian::Get16(b + 8); }
inline void SetLevel(uint8_t* b, uint32_t level) { LittleEndian::Put16(b + 8, static_cast<uint16_t>(level)); }
inline uint32_t CountOf(const uint8_t* b) { return LittleEndian::Get16(b + 10); }
inline void SetCount(uint8_t* b, uint32_t n) { LittleEndian::Put16(b + 10, static_cast<uint16_t>(n)); }
inline bool IsLeaf(const uint8_t* b) { return LevelOf(b) == 1; }
inline bool IsRightmost(const uint8_t* b) { return NextOf(b) == 0; }

inline uint8_t* SlotAt(uint8_t* b, uint32_t i) { return b + kSlotsAt + kSlotSize * (i - 1); }
inline const uint8_t* SlotAt(const uint8_t* b, uint32_t i) { return b + kSlotsAt + kSlotSize * (i - 1); }
inline uint32_t SlotWord(const uint8_t* slot) { return LittleEndian::Get32(slot + kKeyBytes); }
inline uint8_t* ValueAt(uint8_t* b, uint32_t i) { return b + kValuesAt + 4 * i; }
inline uint32_t Value(const uint8_t* b, uint32_t i) { return LittleEndian::Get32(b + kValuesAt + 4 * i); }
inline void SetValue(uint8_t* b, uint32_t i, uint32_t v) { LittleEndian::Put32(b + kValuesAt + 4 * i, v); }

// The most levels walked: a model file holds far too few tree nodes for a
// tree this deep (every level but the top splits into nodes of at least
// one key each, and a split leaves 50), so a deeper one is damaged and the
// walk stops instead of looping.
constexpr int kMaxDepth = 64;

// A node as the tree keeps it: a level from 1 to kMaxDepth, at most `most`
// keys (kMaxKeys at rest, kSplitAt for the moment before its split), and
// its keys' first 12 characters never descending (keys are ordered by
// their full texts, so their prefixes are ordered too). Costs one pass over
// the node's slots, as much as the change it follows.
inline bool NodeSound(const uint8_t* b, uint32_t most = kMaxKeys) {
  const uint32_t n = CountOf(b);
  if (LevelOf(b) < 1 || LevelOf(b) > static_cast<uint32_t>(kMaxDepth) || n > most) return false;
  for (uint32_t i = 2; i <= n; ++i) {
    if (std::memcmp(SlotAt(b, i - 1), SlotAt(b, i), kKeyLength) > 0) return false;
  }
  return true;
}

inline uint32_t KeyLength(const uint8_t* slot) {
  const void* zero = std::memchr(slot, 0, kKeyLength);
  return zero == nullptr ? kKeyLength : static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - slot);
}

inline std::string_view KeyView(const uint8_t* slot) {
  return std::string_view(reinterpret_cast<const char*>(slot), KeyLength(slot));
}

// The cache of tree nodes: open addressing over 619 slots, emptied whole
// at the start of an operation once 496 are taken.
constexpr uint32_t kCacheSlots = 619;   // prime
constexpr uint32_t kCacheStep = 617;    // prime
constexpr uint32_t kCacheFlushAt = 496; // 80 per cent
constexpr uint32_t kCacheDeleted = 0xFFFFFFFF;

// The leaf directory (see LeafDirectory): built once this many searches
// followed one another without a change of the index, so that its cost
// (reading every parent of a leaf once) is small beside theirs.
constexpr uint32_t kDirectoryAfter = 1024;

// The key table (see KeyTable): built once the directory stands and this
// many searches per leaf followed one another without a change (its cost
// is reading every leaf once and entering each key).
constexpr uint32_t kTableAfterPerLeaf = 2;

}  // namespace VKbtree

// A flat copy of the tree's lowest inner level (the parents of the leaves)
// in key order, for an index that is searched far more than it is
// changed: one search of a compact array in place of a descent through
// three or four nodes of 2 KB. It holds only for the index's change count
// and root it was built at, and is built only for a tree whose levels
// route every search exactly as the flat search does (each separator is
// the last key below it, the keys are in order, each level ends in its
// rightmost node); any other tree is searched from its root.
struct LeafDirectory {
  struct alignas(16) Key {
    uint8_t bytes[16];  // the slot's 12 key characters, then its word (little-endian)
  };
  bool valid = false;
  uint64_t changes = 0;          // the index's change count it belongs to
  uint32_t root = 0;
  std::vector<Key> keys;         // the separators of the leaves, in order
  std::vector<uint32_t> leaves;  // the leaf of each key; one more for the last leaf
  // When to build: searches since the change count was last seen, and the
  // change count at which a build found the tree unfit (no new attempt
  // before the next change).
  uint64_t seenChanges = 0;
  uint32_t searches = 0;
  bool refused = false;
};

// A table of the leaves' keys by hash, for an index searched far more than
// changed, built once the leaf directory stands (and for the same change
// count and root): a search of a text whose key is in no leaf ends at its
// one probe, and one whose key is in a single slot goes straight to the
// text record that slot names (its text decides as the slot would, with
// the same change count) instead of searching the directory and the leaf.
// Keys held by several slots (a run, or two keys whose tags agree) and the
// keys of alias nodes are marked so, and their searches go the usual way.
// Each entry: the key's tag (high 32 bits, never 0; 0 is an empty entry),
// then the slot's word, the text record's position (0: several, or an
// alias).
struct KeyTable {
  static constexpr uint32_t kSeveral = 0;  // no single text record
  bool valid = false;
  uint64_t changes = 0;  // the index's change count it belongs to
  uint32_t root = 0;
  uint64_t capacity = 0;  // entries
  platform::MappedBlock entries;  // capacity 64-bit entries
  // When to build: searches since the change count was last seen, and
  // whether a build failed at that count.
  uint64_t seenChanges = 0;
  uint64_t searches = 0;
  bool refused = false;
};

struct NameIndexSlot {
  bool changed = false;
  uint32_t position = 0;  // 0: empty; 0xFFFFFFFF: the node was deleted
  std::unique_ptr<VKdbase::BNodeBody> buffer;  // kept when the cache is emptied
};

struct NameIndexState : NameIndex {
  uint32_t used = 0;  // slots taken since the cache was last emptied
  std::array<NameIndexSlot, VKbtree::kCacheSlots> slots;

  // Within one operation: the last text record read, and whether a read
  // failed (the operation then fails).
  uint32_t textWord = 0;   // the text record whose header is textHeader
  TextHeader textHeader;
  uint32_t upperWord = 0;  // the text record whose text is textUpper
  std::string textUpper;
  std::string scratch;
  std::string aliasText;
  VKdbase::BNodeBody spare;  // a node read past a page boundary
  uint32_t viewPosition = 0;  // the leaf last read in place, and where
  const uint8_t* viewBody = nullptr;
  std::string search;
  const char* procedure = "VKbtree";  // the operation under way, for messages
  // Checked builds: a node read from the file was not sound (a damaged
  // file), so the tree's changes are no longer held to NodeSound.
  bool unsoundRead = false;
  uint32_t leafLimit = 0;  // the most tree nodes that fit in the file
  LeafDirectory directory;
  KeyTable table;
};

namespace VKbtree {

// The state of an index made by New.
inline NameIndexState& Inside(NameIndex& index) { return static_cast<NameIndexState&>(index); }

}  // namespace VKbtree
