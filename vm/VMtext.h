// Texts: the text accumulator in which text expressions are built, and the
// tests on texts and names.
//
// PUSH TEXT loads the accumulator, APPEND TEXT extends it, ASSIGN TEXT
// copies it into a text variable, CLEAR TEXT empties a variable. The
// accumulator is the machine's one text; it starts empty for every client
// task (Reset, through VMtask::Reset), so that a task that stores
// it without loading it first never sees an earlier task's or client's
// text, and each PUSH TEXT replaces what it held. Operands are read without
// the quotes of names (VMbuiltins::ReadTextUnquoted).
//
// Tests (each moves past the JUMP after it when its condition holds; the
// negated opcode holds exactly when the positive one would not):
//   IF EQUALS NAME t; t2       the texts are equal byte for byte
//   IF MATCHES NAME t; p       t matches the pattern ("*" any run, "?" any
//                              character, letters in any case)
//   IF EXISTS NODE t; STOREID or none; IN @db
//                              a node of that name is in the model
//   IF EXISTS FOREIGN t; STOREID or none; IN @db; NAMESPACE c
//                              a node whose name in the name space c is t
//   IF EXISTS TEXT, IF EXISTS FOREIGN TEXT
//                              the same with the quotes of t removed
// With STOREID the node found is stored as (model, node); nothing is
// stored when none is found.
#pragma once

#include <string>

#include "vm/VKcode.h"

namespace VMtext {

void Init();
// Empties the accumulator (keeping its room).
void Reset();
const std::string& Accumulator();

// Call kind 1.
void PushText(VKcode::CodePointer& pointer);
void AppendText(VKcode::CodePointer& pointer);
void AssignText(VKcode::CodePointer& pointer);
void ClearText(VKcode::CodePointer& pointer);
void IfEqualsName(VKcode::CodePointer& pointer);   // and IF NOT EQUALS NAME
void IfMatchesName(VKcode::CodePointer& pointer);  // and IF NOT MATCHES NAME
// IF [NOT] EXISTS NODE, FOREIGN, TEXT, FOREIGN TEXT.
void IfExistsNode(VKcode::CodePointer& pointer);

}  // namespace VMtext
