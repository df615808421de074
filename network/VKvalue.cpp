/*
 * Creates, names, revises and removes the nodes that stand for typed values in the model store.
 * NewValueOf checks the text, builds the node's name from it and uses that name as the lookup key,
 * making a node only when none is found. UpdateOnLink and Delete turn computed values to unknown
 * when a fact they hang on changes, and Recompute later fills them in through the callbacks in the
 * shared compute record, so InstallCompute has to run before a recomputation can succeed. Failures
 * are reported by a false result, in several places with the error state of Basics, which callers
 * check as well.
 */
#include "network/VKvalue.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "foundation/Basics.h"
#include "foundation/DateTime.h"
#include "foundation/NumberText.h"
#include "network/VKbasic.h"
#include "network/VKnaming.h"
#include "network/VKnet.h"
#include "network/VKnode.h"
#include "network/VKrelation.h"

namespace VKvalue {
namespace {

using VKnode::kCardinalityOne;
using VKnode::kComputed;
using VKnode::kFact;
using VKnode::kShortTerm;
using VKnode::kSystem;
using VKnode::kUnknownValue;
using VKnode::kValue;

// Lives for the process: installed once at start (InstallCompute).
Compute compute;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The whole text (blanks around it allowed) is a whole number of 64 bits.
bool IsInteger(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  // The trimmed view serves only the digit test; the parser below gets the whole text. For " -12 "
  // the loop sees "12", while a lone "-" is empty once its sign is removed and is refused.
  std::string_view number = text.substr(begin, end - begin);
  if (!number.empty() && (number[0] == '-' || number[0] == '+')) number.remove_prefix(1);
  if (number.empty()) return false;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
  }
  bool overflow = false;
  int64_t value = 0;
  return NumberText::ParseQualified(overflow, value, text) && !overflow;
}

std::string TimeText(const DateRec& d) {
  char text[48];
  // Only the low seven bits of the hour are printed: a stored 0x8E gives 14. The fixed widths
  // matter because this text becomes part of the node name, so equal times must be spelled alike.
  std::snprintf(text, sizeof text, "%02u-%02u-%d %02u:%02u:%02u", unsigned{d.day}, unsigned{d.month}, d.year,
                unsigned{d.hour & 0x7Fu}, unsigned{d.minute}, unsigned{d.second});
  return text;
}

// The first bit that matches wins, so a class with both the integer and the real bit counts as
// integer. Callers rule out text classes first, since those can carry the real bit.
Type TypeFromFlags(uint32_t flags) {
  if (flags & VKnode::kInteger) return Type::kInteger;
  if (flags & VKnode::kReal) return Type::kReal;
  if (flags & VKnode::kTime) return Type::kTime;
  if (flags & VKnode::kEnumerator) return Type::kEnumerator;
  return Type::kText;
}

bool IsText(NodeId valueClass, Handle model) {
  const NodeId text = VKmodel::SystemNode(model, VKbasic::kTopText);
  return valueClass == text || VKnet::IsSubclassOf(text, valueClass, model);
}

std::string ClassName(NodeId valueClass, Handle model) {
  std::string name;
  VKnode::WriteKindOrName(name, 0, valueClass, model);
  return name;
}

// An installed createLink hook takes precedence over the plain AddLink. It gets no client, and
// false for its checks argument.
bool MakeLink(NodeId head, NodeId tail, NodeId qualifier, NodeId linkClass, Handle model) {
  LinkId link = 0;
  const VKbasic::Hooks& hooks = VKbasic::CurrentHooks();
  if (hooks.createLink != nullptr) return hooks.createLink(link, head, tail, qualifier, linkClass, model, nullptr, false);
  return VKbasic::AddLink(link, head, tail, qualifier, linkClass, model);
}

// The outgoing links of a node after its leading isSubclassOf links.
std::vector<RelationRecord> OutLinks(NodeId node, Handle model) {
  // The links are copied before the caller sees them, so callers may add, delete or rename while
  // they go through the list without disturbing an open cursor.
  std::vector<RelationRecord> links;
  RelationRecord r;
  LinkCursor cursor = VKnet::NewCursor(r, node, model, VKnet::kSkipOption);
  while (VKnet::NextOut(r, cursor)) links.push_back(r);
  return links;
}

// The fact links of class K (and its supers) for its new value node V:
// _fact links give V a node like their head, _scheme links of ONE classes
// that are not actors an unknown value of their head class.
void InstantiateFacts(NodeId value, NodeId valueClass, Handle model) {
  const NodeId fact = VKmodel::SystemNode(model, VKbasic::kFact);
  const NodeId scheme = VKmodel::SystemNode(model, VKbasic::kScheme);
  std::vector<NodeId> classes{valueClass};
  VKnet::GetAllSupers(classes, valueClass, model);
  // Shared by both passes, so each head is handled once even if several classes link to it. As the
  // _fact pass runs first over all classes, a head reached both ways gets a copy and no unknown
  // value.
  std::unordered_set<NodeId> met;
  for (int pass = 0; pass < 2 && !Basics::Failed(); ++pass) {
    for (NodeId k : classes) {
      for (const RelationRecord& r : OutLinks(k, model)) {
        if (Basics::Failed()) return;
        if (pass == 0 && r.qualifier == fact) {
          if (!met.insert(r.head).second) continue;
          NodeId made = VKnode::New(model, VKnode::Flags(model, r.head) & ~kSystem);
          std::string name;
          VKnode::WriteKindOrName(name, 0, r.head, model);
          if (made == 0 || (!name.empty() && !VKnode::SetName(model, made, name)) ||
              !VKnode::SetClass(model, made, VKnode::Class(model, r.head)) ||
              !MakeLink(made, value, fact, r.linkClass, model)) {
            // There is no result to return; NewValueOf learns of the failure from
            // Basics::Failed().
            return;
          }
        } else if (pass == 1 && r.qualifier == scheme) {
          const uint32_t classFlags = VKnode::Flags(model, r.linkClass);
          // Links that are skipped here do not enter met, so another link to the same head can
          // still qualify.
          if (!(classFlags & kCardinalityOne) || (classFlags & VKnode::kActor)) continue;
          if (!met.insert(r.head).second) continue;
          // Each value node gets an unknown value of its own.
          const uint32_t flags = (VKnode::Flags(model, r.head) & ~kSystem) | kValue | kUnknownValue;
          // Made directly and not through NewValueOf, which would return an existing node of the
          // same "?" name and so share one unknown value among several owners.
          NodeId made = VKnode::New(model, flags);
          if (made == 0 || !VKnode::SetClass(model, made, r.head) ||
              !VKnode::SetName(model, made, ValueName(ClassName(r.head, model), kUnknown)) ||
              !MakeLink(made, value, fact, r.linkClass, model)) {
            return;
          }
        }
      }
    }
  }
}

}  // namespace

Type TypeOf(NodeId valueClass, Handle model) {
  if (IsText(valueClass, model)) return Type::kText;
  return TypeFromFlags(VKnode::Flags(model, valueClass));
}

// Only times are rewritten. Numbers keep the text they came with, so "7" and "07" pass as integers
// but lead to different node names.
bool CheckValue(std::string& value, Type type) {
  bool ok = true;
  switch (type) {
    case Type::kInteger:
      ok = IsInteger(value);
      break;
    case Type::kReal: {
      double unused = 0;
      ok = NumberText::TextToReal(unused, value);
      break;
    }
    case Type::kTime: {
      DateRec date;
      ok = DateTime::Parse(date, value);
      if (ok) value = TimeText(date);
      break;
    }
    case Type::kText:
    case Type::kEnumerator:
      break;
  }
  if (!ok) value = kUnknown;
  // A text or enumerator value of "?" passes its check but still counts as unknown, hence the
  // second test.
  return ok && value != kUnknown;
}

std::string ValueName(std::string_view className, std::string_view value) {
  std::string name("[");
  name.append(className).append(": ").append(value).append("]");
  return name;
}

std::string ValueOf(NodeId node, Handle model) {
  std::string name;
  if (!(VKnode::Flags(model, node) & kValue) || !VKnode::WriteKindOrName(name, 0, node, model)) return "";
  // The first ": " ends the class name, so a value may itself contain that pair. For "[Age: 42]"
  // colon is 4 and the size 9, which gives the 2 characters from position 6, "42".
  size_t colon = name.find(": ");
  if (colon == std::string::npos || name.size() < colon + 3 || name.back() != ']') return "";
  return name.substr(colon + 2, name.size() - colon - 3);
}

bool NewValue(NodeId& node, std::string_view value, std::string_view className, Handle model, ClientRecord* client) {
  node = 0;
  NodeId valueClass = 0;
  if (!VKnaming::FindNode(valueClass, std::string(className), model, client)) {
    Basics::SetError(-150, className);
    return false;
  }
  return NewValueOf(node, value, valueClass, model, client);
}

bool NewValueOf(NodeId& node, std::string_view value, NodeId valueClass, Handle model, ClientRecord* client) {
  node = 0;
  std::string v(value);
  const bool known = CheckValue(v, TypeOf(valueClass, model));
  const std::string name = ValueName(ClassName(valueClass, model), v);
  // The lookup uses the checked text, so a time given in another accepted spelling finds its
  // standard node. It comes before the write test, which lets clients without write access still
  // obtain existing values.
  if (NodeId existing = VKmodel::FindInNameSpace(model, name, 0)) {
    node = existing;
    return true;
  }
  // With an error pending, finding nothing does not prove that the value is new, so no node is
  // made.
  if (Basics::Failed()) return false;
  if (!VKbasic::MayWrite(client, model)) {
    Basics::SetError(-50, "VKvalue.NewValue");
    return false;
  }
  const uint32_t classFlags = VKnode::Flags(model, valueClass);
  const uint32_t flags = (classFlags & ~kSystem) | kValue | (known ? 0 : kUnknownValue);
  NodeId made = VKnode::New(model, flags);
  if (made == 0 || !VKnode::SetClass(model, made, valueClass) || !VKnode::SetName(model, made, name)) return false;
  // The node needs its class and name by now, because the fact links are attached to it. If this
  // step fails, node is still set but the result is false.
  if (classFlags & kFact) InstantiateFacts(made, valueClass, model);
  node = made;
  return !Basics::Failed();
}

bool NewTemporary(NodeId& node, NodeId valueClass, Handle model) {
  node = VKnode::New(model, (VKnode::Flags(model, valueClass) & ~kSystem) | kShortTerm | kValue);
  if (node == 0) return false;
  return VKnode::SetClass(model, node, valueClass);
}

NodeId ValueClass(NodeId node, Handle model) {
  return (VKnode::Flags(model, node) & kValue) ? VKnode::Class(model, node) : node;
}

bool SetValueName(Handle model, std::string_view value, uint32_t flags, NodeId node) {
  const NodeId valueClass = VKnode::Class(model, node);
  // The flags given cannot override a text class; for other classes they replace the type taken
  // from the class.
  const Type type = flags != 0 && !IsText(valueClass, model) ? TypeFromFlags(flags) : TypeOf(valueClass, model);
  std::string v(value);
  const bool known = CheckValue(v, type);
  // The unknown flag is changed only after the renaming succeeded, so name and flag stay in step.
  // True means the name was written, even if it is "?".
  if (!VKnode::SetName(model, node, ValueName(ClassName(valueClass, model), v))) return false;
  const uint32_t nodeFlags = VKnode::Flags(model, node);
  return VKnode::SetFlags(model, node, known ? nodeFlags & ~kUnknownValue : nodeFlags | kUnknownValue);
}

// Goes one link deep and computes nothing: the values are only marked unknown, which is the state
// Recompute looks for.
void ReevaluateDependents(NodeId node, Handle model) {
  for (const RelationRecord& r : OutLinks(node, model)) {
    const uint32_t f = VKnode::Flags(model, r.head);
    if ((f & kValue) && (f & kComputed)) SetValueName(model, kUnknown, 0, r.head);
  }
}

bool UpdateOnLink(NodeId head, NodeId tail, NodeId qualifier, NodeId linkClass, Handle model) {
  const NodeId fact = VKmodel::SystemNode(model, VKbasic::kFact);
  // The test against 0 keeps an unqualified link from matching if the system node lookup also
  // yields 0.
  if ((VKnode::Flags(model, head) & kValue) && qualifier == fact && qualifier != 0 &&
      (VKnode::Flags(model, linkClass) & kCardinalityOne)) {
    const NodeId headClass = VKnode::Class(model, head);
    for (const RelationRecord& r : OutLinks(tail, model)) {
      if (r.inverted || r.linkClass != linkClass || r.qualifier != fact || VKnode::Class(model, r.head) != headClass) {
        continue;
      }
      // With a tail linked to [Age: 3], linking it to [Age: 4] through the same ONE class removes
      // the old link here. The old value node itself stays and is handed to rememberNode.
      if (!VKbasic::DeleteLink(r.link, model)) return false;
      const VKbasic::Hooks& hooks = VKbasic::CurrentHooks();
      if (hooks.rememberNode != nullptr) hooks.rememberNode(model, r.head);
      // One removal is enough, as each new link replaces its predecessor.
      break;
    }
  }
  for (NodeId n : {head, tail}) {
    const uint32_t f = VKnode::Flags(model, n);
    if ((f & kValue) && (f & kFact)) ReevaluateDependents(n, model);
  }
  return !Basics::Failed();
}

bool Delete(NodeId node, Handle model, ClientRecord* client) {
  if (!VKbasic::MayWrite(client, model)) {
    Basics::SetError(-50, "VKvalue.Delete");
    return false;
  }
  if (VKnode::Flags(model, node) & kValue) {
    const NodeId fact = VKmodel::SystemNode(model, VKbasic::kFact);
    bool required = false;
    std::vector<NodeId> factTails;
    RelationRecord r;
    LinkCursor cursor = VKnet::NewCursor(r, node, model, VKnet::kSkipOption);
    while (VKnet::NextIn(r, cursor)) {
      if (r.qualifier == fact && (VKnode::Flags(model, r.linkClass) & kCardinalityOne)) required = true;
      const uint32_t f = VKnode::Flags(model, r.tail);
      if ((f & kValue) && (f & kFact)) factTails.push_back(r.tail);
    }
    // Done after the cursor loop has ended, since it renames nodes, and before the deletion, while
    // the links still exist.
    for (NodeId tail : factTails) ReevaluateDependents(tail, model);
    // A value a ONE fact still needs stays, unknown.
    if (required) return SetValueName(model, kUnknown, 0, node);
  }
  const VKbasic::Hooks& hooks = VKbasic::CurrentHooks();
  if (hooks.deleteNode != nullptr) return hooks.deleteNode(model, node, client);
  return VKbasic::DeleteNodeLinks(node, model);
}

bool Recompute(NodeId node, Handle model) {
  const uint32_t f = VKnode::Flags(model, node);
  // Nothing to do counts as success: the node is not computed, or its value is already known.
  if (!(f & kComputed) || !(f & kUnknownValue)) return true;
  std::string value;
  bool ok = false;
  switch (TypeOf(VKnode::Class(model, node), model)) {
    case Type::kEnumerator:
      ok = compute.enumerator != nullptr && compute.enumerator(value, node, model);
      break;
    case Type::kTime: {
      DateRec date;
      ok = compute.time != nullptr && compute.time(date, node, model);
      if (ok) value = TimeText(date);
      break;
    }
    case Type::kInteger:
    case Type::kReal: {
      double number = 0;
      // Beyond 2^63 a whole number no longer fits the text's 64 bits.
      ok = compute.real != nullptr && compute.real(number, node, model) && std::isfinite(number) &&
           std::fabs(number) < 9.2e18;
      if (ok) {
        char text[64];
        const bool whole = TypeOf(VKnode::Class(model, node), model) == Type::kInteger;
        // Integers are rounded to the nearest, halves away from zero, so 2.5 becomes "3"; as a
        // real it becomes "2.5000". The limit above keeps llround in range and the text well
        // within 64 characters.
        auto result = whole ? std::to_chars(text, text + sizeof text, static_cast<long long>(std::llround(number)))
                            : std::to_chars(text, text + sizeof text, number, std::chars_format::fixed, 4);
        ok = result.ec == std::errc();
        if (ok) value.assign(text, result.ptr);
      }
      break;
    }
    // Computed text has no callback, so ok stays false and the node remains unknown.
    case Type::kText:
      break;
  }
  if (!ok || value.empty()) value = kUnknown;
  // The name is written even after a failed evaluation; ok is added because SetValueName also
  // returns true for "?".
  return SetValueName(model, value, 0, node) && ok;
}

// Replaces the whole record by a copy. Callbacks left null make Recompute fail for their types.
void InstallCompute(const Compute& installed) { compute = installed; }

}  // namespace VKvalue
