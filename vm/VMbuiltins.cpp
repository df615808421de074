#include "vm/VMbuiltins.h"

#include <vector>

#include "foundation/Basics.h"
#include "foundation/Text.h"
#include "modelstore/VKbtree.h"
#include "modelstore/VKdbase.h"
#include "network/VKbasic.h"
#include "network/VKnaming.h"
#include "network/VKnode.h"
#include "network/VKrelation.h"
#include "platform/File.h"
#include "platform/Path.h"
#include "vm/VKfiles.h"
#include "vm/VKsymbol.h"
#include "vm/VMclient.h"
#include "vm/code/Opcodes.h"

namespace VMbuiltins {
namespace {

using VKcode::CodePointer;
using namespace Opcodes;

ModelContext context;

// How many spare nodes ADD MODEL makes under topExternal at once (the one
// it uses and these), so that later sub-models find one ready.
constexpr int kSpareNodes = 20;

void Next(CodePointer& pointer) { VKcode::NextInstruction(pointer); }

std::string SymbolName(int32_t symbol) { return std::string(VKsymbol::Name(symbol)); }

bool NotFound(std::string_view name) {
  Basics::SetError(-150, name);
  return false;
}

NodeId Named(Handle model, std::string_view name) {
  return model != 0 ? VKmodel::FindInNameSpace(model, name, 0) : 0;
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

// A relative name without ".." parts joined to the folder.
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
  return true;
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
    VKnaming::WriteName(text, pair.node, pair.model, 0);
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

void ResetContext() { context = ModelContext(); }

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

bool ReadNode(GraphPair& pair, CodePointer& pointer, Handle defaultModel) {
  pair = NilPair();
  const int32_t kind = pointer.kind;
  const int32_t operand = pointer.operand;
  Next(pointer);
  if (operand < 0) return NotFound("NIL");
  switch (kind) {
    case kClassVariable:
      pair = GetPair(operand);
      if (IsNil(pair) || ResolveAlias(pair)) return true;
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

bool ResolveAlias(GraphPair& pair) {
  if (!(VKnode::Flags(pair.model, pair.node) & VKnode::kAlias)) return true;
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

int32_t ReadStoreId(CodePointer& pointer) {
  if (pointer.opcode == kStoreId) {
    const int32_t variable = pointer.operand;
    Next(pointer);
    return variable;
  }
  if (pointer.opcode == kNone) Next(pointer);
  return -1;
}

// ---- Model names and files ----

std::string ModelName(Handle model, NodeId node) {
  std::string text;
  if (node != 0) {
    for (const auto& [parent, at] : VKmodel::Parents(model)) {
      if (at == node && VKnaming::WriteName(text, node, parent, 0)) return text;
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

}  // namespace VMbuiltins
