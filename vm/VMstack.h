// The value stack of node expressions, the temporary table of the nodes
// they compute, and the instructions that combine, change and test node
// sets.
//
// Expressions are stack code: PUSH and PUSH LINK put operands on the stack,
// UNITE, INTERSECT, DIFFERENCE and SYMMETRICAL DIFFERENCE combine the two
// top values into a graph the stack owns, GET BASE, GET CLASS, GET MODEL
// and GET INVERSE replace the top node, ASSIGN pops the result into a
// variable. A node operand counts as a set of one vertex (NIL as the empty
// set); edges are equal when both ends and both labels are.
//
// An entry is one of:
//   a variable reference   its (model, node) is read from the symbol when used
//   NIL
//   a temporary slot       a node held in the temporary table (freed on drop)
//   a borrowed graph       the graph of a node-set variable (nullptr: none,
//                          read as the empty set); the variable keeps it
//   an owned graph         the result of an operation; the entry holds its
//                          one reference and releases it on drop
//
// The temporary table has 20 slots of (model, node). When none is free the
// expression is abandoned: error -3 "Temporary table for expressions too
// small!" (and a line in the debug log), and nothing is pushed, so the
// pending error leads to the error block before the ASSIGN runs.
//
// Stack and slots live for one task: ClearStack after every task releases
// what is left and frees every slot.
#pragma once

#include <cstdint>

#include "network/VKgraph.h"
#include "vm/VKcode.h"
#include "vm/VKsymbol.h"

namespace VMstack {

constexpr int32_t kSlots = 20;  // nodes one expression can hold at once

struct Entry {
  enum class Kind : uint8_t { kVariable, kNil, kSlot, kBorrowed, kOwned };
  Kind kind = Kind::kNil;
  int32_t index = -1;        // the symbol (variable, borrowed) or the slot
  Graph* borrowed = nullptr;
  VKsymbol::GraphHolder owned;

  bool IsGraph() const { return kind == Kind::kBorrowed || kind == Kind::kOwned; }
  Graph* GraphOf() const { return kind == Kind::kOwned ? owned.get() : borrowed; }
};

void Push(Entry entry);
// False when the stack is empty.
bool Pop(Entry& entry);
const Entry* Peek();
// Frees the entry's slot and releases an owned graph.
void Drop(Entry& entry);
size_t Depth();
// Holds the node in a free slot: the entry becomes (slot). False with -3
// when the table is full.
bool NewSlot(Entry& entry, GraphPair pair);
int32_t FreeSlots();

// The node an entry stands for: NIL (-1, -1), a slot's pair, a variable's
// pair. False for a graph.
bool GetPair(const Entry& entry, GraphPair& pair);
// The node word of a pair; false when it is 0.
bool GetPairNode(GraphPair pair, NodeId& node);

// Releases everything left on the stack, empties it and frees every slot
// (after every task, and when the machine starts).
void ClearStack();

// ---- Instructions (call kind 1) ----

void PushValue(VKcode::CodePointer& pointer);      // PUSH
void PushLink(VKcode::CodePointer& pointer);       // PUSH LINK
void Combine(VKcode::CodePointer& pointer);        // UNITE, INTERSECT, DIFFERENCE, SYMMETRICAL DIFFERENCE
void Assign(VKcode::CodePointer& pointer);         // ASSIGN
void IfEqualsGraph(VKcode::CodePointer& pointer);  // IF [NOT] EQUALS GRAPH
void Reset(VKcode::CodePointer& pointer);          // RESET
void IncludeNode(VKcode::CodePointer& pointer);    // INCLUDE NODE, EXCLUDE NODE
void IncludeLink(VKcode::CodePointer& pointer);    // INCLUDE LINK, EXCLUDE LINK
void GetBase(VKcode::CodePointer& pointer);        // GET BASE, GET CLASS, GET INVERSE
void GetModel(VKcode::CodePointer& pointer);       // GET MODEL
void IfEmptyModel(VKcode::CodePointer& pointer);   // IF [NOT] EMPTY MODEL
void IfInGraph(VKcode::CodePointer& pointer);      // IF [NOT] IN GRAPH

// ---- Set operations on graphs (also used by the other modules) ----

// Empties the graph of a node-set variable (a new one when it has none);
// false with -17 and the symbol's name when the graph is shared.
bool EmptySet(int32_t symbol);
// Two node sets are equal: the same graph, or both present and every edge
// and every edgeless vertex of each is in the other.
bool EqualSets(const Graph* a, const Graph* b);

}  // namespace VMstack
