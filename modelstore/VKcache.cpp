/*
 * Keeps facts about nodes in a fixed double-hashed table, while record calls go straight on to
 * VKdbase. Only GetBases makes an entry; the other setters and getters find it through EntryOf
 * and, without one, store nothing or report the fact as unknown, so GetBases has to run first for
 * a node. Locate, behind all of these, may empty the whole table on the way, so callers must be
 * able to work out a stored fact again.
 */
#include "modelstore/VKcache.h"

#include <algorithm>

#include "modelstore/VKcacheInt.h"

namespace {

constexpr uint32_t kDeletedKey = 0xFFFFFFFF;
constexpr size_t kLinearSearch = 16;

// Where a node's entry is, or where a new one goes.
struct Probe {
  int32_t found = -1;
  int32_t empty = -1;  // -1: no place (table full while it may not be emptied)
};

// Past the threshold only the home slot is tried before the emptying, so a node whose entry lies
// further along its path loses it with all the others, even when the caller only reads.
Probe Locate(NodeCache& cache, uint32_t key) {
  uint32_t slot = key % VKcache::kSize;
  NodeCacheEntry* entries = cache.entries.get();
  if (entries[slot].key == key) return {static_cast<int32_t>(slot), -1};
  if (cache.mayFlush && cache.used > VKcache::kFlushThreshold) {
    VKcache::Flush(cache);
    return {-1, static_cast<int32_t>(slot)};
  }
  if (entries[slot].key == 0) return {-1, static_cast<int32_t>(slot)};
  // Deleted slots are passed over. The probe visits every slot once at
  // most, so a table filled while it may not be emptied ends the search.
  uint32_t step = 1 + key % VKcache::kStepModulus;
  for (uint32_t probes = 1; probes < VKcache::kSize; ++probes) {
    slot = (slot + step) % VKcache::kSize;
    uint32_t k = entries[slot].key;
    if (k == key) return {static_cast<int32_t>(slot), -1};
    if (k == 0) return {-1, static_cast<int32_t>(slot)};
  }
  if (cache.mayFlush) {
    VKcache::Flush(cache);
    return {-1, static_cast<int32_t>(key % VKcache::kSize)};
  }
  return {};
}

NodeCacheEntry* EntryOf(NodeCache& cache, NodeId node) {
  // These two values mark empty and deleted slots and would match them as if they were nodes.
  if (node == 0 || node == kDeletedKey) return nullptr;
  Probe p = Locate(cache, node);
  return p.found >= 0 ? &cache.entries[p.found] : nullptr;
}

void MarkDeleted(NodeCacheEntry& e) {
  // The key stays nonzero so that probe paths through this slot still reach the entries behind it.
  e.key = kDeletedKey;
  e.lastSubclassIn = VKcache::kUnknown;
  e.lastSubclassOut = VKcache::kUnknown;
  e.supers[0] = e.supers[1] = e.supers[2] = 0;
  e.allSupers.reset();
  e.bases.reset();
}

// False both when no super was noted and when there were more than three.
bool SupersKnown(const NodeCacheEntry& e) {
  return e.supers[0] != 0 && e.supers[0] != VKcache::kUnknown;
}

}  // namespace

bool NodeList::Contains(NodeId node) const {
  if (items.size() <= kLinearSearch) {
    return std::find(items.begin(), items.end(), node) != items.end();
  }
  // The sorted copy is remade only when the lengths differ, so items must not be altered at the
  // same length after a search.
  if (sorted_.size() != items.size()) {
    sorted_ = items;
    std::sort(sorted_.begin(), sorted_.end());
  }
  return std::binary_search(sorted_.begin(), sorted_.end(), node);
}

namespace VKcache {

std::unique_ptr<NodeCache> New(VKdbase::Handle database) {
  auto cache = std::make_unique<NodeCache>();
  cache->database = database;
  cache->entries = std::make_unique<NodeCacheEntry[]>(kSize);
  return cache;
}

void Free(std::unique_ptr<NodeCache>& cache) { cache.reset(); }

bool GetNode(NodeCache& cache, NodeId node, NodeRecord& record) {
  return VKdbase::GetNode(cache.database, node, record);
}

bool SetNode(NodeCache& cache, NodeId node, const NodeRecord& record) {
  return VKdbase::SetNode(cache.database, node, record);
}

bool GetLink(NodeCache& cache, LinkId link, LinkRecord& record) {
  return VKdbase::GetLink(cache.database, link, record);
}

bool SetLink(NodeCache& cache, LinkId link, const LinkRecord& record) {
  return VKdbase::SetLink(cache.database, link, record);
}

bool DeleteNode(NodeCache& cache, NodeId node) {
  if (!VKdbase::DeleteNode(cache.database, node)) return false;
  ResetEntry(cache, node);
  return true;
}

bool DeleteLink(NodeCache& cache, LinkId link) { return VKdbase::DeleteLink(cache.database, link); }

NodeListPtr GetBases(NodeCache& cache, NodeId node) {
  NodeRecord record;
  if (!VKdbase::GetNode(cache.database, node, record)) return nullptr;
  Probe p = Locate(cache, node);
  // A nullptr here is an answer too: no list was found when the entry was made. A list changed in
  // the database shows only after ResetEntry or an emptying.
  if (p.found >= 0) return cache.entries[p.found].bases;
  bool shortTerm = (record.flags & VKdbase::kShortTermFlag) || VKshortterm::IsShortTerm(node);
  if (shortTerm) return nullptr;
  NodeListPtr bases;
  if (VKdbase::HasBaseList(record.flags)) {
    std::vector<NodeId> list;
    if (VKdbase::GetBases(cache.database, node, list)) {
      bases = std::make_shared<NodeList>(std::move(list));
    }
  }
  if (p.empty < 0) return bases;  // full and may not be emptied: answered without an entry
  NodeCacheEntry& e = cache.entries[p.empty];
  e = NodeCacheEntry();
  e.key = node;
  // The default 0 would pass for a determined link.
  e.lastSubclassIn = kUnknown;
  e.lastSubclassOut = kUnknown;
  e.bases = bases;
  ++cache.used;
  return e.bases;
}

void AddSuper(NodeCache& cache, NodeId node, NodeId super) {
  NodeCacheEntry* e = EntryOf(cache, node);
  if (e == nullptr || e->supers[0] == kUnknown) return;
  for (uint32_t& s : e->supers) {
    if (s == 0) {
      s = super;
      return;
    }
  }
  // A fourth super does not fit: {5, 9, 12} and 20 become {kUnknown, 0, 0}, and further additions
  // are ignored until ClearSupers.
  e->supers[0] = kUnknown;
  e->supers[1] = e->supers[2] = 0;
}

bool GetSupers(NodeCache& cache, NodeId node, NodeId (&supers)[3]) {
  NodeCacheEntry* e = EntryOf(cache, node);
  if (e == nullptr || !SupersKnown(*e)) return false;
  std::copy(std::begin(e->supers), std::end(e->supers), supers);
  return true;
}

void RemoveSuper(NodeCache& cache, NodeId node, NodeId super) {
  NodeCacheEntry* e = EntryOf(cache, node);
  if (e == nullptr || !SupersKnown(*e)) return;
  for (int i = 0; i < 3; ++i) {
    if (e->supers[i] == super) {
      // Closes the gap, as AddSuper fills the first 0 and SupersKnown looks at supers[0] alone:
      // {5, 9, 12} without 5 becomes {9, 12, 0}.
      for (int j = i; j < 2; ++j) e->supers[j] = e->supers[j + 1];
      e->supers[2] = 0;
      return;
    }
  }
}

void ClearSupers(NodeCache& cache, NodeId node) {
  if (NodeCacheEntry* e = EntryOf(cache, node)) e->supers[0] = e->supers[1] = e->supers[2] = 0;
}

void SetAllSupers(NodeCache& cache, NodeId node, NodeListPtr list) {
  if (NodeCacheEntry* e = EntryOf(cache, node)) e->allSupers = std::move(list);
}

NodeListPtr GetAllSupers(NodeCache& cache, NodeId node) {
  NodeCacheEntry* e = EntryOf(cache, node);
  return e != nullptr ? e->allSupers : nullptr;
}

bool IsKnownSuper(NodeCache& cache, NodeId node, NodeId candidate, bool& result) {
  NodeCacheEntry* e = EntryOf(cache, node);
  // An empty closure still counts as known; without one, result is left untouched.
  if (e == nullptr || !e->allSupers) return false;
  result = e->allSupers->Contains(candidate);
  return true;
}

void DropAllSupers(NodeCache& cache, NodeId node) {
  if (NodeCacheEntry* e = EntryOf(cache, node)) e->allSupers.reset();
}

void SetLastSubclassIn(NodeCache& cache, NodeId node, LinkId link) {
  if (NodeCacheEntry* e = EntryOf(cache, node)) e->lastSubclassIn = link;
}

bool GetLastSubclassIn(NodeCache& cache, NodeId node, LinkId& link) {
  NodeCacheEntry* e = EntryOf(cache, node);
  if (e == nullptr || e->lastSubclassIn == kUnknown) return false;
  link = e->lastSubclassIn;
  return true;
}

void SetLastSubclassOut(NodeCache& cache, NodeId node, LinkId link) {
  if (NodeCacheEntry* e = EntryOf(cache, node)) e->lastSubclassOut = link;
}

bool GetLastSubclassOut(NodeCache& cache, NodeId node, LinkId& link) {
  NodeCacheEntry* e = EntryOf(cache, node);
  if (e == nullptr || e->lastSubclassOut == kUnknown) return false;
  link = e->lastSubclassOut;
  return true;
}

void ResetEntry(NodeCache& cache, NodeId node) {
  if (NodeCacheEntry* e = EntryOf(cache, node)) MarkDeleted(*e);
}

// Setting the flag back to true empties nothing by itself; the next lookup that misses its home
// slot does, if the table is past the threshold.
void SetMayFlush(NodeCache& cache, bool flag) { cache.mayFlush = flag; }

void Flush(NodeCache& cache) {
  for (uint32_t i = 0; i < kSize; ++i) {
    NodeCacheEntry& e = cache.entries[i];
    if (e.key != 0) e = NodeCacheEntry();
  }
  cache.used = 0;
}

// Start and step must stay the same as in Locate, or entries placed there would not be found here.
int32_t SlotOf(const NodeCache& cache, NodeId node) {
  if (node == 0 || node == kDeletedKey) return -1;
  uint32_t slot = node % kSize;
  uint32_t step = 1 + node % kStepModulus;
  for (uint32_t probes = 0; probes < kSize; ++probes) {
    uint32_t k = cache.entries[slot].key;
    if (k == node) return static_cast<int32_t>(slot);
    if (k == 0) return -1;
    slot = (slot + step) % kSize;
  }
  return -1;
}

}  // namespace VKcache
