// Nodes, classes, qualifiers, instances and texts: the instructions that
// create, change and delete nodes of the current model, and run the
// classification (ADD PROTOTYPE, RECLASSIFY). Every change goes through the
// write check (VMbuiltins::MayChange: -50 for a client that may not write,
// -55 for a model opened read-only) before anything is written.
//
// Records (a "text" is a text operand, a "class" a class operand in the
// current model):
//   ADD NODECLASS text (empty: anonymous); STOREID or none; PARENTS c (the
//       first is the base, the others further parents); name clauses;
//       ?node HAS BASE c (the node's class); PROPERTIES (113: abstract)
//   MODIFY NODECLASS c; RENAME text; PARENTS c...; name clauses; ?node HAS
//       BASE c; PROPERTIES
//   DELETE NODECLASS x, DELETE INSTANCE x (x a node operand; NIL: nothing)
//   ADD QUALIFIER text; SANCTIONED c (the base); PROPERTIES (42-49, or a
//       text variable of property words); INHERITANCE (39-41, or a text)
//   ADD INSTANCE (UNIQUE 85, UNKNOWN 102, SHORTTERM 120 or a value text);
//       STOREID or none; ?node HAS PARENT c (the value class)
//   ADD TEXT text; STOREID or none; name clauses
//   MODIFY TEXT c; name clauses
//   ADD PROTOTYPE m; STOREID or none
//   RECLASSIFY link group (class, node, head, qualifier); optional BEFORE
//       with a second group (read and passed over)
// Name clauses: ALIAS, OUTPUTONLY or UNALIAS text, each optionally followed
// by IN c (the name space). An alias is a further indexed name of the node
// in the name space; an output-only name is written but found by no lookup.
#pragma once

#include <cstdint>
#include <string_view>

#include "modelstore/Records.h"
#include "modelstore/VKmodel.h"
#include "vm/VKcode.h"

struct ClientRecord;

namespace VMupdate {

using VKmodel::Handle;

// A named node below the base (ADD NODECLASS, ADD MODEL, copies made by
// SELECT into a model, the network's node creation): the write check
// (-50 with the name), a name already used in the model (-153), a base
// that is a value node (-160); the node (with 0x10000000 when the base has
// it) gets the name and an isSubclassOf link to the base (qualifier
// systemDefinition) without the link tests (-2 when that fails). 0 on
// failure.
NodeId CreateNode(Handle model, NodeId base, std::string_view name, ClientRecord* client);

// The network's node deletion hook: a system node refuses with -11, then
// the write check; the node goes with all its links.
bool DeleteNodeHook(Handle model, NodeId node, ClientRecord* client);

// The most tries ADD INSTANCE UNIQUE makes for an unused value: a random
// 32-bit number is used after a few tries unless the model holds billions
// of values of one class, so reaching the bound means something is wrong
// (-153 with the last name tried).
constexpr int kUniqueTries = 64;

// Call kind 2.
void AddNodeclass(VKcode::CodePointer& pointer, ClientRecord& client);
void ModifyNodeclass(VKcode::CodePointer& pointer, ClientRecord& client);
void DeleteNodeclass(VKcode::CodePointer& pointer, ClientRecord& client);
void AddQualifier(VKcode::CodePointer& pointer, ClientRecord& client);
void AddInstance(VKcode::CodePointer& pointer, ClientRecord& client);
void AddText(VKcode::CodePointer& pointer, ClientRecord& client);
void ModifyText(VKcode::CodePointer& pointer, ClientRecord& client);
void AddPrototype(VKcode::CodePointer& pointer, ClientRecord& client);
void Reclassify(VKcode::CodePointer& pointer, ClientRecord& client);

}  // namespace VMupdate
