// The links of a node as the link search reads them, kept in memory per
// model: for each node asked for, its outgoing and incoming links, each as
// (link, class, qualifier, other end, flags) with the cloak resolved, the
// leading isSubclassOf links (its direct supers and subs) apart; and for
// the link classes and qualifiers a search meets, their flags and class
// word. A search that meets a node again (in this search or a later one)
// reads these instead of the records.
//
// What is kept of a node is dropped whenever its lists, one of its links,
// its flags or its class word change: the network's procedures that enter,
// take out or rewrite links (VKbasic, VKrelation) and that set flags and
// class words (VKnode) call Forget for the nodes concerned, so every such
// change must go through them. Short-term nodes are never kept (their store
// is emptied wholesale).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "modelstore/Records.h"
#include "modelstore/VKmodel.h"
#include "network/FlatMap.h"

struct ViewEntry {
  LinkId link = 0;
  NodeId linkClass = 0;
  NodeId qualifier = 0;
  NodeId far = 0;      // the head of an outgoing link, the tail of an incoming one
  uint32_t flags = 0;  // the link's flags
};

// Where a node's entries lie in the store's array: its leading outgoing
// isSubclassOf links (to its direct supers), its other outgoing links, its
// leading incoming isSubclassOf links (from its direct subs), its other
// incoming links.
struct NodeViews {
  uint32_t first = 0;       // index of the first entry
  uint32_t supersCount = 0;
  uint32_t outCount = 0;
  uint32_t subsCount = 0;
  uint32_t inCount = 0;
  uint32_t Supers() const { return first; }
  uint32_t Out() const { return first + supersCount; }
  uint32_t Subs() const { return Out() + outCount; }
  uint32_t In() const { return Subs() + subsCount; }
  uint32_t End() const { return In() + inCount; }
  bool HasSubs() const { return subsCount != 0; }
};

struct LinkViewStore {
  FlatMap<uint64_t> info;         // node -> flags | class word << 32
  FlatMap<NodeViews> index;       // node -> its entries
  std::vector<ViewEntry> entries; // of all nodes kept, each node's together
  size_t unused = 0;              // entries of nodes forgotten since
};

namespace LinkViews {

using VKmodel::Handle;

// A new store (made with the model's transit cache).
std::unique_ptr<LinkViewStore> New();
// The views of the node, read when not kept; false when the node or one of
// its links cannot be read (the error state then tells why). The entries
// stay in the store's array, at the same indexes, until something is
// forgotten (a search forgets nothing; the array may move as it grows).
bool Get(Handle model, NodeId node, NodeViews& views);
// The same for a caller that holds the model's record and store.
bool Get(LinkViewStore& store, ModelRecord& model, NodeId node, NodeViews& views);
// The node's flags and class word (0 and 0 when it cannot be read).
void Info(Handle model, NodeId node, uint32_t& flags, NodeId& classWord);
void Info(LinkViewStore& store, ModelRecord& model, NodeId node, uint32_t& flags, NodeId& classWord);
// Drops what is kept of the node (and of the two ends of a link).
void Forget(Handle model, NodeId node);
void ForgetLink(Handle model, const LinkRecord& link);
void ForgetAll(Handle model);

}  // namespace LinkViews
