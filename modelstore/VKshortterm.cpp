/*
 * Keeps node and link records in an array of slots and gives each one a position above kBase.
 * Storing takes a slot from the free list or raises the high-water mark, reading and replacing
 * pass one check of the slot's kind, and deleting links the slot back into the free list. The node
 * and link overloads share templates and differ only in the record type. The first allocation
 * makes the store, so the other functions accept a null one.
 */
#include "modelstore/VKshortterm.h"

#include <cstdio>

#include "foundation/Basics.h"

namespace VKshortterm {
namespace {

using Kind = ShortTermStore::Kind;

void Invalid(const char* procedure, uint32_t position) {
  char text[64];
  std::snprintf(text, sizeof text, "%s shortterm node #%X", procedure, position);
  Basics::SetError(-59, text);
}

// The slot of a position, or nullptr when it lies outside the slots in use.
ShortTermStore::Slot* SlotOf(const ShortTermStore* store, uint32_t position) {
  // IsShortTerm ensures that position - kBase is at least 1, so the subtraction cannot wrap and
  // slot 0 is never given out. Freed slots pass this test; callers must look at the kind.
  if (store == nullptr || !IsShortTerm(position)) return nullptr;
  uint32_t s = position - kBase;
  if (s > store->highWater) return nullptr;
  return const_cast<ShortTermStore::Slot*>(&store->slots[s]);
}

// Gives the index of the slot, or 0 on overflow, which is free for that because slot 0 is unused.
// In a new store the pre-increment gives slot 1, hence position 0x40000001.
uint32_t TakeSlot(std::unique_ptr<ShortTermStore>& store) {
  if (!store) store = std::make_unique<ShortTermStore>();
  if (store->freeHead != 0) {
    uint32_t s = store->freeHead;
    store->freeHead = store->slots[s].nextFree;
    store->slots[s].nextFree = 0;
    return s;
  }
  if (store->highWater < kSlots) return ++store->highWater;
  Basics::SetError(-21, "VKshortterm.Allocate");
  return 0;
}

}  // namespace

namespace {

// Node and link slots alike: the kind and the record a slot holds.
NodeRecord& RecordOf(ShortTermStore::Slot& slot, const NodeRecord&) { return slot.node; }
// The second parameter is never read; its type alone selects the member, so the templates below
// serve both kinds.
LinkRecord& RecordOf(ShortTermStore::Slot& slot, const LinkRecord&) { return slot.link; }
constexpr Kind KindOf(const NodeRecord&) { return Kind::Node; }
constexpr Kind KindOf(const LinkRecord&) { return Kind::Link; }

template <typename Record>
uint32_t Store(std::unique_ptr<ShortTermStore>& store, const Record& record) {
  uint32_t s = TakeSlot(store);
  if (s == 0) return 0;
  store->slots[s].kind = KindOf(record);
  RecordOf(store->slots[s], record) = record;
  return kBase + s;
}

// The slot of a position holding a record of the kind, or nullptr with -59
// (for positions of the store; others are no error).
template <typename Record>
ShortTermStore::Slot* Holding(const ShortTermStore* store, uint32_t position, const Record& record,
                              const char* procedure) {
  if (!IsShortTerm(position)) return nullptr;
  ShortTermStore::Slot* slot = SlotOf(store, position);
  // SlotOf gives nullptr for a null store too, so a short-term position asked of a missing store
  // is also reported with -59.
  if (slot == nullptr || slot->kind != KindOf(record)) {
    Invalid(procedure, position);
    return nullptr;
  }
  return slot;
}

template <typename Record>
bool Read(const ShortTermStore* store, uint32_t position, Record& record) {
  ShortTermStore::Slot* slot = Holding(store, position, record, "Get");
  if (slot == nullptr) return false;
  record = RecordOf(*slot, record);
  return true;
}

template <typename Record>
bool Replace(ShortTermStore* store, uint32_t position, const Record& record) {
  ShortTermStore::Slot* slot = Holding(store, position, record, "Set");
  if (slot == nullptr) return false;
  RecordOf(*slot, record) = record;
  return true;
}

}  // namespace

uint32_t Allocate(std::unique_ptr<ShortTermStore>& store, const NodeRecord& record) {
  return Store(store, record);
}

uint32_t Allocate(std::unique_ptr<ShortTermStore>& store, const LinkRecord& record) {
  return Store(store, record);
}

bool Get(const ShortTermStore* store, uint32_t position, NodeRecord& record) {
  return Read(store, position, record);
}

bool Get(const ShortTermStore* store, uint32_t position, LinkRecord& record) {
  return Read(store, position, record);
}

bool Set(ShortTermStore* store, uint32_t position, const NodeRecord& record) {
  return Replace(store, position, record);
}

bool Set(ShortTermStore* store, uint32_t position, const LinkRecord& record) {
  return Replace(store, position, record);
}

// Unlike Get and Set, this reports a position not above kBase as an error. Kind::Free as the
// argument stands for either kind of record.
bool Delete(ShortTermStore* store, uint32_t position, Kind kind) {
  ShortTermStore::Slot* slot = SlotOf(store, position);
  if (slot == nullptr || slot->kind == Kind::Free || (kind != Kind::Free && slot->kind != kind)) {
    Invalid("Delete", position);
    return false;
  }
  *slot = ShortTermStore::Slot();
  // The link must be set after the reset, which would clear it. When slot 2 and then slot 5 are
  // freed, freeHead is 5 and slot 5 links to 2, so the next allocation takes 5.
  slot->nextFree = store->freeHead;
  store->freeHead = position - kBase;
  return true;
}

bool IsLive(const ShortTermStore* store, uint32_t position) {
  ShortTermStore::Slot* slot = SlotOf(store, position);
  return slot != nullptr && slot->kind != Kind::Free;
}

bool IsNode(const ShortTermStore* store, uint32_t position) {
  ShortTermStore::Slot* slot = SlotOf(store, position);
  return slot != nullptr && slot->kind == Kind::Node;
}

bool IsLink(const ShortTermStore* store, uint32_t position) {
  ShortTermStore::Slot* slot = SlotOf(store, position);
  return slot != nullptr && slot->kind == Kind::Link;
}

void FreeAll(ShortTermStore* store) {
  if (store == nullptr) return;
  // Slots above the high-water mark are still in their initial state. The memory stays allocated
  // and numbering restarts at slot 1, so a position kept from before can come to name a new
  // record.
  for (uint32_t s = 1; s <= store->highWater; ++s) store->slots[s] = ShortTermStore::Slot();
  store->highWater = 0;
  store->freeHead = 0;
}

void FreeStore(std::unique_ptr<ShortTermStore>& store) {
  FreeAll(store.get());
  store.reset();
}

std::string Name(uint32_t model, uint32_t node) {
  char text[24];
  std::snprintf(text, sizeof text, "%X.%X", model, node);
  return text;
}

}  // namespace VKshortterm
