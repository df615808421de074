// Link cursors and the class hierarchy.
//
// A LinkCursor walks the links of one node: its outgoing (NextOut) or
// incoming (NextIn) list, optionally starting after the leading
// isSubclassOf links (skip flag), and then, with the inverse flag, the
// links of the other list whose flags have 0x1000 (inverse), presented as
// if made from the walked node with the inverse class (class = the link
// class's class word, tail and head exchanged, inverted flag set).
//
// The hierarchy answers (supers, subs, siblings, IsSubclassOf) rest on the
// isSubclassOf links at the front of every node's lists and on the node
// cache, which keeps each node's direct supers and the closure of all its
// supers until an isSubclassOf link of the node or of one of its supers
// changes.
#pragma once

#include <cstdint>
#include <vector>

#include "modelstore/Records.h"
#include "modelstore/VKmodel.h"
#include "network/VKrelation.h"

struct LinkCursor {
  enum class Phase : uint8_t { Start, Own, Inverse, Done };
  VKmodel::Handle model = 0;
  NodeId node = 0;
  LinkId current = 0;     // 0 before the first
  LinkRecord record;      // the current link, cloak resolved
  bool inverse = false;   // also present inverse links
  bool skip = false;      // start after the leading isSubclassOf links
  Phase phase = Phase::Start;
  bool InverseMode() const { return phase == Phase::Inverse; }
};

namespace VKnet {

using VKmodel::Handle;

constexpr int kInverseOption = 1;  // option bit 0
constexpr int kSkipOption = 2;     // option bit 1

// A cursor over the node's links; the record is cleared.
LinkCursor NewCursor(RelationRecord& record, NodeId node, Handle model, int options);
// A cursor for a search by class and qualifier: inverse when the class has
// 0x1000 (or, without a class or with an inverse class, when the qualifier
// has it); skip when a class other than isSubclassOf is given.
LinkCursor NewClassCursor(RelationRecord& record, NodeId qualifier, NodeId linkClass, NodeId node,
                          Handle model);
// Restarts at another node.
void ResetCursor(NodeId node, Handle model, LinkCursor& cursor);
// Presents the next link in the record; false at the end (and from then on).
// Cost: one link record read per link (two for a cloaked link, one node
// read more for each inverse link's class).
bool NextOut(RelationRecord& record, LinkCursor& cursor);
bool NextIn(RelationRecord& record, LinkCursor& cursor);
// The first link after the leading isSubclassOf links (0: none),
// remembered in the node cache when the node has an entry there.
LinkId FirstOutAfterSupers(NodeId node, Handle model);
LinkId FirstInAfterSupers(NodeId node, Handle model);

// The hierarchy.
bool HasSubs(NodeId node, Handle model);
bool FirstSuper(NodeId& super, NodeId node, Handle model);
bool FirstSub(NodeId& sub, NodeId node, Handle model);
// The next sub of the super after the node (its tail); false when none.
bool NextSibling(NodeId& sibling, NodeId node, NodeId super, Handle model);
// When super is a direct super of the node: its other direct subs.
bool GetSiblings(std::vector<NodeId>& list, NodeId node, NodeId super, Handle model);
bool IsDirectSuper(NodeId super, NodeId node, Handle model);
// All supers (transitively, without the node) breadth first, appended to
// the list without duplicates; the closure is kept in the node cache.
bool GetAllSupers(std::vector<NodeId>& list, NodeId node, Handle model);
// All subs breadth first, without duplicates.
bool GetAllSubs(std::vector<NodeId>& list, NodeId node, Handle model);
// The super is among the node's supers; a node is not its own super.
bool IsSubclassOf(NodeId super, NodeId node, Handle model);

}  // namespace VKnet
