// CoListRec: large lists of three-word entries in blocks of 1000, found
// through a key function. Two entries are equal when their first two words
// are; the third word is payload.
#pragma once

#include <cstdint>

#include "foundation/BlockChain.h"

namespace VKcoList {

struct Entry {
  uint32_t words[3] = {0, 0, 0};
};

using KeyFunction = uint32_t (*)(const Entry& entry);

struct EntryTraits {
  KeyFunction keyFunction = nullptr;
  uint32_t Key(const Entry& e) const { return keyFunction(e); }
  static bool Same(const Entry& a, const Entry& b) {
    return a.words[0] == b.words[0] && a.words[1] == b.words[1];
  }
  static uint64_t DirectoryKey(const Entry& e) { return (uint64_t{e.words[0]} << 32) | e.words[1]; }
};

}  // namespace VKcoList

struct CoListRec : BlockChain<VKcoList::Entry, VKcoList::EntryTraits, 1000, uint16_t, 1033, 1031, 0xFFFF> {};

namespace VKcoList {

CoListRec* New(KeyFunction keyFunction);
void Free(CoListRec*& list);
void Clear(CoListRec* list);
void Append(CoListRec* list, const Entry& entry);
// Builds the index on first use; the result is the found flag, which also
// tells whether the iterator stands on the entry.
bool Find(CoListRec* list, const Entry& entry);
bool Current(const CoListRec* list, Entry& entry);

}  // namespace VKcoList
