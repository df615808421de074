#include "vm/VMbuiltins.h"

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "foundation/Basics.h"
#include "foundation/DateTime.h"
#include "foundation/NumberText.h"
#include "foundation/Text.h"
#include "modelstore/VKbtree.h"
#include "modelstore/VKdbase.h"
#include "network/CRstore.h"
#include "network/VKbasic.h"
#include "network/VKnet.h"
#include "network/VKvalue.h"
#include "network/VKnaming.h"
#include "network/VKnode.h"
#include "network/VKrelation.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "vm/VKfiles.h"
#include "vm/VKsymbol.h"
#include "vm/VMclient.h"
#include "vm/VMexec.h"
#include "vm/VMtask.h"
#include "vm/code/Opcodes.h"

namespace VMbuiltins {
namespace {

using VKcode::CodePointer;
using namespace Opcodes;

// The model context of one task, kept in the task state: back to empty at
// every task's start (ResetContext, through VMtask::Reset).
ModelContext& context = VMtask::state.context;

// How many spare nodes ADD MODEL makes under topExternal at once (the one
// it uses and these), so that later sub-models find one ready.
constexpr int kSpareNodes = 20;

void Next(CodePointer& pointer) { VKcode::NextInstruction(pointer); }

std::string SymbolName(int32_t symbol) { return std::string(VKsymbol::Name(symbol)); }

bool NotFound(std::string_view name) {
  Basics::SetError(-150, name);
  return false;
}

// The node of that name in the client's namespace, else of that plain name.
NodeId Named(Handle model, std::string_view name) {
  NodeId node = 0;
  if (model != 0) VKnaming::FindNode(node, std::string(name), model, VMexec::CurrentClient());
  return node;
}

// The plain name of a node ("" when it has none).
std::string PlainName(Handle model, NodeId node) {
  std::string text;
  if (!VKnode::WriteKindOrName(text, 0, node, model)) text.clear();
  return text;
}

// A node of the pair's model moved into the given model: itself when the
// models are the same, else the node of the same name there.
NodeId InModel(GraphPair pair, Handle model) {
  if (pair.model == model) return pair.node;
  const std::string name = PlainName(pair.model, pair.node);
  return name.empty() ? 0 : Named(model, name);
}

// The folder of an open model's file, with its trailing separator.
std::string FolderOf(Handle model) {
  const ModelRecord* record = VKmodel::Get(model);
  if (record == nullptr) return {};
  const size_t slash = record->path.find_last_of('/');
  return slash == std::string::npos ? std::string() : record->path.substr(0, slash + 1);
}

bool IsFullPath(std::string_view name) {
  return name[0] == '\\' || name[0] == '/' || (name.size() > 1 && name[1] == ':');
}

// A relative name without ".." parts joined to the folder, where it must
// still lie once the links on its way are followed (a link planted in the
// folder leads nowhere).
bool RelativePath(std::string_view name, const std::string& folder, std::string& path) {
  if (name.empty() || IsFullPath(name)) return false;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = name.size();
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  path = platform::ResolvePath(VKfiles::Join(folder, name));
  return platform::LiesInside(path, folder.empty() ? std::string(".") : folder);
}

// Deletes every link of a node (the node stays).
void DeleteAllLinks(Handle model, NodeId node) {
  for (LinkId link; (link = VKnode::FirstOut(model, node)) != 0;) {
    if (!VKbasic::DeleteLink(link, model)) break;
  }
  for (LinkId link; (link = VKnode::FirstIn(model, node)) != 0;) {
    if (!VKbasic::DeleteLink(link, model)) break;
  }
}

bool LinkToClass(Handle model, NodeId node, NodeId classNode) {
  const NodeId isA = VKmodel::SystemNode(model, VKbasic::kIsSubclassOf);
  const NodeId definition = VKmodel::SystemNode(model, VKbasic::kSystemDefinition);
  LinkId link = 0;
  if (VKrelation::FindLink(link, classNode, isA, definition, node, model)) return true;
  return VKbasic::AddLink(link, classNode, node, definition, isA, model);
}

// The isSubclassOf links from a node to its direct supers.
std::vector<LinkId> SuperLinks(Handle model, NodeId node) {
  std::vector<LinkId> links;
  const NodeId isA = VKmodel::SystemNode(model, VKbasic::kIsSubclassOf);
  for (LinkId link = VKnode::FirstOut(model, node); link != 0;
       link = VKrelation::NextOut(model, link)) {
    if (VKrelation::LinkClass(model, link) != isA) break;  // isSubclassOf links come first
    links.push_back(link);
  }
  return links;
}

// The node that stands for a new sub-model of the current model (ADD
// MODEL): a direct subclass of the first class named like the sub-model,
// used as it is; else an unnamed direct subclass of topExternal (21 new
// ones are made when there is none, the first of them used), named and
// moved below the classes.
// Either way it ends up below every class. 0 when none could be had.
NodeId SubModelNode(Handle model, std::string_view name, const std::vector<NodeId>& classes) {
  std::vector<NodeId> subs;
  VKrelation::GetSubs(subs, classes[0], model);
  NodeId node = 0;
  for (NodeId sub : subs) {
    if (PlainName(model, sub) == name) {
      node = sub;
      break;
    }
  }
  if (node == 0) {
    const NodeId external = VKmodel::SystemNode(model, VKbasic::kTopExternal);
    // The last unnamed one: a node DELETE MODEL just gave back goes to the
    // end of the list, and is taken again first.
    VKrelation::GetSubs(subs, external, model);
    for (NodeId sub : subs) {
      if (VKnode::Flags(model, sub) == VKnode::kNode && PlainName(model, sub).empty()) node = sub;
    }
    if (node == 0) {
      for (int i = 0; i <= kSpareNodes; ++i) {
        const NodeId spare = VKnode::NewNamed(model, external, "");
        if (spare == 0) break;
        if (node == 0) node = spare;
      }
      if (node != 0) Basics::ClearError();  // spares that could not be made are no loss
      if (node == 0) return 0;
    }
    for (LinkId link : SuperLinks(model, node)) {
      if (!VKbasic::DeleteLink(link, model)) return 0;
    }
    if (!VKnode::SetName(model, node, name)) return 0;
  }
  for (NodeId classNode : classes) {
    if (!LinkToClass(model, node, classNode)) return 0;
  }
  return node;
}

// The node that stood for a detached sub-model becomes a spare again: the
// aliases entered for it lose their links, it goes back below topExternal
// alone, and its class word and name are cleared. When it cannot be put
// below topExternal it loses all its links.
void Recycle(Handle model, NodeId node) {
  ModelRecord* record = VKmodel::Get(model);
  if (record == nullptr) return;
  if (record->names != nullptr) {
    const std::string key = VKbtree::AliasName(VKmodel::GetId(model), node);
    std::vector<NodeId> aliases;
    NameCursor cursor;
    for (NodeId alias; (alias = VKbtree::FindAlias(*record->names, key, cursor)) != 0;) {
      aliases.push_back(alias);
    }
    for (NodeId alias : aliases) DeleteAllLinks(model, alias);
  }
  const NodeId external = VKmodel::SystemNode(model, VKbasic::kTopExternal);
  bool placed = true;
  for (LinkId link : SuperLinks(model, node)) placed = VKbasic::DeleteLink(link, model) && placed;
  placed = placed && LinkToClass(model, node, external);
  VKnode::SetClass(model, node, 0);
  VKnode::SetName(model, node, "");
  if (!placed) DeleteAllLinks(model, node);
}

// The store's error code, or the given one when it set none, with the path.
void StoreFailure(int32_t fallback, std::string_view path) {
  Basics::SetError(Basics::Failed() ? Basics::ErrorCode() : fallback, path);
}

void ReadTextOf(std::string& text, CodePointer& pointer, bool unquote) {
  text.clear();
  const int32_t kind = pointer.kind;
  const int32_t operand = pointer.operand;
  switch (kind) {
    case kString:
      text = Text::View(VKcode::Literal(pointer.array, operand));
      Next(pointer);
      return;
    case kTextVariable:
      text = Text::View(VKsymbol::GetText(operand));
      Next(pointer);
      return;
    case kNameOf:
    case kNameInSpace:
      break;
    default:
      Basics::SetError(-58, "getString");
      Next(pointer);
      return;
  }
  Next(pointer);
  // The compiler writes NAME(x) for any node operand: a class variable or a
  // qualified name (entered with this record's kind when it is new here).
  GraphPair pair = NilPair();
  const int32_t symbolKind = VKsymbol::GetKind(operand);
  const size_t at = VKsymbol::Name(operand).find('@');
  const bool qualified = at != std::string_view::npos && at > 0;
  if (symbolKind == kQualifiedName || (symbolKind != kClassVariable && qualified)) {
    if (!ResolveQualified(operand, pair)) {
      if (kind == kNameInSpace) Next(pointer);
      return;
    }
  } else if (symbolKind != kClassVariable) {
    Basics::SetError(-102, "getNAME(CLASS)");
    if (kind == kNameInSpace) Next(pointer);
    return;
  } else {
    pair = GetPair(operand);
  }
  if (IsNil(pair)) {
    if (kind == kNameInSpace) Next(pointer);
    return;
  }
  if (!ResolveAlias(pair)) {
    if (kind == kNameInSpace) Next(pointer);
    return;
  }
  if (kind == kNameOf) {
    VKnaming::WriteName(text, pair.node, pair.model, VMexec::CurrentClient());
  } else {
    NodeId space = 0;
    if (!ReadClass(space, pointer, pair.model)) return;
    if (!VKnode::WriteKindOrName(text, space, pair.node, pair.model)) text.clear();
  }
  if (unquote && !text.empty()) {
    Text::Holder held(Text::FromString(text));
    Text::Unquote(held.get());
    text = Text::View(held.get());
  }
}

// ---- Computed values ----

using VMtask::Route;
using VMtask::RouteStep;
// Routes found, for one task, kept in the task state: forgotten with the
// context (ForgetRoutes).
VMtask::Routes& routes = VMtask::state.routes;

void ForgetRoutes() { routes.clear(); }

// A link of a node as the route search and the walk see it.
struct Step {
  NodeId linkClass;
  NodeId other;
  bool outgoing;
  uint32_t flags;
};

// The node's links (outgoing, then incoming), cloaks resolved; isSubclassOf
// links passed over.
void LinksOf(std::vector<Step>& steps, Handle model, NodeId node) {
  steps.clear();
  const NodeId isA = VKmodel::SystemNode(model, VKbasic::kIsSubclassOf);
  LinkRecord r;
  for (LinkId l = VKnode::FirstOut(model, node); l != 0; l = VKrelation::NextOut(model, l)) {
    if (!VKrelation::GetLink(model, l, r)) break;
    if (r.linkClass != isA) steps.push_back(Step{r.linkClass, r.head, true, r.flags});
  }
  for (LinkId l = VKnode::FirstIn(model, node); l != 0; l = VKrelation::NextIn(model, l)) {
    if (!VKrelation::GetLink(model, l, r)) break;
    if (r.linkClass != isA) steps.push_back(Step{r.linkClass, r.tail, false, r.flags});
  }
}

// The node and its direct supers and subs: what one step meets.
void Met(std::vector<NodeId>& group, Handle model, NodeId node) {
  group.assign(1, node);
  VKrelation::GetSupers(group, node, model);
  VKrelation::GetSubs(group, node, model);
}

struct RouteSearch {
  Handle model;
  NodeId target;
  std::unordered_set<NodeId> expanded;
  Route route;

  // Operand links, and the _fuzzify link of a scale to the class it maps:
  // they describe how values are made, and no instance has them.
  bool Passed(const Step& s) const {
    return (s.flags & VKnode::kActor) || s.linkClass == VKmodel::SystemNode(model, VKbasic::kFuzzify);
  }

  // Depth first from the node; the steps already taken are in route.
  bool From(NodeId node) {
    if (route.size() >= static_cast<size_t>(kMaxRoute) || expanded.size() >= static_cast<size_t>(kMaxSearch) ||
        !expanded.insert(node).second) {
      return false;
    }
    std::vector<Step> steps;
    LinksOf(steps, model, node);
    std::vector<NodeId> group;
    for (const Step& s : steps) {  // a target one step away first
      if (Passed(s)) continue;
      Met(group, model, s.other);
      for (NodeId g : group) {
        if (g == target) {
          route.push_back(RouteStep{s.linkClass, s.outgoing});
          return true;
        }
      }
    }
    for (const Step& s : steps) {
      if (Passed(s)) continue;
      Met(group, model, s.other);
      route.push_back(RouteStep{s.linkClass, s.outgoing});
      for (NodeId g : group) {
        if (From(g)) return true;
      }
      route.pop_back();
    }
    return false;
  }
};

const std::optional<Route>& RouteTo(Handle model, NodeId from, NodeId target) {
  auto [it, fresh] = routes.try_emplace(std::make_tuple(model, from, target));
  if (fresh) {
    RouteSearch search{model, target, {}, {}};
    std::vector<NodeId> start;
    Met(start, model, from);
    for (NodeId n : start) {
      if (search.From(n)) {
        it->second = std::move(search.route);
        break;
      }
      search.route.clear();
    }
  }
  return it->second;
}

// The value text of a value node: after the first ":" up to the closing
// "]", blanks on the left removed. False for other nodes.
bool ValueText(std::string& value, Handle model, NodeId node) {
  value.clear();
  std::string name;
  if (!(VKnode::Flags(model, node) & VKnode::kValue) || !VKnode::WriteKindOrName(name, 0, node, model)) return false;
  const size_t colon = name.find(':');
  if (name.empty() || name.back() != ']' || colon == std::string::npos) return false;
  size_t start = colon + 1;
  while (start < name.size() - 1 && (name[start] == ' ' || name[start] == '\t')) ++start;
  value = name.substr(start, name.size() - 1 - start);
  return true;
}

bool RealOf(double& number, Handle model, NodeId node) {
  std::string value;
  return ValueText(value, model, node) && NumberText::TextToReal(number, value) && std::isfinite(number);
}

// The actor links of a class: (operator, operand), in list order.
struct Actor {
  NodeId op;
  NodeId operand;
};
// Cost: the links after the leading isSubclassOf ones (a class's instances
// are passed in one step).
std::vector<Actor> ActorsOf(Handle model, NodeId classNode) {
  std::vector<Actor> actors;
  RelationRecord r;
  LinkCursor cursor = VKnet::NewCursor(r, classNode, model, VKnet::kSkipOption);
  while (VKnet::NextIn(r, cursor)) {
    if (r.flags & VKnode::kActor) actors.push_back(Actor{r.linkClass, r.tail});
  }
  return actors;
}

enum class Op { kInitial, kAdd, kSubtract, kMultiply, kDivide, kOther };

Op OperatorOf(Handle model, NodeId linkClass) {
  for (auto [index, op] : {std::pair{VKbasic::kInitial, Op::kInitial}, std::pair{VKbasic::kAddition, Op::kAdd},
                           std::pair{VKbasic::kSubtraction, Op::kSubtract},
                           std::pair{VKbasic::kMultiplier, Op::kMultiply},
                           std::pair{VKbasic::kDivisor, Op::kDivide}}) {
    if (linkClass == VKmodel::SystemNode(model, index)) return op;
  }
  return Op::kOther;
}

bool Apply(double& result, Op op, double operand) {
  switch (op) {
    case Op::kInitial: result = operand; return true;
    case Op::kAdd: result += operand; return true;
    case Op::kSubtract: result -= operand; return true;
    case Op::kMultiply: result *= operand; return true;
    case Op::kDivide:
      if (operand == 0) return false;
      result /= operand;
      return true;
    default: return false;
  }
}

bool Evaluate(double& result, NodeId expression, const std::vector<Actor>& actors, NodeId node, Handle model,
              std::unordered_set<NodeId>& active);

// The value of one operand of an expression for the node V (op is the
// operator that applies it). A node with operand links of its own is worked
// out from them for V: a computed class, or a value node standing for a part
// of a formula (an intermediate). Another value node is a constant. Any
// other class is reached from V: its first value node gives the value, each
// further one is combined with it by the operator.
bool OperandValue(double& value, Op op, NodeId operand, NodeId node, Handle model,
                  std::unordered_set<NodeId>& active) {
  value = 0;
  const uint32_t flags = VKnode::Flags(model, operand);
  if (flags & VKnode::kComputed) {
    const std::vector<Actor> actors = ActorsOf(model, operand);
    if (!actors.empty()) return Evaluate(value, operand, actors, node, model, active);
  }
  if (flags & VKnode::kValue) return RealOf(value, model, operand);
  std::vector<NodeId> nodes;
  if (!ReachClass(nodes, operand, node, model) || !RealOf(value, model, nodes[0])) return false;
  const Op combine = op == Op::kInitial ? Op::kAdd : op;
  for (size_t k = 1; k < nodes.size(); ++k) {
    double more = 0;
    if (!RealOf(more, model, nodes[k]) || !Apply(value, combine, more)) return false;
  }
  return true;
}

// The value of the actor expression of a class (or of an intermediate
// value node) for the node V; the expressions being evaluated are in the
// set (a cycle fails).
bool Evaluate(double& result, NodeId expression, const std::vector<Actor>& actors, NodeId node, Handle model,
              std::unordered_set<NodeId>& active) {
  if (!active.insert(expression).second) return false;
  bool ok = !actors.empty() && OperatorOf(model, actors[0].op) == Op::kInitial;
  for (size_t i = 0; ok && i < actors.size(); ++i) {
    const Op op = i == 0 ? Op::kInitial : OperatorOf(model, actors[i].op);
    double value = 0;
    ok = (op != Op::kInitial || i == 0) && OperandValue(value, op, actors[i].operand, node, model, active) &&
         Apply(result, op, value);
  }
  active.erase(expression);
  return ok && std::isfinite(result);
}

bool RealOfClass(double& result, NodeId classNode, NodeId node, Handle model, std::unordered_set<NodeId>& active) {
  return Evaluate(result, classNode, ActorsOf(model, classNode), node, model, active);
}

}  // namespace

// ---- Values of variables ----

GraphPair GetPair(int32_t symbol) {
  int32_t value, second;
  VKsymbol::GetValue(symbol, value, second);
  return GraphPair{static_cast<uint32_t>(value), static_cast<uint32_t>(second)};
}

void SetPair(int32_t symbol, GraphPair pair) {
  VKsymbol::SetValue(symbol, static_cast<int32_t>(pair.model), static_cast<int32_t>(pair.node));
}

Handle ModelOf(int32_t symbol) {
  const GraphPair pair = GetPair(symbol);
  return pair.model != kNilWord && VKmodel::IsOpen(pair.model) ? pair.model : 0;
}

// ---- The model context ----

const ModelContext& Context() { return context; }

void ResetContext() {
  context = ModelContext();
  ForgetRoutes();
}

Graph* FromSet() {
  return context.fromKind == kNodeSetVariable ? VKsymbol::GetGraph(context.fromSymbol) : nullptr;
}

Graph* ToSet() {
  return context.toKind == kNodeSetVariable ? VKsymbol::GetGraph(context.toSymbol) : nullptr;
}

// ---- Operand readers ----

void ReadText(std::string& text, CodePointer& pointer) { ReadTextOf(text, pointer, false); }

void ReadTextUnquoted(std::string& text, CodePointer& pointer) { ReadTextOf(text, pointer, true); }

bool ReadClass(NodeId& node, CodePointer& pointer, Handle model) {
  node = 0;
  const int32_t kind = pointer.kind;
  const int32_t operand = pointer.operand;
  Next(pointer);
  if (operand < 0) return NotFound("NIL");
  GraphPair pair;
  switch (kind) {
    case kClassVariable:
    case kInverseClass:
      pair = GetPair(operand);
      if (IsNil(pair)) return NotFound(SymbolName(operand) + " = NIL");
      if (kind == kInverseClass) pair.node = VKnode::Class(pair.model, pair.node);
      node = pair.node != 0 ? InModel(pair, model) : 0;
      break;
    case kClassName:
      node = Named(model, VKsymbol::Name(operand));
      break;
    case kQualifiedName:
      if (!ResolveQualified(operand, pair)) return false;
      if (pair.model != model) return false;
      node = pair.node;
      return true;
    default:
      break;
  }
  return node != 0 || NotFound(VKsymbol::Name(operand));
}

namespace {

struct RememberedFlags {
  Handle model = 0;
  NodeId node = 0;
  uint32_t changes = 0;
  uint32_t flags = 0;
};

// Lives for the process, never reset: an entry holds only while the
// change count it was made at is current.
std::array<RememberedFlags, 64> rememberedFlags;

// Node positions are record offsets: the low bits say little.
RememberedFlags& RememberedFor(NodeId node) { return rememberedFlags[((node >> 3) ^ (node >> 9)) & 63]; }

// The node's flags read from its record, remembered when it is there. Kept
// out of line: a loop step asks for the same node again and again, and the
// remembered answer is then all it needs.
[[gnu::noinline]] uint32_t ReadNodeFlags(Handle model, NodeId node) {
  const uint32_t flags = VKnode::Flags(model, node);
  if (flags != 0) RememberedFor(node) = RememberedFlags{model, node, VMexec::ChangeCount(), flags};
  return flags;
}

}  // namespace

uint32_t NodeFlags(Handle model, NodeId node) {
  const RememberedFlags& r = RememberedFor(node);
  if (r.node == node && r.model == model && r.changes == VMexec::ChangeCount() && node != 0) return r.flags;
  return ReadNodeFlags(model, node);
}

namespace {

// The node an alias stands for; kept out of line, as few nodes are aliases.
[[gnu::noinline]] bool ResolveAliasOf(GraphPair& pair) {
  NodeRecord record;
  if (!VKdbase::GetNode(VKmodel::Database(pair.model), pair.node, record)) return false;
  const uint32_t identifier = record.classWord;
  Handle target = VKmodel::GetId(pair.model) == identifier ? pair.model : 0;
  for (Handle sub : VKmodel::SubModels(pair.model)) {
    if (target != 0) break;
    if (VKmodel::GetId(sub) == identifier) target = sub;
  }
  if (target == 0) return false;
  pair = GraphPair{target, record.firstText};
  return true;
}

// ResolveAlias, inline where a node operand is read: most nodes are no
// alias, and their remembered flags say so.
[[gnu::always_inline]] inline bool Resolved(GraphPair& pair) {
  return !(NodeFlags(pair.model, pair.node) & VKnode::kAlias) || ResolveAliasOf(pair);
}

}  // namespace

bool ResolveAlias(GraphPair& pair) { return Resolved(pair); }

bool ReadNode(GraphPair& pair, CodePointer& pointer, Handle defaultModel) {
  pair = NilPair();
  const int32_t kind = pointer.kind;
  const int32_t operand = pointer.operand;
  Next(pointer);
  if (operand < 0) return NotFound("NIL");
  switch (kind) {
    case kClassVariable:
      pair = GetPair(operand);
      if (IsNil(pair) || Resolved(pair)) return true;
      break;
    case kClassName:
    case kInverseLinkName: {
      NodeId node = Named(defaultModel, VKsymbol::Name(operand));
      if (kind == kInverseLinkName && node != 0) node = VKnode::Class(defaultModel, node);
      if (node != 0) {
        pair = GraphPair{defaultModel, node};
        return true;
      }
      break;
    }
    case kQualifiedName:
      return ResolveQualified(operand, pair);
    default:
      break;
  }
  pair = NilPair();
  return NotFound(VKsymbol::Name(operand));
}

bool ResolveQualified(int32_t symbol, GraphPair& pair) {
  pair = NilPair();
  const std::string_view name = VKsymbol::Name(symbol);
  const size_t at = name.find('@');
  const std::string_view nodeName = name.substr(0, at);
  int32_t variable, unused;
  VKsymbol::GetValue(symbol, variable, unused);
  if (VKsymbol::GetKind(variable) != kDatabaseVariable && at != std::string_view::npos) {
    // Entered before its variable, or by a record of another kind: find
    // the variable in the qualified name's own scope.
    int32_t kind;
    if (!VKsymbol::Lookup(name.substr(at), VKsymbol::GetScope(symbol), variable, kind))
      variable = -1;
  }
  const Handle model = ModelOf(variable);
  if (model == 0) {
    Basics::SetError(-58, variable >= 0 ? VKsymbol::Name(variable)
                                        : (at == std::string_view::npos ? name : name.substr(at)));
    return false;
  }
  const NodeId node = Named(model, nodeName);
  if (node == 0) return NotFound(nodeName);
  pair = GraphPair{model, node};
  return true;
}

Handle ResolveNodePair(GraphPair pair) {
  if (pair.model == kNilWord || pair.model == 0 || !VKmodel::IsOpen(pair.model)) return 0;
  if (pair.node == 0) return pair.model;
  for (Handle sub : VKmodel::SubModels(pair.model)) {
    NodeId at;
    if (VKmodel::FindParent(pair.model, sub, at) && at == pair.node) return sub;
  }
  const std::string name = PlainName(pair.model, pair.node);
  Handle sub = 0;
  NodeId node = 0;
  if (name.empty() || !OpenSubModel(name, pair.model, true, sub, node)) return 0;
  return sub;
}

NodeId FindNamed(Handle model, std::string_view name) { return Named(model, name); }

NodeId ValueClass(Handle model, NodeId node) {
  if (!(VKnode::Flags(model, node) & VKnode::kValue)) return node;
  const NodeId valueClass = VKnode::Class(model, node);
  return valueClass != 0 ? valueClass : node;
}

int32_t ReadStoreId(CodePointer& pointer) {
  if (pointer.opcode == kStoreId) {
    const int32_t variable = pointer.operand;
    Next(pointer);
    return variable;
  }
  if (pointer.opcode == kNone) Next(pointer);
  return -1;
}

bool ReadLinkClass(NodeId& node, CodePointer& pointer, Handle model) {
  if (pointer.kind != kInverseLinkName) return ReadClass(node, pointer, model);
  const std::string_view name = VKsymbol::Name(pointer.operand);
  Next(pointer);
  const NodeId named = Named(model, name);
  node = named != 0 ? VKnode::Class(model, named) : 0;
  return node != 0 || NotFound(name);
}

Handle CurrentModel(const char* instruction) {
  return VKmodel::Use(context.current, instruction) != nullptr ? context.current : 0;
}

bool MayChange(const ClientRecord* client, Handle model, std::string_view text) {
  if (!VMclient::MayWrite(client) || !VKbasic::MayWrite(client, model)) {
    Basics::SetError(-50, text);
    return false;
  }
  if (!VKmodel::IsWritable(model)) {
    Basics::SetError(-55, VKmodel::GetName(model));
    return false;
  }
  return true;
}

void Unquote(std::string& text) {
  if (text.size() >= 2 && (text[0] == '"' || text[0] == '\'') && text.back() == text[0]) {
    text = text.substr(1, text.size() - 2);
  }
}

// ---- Model names and files ----

std::string ModelName(Handle model, NodeId node) {
  std::string text;
  if (node != 0) {
    for (const auto& [parent, at] : VKmodel::Parents(model)) {
      if (at == node && VKnaming::WriteName(text, node, parent, VMexec::CurrentClient())) return text;
    }
  }
  return VKmodel::GetName(model);
}

bool ContainedPath(std::string_view name, const std::string& folder, const ClientRecord* client,
                   std::string& path) {
  if (!name.empty() && IsFullPath(name)) {
    if (VMclient::Access(client) != VMclient::kMainAdministrator) return false;
    path = platform::ResolvePath(name);
    return !path.empty();
  }
  return RelativePath(name, folder, path);
}

bool ModelFilePath(std::string_view name, const ClientRecord* client, std::string& path) {
  return ContainedPath(name, VMclient::ModelsFolder(client), client, path);
}

bool OpenSubModel(std::string_view name, Handle parent, bool identityTest, Handle& sub,
                  NodeId& node) {
  sub = 0;
  node = 0;
  if (VKmodel::Use(parent, "OPEN") == nullptr) return false;
  node = Named(parent, name);
  if (node == 0) {
    Basics::SetError(-71, name);
    return false;
  }
  std::string path;
  if (!RelativePath(name, FolderOf(parent), path)) {
    Basics::SetError(-54, name);
    return false;
  }
  Handle model = VKmodel::Find(path);
  if (model != 0) {
    NodeId at;
    if (VKmodel::FindParent(parent, model, at)) {
      sub = model;
      return true;
    }
    VKmodel::AddReference(model);
  } else {
    model = VKmodel::Open(path);
    if (model == 0) {
      StoreFailure(-54, path);
      return false;
    }
  }
  if (identityTest && VKmodel::GetId(model) != VKnode::Class(parent, node)) {
    VKmodel::Release(model);
    Basics::SetError(-72, name);
    return false;
  }
  VKmodel::AddSubModel(parent, model, node);
  sub = model;
  return true;
}

// ---- Instructions ----

// CREATE text; AS @db.
void Create(CodePointer& pointer, ClientRecord& client) {
  std::string name;
  ReadText(name, pointer);
  const int32_t variable = pointer.opcode == kAs ? pointer.operand : -1;
  if (pointer.opcode == kAs) Next(pointer);
  if (Basics::Failed()) return;
  if (!VMclient::MayWrite(&client)) {
    Basics::SetError(-50, name);
    return;
  }
  std::string path;
  if (!ModelFilePath(name, &client, path)) {
    Basics::SetError(-62, name);
    return;
  }
  if (platform::FileExists(path)) {
    Basics::SetError(-63, path);
    return;
  }
  const Handle model = VKmodel::Create(path, &client);
  if (model == 0) {
    StoreFailure(-62, path);
    return;
  }
  VMclient::ModelOpened(model, &client);
  SetPair(variable, GraphPair{model, 0});
}

// OPEN text; [IN @parent;] AS @db.
void Open(CodePointer& pointer, ClientRecord& client) {
  std::string name;
  ReadText(name, pointer);
  const bool in = pointer.opcode == kIn;
  const int32_t parentVariable = in ? pointer.operand : -1;
  if (in) Next(pointer);
  const int32_t variable = pointer.opcode == kAs ? pointer.operand : -1;
  if (pointer.opcode == kAs) Next(pointer);
  if (Basics::Failed()) return;
  Handle model = 0;
  if (in) {
    const Handle parent = ModelOf(parentVariable);
    if (parent == 0) {
      Basics::SetError(-58, VKsymbol::Name(parentVariable));
      return;
    }
    NodeId node;
    if (!OpenSubModel(name, parent, true, model, node)) return;
  } else {
    std::string path;
    if (!ModelFilePath(name, &client, path)) {
      Basics::SetError(-54, name);
      return;
    }
    model = VKmodel::Open(path);
    if (model == 0) {
      StoreFailure(-54, path);
      return;
    }
    VMclient::ModelOpened(model, &client);
  }
  SetPair(variable, GraphPair{model, 0});
}

// CLOSE @db; [IN @parent].
void Close(CodePointer& pointer, ClientRecord& client) {
  const int32_t variable = pointer.operand;
  Next(pointer);
  const Handle model = ModelOf(variable);
  if (pointer.opcode == kIn) {
    const Handle parent = ModelOf(pointer.operand);
    Next(pointer);
    NodeId at;
    if (model != 0 && parent != 0 && VKmodel::FindParent(parent, model, at)) {
      VKmodel::RemoveSubModel(parent, model);
      VKmodel::Release(model);
    }
  } else if (model != 0) {
    VMclient::ModelClosed(model, &client);
  }
  SetPair(variable, NilPair());
}

// ADD MODEL text; STOREID @x or none; PARENTS c per class.
void AddModel(CodePointer& pointer, ClientRecord& client) {
  std::string name;
  ReadText(name, pointer);
  const int32_t store = ReadStoreId(pointer);
  const Handle current = context.current;
  if (!Basics::Failed()) VKmodel::Use(current, "ADD MODEL");
  std::vector<NodeId> classes;
  while (pointer.opcode == kParents) {
    NodeId classNode;
    if (Basics::Failed()) {
      Next(pointer);
    } else if (ReadClass(classNode, pointer, current)) {
      classes.push_back(classNode);
    }
  }
  if (Basics::Failed()) return;
  std::string path;
  if (!RelativePath(name, FolderOf(current), path)) {
    Basics::SetError(-54, name);
    return;
  }
  if (!VMclient::MayWrite(&client)) {
    Basics::SetError(-50, path);
    return;
  }
  const Handle sub = VKmodel::Open(path);
  if (sub == 0) {
    StoreFailure(-54, path);
    return;
  }
  NodeId node;
  if (!VKmodel::FindParent(current, sub, node)) {
    node = classes.empty() ? 0 : SubModelNode(current, name, classes);
    if (node == 0) {
      VKmodel::Release(sub);
      Basics::SetError(-2, name);
      return;
    }
    VKmodel::AddSubModel(current, sub, node);
    // The node's class word keeps the sub-model's identifier, so that a
    // later OPEN ... IN notices a file that was replaced by another model.
    VKnode::SetClass(current, node, VKmodel::GetId(sub));
  } else {
    VKmodel::Release(sub);  // attached already: the parent holds its reference
  }
  SetPair(store, GraphPair{sub, 0});
}

// DELETE MODEL @db.
void DeleteModel(CodePointer& pointer, ClientRecord& client) {
  const int32_t variable = pointer.operand;
  Next(pointer);
  const Handle sub = ModelOf(variable);
  if (sub == 0) {
    Basics::SetError(-58, VKsymbol::Name(variable));
    return;
  }
  if (!VMclient::MayWrite(&client)) {
    Basics::SetError(-50, ModelName(sub, GetPair(variable).node));
    return;
  }
  const Handle current = context.current;
  NodeId node;
  if (current == 0 || !VKmodel::FindParent(current, sub, node)) return;
  VKmodel::RemoveSubModel(current, sub);
  VKmodel::Release(sub);
  Recycle(current, node);
}

// UPDATE @db.
void Update(CodePointer& pointer) {
  const int32_t variable = pointer.operand;
  Next(pointer);
  const Handle model = ModelOf(variable);
  if (model == 0) {
    Basics::SetError(-58, VKsymbol::Name(variable));
    return;
  }
  context.toKind = kDatabaseVariable;
  context.toSymbol = variable;
  context.current = model;
}

// FROM @db or FROM m.
void From(CodePointer& pointer) {
  context.fromKind = pointer.kind;
  context.fromSymbol = pointer.operand;
  context.fromModel = pointer.kind == kDatabaseVariable ? ModelOf(pointer.operand) : 0;
  Next(pointer);
}

// TO @db, TO m or TO %x.
void To(CodePointer& pointer) {
  switch (pointer.kind) {
    case kDatabaseVariable:
      Update(pointer);
      return;
    case kNodeSetVariable:
      if (VKsymbol::GetGraph(pointer.operand) == nullptr) {
        Basics::SetError(-2, VKsymbol::Name(pointer.operand));
        break;
      }
      context.toKind = kNodeSetVariable;
      context.toSymbol = pointer.operand;
      break;
    case kClassVariable:
      context.toKind = kClassVariable;
      context.toSymbol = pointer.operand;
      break;
    default:
      Basics::SetError(-58, VKsymbol::Name(pointer.operand));
      break;
  }
  Next(pointer);
}

void DeleteShortterm(CodePointer& pointer) {
  Next(pointer);
  if (context.current != 0) VKdbase::FreeShortTerm(VKmodel::Database(context.current));
}

// IF [NOT] EXISTS MODEL @parent; MODEL text; STOREID @x or none.
void IfExistsModel(CodePointer& pointer) {
  const bool positive = pointer.opcode == kIfExistsModel;
  const Handle parent = ModelOf(pointer.operand);
  Next(pointer);
  std::string name;
  if (pointer.opcode == kModel) ReadText(name, pointer);
  const int32_t store = ReadStoreId(pointer);
  if (Basics::Failed()) return;
  Handle sub = 0;
  NodeId node = 0;
  bool exists = false;
  if (parent != 0 && !name.empty() && Named(parent, name) != 0) {
    exists = OpenSubModel(name, parent, false, sub, node);
    if (!exists)
      Basics::ClearError();  // a file that cannot be had is a sub-model that is not there
  }
  SetPair(store, exists ? GraphPair{sub, node} : NilPair());
  if (exists == positive) Next(pointer);
}

// ---- Computed values ----

bool ReachClass(std::vector<NodeId>& operands, NodeId operandClass, NodeId node, Handle model) {
  operands.clear();
  const NodeId classNode = VKnode::Class(model, node);
  if (classNode == 0) return false;
  const std::optional<Route>& route = RouteTo(model, classNode, operandClass);
  if (!route.has_value()) return false;
  std::vector<NodeId> current{node}, next;
  std::unordered_set<NodeId> seen;
  std::vector<Step> steps;
  for (const RouteStep& step : *route) {
    next.clear();
    seen.clear();
    for (NodeId n : current) {
      LinksOf(steps, model, n);
      for (const Step& s : steps) {
        if (s.outgoing != step.outgoing) continue;
        if (s.linkClass != step.linkClass && !VKnet::IsSubclassOf(step.linkClass, s.linkClass, model)) continue;
        if (seen.insert(s.other).second) next.push_back(s.other);
      }
    }
    current.swap(next);
    if (current.empty()) return false;
  }
  operands = std::move(current);
  return true;
}

bool ComputeTimeValue(DateRec& time, NodeId node, Handle model) {
  time = DateRec();
  const NodeId classNode = VKnode::Class(model, node);
  for (const Actor& actor : ActorsOf(model, classNode)) {
    const Op op = OperatorOf(model, actor.op);
    std::vector<NodeId> operands;
    if (VKnode::Flags(model, actor.operand) & VKnode::kValue) {
      operands.push_back(actor.operand);
    } else {
      ReachClass(operands, actor.operand, node, model);
    }
    bool any = false;
    for (NodeId operand : operands) {
      std::string value;
      DateRec date;
      if (!ValueText(value, model, operand) || !DateTime::Parse(date, value)) continue;
      any = true;
      DateRec result;
      switch (op) {
        case Op::kInitial:
          time = date;
          break;
        case Op::kAdd:
          DateTime::Add(time, date, result);
          time = result;
          break;
        case Op::kSubtract:
          DateTime::Subtract(time, date, result);
          time = result;
          break;
        default:
          break;
      }
    }
    if (!any) return false;
  }
  return true;
}

bool ComputeRealValue(double& value, NodeId node, Handle model) {
  value = 0;
  std::unordered_set<NodeId> active;
  return RealOfClass(value, VKnode::Class(model, node), node, model, active);
}

bool ComputeEnumerator(std::string& label, NodeId node, Handle model) {
  label.clear();
  const NodeId classNode = VKnode::Class(model, node);
  const NodeId scale = CRstore::FindTail(classNode, VKmodel::SystemNode(model, VKbasic::kIsSubclassOf),
                                         VKmodel::SystemNode(model, VKbasic::kSystemDefinition), model);
  if (scale == 0) return false;
  const NodeId input = CRstore::FindHead(scale, VKmodel::SystemNode(model, VKbasic::kFuzzify),
                                         VKmodel::SystemNode(model, VKbasic::kScheme), model);
  if (input == 0) return false;
  double x = 0;
  std::unordered_set<NodeId> active;
  if (!OperandValue(x, Op::kInitial, input, node, model, active)) return false;
  std::string text;
  if (!VKnode::WriteKindOrName(text, 0, scale, model)) return false;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return false;
  // Labels and thresholds alternate, separated by "|" with or without
  // blanks around it.
  std::vector<std::string> parts;
  size_t start = colon + 1;
  for (;;) {
    const size_t bar = text.find('|', start);
    std::string part = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    while (!part.empty() && (part.front() == ' ' || part.front() == '\t')) part.erase(part.begin());
    while (!part.empty() && (part.back() == ' ' || part.back() == '\t')) part.pop_back();
    parts.push_back(part);
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  for (size_t i = 0; i < parts.size(); i += 2) {
    double threshold = 0;
    const bool number = i + 1 < parts.size() && NumberText::TextToReal(threshold, parts[i + 1]);
    if (!number || threshold > x) {
      label = parts[i].substr(0, 40);
      return !label.empty();
    }
  }
  return false;
}

void InstallCompute() {
  VKvalue::Compute compute;
  compute.time = ComputeTimeValue;
  compute.real = ComputeRealValue;
  compute.enumerator = ComputeEnumerator;
  VKvalue::InstallCompute(compute);
}

}  // namespace VMbuiltins
