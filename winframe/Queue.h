// A growable stack of 32-bit values, or of elements made of several such
// values, kept in chained blocks of 26; and a membership test that is made
// fast by hashing the queue once it is first asked.
//
// Contains answers whether an entry's key equals the value: a value put
// with Put is its own key, an element's key is the sum of its words
// (wrapping around). The hash is switched on by the first Contains and
// kept current from then on; one table serves the whole queue, so a test
// costs the same however many blocks the queue has.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Queue {
inline constexpr int kBlockValues = 26;
}

struct QueueBlock {
  uint32_t ownerTag = 0;
  int32_t first = 0;  // index of the first value
  int32_t last = -1;  // index of the last value; -1 when empty
  int32_t cursor = 0;
  QueueBlock* current = nullptr;  // of a search (kept in the first block)
  QueueBlock* previous = nullptr;
  QueueBlock* next = nullptr;
  QueueBlock* lastBlock = nullptr;  // kept in the first block
  uint32_t values[Queue::kBlockValues] = {};
  bool hashing = false;  // kept in the first block
  // Kept with the first block: each entry's number of values (1 for a
  // value) and key, and while hashing the keys with their counts.
  struct Entry {
    uint32_t size;
    uint32_t key;
  };
  std::vector<Entry> entries;
  std::unordered_map<uint32_t, uint32_t> keys;
};

namespace Queue {

void Create(QueueBlock*& queue);
bool IsEmpty(const QueueBlock* queue);
// Frees every block; queue becomes nullptr.
void Dispose(QueueBlock*& queue);
// Frees every block but the first and empties it.
void Clear(QueueBlock* queue);

void Put(QueueBlock* queue, uint32_t value);
// The last value, removed; false (value untouched) when the queue is empty.
bool Pop(QueueBlock* queue, uint32_t& value);
bool TakeLast(QueueBlock* queue, uint32_t& value);
bool Contains(QueueBlock* queue, uint32_t value);

// An element of size bytes (a multiple of 4) as size / 4 values; any other
// size shows a warning and changes nothing. TakeElement takes the last
// size / 4 values back into the element; false (element untouched) when
// the queue holds fewer.
void PutElement(QueueBlock* queue, const void* element, uint32_t size);
bool TakeElement(void* element, uint32_t size, QueueBlock* queue);

// Blocks in the chain (for tests and diagnosis).
int BlockCount(const QueueBlock* queue);

}  // namespace Queue
