// Operands and the model context of the instruction handlers, and the
// model instructions.
//
// Operand readers turn the record under the code pointer into a text, a
// class node or a (model, node) pair, following variables, qualified names
// and aliases, and move the pointer past the records they read. Values of
// variables (VKsymbol): a class variable holds (model, node), NIL being
// (-1, -1); a database variable holds (model, 0), or (sub-model, node) when
// a node of a parent model stands for the sub-model; a node-set variable
// holds a graph (VKsymbol::GetGraph); a text variable a text.
//
// The model context is what the handlers of one task share: the current
// model that writing instructions change and look names up in, and the
// FROM and TO places of a selection. It is reset at the start of every
// task (ResetContext), so no model of an earlier task, of this client or
// another, is used by a task that has not named it itself.
//
// Model files named by operands stay inside the client's Models folder (or
// beside the parent model for sub-models): a name is a relative path
// without ".." parts; a full path ("\..." or "/..." or "X:...") is taken
// only from a main administrator's task.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/DateRec.h"

#include "modelstore/Records.h"
#include "modelstore/VKmodel.h"
#include "network/VKgraph.h"
#include "vm/VKcode.h"

struct ClientRecord;

namespace VMbuiltins {

using VKmodel::Handle;

// ---- Values of variables ----

constexpr uint32_t kNilWord = 0xFFFFFFFF;
inline bool IsNil(const GraphPair& pair) { return pair.model == kNilWord && pair.node == kNilWord; }
inline GraphPair NilPair() { return GraphPair{kNilWord, kNilWord}; }

GraphPair GetPair(int32_t symbol);
void SetPair(int32_t symbol, GraphPair pair);
// The open model a database variable holds; 0 when it holds none.
Handle ModelOf(int32_t symbol);

// ---- The model context ----

struct ModelContext {
  Handle current = 0;   // the current model
  int32_t toKind = -1;  // 1004 a model, 1003 a node set, 1002 a class variable; -1 none
  int32_t toSymbol = -1;
  int32_t fromKind = -1;  // 1004 or 1003; -1 none
  int32_t fromSymbol = -1;
  Handle fromModel = 0;
};

const ModelContext& Context();
void ResetContext();
// The graphs of the FROM and TO node-set variables (nullptr when none).
Graph* FromSet();
Graph* ToSet();

// ---- Operand readers ----

// The text of a text operand (kinds 1006 literal, 1001 text variable, 66
// the name of the node of a class variable or qualified name, 111 that
// name in the name space of the next record); moves past its records.
// Errors: -102 "getNAME(CLASS)" when the operand of 66 or 111 is neither,
// -58 "getString" for
// any other kind (the text is then empty). A NIL variable gives an empty
// text. The unquoting form removes the quotes of kinds 66 and 111.
void ReadText(std::string& text, VKcode::CodePointer& pointer);
void ReadTextUnquoted(std::string& text, VKcode::CodePointer& pointer);

// One node of the given model from a class operand (1002 class variable,
// 1009 class name, 1010 qualified name, 1011 the class of a class
// variable's node); a class variable's node of another model is looked up
// by its name in the given model. Not found: -150 with the name ("NIL", or
// the variable's name followed by " = NIL"); a qualified name sets nothing
// of its own. Moves one record on.
bool ReadClass(NodeId& node, VKcode::CodePointer& pointer, Handle model);

// A (model, node) pair from a node operand (1002 class variable, an alias
// node replaced by the node it stands for; 1009 a class name and 1012 the
// inverse of a link class, both in the default model; 1010 a qualified
// name). A NIL variable gives the NIL pair. Not found: -150 with the name
// ("NIL" for a NIL operand); a qualified name sets nothing of its own.
// Moves one record on.
bool ReadNode(GraphPair& pair, VKcode::CodePointer& pointer, Handle defaultModel);

// A qualified name "node@db": the node of that name in the model of the
// database variable its symbol names (the loader gives it that variable;
// a name entered otherwise finds "@db" in its own scope). -58 with the
// variable's name when it holds no model, -150 with the node's name when
// there is no such node.
bool ResolveQualified(int32_t symbol, GraphPair& pair);

// The model a (model, node) reference stands for: nothing (0) for model
// -1; the model itself for node 0; otherwise the sub-model attached at that
// node, or, when none is attached yet, the sub-model opened by the node's
// name as OPEN ... IN does.
Handle ResolveNodePair(GraphPair pair);

// The node an alias node stands for, in the model it belongs to (the model
// itself or one of its sub-models); other nodes are left as they are. False
// when the alias leads nowhere.
bool ResolveAlias(GraphPair& pair);

// The flags of a node (0 when it cannot be read, and then its error is
// set), remembered for the nodes read last while no instruction changed a
// model (VMexec::ChangeCount): a loop's test and the instructions of its
// body read a node once.
uint32_t NodeFlags(Handle model, NodeId node);

// The node of that name in the model (0: none).
NodeId FindNamed(Handle model, std::string_view name);

// The class of a value node, else the node itself.
NodeId ValueClass(Handle model, NodeId node);

// The STOREID record after an instruction's first operand: its variable
// (moving past it), -1 for a none record (moving past it) or for any other
// record (staying).
int32_t ReadStoreId(VKcode::CodePointer& pointer);

// A link class operand: a class operand, or (1012) the inverse class of
// the link class of that name. Errors as ReadClass.
bool ReadLinkClass(NodeId& node, VKcode::CodePointer& pointer, Handle model);

// The current model for an instruction that needs one; 0 with -58 and the
// instruction's name when there is none.
Handle CurrentModel(const char* instruction);

// The write check of every change a task makes to a model: the client must
// be allowed to write (-50 with the text), the server must let it change
// this model (-50), and the model's file must be open for writing (-55
// with the model's name). Nothing is changed when it fails.
bool MayChange(const ClientRecord* client, Handle model, std::string_view text);

// Removes one pair of surrounding quotes (" or ').
void Unquote(std::string& text);

// ---- Model names and files ----

// The name of a model, or of the node of a parent model that stands for it.
std::string ModelName(Handle model, NodeId node);

// The path of a model file named by an operand: inside the folder (a
// relative name without ".." parts), or a full path for a main
// administrator. False for any other name.
bool ContainedPath(std::string_view name, const std::string& folder, const ClientRecord* client,
                   std::string& path);
// In the client's Models folder.
bool ModelFilePath(std::string_view name, const ClientRecord* client, std::string& path);

// The sub-model of a parent under a name (OPEN ... IN): the node of that
// name must exist in the parent (-71); the file beside the parent's (a
// relative name without ".." parts, else -54) is
// taken from the open models or opened, and attached unless it is attached
// already. With the identity test, a model whose identifier is not the
// class word of the node is refused (-72; a model opened for the test is
// released again). On success node is the parent's node.
bool OpenSubModel(std::string_view name, Handle parent, bool identityTest, Handle& sub,
                  NodeId& node);

// ---- Computed values of value nodes ----
//
// A value class with actor links computes the values of its value nodes:
// the actor links of a class C are its incoming links whose flags carry
// 0x200000, in the order of C's incoming list; each one's class is an
// operator (_initial, _addition, _subtraction, _multiplier, _divisor,
// _fuzzify) and its tail the operand: an operand class, whose value nodes
// are reached from the node V being computed, or a value node (a constant).
//
// Reaching an operand class X from V (ReachClass): a route of link steps
// from C to X is searched depth first over the links of C and of the nodes
// met (both directions; not isSubclassOf links nor actor links; a node's
// direct supers and subs are met in the same step as the node), each node
// expanded once, routes at most kMaxRoute steps long and at most
// kMaxSearch nodes expanded. The steps are then applied in route order from
// V: each replaces the current set of nodes by the heads of their outgoing
// (or the tails of their incoming) links of the step's class. The nodes of
// the last set are the operands. Routes are kept per (C, X) for one task.
//
// A value is read from a value node's name "[class:value]": the text after
// the first ":" up to the closing "]", blanks on the left removed.
//
// Time: from the zero time, each actor link's operands that read as dates
// and times: _initial sets the result, _addition adds, _subtraction
// subtracts; an actor link without such an operand fails.
// Real (integers too): the _initial operand first (a class whose first
// actor link is not _initial fails), then each further link's operator
// with its operand, left to right; the values of several operand nodes of
// one link are combined by that link's operator; an operand class that is
// itself computed is evaluated as a whole in its place (a cycle of such
// classes fails). A missing operand, a text that is no number and a
// division by zero fail.
// Enumerator: the scale node T (C's sub by an isSubclassOf link qualified
// systemDefinition) names the scale "MAP: label | threshold | label ...";
// its _fuzzify link (qualifier _scheme) names the input class, whose value
// x is computed as a real operand; the result is the first label whose
// following threshold is a number above x, or the label before a missing
// or unreadable threshold (at most 40 characters; false when empty).
constexpr int kMaxRoute = 8;  // steps from a node to the class a value is found in
constexpr int kMaxSearch = 10000;  // nodes one search expands: bounds a request on a large model

bool ComputeTimeValue(DateRec& time, NodeId node, Handle model);
bool ComputeRealValue(double& value, NodeId node, Handle model);
bool ComputeEnumerator(std::string& label, NodeId node, Handle model);
// The operand nodes of class X that V reaches (empty when none).
bool ReachClass(std::vector<NodeId>& operands, NodeId operandClass, NodeId node, Handle model);
// Installs the three into the value nodes of the network.
void InstallCompute();

// ---- Instructions ----

// Call kind 2 (pointer and client).
void Create(VKcode::CodePointer& pointer, ClientRecord& client);
void Open(VKcode::CodePointer& pointer, ClientRecord& client);
void Close(VKcode::CodePointer& pointer, ClientRecord& client);
void AddModel(VKcode::CodePointer& pointer, ClientRecord& client);
void DeleteModel(VKcode::CodePointer& pointer, ClientRecord& client);
// Call kind 1 (pointer).
void Update(VKcode::CodePointer& pointer);
void From(VKcode::CodePointer& pointer);
void To(VKcode::CodePointer& pointer);
void DeleteShortterm(VKcode::CodePointer& pointer);
// IF EXISTS MODEL and IF NOT EXISTS MODEL.
void IfExistsModel(VKcode::CodePointer& pointer);

}  // namespace VMbuiltins
