// Value nodes: nodes that carry a value (an integer, a real, a time, an
// enumerator label or a text) as instances of a value class below
// topValueClass. A value node is named "[" + class name + ": " + value + "]",
// so equal values of one class are one node (found through the name index,
// which ignores case: text values that differ only in case are one node);
// an unknown value is "?" and the node then carries 0x2000000.
//
// The type comes from the class's flags: 0x400000 integer, 0x800000 real,
// 0x1000000 time, 0x20000000 enumerator, none of them text; topText and the
// classes below it are text although topText carries the real bit. A time
// is written as "DD-MM-YYYY HH:MM:SS" (what DateTime::Parse reads back), an
// integer computed by the virtual machine as a whole number, a real with 4
// decimals.
//
// Classes with 0x10000000 (facts) give each new value node the fact links of
// the class and its supers. Computed values (0x4000000) are evaluated by the
// virtual machine through the hooks it installs (InstallCompute).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/DateRec.h"
#include "modelstore/Records.h"
#include "modelstore/VKmodel.h"

struct ClientRecord;

namespace VKvalue {

using VKmodel::Handle;

enum class Type : uint8_t { kText, kInteger, kReal, kTime, kEnumerator };

// The unknown value.
constexpr const char* kUnknown = "?";

// The type of the values of a class (from its flags; text below topText).
Type TypeOf(NodeId valueClass, Handle model);
// Checks a value of the type: integers and reals must read as such numbers
// (blanks around them allowed), a time as a date and time, which is then
// rewritten in the standard form; anything else is accepted. A value that
// fails becomes "?" (false).
bool CheckValue(std::string& value, Type type);
// "[" + class name + ": " + value + "]".
std::string ValueName(std::string_view className, std::string_view value);
// The value part of a value node's name ("" for other nodes).
std::string ValueOf(NodeId node, Handle model);

// The value node of the class (found by name in the client's namespace,
// else by plain name; -150 when missing) and the value: the existing node of
// that name, else a new one (-50 without write access) with the class's
// flags and 0x100000 (and 0x2000000 for "?"), named, and with the class's
// fact links instantiated when the class has 0x10000000.
bool NewValue(NodeId& node, std::string_view value, std::string_view className, Handle model, ClientRecord* client);
// The same with the class node given.
bool NewValueOf(NodeId& node, std::string_view value, NodeId valueClass, Handle model, ClientRecord* client);
// A short-term value node of the class, without a name.
bool NewTemporary(NodeId& node, NodeId valueClass, Handle model);
// The class of a value node, else the node itself.
NodeId ValueClass(NodeId node, Handle model);
// Names the node after its class and the value checked with the type of
// the class flags given (0: the class's own); sets 0x2000000 when the
// check failed, clears it otherwise.
bool SetValueName(Handle model, std::string_view value, uint32_t flags, NodeId node);
// Every head of the node's outgoing links that is a computed value node
// becomes unknown.
void ReevaluateDependents(NodeId node, Handle model);
// Before a link is made: a ONE-cardinality _fact link to a value node
// replaces the tail's _fact link of that class to a value of the same
// class; fact value nodes at either end have their dependents re-evaluated.
bool UpdateOnLink(NodeId head, NodeId tail, NodeId qualifier, NodeId linkClass, Handle model);
// Deletes a node (-50 without write access): a value node still required
// by a ONE-cardinality _fact link becomes unknown instead; the fact values
// that link to a value node are re-evaluated. Other nodes lose their links
// and go (VKbasic::DeleteNodeLinks).
bool Delete(NodeId node, Handle model, ClientRecord* client);
// A computed value node of unknown value is evaluated through the virtual
// machine and named with the result (unknown again when that fails).
bool Recompute(NodeId node, Handle model);

// The virtual machine's evaluation of computed values.
struct Compute {
  bool (*time)(DateRec& time, NodeId node, Handle model) = nullptr;
  bool (*real)(double& value, NodeId node, Handle model) = nullptr;
  bool (*enumerator)(std::string& label, NodeId node, Handle model) = nullptr;
};
void InstallCompute(const Compute& compute);

}  // namespace VKvalue
