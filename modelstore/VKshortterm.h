// Short-term store: node and link records that live only in memory, at
// positions above 0x40000000 (slot s at 0x40000000 + s, s = 1..1000). They
// belong to one open model and disappear with it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "modelstore/Records.h"

namespace VKshortterm {

// Short-term positions lie above the model file's limit (1 GiB), so that a
// position alone tells a slot from a record of the file.
constexpr uint32_t kBase = 0x40000000;
// Slots of one model's store: what a model's tasks keep at once, and a
// bound on the memory a client's requests can take.
constexpr uint32_t kSlots = 1000;

}  // namespace VKshortterm

// Slot 0 is unused; a slot holds a node, a link, or the number of the next
// free slot. The kind is kept with every slot, so a free slot is never read
// as a record and a node is never read as a link.
struct ShortTermStore {
  enum class Kind : uint8_t { Free, Node, Link };
  struct Slot {
    Kind kind = Kind::Free;
    uint32_t nextFree = 0;
    NodeRecord node;
    LinkRecord link;
  };
  uint32_t highWater = 0;  // slots ever used, at most kSlots
  uint32_t freeHead = 0;   // 0 = none
  Slot slots[VKshortterm::kSlots + 1];
};

namespace VKshortterm {

// A position above 0x40000000 (compared unsigned) belongs to the store.
inline bool IsShortTerm(uint32_t position) { return position > kBase; }

// Makes the store when it does not exist, takes a slot (the most recently
// freed first, else the next unused one) and copies the record into it.
// The position, or 0 with -21 "Short term memory overflow!" when all slots
// are in use; the store is then unchanged.
uint32_t Allocate(std::unique_ptr<ShortTermStore>& store, const NodeRecord& record);
uint32_t Allocate(std::unique_ptr<ShortTermStore>& store, const LinkRecord& record);

// False without an error for positions not above 0x40000000, so that the
// caller goes to the file. A position whose slot holds no record of the
// kind asked for gives -59 with "Get"/"Set" " shortterm node #" and the
// position in hexadecimal.
bool Get(const ShortTermStore* store, uint32_t position, NodeRecord& record);
bool Get(const ShortTermStore* store, uint32_t position, LinkRecord& record);
bool Set(ShortTermStore* store, uint32_t position, const NodeRecord& record);
bool Set(ShortTermStore* store, uint32_t position, const LinkRecord& record);
// Frees the slot and puts it at the head of the free list; an empty slot
// (or, when a kind is given, a slot of another kind) gives -59 with
// "Delete shortterm node #" and the position.
bool Delete(ShortTermStore* store, uint32_t position,
            ShortTermStore::Kind kind = ShortTermStore::Kind::Free);
// True when the position's slot holds a record (no error otherwise).
bool IsLive(const ShortTermStore* store, uint32_t position);
bool IsNode(const ShortTermStore* store, uint32_t position);
bool IsLink(const ShortTermStore* store, uint32_t position);

// Frees every record; the high-water mark becomes 0.
void FreeAll(ShortTermStore* store);
// FreeAll and the store itself (when the database closes).
void FreeStore(std::unique_ptr<ShortTermStore>& store);

// The name of a short-term node for places that need one for a node
// without texts: the model word and the node position in upper-case
// hexadecimal, joined by ".". Callers pass the model identifier, so that
// the name is the same one that alias nodes are keyed by.
std::string Name(uint32_t model, uint32_t node);

}  // namespace VKshortterm
