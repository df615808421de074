#include "vm/VMstack.h"

#include <array>
#include <utility>
#include <vector>

#include "foundation/Basics.h"
#include "foundation/DebugLog.h"
#include "network/VKnode.h"
#include "vm/VMbuiltins.h"
#include "vm/VMtask.h"
#include "vm/VMtrace.h"
#include "vm/code/Opcodes.h"

namespace VMstack {
namespace {

using VKcode::CodePointer;
using namespace Opcodes;

// One task's value stack and temporary slots, kept in the task state; the
// end of every task empties both (ClearStack, through VMtask::Release). A
// slot is free while its model word is the nil word.
std::vector<Entry>& stack = VMtask::state.stack;
std::array<GraphPair, kSlots>& slots = VMtask::state.slots;

constexpr std::string_view kTableFull = "Temporary table for expressions too small!";

void Next(CodePointer& pointer) { VKcode::NextInstruction(pointer); }

bool IsNil(GraphPair pair) { return VMbuiltins::IsNil(pair); }

Entry NilEntry() { return Entry(); }

Entry OwnedEntry(Graph* graph) {
  Entry e;
  e.kind = Entry::Kind::kOwned;
  e.owned.reset(graph);
  return e;
}

bool HasEdges(const GraphVertex* v) { return v->firstIn != nullptr || v->firstOut != nullptr; }

bool IsVertex(const Graph* graph, GraphPair pair) { return VKgraph::FindVertex(graph, pair) != nullptr; }

bool IsEdgelessVertex(const Graph* graph, GraphPair pair) {
  const GraphVertex* v = VKgraph::FindVertex(graph, pair);
  return v != nullptr && !HasEdges(v);
}

bool HoldsEdge(const Graph* graph, const GraphEdge* e) {
  return VKgraph::FindEdge(graph, e->from->pair, e->to->pair, e->label, e->secondLabel) != nullptr;
}

// Every vertex and every edge of the source that the target lacks.
// Cost: one hashed lookup per vertex, one walk of the from-vertex's
// outgoing list per edge.
void AddMissing(Graph* target, const Graph* source) {
  for (const GraphVertex* v = VKgraph::FirstVertex(source); v != nullptr; v = v->next) {
    VKgraph::GetVertex(target, v->pair);
  }
  for (const GraphVertex* v = VKgraph::FirstVertex(source); v != nullptr; v = v->next) {
    for (const GraphEdge* e = v->firstOut; e != nullptr; e = e->nextOut) {
      if (!HoldsEdge(target, e)) {
        VKgraph::AddEdge(target, e->from->pair, e->to->pair, e->label, e->secondLabel);
      }
    }
  }
}

// The graph of an entry to build a result on: an owned graph is taken over
// (the entry keeps nothing), any other is copied.
Graph* TakeOrCopy(Entry& entry) {
  if (entry.kind == Entry::Kind::kOwned) return entry.owned.release();
  return VKgraph::Copy(entry.borrowed);
}

// left minus right for two graphs (see the header of the instructions).
Graph* GraphDifference(const Graph* left, const Graph* right) {
  Graph* result = VKgraph::New();
  for (const GraphVertex* v = VKgraph::FirstVertex(left); v != nullptr; v = v->next) {
    if (IsEdgelessVertex(right, v->pair)) continue;
    if (!HasEdges(v)) VKgraph::GetVertex(result, v->pair);
    for (const GraphEdge* e = v->firstOut; e != nullptr; e = e->nextOut) {
      if (IsEdgelessVertex(right, e->to->pair) || HoldsEdge(right, e)) continue;
      VKgraph::AddEdge(result, e->from->pair, e->to->pair, e->label, e->secondLabel);
    }
  }
  return result;
}

Graph* GraphIntersection(const Graph* left, const Graph* right) {
  Graph* result = VKgraph::New();
  for (const GraphVertex* v = VKgraph::FirstVertex(left); v != nullptr; v = v->next) {
    if (IsVertex(right, v->pair)) VKgraph::AddVertex(result, v->pair);
  }
  for (const GraphVertex* v = VKgraph::FirstVertex(left); v != nullptr; v = v->next) {
    for (const GraphEdge* e = v->firstOut; e != nullptr; e = e->nextOut) {
      if (HoldsEdge(right, e)) VKgraph::AddEdge(result, e->from->pair, e->to->pair, e->label, e->secondLabel);
    }
  }
  return result;
}

Graph* OfNodes(std::initializer_list<GraphPair> pairs) {
  Graph* graph = VKgraph::New();
  for (GraphPair pair : pairs) {
    if (!IsNil(pair)) VKgraph::GetVertex(graph, pair);
  }
  return graph;
}

// The result of one set operation on two operands; each is a node (NIL is
// no node: the empty set) or a graph.
Graph* Compute(int32_t opcode, Entry& left, Entry& right) {
  GraphPair a, b;
  const bool leftNode = GetPair(left, a);
  const bool rightNode = GetPair(right, b);
  if ((leftNode && IsNil(a)) || (rightNode && IsNil(b))) {
    Entry& nil = leftNode && IsNil(a) ? left : right;
    Drop(nil);
    nil = OwnedEntry(VKgraph::New());
    return Compute(opcode, left, right);
  }
  switch (opcode) {
    case kUnite:
      if (leftNode && rightNode) return OfNodes({a, b});
      if (leftNode || rightNode) {
        Graph* result = TakeOrCopy(leftNode ? right : left);
        VKgraph::GetVertex(result, leftNode ? a : b);
        return result;
      } else {
        const bool fromLeft = left.kind == Entry::Kind::kOwned || right.kind != Entry::Kind::kOwned;
        Graph* result = TakeOrCopy(fromLeft ? left : right);
        AddMissing(result, (fromLeft ? right : left).GraphOf());
        return result;
      }
    case kIntersect:
      if (leftNode && rightNode) return a == b ? OfNodes({a}) : VKgraph::New();
      if (leftNode) return IsVertex(right.GraphOf(), a) ? OfNodes({a}) : VKgraph::New();
      if (rightNode) return IsVertex(left.GraphOf(), b) ? OfNodes({b}) : VKgraph::New();
      return GraphIntersection(left.GraphOf(), right.GraphOf());
    case kDifference:
      if (leftNode && rightNode) return a == b ? VKgraph::New() : OfNodes({a});
      if (leftNode) return IsEdgelessVertex(right.GraphOf(), a) ? VKgraph::New() : OfNodes({a});
      if (rightNode) {
        Graph* result = TakeOrCopy(left);
        VKgraph::RemoveVertex(result, b);
        return result;
      }
      return GraphDifference(left.GraphOf(), right.GraphOf());
    default: {  // symmetrical difference
      if (leftNode && rightNode) return a == b ? VKgraph::New() : OfNodes({a, b});
      if (leftNode || rightNode) {
        const GraphPair node = leftNode ? a : b;
        Graph* result = TakeOrCopy(leftNode ? right : left);
        if (IsVertex(result, node)) {
          VKgraph::RemoveVertex(result, node);
        } else {
          VKgraph::AddVertex(result, node);
        }
        return result;
      }
      Graph* result = GraphDifference(left.GraphOf(), right.GraphOf());
      VKsymbol::GraphHolder other(GraphDifference(right.GraphOf(), left.GraphOf()));
      AddMissing(result, other.get());
      return result;
    }
  }
}

// A node operand of the link instructions: variables and qualified names
// as every node operand; class names (and the inverse of a link class) in
// the default model; the class of a variable's node (INV%). NIL: a NIL
// variable.
bool ReadLinkPart(GraphPair& pair, CodePointer& pointer, VKmodel::Handle defaultModel) {
  if (pointer.kind == kInverseClass) {
    pair = VMbuiltins::GetPair(pointer.operand);
    const std::string_view name = VKsymbol::Name(pointer.operand);
    Next(pointer);
    if (IsNil(pair)) return true;
    pair.node = VKnode::Class(pair.model, pair.node);
    if (pair.node != 0) return true;
    Basics::SetError(-150, name);
    return false;
  }
  return VMbuiltins::ReadNode(pair, pointer, defaultModel);
}

// The four parts of a link (class, tail, head, qualifier). Names of
// classes are looked up in the current model, or without one in the model
// of a part given by a variable. False with the error of the part that was
// not found; the records of the rest are passed over.
bool ReadLink(GraphPair parts[4], CodePointer& pointer) {
  VKmodel::Handle model = VMbuiltins::Context().current;
  if (model == 0) {
    CodePointer look = pointer;
    for (int i = 0; i < 4 && model == 0; ++i) {
      if (look.kind == kClassVariable) {
        const GraphPair pair = VMbuiltins::GetPair(look.operand);
        if (!IsNil(pair)) model = pair.model;
      }
      Next(look);
    }
  }
  for (int i = 0; i < 4; ++i) {
    if (Basics::Failed()) {
      Next(pointer);
      continue;
    }
    ReadLinkPart(parts[i], pointer, model);
  }
  return !Basics::Failed();
}

void NewSlotOrFail(GraphPair pair) {
  Entry entry;
  if (NewSlot(entry, pair)) Push(std::move(entry));
}

// The node the top entry stands for, popped; false (and nothing popped)
// when the top is no node of a model.
bool PopNode(GraphPair& pair) {
  if (stack.empty() || !GetPair(stack.back(), pair) || IsNil(pair)) return false;
  Entry top = std::move(stack.back());
  stack.pop_back();
  Drop(top);
  return true;
}

// A node-set variable's graph, or nullptr.
Graph* SetOf(int32_t symbol) { return VKsymbol::GetGraph(symbol); }

bool Shared(const Graph* graph) { return graph != nullptr && graph->references > 1; }

}  // namespace

void Push(Entry entry) { stack.push_back(std::move(entry)); }

bool Pop(Entry& entry) {
  if (stack.empty()) return false;
  entry = std::move(stack.back());
  stack.pop_back();
  return true;
}

const Entry* Peek() { return stack.empty() ? nullptr : &stack.back(); }

void Drop(Entry& entry) {
  if (entry.kind == Entry::Kind::kSlot && entry.index >= 0 && entry.index < kSlots) {
    slots[entry.index] = VMbuiltins::NilPair();
  }
  entry = Entry();
}

size_t Depth() { return stack.size(); }

bool NewSlot(Entry& entry, GraphPair pair) {
  for (int32_t i = 0; i < kSlots; ++i) {
    if (slots[i].model == VMbuiltins::kNilWord) {
      slots[i] = pair;
      entry = Entry();
      entry.kind = Entry::Kind::kSlot;
      entry.index = i;
      return true;
    }
  }
  // The expression is abandoned: no box on the server, a line in the debug
  // log and the trace, and an error that leads to the error block.
  if (DebugLog::Logging()) DebugLog::Write(kTableFull, 1);
  VMtrace::WriteLine(kTableFull);
  Basics::SetError(-3, kTableFull);
  return false;
}

int32_t FreeSlots() {
  int32_t free = 0;
  for (const GraphPair& slot : slots) free += slot.model == VMbuiltins::kNilWord;
  return free;
}

bool GetPair(const Entry& entry, GraphPair& pair) {
  switch (entry.kind) {
    case Entry::Kind::kNil:
      pair = VMbuiltins::NilPair();
      return true;
    case Entry::Kind::kSlot:
      pair = entry.index >= 0 && entry.index < kSlots ? slots[entry.index] : VMbuiltins::NilPair();
      return true;
    case Entry::Kind::kVariable:
      pair = VMbuiltins::GetPair(entry.index);
      return true;
    default:
      return false;
  }
}

bool GetPairNode(GraphPair pair, NodeId& node) {
  node = pair.node;
  return pair.node != 0;
}

void ClearStack() {
  stack.clear();
  slots.fill(VMbuiltins::NilPair());
}

bool EmptySet(int32_t symbol) {
  Graph* graph = SetOf(symbol);
  if (graph == nullptr) {
    VKsymbol::SetGraph(symbol, VKgraph::New());
    return true;
  }
  if (!VKgraph::Clear(graph)) {
    Basics::SetError(-17, VKsymbol::Name(symbol));
    return false;
  }
  return true;
}

bool EqualSets(const Graph* a, const Graph* b) {
  if (a == nullptr || b == nullptr) return false;
  if (a == b) return true;
  auto within = [](const Graph* x, const Graph* y) {
    for (const GraphVertex* v = VKgraph::FirstVertex(x); v != nullptr; v = v->next) {
      if (!HasEdges(v) && !IsVertex(y, v->pair)) return false;
      for (const GraphEdge* e = v->firstOut; e != nullptr; e = e->nextOut) {
        if (!HoldsEdge(y, e)) return false;
      }
    }
    return true;
  };
  return within(a, b) && within(b, a);
}

// ---- Instructions ----

// PUSH: NIL, a class variable, a qualified name (held in a slot), or a
// node-set variable's graph.
void PushValue(CodePointer& pointer) {
  const int32_t kind = pointer.kind;
  const int32_t operand = pointer.operand;
  Next(pointer);
  Entry entry;
  if (kind == kNoOperand || operand < 0) {
    Push(NilEntry());
  } else if (kind == kClassVariable) {
    entry.kind = Entry::Kind::kVariable;
    entry.index = operand;
    Push(std::move(entry));
  } else if (kind == kQualifiedName) {
    GraphPair pair;
    if (VMbuiltins::ResolveQualified(operand, pair)) {
      NewSlotOrFail(pair);
    } else {
      Push(NilEntry());  // the resolver's error stays
    }
  } else {
    entry.kind = Entry::Kind::kBorrowed;
    entry.index = operand;
    entry.borrowed = SetOf(operand);
    Push(std::move(entry));
  }
}

// PUSH LINK class; TAIL source; HEAD target; QUALIFIER q: a graph of that
// one edge. A part that is NIL gives the empty set.
void PushLink(CodePointer& pointer) {
  GraphPair parts[4];
  if (!ReadLink(parts, pointer)) return;
  for (const GraphPair& part : parts) {
    if (IsNil(part)) {
      Push(NilEntry());
      return;
    }
  }
  Graph* graph = VKgraph::New();
  VKgraph::AddEdge(graph, parts[1], parts[2], parts[0], parts[3]);
  Push(OwnedEntry(graph));
}

// UNITE, INTERSECT, DIFFERENCE, SYMMETRICAL DIFFERENCE: right operand on
// top, the left below it; the result is a graph the stack owns.
void Combine(CodePointer& pointer) {
  const int32_t opcode = pointer.opcode;
  Next(pointer);
  Entry right, left;
  Pop(right);  // a missing operand reads as NIL
  Pop(left);
  Graph* result = Compute(opcode, left, right);
  Drop(left);
  Drop(right);
  Push(OwnedEntry(result));
}

// ASSIGN target: pops the value into the variable.
void Assign(CodePointer& pointer) {
  const int32_t kind = pointer.kind;
  const int32_t target = pointer.operand;
  Next(pointer);
  Entry value;
  if (!Pop(value)) {
    if (kind == kClassVariable) VMbuiltins::SetPair(target, VMbuiltins::NilPair());
    return;
  }
  GraphPair pair;
  const bool isNode = GetPair(value, pair);
  if (kind == kNodeSetVariable) {
    Graph* own = SetOf(target);
    if (!isNode && own != nullptr && value.GraphOf() == own) {
      Drop(value);  // a set assigned from itself keeps its set
      return;
    }
    if (Shared(own)) {
      Basics::SetError(-17, VKsymbol::Name(target));
    } else if (value.kind == Entry::Kind::kOwned) {
      VKsymbol::SetGraph(target, value.owned.release());  // nobody else sees the old one
    } else if (EmptySet(target) && !isNode) {
      VKgraph::CopyInto(value.GraphOf(), SetOf(target));
    } else if (isNode && !IsNil(pair)) {
      VKgraph::AddVertex(SetOf(target), pair);
    }
  } else if (kind != kTextVariable) {
    if (!isNode) {
      const GraphVertex* first = VKgraph::FirstVertex(value.GraphOf());
      pair = first != nullptr ? first->pair : VMbuiltins::NilPair();
    }
    VMbuiltins::SetPair(target, pair);
  }
  Drop(value);
}

// IF [NOT] EQUALS GRAPH `a; `b.
void IfEqualsGraph(CodePointer& pointer) {
  const bool positive = pointer.opcode == kIfEqualsGraph;
  const Graph* a = SetOf(pointer.operand);
  Next(pointer);
  const Graph* b = SetOf(pointer.operand);
  Next(pointer);
  if (EqualSets(a, b) == positive) Next(pointer);
}

// RESET x: a node set emptied, any other variable NIL.
void Reset(CodePointer& pointer) {
  const int32_t kind = pointer.kind;
  const int32_t symbol = pointer.operand;
  Next(pointer);
  if (kind == kNodeSetVariable) {
    EmptySet(symbol);
  } else if (kind == kTextVariable) {
    VKsymbol::FreeText(symbol);
  } else {
    VMbuiltins::SetPair(symbol, VMbuiltins::NilPair());
  }
}

// INCLUDE NODE `m; %x and EXCLUDE NODE `m; %x.
// Cost: one hashed lookup (and one vertex made when it is new).
void IncludeNode(CodePointer& pointer) {
  const bool include = pointer.opcode == kIncludeNode;
  const int32_t symbol = pointer.operand;
  Next(pointer);
  GraphPair pair;
  if (!VMbuiltins::ReadNode(pair, pointer, VMbuiltins::Context().current) || IsNil(pair)) return;
  Graph* graph = SetOf(symbol);
  if (include) {
    if (graph == nullptr) {
      graph = VKgraph::New();
      VKsymbol::SetGraph(symbol, graph);
    }
    VKgraph::GetVertex(graph, pair);
  } else {
    VKgraph::RemoveVertex(graph, pair);
  }
}

// INCLUDE LINK `m; class; TAIL source; HEAD target; QUALIFIER q, and
// EXCLUDE LINK.
void IncludeLink(CodePointer& pointer) {
  const bool include = pointer.opcode == kIncludeLink;
  const int32_t symbol = pointer.operand;
  Next(pointer);
  GraphPair parts[4];
  if (!ReadLink(parts, pointer)) return;
  for (const GraphPair& part : parts) {
    if (IsNil(part)) return;
  }
  Graph* graph = SetOf(symbol);
  if (include) {
    if (graph == nullptr) {
      graph = VKgraph::New();
      VKsymbol::SetGraph(symbol, graph);
    }
    if (VKgraph::FindEdge(graph, parts[1], parts[2], parts[0], parts[3]) == nullptr) {
      VKgraph::AddEdge(graph, parts[1], parts[2], parts[0], parts[3]);
    }
  } else {
    VKgraph::RemoveEdge(graph, parts[1], parts[2], parts[0], parts[3]);
  }
}

// GET BASE and GET INVERSE: the top node replaced by its class; GET CLASS
// only for a value node. Anything else stays as it is.
void GetBase(CodePointer& pointer) {
  const bool valuesOnly = pointer.opcode == kGetClass;
  Next(pointer);
  GraphPair pair;
  if (stack.empty() || !GetPair(stack.back(), pair) || IsNil(pair)) return;
  if (valuesOnly && !(VKnode::Flags(pair.model, pair.node) & VKnode::kValue)) return;
  const NodeId classNode = VKnode::Class(pair.model, pair.node);
  if (classNode == 0) return;
  PopNode(pair);
  NewSlotOrFail(GraphPair{pair.model, classNode});
}

// GET MODEL: the top node replaced by (its model, 0).
void GetModel(CodePointer& pointer) {
  Next(pointer);
  GraphPair pair;
  if (!PopNode(pair)) return;
  NewSlotOrFail(GraphPair{pair.model, 0});
}

// IF [NOT] EMPTY MODEL `m.
void IfEmptyModel(CodePointer& pointer) {
  const bool positive = pointer.opcode == kIfEmptyModel;
  const bool empty = VKgraph::IsEmpty(SetOf(pointer.operand));
  Next(pointer);
  if (empty == positive) Next(pointer);
}

// IF [NOT] IN GRAPH x; `m. A node that cannot be resolved skips nothing.
void IfInGraph(CodePointer& pointer) {
  const bool positive = pointer.opcode == kIfInGraph;
  GraphPair pair;
  const bool resolved = VMbuiltins::ReadNode(pair, pointer, VMbuiltins::Context().current);
  const Graph* graph = SetOf(pointer.operand);
  Next(pointer);
  if (!resolved) return;
  if ((!IsNil(pair) && IsVertex(graph, pair)) == positive) Next(pointer);
}

}  // namespace VMstack
