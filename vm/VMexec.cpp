#include "vm/VMexec.h"

#include <array>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Basics.h"
#include "foundation/NList.h"
#include "foundation/Text.h"
#include "network/LinkViews.h"
#include "network/VKbasic.h"
#include "network/VKnaming.h"
#include "network/VKnet.h"
#include "network/VKnode.h"
#include "network/VKvalue.h"
#include "platform/Clock.h"
#include "vm/VKfiles.h"
#include "vm/VKsymbol.h"
#include "vm/VMbuiltins.h"
#include "vm/VMcall.h"
#include "vm/VMclient.h"
#include "vm/VMcondition.h"
#include "vm/VMlink.h"
#include "vm/VMloop.h"
#include "vm/VMoptions.h"
#include "vm/VMselect.h"
#include "vm/VMstack.h"
#include "vm/VMtask.h"
#include "vm/VMtext.h"
#include "vm/VMtrace.h"
#include "vm/VMupdate.h"

namespace VMexec {
namespace {

using VKcode::CodePointer;
using VMbuiltins::IsNil;
using VMbuiltins::NilPair;
using namespace Opcodes;

// Module state. The opcode table lives for the process (filled by Init);
// currentModule is the module of the code running, forgotten by
// ReloadModules; changeCount only grows (it dates caches of node facts); the
// limits are a setting of the program (SetTaskLimits), kept until set
// again. currentClient and running belong to the task RunTask runs: they
// are kept in the task state and cleared when it ends (VMtask::Release).
std::array<OpcodeEntry, Opcodes::kInstructionCount> table;
// Beside the table, for the stepping loop: the handler of each instruction
// that needs neither the client, the answers nor a change count (nullptr
// for every other one, and for the line record, whose handling depends on
// the task), so a step without an error pending costs one load and one
// indirect call. Kept in step with the table by BuildOpcodeTable and
// SetHandler.
std::array<PointerHandler, Opcodes::kInstructionCount> plainHandlers;

void NotePlainHandler(int32_t opcode) {
  const size_t at = static_cast<size_t>(opcode - Opcodes::kFirstInstruction);
  const OpcodeEntry& entry = table[at];
  plainHandlers[at] = entry.callKind == Opcodes::kPointer && !entry.changes && opcode != kDebugLine
                          ? entry.pointer
                          : nullptr;
}
int32_t currentModule = -1;
ClientRecord*& currentClient = VMtask::state.client;

// The limits, and the task they are applied to.
TaskLimits limits;
using Running = VMtask::State::Running;
Running& running = VMtask::state.running;

OpcodeEntry* Writable(int32_t opcode, Opcodes::CallKind kind) {
  if (!Opcodes::IsInstruction(opcode)) return nullptr;
  OpcodeEntry& entry = table[opcode - Opcodes::kFirstInstruction];
  return entry.callKind == kind ? &entry : nullptr;
}

void Next(CodePointer& pointer) { VKcode::NextInstruction(pointer); }

void Jump(CodePointer& pointer) { VKcode::Jump(pointer); }

void InstallHandlers() {
  SetHandler(kCreate, VMbuiltins::Create);
  SetHandler(kOpen, VMbuiltins::Open);
  SetHandler(kClose, VMbuiltins::Close);
  SetHandler(kUpdate, VMbuiltins::Update);
  SetHandler(kFrom, VMbuiltins::From);
  SetHandler(kTo, VMbuiltins::To);
  SetHandler(kAddModel, VMbuiltins::AddModel);
  SetHandler(kDeleteModel, VMbuiltins::DeleteModel);
  SetHandler(kIfExistsModel, VMbuiltins::IfExistsModel);
  SetHandler(kIfNotExistsModel, VMbuiltins::IfExistsModel);
  SetHandler(kDeleteShortterm, VMbuiltins::DeleteShortterm);
  SetHandler(kDebugSymbol, VMtrace::DebugSymbol);
  SetHandler(kDebugLine, VMtrace::DebugLine);
  SetHandler(kDebugTime, VMtrace::DebugTime);
  SetHandler(kPragmaDebug, VMtrace::PragmaDebug);
  SetHandler(kPragmaPush, VMoptions::PragmaPush);
  SetHandler(kPragmaPop, VMoptions::PragmaPop);
  for (int32_t code : {kPragmaInheritance, kPragmaTransitivity, kPragmaSanctionmechanism,
                       kPragmaChecking, kPragmaFastlink, kPragmaSoundas}) {
    SetHandler(code, VMoptions::PragmaSwitch);
  }
  SetHandler(kJump, Jump);
  // Value stack and node sets.
  SetHandler(kPush, VMstack::PushValue);
  SetHandler(kPushLink, VMstack::PushLink);
  for (int32_t code : {kUnite, kIntersect, kDifference, kSymmetricalDifference}) {
    SetHandler(code, VMstack::Combine);
  }
  SetHandler(kAssign, VMstack::Assign);
  SetHandler(kIfEqualsGraph, VMstack::IfEqualsGraph);
  SetHandler(kIfNotEqualsGraph, VMstack::IfEqualsGraph);
  SetHandler(kReset, VMstack::Reset);
  SetHandler(kIncludeNode, VMstack::IncludeNode);
  SetHandler(kExcludeNode, VMstack::IncludeNode);
  SetHandler(kIncludeLink, VMstack::IncludeLink);
  SetHandler(kExcludeLink, VMstack::IncludeLink);
  SetHandler(kGetBase, VMstack::GetBase);
  SetHandler(kGetClass, VMstack::GetBase);
  SetHandler(kGetInverse, VMstack::GetBase);
  SetHandler(kGetModel, VMstack::GetModel);
  SetHandler(kIfEmptyModel, VMstack::IfEmptyModel);
  SetHandler(kIfNotEmptyModel, VMstack::IfEmptyModel);
  SetHandler(kIfInGraph, VMstack::IfInGraph);
  SetHandler(kIfNotInGraph, VMstack::IfInGraph);
  // Loops.
  for (int32_t code = kForeachNode; code <= kForeachDescendantBreadthfirst; ++code) {
    SetHandler(code, VMloop::Foreach);
  }
  for (int32_t code = kNextNode; code <= kNextDescendantBreadthfirst; ++code) {
    SetHandler(code, VMloop::Next);
  }
  SetHandler(kExit, VMloop::Exit);
  // Calls.
  SetHandler(kInternalCall, VMcall::InternalCall);
  SetHandler(kExternalCall, VMcall::ExternalCall);
  SetHandler(kEndTask, VMcall::EndTask);
  SetHandler(kExcept, VMcall::EndTask);
  SetHandler(kRaise, VMcall::Raise);
  // Node tests, texts and names.
  SetHandler(kIfIs, VMcondition::IfIs);
  SetHandler(kIfNotIs, VMcondition::IfIs);
  SetHandler(kIfEquals, VMcondition::IfEquals);
  SetHandler(kIfNotEquals, VMcondition::IfEquals);
  SetHandler(kIfHas, VMcondition::IfHas);
  SetHandler(kIfNotHas, VMcondition::IfHas);
  SetHandler(kIfHasAny, VMcondition::IfHasAny);
  SetHandler(kIfHasNo, VMcondition::IfHasAny);
  SetHandler(kPushText, VMtext::PushText);
  SetHandler(kAppendText, VMtext::AppendText);
  SetHandler(kAssignText, VMtext::AssignText);
  SetHandler(kClearText, VMtext::ClearText);
  SetHandler(kIfEqualsName, VMtext::IfEqualsName);
  SetHandler(kIfNotEqualsName, VMtext::IfEqualsName);
  SetHandler(kIfMatchesName, VMtext::IfMatchesName);
  SetHandler(kIfNotMatchesName, VMtext::IfMatchesName);
  for (int32_t code : {kIfExistsNode, kIfNotExistsNode, kIfExistsForeign, kIfNotExistsForeign, kIfExistsText,
                       kIfNotExistsText, kIfExistsForeignText, kIfNotExistsForeignText}) {
    SetHandler(code, VMtext::IfExistsNode);
  }
  // Nodes, classes, qualifiers, instances and texts.
  SetHandler(kAddNodeclass, VMupdate::AddNodeclass);
  SetHandler(kModifyNodeclass, VMupdate::ModifyNodeclass);
  SetHandler(kDeleteNodeclass, VMupdate::DeleteNodeclass);
  SetHandler(kDeleteInstance, VMupdate::DeleteNodeclass);
  SetHandler(kAddQualifier, VMupdate::AddQualifier);
  SetHandler(kAddInstance, VMupdate::AddInstance);
  SetHandler(kAddText, VMupdate::AddText);
  SetHandler(kModifyText, VMupdate::ModifyText);
  SetHandler(kAddPrototype, VMupdate::AddPrototype);
  SetHandler(kReclassify, VMupdate::Reclassify);
  // Links, link classes, cloaks and sanctions.
  SetHandler(kAddLink, VMlink::AddLinkInstruction);
  SetHandler(kDeleteLink, VMlink::DeleteLink);
  SetHandler(kModifyLink, VMlink::ModifyLink);
  SetHandler(kAddCloak, VMlink::AddCloak);
  SetHandler(kDeleteCloak, VMlink::DeleteCloak);
  SetHandler(kAddLinkclass, VMlink::AddLinkclass);
  SetHandler(kModifyLinkclass, VMlink::ModifyLinkclass);
  SetHandler(kDeleteLinkclass, VMlink::DeleteLinkclass);
  SetHandler(kIfExistsLink, VMlink::IfExistsLink);
  SetHandler(kIfNotExistsLink, VMlink::IfExistsLink);
  SetHandler(kIfExistsRelation, VMlink::IfExistsRelation);
  SetHandler(kIfNotExistsRelation, VMlink::IfExistsRelation);
  SetHandler(kIfExistsCloak, VMlink::IfExistsCloak);
  SetHandler(kIfNotExistsCloak, VMlink::IfExistsCloak);
  SetHandler(kIfExistsSanction, VMlink::IfExistsSanction);
  SetHandler(kIfNotExistsSanction, VMlink::IfExistsSanction);
  SetHandler(kIfCardinality, VMlink::IfCardinality);
  SetHandler(kIfNotCardinality, VMlink::IfCardinality);
  // Selections.
  for (int32_t code : {kSelectNode, kSelectNodes, kSelectText, kSelectTexts}) SetHandler(code, VMselect::SelectNodes);
  for (int32_t code : {kSelectLink, kSelectLinks, kSelectRelation, kSelectRelations}) {
    SetHandler(code, VMselect::SelectLinks);
  }
  for (int32_t code = kSelectParent; code <= kSelectSiblings; ++code) SetHandler(code, VMselect::SelectHierarchy);
  SetHandler(kSelectSanction, VMselect::SelectSanctions);
  SetHandler(kSelectSanctions, VMselect::SelectSanctions);
  SetHandler(kSelectModel, VMselect::SelectModel);
}

// ---- Answer items ----

Ident IdentOf(GraphPair pair) { return Ident{static_cast<int32_t>(pair.model), static_cast<int32_t>(pair.node)}; }

// One item with a text.
void AddItem(NListRec& answers, ClientRecord& client, std::string_view text, const Ident& id, int32_t flags,
             int32_t type) {
  NList::AddChars(&answers, text, id, flags, type, VMclient::Unquote(&client));
}

// A node item's type and flags byte, from the node's flags f. A node read
// with an empty incoming list (noIncoming) has no subclasses: its subs are
// the leading links of that list.
void Describe(GraphPair pair, uint32_t f, bool noIncoming, int32_t& type, int32_t& flags) {
  type = (f & VKnode::kLinkClass)   ? NList::kLinkClass
         : (f & VKnode::kQualifier) ? NList::kQualifier
         : (f & VKnode::kValue)     ? NList::kInstance
                                    : NList::kNode;
  flags = 0;
  if (pair.node == VKmodel::SystemNode(pair.model, VKbasic::kTopNode)) {
    flags |= 2;
  } else if (noIncoming || !LinkViews::HasSubs(pair.model, pair.node)) {  // kept: a search has often just asked
    flags |= 1;
  }
  if (f & VKnode::kSystem) flags |= 4;
  if (f & VKnode::kAbstract) flags |= 8;
  if (f & VKnode::kCardinalityOne) flags |= 16;
}

std::string DisplayName(GraphPair pair, ClientRecord& client) {
  std::string name;
  if (IsNil(pair) || pair.node == 0 || !VKnaming::WriteName(name, pair.node, pair.model, &client)) name.clear();
  return name;
}

// A label of an edge: a link-class or qualifier item with its name.
void AddLabel(NListRec& answers, ClientRecord& client, GraphPair label, int32_t type, int32_t flags) {
  AddItem(answers, client, DisplayName(label, client), IdentOf(label), flags, type);
}

uint64_t Key(GraphPair pair) { return (uint64_t{pair.model} << 32) | pair.node; }

// The keys of the vertices an answer has written: open addressing with
// linear probing in one flat array of keys, sized once for the set's
// vertices (at most half full), so that noting a vertex costs one hash and
// a probe or two, and no allocation or rehashing while the answer grows.
class WrittenKeys {
 public:
  explicit WrittenKeys(size_t vertices) {
    size_t capacity = 16;
    while (capacity < 2 * vertices + 2) capacity *= 2;
    keys_.assign(capacity, kFree);
    mask_ = capacity - 1;
  }
  // True when the key was not noted before (it is now).
  bool Insert(uint64_t key) {
    if (key == kFree) return !std::exchange(freeKeySeen_, true);
    if (2 * (used_ + 1) > keys_.size()) Grow();
    for (size_t i = Home(key);; i = (i + 1) & mask_) {
      if (keys_[i] == key) return false;
      if (keys_[i] == kFree) {
        keys_[i] = key;
        ++used_;
        return true;
      }
    }
  }

 private:
  static constexpr uint64_t kFree = ~uint64_t{0};
  size_t Home(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask_; }
  void Grow() {
    std::vector<uint64_t> old(keys_.size() * 2, kFree);
    old.swap(keys_);
    mask_ = keys_.size() - 1;
    for (uint64_t key : old) {
      if (key == kFree) continue;
      size_t i = Home(key);
      while (keys_[i] != kFree) i = (i + 1) & mask_;
      keys_[i] = key;
    }
  }

  std::vector<uint64_t> keys_;
  size_t mask_ = 0;
  size_t used_ = 0;
  bool freeKeySeen_ = false;
};

// ---- Binding arguments ----

std::string Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  return std::string(text);
}

std::string Unquoted(std::string_view text) {
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
    text = text.substr(1, text.size() - 2);
  }
  return std::string(text);
}

// The items of the argument list, read one after the other; the reader can
// step back one item.
struct Items {
  NListItem* next = nullptr;
  NListItem* last = nullptr;  // the item read last
  NListItem* Take() {
    last = next;
    if (next != nullptr) next = next->next;
    return last;
  }
  void StepBack() { next = last; }
};

std::string_view TextOf(const NListItem* item) { return Text::View(item->text); }

// The model of a model word from the wire: open and the client's; -58 for
// a model that is not open, -102 for another client's.
bool ClientModel(ClientRecord& client, uint32_t word, int32_t symbol) {
  if (!VKmodel::IsOpen(word)) {
    char hex[12];
    std::snprintf(hex, sizeof hex, "%X", word);
    Basics::SetErrorSymbol(-58, symbol, hex);
    return false;
  }
  if (!VMclient::IsClientModel(&client, word)) {
    Basics::SetErrorSymbol(-102, symbol, std::to_string(static_cast<int32_t>(word)));
    return false;
  }
  return true;
}

// A text argument's node: the node of that name as it is, else a new text
// value node named by the text (short-term when the client may not change
// the model), remembered so that it goes again unless the task links it.
bool TextNode(NodeId& node, std::string_view text, VKmodel::Handle model, ClientRecord& client) {
  const std::string name = Unquoted(text);
  if (VKnaming::FindNode(node, name, model, &client)) return true;
  const NodeId topText = VKmodel::SystemNode(model, VKbasic::kTopText);
  const bool stored =
      VMclient::MayWrite(&client) && VKbasic::MayWrite(&client, model) && VKmodel::IsWritable(model);
  const uint32_t flags = (VKnode::Flags(model, topText) & ~VKnode::kSystem) | VKnode::kValue |
                         (stored ? 0 : VKnode::kShortTerm);
  node = VKnode::New(model, flags);
  if (node == 0 || !VKnode::SetClass(model, node, topText) || !VKnode::SetName(model, node, name)) {
    node = 0;
    return false;
  }
  VKfiles::RememberNode(model, node);
  return true;
}

// "[class: value]": the value node of that class.
bool InstanceNode(NodeId& node, std::string_view text, VKmodel::Handle model, ClientRecord& client) {
  node = 0;
  const size_t colon = text.find(':');
  if (text.size() < 3 || text.front() != '[' || text.back() != ']' || colon == std::string_view::npos) return false;
  const std::string className = Trimmed(text.substr(1, colon - 1));
  const std::string value = Trimmed(text.substr(colon + 1, text.size() - colon - 2));
  return VKvalue::NewValue(node, value, className, model, &client);
}

// A node of a node argument's item by its type and text; false with
// nothing set when there is none.
bool NodeByText(NodeId& node, const NListItem* item, VKmodel::Handle model, ClientRecord& client) {
  node = 0;
  const std::string_view text = TextOf(item);
  const ErrorState before = Basics::State();
  bool found;
  switch (item->type) {
    case NList::kInteger:
      found = VKvalue::NewValue(node, text, "topInteger", model, &client);
      break;
    case NList::kFloat:
      found = VKvalue::NewValue(node, text, "topReal", model, &client);
      break;
    case NList::kText:
      found = TextNode(node, text, model, client);
      break;
    case NList::kInstance:
      found = InstanceNode(node, text, model, client);
      break;
    default:
      found = VKnaming::FindNode(node, std::string(text), model, &client);
      break;
  }
  // Not finding it is reported by the caller, with the parameter's name.
  if (!found && Basics::ErrorCode() == -150) Basics::State() = before;
  return found && node != 0;
}

void SetNil(int32_t symbol, int32_t kind) {
  if (kind == kTextVariable) {
    VKsymbol::FreeText(symbol);
  } else if (kind == kNodeSetVariable) {
    VKsymbol::ReleaseGraph(symbol);
  } else {
    VMbuiltins::SetPair(symbol, NilPair());
  }
}

// A node parameter from one item.
void BindNode(ClientRecord& client, int32_t symbol, const NListItem* item, VKmodel::Handle argumentModel) {
  const Ident id = item->id;
  if (id == Basics::kNilId || id.position == -1) {
    VMbuiltins::SetPair(symbol, NilPair());
    return;
  }
  VKmodel::Handle model = argumentModel != 0 ? argumentModel : VMclient::FirstModel(&client);
  if (id.model != 0) {
    model = static_cast<uint32_t>(id.model);
    if (!ClientModel(client, model, symbol)) {
      VMbuiltins::SetPair(symbol, NilPair());
      return;
    }
    if (id.position != 0) {
      VMbuiltins::SetPair(symbol, GraphPair{model, static_cast<uint32_t>(id.position)});
      return;
    }
  }
  const std::string_view text = TextOf(item);
  if (id.position == 0 && text.empty()) {
    VMbuiltins::SetPair(symbol, NilPair());
    return;
  }
  NodeId node = 0;
  if (id.position == 0 && model != 0 && VKmodel::IsOpen(model) && NodeByText(node, item, model, client)) {
    VMbuiltins::SetPair(symbol, GraphPair{model, node});
    return;
  }
  VMbuiltins::SetPair(symbol, NilPair());
  if (Basics::Failed()) return;
  if (model != 0 && VKmodel::IsOpen(model)) {
    Basics::SetErrorSymbol(-150, symbol, text);
  } else {
    char hex[12];
    std::snprintf(hex, sizeof hex, "%X", model);
    Basics::SetErrorSymbol(-58, symbol, hex);
  }
}

// The value class that a link of the class leads to from the source or
// one of its supers (with the pending qualifier, else as a schema link):
// an integer or real class as the item's type asks. 0: none.
NodeId InheritedValueClass(int32_t type, NodeId source, GraphPair linkClass, GraphPair qualifier,
                           VKmodel::Handle model) {
  if (linkClass.model != model) return 0;
  const NodeId top = VKmodel::SystemNode(model, type == NList::kInteger ? VKbasic::kTopInteger : VKbasic::kTopReal);
  const NodeId scheme = VKmodel::SystemNode(model, VKbasic::kScheme);
  NodeId head = 0;
  if (!IsNil(qualifier) && qualifier.model == model &&
      VKbasic::FindInheritedLink(head, top, qualifier.node, linkClass.node, source, model)) {
    return head;
  }
  return VKbasic::FindInheritedLink(head, top, scheme, linkClass.node, source, model) ? head : 0;
}

// A node-set parameter from the items up to an end-of-list item.
void BindSet(ClientRecord& client, int32_t symbol, Items& items, VKmodel::Handle argumentModel) {
  VKsymbol::GraphHolder graph(VKgraph::New());
  const VKmodel::Handle fallback = argumentModel != 0 ? argumentModel : VMclient::FirstModel(&client);
  GraphPair previous = NilPair(), linkClass = NilPair(), qualifier = NilPair();
  bool pendingLabel = false;
  for (const NListItem* item; (item = items.Take()) != nullptr && item->type != NList::kEndOfLine;) {
    const Ident id = item->id;
    VKmodel::Handle model = id.model != 0 ? static_cast<uint32_t>(id.model) : fallback;
    if (id.model != 0 && !ClientModel(client, model, symbol)) break;
    if (model == 0 || !VKmodel::IsOpen(model)) {
      Basics::SetErrorSymbol(-58, symbol, "");
      break;
    }
    const std::string_view text = TextOf(item);
    NodeId node = 0;
    switch (item->type) {
      case NList::kLinkClass:
      case NList::kQualifier: {
        const bool isClass = item->type == NList::kLinkClass;
        if (id.model != 0 && id.position > 0) {
          node = static_cast<uint32_t>(id.position);
        } else if (!VKnaming::FindNode(node, std::string(text), model, &client)) {
          Basics::SetError(isClass ? -151 : -152, text);
          break;
        }
        (isClass ? linkClass : qualifier) = GraphPair{model, node};
        pendingLabel = true;
        continue;
      }
      case NList::kNode:
      case 8:  // node by name
      case NList::kText:
      case NList::kInteger:
      case NList::kFloat:
        if (id.model != 0 && id.position > 0 && item->type != NList::kText) {
          node = static_cast<uint32_t>(id.position);
        } else if (item->type == NList::kText) {
          if (!TextNode(node, text, model, client)) Basics::SetErrorSymbol(-150, symbol, text);
        } else if ((item->type == NList::kInteger || item->type == NList::kFloat) && !IsNil(linkClass) &&
                   !IsNil(previous) && previous.model == model) {
          const NodeId valueClass = InheritedValueClass(item->type, previous.node, linkClass, qualifier, model);
          if (valueClass != 0) {
            VKvalue::NewValueOf(node, text, valueClass, model, &client);
          } else {
            NodeByText(node, item, model, client);
          }
          if (node == 0 && !Basics::Failed()) Basics::SetErrorSymbol(-150, symbol, text);
        } else if (!NodeByText(node, item, model, client) && !Basics::Failed()) {
          Basics::SetErrorSymbol(-150, symbol, text);
        }
        break;
      default:
        continue;  // other items have no place in a set
    }
    if (Basics::Failed() || node == 0) break;
    const GraphPair vertex{model, node};
    if (pendingLabel && !IsNil(previous)) {
      VKgraph::AddEdge(graph.get(), previous, vertex, linkClass, qualifier);
    } else {
      VKgraph::GetVertex(graph.get(), vertex);
    }
    previous = vertex;
    linkClass = qualifier = NilPair();
    pendingLabel = false;
  }
  if (Basics::Failed()) {
    SetNil(symbol, kNodeSetVariable);
    return;
  }
  VKsymbol::SetGraph(symbol, graph.release());
}

// A database parameter: from a model item, or the model of the next item
// (which stays for the next parameter).
void BindDatabase(ClientRecord& client, int32_t symbol, Items& items, VKmodel::Handle& argumentModel) {
  const NListItem* item = items.Take();
  GraphPair pair = NilPair();
  if (item->type == NList::kModel) {
    const Ident id = item->id;
    if (!(id == Basics::kNilId)) {
      const uint32_t word = static_cast<uint32_t>(id.model);
      if (!ClientModel(client, word, symbol)) {
        VMbuiltins::SetPair(symbol, NilPair());
        return;
      }
      const VKmodel::Handle model = VMbuiltins::ResolveNodePair(GraphPair{word, static_cast<uint32_t>(id.position)});
      if (model == 0) {
        if (!Basics::Failed()) Basics::SetErrorSymbol(-58, symbol, "");
        VMbuiltins::SetPair(symbol, NilPair());
        return;
      }
      pair = GraphPair{model, model == word ? 0 : static_cast<uint32_t>(id.position)};
    }
  } else {
    items.StepBack();
    const uint32_t word = static_cast<uint32_t>(item->id.model);
    if (word != 0 && item->id.model != -1) {
      if (!ClientModel(client, word, symbol)) {
        VMbuiltins::SetPair(symbol, NilPair());
        return;
      }
      pair = GraphPair{word, 0};
    } else {
      const VKmodel::Handle first = VMclient::FirstModel(&client);
      if (first == 0) {
        Basics::SetErrorSymbol(-58, symbol, "");
        VMbuiltins::SetPair(symbol, NilPair());
        return;
      }
      pair = GraphPair{first, 0};
    }
  }
  VMbuiltins::SetPair(symbol, pair);
  argumentModel = IsNil(pair) ? 0 : pair.model;
}

// Whether the running task must end now (see TaskLimits); when it must,
// the error is set. Cost: a clock reading, and now and then stopRequested.
bool OverLimit() {
  if (running.started == 0) return false;  // no task of RunTask's
  const uint64_t now = platform::SteadyMilliseconds();
  std::string why;
  if (limits.timeLimitMs != 0 && now - running.started >= limits.timeLimitMs) {
    why = ": longer than the time limit of " + std::to_string(limits.timeLimitMs) + " ms";
  } else if (limits.stopRequested != nullptr && now >= running.nextPoll) {
    running.nextPoll = now + kStopPollMs;
    if (limits.stopRequested()) why = ": stopped, the server is asked to close";
  }
  if (why.empty()) return false;
  Basics::SetError(kTimeOut, std::string(running.module) + "." + std::string(running.task) + why);
  return true;
}

// The code pointer stands on a record of its module's array (or a move
// just left it, and the error that says so is pending).
[[maybe_unused]] bool PointerInModule(const CodePointer& pointer, const ErrorState& error) {
  return error.code < 0 || pointer.slots == nullptr || (pointer.index >= 1 && pointer.index < pointer.count);
}

// Steps until the task ends: Step, with the common case first. A line
// record that goes nowhere costs one test more than the move past it; every
// instruction one decrement for the limits.
void Run(ClientRecord& client, NListRec& answers, CodePointer& pointer) {
  const ErrorState& error = Basics::State();
  const bool lines = VMtrace::HasSink();  // no task installs a sink
  int32_t countdown = kCheckSteps;
  for (;;) {
    if (--countdown == 0) {
      countdown = kCheckSteps;
      if (OverLimit()) return;
    }
    VARN_CHECK(PointerInModule(pointer, error));
    if (error.code >= 0) {
      const uint32_t at = static_cast<uint32_t>(pointer.opcode - Opcodes::kFirstInstruction);
      if (at < plainHandlers.size()) {
        if (const PointerHandler handler = plainHandlers[at]) {
          handler(pointer);
          continue;
        }
      }
      if (pointer.opcode == kDebugLine && !lines) {
        VKcode::NextInstruction(pointer);
        continue;
      }
    }
    if (!Step(client, answers, pointer)) return;
  }
}

// ---- Collecting the results ----

// Walks the task's parameter records from the one after the declaration.
template <typename Visit>
void ForEachParameter(CodePointer pointer, Visit visit) {
  Next(pointer);
  while (pointer.opcode == kParamIn || pointer.opcode == kParamOut) {
    visit(pointer);
    Next(pointer);
  }
}

}  // namespace

void BuildOpcodeTable() {
  table.fill(OpcodeEntry());
  for (int32_t code = Opcodes::kFirstInstruction; code <= Opcodes::kLastInstruction; ++code) {
    OpcodeEntry& entry = table[code - Opcodes::kFirstInstruction];
    entry.callKind = Opcodes::Find(code)->callKind;
    entry.changes = entry.callKind == Opcodes::kPointerClient;
  }
  for (int32_t code : {kDeleteShortterm, kAddCloak, kDeleteCloak, kModifyLink, kDeleteLinkclass}) {
    table[code - Opcodes::kFirstInstruction].changes = true;
  }
  InstallHandlers();
  for (int32_t code = Opcodes::kFirstInstruction; code <= Opcodes::kLastInstruction; ++code) NotePlainHandler(code);
}

const OpcodeEntry* Entry(int32_t opcode) {
  return Opcodes::IsInstruction(opcode) ? &table[opcode - Opcodes::kFirstInstruction] : nullptr;
}

bool SetHandler(int32_t opcode, PointerHandler handler) {
  OpcodeEntry* entry = Writable(opcode, Opcodes::kPointer);
  if (entry == nullptr) return false;
  entry->pointer = handler;
  NotePlainHandler(opcode);
  return true;
}

bool SetHandler(int32_t opcode, ClientHandler handler) {
  OpcodeEntry* entry = Writable(opcode, Opcodes::kPointerClient);
  if (entry != nullptr) entry->client = handler;
  return entry != nullptr;
}

bool SetHandler(int32_t opcode, ResultHandler handler) {
  OpcodeEntry* entry = Writable(opcode, Opcodes::kStepResult);
  if (entry != nullptr) entry->result = handler;
  return entry != nullptr;
}

bool SetHandler(int32_t opcode, AnswersHandler handler) {
  OpcodeEntry* entry = Writable(opcode, Opcodes::kPointerAnswers);
  if (entry != nullptr) entry->answers = handler;
  return entry != nullptr;
}

void Init() {
  BuildOpcodeTable();
  VMtrace::Init();
  VMtext::Init();
  VKbasic::Hooks hooks = VKbasic::CurrentHooks();
  hooks.rememberNode = VKfiles::RememberNode;
  hooks.createNode = VMupdate::CreateNode;
  hooks.createLink = VMlink::CreateLinkHook;
  hooks.deleteNode = VMupdate::DeleteNodeHook;
  VKbasic::InstallHooks(hooks);
  VMbuiltins::InstallCompute();
  VMtask::Reset();
}

int32_t CurrentModule() { return currentModule; }

void SetCurrentModule(int32_t module) { currentModule = module; }

uint32_t changeCount = 0;

void NoteChange() { ++changeCount; }

void ReloadModules() {
  VKcode::UnloadAll();
  VKsymbol::ClearAll();
  VMtrace::ClearDebugger();
  currentModule = -1;
}

ClientRecord* CurrentClient() { return currentClient; }

void SetTaskLimits(const TaskLimits& l) { limits = l; }

const TaskLimits& GetTaskLimits() { return limits; }

void RunTask(ClientRecord& client, std::string_view module, std::string_view task, NListRec* arguments,
             NListRec* answers) {
  Memory::Holder<NListRec, NList::Dispose> scratch;
  if (answers == nullptr) {
    scratch.reset(NList::Create());
    answers = scratch.get();
  }
  VARN_CHECK(VMtask::Idle());
  VMtask::Reset();
  currentClient = &client;
  running.module = module;
  running.task = task;
  running.started = platform::SteadyMilliseconds();
  running.nextPoll = 0;
  running.countdown = kCheckSteps;
  CodePointer pointer;
  if (FindClientTask(client, module, task, pointer)) {
    const CodePointer declaration = pointer;
    Next(pointer);
    if (BindParameters(client, arguments, pointer)) Run(client, *answers, pointer);
    VMcall::PopAll();
    ReturnResults(client, *answers, declaration);
  }
  VKfiles::DropUnlinkedNodes();
  VMtask::Release();
  VARN_CHECK(VMtask::Idle());
}

namespace {

// The task found last, for a client that asks for the same one again (a
// server's clients mostly do): the module and task symbols with all that
// decided them. Kept only for a module of the client's own project, which
// the module lookup answers from the symbol table alone; a module found in
// the default folder is looked for in the client's folder again each time,
// as before. The symbols answer while the symbol table has not changed
// (Changes: a module loaded, unloaded or cleared, a symbol entered or
// deleted) and the client's project is the same; the code pointer is still
// set from the task symbol each time (a module unloaded without its
// symbols gives the error it gave).
struct KeptTask {
  uint64_t symbolChanges = 0;
  int32_t project = 0;
  std::string module, task;
  int32_t moduleSymbol = -1;  // -1: nothing kept
  int32_t taskSymbol = -1;
};
KeptTask keptTask;  // lives for the process; answers only for the table state it was found in

}  // namespace

bool FindClientTask(ClientRecord& client, std::string_view module, std::string_view task, CodePointer& pointer) {
  const int32_t project = VMclient::ProjectNumber(&client);
  KeptTask& kept = keptTask;
  if (kept.moduleSymbol >= 0 && kept.symbolChanges == VKsymbol::Changes() && kept.project == project &&
      kept.task == task && kept.module == module) {
    if (!VKcode::SetPointer(kept.taskSymbol, pointer)) {
      if (!Basics::Failed()) Basics::SetError(-101, std::string(module) + "." + std::string(task));
      return false;
    }
    SetCurrentModule(kept.moduleSymbol);
    return true;
  }
  int32_t moduleSymbol;
  if (!VKcode::LoadModule(&client, module, moduleSymbol)) return false;
  int32_t symbol, kind;
  if (!VKsymbol::Lookup(task, moduleSymbol, symbol, kind) || kind != kClientTask ||
      !VKcode::SetPointer(symbol, pointer)) {
    if (!Basics::Failed()) Basics::SetError(-101, std::string(module) + "." + std::string(task));
    return false;
  }
  SetCurrentModule(moduleSymbol);
  if (VKsymbol::GetScope(moduleSymbol) == VKcode::ModuleNameScope(project)) {
    kept.symbolChanges = VKsymbol::Changes();
    kept.project = project;
    kept.module.assign(module);
    kept.task.assign(task);
    kept.moduleSymbol = moduleSymbol;
    kept.taskSymbol = symbol;
  }
  return true;
}

bool BindParameters(ClientRecord& client, NListRec* arguments, CodePointer& pointer) {
  Items items;
  items.next = arguments != nullptr ? arguments->first : nullptr;
  VKmodel::Handle argumentModel = 0;
  while (!Basics::Failed() && (pointer.opcode == kParamIn || pointer.opcode == kParamOut)) {
    const int32_t symbol = pointer.operand;
    const int32_t kind = pointer.kind;
    if (pointer.opcode == kParamOut) {
      if (kind == kTextVariable || kind == kClassVariable) SetNil(symbol, kind);
      if (kind == kNodeSetVariable) VKsymbol::SetGraph(symbol, VKgraph::New());
    } else if (kind == kNodeSetVariable) {
      BindSet(client, symbol, items, argumentModel);
    } else if (items.next == nullptr) {
      SetNil(symbol, kind);
      Basics::SetError(-100, "");
    } else if (kind == kTextVariable) {
      VKsymbol::SetText(symbol, TextOf(items.Take()));
    } else if (kind == kClassVariable) {
      BindNode(client, symbol, items.Take(), argumentModel);
    } else if (kind == kDatabaseVariable) {
      BindDatabase(client, symbol, items, argumentModel);
    } else {
      items.Take();
    }
    Next(pointer);
  }
  while (pointer.opcode == kParamIn || pointer.opcode == kParamOut) {
    SetNil(pointer.operand, pointer.kind);
    Next(pointer);
  }
  while (pointer.opcode == kDefine) {
    VMcall::Save(pointer.operand);
    VMcall::StartLocal(pointer.operand, pointer.kind);
    Next(pointer);
  }
  return !Basics::Failed();
}

// Cost with no error pending: one test of the error state, one table entry
// and one indirect call.
bool Step(ClientRecord& client, NListRec& answers, CodePointer& pointer) {
  if (Basics::Failed()) return HandleError(client, answers, pointer);
  const int32_t opcode = pointer.opcode;
  const OpcodeEntry* entry = Entry(opcode);
  if (entry == nullptr || (entry->pointer == nullptr && entry->client == nullptr && entry->result == nullptr &&
                           entry->answers == nullptr)) {
    Basics::SetError(-14, std::to_string(opcode).substr(0, 5));
    Next(pointer);
    return false;
  }
  if (entry->changes) ++changeCount;
  switch (entry->callKind) {
    case Opcodes::kPointer:
      entry->pointer(pointer);
      return true;
    case Opcodes::kPointerClient:
      entry->client(pointer, client);
      return true;
    case Opcodes::kStepResult:
      return entry->result(pointer, client);
    default:
      entry->answers(pointer, answers, client);
      return true;
  }
}

bool HandleError(ClientRecord& client, NListRec& answers, CodePointer& pointer) {
  const int32_t code = Basics::ErrorCode();
  Basics::State().code = 0;
  // The error block of the task, or its end: the first EXCEPT or END TASK
  // from here (the loader keeps every task closed by its END TASK).
  const std::span<const VKcode::Slot> slots = VKcode::Slots(pointer.array);
  int32_t at = pointer.index;
  while (at >= 1 && at < static_cast<int32_t>(slots.size()) && slots[at].opcode != kExcept &&
         slots[at].opcode != kEndTask) {
    ++at;
  }
  bool result = false;
  if (at < 1 || at >= static_cast<int32_t>(slots.size())) {
    // Nowhere to go (a pointer outside its module): the task ends.
    Basics::State().code = code;
    return false;
  }
  pointer.index = at;
  VKcode::Load(pointer);
  if (pointer.opcode == kExcept) {
    // The block runs up to and including its task's END TASK; calls made
    // in it run in full. It ends when that return lowers the call depth,
    // or when a step ends the task.
    Next(pointer);
    const int32_t depth = VMcall::Depth();
    do {
      if (--running.countdown <= 0) {
        running.countdown = kCheckSteps;
        if (OverLimit()) return false;  // the task ends here, the new error with it
      }
      result = Step(client, answers, pointer);
    } while (result && VMcall::Depth() >= depth);
  } else {
    result = Step(client, answers, pointer);
  }
  if (!Basics::Failed()) Basics::State().code = code;
  return result;
}

void ReturnResults(ClientRecord& client, NListRec& answers, CodePointer task) {
  if (Basics::Failed()) {
    ForEachParameter(task, [](const CodePointer& p) { SetNil(p.operand, p.kind); });
  } else {
    bool afterSet = false;
    ForEachParameter(task, [&](const CodePointer& p) {
      const int32_t symbol = p.operand;
      if (p.opcode == kParamOut) {
        if (afterSet) AddItem(answers, client, "", Ident{}, 0, NList::kEndOfLine);
        afterSet = false;
        switch (p.kind) {
          case kTextVariable:
            AddText(answers, client, Text::View(VKsymbol::GetText(symbol)));
            break;
          case kClassVariable:
            AddNode(answers, client, VMbuiltins::GetPair(symbol));
            break;
          case kNodeSetVariable:
            AddSet(answers, client, VKsymbol::GetGraph(symbol));
            afterSet = true;
            break;
          case kDatabaseVariable:
            AddModel(answers, client, VMbuiltins::GetPair(symbol));
            break;
          default:
            break;
        }
      }
      SetNil(symbol, p.kind);
    });
  }
  VMcall::Restore(0);
  VMcall::ReleaseSaved();
}

// ---- Answer items ----

void AddNode(NListRec& answers, ClientRecord& client, GraphPair pair) {
  if (IsNil(pair) || pair.node == 0 || !VKmodel::IsOpen(pair.model)) {
    AddItem(answers, client, "", IsNil(pair) ? Basics::kNilId : IdentOf(pair), 0, NList::kNode);
    return;
  }
  // The record is read once for the flags and the name.
  NodeRecord record;
  bool read = VKnode::GetRecord(pair.model, pair.node, record);
  if (read && (record.flags & VKnode::kValue)) {
    VKvalue::Recompute(pair.node, pair.model);
    ++changeCount;  // a recomputed value is named, and flagged, anew
    read = VKnode::GetRecord(pair.model, pair.node, record);
  }
  int32_t type, flags;
  Describe(pair, read ? record.flags : 0, read && record.firstIn == 0, type, flags);
  if (VMclient::AllNames(&client)) {
    std::vector<std::string> names;
    VKnaming::NodeName(names, pair.node, pair.model, &client);
    for (const std::string& name : names) AddItem(answers, client, name, IdentOf(pair), flags, type);
    return;
  }
  std::string name;
  if (!read) {
    name = DisplayName(pair, client);
  } else if (!VKnaming::WriteName(name, pair.node, record, pair.model, &client)) {
    name.clear();
  }
  AddItem(answers, client, name, IdentOf(pair), flags, type);
}

// Vertex by vertex, each once; after a vertex its incoming edges (link
// class, qualifier, far vertex), a far vertex met for the first time with
// its own edges at once; the vertex again before each further edge. The
// walk keeps its own stack: a long chain of edges must not exhaust the
// call stack.
void AddSet(NListRec& answers, ClientRecord& client, const Graph* graph) {
  // A set without edges whose vertices come in ascending order (as a loop
  // over a model's nodes adds them) holds each vertex once: it is written
  // as it stands, without noting a key per vertex.
  size_t vertices = 0;
  bool plain = true, edges = false;
  uint64_t last = 0;
  for (const GraphVertex* v = VKgraph::FirstVertex(graph); v != nullptr; v = v->next) {
    const uint64_t key = Key(v->pair);
    edges = edges || v->firstIn != nullptr;
    if (v->firstIn != nullptr || (vertices != 0 && key <= last)) plain = false;
    last = key;
    ++vertices;
  }
  if (plain) {
    for (const GraphVertex* v = VKgraph::FirstVertex(graph); v != nullptr; v = v->next) {
      AddNode(answers, client, v->pair);
    }
    return;
  }
  // A few vertices without edges (the nodes a selection found): each is
  // written unless one before it in the list is the same, found by looking
  // back rather than with a table made for them.
  constexpr size_t kFewVertices = 16;
  if (!edges && vertices <= kFewVertices) {
    for (const GraphVertex* v = VKgraph::FirstVertex(graph); v != nullptr; v = v->next) {
      bool seen = false;
      for (const GraphVertex* u = VKgraph::FirstVertex(graph); u != v && !seen; u = u->next) {
        seen = Key(u->pair) == Key(v->pair);
      }
      if (!seen) AddNode(answers, client, v->pair);
    }
    return;
  }
  // Sized once for the vertices in the list; the far vertices of edges are
  // among them.
  WrittenKeys written(vertices);
  struct Level {
    const GraphVertex* vertex;
    const GraphEdge* edge;
    bool first;
  };
  std::vector<Level> stack;
  for (const GraphVertex* v = VKgraph::FirstVertex(graph); v != nullptr; v = v->next) {
    if (!written.Insert(Key(v->pair))) continue;
    AddNode(answers, client, v->pair);
    stack.push_back({v, v->firstIn, true});
    while (!stack.empty()) {
      Level& level = stack.back();
      if (level.edge == nullptr) {
        stack.pop_back();
        continue;
      }
      const GraphEdge* e = level.edge;
      level.edge = e->nextIn;
      if (!level.first) AddNode(answers, client, level.vertex->pair);
      level.first = false;
      AddLabel(answers, client, e->label, NList::kLinkClass, 32);
      AddLabel(answers, client, e->secondLabel, NList::kQualifier, 0);
      const GraphVertex* far = e->from;
      AddNode(answers, client, far->pair);
      if (written.Insert(Key(far->pair)) && far->firstIn != nullptr) {
        stack.push_back({far, far->firstIn, true});
      }
    }
  }
}

void AddModel(NListRec& answers, ClientRecord& client, GraphPair pair) {
  const std::string name = IsNil(pair) || !VKmodel::IsOpen(pair.model) ? std::string()
                                                                         : VMbuiltins::ModelName(pair.model, pair.node);
  AddItem(answers, client, name, IdentOf(pair), 0, NList::kModel);
}

void AddText(NListRec& answers, ClientRecord& client, std::string_view text) {
  AddItem(answers, client, text, Ident{}, 0, NList::kText);
}

void AddValue(NListRec& answers, ClientRecord& client, CodePointer& pointer) {
  const int32_t kind = pointer.kind;
  const int32_t operand = pointer.operand;
  const VKcode::ArrayHandle array = pointer.array;
  Next(pointer);
  switch (kind) {
    case kString:
      AddText(answers, client, Text::View(VKcode::Literal(array, operand)));
      break;
    case kTextVariable:
      AddText(answers, client, Text::View(VKsymbol::GetText(operand)));
      break;
    case kClassVariable:
      AddNode(answers, client, VMbuiltins::GetPair(operand));
      break;
    case kNodeSetVariable:
      AddSet(answers, client, VKsymbol::GetGraph(operand));
      break;
    case kDatabaseVariable:
      AddModel(answers, client, VMbuiltins::GetPair(operand));
      break;
    default:
      break;
  }
}

}  // namespace VMexec
