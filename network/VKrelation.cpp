/*
 * Reads and changes link records through the model's caches, keeps lists of relations with an
 * iterator, answers super and sub questions, and turns links into nodes and back. Reading for
 * callers goes through GetLink, which replaces a cloak node in the class word by the link class;
 * code that writes a record back works on the raw form instead, so the cloak survives. Changes to
 * an existing link first make LinkViews forget what it holds for it, and only then store the
 * record. Entering a new link into its nodes' chains is left to the caller, through SetNextIn and
 * SetNextOut.
 */
#include "network/VKrelation.h"

#include <algorithm>

#include "foundation/Basics.h"
#include "modelstore/VKcache.h"
#include "modelstore/VKdbase.h"
#include "modelstore/VKshortterm.h"
#include "network/LinkViews.h"
#include "network/VKbasic.h"
#include "network/VKnaming.h"
#include "network/VKnet.h"
#include "network/VKnode.h"
#include "network/VKtransit.h"

namespace VKrelation {
namespace {

// The same bit marks a cloaked link in the link's flags and a cloak node in the node's flags, so
// one constant serves both tests.
constexpr uint32_t kCloaked = VKnode::kCloak;

bool ReadRaw(ModelRecord& m, LinkId link, LinkRecord& record) {
  return VKcache::GetLink(*m.cache, link, record);
}

// A cloaked link's class word holds its cloak node; the node's class word
// holds the link class.
bool Resolve(ModelRecord& m, LinkRecord& record) {
  // Only the caller's copy changes, and its cloak flag stays set. Resolving the same copy twice
  // would therefore look up the link class as if it were a cloak node.
  if (!(record.flags & kCloaked)) return true;
  NodeRecord cloak;
  if (!VKcache::GetNode(*m.cache, record.linkClass, cloak)) return false;
  record.linkClass = cloak.classWord;
  return true;
}

}  // namespace

bool GetLink(Handle model, LinkId link, LinkRecord& record) {
  ModelRecord* m = VKmodel::Use(model, "VKrelation.GetLink");
  if (m != nullptr && link != 0 && ReadRaw(*m, link, record) && Resolve(*m, record)) return true;
  // Resolve can fail after the raw read has filled the record, so it is cleared here; LinkWord
  // ignores the result and relies on these zeros.
  record = LinkRecord();
  return false;
}

namespace {

// One word of a link as GetLink reads it; 0 when the link cannot be read.
template <typename Word>
Word LinkWord(Handle model, LinkId link, Word LinkRecord::*word) {
  LinkRecord r;
  GetLink(model, link, r);
  return r.*word;
}

// Sets a link's next-link word in one of its node's chains; the views of
// the node whose chain changes and where its chain ends are forgotten.
bool SetNext(Handle model, LinkId link, LinkId value, const char* procedure, LinkId LinkRecord::*next,
             NodeId LinkRecord::*chainNode) {
  ModelRecord* m = VKmodel::Use(model, procedure);
  LinkRecord r;
  // The raw record is needed because it is written back whole: with a resolved class word, the
  // stored link would lose its cloak node while its flag still claimed one.
  if (m == nullptr || !ReadRaw(*m, link, r)) return false;
  LinkViews::Forget(model, r.*chainNode);
  // The last argument tells the chains apart: true for the tail's outgoing chain, false for the
  // head's incoming one.
  VKtransit::ForgetListEnd(model, r.*chainNode, next == &LinkRecord::nextOut);
  r.*next = value;
  return VKcache::SetLink(*m->cache, link, r);
}

}  // namespace

uint32_t LinkFlags(Handle model, LinkId link) { return LinkWord(model, link, &LinkRecord::flags); }

NodeId LinkClass(Handle model, LinkId link) { return LinkWord(model, link, &LinkRecord::linkClass); }

NodeId LinkTail(Handle model, LinkId link) { return LinkWord(model, link, &LinkRecord::tail); }

NodeId LinkHead(Handle model, LinkId link) { return LinkWord(model, link, &LinkRecord::head); }

LinkId NextIn(Handle model, LinkId link) { return LinkWord(model, link, &LinkRecord::nextIn); }

LinkId NextOut(Handle model, LinkId link) { return LinkWord(model, link, &LinkRecord::nextOut); }

bool SetNextIn(Handle model, LinkId link, LinkId value) {
  // A link sits in the incoming chain of its head and the outgoing chain of its tail, so the next
  // word and the node passed here must belong together.
  return SetNext(model, link, value, "VKrelation.SetNextIn", &LinkRecord::nextIn, &LinkRecord::head);
}

bool SetNextOut(Handle model, LinkId link, LinkId value) {
  return SetNext(model, link, value, "VKrelation.SetNextOut", &LinkRecord::nextOut, &LinkRecord::tail);
}

bool AddLink(LinkId& link, NodeId head, NodeId tail, NodeId qualifier, NodeId linkClass,
             uint32_t flags, Handle model) {
  link = 0;
  ModelRecord* m = VKmodel::Use(model, "VKrelation.AddLink");
  if (m == nullptr) return false;
  LinkRecord r;
  r.flags = flags;
  r.linkClass = linkClass;
  r.qualifier = qualifier;
  r.tail = tail;
  r.head = head;
  link = VKdbase::AddLink(m->database, r);
  return link != 0;
}

// Neighbouring links are not touched, so a caller must take the link out of both chains while its
// next words can still be read. An unreadable link skips the forgetting, but its deletion is still
// tried.
bool DeleteLinkRecord(LinkId link, Handle model) {
  ModelRecord* m = VKmodel::Use(model, "VKrelation.DeleteLinkRecord");
  if (m == nullptr) return false;
  LinkRecord r;
  if (ReadRaw(*m, link, r)) LinkViews::ForgetLink(model, r);
  return VKcache::DeleteLink(*m->cache, link);
}

// ------------------------------------------------------------- relations

bool Equal(const RelationRecord& a, const RelationRecord& b) {
  return a.linkClass == b.linkClass && a.qualifier == b.qualifier && a.tail == b.tail && a.head == b.head;
}

void JoinPaths(const RelationRecord& first, const RelationRecord& second, RelationRecord& result) {
  // The path is built aside, so the result may be the same record as either input. With a first
  // relation of link 5 and no path, and a second with path 7, 9, the result is 5, 7, 9.
  std::vector<LinkId> path;
  if (first.path.empty()) {
    if (first.link != 0) path.push_back(first.link);
  } else {
    path = first.path;
  }
  path.insert(path.end(), second.path.begin(), second.path.end());
  result.path = std::move(path);
}

bool First(RelationList& list) {
  list.current = 0;
  return !list.items.empty();
}

RelationRecord* Current(RelationList& list) {
  return list.current < list.items.size() ? &list.items[list.current] : nullptr;
}

bool Next(RelationList& list) {
  // The iterator stops at the list's size, so further calls at the end keep returning false and
  // Current keeps giving nullptr.
  if (list.current < list.items.size()) ++list.current;
  return list.current < list.items.size();
}

bool IsEmptyList(const RelationList& list) { return list.items.empty(); }

void AddCopy(RelationList& list, const RelationRecord& record) { list.items.push_back(record); }

bool FindInList(RelationList& list, const RelationRecord& record) {
  for (size_t i = 0; i < list.items.size(); ++i) {
    if (Equal(list.items[i], record)) {
      list.current = i;
      return true;
    }
  }
  // A failed search leaves the iterator at the end and loses its former position.
  list.current = list.items.size();
  return false;
}

void DropFirst(RelationList& list) {
  // The record under the iterator goes, which is the first one only after First. The iterator then
  // stands on the following record, so a loop that removes must not also call Next for that step.
  // Pointers from Current to this or later records become invalid.
  if (list.current < list.items.size()) list.items.erase(list.items.begin() + static_cast<ptrdiff_t>(list.current));
}

void FreeRecords(RelationList& list) {
  list.items.clear();
  list.current = 0;
}

// -------------------------------------------------------------- searches

bool FindLink(LinkId& link, NodeId head, NodeId linkClass, NodeId qualifier, NodeId tail, Handle model) {
  link = 0;
  RelationRecord r;
  LinkCursor cursor = VKnet::NewClassCursor(r, qualifier, linkClass, tail, model);
  while (VKnet::NextOut(r, cursor)) {
    // The cursor is not given the head, so it is compared here; a relation it yields with another
    // class or qualifier is passed over too.
    if (r.linkClass == linkClass && r.qualifier == qualifier && r.head == head) {
      link = r.link;
      return true;
    }
  }
  return false;
}

bool GetSupers(std::vector<NodeId>& list, NodeId node, Handle model) {
  ModelRecord* m = VKmodel::Use(model, "VKrelation.GetSupers");
  if (m == nullptr) return false;
  NodeId known[3];
  if (VKcache::GetSupers(*m->cache, node, known)) {
    for (NodeId s : known) {
      // Zero marks an unused slot. Supers are appended, so what the caller's list already holds
      // stays in front.
      if (s != 0) list.push_back(s);
    }
    return true;
  }
  NodeRecord n;
  if (!VKcache::GetNode(*m->cache, node, n)) return false;
  NodeId isa = m->system.nodes[VKbasic::kIsSubclassOf];
  for (LinkId l = n.firstOut; l != 0;) {
    LinkRecord r;
    if (!ReadRaw(*m, l, r) || !Resolve(*m, r)) return false;
    // The isSubclassOf links lead the chain, so the first other class ends the walk. This depends
    // on links being chained in that order: one placed behind another class would not be seen.
    // Resolving first lets a cloaked isSubclassOf link count as well.
    if (r.linkClass != isa) break;
    list.push_back(r.head);
    VKcache::AddSuper(*m->cache, node, r.head);
    l = r.nextOut;
  }
  return true;
}

// Mirrors the walk in GetSupers along the incoming chain, collecting tails, but always reads the
// links since no subs are cached here. On a failed read the list may already hold some of the
// subs.
bool GetSubs(std::vector<NodeId>& list, NodeId node, Handle model) {
  ModelRecord* m = VKmodel::Use(model, "VKrelation.GetSubs");
  NodeRecord n;
  if (m == nullptr || !VKcache::GetNode(*m->cache, node, n)) return false;
  NodeId isa = m->system.nodes[VKbasic::kIsSubclassOf];
  for (LinkId l = n.firstIn; l != 0;) {
    LinkRecord r;
    if (!ReadRaw(*m, l, r) || !Resolve(*m, r)) return false;
    if (r.linkClass != isa) break;
    list.push_back(r.tail);
    l = r.nextIn;
  }
  return true;
}

// ---------------------------------------------------------------- cloaks

NodeId Cloak(LinkId link, Handle model) {
  ModelRecord* m = VKmodel::Use(model, "VKrelation.Cloak");
  LinkRecord r;
  if (m == nullptr || !ReadRaw(*m, link, r)) return 0;
  // An already cloaked link gives its existing node, so repeated calls do not make a second one.
  if (r.flags & kCloaked) return r.linkClass;
  LinkViews::ForgetLink(model, r);
  // The cloak node lives where the link lives: a short-term link's cloak
  // is short-term too, so no stored node points at a link that goes away
  // with the model.
  NodeRecord cloak;
  cloak.flags = kCloaked | (VKshortterm::IsShortTerm(link) ? VKnode::kShortTerm : 0);
  // The cloak node's first-text word holds the link, not a text; CloakName follows it back. The
  // link class moves into the node's class word, where Resolve finds it.
  cloak.firstText = link;
  cloak.classWord = r.linkClass;
  NodeId node = VKdbase::AddNode(m->database, cloak);
  if (node == 0) return 0;
  r.linkClass = node;
  r.flags |= kCloaked;
  if (!VKcache::SetLink(*m->cache, link, r)) return 0;
  return node;
}

bool Uncloak(LinkId link, Handle model) {
  ModelRecord* m = VKmodel::Use(model, "VKrelation.Uncloak");
  LinkRecord r;
  if (m == nullptr || !ReadRaw(*m, link, r)) return false;
  if (!(r.flags & kCloaked)) return true;
  LinkViews::ForgetLink(model, r);
  NodeId cloak = r.linkClass;
  NodeRecord n;
  if (!VKcache::GetNode(*m->cache, cloak, n)) return false;
  r.linkClass = n.classWord;
  r.flags &= ~kCloaked;
  // The link gets its class back before the cloak node is deleted, so it never refers to a node
  // that is gone. If the deletion fails, the link is already uncloaked.
  if (!VKcache::SetLink(*m->cache, link, r)) return false;
  return VKbasic::DeleteNodeLinks(cloak, model);
}

NodeId CloakNode(LinkId link, Handle model) {
  ModelRecord* m = VKmodel::Use(model, "VKrelation.CloakNode");
  LinkRecord r;
  if (m == nullptr || !ReadRaw(*m, link, r)) return 0;
  return (r.flags & kCloaked) ? r.linkClass : 0;
}

bool CloakName(NodeId node, Handle model, std::string& text) {
  text.clear();
  ModelRecord* m = VKmodel::Use(model, "VKrelation.CloakName");
  NodeRecord n;
  if (m == nullptr || !VKcache::GetNode(*m->cache, node, n) || !(n.flags & kCloaked)) return false;
  LinkRecord r;
  // Saved before the read so that an error raised by an unreadable link can be undone, as that
  // case counts as success.
  const ErrorState saved = Basics::State();
  if (!ReadRaw(*m, n.firstText, r) || !Resolve(*m, r)) {
    Basics::State() = saved;  // a link that cannot be read has an empty name
    return true;
  }
  std::string part;
  text = "CLOAK(";
  VKnaming::WriteNameIn(part, r.tail, model, 0);
  text += part + ".";
  VKnaming::WriteNameIn(part, r.linkClass, model, 0);
  text += part + ".";
  VKnaming::WriteNameIn(part, r.qualifier, model, 0);
  text += part + ".";
  VKnaming::WriteNameIn(part, r.head, model, 0);
  text += part + ")";
  return true;
}

}  // namespace VKrelation
