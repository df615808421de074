/*
 * Walks the link lists of a node and answers questions about the class hierarchy from them. Both
 * parts rely on isSubclassOf links standing at the front of a list: a scan for direct supers or
 * subs stops at the first other link, and a cursor can pass over the whole run. A cursor keeps a
 * copy of the link it read last and follows that copy's next fields on the following call. The
 * transitive searches expand direct supers or subs from VKrelation through a growing queue, and
 * the closure of supers is kept in the node cache.
 */
#include "network/VKnet.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/Basics.h"
#include "modelstore/VKcache.h"
#include "network/VKbasic.h"
#include "network/VKnode.h"

namespace VKnet {
namespace {

// Reads a link with its cloak resolved.
bool ReadLink(ModelRecord& m, LinkId link, LinkRecord& r) {
  if (!VKcache::GetLink(*m.cache, link, r)) return false;
  // The class field of a cloaked link holds the cloak node, whose class word is the real class. It
  // must be resolved before callers compare it with isSubclassOf.
  if (r.flags & VKnode::kCloak) {
    NodeRecord cloak;
    if (!VKcache::GetNode(*m.cache, r.linkClass, cloak)) return false;
    r.linkClass = cloak.classWord;
  }
  return true;
}

// The first link of a node's list after its leading isSubclassOf links,
// read into r (0: none). The last leading isSubclassOf link is looked up
// in, or remembered into, the node cache.
LinkId AfterSupers(ModelRecord& m, NodeId node, bool out, LinkRecord& r, bool& ok) {
  ok = true;
  NodeCache& cache = *m.cache;
  LinkId last = 0, link;
  if (out ? VKcache::GetLastSubclassOut(cache, node, last) : VKcache::GetLastSubclassIn(cache, node, last)) {
    // A remembered 0 means that the list has no leading isSubclassOf link, so its first link is
    // the answer. Otherwise the answer is the link behind the remembered one.
    if (last == 0) {
      NodeRecord n;
      if (!VKcache::GetNode(cache, node, n)) return ok = false, 0;
      link = out ? n.firstOut : n.firstIn;
    } else {
      if (!ReadLink(m, last, r)) return ok = false, 0;
      link = out ? r.nextOut : r.nextIn;
    }
    if (link != 0 && !ReadLink(m, link, r)) return ok = false, 0;
    return link;
  }
  NodeRecord n;
  if (!VKcache::GetNode(cache, node, n)) return ok = false, 0;
  NodeId isa = m.system.nodes[VKbasic::kIsSubclassOf];
  link = out ? n.firstOut : n.firstIn;
  // With isSubclassOf links A and B followed by C of another class, last ends as B and link as C,
  // whose record stays in r. A list of isSubclassOf links alone ends with link at 0.
  while (link != 0) {
    if (!ReadLink(m, link, r)) return ok = false, 0;
    if (r.linkClass != isa) break;
    last = link;
    link = out ? r.nextOut : r.nextIn;
  }
  if (out) {
    VKcache::SetLastSubclassOut(cache, node, last);
  } else {
    VKcache::SetLastSubclassIn(cache, node, last);
  }
  return link;
}

// Fills the caller's record from the link as stored. The record may still carry the inverted flag
// or a path from earlier use, so the fields that the link does not supply are cleared.
void Present(RelationRecord& record, LinkId link, const LinkRecord& r) {
  record.link = link;
  record.flags = r.flags;
  record.linkClass = r.linkClass;
  record.qualifier = r.qualifier;
  record.tail = r.tail;
  record.head = r.head;
  record.path.clear();
  record.depth = 0;
  record.inverted = false;
}

// The node's own list (outgoing for NextOut), then with the inverse flag
// the other list's inverse links, reversed.
bool Step(RelationRecord& record, LinkCursor& c, bool out) {
  if (c.phase == LinkCursor::Phase::Done) return false;
  ModelRecord* m = VKmodel::Use(c.model, out ? "VKnet.NextOut" : "VKnet.NextIn");
  if (m == nullptr) {
    // The walk ends for good here: a later call returns at the test for Done.
    c.phase = LinkCursor::Phase::Done;
    return false;
  }
  LinkId link = 0;
  bool ok = true;
  if (c.phase == LinkCursor::Phase::Start) {
    // The phase moves on before the read, so that an empty own list falls through to the inverse
    // links within the same call.
    c.phase = LinkCursor::Phase::Own;
    if (c.skip) {
      link = AfterSupers(*m, c.node, out, c.record, ok);
    } else {
      NodeRecord n;
      ok = VKcache::GetNode(*m->cache, c.node, n);
      link = out ? n.firstOut : n.firstIn;
      if (ok && link != 0) ok = ReadLink(*m, link, c.record);
    }
    if (ok && link != 0) {
      c.current = link;
      Present(record, link, c.record);
      return true;
    }
  } else if (c.phase == LinkCursor::Phase::Own) {
    // The next link comes from the copy read by the previous call; a change made to the stored
    // link in between is not seen.
    link = out ? c.record.nextOut : c.record.nextIn;
    if (link != 0) {
      ok = ReadLink(*m, link, c.record);
      if (ok) {
        c.current = link;
        Present(record, link, c.record);
        return true;
      }
    }
  }
  // A failed read ends the walk even when inverse links were asked for.
  if (!ok || (c.phase == LinkCursor::Phase::Own && !c.inverse)) {
    c.phase = LinkCursor::Phase::Done;
    return false;
  }
  // The inverse links: the other list after its leading isSubclassOf
  // links, those whose flags have 0x1000.
  if (c.phase == LinkCursor::Phase::Own) {
    // For an outgoing walk this is the incoming list. Its leading isSubclassOf links are passed
    // over whether or not the skip flag is set.
    c.phase = LinkCursor::Phase::Inverse;
    link = AfterSupers(*m, c.node, !out, c.record, ok);
  } else {
    link = out ? c.record.nextIn : c.record.nextOut;
    if (link != 0) ok = ReadLink(*m, link, c.record);
  }
  while (ok && link != 0) {
    if (c.record.flags & VKnode::kInverse) {
      c.current = link;
      Present(record, link, c.record);
      // Only the record handed out is turned round; the cursor keeps the link as stored, because
      // its next fields drive the walk. In an outgoing walk of node 7, a stored link from 3 to 7
      // is presented with tail 7 and head 3.
      record.linkClass = VKnode::Class(c.model, c.record.linkClass);
      if (out) {
        record.tail = c.node;
        record.head = c.record.tail;
      } else {
        record.tail = c.record.head;
        record.head = c.node;
      }
      record.inverted = true;
      return true;
    }
    link = out ? c.record.nextIn : c.record.nextOut;
    if (link != 0) ok = ReadLink(*m, link, c.record);
  }
  c.phase = LinkCursor::Phase::Done;
  return false;
}

// A set of nodes collected in order, with a fast membership test once it
// grows.
class Collected {
 public:
  // Items already in the vector count as members. An empty set means that the vector itself is
  // searched.
  explicit Collected(std::vector<NodeId>& items) : items_(items) {
    if (items_.size() > 16) set_.insert(items_.begin(), items_.end());
  }
  bool Contains(NodeId n) const {
    if (!set_.empty()) return set_.count(n) != 0;
    return std::find(items_.begin(), items_.end(), n) != items_.end();
  }
  // Does not test for membership, so callers ask Contains first. The 17th item copies the whole
  // vector into the set, and from then on both are kept in step.
  void Add(NodeId n) {
    items_.push_back(n);
    if (!set_.empty()) {
      set_.insert(n);
    } else if (items_.size() > 16) {
      set_.insert(items_.begin(), items_.end());
    }
  }

 private:
  std::vector<NodeId>& items_;
  std::unordered_set<NodeId> set_;
};

// False at the end of the list, at a link of another class and on a failed read alike, so callers'
// loops stop in all three cases.
bool LeadingSubclassLink(ModelRecord& m, LinkId link, LinkRecord& r) {
  return link != 0 && ReadLink(m, link, r) && r.linkClass == m.system.nodes[VKbasic::kIsSubclassOf];
}

}  // namespace

LinkCursor NewCursor(RelationRecord& record, NodeId node, Handle model, int options) {
  record = RelationRecord();
  LinkCursor c;
  c.model = model;
  c.node = node;
  c.inverse = (options & kInverseOption) != 0;
  c.skip = (options & kSkipOption) != 0;
  return c;
}

LinkCursor NewClassCursor(RelationRecord& record, NodeId qualifier, NodeId linkClass, NodeId node,
                          Handle model) {
  int options = 0;
  uint32_t classFlags = linkClass != 0 ? VKnode::Flags(model, linkClass) : 0;
  bool inverse = (classFlags & VKnode::kInverse) != 0;
  // With a qualifier and either no class or an inverse class, the qualifier alone decides: an
  // inverse class with a qualifier that is not inverse gives a plain walk.
  if ((linkClass == 0 || inverse) && qualifier != 0) {
    inverse = (VKnode::Flags(model, qualifier) & VKnode::kInverse) != 0;
  }
  if (inverse) options |= kInverseOption;
  if (linkClass != 0 && linkClass != VKmodel::SystemNode(model, VKbasic::kIsSubclassOf)) {
    options |= kSkipOption;
  }
  return NewCursor(record, node, model, options);
}

// The inverse and skip settings stay, so one cursor can visit several nodes with the same options.
void ResetCursor(NodeId node, Handle model, LinkCursor& cursor) {
  cursor.model = model;
  cursor.node = node;
  cursor.current = 0;
  cursor.phase = LinkCursor::Phase::Start;
}

bool NextOut(RelationRecord& record, LinkCursor& cursor) { return Step(record, cursor, true); }
bool NextIn(RelationRecord& record, LinkCursor& cursor) { return Step(record, cursor, false); }

LinkId FirstOutAfterSupers(NodeId node, Handle model) {
  ModelRecord* m = VKmodel::Use(model, "VKnet.FirstOutAfterSupers");
  if (m == nullptr) return 0;
  LinkRecord r;
  bool ok;
  // The ok result is not passed on: 0 stands for a failed read as well as for no link.
  return AfterSupers(*m, node, true, r, ok);
}

LinkId FirstInAfterSupers(NodeId node, Handle model) {
  ModelRecord* m = VKmodel::Use(model, "VKnet.FirstInAfterSupers");
  if (m == nullptr) return 0;
  LinkRecord r;
  bool ok;
  return AfterSupers(*m, node, false, r, ok);
}

// ------------------------------------------------------------- hierarchy

bool HasSubs(NodeId node, Handle model) {
  NodeId sub;
  return FirstSub(sub, node, model);
}

bool FirstSuper(NodeId& super, NodeId node, Handle model) {
  super = 0;
  ModelRecord* m = VKmodel::Use(model, "VKnet.FirstSuper");
  NodeRecord n;
  LinkRecord r;
  // One link is enough to look at, since isSubclassOf links come first. They run from the sub
  // (tail) to the super (head).
  if (m == nullptr || !VKcache::GetNode(*m->cache, node, n) || !LeadingSubclassLink(*m, n.firstOut, r)) {
    return false;
  }
  super = r.head;
  return true;
}

bool FirstSub(NodeId& sub, NodeId node, Handle model) {
  sub = 0;
  ModelRecord* m = VKmodel::Use(model, "VKnet.FirstSub");
  NodeRecord n;
  LinkRecord r;
  if (m == nullptr || !VKcache::GetNode(*m->cache, node, n) || !LeadingSubclassLink(*m, n.firstIn, r)) {
    return false;
  }
  sub = r.tail;
  return true;
}

// Siblings are neighbours in the super's incoming list, so the node's own link to that super leads
// to the next one. With subs 4, 6 and 9 chained in this order, node 6 gives 9 and node 9 gives
// false.
bool NextSibling(NodeId& sibling, NodeId node, NodeId super, Handle model) {
  sibling = 0;
  ModelRecord* m = VKmodel::Use(model, "VKnet.NextSibling");
  NodeRecord n;
  if (m == nullptr || !VKcache::GetNode(*m->cache, node, n)) return false;
  LinkRecord r;
  for (LinkId l = n.firstOut; LeadingSubclassLink(*m, l, r); l = r.nextOut) {
    if (r.head != super) continue;
    LinkRecord next;
    if (!LeadingSubclassLink(*m, r.nextIn, next)) return false;
    sibling = next.tail;
    return true;
  }
  return false;
}

// Appends without a test for duplicates. A node that is the only sub gives true and adds nothing.
bool GetSiblings(std::vector<NodeId>& list, NodeId node, NodeId super, Handle model) {
  if (!IsDirectSuper(super, node, model)) return false;
  std::vector<NodeId> subs;
  if (!VKrelation::GetSubs(subs, super, model)) return false;
  for (NodeId s : subs) {
    if (s != node) list.push_back(s);
  }
  return true;
}

bool IsDirectSuper(NodeId super, NodeId node, Handle model) {
  std::vector<NodeId> supers;
  VKrelation::GetSupers(supers, node, model);
  return std::find(supers.begin(), supers.end(), super) != supers.end();
}

bool GetAllSupers(std::vector<NodeId>& list, NodeId node, Handle model) {
  ModelRecord* m = VKmodel::Use(model, "VKnet.GetAllSupers");
  if (m == nullptr) return false;
  NodeCache& cache = *m->cache;
  NodeListPtr closure = VKcache::GetAllSupers(cache, node);
  if (!closure) {
    // Breadth first from the direct supers; a super whose closure is known
    // brings all of it at once.
    std::vector<NodeId> result;
    Collected collected(result);
    std::vector<NodeId> queue;
    if (!VKrelation::GetSupers(queue, node, model)) return false;
    // GetSupers appends to the queue while it is being walked, so the loop goes by index and reads
    // the size anew each time; an iterator could be left dangling.
    for (size_t i = 0; i < queue.size(); ++i) {
      NodeId s = queue[i];
      // Keeps the node out of its own closure and ends the search when supers form a loop or are
      // reached by several paths.
      if (s == node || collected.Contains(s)) continue;
      collected.Add(s);
      if (NodeListPtr known = VKcache::GetAllSupers(cache, s)) {
        // These are not queued, because a known closure already contains their supers.
        for (NodeId k : known->items) {
          if (k != node && !collected.Contains(k)) collected.Add(k);
        }
      } else if (!VKrelation::GetSupers(queue, s, model)) {
        // Leaves before anything is cached, so a partial closure is not stored as a whole one.
        return false;
      }
    }
    closure = std::make_shared<NodeList>(std::move(result));
    // The cache keeps closures only of nodes with an entry; one is made
    // here (as a base lookup does), so the closure is not computed again.
    VKcache::GetBases(cache, node);
    VKcache::SetAllSupers(cache, node, closure);
  }
  if (list.empty()) {
    // The closure holds no duplicates, so it can be copied without tests.
    list = closure->items;
  } else {
    Collected present(list);
    for (NodeId s : closure->items) {
      if (!present.Contains(s)) present.Add(s);
    }
  }
  return true;
}

// Works like GetAllSupers but caches nothing. The caller's list is touched only after the whole
// search has succeeded.
bool GetAllSubs(std::vector<NodeId>& list, NodeId node, Handle model) {
  std::vector<NodeId> result;
  Collected collected(result);
  std::vector<NodeId> queue;
  if (!VKrelation::GetSubs(queue, node, model)) return false;
  for (size_t i = 0; i < queue.size(); ++i) {
    NodeId s = queue[i];
    if (s == node || collected.Contains(s)) continue;
    collected.Add(s);
    if (!VKrelation::GetSubs(queue, s, model)) return false;
  }
  Collected present(list);
  for (NodeId s : result) {
    if (!present.Contains(s)) present.Add(s);
  }
  return true;
}

bool IsSubclassOf(NodeId super, NodeId node, Handle model) {
  if (super == node || super == 0) return false;
  ModelRecord* m = VKmodel::Use(model, "VKnet.IsSubclassOf");
  if (m == nullptr) return false;
  bool result = false;
  // The return value says whether the cache knows the answer; the answer itself is in result.
  if (VKcache::IsKnownSuper(*m->cache, node, super, result)) return result;
  std::vector<NodeId> supers;
  if (!GetAllSupers(supers, node, model)) return false;
  return std::find(supers.begin(), supers.end(), super) != supers.end();
}

}  // namespace VKnet
