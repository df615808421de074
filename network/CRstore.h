// The link search's store of relations read from links. This part holds
// what the network's basic reading needs: a relation filled from a link
// (also seen from its head through the inverse class), and the first tail
// or head of a node's links of one class and qualifier.
#pragma once

#include "modelstore/Records.h"
#include "modelstore/VKmodel.h"
#include "network/VKrelation.h"

namespace CRstore {

using VKmodel::Handle;

// Fills the record from the link (path and depth cleared). Inverted: the
// class is the link class's inverse, tail and head are exchanged.
bool ReadRelation(RelationRecord& record, bool inverted, LinkId link, Handle model);
// The tail of the node's first incoming link of that class and qualifier
// (0: none); FindHead likewise over its outgoing links.
NodeId FindTail(NodeId node, NodeId linkClass, NodeId qualifier, Handle model);
NodeId FindHead(NodeId node, NodeId linkClass, NodeId qualifier, Handle model);

}  // namespace CRstore
