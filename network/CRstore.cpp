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

}  // namespace

bool ReadRelation(RelationRecord& record, bool inverted, LinkId link, Handle model) {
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

}  // namespace CRstore
