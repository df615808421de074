/*
 * Turns stored links into relation records, finds single link ends through VKnet cursors, and
 * keeps one search's relation lists. The lists sit in a deque and a hash map holds their
 * positions, so Add grows both together and Clear empties both. The iterator is a position too, so
 * a walk also meets entries added while it runs.
 */
#include "network/CRstore.h"

#include "network/VKnet.h"
#include "network/VKnode.h"

namespace CRstore {
namespace {

// The first link of the node's list (incoming or outgoing) with that class
// and qualifier: its other end, 0 when none.
NodeId FindEnd(NodeId node, NodeId linkClass, NodeId qualifier, Handle model, bool incoming) {
  RelationRecord r;
  LinkCursor cursor = VKnet::NewCursor(r, node, model, 0);
  while (incoming ? VKnet::NextIn(r, cursor) : VKnet::NextOut(r, cursor)) {
    if (r.linkClass == linkClass && r.qualifier == qualifier) return incoming ? r.tail : r.head;
  }
  return 0;
}

// The flag takes the lowest bit: node 5 gives 10 without inherit, 11 with it. Widening before the
// shift keeps the node's top bit.
uint64_t Key(NodeId node, bool inherit) { return (static_cast<uint64_t>(node) << 1) | (inherit ? 1 : 0); }

}  // namespace

bool ReadRelation(RelationRecord& record, bool inverted, LinkId link, Handle model) {
  // Cleared before the read, so a failed one leaves nothing from an earlier link.
  record = RelationRecord();
  LinkRecord r;
  if (!VKrelation::GetLink(model, link, r)) return false;
  record.link = link;
  record.flags = r.flags;
  record.qualifier = r.qualifier;
  record.inverted = inverted;
  if (inverted) {
    record.linkClass = VKnode::Class(model, r.linkClass);
    record.tail = r.head;
    record.head = r.tail;
  } else {
    record.linkClass = r.linkClass;
    record.tail = r.tail;
    record.head = r.head;
  }
  return true;
}

NodeId FindTail(NodeId node, NodeId linkClass, NodeId qualifier, Handle model) {
  return FindEnd(node, linkClass, qualifier, model, true);
}

NodeId FindHead(NodeId node, NodeId linkClass, NodeId qualifier, Handle model) {
  return FindEnd(node, linkClass, qualifier, model, false);
}

const RelationList* Find(const CRstoreRec& store, NodeId node, bool inherit) {
  auto it = store.index.find(Key(node, inherit));
  return it != store.index.end() ? &store.entries[it->second].list : nullptr;
}

RelationList& Add(CRstoreRec& store, NodeId node, bool inherit) {
  // The size taken here is the position push_back fills below; for a key already present emplace
  // changes nothing and the old position stands.
  auto [it, fresh] = store.index.emplace(Key(node, inherit), static_cast<uint32_t>(store.entries.size()));
  if (fresh) {
    CRentry entry;
    entry.node = node;
    entry.inherit = inherit;
    store.entries.push_back(std::move(entry));
  }
  return store.entries[it->second].list;
}

bool First(CRstoreRec& store) {
  store.current = 0;
  return !store.entries.empty();
}

CRentry* Current(CRstoreRec& store) {
  return store.current < store.entries.size() ? &store.entries[store.current] : nullptr;
}

bool Next(CRstoreRec& store) {
  // Never passes the size, so an entry added after the end was reached becomes the current one.
  if (store.current < store.entries.size()) ++store.current;
  return store.current < store.entries.size();
}

void Clear(CRstoreRec& store) {
  store.entries.clear();
  store.index.clear();
  store.current = 0;
}

}  // namespace CRstore
