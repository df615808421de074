// Relations: links as the network reads them. A link's record is read with
// its cloak resolved (a cloaked link's class word holds the cloak node,
// whose class word holds the link class), so a cloaked link behaves like
// any other. RelationRecord is one link as searches present it, a
// RelationList a list of them. Super and sub questions are answered
// through the isSubclassOf links that lead every node's lists. A cloak
// reifies a link as a node so that other links can point at it.
//
// RelationRecord and RelationList are values: they are made, copied and
// freed as C++ values (with their paths).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "modelstore/Records.h"
#include "modelstore/VKmodel.h"

struct RelationRecord {
  LinkId link = 0;
  uint32_t flags = 0;       // the link's flags
  NodeId linkClass = 0;
  NodeId qualifier = 0;
  NodeId tail = 0;
  NodeId head = 0;
  std::vector<LinkId> path;  // the links of a chained or inherited relation
  int32_t depth = 0;         // chained steps
  bool inverted = false;     // seen from its head through the inverse class
};

struct RelationList {
  std::vector<RelationRecord> items;
  size_t current = 0;  // the iterator
};

namespace VKrelation {

using VKmodel::Handle;

// Link records. GetLink: the record through the cache with the cloak
// resolved; all zero (and false) when the link cannot be read.
bool GetLink(Handle model, LinkId link, LinkRecord& record);
uint32_t LinkFlags(Handle model, LinkId link);
NodeId LinkClass(Handle model, LinkId link);
NodeId LinkTail(Handle model, LinkId link);
NodeId LinkHead(Handle model, LinkId link);
LinkId NextIn(Handle model, LinkId link);
LinkId NextOut(Handle model, LinkId link);
bool SetNextIn(Handle model, LinkId link, LinkId value);
bool SetNextOut(Handle model, LinkId link, LinkId value);
// A new link record with next words 0 (entered into no list).
bool AddLink(LinkId& link, NodeId head, NodeId tail, NodeId qualifier, NodeId linkClass,
             uint32_t flags, Handle model);
bool DeleteLinkRecord(LinkId link, Handle model);

// Relations: same link class, qualifier, tail and head.
bool Equal(const RelationRecord& a, const RelationRecord& b);
// The result's path: the first's path links (or its link when it has no
// path), then the second's.
void JoinPaths(const RelationRecord& first, const RelationRecord& second, RelationRecord& result);

// Relation lists with their iterator.
bool First(RelationList& list);                    // false when empty
RelationRecord* Current(RelationList& list);       // nullptr at the end
bool Next(RelationList& list);                     // false at the end
bool IsEmptyList(const RelationList& list);
void AddCopy(RelationList& list, const RelationRecord& record);
// Positions the list at the first record equal to the given one.
bool FindInList(RelationList& list, const RelationRecord& record);
// Removes the current record.
void DropFirst(RelationList& list);
void FreeRecords(RelationList& list);

// The first link from the tail with that class, qualifier and head.
bool FindLink(LinkId& link, NodeId head, NodeId linkClass, NodeId qualifier, NodeId tail, Handle model);
// Direct supers (heads of the leading isSubclassOf links of the outgoing
// list, the first three kept in the node cache) and direct subs.
bool GetSupers(std::vector<NodeId>& list, NodeId node, Handle model);
bool GetSubs(std::vector<NodeId>& list, NodeId node, Handle model);

// Cloaks. Cloak: the link's cloak node, made when it has none (0 on
// failure). Uncloak: the link class goes back into the link and the cloak
// node is deleted with its links. CloakNode: 0 when the link is not cloaked.
NodeId Cloak(LinkId link, Handle model);
bool Uncloak(LinkId link, Handle model);
NodeId CloakNode(LinkId link, Handle model);
// For a cloak node "CLOAK(tail.class.qualifier.head)" with the names of
// the link's ends, class and qualifier; false for other nodes; true with an
// empty text when the link cannot be read.
bool CloakName(NodeId node, Handle model, std::string& text);

}  // namespace VKrelation
