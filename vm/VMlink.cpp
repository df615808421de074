#include "vm/VMlink.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "foundation/Basics.h"
#include "foundation/Text.h"
#include "network/VKbasic.h"
#include "network/VKcomposite.h"
#include "network/VKnaming.h"
#include "network/VKnet.h"
#include "network/VKnode.h"
#include "network/VKsearch.h"
#include "network/VKvalue.h"
#include "vm/VKfiles.h"
#include "vm/VKsymbol.h"
#include "vm/VMbuiltins.h"
#include "vm/VMexec.h"
#include "vm/VMtrace.h"
#include "vm/code/Opcodes.h"

namespace VMlink {
namespace {

using VKcode::CodePointer;
using VMbuiltins::IsNil;
using VMbuiltins::NilPair;
using namespace Opcodes;

void Next(CodePointer& pointer) { VKcode::NextInstruction(pointer); }

NodeId System(Handle model, int index) { return VKmodel::SystemNode(model, index); }

// ---- Link groups ----

struct LinkGroup {
  NodeId linkClass = 0;
  GraphPair tail = NilPair();
  GraphPair head = NilPair();
  NodeId qualifier = 0;
  // Both ends are nodes of the group's model (else the link is a meta link).
  bool local = false;
};

// A link end: a node operand; a NIL one is not found.
bool ReadEnd(GraphPair& pair, CodePointer& pointer, Handle model) {
  const std::string_view name = pointer.operand >= 0 ? VKsymbol::Name(pointer.operand) : std::string_view();
  const int32_t kind = pointer.kind;
  if (!VMbuiltins::ReadNode(pair, pointer, model)) return false;
  if (!IsNil(pair)) return true;
  Basics::SetError(-150, kind == kClassVariable ? std::string(name) + " = NIL" : std::string("NIL"));
  return false;
}

// The four records of a link group, the first of them under the pointer;
// after a part that cannot be read the records of the rest are passed
// over, and the error stays.
bool ReadGroup(LinkGroup& group, CodePointer& pointer, Handle model) {
  group = LinkGroup();
  for (int part = 0; part < 4; ++part) {
    if (Basics::Failed()) {
      Next(pointer);
      continue;
    }
    switch (part) {
      case 0: VMbuiltins::ReadLinkClass(group.linkClass, pointer, model); break;
      case 1: ReadEnd(group.tail, pointer, model); break;
      case 2: ReadEnd(group.head, pointer, model); break;
      default: VMbuiltins::ReadClass(group.qualifier, pointer, model); break;
    }
  }
  group.local = group.tail.model == model && group.head.model == model;
  return !Basics::Failed();
}

// Passes over a link group (four records).
void SkipGroup(CodePointer& pointer) {
  for (int part = 0; part < 4; ++part) Next(pointer);
}

// The group in the model, or its records passed over when there is none.
bool ReadGroupIn(LinkGroup& group, CodePointer& pointer, Handle model) {
  if (model != 0) return ReadGroup(group, pointer, model);
  SkipGroup(pointer);
  return false;
}

// The database variable of the instruction record (-58 when it holds no
// model), then the link group in its model.
Handle ReadDatabaseAndGroup(LinkGroup& group, CodePointer& pointer) {
  const int32_t variable = pointer.operand;
  Next(pointer);
  const Handle model = VMbuiltins::ModelOf(variable);
  if (model == 0 && !Basics::Failed()) Basics::SetError(-58, VKsymbol::Name(variable));
  ReadGroupIn(group, pointer, model);
  return model;
}

// An optional BEFORE clause: the existing link its group names (0: none,
// or no clause). Its records are passed over in any case.
LinkId ReadBefore(CodePointer& pointer, Handle model) {
  if (pointer.opcode != kBefore) return 0;
  if (Basics::Failed()) {
    SkipGroup(pointer);
    return 0;
  }
  LinkGroup group;
  if (!ReadGroup(group, pointer, model) || !group.local) return 0;
  LinkId link = 0;
  VKrelation::FindLink(link, group.head.node, group.linkClass, group.qualifier, group.tail.node, model);
  return link;
}

// The link the group names in its model, the meta link when it is not local.
bool FindGroupLink(LinkId& link, const LinkGroup& group, Handle model) {
  link = 0;
  if (!group.local) {
    return VKcomposite::FindMetaLink(link, group.tail, group.head, group.linkClass, group.qualifier, model);
  }
  return VKrelation::FindLink(link, group.head.node, group.linkClass, group.qualifier, group.tail.node, model);
}

// The link error: the code with the names of source, link class, qualifier
// and target (ends by their display names in the client's namespace).
bool LinkError(int32_t code, Handle model, NodeId source, NodeId linkClass, NodeId qualifier, NodeId target,
               ClientRecord* client) {
  NodeId space = 0;
  VKnaming::NameSpace(space, model, client);
  Basics::SetErrorNodes(code, space, model, source, linkClass, qualifier, target);
  return false;
}

NodeId ValueClass(Handle model, NodeId node) { return VKvalue::ValueClass(node, model); }

// ---- Sanctions ----

// Visits the sanctions (see FindSanctions) until the visit returns false.
template <typename Visit>
void ForEachSanction(NodeId sourceClass, NodeId linkClass, NodeId targetClass, NodeId sanctionNode, Handle model,
                     Visit visit) {
  std::vector<NodeId> classes{sourceClass};
  VKnet::GetAllSupers(classes, sourceClass, model);
  // Since version 131 the tails of sanctioning links carry 0x10.
  const bool marked = VKmodel::GetVersion(model) >= 131;
  for (NodeId c : classes) {
    if (marked && !(VKnode::Flags(model, c) & VKnode::kSanctioned)) continue;
    RelationRecord r;
    LinkCursor cursor = VKnet::NewCursor(r, c, model, VKnet::kSkipOption);
    while (VKnet::NextOut(r, cursor)) {
      if (sanctionNode == VKsearch::kAnySanction ? !(r.flags & VKnode::kSanctioning) : r.qualifier != sanctionNode) {
        continue;
      }
      if (linkClass != 0 && r.linkClass != linkClass && !VKnet::IsSubclassOf(r.linkClass, linkClass, model)) continue;
      if (targetClass != 0 && r.head != targetClass && !VKnet::IsSubclassOf(r.head, targetClass, model)) continue;
      if (!visit(r)) return;
    }
  }
}

bool HasSanction(NodeId sourceClass, NodeId linkClass, NodeId targetClass, NodeId sanctionNode, Handle model) {
  bool found = false;
  ForEachSanction(sourceClass, linkClass, targetClass, sanctionNode, model, [&](const RelationRecord&) {
    found = true;
    return false;
  });
  return found;
}

// The sanction node a link with the qualifier needs under the mechanism.
NodeId SanctionNode(Handle model, NodeId qualifier, int mechanism) {
  NodeId node = qualifier != 0 ? VKnode::Class(model, qualifier) : 0;
  if (mechanism != 1 && node != 0) node = VKnode::Class(model, node);
  return node;
}

// ---- The link tests ----

bool LinkTests(Handle model, NodeId source, NodeId target, NodeId qualifier, NodeId linkClass, uint32_t flags,
               ClientRecord* client) {
  const VKbasic::Options& options = VKbasic::CurrentOptions();
  const NodeId isA = System(model, VKbasic::kIsSubclassOf);
  const NodeId systemSanction = System(model, VKbasic::kSystemSanction);
  auto fail = [&](int32_t code) { return LinkError(code, model, source, linkClass, qualifier, target, client); };
  if (options.sanctionMechanism != 0) {
    const NodeId node = SanctionNode(model, qualifier, options.sanctionMechanism);
    if (node != systemSanction &&
        (node == 0 || !HasSanction(ValueClass(model, source), linkClass, ValueClass(model, target), node, model))) {
      return fail(-201);
    }
  }
  if (linkClass == isA && (VKnode::Flags(model, target) & VKnode::kValue)) return fail(-160);
  if ((flags & VKnode::kIrreflexive) && source == target) return fail(-206);
  bool redundant;
  if (linkClass == isA) {
    redundant = source == target || VKnet::IsSubclassOf(target, source, model);
  } else if (flags & VKnode::kSanctioning) {
    redundant = qualifier == systemSanction ||
                HasSanction(ValueClass(model, source), linkClass, ValueClass(model, target), qualifier, model);
  } else {
    LinkId existing = 0;
    redundant = VKrelation::FindLink(existing, target, linkClass, qualifier, source, model) ||
                ((flags & VKnode::kTransitiveStrict) && VKbasic::SearchLinks(target, qualifier, linkClass, source, model));
  }
  if (redundant) return fail(-200);
  constexpr uint32_t kAsymmetrical = VKnode::kAntisymmetrical | VKnode::kIrreflexive;
  const bool reverse = linkClass == isA ? VKnet::IsSubclassOf(source, target, model)
                                        : (flags & kAsymmetrical) == kAsymmetrical &&
                                              VKbasic::SearchLinks(source, qualifier, linkClass, target, model);
  if (reverse) return fail(-204);
  return true;
}

// ---- The cardinality test ----

// The relations from a node by links of the class (any class: 0), the
// links of its supers that it inherits included.
void RelationsFrom(RelationList& relations, NodeId node, NodeId linkClass, Handle model) {
  LinkQuery query = VKsearch::MakeQuery(VKsearch::kHeads, Condition(), NodeSet::None(), 0, linkClass,
                                        NodeSet::One(node), model);
  query.inherit = true;
  VKsearch::Run(query, VKsearch::kHeads, nullptr, &relations, false);
}

// A class with cardinality ONE: every relation of the class from the source
// other than to the target must be derived through the new link.
bool OneHolds(NodeId source, NodeId target, NodeId linkClass, LinkId link, Handle model) {
  if (linkClass == 0 || !(VKnode::Flags(model, linkClass) & VKnode::kCardinalityOne) ||
      (VKnode::Flags(model, source) & VKnode::kValue)) {
    return true;
  }
  RelationList relations;
  RelationsFrom(relations, source, linkClass, model);
  for (const RelationRecord& r : relations.items) {
    if (r.head == target || VKbasic::SearchLinksIn(r.head, 0, linkClass, source, link, model)) continue;
    return false;
  }
  return true;
}

// An isSubclassOf link: of the source's relations of one cardinality-ONE
// class, each must refine or be refined by each other one.
bool OneClassesHold(NodeId source, Handle model) {
  RelationList relations;
  RelationsFrom(relations, source, 0, model);
  std::unordered_map<NodeId, std::vector<NodeId>> heads;
  for (const RelationRecord& r : relations.items) {
    if (!(VKnode::Flags(model, r.linkClass) & VKnode::kCardinalityOne)) continue;
    std::vector<NodeId>& seen = heads[r.linkClass];
    for (NodeId h : seen) {
      if (h != r.head && !VKnet::IsSubclassOf(h, r.head, model) && !VKnet::IsSubclassOf(r.head, h, model)) {
        return false;
      }
    }
    seen.push_back(r.head);
  }
  return true;
}

bool CardinalityHolds(LinkId link, NodeId source, NodeId target, NodeId qualifier, NodeId linkClass, Handle model) {
  if (linkClass == System(model, VKbasic::kIsSubclassOf)) return OneClassesHold(source, model);
  if (qualifier != 0 && (VKnode::Flags(model, qualifier) & VKnode::kSanctioning)) return true;
  if (!OneHolds(source, target, linkClass, link, model)) return false;
  const NodeId inverse = VKnode::Class(model, linkClass);
  if ((VKnode::Flags(model, linkClass) & VKnode::kInverse) && inverse != 0) {
    return OneHolds(target, source, inverse, link, model);
  }
  return true;
}

// ---- Redundant links ----

// The nodes a search from the node reaches by chains of links, without
// inheritance: a link into a sub of a node would otherwise count as a link
// into the node, and a link could be removed as redundant because of a
// chain that rests on that link itself.
std::unordered_set<NodeId> Reached(VKsearch::Direction direction, NodeId node, NodeId qualifier, NodeId linkClass,
                                   Handle model) {
  LinkQuery query = VKsearch::MakeQuery(direction, Condition(), NodeSet::None(), qualifier, linkClass,
                                        NodeSet::One(node), model);
  query.transitive = true;
  query.inherit = false;
  std::vector<NodeId> nodes;
  VKsearch::Run(query, direction, &nodes, nullptr, false);
  return std::unordered_set<NodeId>(nodes.begin(), nodes.end());
}

// The links of a node's own list (outgoing or incoming) with the class and
// qualifier whose far end is in the set.
void OwnLinksInto(std::vector<LinkId>& links, NodeId node, bool outgoing, NodeId linkClass, NodeId qualifier,
                  const std::unordered_set<NodeId>& ends, LinkId except, Handle model) {
  LinkRecord r;
  for (LinkId l = outgoing ? VKnode::FirstOut(model, node) : VKnode::FirstIn(model, node); l != 0;
       l = outgoing ? VKrelation::NextOut(model, l) : VKrelation::NextIn(model, l)) {
    if (!VKrelation::GetLink(model, l, r)) break;
    if (l == except || r.linkClass != linkClass || r.qualifier != qualifier) continue;
    if (ends.count(outgoing ? r.head : r.tail) != 0) links.push_back(l);
  }
}

void RemoveRedundant(LinkId link, NodeId source, NodeId target, NodeId qualifier, NodeId linkClass, Handle model) {
  std::vector<LinkId> doomed;
  if (linkClass == System(model, VKbasic::kIsSubclassOf)) {
    std::vector<NodeId> subs{source}, supers{target};
    VKnet::GetAllSubs(subs, source, model);
    VKnet::GetAllSupers(supers, target, model);
    const std::unordered_set<NodeId> above(supers.begin(), supers.end());
    for (NodeId s : subs) OwnLinksInto(doomed, s, true, linkClass, qualifier, above, link, model);
  } else {
    OwnLinksInto(doomed, source, true, linkClass, qualifier,
                 Reached(VKsearch::kHeads, target, qualifier, linkClass, model), link, model);
    OwnLinksInto(doomed, target, false, linkClass, qualifier,
                 Reached(VKsearch::kTails, source, qualifier, linkClass, model), link, model);
  }
  for (LinkId l : doomed) {
    LinkRecord r;
    if (!VKrelation::GetLink(model, l, r) || !VKbasic::DeleteLink(l, model)) continue;
    VKfiles::RememberNode(model, r.tail);
    VKfiles::RememberNode(model, r.head);
  }
}

// ---- Handlers' pieces ----

ClientRecord* TaskClient() { return VMexec::CurrentClient(); }

// The model of an IN record's database variable (passed over); 0 with -58
// when it holds none.
Handle InModel(CodePointer& pointer) {
  if (pointer.opcode != kIn) return 0;
  const int32_t variable = pointer.operand;
  Next(pointer);
  const Handle model = VMbuiltins::ModelOf(variable);
  if (model == 0 && !Basics::Failed()) Basics::SetError(-58, VKsymbol::Name(variable));
  return model;
}

void Decide(CodePointer& pointer, bool holds, bool positive) {
  if (!Basics::Failed() && holds == positive) Next(pointer);
}

// A class operand that may be missing: only the classes found count (the
// error of one not found is dropped).
bool ReadFound(NodeId& node, CodePointer& pointer, Handle model) {
  const ErrorState before = Basics::State();
  if (VMbuiltins::ReadLinkClass(node, pointer, model)) return true;
  if (Basics::ErrorCode() == -150) Basics::State() = before;
  return false;
}

// PARENTS records from the last to the first (the first one when skipFirst
// is false) and TRANSIT records from the last to the first, both of the
// link class; records after an error are passed over.
void ParentsAndTransits(CodePointer& pointer, NodeId linkClass, bool skipFirst, Handle model, ClientRecord& client) {
  std::vector<NodeId> parents, transits;
  while (pointer.opcode == kParents || pointer.opcode == kTransit) {
    const bool parent = pointer.opcode == kParents;
    NodeId node = 0;
    if (Basics::Failed() || linkClass == 0) {
      Next(pointer);
    } else if (ReadFound(node, pointer, model)) {
      (parent ? parents : transits).push_back(node);
    }
  }
  if (Basics::Failed() || linkClass == 0) return;
  for (size_t i = parents.size(); i-- > (skipFirst ? 1u : 0u);) {
    if (!VKbasic::SetLinkClassParent(parents[i], linkClass, model, &client)) return;
  }
  for (size_t i = transits.size(); i-- > 0;) {
    const bool ok = transits[i] == linkClass ? VKbasic::MakeTransitive(linkClass, model, &client)
                                             : VKbasic::AddTransit(transits[i], linkClass, model, &client);
    if (!ok) return;
  }
}

// The cardinality record of ADD LINKCLASS: (ONE = 1, MANY = 0) for the
// class and its inverse; false with -102 for a text that is none of them.
bool ReadCardinality(int& cardinality, int& inverse, CodePointer& pointer) {
  cardinality = inverse = 0;
  if (pointer.opcode != kIfCardinality) return true;
  const int32_t kind = pointer.kind;
  const int32_t operand = pointer.operand;
  Next(pointer);
  int code = kind;
  if (kind == kTextVariable) {
    std::string text(Text::View(VKsymbol::GetText(operand)));
    std::string words;
    for (size_t at = 0; at < text.size();) {  // the words, one blank between them
      const size_t start = text.find_first_not_of(" \t", at);
      if (start == std::string::npos) break;
      const size_t end = std::min(text.find_first_of(" \t", start), text.size());
      words += (words.empty() ? "" : " ") + text.substr(start, end - start);
      at = end;
    }
    if (words == "ONE ONE") {
      code = 35;
    } else if (words == "ONE" || words == "ONE MANY") {
      code = 36;
    } else if (words == "MANY ONE") {
      code = 37;
    } else if (words == "MANY" || words == "MANY MANY") {
      code = 38;
    } else {
      Basics::SetError(-102, text);
      return false;
    }
  }
  cardinality = code == 35 || code == 36 ? 1 : 0;
  inverse = code == 35 || code == 37 ? 1 : 0;
  return true;
}

// A found link, cloaked or uncloaked, with the write check first; the cloak
// node stored when store is a variable (NIL when there is no link).
void Cloaking(CodePointer& pointer, bool cloak) {
  ClientRecord* client = TaskClient();
  const Handle model = VMbuiltins::CurrentModel(cloak ? "ADD CLOAK" : "DELETE CLOAK");
  LinkGroup group;
  ReadGroupIn(group, pointer, model);
  const int32_t store = cloak ? VMbuiltins::ReadStoreId(pointer) : -1;
  LinkId link = 0;
  if (Basics::Failed() || !FindGroupLink(link, group, model)) {
    if (!Basics::Failed()) VMbuiltins::SetPair(store, NilPair());
    return;
  }
  if (!VMbuiltins::MayChange(client, model, cloak ? "ADD CLOAK" : "DELETE CLOAK")) return;
  if (cloak) {
    const NodeId node = VKrelation::Cloak(link, model);
    VMbuiltins::SetPair(store, node != 0 ? GraphPair{model, node} : NilPair());
  } else if (VKrelation::CloakNode(link, model) != 0) {
    VKrelation::Uncloak(link, model);
  }
}

}  // namespace

// ---- Making links ----

bool AddLink(LinkId& link, NodeId source, NodeId target, NodeId qualifier, NodeId linkClass, bool check,
             Handle model, ClientRecord* client, LinkId before) {
  link = 0;
  if (!VKmodel::IsOpen(model)) {
    VKmodel::Use(model, "AddLink");
    return false;
  }
  if (!VMbuiltins::MayChange(client, model, "")) {
    if (Basics::ErrorCode() == -50) LinkError(-50, model, source, linkClass, qualifier, target, client);
    return false;
  }
  const uint32_t flags = VKbasic::CombineLinkFlags(qualifier != 0 ? VKnode::Flags(model, qualifier) : 0,
                                                   VKnode::Flags(model, linkClass));
  const bool testing = check && VKbasic::CurrentOptions().checking;
  if (testing && !LinkTests(model, source, target, qualifier, linkClass, flags, client)) return false;
  if (!VKvalue::UpdateOnLink(target, source, qualifier, linkClass, model)) return false;
  const bool stored = before != 0 ? VKbasic::InsertLink(before, link, target, source, qualifier, linkClass, model)
                                  : VKbasic::AddLink(link, target, source, qualifier, linkClass, model);
  if (!stored) {
    if (!Basics::Failed()) Basics::SetError(-2, "");
    link = 0;
    return false;
  }
  if (testing && !CardinalityHolds(link, source, target, qualifier, linkClass, model)) {
    VKbasic::DeleteLink(link, model);
    link = 0;
    return LinkError(-202, model, source, linkClass, qualifier, target, client);
  }
  if (VKrelation::LinkFlags(model, link) & VKnode::kTransitiveStrict) {
    RemoveRedundant(link, source, target, qualifier, linkClass, model);
  }
  return !Basics::Failed();
}

bool CreateLinkHook(LinkId& link, NodeId head, NodeId tail, NodeId qualifier, NodeId linkClass, Handle model,
                    ClientRecord* client, bool checks) {
  return AddLink(link, tail, head, qualifier, linkClass, checks, model, client);
}

void FindSanctions(std::vector<RelationRecord>& found, NodeId sourceClass, NodeId linkClass, NodeId targetClass,
                   NodeId sanctionNode, Handle model) {
  found.clear();
  ForEachSanction(sourceClass, linkClass, targetClass, sanctionNode == 0 ? VKsearch::kAnySanction : sanctionNode,
                  model, [&](const RelationRecord& r) {
                    found.push_back(r);
                    return true;
                  });
}

bool MostSpecificSanction(RelationRecord& sanction, NodeId sourceClass, NodeId linkClass, NodeId targetClass,
                          NodeId sanctionNode, Handle model) {
  std::vector<RelationRecord> found;
  FindSanctions(found, sourceClass, linkClass, targetClass, sanctionNode, model);
  if (found.empty()) return false;
  sanction = found.front();
  for (const RelationRecord& r : found) {
    const bool classBelow = r.linkClass == sanction.linkClass || VKnet::IsSubclassOf(sanction.linkClass, r.linkClass, model);
    const bool headBelow = r.head == sanction.head || VKnet::IsSubclassOf(sanction.head, r.head, model);
    if (classBelow && headBelow) sanction = r;
  }
  return true;
}

// ---- Instructions ----

// ADD LINK group; optional BEFORE group.
void AddLinkInstruction(CodePointer& pointer, ClientRecord& client) {
  const Handle model = VMbuiltins::CurrentModel("ADD LINK");
  LinkGroup group;
  ReadGroupIn(group, pointer, model);
  const LinkId before = model != 0 ? ReadBefore(pointer, model) : 0;
  if (model == 0 && pointer.opcode == kBefore) SkipGroup(pointer);
  if (Basics::Failed()) return;
  if (!group.local) {
    if (VMbuiltins::MayChange(&client, model, "ADD LINK")) {
      VKcomposite::AddMetaLink(group.tail, group.head, group.linkClass, group.qualifier, model, &client);
    }
    return;
  }
  LinkId link = 0;
  AddLink(link, group.tail.node, group.head.node, group.qualifier, group.linkClass, true, model, &client, before);
}

// DELETE LINK group. A missing link is no error.
void DeleteLink(CodePointer& pointer, ClientRecord& client) {
  const Handle model = VMbuiltins::CurrentModel("DELETE LINK");
  LinkGroup group;
  if (!ReadGroupIn(group, pointer, model)) return;
  LinkId link = 0;
  if (!FindGroupLink(link, group, model) || !VMbuiltins::MayChange(&client, model, "DELETE LINK")) return;
  if (!group.local) {
    VKcomposite::DeleteMetaLinkChecked(group.tail, group.head, group.linkClass, group.qualifier, model, &client);
    return;
  }
  for (NodeId end : {group.tail.node, group.head.node}) {
    const uint32_t f = VKnode::Flags(model, end);
    if ((f & VKnode::kValue) && (f & VKnode::kFact)) VKvalue::ReevaluateDependents(end, model);
  }
  if (!VKbasic::DeleteLink(link, model)) return;
  VKfiles::RememberNode(model, group.tail.node);
  VKfiles::RememberNode(model, group.head.node);
}

// MODIFY LINK group; optional BEFORE group: the link moved in front of the
// BEFORE link, else put back in class order; across models the meta link
// is deleted.
void ModifyLink(CodePointer& pointer) {
  ClientRecord* client = TaskClient();
  const Handle model = VMbuiltins::CurrentModel("MODIFY LINK");
  LinkGroup group;
  ReadGroupIn(group, pointer, model);
  const LinkId before = model != 0 ? ReadBefore(pointer, model) : 0;
  if (model == 0 && pointer.opcode == kBefore) SkipGroup(pointer);
  LinkId link = 0;
  if (Basics::Failed() || !FindGroupLink(link, group, model) || !VMbuiltins::MayChange(client, model, "MODIFY LINK")) {
    return;
  }
  if (!group.local) {
    VKcomposite::DeleteMetaLinkChecked(group.tail, group.head, group.linkClass, group.qualifier, model, client);
    return;
  }
  if (before != 0) {
    VKbasic::MoveLink(before, link, model);
  } else {
    VKbasic::ResortLink(link, model);
  }
}

void AddCloak(CodePointer& pointer) { Cloaking(pointer, true); }

void DeleteCloak(CodePointer& pointer) { Cloaking(pointer, false); }

// DELETE LINKCLASS c: not carried out.
void DeleteLinkclass(CodePointer& pointer) {
  Next(pointer);
  VMtrace::WriteLine("not implemented");
}

// ADD LINKCLASS name; STOREID or none; PARENTS...; TRANSIT...; optional
// INVERSE name; optional cardinality record (IF CARDINALITY kind).
void AddLinkclass(CodePointer& pointer, ClientRecord& client) {
  std::string name;
  VMbuiltins::ReadText(name, pointer);
  const int32_t store = VMbuiltins::ReadStoreId(pointer);
  const Handle model = Basics::Failed() ? 0 : VMbuiltins::CurrentModel("ADD LINKCLASS");
  // The parents and transits are read after the class is made (a transit
  // may name the new class itself); the first parent is needed first.
  const CodePointer clauses = pointer;
  NodeId parent = 0;
  while (pointer.opcode == kParents || pointer.opcode == kTransit) {
    if (parent == 0 && pointer.opcode == kParents && model != 0 && !Basics::Failed()) {
      ReadFound(parent, pointer, model);
    } else {
      Next(pointer);
    }
  }
  std::string inverseName;
  if (pointer.opcode == kInverse) VMbuiltins::ReadText(inverseName, pointer);
  int cardinality = 0, inverseCardinality = 0;
  if (!ReadCardinality(cardinality, inverseCardinality, pointer) || Basics::Failed() || model == 0) return;
  if (parent == 0) parent = System(model, VKbasic::kTopLinkClass);
  NodeId linkClass = 0;
  if (VMbuiltins::MayChange(&client, model, name) &&
      VKbasic::NewLinkClass(linkClass, inverseName, name, inverseCardinality, cardinality, parent, model, &client)) {
    CodePointer again = clauses;
    ParentsAndTransits(again, linkClass, true, model, client);
  }
  if (!Basics::Failed()) VMbuiltins::SetPair(store, GraphPair{model, linkClass});
}

// MODIFY LINKCLASS c; PARENTS...; TRANSIT....
void ModifyLinkclass(CodePointer& pointer, ClientRecord& client) {
  const Handle model = VMbuiltins::CurrentModel("MODIFY LINKCLASS");
  NodeId linkClass = 0;
  if (model == 0) {
    Next(pointer);
  } else {
    VMbuiltins::ReadLinkClass(linkClass, pointer, model);
  }
  std::string name;
  if (linkClass != 0) VKnode::WriteKindOrName(name, 0, linkClass, model);
  if (!Basics::Failed() && linkClass != 0 && !VMbuiltins::MayChange(&client, model, name)) linkClass = 0;
  ParentsAndTransits(pointer, linkClass, false, model, client);
}

// IF [NOT] EXISTS LINK group; IN m (the four parts as class variables, an
// edge of the set) or IN @db (the link, or meta link, in that model).
void IfExistsLink(CodePointer& pointer) {
  const bool positive = pointer.opcode == kIfExistsLink;
  CodePointer in = pointer;
  SkipGroup(in);
  bool holds = false;
  if (in.opcode == kIn && in.kind == kNodeSetVariable) {
    GraphPair parts[4];
    for (GraphPair& part : parts) {
      part = VMbuiltins::GetPair(pointer.operand);
      Next(pointer);
    }
    const Graph* graph = VKsymbol::GetGraph(in.operand);
    Next(pointer);
    holds = graph != nullptr && VKgraph::FindEdge(graph, parts[1], parts[2], parts[0], parts[3]) != nullptr;
  } else {
    CodePointer group = pointer;
    pointer = in;
    const Handle model = InModel(pointer);
    LinkGroup g;
    LinkId link = 0;
    if (model != 0 && ReadGroup(g, group, model)) holds = FindGroupLink(link, g, model);
  }
  Decide(pointer, holds, positive);
}

// IF [NOT] EXISTS RELATION group; IN @db: a sanctioning link is there when
// its qualifier is systemSanction or a sanction covers it; any other when
// the link search derives it. Never across models.
void IfExistsRelation(CodePointer& pointer) {
  const bool positive = pointer.opcode == kIfExistsRelation;
  CodePointer group = pointer;
  SkipGroup(pointer);
  const Handle model = InModel(pointer);
  LinkGroup g;
  bool holds = false;
  if (model != 0 && ReadGroup(g, group, model) && g.local) {
    const uint32_t flags = VKbasic::CombineLinkFlags(g.qualifier != 0 ? VKnode::Flags(model, g.qualifier) : 0,
                                                     VKnode::Flags(model, g.linkClass));
    if (flags & VKnode::kSanctioning) {
      holds = g.qualifier == System(model, VKbasic::kSystemSanction) ||
              HasSanction(ValueClass(model, g.tail.node), g.linkClass, ValueClass(model, g.head.node), g.qualifier,
                          model);
    } else {
      holds = VKbasic::SearchLinks(g.head.node, g.qualifier, g.linkClass, g.tail.node, model);
    }
  }
  Decide(pointer, holds, positive);
}

// IF [NOT] EXISTS CLOAK @db; LINKCLASS group; STOREID or none.
void IfExistsCloak(CodePointer& pointer) {
  const bool positive = pointer.opcode == kIfExistsCloak;
  LinkGroup g;
  const Handle model = ReadDatabaseAndGroup(g, pointer);
  const int32_t store = VMbuiltins::ReadStoreId(pointer);
  if (Basics::Failed()) return;
  LinkId link = 0;
  const NodeId cloak = FindGroupLink(link, g, model) ? VKrelation::CloakNode(link, model) : 0;
  VMbuiltins::SetPair(store, cloak != 0 ? GraphPair{model, cloak} : NilPair());
  Decide(pointer, cloak != 0, positive);
}

// IF [NOT] EXISTS SANCTION @db; LINKCLASS group; four STOREID records
// (source class, link class, qualifier, target class) or none.
void IfExistsSanction(CodePointer& pointer) {
  const bool positive = pointer.opcode == kIfExistsSanction;
  LinkGroup g;
  const Handle model = ReadDatabaseAndGroup(g, pointer);
  int32_t stores[4] = {-1, -1, -1, -1};
  if (pointer.opcode == kStoreId) {
    for (int32_t& s : stores) s = VMbuiltins::ReadStoreId(pointer);
  } else {
    VMbuiltins::ReadStoreId(pointer);
  }
  if (Basics::Failed()) return;
  RelationRecord sanction;
  const bool found = g.local && MostSpecificSanction(sanction, ValueClass(model, g.tail.node), g.linkClass,
                                                     ValueClass(model, g.head.node), g.qualifier, model);
  const NodeId parts[4] = {sanction.tail, sanction.linkClass, sanction.qualifier, sanction.head};
  for (int i = 0; i < 4; ++i) {
    VMbuiltins::SetPair(stores[i], found ? GraphPair{model, parts[i]} : NilPair());
  }
  Decide(pointer, found, positive);
}

// IF [NOT] CARDINALITY x; ONE or MANY.
void IfCardinality(CodePointer& pointer) {
  const bool positive = pointer.opcode == kIfCardinality;
  GraphPair x;
  const bool read = VMbuiltins::ReadNode(x, pointer, VMbuiltins::Context().current);
  const bool one = pointer.opcode == kOne;
  Next(pointer);
  if (!read || Basics::Failed()) return;
  if (IsNil(x)) {
    Basics::SetError(-151, "NIL");
    return;
  }
  const uint32_t flags = VKnode::Flags(x.model, x.node);
  if (!(flags & VKnode::kLinkClass)) {
    VKnode::SetErrorNode(-151, x.model, x.node);
    return;
  }
  Decide(pointer, ((flags & VKnode::kCardinalityOne) != 0) == one, positive);
}

}  // namespace VMlink
