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
  if (store == nullptr || !IsShortTerm(position)) return nullptr;
  uint32_t s = position - kBase;
  if (s > store->highWater) return nullptr;
  return const_cast<ShortTermStore::Slot*>(&store->slots[s]);
}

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

uint32_t Allocate(std::unique_ptr<ShortTermStore>& store, const NodeRecord& record) {
  uint32_t s = TakeSlot(store);
  if (s == 0) return 0;
  store->slots[s].kind = Kind::Node;
  store->slots[s].node = record;
  return kBase + s;
}

uint32_t Allocate(std::unique_ptr<ShortTermStore>& store, const LinkRecord& record) {
  uint32_t s = TakeSlot(store);
  if (s == 0) return 0;
  store->slots[s].kind = Kind::Link;
  store->slots[s].link = record;
  return kBase + s;
}

bool Get(const ShortTermStore* store, uint32_t position, NodeRecord& record) {
  if (!IsShortTerm(position)) return false;
  ShortTermStore::Slot* slot = SlotOf(store, position);
  if (slot == nullptr || slot->kind != Kind::Node) {
    Invalid("Get", position);
    return false;
  }
  record = slot->node;
  return true;
}

bool Get(const ShortTermStore* store, uint32_t position, LinkRecord& record) {
  if (!IsShortTerm(position)) return false;
  ShortTermStore::Slot* slot = SlotOf(store, position);
  if (slot == nullptr || slot->kind != Kind::Link) {
    Invalid("Get", position);
    return false;
  }
  record = slot->link;
  return true;
}

bool Set(ShortTermStore* store, uint32_t position, const NodeRecord& record) {
  if (!IsShortTerm(position)) return false;
  ShortTermStore::Slot* slot = SlotOf(store, position);
  if (slot == nullptr || slot->kind != Kind::Node) {
    Invalid("Set", position);
    return false;
  }
  slot->node = record;
  return true;
}

bool Set(ShortTermStore* store, uint32_t position, const LinkRecord& record) {
  if (!IsShortTerm(position)) return false;
  ShortTermStore::Slot* slot = SlotOf(store, position);
  if (slot == nullptr || slot->kind != Kind::Link) {
    Invalid("Set", position);
    return false;
  }
  slot->link = record;
  return true;
}

bool Delete(ShortTermStore* store, uint32_t position, Kind kind) {
  ShortTermStore::Slot* slot = SlotOf(store, position);
  if (slot == nullptr || slot->kind == Kind::Free || (kind != Kind::Free && slot->kind != kind)) {
    Invalid("Delete", position);
    return false;
  }
  *slot = ShortTermStore::Slot();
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
