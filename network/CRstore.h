// The link search's store of relations read from links.
//
// A relation is filled from a link (also seen from its head through the
// inverse class), and the first tail or head of a node's links of one
// class and qualifier can be found directly.
//
// During one search a CRstoreRec keeps the links found from each node, so
// that a node reached again during transitive expansion is expanded from
// memory. What was found from a node depends on whether the links of its
// supers (or subs) were taken too, so an entry is keyed by the node and
// that inherit flag together. Entries keep the order in which they were
// stored; First, Current and Next walk them in that order.
#pragma once

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

#include "modelstore/Records.h"
#include "modelstore/VKmodel.h"
#include "network/VKrelation.h"

struct CRentry {
  NodeId node = 0;
  bool inherit = false;  // the links of the node's supers (or subs) are among them
  RelationList list;
};

struct CRstoreRec {
  std::deque<CRentry> entries;  // entries stay in place as others are added
  std::unordered_map<uint64_t, uint32_t> index;  // (node, inherit) -> entry
  size_t current = 0;                            // the iterator
};

namespace CRstore {

using VKmodel::Handle;

// Fills the record from the link (path and depth cleared). Inverted: the
// class is the link class's inverse, tail and head are exchanged.
bool ReadRelation(RelationRecord& record, bool inverted, LinkId link, Handle model);
// The tail of the node's first incoming link of that class and qualifier
// (0: none); FindHead likewise over its outgoing links.
NodeId FindTail(NodeId node, NodeId linkClass, NodeId qualifier, Handle model);
NodeId FindHead(NodeId node, NodeId linkClass, NodeId qualifier, Handle model);

// The store of one search.
// The list stored for (node, inherit); nullptr when there is none.
const RelationList* Find(const CRstoreRec& store, NodeId node, bool inherit);
// A new empty list for (node, inherit), or the one stored already; it stays
// in place until Clear.
RelationList& Add(CRstoreRec& store, NodeId node, bool inherit);
// Iteration over the entries in the order they were stored.
bool First(CRstoreRec& store);             // false when empty
CRentry* Current(CRstoreRec& store);       // nullptr at the end
bool Next(CRstoreRec& store);              // false at the end
void Clear(CRstoreRec& store);

}  // namespace CRstore
