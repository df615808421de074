/*
 * Reads and changes node records: flags, class or base list, names, aliases, creation and
 * deletion. Reads go through the node cache, and a change alters a copy of the record and writes
 * it back whole. The flags decide what the words of a record mean: an alias keeps its target's
 * model identifier in the class word and the target node in the first-text word, and a cloak keeps
 * a link in the first-text word. Code must therefore test the kind before it treats these words as
 * a class or a text. Changes to flags, class or bases call LinkViews::Forget before they write.
 */
#include "network/VKnode.h"

#include <algorithm>

#include <cstring>

#include "foundation/Basics.h"
#include "foundation/Text.h"
#include "modelstore/VKbtree.h"
#include "modelstore/VKdbase.h"
#include "modelstore/VKshortterm.h"
#include "modelstore/VKtext.h"
#include "network/LinkViews.h"
#include "network/VKbasic.h"
#include "network/VKtransit.h"

namespace VKnode {
namespace {

ModelRecord* Model(Handle model, const char* procedure) { return VKmodel::Use(model, procedure); }

bool Read(ModelRecord& m, NodeId node, NodeRecord& record) {
  return VKcache::GetNode(*m.cache, node, record);
}

bool Write(ModelRecord& m, NodeId node, const NodeRecord& record) {
  return VKcache::SetNode(*m.cache, node, record);
}

// The node's bases as a set: its base list, or its class alone.
std::vector<NodeId> BaseSet(Handle model, NodeId node, bool& hasList) {
  NodeListPtr list = GetBases(model, node);
  hasList = list != nullptr;
  if (hasList) return list->items;
  // Without a list the class stands as a set of one, and a missing class as the empty set, which
  // CompareBases counts as a match for nothing.
  NodeId c = Class(model, node);
  return c != 0 ? std::vector<NodeId>{c} : std::vector<NodeId>{};
}

// True when the first list is empty, so CompareBases tests a single class for emptiness before it
// relies on this.
bool AllAmong(const std::vector<NodeId>& some, const std::vector<NodeId>& all) {
  for (NodeId n : some) {
    if (std::find(all.begin(), all.end(), n) == all.end()) return false;
  }
  return true;
}

// Reads the node's first-text word, lets the procedure change it and
// writes it back when it changed.
template <typename Change>
bool WithTexts(Handle model, NodeId node, const char* procedure, Change change) {
  ModelRecord* m = Model(model, procedure);
  if (m == nullptr) return false;
  NodeRecord r;
  if (!Read(*m, node, r)) return false;
  if (r.flags & kCloak) return false;  // its first-text word holds the link it stands for
  uint32_t first = r.firstText;
  if (!change(first, *m)) return false;
  if (first == r.firstText) return true;
  // The record is read again after the change, so that only the first-text word is replaced and
  // the other words keep whatever value they have by now.
  if (!Read(*m, node, r)) return false;
  r.firstText = first;
  return Write(*m, node, r);
}

}  // namespace

NodeId New(Handle model, uint32_t flags) {
  ModelRecord* m = Model(model, "VKnode.New");
  if (m == nullptr) return 0;
  NodeRecord r;
  // A link class or qualifier keeps its flags as given, any other node gets kNode added: flags of
  // 0 become kNode alone.
  r.flags = (flags & (kLinkClass | kQualifier)) ? flags : flags | kNode;
  return VKdbase::AddNode(m->database, r);
}

// 0 stands for a node without flags and for one that cannot be read.
uint32_t Flags(Handle model, NodeId node) {
  if (node == 0) return 0;
  ModelRecord* m = Model(model, "VKnode.Flags");
  NodeRecord r;
  return m != nullptr && Read(*m, node, r) ? r.flags : 0;
}

// Replaces the whole flag word. Equal flags count as success, without a write and without dropping
// link views.
bool SetFlags(Handle model, NodeId node, uint32_t flags) {
  ModelRecord* m = Model(model, "VKnode.SetFlags");
  NodeRecord r;
  if (m == nullptr || !Read(*m, node, r)) return false;
  if (r.flags == flags) return true;
  LinkViews::Forget(model, node);
  r.flags = flags;
  return Write(*m, node, r);
}

// The argument is a bit position, not a mask: 12 sets 0x1000. The range test keeps the shift
// within 32 bits.
bool SetFlag(Handle model, NodeId node, int bit) {
  if (bit < 0 || bit > 31) return false;
  return SetFlags(model, node, Flags(model, node) | (1u << bit));
}

bool ClearFlag(Handle model, NodeId node, int bit) {
  if (bit < 0 || bit > 31) return false;
  return SetFlags(model, node, Flags(model, node) & ~(1u << bit));
}

NodeId Class(Handle model, NodeId node) {
  if (node == 0) return 0;
  ModelRecord* m = Model(model, "VKnode.Class");
  NodeRecord r;
  if (m == nullptr || !Read(*m, node, r)) return 0;
  // A node with a base list has no single class, so callers get 0 and must ask GetBases. The
  // marker bits alone do not decide: when no list can be had, the class word is still returned.
  if (VKdbase::HasBaseList(r.flags) && VKcache::GetBases(*m->cache, node) != nullptr) return 0;
  return r.classWord;
}

// False for a node with a base list, as Class gives 0 there.
bool HasClass(Handle model, NodeId node) { return Class(model, node) != 0; }

bool SetClass(Handle model, NodeId node, NodeId classNode) {
  ModelRecord* m = Model(model, "VKnode.SetClass");
  NodeRecord r;
  if (m == nullptr || !Read(*m, node, r)) return false;
  // A base list is not overwritten by a single class here; SetBases with one base does that.
  if (VKdbase::HasBaseList(r.flags) && VKcache::GetBases(*m->cache, node) != nullptr) return false;
  if (r.classWord == classNode) return true;
  LinkViews::Forget(model, node);
  // A cloak's class word is its link's class: the link's place in its lists.
  if (r.flags & kCloak) VKtransit::ForgetListEnds(model);
  r.classWord = classNode;
  return Write(*m, node, r);
}

// Stores two or more bases as a list in the database, and one or none in the class word. Unlike
// SetClass, it accepts a node that has a base list.
bool SetBases(Handle model, NodeId node, const std::vector<NodeId>& bases) {
  ModelRecord* m = Model(model, "VKnode.SetBases");
  NodeRecord r;
  if (m == nullptr || !Read(*m, node, r)) return false;
  LinkViews::Forget(model, node);
  if (r.flags & kCloak) VKtransit::ForgetListEnds(model);
  bool ok;
  if (bases.size() > 1) {
    ok = VKdbase::AddBases(m->database, node, bases);
  } else {
    // One base (or none) is the class word; a base list the node had is
    // given up with its marker bits.
    if (VKdbase::HasBaseList(r.flags)) r.flags &= ~VKdbase::kBaseListFlags;
    r.classWord = bases.empty() ? 0 : bases.front();
    ok = Write(*m, node, r);
  }
  // AddBases works on the database directly, and the cache entry can still hold the former bases.
  // The entry is reset even when the change failed.
  VKcache::ResetEntry(*m->cache, node);
  return ok;
}

NodeListPtr GetBases(Handle model, NodeId node) {
  ModelRecord* m = Model(model, "VKnode.GetBases");
  return m != nullptr ? VKcache::GetBases(*m->cache, node) : nullptr;
}

// Falls back from the list to the class and then to the node itself, so a result equal to the node
// can mean that it has no base.
NodeId FirstBase(Handle model, NodeId node) {
  NodeListPtr bases = GetBases(model, node);
  if (bases && !bases->items.empty()) return bases->items.front();
  NodeId c = Class(model, node);
  return c != 0 ? c : node;
}

bool HasBase(Handle model, NodeId node, NodeId base) {
  NodeListPtr bases = GetBases(model, node);
  if (bases) return bases->Contains(base);
  // The test for 0 keeps a node without a class from counting 0 as its base.
  return base != 0 && Class(model, node) == base;
}

// Gives 0 for equal sets, 1 when a has all of b's bases and more, 2 for the reverse and 3 for the
// rest. Bases 4, 7, 9 against 4, 9 give 1; the single class 4 against the list 4, 7 gives 2; two
// nodes without a class give 3.
int CompareBases(Handle model, NodeId a, NodeId b) {
  bool listA = false, listB = false;
  std::vector<NodeId> sa = BaseSet(model, a, listA);
  std::vector<NodeId> sb = BaseSet(model, b, listB);
  if (!listA && !listB) return !sa.empty() && sa == sb ? 0 : 3;
  // Here membership alone decides; the sizes are not compared.
  if (listA != listB) {
    // The single class against the other's list.
    if (listA) return !sb.empty() && AllAmong(sb, sa) ? 1 : 3;
    return !sa.empty() && AllAmong(sa, sb) ? 2 : 3;
  }
  // Order does not matter: 4, 7 equals 7, 4.
  bool bInA = AllAmong(sb, sa), aInB = AllAmong(sa, sb);
  if (bInA && aInB) return 0;
  if (bInA && sa.size() > sb.size()) return 1;
  if (aInB && sb.size() > sa.size()) return 2;
  return 3;
}

// 0 means an empty list or a failed read; FirstOut does the same.
LinkId FirstIn(Handle model, NodeId node) {
  ModelRecord* m = Model(model, "VKnode.FirstIn");
  NodeRecord r;
  return m != nullptr && Read(*m, node, r) ? r.firstIn : 0;
}

LinkId FirstOut(Handle model, NodeId node) {
  ModelRecord* m = Model(model, "VKnode.FirstOut");
  NodeRecord r;
  return m != nullptr && Read(*m, node, r) ? r.firstOut : 0;
}

bool SetName(Handle model, NodeId node, std::string_view text) { return SetNameIn(model, node, text, 0); }

// SetText takes the head of the text chain by reference and may change it; WithTexts then stores
// the new head in the node. Namespace 0 stands for the plain name.
bool SetNameIn(Handle model, NodeId node, std::string_view text, NodeId nameSpace) {
  return WithTexts(model, node, "VKnode.SetName", [&](uint32_t& first, ModelRecord& m) {
    return VKtext::SetText(text, first, nameSpace, node, m.texts);
  });
}

bool AddText(Handle model, NodeId node, std::string_view text, NodeId language, bool indexed) {
  return WithTexts(model, node, "VKnode.AddText", [&](uint32_t& first, ModelRecord& m) {
    return VKtext::AddText(text, first, indexed, language, node, m.texts);
  });
}

bool DeleteText(Handle model, NodeId node, std::string_view text, NodeId language) {
  return WithTexts(model, node, "VKnode.DeleteText", [&](uint32_t& first, ModelRecord& m) {
    return VKtext::DeleteText(text, first, language, node, m.texts);
  });
}

bool WriteKindOrName(std::string& text, NodeId nameSpace, NodeId node, Handle model) {
  text.clear();
  ModelRecord* m = Model(model, "VKnode.WriteKindOrName");
  NodeRecord r;
  if (m == nullptr || node == 0 || !Read(*m, node, r)) return false;
  return WriteKindOrName(text, nameSpace, r, model);
}

// Lets a caller read the record once and use it for several lookups, as VKnaming does for the
// namespace text and the plain name.
bool GetRecord(Handle model, NodeId node, NodeRecord& record) {
  ModelRecord* m = Model(model, "VKnode.GetRecord");
  return m != nullptr && node != 0 && Read(*m, node, record);
}

bool WriteKindOrName(std::string& text, NodeId nameSpace, const NodeRecord& r, Handle model) {
  text.clear();
  // The kinds are tested before the first-text word is used, because in a cloak or an alias that
  // word is not a text. The namespace plays no part for them.
  if (r.flags & kCloak) {
    text = "CLOAK";
    return true;
  }
  if (r.flags & kAlias) {
    text = "ALIAS";
    return true;
  }
  if (r.firstText == 0) return false;
  ModelRecord* m = Model(model, "VKnode.WriteKindOrName");
  return m != nullptr && VKtext::GetText(text, nameSpace, r.firstText, m->texts);
}

// Cuts the name to size - 1 bytes and terminates it: "elephant" in a buffer of 8 becomes
// "elephan". The result tells whether a name was found, not whether it fitted.
bool KindOrName(char* text, size_t size, NodeId nameSpace, NodeId node, Handle model) {
  if (text == nullptr || size == 0) return false;
  std::string name;
  bool found = WriteKindOrName(name, nameSpace, node, model);
  size_t n = std::min(name.size(), size - 1);
  std::memcpy(text, name.data(), n);
  text[n] = '\0';
  return found;
}

bool CollectNames(std::vector<std::string>& names, NodeId nameSpace, NodeId node, Handle model) {
  ModelRecord* m = Model(model, "VKnode.CollectNames");
  NodeRecord r;
  if (m == nullptr || node == 0 || !Read(*m, node, r)) return false;
  if (r.flags & (kCloak | kAlias)) {
    names.emplace_back(r.flags & kCloak ? "CLOAK" : "ALIAS");
    return true;
  }
  // The chain is ordered by language: stop behind the namespace's texts.
  bool found = false;
  // The guard ends the walk after 0x100000 texts, so a chain that loops back on itself cannot hold
  // the caller for ever.
  for (uint32_t t = r.firstText, guard = 0; t != 0 && guard < 0x100000; ++guard) {
    TextHeader h;
    std::string text;
    if (!VKdbase::GetText(m->database, t, h, text)) return false;
    if (h.language == nameSpace) {
      names.push_back(std::move(text));
      found = true;
    } else if (h.language > nameSpace) {
      break;
    }
    t = h.next;
  }
  return found;
}

// Bases named Dog and Pet give "[Dog & Pet]"; a node without a list gives the bare name of its
// class.
std::string BaseListName(Handle model, NodeId node) {
  std::string name;
  NodeListPtr bases = GetBases(model, node);
  if (!bases) {
    WriteKindOrName(name, 0, Class(model, node), model);
    return name;
  }
  std::string text(1, '[');
  for (size_t i = 0; i < bases->items.size(); ++i) {
    if (i > 0) text.append(" & ");
    // The call clears name first, so a base without texts leaves an empty place instead of
    // repeating the name before it.
    WriteKindOrName(name, 0, bases->items[i], model);
    text.append(name);
  }
  text.push_back(']');
  return text;
}

NodeId NewNamed(Handle model, NodeId base, std::string_view name) {
  ModelRecord* m = Model(model, "VKnode.NewNamed");
  if (m == nullptr) return 0;
  // The name is tested before anything is created, so a name already taken leaves the model as it
  // was.
  if (!name.empty() && m->names && VKbtree::Find(*m->names, name, 0) != 0) {
    Basics::SetError(-153, name);
    return 0;
  }
  NodeRecord b;
  if (base != 0 && !Read(*m, base, b)) return 0;
  uint32_t baseFlags = base != 0 ? b.flags : 0;
  // A node flagged kValue cannot serve as a base; this too is settled before the new node exists.
  if (baseFlags & kValue) {
    Basics::SetError(-160, name);
    return 0;
  }
  // Of the base's flags only kFact passes to the new node.
  NodeId node = New(model, kNode | (baseFlags & kFact));
  if (node == 0) return 0;
  if (!name.empty() && !SetName(model, node, name)) return 0;
  if (base != 0) {
    LinkId link = 0;
    // The tie to the base is an isSubclassOf link, which is what the hierarchy searches follow;
    // the class word is not set here.
    NodeId isa = VKmodel::SystemNode(model, VKbasic::kIsSubclassOf);
    NodeId definition = VKmodel::SystemNode(model, VKbasic::kSystemDefinition);
    if (!VKbasic::AddLink(link, base, node, definition, isa, model)) {
      Basics::SetError(-2, "");
      return 0;
    }
  }
  return node;
}

// Creates the node through the hook when one is installed, else through NewNamed, and then makes
// classNode its class as well.
NodeId Declare(Handle model, NodeId classNode, std::string_view name, uint32_t flags,
               ClientRecord* client) {
  const VKbasic::Hooks& hooks = VKbasic::CurrentHooks();
  NodeId node = hooks.createNode != nullptr ? hooks.createNode(model, classNode, name, client)
                                            : NewNamed(model, classNode, name);
  if (node == 0) return 0;
  flags |= kQualifier;
  // Strict transitivity includes the plain kind, so a test for kTransitive alone finds both.
  if (flags & kTransitiveStrict) flags |= kTransitive;
  // SetFlags replaces the flags given at creation, so kNode or kFact remain only if the caller
  // passed them in.
  if (!SetClass(model, node, classNode) || !SetFlags(model, node, flags)) return 0;
  return node;
}

bool Delete(Handle model, NodeId node) {
  ModelRecord* m = Model(model, "VKnode.Delete");
  NodeRecord r;
  if (m == nullptr || !Read(*m, node, r)) return false;
  LinkViews::Forget(model, node);
  // The kind decides what has to go along with the record: an alias has an index entry, a cloak
  // has no texts because its first-text word is a link, and any other node may own a text chain.
  if (r.flags & kAlias) {
    // An alias's name is its target's model identifier and node.
    if (m->names) VKbtree::DeleteAlias(*m->names, VKbtree::AliasName(r.classWord, r.firstText), node);
  } else if (!(r.flags & kCloak) && r.firstText != 0) {
    // If the texts cannot be deleted, the node stays and still leads to them.
    if (!VKtext::DeleteTexts(r.firstText, node, m->texts)) return false;
  }
  return VKcache::DeleteNode(*m->cache, node);
}

bool MakeAlias(NodeId& alias, NodeId node, uint32_t modelId, Handle model) {
  alias = 0;
  ModelRecord* m = Model(model, "VKnode.MakeAlias");
  if (m == nullptr) return false;
  NodeRecord r;
  r.flags = kNode | kAlias;
  // An alias for node 42 of model 7 holds 42 in the first-text word and 7 in the class word;
  // AliasTarget reads them back.
  r.firstText = node;
  r.classWord = modelId;
  NodeId made = VKdbase::AddNode(m->database, r);
  // The index entry needs the new node's number, so the record comes first. If the entry cannot be
  // made, the record is deleted again, since FindAlias could not reach it.
  if (made == 0 || !m->names || !VKbtree::InsertAlias(*m->names, VKbtree::AliasName(modelId, node), made)) {
    if (made != 0) VKcache::DeleteNode(*m->cache, made);
    Basics::SetError(-2, "VKnode.MakeAlias");
    return false;
  }
  alias = made;
  return true;
}

bool AliasTarget(NodeId alias, Handle model, uint32_t& modelId, NodeId& node) {
  // Both results are cleared first, so a caller sees zeros when the node is not an alias.
  modelId = node = 0;
  ModelRecord* m = Model(model, "VKnode.AliasTarget");
  NodeRecord r;
  if (m == nullptr || !Read(*m, alias, r) || !(r.flags & kAlias)) return false;
  modelId = r.classWord;
  node = r.firstText;
  return true;
}

NodeId FindAlias(uint32_t modelId, NodeId node, Handle model) {
  ModelRecord* m = Model(model, "VKnode.FindAlias");
  if (m == nullptr || !m->names) return 0;
  // Every alias under the name is checked against its target, so a key
  // shared by several names can never give the wrong alias.
  const std::string name = VKbtree::AliasName(modelId, node);
  NameCursor cursor;
  // The cursor carries the position from call to call, so entries for other targets under the same
  // key are passed over until the right one or the end is reached.
  for (NodeId alias = VKbtree::FindAlias(*m->names, name, cursor); alias != 0;
       alias = VKbtree::FindAlias(*m->names, name, cursor)) {
    uint32_t id = 0;
    NodeId target = 0;
    if (AliasTarget(alias, model, id, target) && id == modelId && target == node) return alias;
  }
  return 0;
}

void ForSoundAlikes(SoundAlike procedure, void* context, NodeId nameSpace, std::string_view pattern, Handle model) {
  ModelRecord* m = Model(model, "VKnode.ForSoundAlikes");
  if (m == nullptr || !m->sounds || procedure == nullptr) return;
  // Longer patterns tolerate more difference: 3 bytes give 3, so distances up to 2 pass, and 8
  // bytes give 5, so distances up to 4 pass.
  const int32_t below = static_cast<int32_t>(pattern.size() / 4) + 3;
  SoundCursor cursor;
  std::string name;
  NodeId node = 0;
  while (VKsound::Lookup(*m->sounds, cursor, pattern, node)) {
    // The candidate is measured by its text in the namespace or, without one, by its plain name.
    if (!(nameSpace != 0 && WriteKindOrName(name, nameSpace, node, model))) WriteKindOrName(name, 0, node, model);
    const int32_t distance = Text::MatchPatternChars(name, pattern);
    // A candidate that is too far off is skipped and the search goes on; only a false result from
    // the procedure ends it early.
    if (distance < below && !procedure(context, distance, node)) break;
  }
  // Reached from both ways out of the loop, so the cursor's page is given back after an early stop
  // too.
  VKsound::FreePage(cursor);
}

void SetErrorNode(int32_t code, Handle model, NodeId node) { Basics::SetErrorNode(code, model, node); }

void SetErrorNodes(int32_t code, Handle model, NodeId first, NodeId second) {
  Basics::SetErrorNodes(code, 0, model, first, 0, 0, second);
}

}  // namespace VKnode
