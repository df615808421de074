/*
 * Builds texts in one accumulator and runs the tests on texts and names. Each handler starts on
 * its own record and moves the shared pointer on as it reads operands, so whatever it needs from a
 * record is taken first. A test ends on the JUMP after its operands, or one record further when
 * its condition holds. Both strings are references into the task state, so their contents last
 * from one instruction to the next.
 */
#include "vm/VMtext.h"

#include "foundation/Basics.h"
#include "foundation/Text.h"
#include "vm/VKsymbol.h"
#include "vm/VMbuiltins.h"
#include "vm/VMtask.h"
#include "vm/code/Opcodes.h"

namespace VMtext {
namespace {

using VKcode::CodePointer;
using namespace Opcodes;

// The text accumulator, kept in the task state: one task's, emptied at
// every task's start (Reset, through VMtask::Reset) and freed by Init.
std::string& accumulator = VMtask::state.accumulator;
std::string& operand = VMtask::state.operand;  // room for one operand, reused

void Next(CodePointer& pointer) { VKcode::NextInstruction(pointer); }

}  // namespace

void Init() {
  accumulator.clear();
  accumulator.shrink_to_fit();
}

void Reset() { accumulator.clear(); }

const std::string& Accumulator() { return accumulator; }

void PushText(CodePointer& pointer) { VMbuiltins::ReadTextUnquoted(accumulator, pointer); }

void AppendText(CodePointer& pointer) {
  // Read into a buffer of its own, because reading into the accumulator replaces what it holds, as
  // PushText relies on.
  VMbuiltins::ReadTextUnquoted(operand, pointer);
  accumulator += operand;
}

void AssignText(CodePointer& pointer) {
  // Taken before Next, after which the pointer shows another record's operand.
  const int32_t symbol = pointer.operand;
  Next(pointer);
  VKsymbol::SetText(symbol, accumulator);
}

void ClearText(CodePointer& pointer) {
  const int32_t symbol = pointer.operand;
  Next(pointer);
  VKsymbol::SetText(symbol, "");
}

void IfEqualsName(CodePointer& pointer) {
  const bool positive = pointer.opcode == kIfEqualsName;
  std::string first, second;
  VMbuiltins::ReadTextUnquoted(first, pointer);
  VMbuiltins::ReadTextUnquoted(second, pointer);
  if (Basics::Failed()) return;
  // For the negated opcode with "a" and "b", both sides are false, so they agree and the JUMP is
  // passed.
  if ((first == second) == positive) Next(pointer);
}

void IfMatchesName(CodePointer& pointer) {
  const bool positive = pointer.opcode == kIfMatchesName;
  std::string text, pattern;
  VMbuiltins::ReadTextUnquoted(text, pointer);
  VMbuiltins::ReadTextUnquoted(pattern, pointer);
  if (Basics::Failed()) return;
  if (Text::MatchChars(text, pattern) == positive) Next(pointer);
}

// t; STOREID x or none; IN @db; and for the FOREIGN forms NAMESPACE c.
void IfExistsNode(CodePointer& pointer) {
  const int32_t opcode = pointer.opcode;
  const bool positive = opcode == kIfExistsNode || opcode == kIfExistsForeign ||
                        opcode == kIfExistsText || opcode == kIfExistsForeignText;
  const bool foreign = opcode == kIfExistsForeign || opcode == kIfNotExistsForeign ||
                       opcode == kIfExistsForeignText || opcode == kIfNotExistsForeignText;
  const bool unquote = opcode == kIfExistsText || opcode == kIfNotExistsText ||
                       opcode == kIfExistsForeignText || opcode == kIfNotExistsForeignText;
  std::string name;
  VMbuiltins::ReadText(name, pointer);
  if (unquote) VMbuiltins::Unquote(name);
  const int32_t store = VMbuiltins::ReadStoreId(pointer);
  VMbuiltins::Handle model = 0;
  int32_t database = -1;
  if (pointer.opcode == kIn) {
    database = pointer.operand;
    model = VMbuiltins::ModelOf(database);
    Next(pointer);
  }
  NodeId space = 0;
  if (foreign && pointer.opcode == kNamespace) {
    if (model != 0 && !Basics::Failed()) {
      VMbuiltins::ReadClass(space, pointer, model);
    } else {
      // Without a model the class cannot be looked up, but its record must still be passed.
      Next(pointer);
    }
  }
  // An error already pending is kept and not replaced by -58.
  if (Basics::Failed()) return;
  if (model == 0) {
    Basics::SetError(-58, VKsymbol::Name(database));
    return;
  }
  const NodeId node = foreign ? VKmodel::FindInNameSpace(model, name, space)
                              : VMbuiltins::FindNamed(model, name);
  // Stored before the outcome is decided, so a negated test that finds a node also sets the
  // variable, then stays on the JUMP.
  if (node != 0) VMbuiltins::SetPair(store, GraphPair{model, node});
  if ((node != 0) == positive) Next(pointer);
}

}  // namespace VMtext
