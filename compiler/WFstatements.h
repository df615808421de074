// The statements of a task body and the operand readers shared with the
// update statements: blocks, model statements, assignments, control
// statements, calls, pragmas, conditions and FROM ... SELECT selections with
// their link patterns. Each form emits its records into the code table.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/WFlexer.h"

namespace WFstatements {

// Block kinds.
constexpr int32_t kMainBlock = 0;
constexpr int32_t kNestedBlock = 1;
constexpr int32_t kExceptBlock = 2;

// One operand as a record's kind and operand, with the token code it came
// from; for NAME(x IN c) also the name space class.
struct Operand {
  int32_t kind = 0xFFFF;
  int32_t operand = -1;
  int32_t code = 0;
  int32_t spaceKind = 0;
  int32_t spaceOperand = -1;
  WFlexer::TokenRecord token;
};

// A statement sequence up to END, ELSIF, ELSE, ENDIF, ENDFOR, UNTIL or
// ENDWHILE (pushed back) or the end of the source.
void Block(int32_t kind);

// Operand readers: each takes its first token t (already read) and reports
// error 3 with the expected kind when t begins no such operand. False after
// an error.
bool ClassOperand(const WFlexer::TokenRecord& t, Operand& o);
bool NodeOperand(const WFlexer::TokenRecord& t, Operand& o);
bool LinkEnd(const WFlexer::TokenRecord& t, Operand& o);
bool LinkClass(const WFlexer::TokenRecord& t, Operand& o);
// Text: "$" variable, string, or NAME ( node [IN class] ).
bool TextOperand(const WFlexer::TokenRecord& t, Operand& o);
bool ModelOperand(const WFlexer::TokenRecord& t, Operand& o, bool databaseToo);
bool DatabaseOperand(const WFlexer::TokenRecord& t, Operand& o);
// The same, reading their first token.
bool ReadClass(Operand& o);
bool ReadNode(Operand& o);
bool ReadText(Operand& o);
bool ReadModel(Operand& o, bool databaseToo);
bool ReadDatabase(Operand& o);
// Reads a database operand and emits opcode with it.
bool DatabaseRecord(int32_t opcode);
// Can t begin a class operand?
bool StartsClass(const WFlexer::TokenRecord& t);

// tail.linkclass.qualifier.head: opcode with the link class, TAIL, HEAD,
// QUALIFIER. parts receives tail, link class, qualifier and head.
bool LinkSpec(int32_t opcode, Operand* parts = nullptr);
bool LinkSpecFrom(const WFlexer::TokenRecord& first, int32_t opcode, Operand* parts = nullptr);
// opcode with the text's kind and operand, and NAMESPACE after NAME(x IN c).
void EmitText(int32_t opcode, const Operand& text);
// A variable occurrence: joins the task's used list; any symbol the task
// does not declare gives error 13.
bool MarkUsed(const WFlexer::TokenRecord& t);
// Reads a variable of the kind into t and marks it used; error 3 with the
// kind when the token is none.
bool ReadVariable(WFlexer::TokenRecord& t, int32_t kind);

// Conditions joined by AND and OR up to the token that ends them (pushed
// back); their JUMPs go to the false list, OR's jumps to the true list.
bool Conditions(std::vector<int32_t>& falseList, std::vector<int32_t>& trueList);
bool Condition(bool negated);

// FROM @db TO target SELECT ... {SELECT ...}.
bool Select();

}  // namespace WFstatements
