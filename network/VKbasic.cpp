/*
 * Builds and edits the typed links of a model: it makes and deletes links, keeps the outgoing and
 * incoming link lists of nodes, sets up link classes with their inverses and transitivity, and
 * creates or finds the system nodes. MakeLink writes a record through VKrelation, threads it into
 * the lists of its tail and head, then updates the flags and caches that depend on it; DeleteLink
 * works in the opposite direction and frees the record last. Lists are kept in class order with
 * isSubclassOf links in front, and two shortcuts rest on that order. Options and hooks are shared
 * by the whole process, and Init installs the callbacks.
 */
#include "network/VKbasic.h"

#include <algorithm>
#include <unordered_set>

#include "foundation/Basics.h"
#include "modelstore/VKbtree.h"
#include "modelstore/VKcache.h"
#include "modelstore/VKdbase.h"
#include "modelstore/VKshortterm.h"
#include "modelstore/VKtext.h"
#include "network/LinkViews.h"
#include "network/VKnaming.h"
#include "network/VKnet.h"
#include "network/VKnode.h"
#include "network/VKrelation.h"
#include "network/VKtransit.h"

namespace VKbasic {

// Indexed by the system node constants, so the order must follow them. OpenSystemNodes looks the
// nodes up by these spellings; a changed spelling would leave existing models without a match and
// end their opening with error -58.
const char* const kSystemNames[VKmodel::kSystemNodeCount + 1] = {
    "",
    "topNode", "topNodeClass", "topExternal", "topValueClass", "topTime", "topReal", "topInteger",
    "topText", "topEnumerator", "topNameSpace", "topLinkClass", "transitiveLinkClass",
    "reflexiveLinkClass", "irreflexiveLinkClass", "antiSymmetricalLinkClass", "symmetricalLinkClass",
    "strictTransitiveLinkClass", "aSymmetricalLinkClass", "isSubclassOf", "transits", "topQualifier",
    "systemSanction", "systemDefinition", "_scheme", "_fact", "_initial", "_addition", "_subtraction",
    "_multiplier", "_divisor", "_fuzzify"};

namespace {

using namespace VKnode;  // the flag names

// Module state for the process: the options in force (set per task by
// the machine through CurrentOptions), the hooks installed at start
// (InstallHooks), and whether Init ran.
Options options;
// A null member is allowed: CreateNode, CreateLink and MayWrite each test theirs and fall back to
// direct creation or to permission granted.
Hooks hooks;
bool initialised = false;

// The type bits MakeLink hands down from a superclass to its new sub. kInteger together with
// either of the others is the combination it refuses for a plain class.
constexpr uint32_t kValueTypeBits = kInteger | kReal | kTime;

// --------------------------------------------------------- record access

bool ReadNode(ModelRecord& m, NodeId node, NodeRecord& r) { return VKcache::GetNode(*m.cache, node, r); }
bool WriteNode(ModelRecord& m, NodeId node, const NodeRecord& r) { return VKcache::SetNode(*m.cache, node, r); }
bool ReadRaw(ModelRecord& m, LinkId link, LinkRecord& r) { return VKcache::GetLink(*m.cache, link, r); }
bool WriteRaw(ModelRecord& m, LinkId link, const LinkRecord& r) { return VKcache::SetLink(*m.cache, link, r); }

// The link class of a record as read from the file (through its cloak).
bool ClassOf(ModelRecord& m, const LinkRecord& raw, NodeId& linkClass) {
  // A cloaked record holds the id of a cloak node in place of its class, and the real class sits
  // in that node's class word. Without this step list order and the isSubclassOf tests would work
  // on the cloak's id.
  linkClass = raw.linkClass;
  if (!(raw.flags & kCloak)) return true;
  NodeRecord cloak;
  if (!ReadNode(m, raw.linkClass, cloak)) return false;
  linkClass = cloak.classWord;
  return true;
}

NodeId IsA(const ModelRecord& m) { return m.system.nodes[kIsSubclassOf]; }

// The place of a class in a list: isSubclassOf first, then by position.
uint32_t SortKey(const ModelRecord& m, NodeId linkClass) { return linkClass == IsA(m) ? 0 : linkClass; }

// Returning a reference lets one piece of list code serve both directions and assign through the
// call. A link record has two next words, one for its tail's outgoing list and one for its head's
// incoming list.
LinkId& NextWord(LinkRecord& r, bool out) { return out ? r.nextOut : r.nextIn; }
uint32_t& FirstWord(NodeRecord& n, bool out) { return out ? n.firstOut : n.firstIn; }

// A list walk visits each link once; more steps than links exist mean a
// damaged list (a cycle), which would otherwise never end.
uint32_t WalkLimit(const ModelRecord& m) {
  return VKdbase::NumberOfLinks(m.database) + VKshortterm::kSlots + 1;
}

// Returns false so that a walk can report the node and leave in one statement.
bool DamagedList(ModelRecord& m, NodeId node) {
  VKnode::SetErrorNode(-56, m.handle, node);
  return false;
}

// Writes only when a bit is missing: flags 5 with bits 4 are left alone, while bits 2 are written
// as 7.
bool OrSet(Handle model, NodeId node, uint32_t bits) {
  uint32_t flags = VKnode::Flags(model, node);
  return (flags & bits) == bits || VKnode::SetFlags(model, node, flags | bits);
}

// The bits on the class and all its subs.
void OrSetWithSubs(Handle model, NodeId linkClass, uint32_t bits) {
  if (bits == 0) return;
  OrSet(model, linkClass, bits);
  std::vector<NodeId> subs;
  VKnet::GetAllSubs(subs, linkClass, model);
  for (NodeId s : subs) OrSet(model, s, bits);
}

void SetCachedLast(NodeCache& cache, NodeId node, bool out, LinkId link) {
  if (out) {
    VKcache::SetLastSubclassOut(cache, node, link);
  } else {
    VKcache::SetLastSubclassIn(cache, node, link);
  }
}

// False means the cache has no answer. True with link 0 is an answer of its own: no isSubclassOf
// link leads the list.
bool GetCachedLast(NodeCache& cache, NodeId node, bool out, LinkId& link) {
  return out ? VKcache::GetLastSubclassOut(cache, node, link) : VKcache::GetLastSubclassIn(cache, node, link);
}

// ------------------------------------------------------------ link lists

// The remembered ends of the model's lists (TransitCache::listEnds):
// nullptr for a model without its store, and for short-term nodes, whose
// lists are short and whose store is emptied wholesale.
FlatMap<LinkId>* ListEnds(ModelRecord& m, NodeId node) {
  if (m.transit == nullptr || VKshortterm::IsShortTerm(node)) return nullptr;
  return &m.transit->listEnds;
}
// One key for each list of a node: the id moves up by one bit and the lowest bit tells the
// direction. Node 5 gives 11 for its outgoing list and 10 for its incoming one. Widening before
// the shift keeps the top bit of the id.
uint64_t EndKey(NodeId node, bool out) { return (static_cast<uint64_t>(node) << 1) | (out ? 1 : 0); }

// The remembered last link of the node's list, when it still is: a live
// link of that end with no link after it, and not `link` itself (a record
// being entered, which may reuse a freed one); its record into r. A check
// that fails sets no error.
bool RememberedEnd(ModelRecord& m, NodeId node, bool out, LinkId link, LinkId& last, LinkRecord& r) {
  FlatMap<LinkId>* ends = ListEnds(m, node);
  const LinkId* known = ends != nullptr ? ends->Find(EndKey(node, out)) : nullptr;
  if (known == nullptr) return false;
  last = *known;
  NodeRecord n;
  // A remembered 0 stands for an empty list and is checked against the node's first word. Any
  // other value is checked against the link's own record, which must end the list and still belong
  // to this node.
  const bool sound = last == 0 ? ReadNode(m, node, n) && FirstWord(n, out) == 0
                               : last != link && VKdbase::TryGetLink(m.database, last, r) && NextWord(r, out) == 0 &&
                                     (out ? r.tail : r.head) == node;
  // A stale entry is dropped, so the caller falls back to a walk, which may store a fresh one.
  if (!sound) ends->Erase(EndKey(node, out));
  return sound;
}

// The assignment after Insert makes the entry hold the new end even when the key was there before.
void Remember(ModelRecord& m, NodeId node, bool out, LinkId last) {
  if (FlatMap<LinkId>* ends = ListEnds(m, node)) ends->Insert(EndKey(node, out), last).first[0] = last;
}

void ForgetEnd(ModelRecord& m, NodeId node, bool out) {
  if (FlatMap<LinkId>* ends = ListEnds(m, node)) ends->Erase(EndKey(node, out));
}

// A remembered list has a new last link.
void MoveEnd(ModelRecord& m, NodeId node, bool out, LinkId last) {
  // Changes an existing entry and adds none. An unknown end has to stay unknown, because a new
  // last link alone does not show that the whole list is in class order, and FindPlace relies on
  // that.
  FlatMap<LinkId>* ends = ListEnds(m, node);
  if (LinkId* known = ends != nullptr ? ends->Find(EndKey(node, out)) : nullptr) *known = last;
}

// The last isSubclassOf link at the front of a list as the node cache
// remembers it, asked for once.
struct CachedLast {
  // An object of this type serves one node and one direction, since neither is part of the stored
  // answer. A miss is noted as asked too, so EnterList can use after the splice what FindPlace
  // learned before it without a second query.
  bool asked = false;
  bool known = false;
  LinkId last = 0;
  bool Get(NodeCache& cache, NodeId node, bool out) {
    if (!asked) known = GetCachedLast(cache, node, out, last);
    asked = true;
    return known;
  }
};

// Where a link goes in a list: behind pred (0: at the front), whose record
// is predRecord when `havePred`.
struct Place {
  LinkId pred = 0;
  LinkRecord predRecord;
  // False with a nonzero pred means the place came from the node cache alone; Splice then reads
  // the record itself.
  bool havePred = false;
};

// Where a link of the key goes in the node's list. Within its class it
// goes last, or first with `front`; with a position link, in front of that
// link unless a greater class comes first.
// Cost: one link read per link passed; an isSubclassOf link goes straight
// behind the last one once that is remembered, and a link of a class not
// below the last link's goes straight behind that once a walk has seen the
// whole list in class order.
bool FindPlace(ModelRecord& m, NodeId node, uint32_t key, bool out, bool front, LinkId position, LinkId link,
               CachedLast& cached, Place& place) {
  place = Place();
  NodeCache& cache = *m.cache;
  // An isSubclassOf link without a position can skip the walk in two cases. With `front` it simply
  // becomes the first link; with a cached answer it goes behind the cached last one, where 0 means
  // the front of the list.
  if (key == 0 && position == 0) {
    if (front) return true;
    if (cached.Get(cache, node, out)) {
      place.pred = cached.last;
      return true;
    }
  }
  LinkRecord r;
  // A link placed first in its class or by hand may stop anywhere in the list, so such a call
  // neither uses nor records the remembered end.
  const bool toEnd = !front && position == 0;
  LinkId end = 0;
  if (toEnd && RememberedEnd(m, node, out, link, end, r)) {
    // The list is in class order: when the last link's class does not
    // come after the key, no link's does, and the walk would end there.
    NodeId c;
    // The list is empty, and the default place at the front is already right.
    if (end == 0) return true;
    if (!ClassOf(m, r, c)) return false;
    // With a last link of class 40, keys 40 and 90 go straight behind it, while key 25 falls
    // through to the walk below.
    if (SortKey(m, c) <= key) {
      place.pred = end;
      place.predRecord = r;
      place.havePred = true;
      return true;
    }
  }
  NodeRecord n;
  if (!ReadNode(m, node, n)) return false;
  LinkId current = FirstWord(n, out);
  // Links of a user class need not pass the leading isSubclassOf links one
  // by one when the last of them is known.
  if (key != 0 && position == 0 && cached.Get(cache, node, out) && cached.last != 0) {
    if (!ReadRaw(m, cached.last, r)) return false;
    // The walk starts behind this link, which is already entered as pred. If nothing follows it,
    // or the next class is greater, the new link therefore lands directly behind the isSubclassOf
    // links.
    place.pred = cached.last;
    place.predRecord = r;
    place.havePred = true;
    current = NextWord(r, out);
  }
  // previousKey starts at 0, the key of isSubclassOf, so the links skipped above count as being in
  // order.
  uint32_t steps = 0, previousKey = 0;
  bool ordered = true;
  for (const uint32_t limit = WalkLimit(m); current != 0; ++steps) {
    if (steps > limit) return DamagedList(m, node);
    // Stops in front of the position link, with pred naming the one before it. EnterLists offers
    // the same position to both lists of a link; in a list that does not hold it, the walk ends by
    // class order instead.
    if (current == position) break;
    NodeId c;
    if (!ReadRaw(m, current, r) || !ClassOf(m, r, c)) return false;
    uint32_t k = SortKey(m, c);
    // For keys 0, 12, 12, 30 and a new key 12, the walk passes both 12s and stops at 30, so the
    // link goes behind the second 12. With `front` it stops at the first 12 and goes behind the 0.
    if (k > key || (front && k == key)) break;
    // One step down in the keys is enough to keep the end from being remembered, because the
    // shortcut above compares with the last link alone and would misplace links in an unordered
    // list.
    ordered = ordered && k >= previousKey;
    previousKey = k;
    place.pred = current;
    place.predRecord = r;
    place.havePred = true;
    current = NextWord(r, out);
  }
  // A walk that saw the whole list in class order (from the leading
  // isSubclassOf links on) remembers where it ends.
  if (toEnd && current == 0 && ordered) Remember(m, node, out, place.pred);
  return true;
}

// Checked builds: the node's list leads from pred (0: the node itself) to
// `to`, read back through the cache after a change of the list.
[[maybe_unused]] bool LeadsTo(ModelRecord& m, NodeId node, LinkId pred, bool out, LinkId to) {
  if (pred == 0) {
    NodeRecord n;
    return ReadNode(m, node, n) && FirstWord(n, out) == to;
  }
  LinkRecord r;
  return ReadRaw(m, pred, r) && NextWord(r, out) == to;
}

// Links the link into the node's list at its place; `last`: nothing
// follows it there.
bool Splice(ModelRecord& m, NodeId node, LinkId link, const Place& place, bool out, bool& last) {
  // LinkViews is told before the first write, so it is told even when a later step fails.
  LinkViews::Forget(m.handle, node);
  LinkRecord l;
  if (!ReadRaw(m, link, l)) return false;
  if (place.pred == 0) {
    NodeRecord n;
    if (!ReadNode(m, node, n)) return false;
    // The new link gets its successor and is written before the node points to it. In the other
    // order a failed second write would leave a list that leads to a link without its
    // continuation.
    NextWord(l, out) = FirstWord(n, out);
    last = NextWord(l, out) == 0;
    if (!WriteRaw(m, link, l)) return false;
    FirstWord(n, out) = link;
    if (!WriteNode(m, node, n)) return false;
    VARN_CHECK(LeadsTo(m, node, 0, out, link) && LeadsTo(m, node, link, out, NextWord(l, out)));
    return true;
  }
  LinkRecord p;
  if (place.havePred) {
    // Saves a second read of pred. The copy is changed and written back whole below, so it must
    // equal the record as last stored.
    p = place.predRecord;
  } else if (!ReadRaw(m, place.pred, p)) {
    return false;
  }
  // Same order as at the front: the new link points onward first, and only then does pred point to
  // it.
  NextWord(l, out) = NextWord(p, out);
  last = NextWord(l, out) == 0;
  if (!WriteRaw(m, link, l)) return false;
  NextWord(p, out) = link;
  if (!WriteRaw(m, place.pred, p)) return false;
  VARN_CHECK(LeadsTo(m, node, place.pred, out, link) && LeadsTo(m, node, link, out, NextWord(l, out)));
  return true;
}

// Finds the place, splices the link in, and then brings both shortcuts up to date: the remembered
// end of the list and the cached last isSubclassOf link. Key 0 stands for isSubclassOf here, as
// SortKey gives it.
bool EnterList(ModelRecord& m, NodeId node, LinkId link, NodeId linkClass, bool out, bool front,
               LinkId position) {
  uint32_t key = SortKey(m, linkClass);
  NodeCache& cache = *m.cache;
  CachedLast cached;
  Place place;
  bool becameLast = false;
  if (!FindPlace(m, node, key, out, front, position, link, cached, place) ||
      !Splice(m, node, link, place, out, becameLast)) {
    return false;
  }
  // A link placed by hand may leave class order; any other keeps it.
  if (position != 0) {
    ForgetEnd(m, node, out);
  } else if (becameLast) {
    MoveEnd(m, node, out, link);
  }
  if (position != 0) {
    // Placed by hand: the leading isSubclassOf links are found again.
    SetCachedLast(cache, node, out, VKcache::kUnknown);
  } else if (key == 0 && (!front || (cached.Get(cache, node, out) && cached.last == 0))) {
    // A class collects its subs in its incoming list: the node gets a cache
    // entry, so that the next sub is entered without walking the others.
    if (!cached.Get(cache, node, out) && !out) VKcache::GetBases(cache, node);
    // A link entered behind its class, or in front of a list whose cached last was 0, is now the
    // last of the leading isSubclassOf links. One entered in front of others is not, so the cached
    // value stays as it is.
    SetCachedLast(cache, node, out, link);
  }
  return true;
}

// Takes the link out of the node's list; its own next word becomes 0.
bool LeaveList(ModelRecord& m, NodeId node, LinkId link, bool out, bool subclassLink) {
  // The lists are singly linked, so taking out any link but the first means walking from the front
  // to find the one before it.
  LinkViews::Forget(m.handle, node);
  NodeRecord n;
  LinkRecord l;
  if (!ReadNode(m, node, n) || !ReadRaw(m, link, l)) return false;
  LinkId next = NextWord(l, out);
  LinkId before = 0;  // the link in front of it, 0 when it is the first
  bool found = FirstWord(n, out) == link;
  if (found) {
    FirstWord(n, out) = next;
    if (!WriteNode(m, node, n)) return false;
  } else {
    LinkRecord r;
    LinkId current = FirstWord(n, out);
    for (uint32_t steps = 0, limit = WalkLimit(m); current != 0; ++steps) {
      if (steps > limit) return DamagedList(m, node);
      if (!ReadRaw(m, current, r)) return false;
      if (NextWord(r, out) == link) {
        NextWord(r, out) = next;
        if (!WriteRaw(m, current, r)) return false;
        before = current;
        found = true;
        break;
      }
      current = NextWord(r, out);
    }
  }
  // Not finding the link is no error here: the remembered end is dropped as doubtful, and the
  // link's own next word is still cleared below.
  if (!found) {
    ForgetEnd(m, node, out);
  } else if (next == 0) {
    // When the link was the only one, before is 0, which is how RememberedEnd expects an empty
    // list to be recorded.
    MoveEnd(m, node, out, before);
  }
  if (!ReadRaw(m, link, l)) return false;
  NextWord(l, out) = 0;
  if (!WriteRaw(m, link, l)) return false;
  // The link taken out may be the cached last one, so the cache is set to unknown instead of
  // keeping an id that no longer leads on in this list.
  if (subclassLink) SetCachedLast(*m.cache, node, out, VKcache::kUnknown);
  return true;
}

// A short-term link is in the lists of its short-term ends only.
bool InTailList(const LinkRecord& r) { return !(r.flags & kShortTerm) || VKshortterm::IsShortTerm(r.tail); }
// A link from a short-term tail to a stored head is thus in the tail's outgoing list, but a walk
// of the head's incoming list does not meet it.
bool InHeadList(const LinkRecord& r) { return !(r.flags & kShortTerm) || VKshortterm::IsShortTerm(r.head); }

// Asks for the remembered last links of the link's two lists, read next.
void FetchEnds(ModelRecord& m, const LinkRecord& r) {
  for (bool out : {true, false}) {
    const NodeId node = out ? r.tail : r.head;
    FlatMap<LinkId>* ends = ListEnds(m, node);
    const LinkId* known = ends != nullptr ? ends->Find(EndKey(node, out)) : nullptr;
    // A remembered 0 is an empty list with no link to ask for. The fetch is there for speed;
    // EnterLists reads the records itself.
    if (known != nullptr && *known != 0) VKdbase::FetchLink(m.database, *known);
  }
}

// The record must already be stored, since its ends, flags and class are read back from it by id.
bool EnterLists(ModelRecord& m, LinkId link, LinkId position) {
  LinkRecord r;
  NodeId c;
  if (!ReadRaw(m, link, r) || !ClassOf(m, r, c)) return false;
  FetchEnds(m, r);
  // Going first in its class spares an isSubclassOf link the walk altogether, and spares any other
  // link the part of the walk over its own class.
  bool front = options.fastLinking || (r.flags & kShortTerm);
  if (InTailList(r) && !EnterList(m, r.tail, link, c, true, front, position)) return false;
  if (InHeadList(r) && !EnterList(m, r.head, link, c, false, front, position)) return false;
  return true;
}

// Uses the same two tests as EnterLists to choose the lists, so the link's ends and flags must not
// have changed since it was entered.
bool LeaveLists(ModelRecord& m, LinkId link) {
  LinkRecord r;
  NodeId c;
  if (!ReadRaw(m, link, r) || !ClassOf(m, r, c)) return false;
  bool subclassLink = c == IsA(m);
  if (InTailList(r) && !LeaveList(m, r.tail, link, true, subclassLink)) return false;
  if (InHeadList(r) && !LeaveList(m, r.head, link, false, subclassLink)) return false;
  return true;
}

// The links of the node's list (ids only: deleting one may delete others).
bool CollectList(ModelRecord& m, NodeId node, bool out, std::vector<LinkId>& links) {
  // Appends to what the vector already holds; on failure the ids read so far stay in it.
  NodeRecord n;
  if (!ReadNode(m, node, n)) return false;
  LinkRecord r;
  LinkId current = FirstWord(n, out);
  for (uint32_t steps = 0, limit = WalkLimit(m); current != 0; ++steps) {
    if (steps > limit) return DamagedList(m, node);
    if (!ReadRaw(m, current, r)) return false;
    links.push_back(current);
    current = NextWord(r, out);
  }
  return true;
}

// ---------------------------------------------------------------- making

NodeId CreateNode(Handle model, NodeId base, std::string_view name, ClientRecord* client) {
  return hooks.createNode != nullptr ? hooks.createNode(model, base, name, client)
                                     : VKnode::NewNamed(model, base, name);
}

// Without a hook the client and `checks` have no effect and the link goes straight to AddLink.
// Code that must not depend on the hook, such as Creation::Parent, calls AddLink itself.
bool CreateLink(LinkId& link, NodeId head, NodeId tail, NodeId qualifier, NodeId linkClass, Handle model,
                ClientRecord* client, bool checks) {
  if (hooks.createLink != nullptr) {
    return hooks.createLink(link, head, tail, qualifier, linkClass, model, client, checks);
  }
  return AddLink(link, head, tail, qualifier, linkClass, model);
}

// Runs in four steps: read and test the ends, class and qualifier; store the record; enter the
// lists; set the derived marks and drop stale caches. The refusals come before the record is
// stored. A mark that cannot be set makes the result false but does not take the link out again.
bool MakeLink(LinkId& link, NodeId head, NodeId tail, NodeId qualifier, NodeId linkClass, Handle model,
              LinkId position) {
  link = 0;
  ModelRecord* m = VKmodel::Use(model, "VKbasic.AddLink");
  if (m == nullptr) return false;
  // The two ends and where their lists end are all asked for at once (a
  // large model has each in a different place).
  VKdbase::FetchNode(m->database, tail);
  VKdbase::FetchNode(m->database, head);
  for (bool out : {true, false}) {
    const NodeId node = out ? tail : head;
    if (FlatMap<LinkId>* ends = ListEnds(*m, node)) ends->Prefetch(EndKey(node, out));
  }
  NodeRecord t, h;
  if (!ReadNode(*m, tail, t) || !ReadNode(*m, head, h)) return false;
  if (linkClass == 0) {
    Basics::SetError(-151, "VKbasic.AddLink");
    return false;
  }
  NodeRecord c, q;
  if (!ReadNode(*m, linkClass, c) || (qualifier != 0 && !ReadNode(*m, qualifier, q))) return false;
  // A missing qualifier counts as flags 0, which leaves just the bits CombineLinkFlags takes from
  // the class alone, such as cardinality and actor.
  uint32_t flags = CombineLinkFlags(qualifier != 0 ? q.flags : 0, c.flags);
  // One short-term end makes the link short-term, and InTailList or InHeadList then keeps it out
  // of the list of an end that is not itself a short-term node.
  if (VKshortterm::IsShortTerm(tail) || VKshortterm::IsShortTerm(head) || ((t.flags | h.flags) & kShortTerm)) {
    flags |= kShortTerm;
  }
  const bool subclassLink = linkClass == IsA(*m);
  uint32_t valueBits = 0;
  // On a head with a base list these bits are part of the marker and do not name a value type, so
  // nothing is handed down from it.
  if (subclassLink && !VKdbase::HasBaseList(h.flags)) {
    valueBits = h.flags & kValueTypeBits;
    // An integer class that is also real or time would carry the marker of
    // a node with several bases, and its class word would be taken for a
    // base-list record.
    uint32_t combined = (t.flags | valueBits) & kValueTypeBits;
    // A kReal tail put below a kInteger head is refused, while kReal with kTime passes because the
    // marker needs kInteger. A tail that is a value or has a base list is not tested.
    if (!(t.flags & kValue) && !VKdbase::HasBaseList(t.flags) && (combined & kInteger) &&
        (combined & (kReal | kTime))) {
      VKnode::SetErrorNode(-157, model, tail);
      return false;
    }
  }
  // The record comes first because EnterLists reads it back by its id.
  if (!VKrelation::AddLink(link, head, tail, qualifier, linkClass, flags, model)) return false;
  if (!EnterLists(*m, link, position)) return false;

  // Derived marks.
  NodeCache& cache = *m->cache;
  bool ok = true;
  if (subclassLink) {
    // The tail has a new super, so both the cached supers and the transit answers built on them
    // are out of date.
    VKcache::ClearSupers(cache, tail);
    VKtransit::ForgetSupers(tail, model);
    uint32_t bits = valueBits;
    if (h.flags & kEnumerator) bits |= kEnumerator | kComputed;
    // `&& ok` stands last so that each remaining mark is still tried after one has failed.
    ok = OrSet(model, tail, bits) && ok;
    // A link class with a new parent can now answer searches made through that parent, from any
    // node. Forgetting the tail's own supers is not enough, so the whole model's answers go.
    if (t.flags & VKnode::kLinkClass) VKtransit::ClearModel(model);
  }
  if (linkClass == m->system.nodes[kTransits]) VKtransit::ClearModel(model);
  if (flags & kActor) {
    ok = OrSet(model, tail, kActorSource) && ok;
    ok = OrSet(model, head, kComputed) && ok;
  }
  if (qualifier != 0 && (qualifier == m->system.nodes[kFact] || qualifier == m->system.nodes[kScheme])) {
    ok = OrSet(model, tail, VKnode::kFact) && ok;
  }
  if (flags & kSanctioning) {
    ok = OrSet(model, tail, kSanctioned) && ok;
    // The link has kInverse only if qualifier and class both have it; then the head counts as
    // sanctioned as well as the tail.
    if (flags & kInverse) ok = OrSet(model, head, kSanctioned) && ok;
  }
  return ok;
}

// ------------------------------------------------------------ link classes

uint32_t WithCardinality(uint32_t flags, int cardinality) {
  // Any number other than 1 clears the bit, so cardinalities 0 and 5 give the same flags.
  return cardinality == 1 ? flags | kCardinalityOne : flags & ~kCardinalityOne;
}

bool NameUsed(ModelRecord& m, std::string_view name) {
  // A model without a name index cannot be asked, and its names count as free. The error is set
  // here, so a caller just returns false.
  if (!m.names || VKbtree::Find(*m.names, name, 0) == 0) return false;
  Basics::SetError(-153, name);
  return true;
}

bool IsTransitiveParent(const ModelRecord& m, NodeId parent) {
  return parent == m.system.nodes[kTransitiveLinkClass] || parent == m.system.nodes[kStrictTransitiveLinkClass];
}

// The transitivity bits a class gets from the parent transitiveLinkClass or
// strictTransitiveLinkClass.
void TransitivityFrom(ModelRecord& m, NodeId parent, NodeId linkClass) {
  Handle model = m.handle;
  if (parent == m.system.nodes[kStrictTransitiveLinkClass]) {
    // Both bits are set because other tests look for kTransitive alone.
    OrSet(model, linkClass, kTransitive | kTransitiveStrict);
  } else if (parent == m.system.nodes[kTransitiveLinkClass] && !(VKnode::Flags(model, linkClass) & kTransitive)) {
    OrSet(model, linkClass, kTransitive);
  }
}

// ------------------------------------------------------------ system nodes

struct Creation {
  ModelRecord& m;
  ClientRecord* client;
  // Carries the outcome through the long sequence in NewSystemNodes. After the first failure the
  // later steps do no work, so the sequence needs no test after each call, and the error text of
  // the failing step is still there at the end.
  bool ok = true;

  Handle Model() const { return m.handle; }
  // The id goes into the system table at once, because Parent and IsA read it from there. After a
  // failure the slot receives 0.
  NodeId Node(int index, uint32_t flags) {
    NodeId n = ok ? VKnode::New(Model(), flags) : 0;
    m.system.nodes[index] = n;
    ok = ok && n != 0;
    return n;
  }
  void Class(NodeId node, NodeId classNode) { ok = ok && VKnode::SetClass(Model(), node, classNode); }
  // Needs kSystemDefinition and kIsSubclassOf in the table already: with a class of 0, MakeLink
  // refuses the link with error -151.
  void Parent(NodeId sub, NodeId super) {
    LinkId link;
    ok = ok && AddLink(link, super, sub, m.system.nodes[kSystemDefinition], IsA(m), Model());
  }
  void Name(NodeId node, std::string_view name) { ok = ok && VKnode::SetName(Model(), node, name); }
  NodeId Named(NodeId base, std::string_view name, uint32_t bits) {
    NodeId n = ok ? CreateNode(Model(), base, name, client) : 0;
    ok = ok && n != 0 && OrSet(Model(), n, bits);
    return n;
  }
  NodeId LinkClass(std::string_view name, NodeId parent, uint32_t bits) {
    NodeId n = 0;
    ok = ok && NewLinkClass(n, "", name, 0, 0, parent, Model(), client) && OrSet(Model(), n, bits);
    return n;
  }
};

}  // namespace

// The reference leads to the single module-wide object, so a change made through it holds for
// later calls until it is set back.
Options& CurrentOptions() { return options; }
void InstallHooks(const Hooks& installed) { hooks = installed; }
const Hooks& CurrentHooks() { return hooks; }
bool MayWrite(const ClientRecord* client, Handle model) {
  return hooks.mayWrite == nullptr || hooks.mayWrite(client, model);
}

void Init() {
  if (initialised) return;
  // Set before the calls below, so that a call coming back here from one of them returns at once.
  initialised = true;
  VKmodel::NetworkHooks net;
  net.newSystemNodes = NewSystemNodes;
  net.openSystemNodes = OpenSystemNodes;
  net.newTransit = VKtransit::New;
  // Installed before VKmodel::Init runs, so the network callbacks are in place for anything it
  // starts.
  VKmodel::InstallNetwork(net);
  Basics::InstallNodeNamer(VKnaming::ErrorName);
  VKsearch::Init();
  VKmodel::Init();
}

// q holds the qualifier's flags and c those of the link class. Symmetry, reflexivity and the
// inverse need the bit on both sides; inheritance comes from the qualifier alone, and cardinality,
// transit and actor bits from the class alone.
uint32_t CombineLinkFlags(uint32_t q, uint32_t c) {
  uint32_t flags = 0;
  if (q & kSanctioning) {
    // A sanctioning qualifier ends the matter here: besides kSanctioning, only a shared kInverse
    // and the class's kActor remain, so such links have no transitivity and no cardinality.
    flags = kSanctioning | (q & c & kInverse) | (c & kActor);
    return flags;
  }
  if (q & c & kTransitive) flags |= kTransitive;
  // Strictness is asked of the class, while the qualifier need only be transitive. kTransitive is
  // set along with it, for a class that carries the strict bit alone.
  if ((c & kTransitiveStrict) && (q & kTransitive)) flags |= kTransitive | kTransitiveStrict;
  flags |= q & c & (kSymmetrical | kAntisymmetrical | kReflexive | kIrreflexive | kInverse);
  flags |= q & (kInheritedNormal | kInheritedDefault);
  flags |= c & (kCardinalityOne | kTransitsFrom | kTransitsInto | kActor);
  return flags;
}

uint32_t InheritFlags(uint32_t flags, uint32_t parentFlags) { return flags | (parentFlags & kInheritedProperties); }

// Each word brings its own trailing blank, the last one included, so callers can append directly;
// flags without these bits give an empty string.
std::string PropertyWords(uint32_t flags) {
  std::string words;
  if (flags & kSanctioning) words += "sanctioning ";
  if (flags & kInverse) words += "inverse ";
  if (flags & kReflexive) words += "reflexive ";
  if (flags & kIrreflexive) words += "irreflexive ";
  if (flags & kTransitiveStrict) {
    words += "transitiveStrict ";
  } else if (flags & kTransitive) {
    words += "transitive ";
  }
  if (flags & kSymmetrical) words += "symmetrical ";
  // Antisymmetrical and irreflexive together amount to asymmetrical, so that word is added in
  // front. The word irreflexive has already been written above.
  if (flags & kAntisymmetrical) words += (flags & kIrreflexive) ? "asymmetrical antisymmetrical " : "antisymmetrical ";
  return words;
}

std::string InheritanceWord(uint32_t flags) {
  // The default bit wins when both inheritance bits are set. A sanctioning link without it counts
  // as normal.
  if (flags & kInheritedDefault) return "default";
  if (flags & (kInheritedNormal | kSanctioning)) return "normal";
  return "no";
}

// ------------------------------------------------------------ system nodes

bool NewSystemNodes(Handle model, ClientRecord* client) {
  ModelRecord* m = VKmodel::Use(model, "VKbasic.NewSystemNodes");
  if (m == nullptr) return false;
  SystemNodes& s = m->system;
  // The steps below depend on their order. The nodes must exist before Parent can link them, and
  // the links and names must work before Named and LinkClass, which build on both, can be used.
  Creation c{*m, client};
  // 1. The nodes that everything else stands on.
  NodeId top = c.Node(kTopNode, kSystem);
  NodeId nodeClass = c.Node(kTopNodeClass, kSystem);
  NodeId linkClass = c.Node(kTopLinkClass, kSystem);
  NodeId qualifier = c.Node(kTopQualifier, kSystem);
  static constexpr struct {
    int index;
    uint32_t flags;
  } kPropertyClasses[] = {
      {kTransitiveLinkClass, 0x80000102},     {kReflexiveLinkClass, 0x80004002},
      {kIrreflexiveLinkClass, 0x80000802},    {kAntiSymmetricalLinkClass, 0x80000402},
      {kSymmetricalLinkClass, 0x80002002},    {kStrictTransitiveLinkClass, 0x80000302},
      {kASymmetricalLinkClass, 0x80000C02},
  };
  for (const auto& p : kPropertyClasses) {
    NodeId n = c.Node(p.index, p.flags);
    c.Class(n, n);  // its own inverse
  }
  c.Node(kIsSubclassOf, 0x80000F02);
  NodeId sanction = c.Node(kSystemSanction, 0x80001084);
  NodeId definition = c.Node(kSystemDefinition, 0x80017F04);
  c.Class(linkClass, linkClass);
  c.Class(sanction, sanction);
  c.Class(definition, sanction);
  // 2. The hierarchy among them.
  c.Parent(nodeClass, top);
  c.Parent(linkClass, top);
  // Relies on the five constants from kTransitiveLinkClass to kSymmetricalLinkClass being
  // consecutive. The strict and asymmetrical classes are left out because they get narrower
  // parents below.
  for (int i = kTransitiveLinkClass; i <= kSymmetricalLinkClass; ++i) c.Parent(s.nodes[i], linkClass);
  c.Parent(s.nodes[kStrictTransitiveLinkClass], s.nodes[kTransitiveLinkClass]);
  c.Parent(s.nodes[kASymmetricalLinkClass], s.nodes[kAntiSymmetricalLinkClass]);
  // A second parent, since asymmetrical means antisymmetrical and irreflexive at once.
  // isSubclassOf also gets two below: asymmetrical and strictly transitive.
  c.Parent(s.nodes[kASymmetricalLinkClass], s.nodes[kIrreflexiveLinkClass]);
  c.Parent(s.nodes[kIsSubclassOf], s.nodes[kASymmetricalLinkClass]);
  c.Parent(s.nodes[kIsSubclassOf], s.nodes[kStrictTransitiveLinkClass]);
  c.Parent(qualifier, top);
  c.Parent(sanction, qualifier);
  c.Parent(definition, sanction);
  // 3. Their names.
  for (int i : {kTopNode, kTopNodeClass, kTopLinkClass, kSymmetricalLinkClass, kTransitiveLinkClass,
                kAntiSymmetricalLinkClass, kIrreflexiveLinkClass, kReflexiveLinkClass,
                kStrictTransitiveLinkClass, kASymmetricalLinkClass, kIsSubclassOf, kTopQualifier,
                kSystemSanction, kSystemDefinition}) {
    c.Name(s.nodes[i], kSystemNames[i]);
  }
  // 4. Namespaces and external models.
  s.nodes[kTopNameSpace] = c.Named(nodeClass, kSystemNames[kTopNameSpace], kSystem);
  s.nodes[kTopExternal] = c.Named(nodeClass, kSystemNames[kTopExternal], kSystem);
  // 5. Transits.
  s.nodes[kTransits] = c.LinkClass(kSystemNames[kTransits], s.nodes[kAntiSymmetricalLinkClass], kSystem);
  // 6. Value classes.
  NodeId values = s.nodes[kTopValueClass] = c.Named(nodeClass, kSystemNames[kTopValueClass], kSystem);
  // The type bits set here reach later subclasses through MakeLink, which copies them from head to
  // tail. topText hands down kReal by the same path.
  s.nodes[kTopTime] = c.Named(values, kSystemNames[kTopTime], kSystem | kTime);
  s.nodes[kTopReal] = c.Named(values, kSystemNames[kTopReal], kSystem | kReal);
  s.nodes[kTopInteger] = c.Named(values, kSystemNames[kTopInteger], kSystem | kInteger);
  s.nodes[kTopEnumerator] = c.Named(values, kSystemNames[kTopEnumerator], kSystem | kEnumerator);
  // topBoolean and its two values get no slot in the system table, so OpenSystemNodes neither
  // looks for them nor fails without them.
  NodeId boolean = c.Named(values, "topBoolean", kSystem);
  c.Named(boolean, "true", kSystem);
  c.Named(boolean, "false", kSystem);
  s.nodes[kTopText] = c.Named(values, kSystemNames[kTopText], kSystem | kReal);
  // 7. Actors.
  NodeId actor = c.LinkClass("topActor", linkClass, kSystem | kActor);
  for (int i : {kInitial, kMultiplier, kDivisor, kAddition, kSubtraction}) {
    s.nodes[i] = c.LinkClass(kSystemNames[i], actor, kSystem | kActor);
  }
  s.nodes[kFuzzify] = c.LinkClass(kSystemNames[kFuzzify], actor, kSystem);
  // 8. The qualifiers of schemes and facts.
  if (c.ok) s.nodes[kScheme] = VKnode::Declare(model, sanction, kSystemNames[kScheme], 0x80000880, client);
  // _fact is declared below _scheme and therefore needs that node first.
  if (c.ok && s.nodes[kScheme] != 0) {
    s.nodes[kFact] = VKnode::Declare(model, s.nodes[kScheme], kSystemNames[kFact], 0x80010800, client);
  }
  if (c.ok && s.nodes[kScheme] != 0 && s.nodes[kFact] != 0) return true;
  // The failing step's text is copied before SetError replaces it, and becomes the detail of error
  // -2.
  std::string what(Basics::ErrorText());
  Basics::SetError(-2, what.empty() ? "VKbasic.NewSystemNodes" : what);
  return false;
}

bool OpenSystemNodes(Handle model, bool& readOnly) {
  readOnly = false;
  ModelRecord* m = VKmodel::Use(model, "VKbasic.OpenSystemNodes");
  if (m == nullptr) return false;
  if (!m->names) return false;
  NameIndex& names = *m->names;
  auto find = [&](std::string_view name) {
    NodeId n = VKbtree::Find(names, name, 0);
    // A name with a leading underscore is also tried without it, so "_fact" is satisfied by a node
    // named "fact" when the first search finds nothing.
    if (n == 0 && name.size() > 1 && name[0] == '_') n = VKbtree::Find(names, name.substr(1), 0);
    return n;
  };
  static constexpr int kOrder[] = {
      kTopNode, kTopNodeClass, kTopValueClass, kTopLinkClass, kTopTime, kTopText, kTopReal, kTopInteger,
      kTopEnumerator, kTopNameSpace, kTransitiveLinkClass, kReflexiveLinkClass, kIrreflexiveLinkClass,
      kAntiSymmetricalLinkClass, kSymmetricalLinkClass, kStrictTransitiveLinkClass,
      kASymmetricalLinkClass, kIsSubclassOf, kTransits, kTopQualifier, kSystemSanction,
      kSystemDefinition, kScheme, kFact, kTopExternal, kInitial, kAddition, kSubtraction, kMultiplier,
      kDivisor, kFuzzify};
  for (int index : kOrder) {
    NodeId n = find(kSystemNames[index]);
    if (n == 0 && index == kTopNameSpace) {
      // Older models call it topLanguage; it gets the new name too where
      // the model may be changed.
      n = find("topLanguage");
      if (n != 0 && !VKnode::AddText(model, n, kSystemNames[kTopNameSpace], 0)) {
        // Error -55 is let pass and cleared, because the node itself was found and can be used
        // under its old name. Any other error ends the opening.
        if (Basics::ErrorCode() != -55) return false;
        Basics::ClearError();
      }
    }
    if (n == 0 && index == kTransits) {
      // Older models still name transits "limitedTransits": read only.
      n = find("limitedTransits");
      if (n != 0) readOnly = true;
    }
    if (n == 0) {
      // The first node that cannot be found ends the loop and is named in the error; slots filled
      // before it keep their ids.
      Basics::SetError(-58, kSystemNames[index]);
      return false;
    }
    m->system.nodes[index] = n;
  }
  return true;
}

// Looks below topExternal and appends to the list. A sub with a dot in its name is taken itself,
// and any other is treated as a group whose subs are taken: "a.b" enters the list, while "a"
// contributes what lies under it.
bool CollectNameSpaces(Handle model, std::vector<NodeId>& list) {
  std::vector<NodeId> externals;
  if (!VKrelation::GetSubs(externals, VKmodel::SystemNode(model, kTopExternal), model)) return false;
  std::string name;
  for (NodeId e : externals) {
    VKnode::WriteKindOrName(name, 0, e, model);
    if (name.find('.') != std::string::npos) {
      list.push_back(e);
    } else if (!VKrelation::GetSubs(list, e, model)) {
      return false;
    }
  }
  return true;
}

// ------------------------------------------------------------------ links

bool AddLink(LinkId& link, NodeId head, NodeId tail, NodeId qualifier, NodeId linkClass, Handle model) {
  return MakeLink(link, head, tail, qualifier, linkClass, model, 0);
}

bool InsertLink(LinkId position, LinkId& link, NodeId head, NodeId tail, NodeId qualifier, NodeId linkClass,
                Handle model) {
  return MakeLink(link, head, tail, qualifier, linkClass, model, position);
}

// The order of the steps matters. Supers and transit answers are dropped while the record still
// names its ends; the lists are left before the cloak goes, as LeaveLists reads the class through
// it; the record is deleted last, since leaving the lists needs its next words.
bool DeleteLink(LinkId link, Handle model) {
  ModelRecord* m = VKmodel::Use(model, "VKbasic.DeleteLink");
  LinkRecord r;
  NodeId c;
  if (m == nullptr || !ReadRaw(*m, link, r) || !ClassOf(*m, r, c)) return false;
  if (c == IsA(*m)) {
    VKcache::RemoveSuper(*m->cache, r.tail, r.head);
    VKtransit::ForgetSupers(r.tail, model);
    if (VKnode::Flags(model, r.tail) & VKnode::kLinkClass) VKtransit::ClearModel(model);
  }
  // Answers that chained through a transit, or through a link class's old
  // parent, are gone with the link.
  if (c == m->system.nodes[kTransits]) VKtransit::ClearModel(model);
  if (!LeaveLists(*m, link)) return false;
  if ((r.flags & kCloak) && !VKrelation::Uncloak(link, model)) return false;
  return VKrelation::DeleteLinkRecord(link, model);
}

// Takes the link out and enters it with position 0, which puts it where its present class belongs
// and gives up any placement by hand.
bool ResortLink(LinkId link, Handle model) {
  ModelRecord* m = VKmodel::Use(model, "VKbasic.ResortLink");
  return m != nullptr && LeaveLists(*m, link) && EnterLists(*m, link, 0);
}

bool MoveLink(LinkId position, LinkId link, Handle model) {
  ModelRecord* m = VKmodel::Use(model, "VKbasic.MoveLink");
  if (m == nullptr) return false;
  // Without this test the link would be taken out and then sought as its own position, which the
  // walk could not find, so it would end up at its class's place instead of staying put.
  if (position == link) return true;
  return LeaveLists(*m, link) && EnterLists(*m, link, position);
}

// Deletes the node too, and before it the subs that would be left without a super. With B and C
// below A, and C also below D, deleting A removes B and then A, while C stays and loses one link.
bool DeleteNodeLinks(NodeId node, Handle model) {
  ModelRecord* m = VKmodel::Use(model, "VKbasic.DeleteNodeLinks");
  if (m == nullptr) return false;
  NodeRecord n;
  if (!ReadNode(*m, node, n)) return false;
  if (n.flags & kSystem) {
    VKnode::SetErrorNode(-11, model, node);
    return false;
  }
  // Ids collected earlier may be gone when their turn comes, since one deletion can take others
  // with it. The test is by position and serves nodes and links alike.
  auto live = [&](uint32_t position) { return VKdbase::IsValidPosition(m->database, position); };
  // Subs that have no other super go first, each with its own such subs:
  // an explicit stack, as hierarchies can be deep.
  struct Frame {
    NodeId node;
    std::vector<NodeId> subs;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back({node, {}});
  if (!VKrelation::GetSubs(stack.back().subs, node, model)) return false;
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next < f.subs.size()) {
      NodeId sub = f.subs[f.next++];
      NodeId super = 0;
      NodeId parent = f.node;
      // A sub is taken along only if it still exists, is no system node, and has the node of this
      // frame as its single super.
      if (live(sub) && !(VKnode::Flags(model, sub) & kSystem) && VKtransit::HasOneSuper(sub, model) &&
          VKnet::FirstSuper(super, sub, model) && super == parent) {
        // The push below may move the stack's storage, so f must not be used after it.
        Frame next{sub, {}};
        if (!VKrelation::GetSubs(next.subs, sub, model)) return false;
        stack.push_back(std::move(next));
      }
      continue;
    }
    // A frame gets here once all its subs have been handled, so a node is deleted after those that
    // depended on it. The id is copied out because pop_back ends the life of f.
    NodeId doomed = f.node;
    stack.pop_back();
    if (!live(doomed)) continue;
    // The links are collected first: deleting a cloaked link deletes its
    // cloak node with the links at it, which may be in these lists too.
    std::vector<LinkId> in, out;
    if (!CollectList(*m, doomed, false, in) || !CollectList(*m, doomed, true, out)) return false;
    for (int side = 0; side < 2; ++side) {
      for (LinkId l : side == 0 ? in : out) {
        LinkRecord r;
        // Besides being live, the link must still have the doomed node at this end: an id freed by
        // an earlier deletion may since have gone to a different link.
        if (!live(l) || !ReadRaw(*m, l, r) || (side == 0 ? r.head : r.tail) != doomed) continue;
        NodeId other = side == 0 ? r.tail : r.head;
        if (!DeleteLink(l, model)) return false;
        if (hooks.rememberNode != nullptr && other != doomed) hooks.rememberNode(model, other);
      }
    }
    if (!VKnode::Delete(model, doomed)) return false;
  }
  return true;
}

// ----------------------------------------------------------- link classes

bool NewLinkClass(NodeId& linkClass, std::string_view inverseName, std::string_view name, int inverseCardinality,
                  int cardinality, NodeId parent, Handle model, ClientRecord* client) {
  linkClass = 0;
  ModelRecord* m = VKmodel::Use(model, "VKbasic.NewLinkClass");
  if (m == nullptr) return false;
  // Both names are tested before any node is made, so a name in use leaves the model unchanged.
  if (NameUsed(*m, name) || (!inverseName.empty() && NameUsed(*m, inverseName))) return false;
  uint32_t parentFlags = VKnode::Flags(model, parent);
  uint32_t flags = VKnode::kLinkClass | (parentFlags & kInheritedProperties);
  // Equal names make the class its own inverse: no second node is created, and its class word
  // points to itself.
  const bool self = !inverseName.empty() && inverseName == name;
  if (!inverseName.empty()) flags |= kInverse;
  NodeId isa = IsA(*m), definition = m->system.nodes[kSystemDefinition];
  NodeId inverse = 0;
  if (!inverseName.empty() && !self) {
    inverse = VKnode::New(model, WithCardinality(flags, inverseCardinality));
    // The inverse goes below the parent's inverse, so the two hierarchies run in parallel. A
    // parent without one serves for both.
    NodeId inverseParent = VKnode::Class(model, parent);
    if (inverseParent == 0) inverseParent = parent;
    LinkId link;
    if (inverse == 0 || !VKnode::SetName(model, inverse, inverseName) ||
        !CreateLink(link, inverseParent, inverse, definition, isa, model, client, false)) {
      return false;
    }
  }
  NodeId c = VKnode::New(model, WithCardinality(flags, cardinality));
  LinkId link;
  if (c == 0 || !VKnode::SetName(model, c, name) || !CreateLink(link, parent, c, definition, isa, model, client, false)) {
    return false;
  }
  // The class words pair the two: each names the other, a class that is its own inverse names
  // itself, and a class without an inverse gets 0.
  if (!VKnode::SetClass(model, c, self ? c : inverse)) return false;
  if (inverse != 0 && !VKnode::SetClass(model, inverse, c)) return false;
  // Filled in once the nodes are linked and paired. Earlier failures leave 0, while a failure of
  // MakeTransitive below returns false with the new class already given.
  linkClass = c;
  bool ok = true;
  if (IsTransitiveParent(*m, parent)) {
    ok = MakeTransitive(c, model, client);
    // Directly below strictTransitiveLinkClass: strictly transitive, as
    // CheckParent makes such a class (the inverse sits there too).
    if (ok && parent == m->system.nodes[kStrictTransitiveLinkClass]) {
      TransitivityFrom(*m, parent, c);
      if (inverse != 0) TransitivityFrom(*m, parent, inverse);
    }
  }
  VKtransit::ClearModel(model);
  return ok;
}

bool CheckParent(NodeId parent, NodeId linkClass, Handle model, ClientRecord* client) {
  ModelRecord* m = VKmodel::Use(model, "VKbasic.CheckParent");
  if (m == nullptr) return false;
  // IsSubclassOf takes the super first, so this asks whether linkClass already lies below p.
  auto already = [&](NodeId p) { return VKnet::IsSubclassOf(p, linkClass, model); };
  // Lying below a transitive parent already is accepted, and just the flags are brought up to
  // date. For any other parent the request is refused with error -200.
  auto redundant = [&](NodeId p) {
    if (IsTransitiveParent(*m, p)) {
      TransitivityFrom(*m, p, linkClass);
      return true;
    }
    VKnode::SetErrorNodes(-200, model, linkClass, p);
    return false;
  };
  if (already(parent)) return redundant(parent);
  uint32_t c = VKnode::Flags(model, linkClass), p = VKnode::Flags(model, parent);
  if (c & kSystem) {
    VKnode::SetErrorNode(-11, model, linkClass);
    return false;
  }
  // Reflexive excludes irreflexive and symmetrical excludes antisymmetrical, tested both ways
  // round because either property may come from the class or from the parent.
  if (((c & kReflexive) && (p & kIrreflexive)) || ((c & kIrreflexive) && (p & kReflexive)) ||
      ((c & kSymmetrical) && (p & kAntisymmetrical)) || ((c & kAntisymmetrical) && (p & kSymmetrical))) {
    VKnode::SetErrorNode(-157, model, linkClass);
    return false;
  }
  // An irreflexive class given an antisymmetrical parent, or the reverse, becomes asymmetrical. It
  // is placed below aSymmetricalLinkClass instead of the parent asked for, and since the parent
  // has changed, the test for an existing place is made again.
  if (((c & kIrreflexive) && (p & kAntisymmetrical)) || ((c & kAntisymmetrical) && (p & kIrreflexive))) {
    parent = m->system.nodes[kASymmetricalLinkClass];
    if (already(parent)) return redundant(parent);
  }
  LinkId link;
  if (!CreateLink(link, parent, linkClass, m->system.nodes[kSystemDefinition], IsA(*m), model, client, true)) {
    return false;
  }
  TransitivityFrom(*m, parent, linkClass);
  return true;
}

bool SetLinkClassParent(NodeId parent, NodeId linkClass, Handle model, ClientRecord* client) {
  ModelRecord* m = VKmodel::Use(model, "VKbasic.SetLinkClassParent");
  if (m == nullptr) return false;
  // Either transitive parent is taken as a request to make the class transitive, which
  // MakeTransitive does by giving the class a transit into itself.
  if (IsTransitiveParent(*m, parent)) return MakeTransitive(linkClass, model, client);
  bool ok = CheckParent(parent, linkClass, model, client);
  if (ok) {
    // The new link alone does not change the flags of classes already below this one, so the
    // parent's properties are added to them here.
    OrSetWithSubs(model, linkClass, VKnode::Flags(model, parent) & kInheritedProperties);
    // If the class has a separate inverse, the parent's inverse becomes that inverse's parent, so
    // both directions keep matching hierarchies.
    NodeId inverse = VKnode::Class(model, linkClass), parentInverse = VKnode::Class(model, parent);
    // A class that is its own inverse has just been given its parent.
    if ((VKnode::Flags(model, linkClass) & kInverse) && inverse != 0 && inverse != linkClass &&
        parentInverse != 0) {
      ok = CheckParent(parentInverse, inverse, model, client);
      if (ok) OrSetWithSubs(model, inverse, VKnode::Flags(model, parentInverse) & kInheritedProperties);
    }
  }
  // Runs after a failure too, as the first half may already have changed the hierarchy.
  VKtransit::ClearModel(model);
  return ok;
}

// --------------------------------------------------------------- transits

bool AddTransit(NodeId head, NodeId tail, Handle model, ClientRecord* client) {
  ModelRecord* m = VKmodel::Use(model, "VKbasic.AddTransit");
  TransitCache* cache = VKmodel::Transit(model);
  if (m == nullptr || cache == nullptr) return false;
  uint32_t tailFlags = VKnode::Flags(model, tail);
  // A transitive tail already covers itself and the classes below it, so a transit into one of
  // those is redundant.
  if ((tailFlags & kTransitive) && (head == tail || VKnet::IsSubclassOf(tail, head, model))) {
    VKnode::SetErrorNodes(-200, model, tail, head);
    return false;
  }
  NodeId found = 0;
  // The answer has to be the tail itself for the pair to count as covered; a different class found
  // is no obstacle.
  if (VKtransit::FindTransit(found, head, tail, *cache) && found == tail) {
    VKnode::SetErrorNodes(-154, model, tail, head);
    return false;
  }
  LinkId link;
  if (!CreateLink(link, head, tail, m->system.nodes[kSystemDefinition], m->system.nodes[kTransits], model,
                  client, true)) {
    return false;
  }
  OrSetWithSubs(model, tail, kTransitsFrom);
  OrSetWithSubs(model, head, kTransitsInto);
  bool ok = true;
  // Tested after the link is made. A tail already below transitiveLinkClass lacks just the flag.
  // Otherwise a transit into itself or into a class below it puts it under
  // strictTransitiveLinkClass, which is how a class passed by MakeTransitive, with head equal to
  // tail, gets its parent.
  if (!(VKnode::Flags(model, tail) & kTransitive)) {
    if (VKnet::IsSubclassOf(m->system.nodes[kTransitiveLinkClass], tail, model)) {
      OrSet(model, tail, kTransitive);
    } else if (head == tail || VKnet::IsSubclassOf(head, tail, model)) {
      ok = CheckParent(m->system.nodes[kStrictTransitiveLinkClass], tail, model, client);
    }
  }
  VKtransit::ClearModel(model);
  return ok;
}

bool MakeTransitive(NodeId linkClass, Handle model, ClientRecord* client) {
  if (!AddTransit(linkClass, linkClass, model, client)) return false;
  // A class without inverse, or its own inverse, is done.
  NodeId inverse = VKnode::Class(model, linkClass);
  if (inverse == 0 || inverse == linkClass) return true;
  // The inverse needs its own transit: when links a to b and b to c chain into a to c, the same
  // chain has to hold read backwards.
  return AddTransit(inverse, inverse, model, client);
}

// ------------------------------------------------------------ link search

bool FindHeads(std::vector<NodeId>& result, const Condition& condition, const NodeSet& target, NodeId qualifier,
               NodeId linkClass, const NodeSet& start, Handle model) {
  // The six Find functions share this call. They differ in the direction, in whether relations are
  // collected, and in the last argument, which is true for paths. The Links and Paths forms take
  // the result as a pointer, which may be null, as in SearchWithOption.
  return VKsearch::Find(VKsearch::kHeads, condition, target, qualifier, linkClass, start, model,
                        &result, nullptr, false);
}

bool FindHeadLinks(std::vector<NodeId>* result, RelationList& relations, const Condition& condition,
                   const NodeSet& target, NodeId qualifier, NodeId linkClass, const NodeSet& start, Handle model) {
  return VKsearch::Find(VKsearch::kHeads, condition, target, qualifier, linkClass, start, model,
                        result, &relations, false);
}

bool FindHeadPaths(std::vector<NodeId>* result, RelationList& relations, const Condition& condition,
                   const NodeSet& target, NodeId qualifier, NodeId linkClass, const NodeSet& start, Handle model) {
  return VKsearch::Find(VKsearch::kHeads, condition, target, qualifier, linkClass, start, model,
                        result, &relations, true);
}

bool FindTails(std::vector<NodeId>& result, const Condition& condition, const NodeSet& target, NodeId qualifier,
               NodeId linkClass, const NodeSet& start, Handle model) {
  return VKsearch::Find(VKsearch::kTails, condition, target, qualifier, linkClass, start, model,
                        &result, nullptr, false);
}

bool FindTailLinks(std::vector<NodeId>* result, RelationList& relations, const Condition& condition,
                   const NodeSet& target, NodeId qualifier, NodeId linkClass, const NodeSet& start, Handle model) {
  return VKsearch::Find(VKsearch::kTails, condition, target, qualifier, linkClass, start, model,
                        result, &relations, false);
}

bool FindTailPaths(std::vector<NodeId>* result, RelationList& relations, const Condition& condition,
                   const NodeSet& target, NodeId qualifier, NodeId linkClass, const NodeSet& start, Handle model) {
  return VKsearch::Find(VKsearch::kTails, condition, target, qualifier, linkClass, start, model,
                        result, &relations, true);
}

bool SearchWithOption(RelationList& relations, bool transitivity, NodeId qualifier, NodeId linkClass, NodeId start,
                      Handle model) {
  // The option is shared by the whole module, so the old value is put back whatever the search
  // returned; no return may be added between the two assignments.
  const bool saved = options.transitivity;
  options.transitivity = transitivity;
  bool found = FindHeadLinks(nullptr, relations, Condition(), NodeSet::None(), qualifier, linkClass,
                             NodeSet::One(start), model);
  options.transitivity = saved;
  return found;
}

bool SearchLinks(NodeId head, NodeId qualifier, NodeId linkClass, NodeId tail, Handle model) {
  return VKsearch::SearchLinks(head, qualifier, linkClass, tail, 0, model);
}

bool SearchLinksIn(NodeId head, NodeId qualifier, NodeId linkClass, NodeId tail, LinkId link, Handle model) {
  // SearchLinks passes 0 for a search not tied to a link, so 0 is refused here before it could
  // widen the question.
  return link != 0 && VKsearch::SearchLinks(head, qualifier, linkClass, tail, link, model);
}

// Keeps a list of classes narrowed to the more special ones. If dog lies below animal, adding dog
// to a list holding animal puts dog in its place, adding animal to a list holding dog changes
// nothing, and an unrelated class is appended.
void AddMostSpecific(std::vector<NodeId>& list, NodeId node, Handle model) {
  if (std::find(list.begin(), list.end(), node) != list.end()) return;
  for (NodeId& member : list) {
    if (VKnet::IsSubclassOf(member, node, model)) {
      member = node;
      return;
    }
  }
  for (NodeId member : list) {
    if (VKnet::IsSubclassOf(node, member, model)) return;
  }
  list.push_back(node);
}

bool HasDefinition(NodeId node, Handle model) {
  ModelRecord* m = VKmodel::Use(model, "VKbasic.HasDefinition");
  if (m == nullptr) return false;
  NodeId defining = 0;
  // Without the text categories no qualifier can match, and the number of supers alone decides.
  if (VKtext::FindCategories(m->texts)) defining = VKtext::CategoryNode(m->texts, VKtext::kDefining);
  const bool inverse = defining != 0 && (VKnode::Flags(model, defining) & kInverse);
  RelationRecord r;
  LinkCursor cursor = VKnet::NewCursor(r, node, model, inverse ? VKnet::kInverseOption : 0);
  int supers = 0;
  while (VKnet::NextOut(r, cursor)) {
    // A single super does not count as a definition; the second isSubclassOf link met does.
    if (r.linkClass == IsA(*m) && ++supers > 1) return true;
    if (defining != 0 && r.qualifier == defining) return true;
  }
  return false;
}

// Searches breadth first from the node upward, so a link on a nearer super is found before one
// farther up. The head stays 0 when nothing fits.
bool FindInheritedLink(NodeId& head, NodeId superClass, NodeId qualifier, NodeId linkClass, NodeId node,
                       Handle model) {
  head = 0;
  std::vector<NodeId> queue{node};
  std::unordered_set<NodeId> seen{node};
  // Runs by index because the queue grows inside the loop, which would invalidate iterators.
  for (size_t i = 0; i < queue.size(); ++i) {
    RelationRecord r;
    LinkCursor cursor = VKnet::NewCursor(r, queue[i], model, VKnet::kSkipOption);
    while (VKnet::NextOut(r, cursor)) {
      if (r.qualifier != qualifier) continue;
      // The link's class may be the one asked for or one below it, whereas the qualifier has to
      // match exactly and the head has to lie below superClass.
      if (r.linkClass != linkClass && !VKnet::IsSubclassOf(linkClass, r.linkClass, model)) continue;
      if (!VKnet::IsSubclassOf(superClass, r.head, model)) continue;
      head = r.head;
      return true;
    }
    std::vector<NodeId> supers;
    VKrelation::GetSupers(supers, queue[i], model);
    for (NodeId s : supers) {
      // A super reached along two paths is queued once, which also ends the search if the
      // hierarchy leads back to a node already visited.
      if (seen.insert(s).second) queue.push_back(s);
    }
  }
  return false;
}

}  // namespace VKbasic
