/*
 * Evaluates node tests and picks the branch: Decide steps over the next record, the jump, when the
 * outcome agrees with the opcode's sense, and otherwise leaves the pointer on it. Every operand
 * read moves the pointer, so the handlers note the sense first and then read in record order. The
 * second record must be passed even when x fails, or Decide would act on the wrong record. With an
 * error pending no branch is chosen.
 */
#include "vm/VMcondition.h"

#include <string>

#include "foundation/Basics.h"
#include "network/VKnet.h"
#include "network/VKnode.h"
#include "vm/VMbuiltins.h"
#include "vm/code/Opcodes.h"

namespace VMcondition {
namespace {

using VKcode::CodePointer;
using VMbuiltins::IsNil;
using namespace Opcodes;

void Next(CodePointer& pointer) { VKcode::NextInstruction(pointer); }

// The test's first operand; false when it cannot be found (its error is
// pending) or is NIL.
bool ReadSubject(GraphPair& pair, CodePointer& pointer) {
  // The read comes first, so the pointer is past x's record even when the result is false.
  return VMbuiltins::ReadNode(pair, pointer, VMbuiltins::Context().current) && !IsNil(pair);
}

// A node operand that may be NIL (kind -1 or a NIL variable).
bool ReadNodeOrNil(GraphPair& pair, CodePointer& pointer) {
  // NIL is a proper operand here and gives true; false is left for a failed lookup.
  if (pointer.kind == kNoOperand || pointer.operand < 0) {
    pair = VMbuiltins::NilPair();
    Next(pointer);
    return true;
  }
  return VMbuiltins::ReadNode(pair, pointer, VMbuiltins::Context().current);
}

// The second operand of IF HAS as a node of x's model: false for a NIL
// class variable, a node of another model, or a name that cannot be found
// (whose error is pending).
bool ReadObject(NodeId& node, CodePointer& pointer, VKmodel::Handle model) {
  node = 0;
  if (pointer.kind == kClassVariable) {
    GraphPair pair = VMbuiltins::GetPair(pointer.operand);
    Next(pointer);
    // Models are compared only after the alias is resolved, as that can change the pair. A node
    // number means something only within its own model, so one from another model is refused.
    if (IsNil(pair) || !VMbuiltins::ResolveAlias(pair) || pair.model != model) return false;
    node = pair.node;
    return true;
  }
  if (pointer.kind == kNoOperand || pointer.operand < 0) {
    Next(pointer);
    return false;
  }
  return VMbuiltins::ReadClass(node, pointer, model);
}

// A true positive test and a false negated one skip the jump; in the other two cases the jump is
// the next instruction run.
void Decide(CodePointer& pointer, bool holds, bool positive) {
  if (holds == positive) Next(pointer);
}

}  // namespace

void IfIs(CodePointer& pointer) {
  const bool positive = pointer.opcode == kIfIs;
  GraphPair x;
  const bool subject = ReadSubject(x, pointer);
  // The pointer now stands on the second record, whose opcode names the kind asked for.
  const int32_t what = pointer.opcode;
  bool holds = false;
  // INSTANCE with an operand compares x's direct class with the class named; without one it is a
  // flag test in the switch below.
  if (what == kInstance && pointer.operand >= 0) {
    NodeId c = 0;
    if (subject && VMbuiltins::ReadClass(c, pointer, x.model)) {
      holds = VKnode::Class(x.model, x.node) == c;
    } else if (!subject) {
      Next(pointer);
    }
  } else {
    Next(pointer);
    if (subject) {
      const uint32_t flags = VMbuiltins::NodeFlags(x.model, x.node);
      switch (what) {
        // The masked bits become a bool, so any bit left counts as true: 0x100000 for a value node
        // gives true.
        case kNodeclass: holds = flags & VKnode::kNode; break;
        case kLinkclass: holds = flags & VKnode::kLinkClass; break;
        case kQualifier: holds = flags & VKnode::kQualifier; break;
        case kInstance: holds = flags & VKnode::kValue; break;
        case kAbstract: holds = flags & VKnode::kAbstract; break;
        case kAnonymous: {
          std::string name;
          // A name that cannot be written counts as no name, just as an empty one does.
          holds = !VKnode::WriteKindOrName(name, 0, x.node, x.model) || name.empty();
          break;
        }
        default: break;
      }
    }
  }
  if (Basics::Failed()) return;
  Decide(pointer, holds, positive);
}

void IfEquals(CodePointer& pointer) {
  const bool positive = pointer.opcode == kIfEquals;
  GraphPair x, y;
  const bool first = ReadNodeOrNil(x, pointer);
  // After a failed x, y's record is passed without a lookup, which could replace the error pending
  // for x.
  const bool second = first ? ReadNodeOrNil(y, pointer) : (Next(pointer), false);
  if (!first || !second) return;
  Decide(pointer, x == y, positive);
}

void IfHas(CodePointer& pointer) {
  const bool positive = pointer.opcode == kIfHas;
  GraphPair x;
  const bool subject = ReadSubject(x, pointer);
  const int32_t relation = pointer.opcode;
  NodeId y = 0;
  bool holds = false;
  if (!subject) {
    Next(pointer);
  } else if (ReadObject(y, pointer, x.model)) {
    const VKmodel::Handle m = x.model;
    switch (relation) {
      case kNodeHasBase:
        holds = VKnode::HasBase(m, x.node, y);
        break;
      case kNodeHasParent:
        // PARENT and CHILD are one test with the sides swapped. With A directly above B, "B has
        // parent A" and "A has child B" both ask IsDirectSuper(A, B). Only the lower side goes
        // through ValueClass.
        holds = VKnet::IsDirectSuper(y, VMbuiltins::ValueClass(m, x.node), m);
        break;
      case kNodeHasChild:
        holds = VKnet::IsDirectSuper(x.node, VMbuiltins::ValueClass(m, y), m);
        break;
      case kNodeHasAncestor:
        holds = VKnet::IsSubclassOf(y, VMbuiltins::ValueClass(m, x.node), m);
        break;
      case kNodeHasDescendant:
        holds = VKnet::IsSubclassOf(x.node, VMbuiltins::ValueClass(m, y), m);
        break;
      default:
        break;
    }
  }
  if (Basics::Failed()) return;
  Decide(pointer, holds, positive);
}

void IfHasAny(CodePointer& pointer) {
  const bool positive = pointer.opcode == kIfHasAny;
  GraphPair x;
  const bool subject = ReadSubject(x, pointer);
  const int32_t relation = pointer.opcode;
  Next(pointer);
  bool holds = false;
  if (subject) {
    const NodeId c = VMbuiltins::ValueClass(x.model, x.node);
    NodeId super = 0;
    // Direct neighbours settle both depths: a class with any ancestor has a parent, and one with
    // any descendant has a child. The super found is not needed, only whether there is one.
    holds = relation == kNodeHasParent || relation == kNodeHasAncestor
                ? VKnet::FirstSuper(super, c, x.model)
                : VKnet::HasSubs(c, x.model);
  }
  if (Basics::Failed()) return;
  Decide(pointer, holds, positive);
}

}  // namespace VMcondition
