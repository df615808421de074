#include "network/LinkViews.h"

#include <algorithm>
#include <atomic>
#include <new>

#include "modelstore/VKcache.h"
#include "modelstore/VKdbase.h"
#include "modelstore/VKshortterm.h"
#include "network/VKbasic.h"
#include "network/VKnode.h"
#include "network/VKtransit.h"

namespace ViewMemory {

std::unique_ptr<platform::MappedBlock> Map(size_t bytes) {
  auto block = std::make_unique<platform::MappedBlock>();
  const size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  if (!block->Allocate(size, kHugePage, true)) throw std::bad_alloc();
  return block;
}

}  // namespace ViewMemory

LinkViewStore::LinkViewStore() {
  static std::atomic<uint64_t> series{0};  // lives for the process: one step per store made
  changes = (series.fetch_add(1, std::memory_order_relaxed) + 1) << 32;
}

namespace LinkViews {
namespace {

LinkViewStore* StoreOf(Handle model) {
  TransitCache* cache = VKmodel::Transit(model);
  return cache != nullptr ? cache->views.get() : nullptr;
}

// Reads a list from `first` onwards: its leading isSubclassOf links, then
// the others; with leadingOnly, the leading ones alone (reading stops at
// the first link of another class). A walk longer than the links of the
// model means a damaged list.
//
// Cost: one link record a step, each found at the place the step before
// named (a dependent read); nothing is allocated unless the array grows.
bool ReadList(ModelRecord& m, NodeId node, LinkId first, bool out, bool leadingOnly, GrowArray<ViewEntry>& entries,
              uint32_t& leadingCount) {
  const NodeId isa = m.system.nodes[VKbasic::kIsSubclassOf];
  const uint32_t limit = VKdbase::NumberOfLinks(m.database) + VKshortterm::kSlots + 1;
  bool leading = true;
  leadingCount = 0;
  uint32_t steps = 0;
  for (LinkId link = first; link != 0;) {
    if (++steps > limit) {
      VKnode::SetErrorNode(-56, m.handle, node);
      return false;
    }
    LinkRecord r;
    if (!VKcache::GetLink(*m.cache, link, r)) return false;
    LinkId next = out ? r.nextOut : r.nextIn;
    if (r.flags & VKnode::kCloak) {
      NodeRecord cloak;
      if (!VKcache::GetNode(*m.cache, r.linkClass, cloak)) return false;
      r.linkClass = cloak.classWord;
    }
    if (leading && r.linkClass == isa) {
      ++leadingCount;
    } else {
      leading = false;
      if (leadingOnly) return true;
    }
    entries.push_back(ViewEntry{link, r.linkClass, r.qualifier, out ? r.head : r.tail, r.flags});
    link = next;
  }
  return true;
}

// Asks for the cache lines of a record about to be read, with the prefix
// of the record before it in the file (most often its previous one, which
// the read checks): a hint only.
void FetchRecord(ModelRecord& m, uint32_t position, uint32_t body) {
  if (position == 0 || VKshortterm::IsShortTerm(position)) return;
  const uint32_t size = VKdbase::kPrefixSize + body;
  if (position > size) VKdbase::Fetch(m.database, position - size, 2 * size);
}

// A list just read leads a search on to the nodes at its other ends: the
// records of those not kept yet are asked for now, so that reading them
// later overlaps with the reading of this node (no more than a few dozen
// hints a list). A node kept is not read again: its record would only take
// the place of lines the search still needs.
void FetchFarEnds(ModelRecord& m, const LinkViewStore& store, size_t first) {
  const GrowArray<ViewEntry>& entries = store.entries;
  const size_t end = std::min(entries.size(), first + 32);
  for (size_t i = first; i < end; ++i) {
    const NodeId far = entries[i].far;
    if (store.index.Find(far) == nullptr) FetchRecord(m, far, VKdbase::kNodeBody);
  }
}

// Appends the parts of the node that are asked for and not read yet to the
// store's array. The parts read stay in `views` also when a later one
// fails.
bool Read(ModelRecord& m, LinkViewStore& store, NodeId node, uint8_t wanted, NodeViews& views) {
  if (views.parts == 0) {
    NodeRecord n;
    if (!VKcache::GetNode(*m.cache, node, n)) return false;
    views.firstOut = n.firstOut;
    views.firstIn = n.firstIn;
    // Both lists' first links: a search that reads one part of a node now
    // mostly reads the other part later.
    FetchRecord(m, n.firstOut, VKdbase::kLinkBody);
    FetchRecord(m, n.firstIn, VKdbase::kLinkBody);
  }
  GrowArray<ViewEntry>& entries = store.entries;
  if ((wanted & NodeViews::kOut) && !views.Has(NodeViews::kOut)) {
    const size_t first = entries.size();
    if (!ReadList(m, node, views.firstOut, true, false, entries, views.supersCount)) {
      entries.resize(first);
      return false;
    }
    views.outFirst = static_cast<uint32_t>(first);
    views.outCount = static_cast<uint32_t>(entries.size() - first) - views.supersCount;
    views.parts |= NodeViews::kOut;
    FetchFarEnds(m, store, first + views.supersCount);
  }
  if ((wanted & NodeViews::kIn) && !views.Has(NodeViews::kIn)) {
    const size_t first = entries.size();
    uint32_t subs = 0;
    if (!ReadList(m, node, views.firstIn, false, false, entries, subs)) {
      entries.resize(first);
      return false;
    }
    // The subs read alone before are read again with the list.
    if (views.Has(NodeViews::kSubs)) store.unused += views.subsCount;
    views.inFirst = static_cast<uint32_t>(first);
    views.subsCount = subs;
    views.inCount = static_cast<uint32_t>(entries.size() - first) - subs;
    views.parts |= NodeViews::kSubs | NodeViews::kIn;
    FetchFarEnds(m, store, first + subs);
  } else if ((wanted & NodeViews::kSubs) && !views.Has(NodeViews::kSubs)) {
    const size_t first = entries.size();
    uint32_t subs = 0;
    if (!ReadList(m, node, views.firstIn, false, true, entries, subs)) {
      entries.resize(first);
      return false;
    }
    views.inFirst = static_cast<uint32_t>(first);
    views.subsCount = subs;
    views.inCount = 0;
    views.parts |= NodeViews::kSubs;
  }
  return true;
}

// One list of ReadMany: the node, the link to read next, what was read.
struct Cursor {
  NodeId node = 0;
  NodeViews views;
  LinkId link = 0;
  uint32_t steps = 0, leading = 0;
  bool inLeading = true, busy = false;
};

uint32_t Size(const NodeViews& v) {
  return (v.Has(NodeViews::kOut) ? v.supersCount + v.outCount : 0) +
         (v.Has(NodeViews::kSubs) ? v.subsCount + v.inCount : 0);
}

}  // namespace

std::unique_ptr<LinkViewStore> New() { return std::make_unique<LinkViewStore>(); }

bool Get(Handle model, NodeId node, uint8_t parts, NodeViews& views) {
  ModelRecord* m = VKmodel::Use(model, "LinkViews.Get");
  LinkViewStore* store = StoreOf(model);
  return m != nullptr && store != nullptr && Get(*store, *m, node, parts, views);
}

bool Read(LinkViewStore& store, ModelRecord& m, NodeId node, uint8_t parts, NodeViews& views) {
  if (parts & NodeViews::kIn) parts |= NodeViews::kSubs;
  const NodeViews* known = store.index.Find(node);
  if (known != nullptr && known->Has(parts)) {
    views = *known;
    return true;
  }
  if (node == 0) return false;
  if (VKshortterm::IsShortTerm(node)) {
    // Not kept: read again next time; the entries stay until the array is
    // next tidied.
    views = NodeViews();
    const bool ok = Read(m, store, node, parts, views);
    store.unused += Size(views);
    return ok;
  }
  // What is read is kept, also when a later part fails.
  views = known != nullptr ? *known : NodeViews();
  const bool ok = Read(m, store, node, parts, views);
  if (views.parts != 0) store.index.Keep(node, views);
  return ok;
}

void ReadMany(LinkViewStore& store, ModelRecord& m, const NodeId* nodes, size_t count, bool out) {
  ReadAround(store, m, nodes, count, out, nullptr, nullptr, kReadMany, nullptr);
}

void ReadAround(LinkViewStore& store, ModelRecord& m, const NodeId* nodes, size_t count, bool out, Follow follow,
                void* context, size_t budget, std::vector<NodeId>* read) {
  const uint8_t part = out ? NodeViews::kOut : NodeViews::kIn;
  const NodeId isa = m.system.nodes[VKbasic::kIsSubclassOf];
  const uint32_t limit = VKdbase::NumberOfLinks(m.database) + VKshortterm::kSlots + 1;
  // The nodes whose lists are to be read, in order: those asked for, then
  // those the lists read lead to; each once, at most `budget`. The record
  // of a node not kept is asked for when it enters (those asked for were
  // mostly asked for when the lists that lead to them were read).
  std::vector<NodeId>& queue = store.queue;
  queue.clear();
  auto enter = [&](NodeId node) {
    if (queue.size() >= budget || node == 0 || VKshortterm::IsShortTerm(node)) return;
    const NodeViews* known = store.index.Find(node);
    if (known != nullptr && known->Has(part)) return;
    if (std::find(queue.begin(), queue.end(), node) != queue.end()) return;
    queue.push_back(node);
    if (known == nullptr) FetchRecord(m, node, VKdbase::kNodeBody);
  };
  for (size_t i = 0; i < count; ++i) enter(nodes[i]);
  Cursor cursors[kInFlight];
  size_t next = 0, reading = 0;
  // Starts a list in a free cursor; false when the node cannot be read (the
  // ordinary read meets it again and tells why).
  auto start = [&](Cursor& c, NodeId node) {
    const NodeViews* known = store.index.Find(node);
    if (known != nullptr && known->Has(part)) return false;  // entered twice
    c = Cursor();
    c.node = node;
    if (known != nullptr) {
      c.views = *known;
    } else {
      NodeRecord r;
      if (!VKcache::GetNode(*m.cache, node, r)) return false;
      c.views.firstOut = r.firstOut;
      c.views.firstIn = r.firstIn;
    }
    c.link = out ? c.views.firstOut : c.views.firstIn;
    FetchRecord(m, c.link, VKdbase::kLinkBody);
    c.busy = true;
    return true;
  };
  // A list read whole goes into the store's array in one run and is kept.
  GrowArray<ViewEntry>& entries = store.entries;
  auto keep = [&](Cursor& c, std::vector<ViewEntry>& list) {
    const size_t first = entries.size();
    for (const ViewEntry& e : list) entries.push_back(e);
    NodeViews& v = c.views;
    const uint32_t n = static_cast<uint32_t>(entries.size() - first);
    if (out) {
      v.outFirst = static_cast<uint32_t>(first);
      v.supersCount = c.leading;
      v.outCount = n - c.leading;
      v.parts |= NodeViews::kOut;
    } else {
      if (v.Has(NodeViews::kSubs)) store.unused += v.subsCount;
      v.inFirst = static_cast<uint32_t>(first);
      v.subsCount = c.leading;
      v.inCount = n - c.leading;
      v.parts |= NodeViews::kSubs | NodeViews::kIn;
    }
    store.index.Keep(c.node, v);
    if (read != nullptr) read->push_back(c.node);
    FetchFarEnds(m, store, first + c.leading);
  };
  // The lists side by side, one link of each in turn, the next link of each
  // asked for as soon as it is known: the reads of different lists overlap.
  // A cursor whose list ends takes the next node of the queue at once.
  for (;;) {
    for (size_t k = 0; k < kInFlight && next < queue.size(); ++k) {
      Cursor& c = cursors[k];
      while (!c.busy && next < queue.size()) {
        if (start(c, queue[next++])) {
          store.scratch[k].clear();
          ++reading;
        }
      }
    }
    if (reading == 0) break;
    for (size_t k = 0; k < kInFlight; ++k) {
      Cursor& c = cursors[k];
      if (!c.busy) continue;
      bool failed = false, done = false;
      if (c.link == 0) {
        done = true;
      } else if (++c.steps > limit) {
        done = failed = true;
      } else {
        LinkRecord r;
        if (!VKcache::GetLink(*m.cache, c.link, r)) {
          done = failed = true;
        } else {
          const LinkId following = out ? r.nextOut : r.nextIn;
          FetchRecord(m, following, VKdbase::kLinkBody);
          NodeRecord cloak;
          if ((r.flags & VKnode::kCloak) && !VKcache::GetNode(*m.cache, r.linkClass, cloak)) {
            done = failed = true;
          } else {
            if (r.flags & VKnode::kCloak) r.linkClass = cloak.classWord;
            if (c.inLeading && r.linkClass == isa) {
              ++c.leading;
            } else {
              c.inLeading = false;
            }
            const ViewEntry e{c.link, r.linkClass, r.qualifier, out ? r.head : r.tail, r.flags};
            store.scratch[k].push_back(e);
            // The list at the far end is read as soon as it is known, while
            // this one goes on.
            if (follow != nullptr && !c.inLeading && follow(context, e)) enter(e.far);
            c.link = following;
            done = following == 0;
          }
        }
      }
      if (!done) continue;
      c.busy = false;
      --reading;
      // A list that could not be read is not kept: the ordinary read meets
      // it again and tells why.
      if (!failed) keep(c, store.scratch[k]);
    }
  }
}

void ReadSubsMany(LinkViewStore& store, ModelRecord& m, const NodeId* nodes, size_t count) {
  NodeId pending[kSubsMany];
  NodeViews views[kSubsMany];
  size_t n = 0;
  // The node records (asked for when the lists that lead here were read),
  // and with each the first links of its lists.
  for (size_t i = 0; i < count && n < kSubsMany; ++i) {
    const NodeId node = nodes[i];
    if (node == 0 || VKshortterm::IsShortTerm(node) || store.index.Subs(node) >= 0) continue;
    bool again = false;
    for (size_t j = 0; j < n; ++j) again = again || pending[j] == node;
    if (again) continue;
    NodeViews& v = views[n];
    if (const NodeViews* known = store.index.Find(node)) {
      v = *known;
    } else {
      NodeRecord r;
      if (!VKcache::GetNode(*m.cache, node, r)) continue;
      v = NodeViews();
      v.firstOut = r.firstOut;
      v.firstIn = r.firstIn;
      FetchRecord(m, r.firstOut, VKdbase::kLinkBody);
    }
    FetchRecord(m, v.firstIn, VKdbase::kLinkBody);
    pending[n++] = node;
  }
  // The leading links of each incoming list: mostly one link, whose reads
  // were all asked for above.
  GrowArray<ViewEntry>& entries = store.entries;
  for (size_t i = 0; i < n; ++i) {
    NodeViews& v = views[i];
    const size_t first = entries.size();
    uint32_t subs = 0;
    if (!ReadList(m, pending[i], v.firstIn, false, true, entries, subs)) {
      entries.resize(first);
      continue;
    }
    v.inFirst = static_cast<uint32_t>(first);
    v.subsCount = subs;
    v.inCount = 0;
    v.parts |= NodeViews::kSubs;
    store.index.Keep(pending[i], v);
  }
}

bool HasSubs(LinkViewStore& store, ModelRecord& m, NodeId node, bool& has) {
  has = false;
  if (const int subs = store.index.Subs(node); subs >= 0) {
    has = subs != 0;
    return true;
  }
  NodeViews views;
  if (!Get(store, m, node, NodeViews::kSubs, views)) return false;
  has = views.HasSubs();
  return true;
}

bool HasSubs(Handle model, NodeId node) {
  ModelRecord* m = VKmodel::Use(model, "LinkViews.HasSubs");
  if (m == nullptr) return false;
  LinkViewStore* store = StoreOf(model);
  bool has = false;
  if (store == nullptr) {
    LinkViewStore unkept;  // nothing kept: the node is read as it is
    return HasSubs(unkept, *m, node, has) && has;
  }
  return HasSubs(*store, *m, node, has) && has;
}

void Info(Handle model, NodeId node, uint32_t& flags, NodeId& classWord) {
  flags = classWord = 0;
  ModelRecord* m = VKmodel::Use(model, "LinkViews.Info");
  LinkViewStore* store = StoreOf(model);
  if (m != nullptr && store != nullptr) Info(*store, *m, node, flags, classWord);
}

void ReadInfo(LinkViewStore& store, ModelRecord& m, NodeId node, uint32_t& flags, NodeId& classWord) {
  flags = classWord = 0;
  NodeRecord r;
  if (node == 0 || !VKcache::GetNode(*m.cache, node, r)) return;
  flags = r.flags;
  classWord = r.classWord;
  if (!VKshortterm::IsShortTerm(node)) store.info.Insert(node, (static_cast<uint64_t>(classWord) << 32) | flags);
}

void Forget(Handle model, NodeId node) {
  LinkViewStore* store = StoreOf(model);
  if (store == nullptr) return;
  ++store->changes;
  store->info.Erase(node);
  if (const NodeViews* known = store->index.Find(node)) {
    store->unused += Size(*known);
    store->index.Erase(node);
  }
  // Forgotten entries are dropped all at once when they are the larger part
  // (a change never runs inside a search, which holds indexes).
  const size_t unusedViews = store->index.Unused();
  if ((store->unused > (1u << 16) && store->unused * 2 > store->entries.size()) ||
      (unusedViews > (1u << 14) && unusedViews > store->index.Size())) {
    store->index.Clear();
    store->entries.clear();
    store->unused = 0;
  }
}

void ForgetLink(Handle model, const LinkRecord& link) {
  Forget(model, link.tail);
  Forget(model, link.head);
}

void ForgetAll(Handle model) {
  LinkViewStore* store = StoreOf(model);
  if (store == nullptr) return;
  ++store->changes;
  store->info.Clear();
  store->index.Clear();
  store->entries.clear();
  store->unused = 0;
}

}  // namespace LinkViews
