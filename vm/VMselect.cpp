#include "vm/VMselect.h"

#include <array>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/Basics.h"
#include "foundation/Text.h"
#include "modelstore/VKbtree.h"
#include "modelstore/VKdbase.h"
#include "network/VKbasic.h"
#include "network/VKcomposite.h"
#include "network/VKmatcher.h"
#include "network/VKnaming.h"
#include "network/VKnet.h"
#include "network/VKnode.h"
#include "network/VKsearch.h"
#include "network/VKvalue.h"
#include "vm/VKsymbol.h"
#include "vm/VMbuiltins.h"
#include "vm/VMexec.h"
#include "vm/VMlink.h"
#include "vm/VMupdate.h"
#include "vm/code/Opcodes.h"

namespace VMselect {
namespace {

using VKcode::CodePointer;
using VKmodel::Handle;
using VMbuiltins::IsNil;
using VMbuiltins::NilPair;
using namespace Opcodes;

void Next(CodePointer& pointer) { VKcode::NextInstruction(pointer); }

NodeId System(Handle model, int index) { return VKmodel::SystemNode(model, index); }

std::string PlainName(Handle model, NodeId node) {
  std::string name;
  if (!VKnode::WriteKindOrName(name, 0, node, model)) name.clear();
  return name;
}

// The FROM model; 0 with -58 when FROM names none.
Handle FromModel() {
  const VMbuiltins::ModelContext& context = VMbuiltins::Context();
  if (context.fromKind == kDatabaseVariable && context.fromModel != 0 && VKmodel::IsOpen(context.fromModel)) {
    return context.fromModel;
  }
  Basics::SetError(-58, context.fromSymbol >= 0 ? VKsymbol::Name(context.fromSymbol) : std::string_view("FROM"));
  return 0;
}

// A node of another model as its meta node in the FROM model (0: none; the
// lookup's error is dropped, such a node matches nothing).
NodeId InFrom(GraphPair pair, Handle from) {
  if (pair.model == from) return pair.node;
  const ErrorState before = Basics::State();
  NodeId node = 0;
  if (!VKcomposite::FindMetaNode(node, pair, from)) node = 0;
  Basics::State() = before;
  return node;
}

// The members of a node set as nodes of the FROM model: members of other
// models by their meta nodes, an alias member of a sub-model by the node it
// stands for when that lies in the FROM model; members that have neither
// are left out.
Graph* SetInFrom(const Graph* set, Handle from) {
  VKsymbol::GraphHolder converted(VKgraph::New());
  for (const GraphVertex* v = VKgraph::FirstVertex(set); v != nullptr; v = VKgraph::NextVertex(v)) {
    GraphPair pair = v->pair;
    if (pair.model != from && (VKnode::Flags(pair.model, pair.node) & VKnode::kAlias)) {
      GraphPair target;
      if (VKcomposite::ResolveAlias(target, pair.node, pair.model) && target.model == from) pair = target;
    }
    const NodeId node = InFrom(pair, from);
    if (node != 0) VKgraph::GetVertex(converted.get(), GraphPair{from, node});
  }
  return converted.release();
}

// ---- Patterns ----

struct Element {
  bool heads = true;     // a link from the element's node to the collector (else from the collector to it)
  bool fanin = false;    // a FANIN element (FANOUT or WHERE otherwise)
  bool where = false;
  NodeId linkClass = 0;  // 0: any
  NodeId qualifier = 0;  // 0: any; VKsearch::kAnySanction: any sanctioning
  bool given = false;    // a node or a set is named
  NodeId node = 0;       // 0 with given: a node that nothing reaches
  VKsymbol::GraphHolder set;
  std::optional<std::unordered_set<NodeId>> reached;  // what the search from the node found
  bool produced = false;  // the candidates are what this element reaches: each satisfies it
  NodeSet Start() const { return set ? NodeSet::Of(set.get()) : NodeSet::One(node); }
};

struct MatchText {
  bool present = false;
  std::string text;
  std::vector<std::vector<std::string>> groups;  // "|" groups of "&" patterns
};

// Lists a selection fills and empties again, taken from a few kept for the
// next (a selection runs inside another only where a computed value runs a
// task: that one takes lists of its own). A list handed back keeps its
// memory, so a question costs no allocation for them.
template <typename T>
class Spare {
 public:
  static std::vector<T> Take() {
    std::vector<std::vector<T>>& kept = Kept();
    if (kept.empty()) return {};
    std::vector<T> list = std::move(kept.back());
    kept.pop_back();
    return list;
  }
  static void Give(std::vector<T>& list) {
    std::vector<std::vector<T>>& kept = Kept();
    list.clear();
    if (kept.size() < kKept && list.capacity() <= kLargest) kept.push_back(std::move(list));
  }

 private:
  static constexpr size_t kKept = 4, kLargest = 64;
  static std::vector<std::vector<T>>& Kept() {
    static std::vector<std::vector<T>> kept;
    return kept;
  }
};

struct Pattern {
  Pattern() : elements(Spare<Element>::Take()) {}
  ~Pattern() { Spare<Element>::Give(elements); }
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  Handle from = 0;
  std::vector<Element> elements;  // in record order: FANIN, FANOUT, WHERE
  Condition condition;
  int32_t inKind = -1;
  int32_t inSymbol = -1;
  MatchText matches;
  bool sound = false;
  std::string soundText;
};

constexpr int32_t kAnySanctionKind = 42;

bool IsClause(int32_t opcode) {
  return opcode == kIn || opcode == kMatches || opcode == kSound ||
         (opcode >= kNodeHasBase && opcode <= kNodeHasDescendant) || (opcode >= kBaseHasBase && opcode <= kBaseSubsumes);
}

// The relation filter of a clause. The base tests 64 and 128 hold when the
// candidate's bases generalise the clause's class (64) or are generalised
// by it (128): a base with an ancestor c is one that c generalises.
uint16_t FilterCode(int32_t opcode) {
  switch (opcode) {
    case kNodeHasBase:
    case kBaseHasBase: return 32;
    case kNodeHasParent: return 2;
    case kNodeHasChild: return 4;
    case kNodeHasAncestor: return 8;
    case kNodeHasDescendant: return 16;
    case kBaseHasParent: return 1026;
    case kBaseHasChild: return 1028;
    case kBaseHasAncestor: return 128;
    case kBaseHasDescendant: return 64;
    case kNodeSubsumes: return 17;
    case kBaseSubsumes: return 256;
    default: return 0;
  }
}

// Passes over the groups and clauses of a pattern.
void SkipPattern(CodePointer& pointer) {
  for (;;) {
    if (pointer.opcode == kFanin || pointer.opcode == kFanout) {
      for (int i = 0; i < 3; ++i) Next(pointer);
    } else if (pointer.opcode == kWhere) {
      for (int i = 0; i < 4; ++i) Next(pointer);
    } else if (IsClause(pointer.opcode)) {
      Next(pointer);
    } else {
      return;
    }
  }
}

// The node part of an element (or the collected end of a link selection):
// a node set (ANY, ALL), any node ("*", or a NIL operand), or a node.
bool ReadNodePart(Element& e, CodePointer& pointer, Handle from) {
  const int32_t kind = pointer.kind;
  if (kind == kAny || kind == kAll) {
    const Graph* graph = VKsymbol::GetGraph(pointer.operand);
    Next(pointer);
    e.given = true;
    e.set = VKsymbol::GraphHolder(SetInFrom(graph, from));
    return true;
  }
  if (kind == kWildcard || kind == kCollector || kind == kNoOperand || pointer.operand < 0) {
    Next(pointer);
    return true;
  }
  GraphPair pair;
  if (!VMbuiltins::ReadNode(pair, pointer, from)) return false;
  if (IsNil(pair)) return true;
  e.given = true;
  e.node = InFrom(pair, from);
  return true;
}

// A link class or qualifier a pattern names is the same name in every
// question a compiled task is asked, and finding it walks the name index
// each time. What was found is kept with all that decides it: the model
// (a handle names one open model), its name index's change count (raised by
// every name entered or taken out: a rename, a deletion, a new node of any
// name; and never the same in two indexes, so it names the index too), and
// the name space the client reads names in. A
// kept node answers only while all of them are the same. A name that is not
// found is not kept: the lookup runs again and sets its error as before.
struct KeptName {
  Handle model = 0;
  uint64_t changes = 0;
  NodeId nameSpace = 0;
  NodeId node = 0;  // 0: nothing kept
  std::string name;
};

// A few names at once (a pattern names at most a class and a qualifier per
// element), placed by the name's symbol: another name that lands on the
// same entry replaces it. Lives for the process and is never reset: an
// entry answers only for the state of the index it was found in.
std::array<KeptName, 8> keptNames;

// A node class, link class or qualifier given by its name (or any other
// form the class reader takes), through the kept names.
bool ReadNamedClass(NodeId& node, CodePointer& pointer, Handle from,
                    bool (*read)(NodeId&, CodePointer&, Handle)) {
  if (pointer.kind != kClassName || pointer.operand < 0) return read(node, pointer, from);
  const ModelRecord* record = VKmodel::Get(from);
  if (record == nullptr || record->names == nullptr) return read(node, pointer, from);
  const NameIndex* index = record->names.get();
  NodeId nameSpace = 0;
  VKnaming::NameSpace(nameSpace, from, VMexec::CurrentClient());
  const std::string_view name = VKsymbol::Name(pointer.operand);
  KeptName& kept = keptNames[static_cast<uint32_t>(pointer.operand) % keptNames.size()];
  if (kept.node != 0 && kept.model == from && kept.changes == index->changes &&
      kept.nameSpace == nameSpace && kept.name == name) {
    node = kept.node;
    Next(pointer);
    return true;
  }
  const uint64_t changes = index->changes;
  if (!read(node, pointer, from)) return false;
  if (node != 0 && index->changes == changes) {
    kept.model = from;
    kept.changes = changes;
    kept.nameSpace = nameSpace;
    kept.node = node;
    kept.name.assign(name);
  }
  return true;
}

bool ReadLinkClassPart(NodeId& node, CodePointer& pointer, Handle from) {
  if (pointer.kind == kWildcard || pointer.operand < 0) {
    node = 0;
    Next(pointer);
    return true;
  }
  return ReadNamedClass(node, pointer, from, VMbuiltins::ReadLinkClass);
}

bool ReadQualifierPart(NodeId& node, CodePointer& pointer, Handle from) {
  node = 0;
  if (pointer.kind == kAnySanctionKind) node = VKsearch::kAnySanction;
  if (pointer.kind == kAnySanctionKind || pointer.kind == kWildcard || pointer.operand < 0) {
    Next(pointer);
    return true;
  }
  return ReadNamedClass(node, pointer, from, VMbuiltins::ReadClass);
}

// MATCHES text: "|" groups of "&" patterns; -102 beyond the workspace.
bool ParseMatches(MatchText& m, std::string_view text) {
  m.present = true;
  m.text = text;
  m.groups.clear();
  int count = 0;
  size_t start = 0;
  std::vector<std::string> group;
  for (size_t at = 0; at <= text.size(); ++at) {
    if (at < text.size() && text[at] != '&' && text[at] != '|') continue;
    const std::string_view one = text.substr(start, at - start);
    if (++count > kMaxPatterns || one.size() > kMaxPatternLength) {
      Basics::SetError(-102, text);
      return false;
    }
    group.emplace_back(one);
    if (at == text.size() || text[at] == '|') {
      m.groups.push_back(std::move(group));
      group.clear();
    }
    start = at + 1;
  }
  return true;
}

bool Matches(const MatchText& m, std::string_view name) {
  for (const std::vector<std::string>& group : m.groups) {
    bool all = true;
    for (const std::string& pattern : group) all = all && Text::MatchChars(name, pattern);
    if (all) return true;
  }
  return false;
}

// The groups and clauses of a pattern in the FROM model. False with the
// reader's error when a part cannot be read; the rest is passed over.
bool ReadPattern(Pattern& p, CodePointer& pointer, Handle from) {
  p.from = from;
  if (from == 0 || Basics::Failed()) {
    SkipPattern(pointer);
    return false;
  }
  while (pointer.opcode == kFanin || pointer.opcode == kFanout || pointer.opcode == kWhere) {
    Element e;
    const int32_t opcode = pointer.opcode;
    if (Basics::Failed()) {
      for (int i = opcode == kWhere ? 4 : 3; i > 0; --i) Next(pointer);
      continue;
    }
    Element first;
    if (opcode == kWhere && !ReadNodePart(first, pointer, from)) continue;
    e.fanin = opcode == kFanin;
    e.where = opcode == kWhere;
    if (!ReadLinkClassPart(e.linkClass, pointer, from)) {
      Next(pointer);
      Next(pointer);
      continue;
    }
    if (!ReadQualifierPart(e.qualifier, pointer, from)) {
      Next(pointer);
      continue;
    }
    if (!ReadNodePart(e, pointer, from)) continue;
    if (opcode == kWhere && first.given) {
      e.given = true;
      e.node = first.node;
      e.set = std::move(first.set);
      e.heads = true;
    } else {
      e.heads = opcode == kFanin;
    }
    p.elements.push_back(std::move(e));
  }
  while (IsClause(pointer.opcode)) {
    const int32_t opcode = pointer.opcode;
    if (Basics::Failed()) {
      Next(pointer);
      continue;
    }
    if (opcode == kIn) {
      p.inKind = pointer.kind;
      p.inSymbol = pointer.operand;
      Next(pointer);
    } else if (opcode == kMatches || opcode == kSound) {
      std::string text;
      VMbuiltins::ReadTextUnquoted(text, pointer);
      if (opcode == kSound) {
        p.sound = true;
        p.soundText = text;
      } else {
        ParseMatches(p.matches, text);
      }
    } else {
      NodeId value = 0;
      if (VMbuiltins::ReadClass(value, pointer, from)) p.condition = Condition{FilterCode(opcode), value};
    }
  }
  return !Basics::Failed();
}

// ---- Searching ----

// The heads the node (set) reaches by the element's links (heads), or the
// tails reaching it, with the filter, appended without duplicates. The
// hierarchy answers for isSubclassOf.
void Reach(std::vector<NodeId>& out, const Element& e, const Condition& condition, Handle model) {
  const NodeSet start = e.Start();
  if (e.linkClass != 0 && e.linkClass == System(model, VKbasic::kIsSubclassOf)) {
    std::unordered_set<NodeId> seen(out.begin(), out.end());
    auto from = [&](NodeId node) {
      std::vector<NodeId> list;
      const bool all = VKbasic::CurrentOptions().transitivity;
      // From the node up to its supers (heads), or down to its subs.
      if (e.heads) {
        all ? VKnet::GetAllSupers(list, node, model) : VKrelation::GetSupers(list, node, model);
      } else {
        all ? VKnet::GetAllSubs(list, node, model) : VKrelation::GetSubs(list, node, model);
      }
      for (NodeId n : list) {
        if ((condition.mask == 0 || VKsearch::Holds(condition, n, model)) && seen.insert(n).second) out.push_back(n);
      }
    };
    if (e.set) {
      for (const GraphVertex* v = VKgraph::FirstVertex(e.set.get()); v != nullptr; v = VKgraph::NextVertex(v)) {
        from(v->pair.node);
      }
    } else {
      from(e.node);
    }
    return;
  }
  if (!e.set && e.node == 0) return;
  if (e.heads) {
    VKbasic::FindHeads(out, condition, NodeSet::None(), e.qualifier, e.linkClass, start, model);
  } else {
    VKbasic::FindTails(out, condition, NodeSet::None(), e.qualifier, e.linkClass, start, model);
  }
}

// Does some link of the element's class and qualifier reach the node from
// any node (heads) or leave it (tails)?
bool Touches(const Element& e, NodeId node, Handle model) {
  if (e.linkClass != 0 && e.linkClass == System(model, VKbasic::kIsSubclassOf)) {
    NodeId other = 0;
    return e.heads ? VKnet::HasSubs(node, model) : VKnet::FirstSuper(other, node, model);
  }
  std::vector<NodeId> found;
  if (e.heads) {
    VKbasic::FindTails(found, Condition(), NodeSet::None(), e.qualifier, e.linkClass, NodeSet::One(node), model);
  } else {
    VKbasic::FindHeads(found, Condition(), NodeSet::None(), e.qualifier, e.linkClass, NodeSet::One(node), model);
  }
  return !found.empty();
}

// The relation filter itself is tested by the caller.
bool Satisfies(Element& e, NodeId candidate, const Condition& condition, Handle model) {
  if (e.produced) return true;
  if (!e.given) return Touches(e, candidate, model);
  if (!e.reached) {
    std::vector<NodeId> list;
    Reach(list, e, condition, model);
    e.reached.emplace(list.begin(), list.end());
  }
  return e.reached->count(candidate) != 0;
}

// Does a link record match the element (for the pass over all links)?
bool LinkMatches(const Element& e, const LinkRecord& r, Handle model) {
  if (e.qualifier == VKsearch::kAnySanction) {
    if (!(r.flags & VKnode::kSanctioning)) return false;
  } else if (e.qualifier != 0 && e.qualifier != r.qualifier) {
    return false;
  }
  if (e.linkClass == 0 || r.linkClass == e.linkClass) return true;
  const bool sanctioning = e.qualifier == VKsearch::kAnySanction ||
                           (e.qualifier != 0 && (VKnode::Flags(model, e.qualifier) & VKnode::kSanctioning));
  return sanctioning ? VKnet::IsSubclassOf(r.linkClass, e.linkClass, model)
                     : VKnet::IsSubclassOf(e.linkClass, r.linkClass, model);
}

// Every link record of the model in file order (cloaks resolved), until
// the visit returns false.
uint64_t scanned = 0;

template <typename Visit>
void ForEachLinkRecord(Handle model, Visit visit) {
  const VKdbase::Handle db = VKmodel::Database(model);
  for (LinkId link = VKdbase::FirstLink(db); link != 0; link = VKdbase::NextLink(db, link)) {
    ++scanned;
    LinkRecord r;
    if (!VKrelation::GetLink(model, link, r)) return;
    if (!visit(link, r)) return;
  }
}

// ---- The clauses on a found node ----

bool PassesClauses(const Pattern& p, NodeId node, ClientRecord* client) {
  if (p.inKind == kNodeSetVariable) {
    const Graph* set = VKsymbol::GetGraph(p.inSymbol);
    if (set == nullptr || VKgraph::FindVertex(set, GraphPair{p.from, node}) == nullptr) return false;
  } else if (p.inKind == kDatabaseVariable) {
    const Handle model = VMbuiltins::ModelOf(p.inSymbol);
    if (model != p.from) {
      uint32_t id = 0;
      NodeId target = 0;
      if (model == 0 || !VKnode::AliasTarget(node, p.from, id, target) || id != VKmodel::GetId(model)) return false;
    }
  }
  if (p.matches.present && p.matches.text != "*") {
    std::string name;
    VKnaming::WriteName(name, node, p.from, client);
    if (!Matches(p.matches, name)) return false;
  }
  return true;
}

// ---- Delivering ----

struct Delivery {
  ClientRecord* client = nullptr;
  Handle from = 0;
  int32_t toKind = -1;
  int32_t toSymbol = -1;

  static Delivery ToPlace(ClientRecord* client, Handle from) {
    const VMbuiltins::ModelContext& context = VMbuiltins::Context();
    return Delivery{client, from, context.toKind, context.toSymbol};
  }
};

bool NoPlace() {
  Basics::SetError(-58, "TO");
  return false;
}

// A node of the FROM model copied by name into the model: the node's first
// supers are followed up to one whose name the model has, and the missing
// ones are made there from the top down, ending with the node. A value
// node becomes the value of its class there. -153 when a node of the
// node's name is there already.
NodeId CopyNode(Handle from, NodeId node, Handle into, ClientRecord* client) {
  const uint32_t flags = VKnode::Flags(from, node);
  if (flags & VKnode::kValue) {
    const NodeId valueClass = VKnode::Class(from, node);
    NodeId classThere = VMbuiltins::FindNamed(into, PlainName(from, valueClass));
    if (classThere == 0) classThere = CopyNode(from, valueClass, into, client);
    NodeId value = 0;
    if (classThere == 0 || !VMbuiltins::MayChange(client, into, PlainName(from, node)) ||
        !VKvalue::NewValueOf(value, VKvalue::ValueOf(node, from), classThere, into, client)) {
      return 0;
    }
    return value;
  }
  const std::string name = PlainName(from, node);
  if (!name.empty() && VMbuiltins::FindNamed(into, name) != 0) {
    Basics::SetError(-153, name);
    return 0;
  }
  std::vector<NodeId> chain{node};
  NodeId base = 0;
  std::unordered_set<NodeId> seen{node};
  for (NodeId at = node;;) {
    NodeId super = 0;
    if (!VKnet::FirstSuper(super, at, from) || !seen.insert(super).second) break;
    const std::string superName = PlainName(from, super);
    base = superName.empty() ? 0 : VMbuiltins::FindNamed(into, superName);
    if (base != 0) break;
    chain.push_back(super);
    at = super;
  }
  if (base == 0) base = System(into, VKbasic::kTopNodeClass);
  for (size_t i = chain.size(); i-- > 0;) {
    base = VMupdate::CreateNode(into, base, PlainName(from, chain[i]), client);
    if (base == 0) return 0;
  }
  return base;
}

bool DeliverNode(const Delivery& d, NodeId node) {
  switch (d.toKind) {
    case kClassVariable: {
      GraphPair pair{d.from, node};
      VMbuiltins::ResolveAlias(pair);
      VMbuiltins::SetPair(d.toSymbol, pair);
      return true;
    }
    case kNodeSetVariable: {
      Graph* set = VKsymbol::GetGraph(d.toSymbol);
      if (set == nullptr) return NoPlace();
      VKgraph::GetVertex(set, GraphPair{d.from, node});
      return true;
    }
    case kDatabaseVariable: {
      const Handle into = VMbuiltins::Context().current;
      return into != 0 && CopyNode(d.from, node, into, d.client) != 0;
    }
    default:
      return NoPlace();
  }
}

void DeliverNil(const Delivery& d) {
  if (d.toKind == kClassVariable) VMbuiltins::SetPair(d.toSymbol, NilPair());
}

// The node of that name in the model, else a copy made there.
NodeId NamedOrCopied(Handle from, NodeId node, Handle into, ClientRecord* client) {
  const NodeId there = VMbuiltins::FindNamed(into, PlainName(from, node));
  return there != 0 ? there : CopyNode(from, node, into, client);
}

// The link class of a found link in the model: the one of that name, else
// one made there (its inverse named like the found class's inverse, below
// the class named like the found class's first super, cardinalities as the
// found class's and its inverse's).
NodeId LinkClassThere(Handle from, NodeId linkClass, Handle into, ClientRecord* client) {
  const std::string name = PlainName(from, linkClass);
  if (NodeId there = VMbuiltins::FindNamed(into, name)) return there;
  const NodeId inverse = VKnode::Class(from, linkClass);
  const std::string inverseName = inverse != 0 ? PlainName(from, inverse) : std::string();
  NodeId super = 0, parent = 0;
  if (VKnet::FirstSuper(super, linkClass, from)) parent = VMbuiltins::FindNamed(into, PlainName(from, super));
  if (parent == 0) parent = System(into, VKbasic::kTopLinkClass);
  const int one = (VKnode::Flags(from, linkClass) & VKnode::kCardinalityOne) ? 1 : 0;
  const int inverseOne = inverse != 0 && (VKnode::Flags(from, inverse) & VKnode::kCardinalityOne) ? 1 : 0;
  NodeId made = 0;
  if (!VMbuiltins::MayChange(client, into, name) ||
      !VKbasic::NewLinkClass(made, inverseName, name, inverseOne, one, parent, into, client)) {
    return 0;
  }
  return made;
}

// The qualifier in the model: the one of that name, else one declared
// there with the found qualifier's flags, below the class named like its
// class (topQualifier when there is none).
NodeId QualifierThere(Handle from, NodeId qualifier, Handle into, ClientRecord* client) {
  if (qualifier == 0) return 0;
  const std::string name = PlainName(from, qualifier);
  if (NodeId there = VMbuiltins::FindNamed(into, name)) return there;
  const NodeId base = VKnode::Class(from, qualifier);
  NodeId baseThere = base != 0 ? VMbuiltins::FindNamed(into, PlainName(from, base)) : 0;
  if (baseThere == 0) baseThere = System(into, VKbasic::kTopQualifier);
  if (!VMbuiltins::MayChange(client, into, name)) return 0;
  return VKnode::Declare(into, baseThere, name, VKnode::Flags(from, qualifier) & ~VKnode::kSystem, client);
}

bool DeliverLink(const Delivery& d, const RelationRecord& r) {
  switch (d.toKind) {
    case kNodeSetVariable: {
      Graph* set = VKsymbol::GetGraph(d.toSymbol);
      if (set == nullptr) return NoPlace();
      const GraphPair tail{d.from, r.tail}, head{d.from, r.head}, label{d.from, r.linkClass},
          second = r.qualifier != 0 ? GraphPair{d.from, r.qualifier} : NilPair();
      if (VKgraph::FindEdge(set, tail, head, label, second) == nullptr) VKgraph::AddEdge(set, tail, head, label, second);
      return true;
    }
    case kDatabaseVariable: {
      const Handle into = VMbuiltins::Context().current;
      if (into == 0) return NoPlace();
      const NodeId linkClass = LinkClassThere(d.from, r.linkClass, into, d.client);
      if (linkClass == 0) return false;
      const NodeId qualifier = QualifierThere(d.from, r.qualifier, into, d.client);
      if (r.qualifier != 0 && qualifier == 0) return false;
      const NodeId tail = NamedOrCopied(d.from, r.tail, into, d.client);
      const NodeId head = tail != 0 ? NamedOrCopied(d.from, r.head, into, d.client) : 0;
      if (head == 0) return false;
      LinkId link = 0;
      if (VKrelation::FindLink(link, head, linkClass, qualifier, tail, into)) return true;
      return VMlink::AddLink(link, tail, head, qualifier, linkClass, true, into, d.client);
    }
    default:
      return NoPlace();
  }
}

// ---- Candidates of node selections ----

// The candidates, each at most once, until the visit returns false.
template <typename Visit>
void Candidates(Pattern& p, ClientRecord* client, Visit visit) {
  const Handle from = p.from;
  std::unordered_set<NodeId> seen;
  auto offer = [&](NodeId node) { return !seen.insert(node).second || visit(node); };
  const bool indexed = p.matches.present && !p.matches.text.empty() && p.matches.text[0] != '*' &&
                       p.matches.text[0] != '?';
  if (indexed) {
    ModelRecord* record = VKmodel::Get(from);
    if (record == nullptr || record->names == nullptr) return;
    NameIndex& index = *record->names;
    std::unordered_set<NodeId> tried;
    for (const std::vector<std::string>& group : p.matches.groups) {
      // The longest literal prefix of the group's patterns narrows the walk.
      std::string prefix;
      for (const std::string& pattern : group) {
        const std::string literal = pattern.substr(0, pattern.find_first_of("*?"));
        if (literal.size() > prefix.size()) prefix = literal;
      }
      std::string upper;
      VKbtree::UpperCase(prefix, upper);
      NameCursor cursor;
      for (uint32_t text = prefix.empty() ? VKbtree::First(index, cursor) : VKbtree::FindFirst(index, prefix, cursor);
           text != 0; text = VKbtree::Next(index, cursor)) {
        if (cursor.text.compare(0, upper.size(), upper) != 0) break;
        const NodeId node = VKdbase::GetTextNode(record->database, text);
        if (node == 0 || !tried.insert(node).second) continue;
        std::string name;
        VKnaming::WriteName(name, node, from, client);
        if (Matches(p.matches, name) && !offer(node)) return;
      }
    }
    return;
  }
  if (p.sound) {
    NodeId space = 0;
    VKnaming::NameSpace(space, from, client);
    std::vector<NodeId> found;
    VKmatcher::Match(found, p.soundText, space, from);
    for (NodeId node : found) {
      if (!offer(node)) return;
    }
    return;
  }
  for (Element& e : p.elements) {
    if (e.where || !e.given) continue;
    // The search lists each node it reaches once: the nodes need neither
    // the set of those offered nor a test against this element. The list is
    // a kept one (see Spare).
    std::vector<NodeId> found = Spare<NodeId>::Take();
    Reach(found, e, p.condition, from);
    e.produced = true;
    for (NodeId node : found) {
      if (!visit(node)) break;
    }
    Spare<NodeId>::Give(found);
    return;
  }
  bool fanin = false;
  for (const Element& e : p.elements) fanin = fanin || e.fanin;
  ForEachLinkRecord(from, [&](LinkId, const LinkRecord& r) {
    for (const Element& e : p.elements) {
      if (e.where || e.fanin != fanin || !LinkMatches(e, r, from)) continue;
      return offer(fanin ? r.head : r.tail);
    }
    return true;
  });
}

// A candidate passes the clauses and every element.
bool Passes(Pattern& p, NodeId node, ClientRecord* client) {
  if (!PassesClauses(p, node, client)) return false;
  if (p.condition.mask != 0 && !VKsearch::Holds(p.condition, node, p.from)) return false;
  for (Element& e : p.elements) {
    if (!Satisfies(e, node, p.condition, p.from)) return false;
  }
  return true;
}

bool IsTextNode(Handle model, NodeId node) {
  if (!(VKnode::Flags(model, node) & VKnode::kValue)) return false;
  const NodeId valueClass = VKnode::Class(model, node), topText = System(model, VKbasic::kTopText);
  return valueClass == topText || VKnet::IsSubclassOf(topText, valueClass, model);
}

// ---- Link selections ----

// The collected end of a link selection (the instruction's own operand).
bool ReadCollected(Element& end, CodePointer& pointer, Handle from) {
  if (from == 0) {
    Next(pointer);
    return false;
  }
  return ReadNodePart(end, pointer, from);
}

NodeSet TargetOf(const Element& end) {
  if (!end.given) return NodeSet::None();
  return end.set ? NodeSet::Of(end.set.get()) : NodeSet::One(end.node);
}

bool EndMatches(const Element& end, NodeId node, Handle from) {
  if (!end.given) return true;
  if (end.set) return VKgraph::FindVertex(end.set.get(), GraphPair{from, node}) != nullptr;
  return node == end.node || VKnet::IsSubclassOf(end.node, node, from);
}

// The relations of an element with a named node toward the collected end:
// the links on the paths (paths) or the relations found.
void ElementRelations(RelationList& relations, const Element& e, const Element& end, const Condition& condition,
                      bool paths, Handle from) {
  const NodeSet start = e.Start();
  if (e.linkClass != 0 && e.linkClass == System(from, VKbasic::kIsSubclassOf)) {
    // The hierarchy: the isSubclassOf links between the node and what it
    // reaches (paths), or one relation to each (relations).
    std::vector<NodeId> reached, kept;
    Reach(reached, e, condition, from);
    for (NodeId n : reached) {
      if (EndMatches(end, n, from)) kept.push_back(n);
    }
    const NodeId isA = e.linkClass;
    if (!paths) {
      for (NodeId n : kept) {
        RelationRecord r;
        r.linkClass = isA;
        r.qualifier = System(from, VKbasic::kSystemDefinition);
        r.tail = e.heads ? e.node : n;
        r.head = e.heads ? n : e.node;
        relations.items.push_back(r);
      }
      return;
    }
    std::vector<NodeId> nodes = kept;
    nodes.push_back(e.node);
    const std::unordered_set<NodeId> within(nodes.begin(), nodes.end());
    for (NodeId n : nodes) {
      for (LinkId l = VKnode::FirstOut(from, n); l != 0; l = VKrelation::NextOut(from, l)) {
        LinkRecord record;
        if (!VKrelation::GetLink(from, l, record) || record.linkClass != isA) break;
        if (within.count(record.head) == 0) continue;
        RelationRecord r;
        r.link = l;
        r.linkClass = isA;
        r.qualifier = record.qualifier;
        r.tail = n;
        r.head = record.head;
        relations.items.push_back(r);
      }
    }
    return;
  }
  if (!e.set && e.node == 0) return;
  const NodeSet target = TargetOf(end);
  if (e.heads) {
    paths ? VKbasic::FindHeadPaths(nullptr, relations, condition, target, e.qualifier, e.linkClass, start, from)
          : VKbasic::FindHeadLinks(nullptr, relations, condition, target, e.qualifier, e.linkClass, start, from);
  } else {
    paths ? VKbasic::FindTailPaths(nullptr, relations, condition, target, e.qualifier, e.linkClass, start, from)
          : VKbasic::FindTailLinks(nullptr, relations, condition, target, e.qualifier, e.linkClass, start, from);
  }
}

}  // namespace

uint64_t ScannedLinks() { return scanned; }

// SELECT NODE(S), TEXT(S): (own operand not used); pattern; clauses.
void SelectNodes(CodePointer& pointer, ClientRecord& client) {
  const int32_t opcode = pointer.opcode;
  const bool first = opcode == kSelectNode || opcode == kSelectText;
  const bool texts = opcode == kSelectText || opcode == kSelectTexts;
  Next(pointer);
  const Handle from = Basics::Failed() ? 0 : FromModel();
  Pattern p;
  const Delivery d = Delivery::ToPlace(&client, from);
  if (!ReadPattern(p, pointer, from)) {
    if (first) DeliverNil(d);
    return;
  }
  bool delivered = false;
  Candidates(p, &client, [&](NodeId node) {
    if (!Passes(p, node, &client) || (texts && !IsTextNode(from, node))) return true;
    if (!DeliverNode(d, node)) return false;
    delivered = true;
    return !first;
  });
  if (first && !delivered && !Basics::Failed()) DeliverNil(d);
}

// SELECT LINK(S), RELATION(S): the collected end; pattern; clauses.
void SelectLinks(CodePointer& pointer, ClientRecord& client) {
  const int32_t opcode = pointer.opcode;
  const bool first = opcode == kSelectLink || opcode == kSelectRelation;
  const bool paths = opcode == kSelectLink || opcode == kSelectLinks;
  const Handle from = Basics::Failed() ? 0 : FromModel();
  Element end;
  ReadCollected(end, pointer, from);
  Pattern p;
  if (!ReadPattern(p, pointer, from)) return;
  const Delivery d = Delivery::ToPlace(&client, from);
  std::unordered_set<LinkId> delivered;
  bool done = false;
  // One relation: its collected end must pass the clauses. A link is
  // delivered once (relations that chain through one link are distinct).
  auto offer = [&](const RelationRecord& r, bool towardHead) {
    const NodeId collected = towardHead ? r.head : r.tail;
    if (!PassesClauses(p, collected, &client)) return true;
    if (paths && r.link != 0 && !delivered.insert(r.link).second) return true;
    if (!DeliverLink(d, r)) return false;
    done = first;
    return !first;
  };
  bool named = false;
  for (const Element& e : p.elements) {
    if (!e.given) continue;
    named = true;
    RelationList relations;
    ElementRelations(relations, e, end, p.condition, paths, from);
    for (const RelationRecord& r : relations.items) {
      if (!offer(r, e.heads)) return;
    }
    if (done) return;
  }
  if (named) return;
  bool fanin = false;
  for (const Element& e : p.elements) fanin = fanin || e.fanin;
  ForEachLinkRecord(from, [&](LinkId link, const LinkRecord& record) {
    for (const Element& e : p.elements) {
      if (e.where || e.fanin != fanin || !LinkMatches(e, record, from)) continue;
      const NodeId collected = fanin ? record.head : record.tail;
      if (!EndMatches(end, collected, from)) return true;
      if (p.condition.mask != 0 && !VKsearch::Holds(p.condition, collected, from)) return true;
      RelationRecord r;
      r.link = link;
      r.flags = record.flags;
      r.linkClass = record.linkClass;
      r.qualifier = record.qualifier;
      r.tail = record.tail;
      r.head = record.head;
      return offer(r, fanin);
    }
    return true;
  });
}

// SELECT PARENT(S), CHILD, CHILDREN, ANCESTORS, DESCENDANTS, SIBLING(S).
void SelectHierarchy(CodePointer& pointer, ClientRecord& client) {
  const int32_t opcode = pointer.opcode;
  const bool sibling = opcode == kSelectSibling || opcode == kSelectSiblings;
  const bool first = opcode == kSelectParent || opcode == kSelectChild || opcode == kSelectSibling;
  if (pointer.kind == kNoOperand || pointer.operand < 0) {
    Next(pointer);
    if (sibling && pointer.opcode == kNodeHasParent) Next(pointer);
    return;
  }
  const Handle from = Basics::Failed() ? 0 : FromModel();
  const Delivery d = Delivery::ToPlace(&client, from);
  GraphPair pair, parentPair;
  const bool read = from != 0 && VMbuiltins::ReadNode(pair, pointer, from);
  if (from == 0) Next(pointer);
  bool parentRead = true;
  if (sibling && pointer.opcode == kNodeHasParent) {
    parentRead = read && VMbuiltins::ReadNode(parentPair, pointer, from);
    if (!read) Next(pointer);
  }
  if (!read || !parentRead || Basics::Failed()) return;
  if (IsNil(pair) || (sibling && IsNil(parentPair))) {
    if (first) DeliverNil(d);
    return;
  }
  const NodeId node = InFrom(pair, from);
  std::vector<NodeId> found;
  if (node != 0) {
    switch (opcode) {
      case kSelectParent:
      case kSelectParents: VKrelation::GetSupers(found, node, from); break;
      case kSelectChild:
      case kSelectChildren: VKrelation::GetSubs(found, node, from); break;
      case kSelectAncestors: VKnet::GetAllSupers(found, node, from); break;
      case kSelectDescendants: VKnet::GetAllSubs(found, node, from); break;
      case kSelectSibling: {
        NodeId next = 0;
        const NodeId parent = InFrom(parentPair, from);
        if (parent != 0 && VKnet::NextSibling(next, node, parent, from)) found.push_back(next);
        break;
      }
      default: {
        const NodeId parent = InFrom(parentPair, from);
        if (parent != 0) VKnet::GetSiblings(found, node, parent, from);
        break;
      }
    }
  }
  if (found.empty()) {
    if (first) DeliverNil(d);
    return;
  }
  for (NodeId n : found) {
    if (!DeliverNode(d, n) || first) return;
  }
}

// SELECT SANCTION(S): as SELECT LINK; the sanctions of the pattern's first
// element become edges of the TO node set.
void SelectSanctions(CodePointer& pointer) {
  const bool all = pointer.opcode == kSelectSanctions;
  const Handle from = Basics::Failed() ? 0 : FromModel();
  Element end;
  ReadCollected(end, pointer, from);
  Pattern p;
  if (!ReadPattern(p, pointer, from) || p.elements.empty()) return;
  Graph* set = VMbuiltins::ToSet();
  if (set == nullptr) {
    NoPlace();
    return;
  }
  const Element& e = p.elements.front();
  // The element's node is the link's source for a fan-in element, else
  // its target; the collected end is the other one.
  const Element& source = e.heads ? e : end;
  const Element& target = e.heads ? end : e;
  if (!source.given || source.set || source.node == 0) return;
  const NodeId targetClass = target.given && !target.set ? VKvalue::ValueClass(target.node, from) : 0;
  if (target.given && !target.set && target.node == 0) return;
  const NodeId sourceClass = VKvalue::ValueClass(source.node, from);
  const NodeId sanctionNode = e.qualifier == 0 ? VKsearch::kAnySanction : e.qualifier;
  std::vector<RelationRecord> found;
  if (all) {
    VMlink::FindSanctions(found, sourceClass, e.linkClass, targetClass, sanctionNode, from);
  } else {
    RelationRecord sanction;
    if (VMlink::MostSpecificSanction(sanction, sourceClass, e.linkClass, targetClass, sanctionNode, from)) {
      found.push_back(sanction);
    }
  }
  for (const RelationRecord& r : found) {
    const GraphPair tail{from, r.tail}, head{from, r.head}, label{from, r.linkClass}, second{from, r.qualifier};
    if (VKgraph::FindEdge(set, tail, head, label, second) == nullptr) VKgraph::AddEdge(set, tail, head, label, second);
  }
}

// SELECT MODEL @x (in place of TO); SELECT MODEL c.
void SelectModel(CodePointer& pointer) {
  const int32_t destination = pointer.kind == kDatabaseVariable ? pointer.operand : -1;
  Next(pointer);
  if (pointer.opcode != kSelectModel) return;
  const Handle from = Basics::Failed() ? 0 : FromModel();
  GraphPair pair;
  const bool read = from != 0 && VMbuiltins::ReadNode(pair, pointer, from);
  if (from == 0) Next(pointer);
  if (!read || Basics::Failed()) return;
  GraphPair result = NilPair();
  if (!IsNil(pair)) {
    if (pair.model == from && (VKnode::Flags(from, pair.node) & VKnode::kAlias)) {
      GraphPair target;
      if (VKcomposite::ResolveAlias(target, pair.node, from)) pair = target;
    }
    NodeId at = 0;
    if (pair.model != from && VKmodel::FindParent(from, pair.model, at)) {
      result = GraphPair{pair.model, at};
    } else if (pair.model == from) {
      for (Handle sub : VKmodel::SubModels(from)) {
        if (VKmodel::FindParent(from, sub, at) && at == pair.node) result = GraphPair{sub, at};
      }
    }
  }
  VMbuiltins::SetPair(destination, result);
}

}  // namespace VMselect
