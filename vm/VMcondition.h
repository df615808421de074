// Node tests: the kind of a node, the equality of two nodes, and a node's
// place in the class hierarchy. Each moves past the JUMP after it when its
// condition holds; the negated opcode holds exactly when the positive one
// would not.
//
//   IF IS x; NODECLASS | LINKCLASS | QUALIFIER | INSTANCE [c] | ANONYMOUS | ABSTRACT
//       x has flag 0x1, 0x2, 0x4, 0x100000 (value node; INSTANCE c: x's
//       direct class is c), no name, or 0x8000
//   IF EQUALS x; y        the same node of the same model (two NILs are
//                         equal, one NIL is not)
//   IF HAS x; r y         in one model: BASE y is a base or the class of x;
//                         PARENT y is a direct super of x's value class;
//                         CHILD x is a direct super of y's value class;
//                         ANCESTOR and DESCENDANT the same at any depth
//   IF HAS ANY x; r       x's value class has a super (PARENT, ANCESTOR) or
//                         a sub (CHILD, DESCENDANT)
// The value class of a value node is its class; of any other node the node.
// A NIL x makes IS, HAS and HAS ANY false; so does a NIL y of HAS, or x and
// y in different models. A node operand that cannot be found leaves its
// error pending (the test is then false, and the error block follows).
#pragma once

#include "vm/VKcode.h"

namespace VMcondition {

// Call kind 1; one handler serves a test and its negation.
void IfIs(VKcode::CodePointer& pointer);
void IfEquals(VKcode::CodePointer& pointer);
void IfHas(VKcode::CodePointer& pointer);
void IfHasAny(VKcode::CodePointer& pointer);

}  // namespace VMcondition
