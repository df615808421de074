#include "network/LinkViews.h"

#include "modelstore/VKcache.h"
#include "modelstore/VKdbase.h"
#include "modelstore/VKshortterm.h"
#include "network/VKbasic.h"
#include "network/VKnode.h"
#include "network/VKtransit.h"

namespace LinkViews {
namespace {

LinkViewStore* StoreOf(Handle model) {
  TransitCache* cache = VKmodel::Transit(model);
  return cache != nullptr ? cache->views.get() : nullptr;
}

// Reads one list: its leading isSubclassOf links, then the others. A walk
// longer than the links of the model means a damaged list.
bool ReadList(ModelRecord& m, NodeId node, LinkId first, bool out, std::vector<ViewEntry>& entries,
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
    }
    entries.push_back(ViewEntry{link, r.linkClass, r.qualifier, out ? r.head : r.tail, r.flags});
    link = next;
  }
  return true;
}

// Appends the entries of the node's lists that are asked for and not yet
// in `views` to the store's array, each list's together.
bool Read(ModelRecord& m, LinkViewStore& store, NodeId node, Lists lists, NodeViews& views) {
  NodeRecord n;
  if (!VKcache::GetNode(*m.cache, node, n)) return false;
  const size_t first = store.entries.size();
  const auto wanted = [&](Lists list) { return (static_cast<uint8_t>(lists) & static_cast<uint8_t>(list)) != 0; };
  NodeViews read = views;
  bool ok = true;
  if (wanted(Lists::kOut) && !views.Has(Lists::kOut)) {
    read.outFirst = static_cast<uint32_t>(store.entries.size());
    ok = ReadList(m, node, n.firstOut, true, store.entries, read.supersCount);
    read.outCount = static_cast<uint32_t>(store.entries.size() - read.outFirst) - read.supersCount;
    read.read |= static_cast<uint8_t>(Lists::kOut);
  }
  if (ok && wanted(Lists::kIn) && !views.Has(Lists::kIn)) {
    read.inFirst = static_cast<uint32_t>(store.entries.size());
    ok = ReadList(m, node, n.firstIn, false, store.entries, read.subsCount);
    read.inCount = static_cast<uint32_t>(store.entries.size() - read.inFirst) - read.subsCount;
    read.read |= static_cast<uint8_t>(Lists::kIn);
  }
  if (!ok) {
    store.entries.resize(first);
    return false;
  }
  views = read;
  return true;
}

}  // namespace

std::unique_ptr<LinkViewStore> New() { return std::make_unique<LinkViewStore>(); }

bool Get(Handle model, NodeId node, NodeViews& views, Lists lists) {
  ModelRecord* m = VKmodel::Use(model, "LinkViews.Get");
  LinkViewStore* store = StoreOf(model);
  return m != nullptr && store != nullptr && Get(*store, *m, node, views, lists);
}

bool Get(LinkViewStore& store, ModelRecord& m, NodeId node, NodeViews& views, Lists lists) {
  NodeViews* known = store.index.Find(node);
  if (known != nullptr && known->Has(lists)) {
    views = *known;
    return true;
  }
  views = known != nullptr ? *known : NodeViews();
  const uint32_t before = views.Size();
  if (node == 0 || !Read(m, store, node, lists, views)) return false;
  if (VKshortterm::IsShortTerm(node)) {
    // Not kept: read again next time; the entries stay until the array is
    // next tidied.
    store.unused += views.Size() - before;
  } else if (known != nullptr) {
    *known = views;  // no insertion since the lookup: the pointer holds
  } else {
    store.index.Insert(node, views);
  }
  return true;
}

bool HasSubs(LinkViewStore& store, ModelRecord& m, NodeId node, bool& has) {
  NodeViews* known = store.index.Find(node);
  if (known != nullptr && known->Has(Lists::kIn)) {
    has = known->HasSubs();
    return true;
  }
  if (known != nullptr && (known->read & NodeViews::kSubsKnown)) {
    has = (known->read & NodeViews::kHasSubs) != 0;
    return true;
  }
  has = false;
  NodeRecord n;
  if (node == 0 || !VKcache::GetNode(*m.cache, node, n)) return false;
  if (n.firstIn != 0) {
    LinkRecord r;
    if (!VKcache::GetLink(*m.cache, n.firstIn, r)) return false;
    NodeId linkClass = r.linkClass;
    if (r.flags & VKnode::kCloak) {
      NodeRecord cloak;
      if (!VKcache::GetNode(*m.cache, r.linkClass, cloak)) return false;
      linkClass = cloak.classWord;
    }
    has = linkClass == m.system.nodes[VKbasic::kIsSubclassOf];
  }
  if (VKshortterm::IsShortTerm(node)) return true;
  const uint8_t bits = NodeViews::kSubsKnown | (has ? NodeViews::kHasSubs : 0);
  if (known != nullptr) {
    known->read |= bits;
  } else {
    NodeViews views;
    views.read = bits;
    store.index.Insert(node, views);
  }
  return true;
}

bool HasSubs(Handle model, NodeId node) {
  ModelRecord* m = VKmodel::Use(model, "LinkViews.HasSubs");
  if (m == nullptr) return false;
  LinkViewStore* store = StoreOf(model);
  if (store == nullptr) {
    LinkViewStore unkept;  // nothing kept: the node is read as it is
    bool has = false;
    return HasSubs(unkept, *m, node, has) && has;
  }
  bool has = false;
  return HasSubs(*store, *m, node, has) && has;
}

void Info(Handle model, NodeId node, uint32_t& flags, NodeId& classWord) {
  flags = classWord = 0;
  ModelRecord* m = VKmodel::Use(model, "LinkViews.Info");
  LinkViewStore* store = StoreOf(model);
  if (m != nullptr && store != nullptr) Info(*store, *m, node, flags, classWord);
}

void Info(LinkViewStore& store, ModelRecord& m, NodeId node, uint32_t& flags, NodeId& classWord) {
  if (const uint64_t* known = store.info.Find(node)) {
    flags = static_cast<uint32_t>(*known);
    classWord = static_cast<NodeId>(*known >> 32);
    return;
  }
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
  store->info.Erase(node);
  if (const NodeViews* known = store->index.Find(node)) {
    store->unused += known->Size();
    store->index.Erase(node);
  }
  // Forgotten entries are dropped all at once when they are the larger part
  // (a change never runs inside a search, which holds indexes).
  if (store->unused > (1u << 16) && store->unused * 2 > store->entries.size()) {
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
  store->info.Clear();
  store->index.Clear();
  store->entries.clear();
  store->unused = 0;
}

}  // namespace LinkViews
