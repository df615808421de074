#include "vm/VMupdate.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "foundation/Basics.h"
#include "foundation/Random.h"
#include "foundation/Text.h"
#include "network/VKbasic.h"
#include "network/VKcomposite.h"
#include "network/VKnaming.h"
#include "network/VKnode.h"
#include "network/VKvalue.h"
#include "vm/VKsymbol.h"
#include "vm/VMbuiltins.h"
#include "vm/VMlink.h"
#include "vm/code/Opcodes.h"

namespace VMupdate {
namespace {

using VKcode::CodePointer;
using VMbuiltins::IsNil;
using VMbuiltins::NilPair;
using namespace Opcodes;

// Kind words of ADD INSTANCE, PROPERTIES and INHERITANCE.
constexpr int32_t kUnique = 85;
constexpr int32_t kUnknown = 102;
constexpr int32_t kShortTerm = 120;
constexpr int32_t kAbstractProperty = 113;
constexpr int32_t kFirstProperty = 42;  // sanctioning; 43 to 49 follow
constexpr int32_t kInheritanceNo = 39;
constexpr int32_t kInheritanceNormal = 40;
constexpr int32_t kInheritanceDefault = 41;

constexpr uint32_t kNormal = 0x10000;
constexpr uint32_t kDefault = 0x30000;

// The property words of ADD QUALIFIER and their bits, in the order of
// their kind words 42 to 49.
struct Property {
  const char* word;
  uint32_t bits;
};
constexpr Property kPropertyWords[] = {
    {"sanctioning", 0x80},      {"transitive", 0x100},     {"symmetrical", 0x2000}, {"asymmetrical", 0xC00},
    {"antisymmetrical", 0x400}, {"reflexive", 0x4000},     {"irreflexive", 0x800},  {"inverse", 0x1000},
};

void Next(CodePointer& pointer) { VKcode::NextInstruction(pointer); }

std::string PlainName(Handle model, NodeId node) {
  std::string name;
  if (!VKnode::WriteKindOrName(name, 0, node, model)) name.clear();
  return name;
}

NodeId System(Handle model, int index) { return VKmodel::SystemNode(model, index); }

// A class operand of the current model, or the record passed over when
// there is no model or an error is pending.
bool ReadClassOr(NodeId& node, CodePointer& pointer, Handle model) {
  node = 0;
  if (model == 0 || Basics::Failed()) {
    Next(pointer);
    return false;
  }
  return VMbuiltins::ReadClass(node, pointer, model);
}

// PARENTS records: each an isSubclassOf link (qualifier systemDefinition)
// from the node to the parent, with the link tests.
void Parents(CodePointer& pointer, Handle model, NodeId node, ClientRecord& client) {
  while (pointer.opcode == kParents) {
    NodeId parent = 0;
    if (!ReadClassOr(parent, pointer, model) || node == 0) continue;
    LinkId link = 0;
    VMlink::AddLink(link, node, parent, System(model, VKbasic::kSystemDefinition),
                    System(model, VKbasic::kIsSubclassOf), true, model, &client);
  }
}

// Name clauses (ALIAS, OUTPUTONLY, UNALIAS with an optional IN), the class
// (?node HAS BASE) and PROPERTIES of the node, in record order. For a text
// node the names lose their quotes and an alias is not checked against its
// name space. After an error the records are passed over.
void Clauses(CodePointer& pointer, Handle model, NodeId node, ClientRecord& client, bool textNode) {
  for (;;) {
    const int32_t opcode = pointer.opcode;
    const bool skip = Basics::Failed() || model == 0 || node == 0;
    if (opcode == kAlias || opcode == kOutputOnly || opcode == kUnalias) {
      std::string name;
      VMbuiltins::ReadText(name, pointer);
      if (textNode) VMbuiltins::Unquote(name);
      NodeId space = 0;
      if (pointer.opcode == kIn) ReadClassOr(space, pointer, skip ? 0 : model);
      if (Basics::Failed() || skip) continue;
      if (opcode == kAlias && !textNode && VKmodel::FindInNameSpace(model, name, space) != 0) {
        Basics::SetError(-153, name);
        continue;
      }
      if (!VMbuiltins::MayChange(&client, model, name)) continue;
      if (opcode == kUnalias) {
        VKnode::DeleteText(model, node, name, space);
      } else {
        VKnode::AddText(model, node, name, space, opcode == kAlias);
      }
    } else if (opcode == kNodeHasBase) {
      NodeId classNode = 0;
      if (!ReadClassOr(classNode, pointer, skip ? 0 : model)) continue;
      if (VMbuiltins::MayChange(&client, model, PlainName(model, node))) VKnode::SetClass(model, node, classNode);
    } else if (opcode == kProperties) {
      const int32_t kind = pointer.kind;
      Next(pointer);
      if (skip || !VMbuiltins::MayChange(&client, model, PlainName(model, node))) continue;
      if (kind == kAbstractProperty) VKnode::SetFlag(model, node, 15);
    } else {
      return;
    }
  }
}

// The property words of a text: blanks between them; "sanctioning" only
// alone. -156 with the first word that is no property word, -102 with the
// text for "sanctioning" beside other words.
void PropertyText(uint32_t& word, std::string_view text) {
  bool sanctioning = false;
  int count = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t start = text.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(text.find_first_of(" \t", start), text.size());
    const std::string_view w = text.substr(start, end - start);
    at = end;
    const Property* found = nullptr;
    for (const Property& p : kPropertyWords) {
      if (w == p.word) found = &p;
    }
    if (found == nullptr) {
      Basics::SetError(-156, w);
      return;
    }
    const bool isSanctioning = found == &kPropertyWords[0];
    if (sanctioning || (isSanctioning && count > 0)) {
      Basics::SetError(-102, text);
      return;
    }
    sanctioning = isSanctioning;
    word |= found->bits;
    ++count;
  }
}

// The unique value of ADD INSTANCE UNIQUE: "#" and a random number, drawn
// until no node of the model bears the value's name.
bool UniqueValue(std::string& value, Handle model, const std::string& className) {
  // Lives for the process, never reset: one random sequence for every task.
  static RandomState state = [] {
    RandomState* fresh = Random::New();
    RandomState copy = *fresh;
    Random::Dispose(fresh);
    return copy;
  }();
  std::string name;
  for (int i = 0; i < kUniqueTries; ++i) {
    value = "#" + std::to_string(Random::Next(0, &state));
    name = VKvalue::ValueName(className, value);
    if (VKmodel::FindInNameSpace(model, name, 0) == 0) return true;
  }
  Basics::SetError(-153, name);
  return false;
}

}  // namespace

NodeId CreateNode(Handle model, NodeId base, std::string_view name, ClientRecord* client) {
  if (!VMbuiltins::MayChange(client, model, name)) return 0;
  return VKnode::NewNamed(model, base, name);
}

bool DeleteNodeHook(Handle model, NodeId node, ClientRecord* client) {
  if (VKnode::Flags(model, node) & VKnode::kSystem) {
    VKnode::SetErrorNode(-11, model, node);
    return false;
  }
  return VMbuiltins::MayChange(client, model, PlainName(model, node)) && VKbasic::DeleteNodeLinks(node, model);
}

// ADD NODECLASS text; STOREID or none; PARENTS...; clauses.
void AddNodeclass(CodePointer& pointer, ClientRecord& client) {
  std::string name;
  VMbuiltins::ReadText(name, pointer);
  const int32_t store = VMbuiltins::ReadStoreId(pointer);
  const Handle model = Basics::Failed() ? 0 : VMbuiltins::CurrentModel("ADD NODECLASS");
  // The first PARENTS record is the base; without one, topNodeClass.
  NodeId node = 0, base = 0;
  const bool based = pointer.opcode == kParents ? ReadClassOr(base, pointer, model) : model != 0;
  if (based && !Basics::Failed()) {
    if (base == 0) base = System(model, VKbasic::kTopNodeClass);
    node = CreateNode(model, base, name, &client);
    if (node != 0) VMbuiltins::SetPair(store, GraphPair{model, node});
    if (base == System(model, VKbasic::kTopNameSpace)) VKnaming::Reset();
  }
  Parents(pointer, model, node, client);
  Clauses(pointer, model, node, client, false);
}

// MODIFY NODECLASS c; RENAME text; PARENTS...; clauses.
void ModifyNodeclass(CodePointer& pointer, ClientRecord& client) {
  const Handle model = VMbuiltins::CurrentModel("MODIFY NODECLASS");
  NodeId node = 0;
  if (model == 0) {
    Next(pointer);
  } else {
    VMbuiltins::ReadClass(node, pointer, model);
  }
  while (pointer.opcode == kRename) {
    std::string name;
    VMbuiltins::ReadText(name, pointer);
    if (Basics::Failed() || node == 0) continue;
    if (VKnode::Class(model, node) == System(model, VKbasic::kTopText)) VMbuiltins::Unquote(name);
    const NodeId other = VKmodel::FindInNameSpace(model, name, 0);
    if (VKnode::Flags(model, node) & VKnode::kSystem) {
      VKnode::SetErrorNode(-11, model, node);
    } else if (other != 0 && other != node) {
      Basics::SetError(-153, name);
    } else if (VMbuiltins::MayChange(&client, model, name)) {
      VKnode::SetName(model, node, name);
    }
  }
  Parents(pointer, model, node, client);
  Clauses(pointer, model, node, client, false);
}

// DELETE NODECLASS x and DELETE INSTANCE x.
void DeleteNodeclass(CodePointer& pointer, ClientRecord& client) {
  if (pointer.kind == kNoOperand || pointer.operand < 0) {
    Next(pointer);
    return;
  }
  const Handle current = VMbuiltins::Context().current;
  GraphPair x;
  if (!VMbuiltins::ReadNode(x, pointer, current) || IsNil(x)) return;
  NodeId at = 0;
  if (current != 0 && x.model != current && VKmodel::FindParent(current, x.model, at)) {
    if (VMbuiltins::MayChange(&client, current, PlainName(x.model, x.node))) {
      VKcomposite::DeleteMetaNode(x, current, &client);
    }
    return;
  }
  const uint32_t flags = VKnode::Flags(x.model, x.node);
  if (flags & VKnode::kSystem) {
    VKnode::SetErrorNode(-11, x.model, x.node);
    return;
  }
  if (!VMbuiltins::MayChange(&client, x.model, PlainName(x.model, x.node))) return;
  if (flags & VKnode::kValue) {
    VKvalue::Delete(x.node, x.model, &client);
  } else {
    VKbasic::DeleteNodeLinks(x.node, x.model);
  }
}

// ADD QUALIFIER text; SANCTIONED c; PROPERTIES...; INHERITANCE.
void AddQualifier(CodePointer& pointer, ClientRecord& client) {
  std::string name;
  VMbuiltins::ReadText(name, pointer);
  const Handle model = Basics::Failed() ? 0 : VMbuiltins::CurrentModel("ADD QUALIFIER");
  NodeId base = 0;
  if (pointer.opcode == kSanctioned) ReadClassOr(base, pointer, model);
  uint32_t word = 0;
  while (pointer.opcode == kProperties) {
    const int32_t kind = pointer.kind;
    const int32_t operand = pointer.operand;
    Next(pointer);
    if (Basics::Failed()) continue;
    if (kind >= kFirstProperty && kind < kFirstProperty + static_cast<int32_t>(std::size(kPropertyWords))) {
      word |= kPropertyWords[kind - kFirstProperty].bits;
    } else if (kind == kTextVariable) {
      PropertyText(word, Text::View(VKsymbol::GetText(operand)));
    }
  }
  if (pointer.opcode == kInheritance) {
    const int32_t kind = pointer.kind;
    const int32_t operand = pointer.operand;
    Next(pointer);
    if (!Basics::Failed() && !(word & kPropertyWords[0].bits)) {
      if (kind == kInheritanceNormal) {
        word |= kNormal;
      } else if (kind == kInheritanceDefault) {
        word |= kDefault;
      } else if (kind == kTextVariable) {
        const std::string_view text = Text::View(VKsymbol::GetText(operand));
        if (text == "normal") {
          word |= kNormal;
        } else if (text == "default") {
          word |= kDefault;
        } else if (text != "no") {
          Basics::SetError(-102, text);
        }
      } else if (kind != kInheritanceNo) {
        Basics::SetError(-102, std::to_string(kind));
      }
    }
  }
  if (Basics::Failed() || model == 0) return;
  if (base == 0) base = System(model, VKbasic::kTopQualifier);
  if (VMbuiltins::MayChange(&client, model, name)) VKnode::Declare(model, base, name, word, &client);
}

// An unknown instance of topReal itself stands for one part of a formula
// (the compiler makes one for each sub-expression that needs a node of its
// own): each is a new node, so that two formulas, or two parts of one, never
// share their operand links. The unknown value of any other class stays
// that class's one node.
void NewIntermediate(NodeId& node, NodeId valueClass, Handle model) {
  const uint32_t flags =
      (VKnode::Flags(model, valueClass) & ~VKnode::kSystem) | VKnode::kValue | VKnode::kUnknownValue;
  node = VKnode::New(model, flags);
  if (node == 0 || !VKnode::SetClass(model, node, valueClass) ||
      !VKnode::SetName(model, node, VKvalue::ValueName(PlainName(model, valueClass), VKvalue::kUnknown))) {
    node = 0;
  }
}

// ADD INSTANCE value; STOREID or none; ?node HAS PARENT c.
void AddInstance(CodePointer& pointer, ClientRecord& client) {
  const int32_t kind = pointer.kind;
  std::string value;
  if (kind == kUnique || kind == kUnknown || kind == kShortTerm) {
    Next(pointer);
  } else {
    VMbuiltins::ReadText(value, pointer);
  }
  const int32_t store = VMbuiltins::ReadStoreId(pointer);
  const Handle model = Basics::Failed() ? 0 : VMbuiltins::CurrentModel("ADD INSTANCE");
  NodeId valueClass = 0;
  if (pointer.opcode == kNodeHasParent) ReadClassOr(valueClass, pointer, model);
  if (Basics::Failed() || model == 0) return;
  if (valueClass == 0) {
    Basics::SetError(-150, "NIL");
    return;
  }
  NodeId node = 0;
  if (kind == kShortTerm) {
    VKvalue::NewTemporary(node, valueClass, model);
  } else {
    const std::string className = PlainName(model, valueClass);
    const bool text = VKvalue::TypeOf(valueClass, model) == VKvalue::Type::kText;
    if (kind == kUnique && !text) {
      Basics::SetError(-158, className);
      return;
    }
    if (kind == kUnknown && text) {
      Basics::SetError(-159, className);
      return;
    }
    if (!VMbuiltins::MayChange(&client, model, className)) return;
    if (kind == kUnique && !UniqueValue(value, model, className)) return;
    if (kind == kUnknown && valueClass == System(model, VKbasic::kTopReal)) {
      NewIntermediate(node, valueClass, model);
    } else {
      if (kind == kUnknown) value = VKvalue::kUnknown;
      VKvalue::NewValueOf(node, value, valueClass, model, &client);
    }
  }
  if (node != 0 && !Basics::Failed()) VMbuiltins::SetPair(store, GraphPair{model, node});
}

// ADD TEXT text; STOREID or none; name clauses.
void AddText(CodePointer& pointer, ClientRecord& client) {
  std::string text;
  VMbuiltins::ReadText(text, pointer);
  VMbuiltins::Unquote(text);
  const int32_t store = VMbuiltins::ReadStoreId(pointer);
  const Handle model = Basics::Failed() ? 0 : VMbuiltins::CurrentModel("ADD TEXT");
  NodeId node = 0;
  if (model != 0 && VMbuiltins::MayChange(&client, model, text)) {
    const NodeId topText = System(model, VKbasic::kTopText);
    node = VKnode::New(model, (VKnode::Flags(model, topText) & ~VKnode::kSystem) | VKnode::kValue);
    if (node != 0 && VKnode::SetClass(model, node, topText) && (text.empty() || VKnode::SetName(model, node, text))) {
      VMbuiltins::SetPair(store, GraphPair{model, node});
    } else {
      node = 0;
    }
  }
  Clauses(pointer, model, node, client, true);
}

// MODIFY TEXT c; name clauses.
void ModifyText(CodePointer& pointer, ClientRecord& client) {
  const Handle model = VMbuiltins::CurrentModel("MODIFY TEXT");
  NodeId node = 0;
  if (model == 0) {
    Next(pointer);
  } else {
    VMbuiltins::ReadClass(node, pointer, model);
  }
  Clauses(pointer, model, node, client, true);
}

// ADD PROTOTYPE m; STOREID or none.
void AddPrototype(CodePointer& pointer, ClientRecord& client) {
  const int32_t kind = pointer.kind;
  const int32_t symbol = pointer.operand;
  Next(pointer);
  const int32_t store = VMbuiltins::ReadStoreId(pointer);
  if (Basics::Failed()) return;
  const Graph* graph = kind == kNodeSetVariable ? VKsymbol::GetGraph(symbol) : nullptr;
  if (graph == nullptr || VMbuiltins::Context().toKind != kDatabaseVariable) {
    Basics::SetError(-58, symbol >= 0 ? VKsymbol::Name(symbol) : std::string_view("NIL"));
    return;
  }
  const Handle model = VMbuiltins::CurrentModel("ADD PROTOTYPE");
  if (model == 0 || !VMbuiltins::MayChange(&client, model, VKsymbol::Name(symbol))) return;
  NodeId classNode = 0;
  if (VKcomposite::Classify(classNode, graph, model, &client) && classNode != 0) {
    VMbuiltins::SetPair(store, GraphPair{model, classNode});
  }
}

// RECLASSIFY class, node, head, qualifier; optional BEFORE group.
void Reclassify(CodePointer& pointer, ClientRecord& client) {
  const Handle model = VMbuiltins::CurrentModel("RECLASSIFY");
  NodeId parts[4] = {};
  for (int i = 0; i < 4; ++i) {
    if (model == 0 || Basics::Failed()) {
      Next(pointer);
    } else if (i == 0) {
      VMbuiltins::ReadLinkClass(parts[i], pointer, model);
    } else {
      VMbuiltins::ReadClass(parts[i], pointer, model);
    }
  }
  if (pointer.opcode == kBefore) {
    for (int i = 0; i < 4; ++i) Next(pointer);
  }
  if (Basics::Failed() || !VMbuiltins::MayChange(&client, model, PlainName(model, parts[1]))) return;
  VKcomposite::Reclassify(parts[1], parts[2], parts[3], parts[0], model, &client);
}

}  // namespace VMupdate
