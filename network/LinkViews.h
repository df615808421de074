// The links of a node as the link search reads them, kept in memory per
// model: for each node asked for, its outgoing and/or incoming links (each
// list read when first asked for), each as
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

#include <cassert>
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

// Which of a node's two lists a reader needs: a heads search reads the
// outgoing one, a tails search the incoming one, and only a search with
// inverse classes (or a question about subs) both. A class with a million
// instances has a million incoming isSubclassOf links; a search that only
// inherits from the class never walks them.
namespace LinkViews {
enum class Lists : uint8_t { kOut = 1, kIn = 2, kBoth = 3 };
}  // namespace LinkViews

// Where a node's entries lie in the store's array. Each list is read on
// first need and its entries lie together: the outgoing list as its leading
// isSubclassOf links (to the node's direct supers) and then its other
// links, the incoming list as its leading isSubclassOf links (from its
// direct subs) and then its other links. The accessors of a list that was
// not read must not be used.
struct NodeViews {
  uint32_t outFirst = 0;    // index of the first outgoing entry
  uint32_t supersCount = 0;
  uint32_t outCount = 0;
  uint32_t inFirst = 0;     // index of the first incoming entry
  uint32_t subsCount = 0;
  uint32_t inCount = 0;
  uint8_t read = 0;         // the lists read (bits of LinkViews::Lists), kSubsKnown, kHasSubs

  // Whether the node has subs, known without its incoming list (whose
  // leading links are the subs': the first one tells).
  static constexpr uint8_t kSubsKnown = 4, kHasSubs = 8;

  bool Has(LinkViews::Lists lists) const { return (read & static_cast<uint8_t>(lists)) == static_cast<uint8_t>(lists); }
  uint32_t Supers() const { return Checked(LinkViews::Lists::kOut, outFirst); }
  uint32_t Out() const { return Checked(LinkViews::Lists::kOut, outFirst + supersCount); }
  uint32_t OutEnd() const { return Checked(LinkViews::Lists::kOut, outFirst + supersCount + outCount); }
  uint32_t Subs() const { return Checked(LinkViews::Lists::kIn, inFirst); }
  uint32_t In() const { return Checked(LinkViews::Lists::kIn, inFirst + subsCount); }
  uint32_t InEnd() const { return Checked(LinkViews::Lists::kIn, inFirst + subsCount + inCount); }
  bool HasSubs() const { return Checked(LinkViews::Lists::kIn, subsCount) != 0; }
  // The entries of the lists read.
  uint32_t Size() const {
    return (Has(LinkViews::Lists::kOut) ? supersCount + outCount : 0) + (Has(LinkViews::Lists::kIn) ? subsCount + inCount : 0);
  }

 private:
  uint32_t Checked([[maybe_unused]] LinkViews::Lists list, uint32_t value) const {
    assert(Has(list) && "a list of the node's views used before it was read");
    return value;
  }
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
// The views of the node with at least the lists asked for, each read when
// not kept; false when the node or one of its links cannot be read (the
// error state then tells why). The entries stay in the store's array, at
// the same indexes, until something is forgotten (a search forgets nothing;
// the array may move as it grows, and a list read later lies apart from the
// other).
bool Get(Handle model, NodeId node, NodeViews& views, Lists lists = Lists::kBoth);
// The same for a caller that holds the model's record and store.
bool Get(LinkViewStore& store, ModelRecord& model, NodeId node, NodeViews& views, Lists lists = Lists::kBoth);
// The node's flags and class word (0 and 0 when it cannot be read).
void Info(Handle model, NodeId node, uint32_t& flags, NodeId& classWord);
void Info(LinkViewStore& store, ModelRecord& model, NodeId node, uint32_t& flags, NodeId& classWord);
// Whether the node has subs (a direct sub): from its kept incoming list, or
// from the first link of that list alone (kept as that answer); false with
// the error state when the node or that link cannot be read.
bool HasSubs(LinkViewStore& store, ModelRecord& model, NodeId node, bool& has);
// The same for an open model by its handle: kept like the views, so a node
// that a search has just met is answered without reading it again.
bool HasSubs(Handle model, NodeId node);
// Drops what is kept of the node (and of the two ends of a link).
void Forget(Handle model, NodeId node);
void ForgetLink(Handle model, const LinkRecord& link);
void ForgetAll(Handle model);

}  // namespace LinkViews
