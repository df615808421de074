// The parser's shared state and helpers, seen by the modules that make up
// the parser (WFcompiler, WFstatements, WFupdate) and by their tests.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/WFlexer.h"
#include "compiler/WFsymbol.h"
#include "compiler/WFtokens.h"
#include "vm/code/Opcodes.h"

namespace WFcompiler {

// Deepest nesting of blocks and parenthesised expressions; deeper sources
// are refused (error 36) instead of exhausting the stack.
constexpr int32_t kMaxNesting = 200;

struct DeclaredVariable {
  int32_t symbol = -1;
  WFlexer::TokenRecord token;  // where it was declared
  bool parameter = false;
};

struct ForwardTask {
  int32_t symbol = -1;
  WFlexer::TokenRecord token;
};

// Everything one compile changes; reset at every compile start.
struct ParserState {
  int32_t nesting = 0;        // 1 while the main module's body is parsed, 2 inside an import
  bool importShown = false;   // an imported source with errors was handed to the hook
  bool mainModule = true;     // the declarations belong to the main module
  int32_t taskNumber = 0;     // TASK and FORWARD declarations so far
  bool clientTask = false;
  int32_t task = -1;          // the current task's symbol
  std::vector<DeclaredVariable> declared;
  std::array<int32_t, WFsymbol::kSize> usedInTask{};  // task number that used the symbol
  std::vector<ForwardTask> forwards;
  std::vector<std::vector<int32_t>*> exitLists;  // innermost FOREACH last
  bool debugOn = false;       // the debug pragma
  bool profileOn = false;
  uint32_t debugStack = 0;    // saved debug bits, one per module level
  int32_t debugDepth = 0;
  bool conditionalBlock = false;
  int32_t depth = 0;          // nesting guard
};

ParserState& Parser();
void ResetParser();

// The compile switches of the current compile.
bool IncludeDebug();
bool SkipDebug();
// Debugging: the include-debug switch or the debug pragma is on.
bool Debugging();
// DEBUG LINE records for the lines passed (force: and the current one),
// preceded by DEBUG TIME while profiling.
void Lines(bool force);
// Where control enters or comes back to a loop or a branch: the lines
// passed before it, then a record of its own line (the statement's first
// line), so that the lines before the statement are reported once, outside
// it, and every pass reports the statement's own line. Answers the index of
// that record, 0 when not debugging.
int32_t OwnLine(int32_t line);

// A meta word after "\" (declaration or statement level).
void MetaWord(const WFlexer::TokenRecord& backslash);

// Enters a name (error 36 when the table is full: -1).
int32_t EnterSymbol(std::string_view name, int32_t code);

// Nesting guard: false (error 36 reported) when too deep.
bool Deeper();
void Shallower();

// Token reading and the token tests the parser modules share.
inline bool Next(WFlexer::TokenRecord& t) { return WFlexer::NextToken(t); }
// The next token must be code (error 3 reported otherwise).
inline bool Expect(int32_t code) {
  WFlexer::TokenRecord t;
  return WFlexer::Expect(t, code);
}
// A variable of the kind ("%", "`", "$" or "@"), not the end of the source.
inline bool IsVar(const WFlexer::TokenRecord& t, int32_t kind) {
  return t.code == kind && t.klass != WFtokens::kEndClass;
}
// A variable of any kind.
inline bool IsVariable(const WFlexer::TokenRecord& t) {
  return t.code >= WFtokens::kTextVar && t.code <= WFtokens::kDatabaseVar &&
         t.klass != WFtokens::kEndClass;
}
// An identifier the symbol table does not know yet.
inline bool IsUnknownName(const WFlexer::TokenRecord& t) {
  return t.klass == WFtokens::kUnknownClass && t.code == WFtokens::kIdentifier;
}

// operand {(a | b) operand}, left to right: reads each operand with
// operand() and after each one but the first calls apply with the operator
// token before it; the first token that is neither operator is pushed back.
// False as soon as an operand fails.
template <typename ReadOperand, typename Apply>
bool OperatorChain(int32_t a, int32_t b, ReadOperand operand, Apply apply) {
  if (!operand()) return false;
  for (;;) {
    WFlexer::TokenRecord t;
    Next(t);
    if (!t.Is(a) && !t.Is(b)) {
      WFlexer::PushBack();
      return true;
    }
    if (!operand()) return false;
    apply(t);
  }
}

}  // namespace WFcompiler

namespace WFcompiler {

// Record codes: the one opcode table shared with the virtual machine.
namespace op = ::Opcodes;

}  // namespace WFcompiler
