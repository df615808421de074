/*
 * Stores 32-bit words last in, first out in a chain of blocks, beside a list of entries noting how
 * many words each put added and their sum. Callers hold the first block, which also carries the
 * shared state: the last-block pointer, the entries and the key counts. Putting appends the words,
 * then the entry and its key; taking goes through RemoveOne, which undoes this one word at a time.
 * Contains looks at entry keys and not at single words, so words, entries and counts must change
 * together.
 */
#include "winframe/Queue.h"

#include <cstring>
#include <string>

#include "foundation/Memory.h"
#include "winframe/Alert.h"

namespace Queue {
namespace {

Memory::Owner Tag() {
  static const Memory::Owner tag = Memory::RegisterOwner("Queue");
  return tag;
}

// lastBlock stays null while the first block is the only one, so the first block stands in for it.
QueueBlock* LastBlock(QueueBlock* queue) { return queue->lastBlock != nullptr ? queue->lastBlock : queue; }

void AppendValue(QueueBlock* queue, uint32_t value) {
  QueueBlock* block = LastBlock(queue);
  // Index 25 is a block's last slot, so the 27th value opens a second block.
  if (block->last == kBlockValues - 1) {
    auto fresh = Memory::New<QueueBlock>();
    fresh->ownerTag = Tag();
    fresh->previous = block;
    block->next = fresh.get();
    block = fresh.release();
    queue->lastBlock = block;
  }
  block->values[++block->last] = value;
}

// Removes the last value; the block it leaves empty goes (never the first).
uint32_t RemoveValue(QueueBlock* queue) {
  QueueBlock* block = LastBlock(queue);
  // The caller must have made sure that a value is there; an empty block has last at -1.
  uint32_t value = block->values[block->last--];
  if (block->last < block->first && block != queue) {
    QueueBlock* previous = block->previous;
    previous->next = nullptr;
    queue->lastBlock = previous == queue ? nullptr : previous;
    // A search position in the block about to be freed would dangle.
    if (queue->current == block) queue->current = nullptr;
    Memory::Delete(block);
  }
  return value;
}

size_t ValueCount(const QueueBlock* queue) {
  size_t n = 0;
  for (const QueueBlock* b = queue; b != nullptr; b = b->next) n += static_cast<size_t>(b->last - b->first + 1);
  return n;
}

void AddKey(QueueBlock* queue, uint32_t key) {
  if (queue->hashing) ++queue->keys[key];
}

void RemoveKey(QueueBlock* queue, uint32_t key) {
  if (!queue->hashing) return;
  auto found = queue->keys.find(key);
  // Entries may share a key, hence counts: after 5 is put twice, one removal leaves count 1 and
  // Contains still finds 5.
  if (found != queue->keys.end() && --found->second == 0) queue->keys.erase(found);
}

// Takes the last value off its entry: an element that loses a value keeps
// the sum of the rest as its key.
uint32_t RemoveOne(QueueBlock* queue) {
  uint32_t value = RemoveValue(queue);
  QueueBlock::Entry& entry = queue->entries.back();
  // The old key must leave the table before it changes. Taking 5 off an element of 3 and 5
  // replaces key 8 by key 3.
  RemoveKey(queue, entry.key);
  entry.key -= value;
  if (--entry.size == 0) {
    queue->entries.pop_back();
  } else {
    AddKey(queue, entry.key);
  }
  return value;
}

bool CheckSize(uint32_t size) {
  if (size % 4 == 0) return true;
  Alert::Warning("Element size is " + std::to_string(size) + "! Must be multiple of 4");
  return false;
}

}  // namespace

void Create(QueueBlock*& queue) {
  auto block = Memory::New<QueueBlock>();
  block->ownerTag = Tag();
  queue = block.release();
}

bool IsEmpty(const QueueBlock* queue) {
  if (queue == nullptr) return true;
  const QueueBlock* block = queue->lastBlock != nullptr ? queue->lastBlock : queue;
  return block->last < block->first;
}

void Dispose(QueueBlock*& queue) {
  if (queue == nullptr) return;
  Clear(queue);
  Memory::Delete(queue);
}

void Clear(QueueBlock* queue) {
  if (queue == nullptr) return;
  QueueBlock* block = queue->next;
  while (block != nullptr) {
    QueueBlock* next = block->next;
    Memory::Delete(block);
    block = next;
  }
  queue->next = queue->lastBlock = queue->current = nullptr;
  queue->first = 0;
  queue->last = -1;
  queue->cursor = 0;
  // With hashing off, the next Contains rebuilds the counts from the entries.
  queue->hashing = false;
  queue->keys.clear();
  queue->entries.clear();
}

void Put(QueueBlock* queue, uint32_t value) {
  if (queue == nullptr) return;
  AppendValue(queue, value);
  queue->entries.push_back({1, value});
  AddKey(queue, value);
}

bool TakeLast(QueueBlock* queue, uint32_t& value) {
  if (IsEmpty(queue)) return false;
  value = RemoveOne(queue);
  return true;
}

bool Pop(QueueBlock* queue, uint32_t& value) { return TakeLast(queue, value); }

bool Contains(QueueBlock* queue, uint32_t value) {
  if (queue == nullptr) return false;
  if (!queue->hashing) {  // switched on for good: every entry's key counted
    queue->hashing = true;
    queue->keys.clear();
    for (const QueueBlock::Entry& e : queue->entries) ++queue->keys[e.key];
  }
  return queue->keys.find(value) != queue->keys.end();
}

void PutElement(QueueBlock* queue, const void* element, uint32_t size) {
  // Size 0 passes CheckSize and is turned away here without a warning; an entry of no words would
  // make RemoveOne's countdown wrap.
  if (queue == nullptr || !CheckSize(size) || size == 0) return;
  const auto* bytes = static_cast<const char*>(element);
  uint32_t key = 0;
  for (uint32_t i = 0; i < size / 4; ++i) {
    uint32_t word;
    std::memcpy(&word, bytes + 4 * i, 4);
    AppendValue(queue, word);
    key += word;
  }
  queue->entries.push_back({size / 4, key});
  AddKey(queue, key);
}

bool TakeElement(void* element, uint32_t size, QueueBlock* queue) {
  if (queue == nullptr || !CheckSize(size) || size == 0) return false;
  uint32_t words = size / 4;
  // Counted before anything is removed, so a refusal leaves the queue whole.
  if (IsEmpty(queue) || ValueCount(queue) < words) return false;
  auto* bytes = static_cast<char*>(element);
  // Entry borders do not matter: after Put of 1 and then 2, an 8-byte element receives 1, 2.
  for (uint32_t i = words; i-- > 0;) {  // the last word first
    uint32_t word = RemoveOne(queue);
    std::memcpy(bytes + 4 * i, &word, 4);
  }
  return true;
}

int BlockCount(const QueueBlock* queue) {
  int n = 0;
  for (const QueueBlock* b = queue; b != nullptr; b = b->next) ++n;
  return n;
}

}  // namespace Queue
