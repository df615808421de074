/*
 * Collects bytes in one growing buffer and gives them to the clipboard. Create allocates the first
 * kStep bytes, the append calls make room through Reserve and write behind the text, and
 * ToClipboard hands over what is there until it has succeeded once. The caller owns the record and
 * ends it with Dispose.
 */
#include "winframe/TextBlock.h"

#include <cstring>

#include "foundation/Memory.h"
#include "winframe/ControlHelpers.h"

namespace TextBlock {
namespace {

Memory::Owner Tag() {
  static const Memory::Owner tag = Memory::RegisterOwner("TextBlock");
  return tag;
}

// Room for n more bytes and three beyond them; false when memory cannot
// grow.
bool Reserve(TextBlockRecord* block, uint32_t n) {
  // Counted in 64 bits so that the sum cannot wrap. The capacity has to stay above needed: in an
  // empty block of 1024 bytes, 1020 more need 1023 and fit, while 1021 need 1024 and grow it to
  // 2048.
  uint64_t needed = static_cast<uint64_t>(block->used) + n + 3;
  uint64_t capacity = block->capacity;
  while (capacity <= needed) capacity += kStep;
  if (capacity == block->capacity) return true;
  if (capacity > UINT32_MAX) return false;
  void* memory = block->memory;
  if (!Memory::TryReallocate(memory, capacity)) return false;
  // Zeroing the added bytes keeps the rule that the memory beyond the text is zero.
  std::memset(static_cast<char*>(memory) + block->capacity, 0, capacity - block->capacity);
  block->memory = static_cast<char*>(memory);
  block->capacity = static_cast<uint32_t>(capacity);
  return true;
}

}  // namespace

TextBlockRecord* Create() {
  auto block = Memory::New<TextBlockRecord>();
  void* memory = nullptr;
  Memory::Allocate(Tag(), memory, kStep);
  block->memory = static_cast<char*>(memory);
  block->capacity = kStep;
  return block.release();
}

void Dispose(TextBlockRecord*& block) {
  if (block == nullptr) return;
  // The clipboard keeps a copy of its own, so the memory always goes.
  void* memory = block->memory;
  Memory::Deallocate(Tag(), memory, block->capacity);
  Memory::Delete(block);
}

void Append(TextBlockRecord* block, std::string_view text) {
  if (block == nullptr || text.empty() || text.size() > UINT32_MAX) return;
  auto n = static_cast<uint32_t>(text.size());
  if (!Reserve(block, n)) return;
  std::memcpy(block->memory + block->used, text.data(), n);
  block->used += n;
}

void AppendLineEnd(TextBlockRecord* block) { Append(block, "\r\n"); }

void AppendChars(TextBlockRecord* block, uint32_t n, char character) {
  if (block == nullptr || n == 0 || !Reserve(block, n)) return;
  std::memset(block->memory + block->used, character, n);
  block->used += n;
}

bool ToClipboard(TextBlockRecord* block) {
  if (block == nullptr || block->handedOver) return false;
  if (!ControlHelpers::OpenClipboard()) return false;
  ControlHelpers::EmptyClipboard();
  bool ok = ControlHelpers::SetClipboardData(std::string_view(block->memory, block->used));
  ControlHelpers::CloseClipboard();
  // A failed attempt leaves the flag clear, so the caller can try again.
  block->handedOver = ok;
  return ok;
}

}  // namespace TextBlock
