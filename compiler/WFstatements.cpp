/*
 * Compiles statements, conditions and database selections straight into code table records while
 * reading tokens, without building a tree. Block takes a statement's first token and calls the
 * matching routine, which reads its operands into Operand values and emits them in the order the
 * records need, often not the order of the source. Jumps go into lists of record indexes and get
 * their distance when the place they lead to is known. A routine answers false after an error has
 * been reported, and Block goes on at the next semicolon. The scanner's pushed-back token, the
 * code table and the parser state are shared throughout.
 */
#include "compiler/WFstatements.h"

#include <algorithm>
#include <string>

#include "compiler/WFcompilerInt.h"
#include "compiler/WFerrors.h"
#include "compiler/WFlibrary.h"
#include "compiler/WFstrings.h"
#include "compiler/WFsymbol.h"
#include "compiler/WFtokens.h"
#include "compiler/WFupdate.h"

namespace WFstatements {

using namespace WFtokens;
using WFcompiler::Expect;
using WFcompiler::IsUnknownName;
using WFcompiler::IsVar;
using WFcompiler::IsVariable;
using WFcompiler::Next;
using WFcompiler::Parser;
using WFlexer::TokenRecord;
using WFlibrary::Emit;
namespace op = WFcompiler::op;

namespace {

constexpr int32_t kMaxPatternList = 10;  // entries per list of one link pattern

bool IsSystemName(const TokenRecord& t) {
  return t.klass == kNameClass && t.code >= kFirstSystemName && t.code <= kLastSystemName;
}
// A name not seen before counts as a class name too, so a program can mention classes without
// declaring them; ClassOperand enters it into the symbol table.
bool IsClassName(const TokenRecord& t) {
  return IsUnknownName(t) || (t.klass == kNameClass && t.code == kClassName) || IsSystemName(t);
}
bool IsString(const TokenRecord& t) { return t.code == kString && t.klass == kNameClass; }
bool IsSemicolon(const TokenRecord& t) { return t.Is(kSemicolon); }

void SkipToSemicolon() {
  TokenRecord t;
  while (Next(t) && !IsSemicolon(t)) {
  }
  WFlexer::PushBack();
}

Operand Make(int32_t kind, int32_t operand, int32_t code, const TokenRecord& t) {
  Operand o;
  o.kind = kind;
  o.operand = operand;
  o.code = code;
  o.token = t;
  return o;
}

// A variable's token as its operand, marked used.
bool VariableOperand(const TokenRecord& t, Operand& o) {
  if (!MarkUsed(t)) return false;
  o = Make(t.code, t.value, t.code, t);
  return true;
}

// The relation word after HAS as the opcode of the test on a node, or
// (ofBase) on a collector's base: PARENT, CHILD, ANCESTOR, DESCENDANT or
// BASE; 0 (error 34 reported) for any other word.
int32_t HasRelation(const TokenRecord& r, bool ofBase) {
  struct {
    int32_t word, node, base;
  } static const relations[] = {
      {kParent, op::kNodeHasParent, op::kBaseHasParent},
      {kChild, op::kNodeHasChild, op::kBaseHasChild},
      {kAncestor, op::kNodeHasAncestor, op::kBaseHasAncestor},
      {kDescendant, op::kNodeHasDescendant, op::kBaseHasDescendant},
      {kBase, op::kNodeHasBase, op::kBaseHasBase}};
  for (const auto& relation : relations) {
    if (r.Is(relation.word)) return ofBase ? relation.base : relation.node;
  }
  WFlexer::ErrorAt(r, 34, 0);
  return 0;
}

// A qualified name: the class name and the database variable's name.
bool Qualified(const TokenRecord& name, const TokenRecord& database, Operand& o) {
  if (!MarkUsed(database)) return false;
  std::string text(name.Name());
  text += database.Name();
  // Looking the joined name up first lets the same class and database pair share one symbol
  // however often it is written.
  WFsymbol::Found f = WFsymbol::LookupInScope(text, WFsymbol::CurrentScope());
  int32_t symbol = f.found ? f.index : WFcompiler::EnterSymbol(text, kQualifiedName);
  if (symbol < 0) return false;
  o = Make(kQualifiedName, symbol, kQualifiedName, name);
  return true;
}

}  // namespace

bool StartsClass(const TokenRecord& t) { return IsClassName(t) || IsVar(t, kClassVar); }

// Accepts a variable when its symbol still has the token's code and its value is the number of the
// task being compiled, which is how a variable is tied to its task; otherwise error 13 is
// reported. The test for a negative value comes first because it guards the symbol lookups. String
// literals pass unmarked, so callers may hand over either.
bool MarkUsed(const TokenRecord& t) {
  if (IsString(t)) return true;
  WFcompiler::ParserState& p = Parser();
  if (t.value >= 0 && IsVariable(t) && WFsymbol::Code(t.value) == t.code &&
      WFsymbol::GetValue(t.value) == p.taskNumber) {
    p.usedInTask[t.value] = p.taskNumber;
    return true;
  }
  WFlexer::ErrorAt(t, 13, 0);
  return false;
}

bool ReadVariable(TokenRecord& t, int32_t kind) {
  Next(t);
  if (!IsVar(t, kind)) {
    WFlexer::ErrorAt(t, 3, kind);
    return false;
  }
  return MarkUsed(t);
}

// Makes the operand for a class position. An unknown name is entered as a class name here and is
// known from then on. The kind becomes kClassName for system names as well, but code keeps the
// token's own code: Pattern needs it to recognise kHasSubclass.
bool ClassOperand(const TokenRecord& t, Operand& o) {
  if (IsUnknownName(t)) {
    int32_t symbol = WFcompiler::EnterSymbol(t.Name(), kClassName);
    if (symbol < 0) return false;
    o = Make(kClassName, symbol, kClassName, t);
    return true;
  }
  if (IsClassName(t)) {
    o = Make(kClassName, t.value, t.code, t);
    return true;
  }
  if (IsVar(t, kClassVar)) return VariableOperand(t, o);
  WFlexer::ErrorAt(t, 3, kClassName);
  return false;
}

// A node is either a class variable on its own or a class name directly followed by a database
// variable, which Qualified joins into one symbol. A class name alone is refused, unlike in
// LinkEnd.
bool NodeOperand(const TokenRecord& t, Operand& o) {
  if (IsVar(t, kClassVar)) return VariableOperand(t, o);
  if (IsClassName(t)) {
    TokenRecord database;
    Next(database);
    if (!IsVar(database, kDatabaseVar)) {
      WFlexer::ErrorAt(database, 3, kQualifiedName);
      return false;
    }
    return Qualified(t, database, o);
  }
  WFlexer::ErrorAt(t, 3, kClassVar);
  return false;
}

bool LinkEnd(const TokenRecord& t, Operand& o) {
  if (IsClassName(t)) {
    TokenRecord database;
    // One token of lookahead decides between a qualified name and a plain class name. ClassOperand
    // below reads no further token for a name, so the pushed-back one is what the caller reads
    // next.
    Next(database);
    if (IsVar(database, kDatabaseVar)) return Qualified(t, database, o);
    WFlexer::PushBack();
  }
  return ClassOperand(t, o);
}

bool LinkClass(const TokenRecord& t, Operand& o) {
  if (!t.Is(kInverse)) return ClassOperand(t, o);
  if (!Expect(kOpenParen)) return false;
  Operand c;
  if (!ReadClass(c) || !Expect(kCloseParen)) return false;
  o = Make(c.kind == kClassVar ? kInverseVar : kInverseName, c.operand, c.code, t);
  return true;
}

// Reads a text variable, a string literal, NAME(node) or NAME(node IN space). The last form needs
// two symbols, so its kind is kNamespace and the space travels in spaceKind and spaceOperand until
// EmitText writes it as a second record. Emitting such an operand with Emit alone would lose the
// space.
bool TextOperand(const TokenRecord& t, Operand& o) {
  if (IsVar(t, kTextVar)) return VariableOperand(t, o);
  if (IsString(t)) {
    o = Make(kString, t.value, kString, t);
    return true;
  }
  if (t.Is(kName)) {
    Operand node;
    if (!Expect(kOpenParen) || !ReadNode(node)) return false;
    TokenRecord n;
    Next(n);
    if (n.Is(kIn)) {
      Operand space;
      if (!ReadClass(space) || !Expect(kCloseParen)) return false;
      o = Make(kNamespace, node.operand, kName, t);
      o.spaceKind = space.kind;
      o.spaceOperand = space.operand;
      return true;
    }
    if (!n.Is(kCloseParen)) {
      WFlexer::ErrorAt(n, 3, kCloseParen);
      return false;
    }
    o = Make(kName, node.operand, kName, t);
    return true;
  }
  WFlexer::ErrorAt(t, 3, kString);
  return false;
}

bool ModelOperand(const TokenRecord& t, Operand& o, bool databaseToo) {
  if (IsVar(t, kModelVar) || (databaseToo && IsVar(t, kDatabaseVar))) {
    return VariableOperand(t, o);
  }
  WFlexer::ErrorAt(t, 3, kModelVar);
  return false;
}

bool DatabaseOperand(const TokenRecord& t, Operand& o) {
  if (IsVar(t, kDatabaseVar)) return VariableOperand(t, o);
  WFlexer::ErrorAt(t, 3, kDatabaseVar);
  return false;
}

// The Read routines fetch the next token themselves; the Operand routines above start from one the
// caller has already read, which lets it look at the token before choosing.
bool ReadClass(Operand& o) {
  TokenRecord t;
  Next(t);
  return ClassOperand(t, o);
}
bool ReadNode(Operand& o) {
  TokenRecord t;
  Next(t);
  return NodeOperand(t, o);
}
bool ReadText(Operand& o) {
  TokenRecord t;
  Next(t);
  return TextOperand(t, o);
}
bool ReadModel(Operand& o, bool databaseToo) {
  TokenRecord t;
  Next(t);
  return ModelOperand(t, o, databaseToo);
}
bool ReadDatabase(Operand& o) {
  TokenRecord t;
  Next(t);
  return DatabaseOperand(t, o);
}
bool DatabaseRecord(int32_t opcode) {
  Operand database;
  if (!ReadDatabase(database)) return false;
  Emit(opcode, kDatabaseVar, database.operand);
  return true;
}

void EmitText(int32_t opcode, const Operand& text) {
  Emit(opcode, text.kind, text.operand);
  if (text.kind == kNamespace) Emit(op::kNamespace, text.spaceKind, text.spaceOperand);
}

namespace {

// link class . qualifier . head, after the tail and its ".".
bool LinkRest(Operand parts[4]) {
  // parts holds tail, link class, qualifier and head at 0 to 3, the order of the source.
  TokenRecord t;
  Next(t);
  if (!LinkClass(t, parts[1]) || !Expect(kDot)) return false;
  Next(t);
  if (!ClassOperand(t, parts[2]) || !Expect(kDot)) return false;
  Next(t);
  return LinkEnd(t, parts[3]);
}

// tail . link class . qualifier . head, from the tail's token on.
bool LinkParts(const TokenRecord& first, Operand parts[4]) {
  return LinkEnd(first, parts[0]) && Expect(kDot) && LinkRest(parts);
}

// Writes four consecutive records in the order link class, tail, head, qualifier. The peephole
// step recognises a pushed link by this run of four.
void EmitLink(int32_t opcode, const Operand parts[4]) {
  Emit(opcode, parts[1].kind, parts[1].operand);
  Emit(op::kTail, parts[0].kind, parts[0].operand);
  Emit(op::kHead, parts[3].kind, parts[3].operand);
  Emit(op::kQualifier, parts[2].kind, parts[2].operand);
}

}  // namespace

bool LinkSpecFrom(const TokenRecord& first, int32_t opcode, Operand* parts) {
  Operand local[4];
  Operand* p = parts != nullptr ? parts : local;
  if (!LinkParts(first, p)) return false;
  EmitLink(opcode, p);
  return true;
}

bool LinkSpec(int32_t opcode, Operand* parts) {
  TokenRecord t;
  Next(t);
  return LinkSpecFrom(t, opcode, parts);
}

// ---- Expressions (the scanner is in expression mode) ----

namespace {

bool Expression();

// "( %v )" after NODECLASS, INVERSE, BASE or MODEL: pushes the node variable.
bool PushClassArgument() {
  TokenRecord v;
  if (!Expect(kOpenParen) || !ReadVariable(v, kClassVar) || !Expect(kCloseParen)) return false;
  Emit(op::kPush, kClassVar, v.value);
  return true;
}

// Emits an operand of an expression as pushes, with a function after its argument: NODECLASS(%v)
// gives PUSH %v, then GET CLASS. NIL, parentheses, model variables, links and nodes are the other
// forms.
bool Factor() {
  TokenRecord t;
  Next(t);
  if (t.Is(kNodeclass) || t.Is(kInverse) || t.Is(kBase)) {
    if (!PushClassArgument()) return false;
    Emit(t.Is(kNodeclass) ? op::kGetClass : t.Is(kInverse) ? op::kGetInverse : op::kGetBase,
         kNil, -1);
    return true;
  }
  if (t.Is(kNil)) {
    Emit(op::kPush, kNil, -1);
    return true;
  }
  if (t.Is(kOpenParen)) {
    // Shallower must follow a successful Deeper whether or not the inner expression could be read,
    // so the result is kept first.
    if (!WFcompiler::Deeper()) return false;
    bool ok = Expression() && Expect(kCloseParen);
    WFcompiler::Shallower();
    return ok;
  }
  if (IsVar(t, kModelVar)) {
    if (!MarkUsed(t)) return false;
    Emit(op::kPush, kModelVar, t.value);
    return true;
  }
  if (StartsClass(t)) {
    Operand parts[4];
    if (!LinkEnd(t, parts[0])) return false;
    TokenRecord n;
    // LinkEnd may have pushed back the token it looked ahead at; Next then delivers that same
    // token again. A dot makes this the tail of a link, anything else ends a single node, for
    // which a class name without a database is not enough.
    Next(n);
    if (n.Is(kDot)) {
      if (!LinkRest(parts)) return false;
      EmitLink(op::kPushLink, parts);
      return true;
    }
    if (parts[0].kind != kClassVar && parts[0].kind != kQualifiedName) {
      WFlexer::ErrorAt(n, 3, kQualifiedName);
      return false;
    }
    WFlexer::PushBack();
    Emit(op::kPush, parts[0].kind, parts[0].operand);
    return true;
  }
  WFlexer::ErrorAt(t, 3, kModelVar);
  return false;
}

// Reads factors joined by times or slash. Because Expression takes terms as its operands, these
// bind tighter than plus and minus: g + h * k pushes g, h and k, then emits the intersection and
// UNITE.
bool Term() {
  return WFcompiler::OperatorChain(kTimes, kSlash, Factor, [](const TokenRecord& t) {
    Emit(t.Is(kTimes) ? op::kIntersect : op::kSymmetricalDifference, 0, -1);
  });
}

bool Expression() {
  return WFcompiler::OperatorChain(kPlus, kMinus, Term, [](const TokenRecord& t) {
    Emit(t.Is(kPlus) ? op::kUnite : op::kDifference, 0, -1);
  });
}

// ---- Statements ----

bool Locked(const TokenRecord& t) {
  // Foreach locks the variable it runs over; while that holds, assigning an expression to it or
  // passing it as an OUT argument gets error 46. True means refused and already reported.
  if (WFsymbol::IsFree(t.value)) return false;
  WFlexer::ErrorAt(t, 46, 0);
  return true;
}

bool Assignment(const TokenRecord& target) {
  if (!MarkUsed(target)) return false;
  if (!Expect(kBecomes)) return false;
  if (IsVar(target, kDatabaseVar)) {
    if (!Expect(kModel) || !PushClassArgument()) return false;
    Emit(op::kGetModel, kNil, -1);
    Emit(op::kAssign, kDatabaseVar, target.value);
    return true;
  }
  if (Locked(target)) return false;
  // An expression broken off by an error leaves its start behind, and Emit sets a start only when
  // it is 0. Without the reset the peephole step would measure from the old place.
  WFlibrary::Table().expressionStart = 0;
  if (!Expression()) return false;
  Emit(op::kAssign, target.code, target.value);
  return true;
}

bool TextAssignment(const TokenRecord& target) {
  if (!MarkUsed(target) || Locked(target) || !Expect(kBecomes)) return false;
  TokenRecord t;
  Next(t);
  if (!IsVar(t, kTextVar) && !IsString(t) && !t.Is(kName)) {
    WFlexer::ErrorAt(t, 3, kTextVar);
    return false;
  }
  Operand text;
  if (!TextOperand(t, text)) return false;
  EmitText(op::kPushText, text);
  // The first text is pushed and each later one appended: t := a + b + c gives PUSH TEXT a, APPEND
  // TEXT b, APPEND TEXT c, ASSIGN TEXT t. The first token that is not a plus goes back to the
  // scanner.
  for (;;) {
    Next(t);
    if (!t.Is(kPlus)) {
      WFlexer::PushBack();
      break;
    }
    if (!ReadText(text)) return false;
    EmitText(op::kAppendText, text);
  }
  Emit(op::kAssignText, kTextVar, target.value);
  return true;
}

// The mode must be on before the statement reads its next token, since := is one token in this
// mode. It is switched off after a failed statement too, or the tokens that follow would be
// scanned by the wrong rules.
bool WithExpressionMode(bool (*statement)(const TokenRecord&), const TokenRecord& t) {
  WFlexer::SetExpressionMode(true);
  bool ok = statement(t);
  WFlexer::SetExpressionMode(false);
  return ok;
}

// CLOSE takes a database and an optional IN database; CREATE and OPEN take a name and end with AS
// database. IN before AS is accepted for OPEN; after CREATE it fails the AS test with error 3.
bool ModelStatement(const TokenRecord& word) {
  Operand text;
  TokenRecord t;
  if (word.Is(kClose)) {
    if (!DatabaseRecord(op::kClose)) return false;
    Next(t);
    if (!t.Is(kIn)) {
      WFlexer::PushBack();
      return true;
    }
    return DatabaseRecord(op::kIn);
  }
  WFcompiler::Lines(true);
  if (!ReadText(text)) return false;
  EmitText(word.Is(kCreate) ? op::kCreate : op::kOpen, text);
  Next(t);
  if (word.Is(kOpen) && t.Is(kIn)) {
    if (!DatabaseRecord(op::kIn)) return false;
    Next(t);
  }
  if (!t.Is(kAs)) {
    WFlexer::ErrorAt(t, 3, kAs);
    return false;
  }
  return DatabaseRecord(op::kAs);
}

// One argument per parameter record of the callee, read from its header
// (an instruction slot, or a data slot for FORWARD and imported tasks).
bool Arguments(int32_t header) {
  const WFlibrary::CodeTable& table = WFlibrary::Table();
  // The header may lie in either part of the table, so the walk stops at the end of the part it is
  // in. With a header of 0 no parameters are read, and an argument then counts as one too many.
  int32_t limit = header >= WFlibrary::kFirstDataSlot ? table.nextData - 1 : table.count;
  for (int32_t i = header + 1; header > 0 && i <= limit; ++i) {
    WFlibrary::Slot parameter = WFlibrary::ReadSlot(i);
    if (parameter.opcode != op::kParamIn && parameter.opcode != op::kParamOut) break;
    TokenRecord t;
    Next(t);
    Operand o;
    bool ok;
    switch (parameter.kind) {
      case kDatabaseVar: ok = DatabaseOperand(t, o); break;
      case kModelVar: ok = ModelOperand(t, o, false); break;
      case kTextVar: ok = TextOperand(t, o); break;
      case kClassVar: ok = NodeOperand(t, o); break;
      default:
        WFlexer::ErrorAt(t, 3, parameter.kind);
        return false;
    }
    if (!ok) return false;
    if (parameter.opcode == op::kParamOut && IsVariable(t) && Locked(t)) return false;
    if (parameter.kind == kTextVar) {
      EmitText(parameter.opcode, o);
    } else {
      Emit(parameter.opcode, o.kind, o.operand);
    }
  }
  TokenRecord t;
  Next(t);
  // A token that could begin another argument is reported as error 24; anything else belongs to
  // what follows the call.
  if (IsVariable(t) || IsString(t) || IsClassName(t) || t.Is(kName)) {
    WFlexer::ErrorAt(t, 24, 0);
    return false;
  }
  WFlexer::PushBack();
  return true;
}

bool InternalCall(const TokenRecord& task) {
  WFcompiler::Lines(true);
  Emit(op::kInternalCall, kTaskName, task.value);
  return Arguments(WFsymbol::GetValue(task.value));
}

bool ExternalCall(const TokenRecord& module) {
  // Outside the main module the statement is skipped and emits nothing; PopCodeTable keeps just
  // the task headers of an imported table.
  if (!Parser().mainModule) {
    SkipToSemicolon();
    return true;
  }
  if (!Expect(kDot)) return false;
  TokenRecord task;
  if (!WFlexer::ExpectInScope(task, module.value, kTaskName)) {
    WFlexer::ErrorAt(task, 3, kTaskName);
    return false;
  }
  WFcompiler::Lines(true);
  // One call takes two records of the same opcode, module first and task second, before the
  // argument records.
  Emit(op::kExternalCall, kModuleName, module.value);
  Emit(op::kExternalCall, kTaskName, task.value);
  return Arguments(WFsymbol::GetValue(task.value));
}

// RAISE: the exception number must be a whole number from -32768 to -1.
bool WholeNegative(std::string_view text) {
  // A minus sign and at most five digits: the length limit keeps value at 99999 or less before the
  // range test. -1 and -32768 pass, -0 and -32769 do not.
  if (text.size() < 2 || text.size() > 6 || text[0] != '-') return false;
  int32_t value = 0;
  for (size_t i = 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return value >= 1 && value <= 32768;
}

bool Raise() {
  TokenRecord t;
  Next(t);
  int32_t literal;
  if (t.code == kNumber && t.klass == kNameClass && WholeNegative(WFstrings::Get(t.value))) {
    literal = t.value;
  } else if (t.klass == kExceptionClass) {
    // A named exception stands for the class number minus its code, so code kExceptionClass + 3
    // gives the literal -3.
    literal = WFstrings::Add(std::to_string(kExceptionClass - t.code));
  } else {
    WFlexer::ErrorAt(t, 31, 0);
    return false;
  }
  Emit(op::kRaise, kNumber, literal);
  // Variables and strings after the number follow one by one, without separators, each as a
  // further RAISE record, until a semicolon or a token of kEndClass.
  for (;;) {
    Next(t);
    if (IsSemicolon(t) || t.klass == kEndClass) {
      WFlexer::PushBack();
      return true;
    }
    if (IsVariable(t)) {
      if (!MarkUsed(t)) return false;
    } else if (!IsString(t)) {
      WFlexer::ErrorAt(t, 41, 0);
      return false;
    }
    Emit(op::kRaise, t.code, t.value);
  }
}

// Leaves the innermost FOREACH: the jump joins that loop's exit list and Foreach sets its
// distance. WHILE and REPEAT keep no exit list, so an EXIT inside one of them ends the FOREACH
// around it.
bool Exit(const TokenRecord& word) {
  WFcompiler::Lines(false);
  WFcompiler::ParserState& p = Parser();
  if (p.exitLists.empty()) {
    WFlexer::ErrorAt(word, WFerrors::kExitOutsideForeach, 0);
    return false;
  }
  int32_t jump = Emit(op::kExit, 0, -1);
  if (jump > 0) p.exitLists.back()->push_back(jump);
  return true;
}

bool Pragma() {
  TokenRecord w, v;
  Next(w);
  if (w.klass != kPragmaClass) {
    WFlexer::ErrorAt(w, 19, 0);
    return false;
  }
  WFcompiler::ParserState& p = Parser();
  switch (w.code) {
    case kPush: Emit(op::kPragmaPush, 0, -1); return true;
    case kPop: Emit(op::kPragmaPop, 0, -1); return true;
    case kUnreferenced:
      Next(v);
      if (!IsVariable(v)) {
        WFlexer::ErrorAt(v, 3, kIdentifier);
        return false;
      }
      return MarkUsed(v);
    case kDebug:
      if (WFcompiler::SkipDebug()) {
        SkipToSemicolon();
        return true;
      }
      Next(v);
      if (IsVariable(v) || IsString(v)) {
        if (!MarkUsed(v)) return false;
        WFcompiler::Lines(true);
        Emit(op::kDebugSymbol, v.code, v.value);
      } else if (v.Is(kOn) || v.Is(kProfile)) {
        Emit(op::kPragmaDebug, 1, -1);
        p.debugOn = true;
        if (v.Is(kProfile)) p.profileOn = true;
        WFlibrary::MarkLine(WFlexer::CurrentLine());
      } else if (v.Is(kOff)) {
        Emit(op::kPragmaDebug, 0, -1);
        p.debugOn = false;
        p.profileOn = false;
      } else if (v.Is(kTime)) {
        Emit(op::kDebugTime, kNil, -1);
      } else {
        WFlexer::ErrorAt(v, 39, 0);
        return false;
      }
      return true;
    case kInheritancePragma:
    case kTransitivity:
    case kSanctionMechanism:
    case kChecking:
    case kFastlink:
    case kSoundAs: {
      Next(v);
      int32_t value;
      if (v.Is(kOn)) {
        value = 1;
      } else if (v.Is(kOff)) {
        value = 0;
      } else if (v.Is(kRelaxed)) {
        if (w.code != kSanctionMechanism) {
          WFlexer::ErrorAt(v, 19, 0);
          return false;
        }
        value = 2;
      } else {
        WFlexer::ErrorAt(v, 20, 0);
        return false;
      }
      int32_t opcode = w.code == kInheritancePragma ? op::kPragmaInheritance
                       : w.code == kTransitivity    ? op::kPragmaTransitivity
                       : w.code == kSanctionMechanism ? op::kPragmaSanctionmechanism
                       : w.code == kChecking         ? op::kPragmaChecking
                       : w.code == kFastlink         ? op::kPragmaFastlink
                                                     : op::kPragmaSoundas;
      Emit(opcode, value, -1);
      return true;
    }
    default:
      WFlexer::ErrorAt(w, 19, 0);
      return false;
  }
}

// ---- Control statements ----

// With debug information every condition is preceded by a line record of
// its own line, and each branch carries the line records of its own lines,
// so that no line is reported in a branch that does not run it.
bool If() {
  std::vector<int32_t> endList;
  WFcompiler::OwnLine(WFlexer::CurrentLine());
  for (;;) {
    // Both lists are new for each condition. The false jumps lead to the next ELSIF, ELSE or
    // ENDIF, the true jumps from an OR to the start of the branch.
    std::vector<int32_t> falseList, trueList;
    if (!Conditions(falseList, trueList) || !Expect(kThen)) return false;
    WFlibrary::FixJumps(trueList);
    Block(kNestedBlock);
    WFcompiler::Lines(false);
    // This jump must be emitted before falseList is fixed, so that a false condition lands behind
    // it. When no ELSIF or ELSE follows, it just leads to the next record.
    int32_t jump = Emit(op::kJump, 0, -1);
    if (jump > 0) endList.push_back(jump);
    WFlibrary::FixJumps(falseList);
    TokenRecord t;
    Next(t);
    if (t.Is(kElsif)) {
      WFcompiler::OwnLine(WFlexer::CurrentLine());
      continue;
    }
    if (t.Is(kElse)) {
      Block(kNestedBlock);
      WFcompiler::Lines(false);
      Next(t);
    }
    if (!t.Is(kEndif)) {
      WFlexer::ErrorAt(t, 3, kEndif);
      return false;
    }
    WFlibrary::FixJumps(endList);
    return true;
  }
}

// With debug information the loop starts at a line record of the WHILE's
// own line, so every test of the condition reports it; the lines before the
// loop are recorded once, before it, and the body's lines inside the body.
bool While() {
  const int32_t own = WFcompiler::OwnLine(WFlexer::CurrentLine());
  const int32_t start = own > 0 ? own : WFlibrary::Count() + 1;
  std::vector<int32_t> falseList, trueList;
  if (!Conditions(falseList, trueList) || !Expect(kDo)) return false;
  WFlibrary::FixJumps(trueList);
  Block(kNestedBlock);
  WFcompiler::Lines(false);
  // A start at 10 with a one-record test, its JUMP at 11 and a body in 12 to 14 puts the back jump
  // at 15 with 32005; the false jump at 11 gets 5 and leads to 16. Fixing falseList before this
  // line would send a false condition into the back jump and round again.
  WFlibrary::EmitBackJump(start, op::kJump);
  WFlibrary::FixJumps(falseList);
  return Expect(kEndwhile);
}

// With debug information the loop starts at a line record of the REPEAT's
// own line and the condition at one of the UNTIL's line.
bool Repeat() {
  const int32_t own = WFcompiler::OwnLine(WFlexer::CurrentLine());
  const int32_t start = own > 0 ? own : WFlibrary::Count() + 1;
  Block(kNestedBlock);
  std::vector<int32_t> falseList, exitList;
  if (!Expect(kUntil)) return false;
  WFcompiler::OwnLine(WFlexer::CurrentLine());
  if (!Conditions(falseList, exitList) || !Expect(kSemicolon)) return false;
  // False leads back to the start, true goes on at the record after the last JUMP. The semicolon
  // has already been read here, which is why Block does not expect one.
  for (int32_t jump : falseList) WFlibrary::SetJump(jump, start);
  WFlibrary::FixJumps(exitList);
  return true;
}

// With debug information the lines before the loop are recorded before it,
// and NEXT goes back to a line record of the FOREACH's own line after the
// loop's JUMP.
bool Foreach() {
  // The line is noted before further tokens are read, because its own record is written only after
  // the loop's head.
  const int32_t line = WFlexer::CurrentLine();
  WFcompiler::Lines(false);
  TokenRecord word, v;
  Next(word);
  Operand set;
  int32_t next;
  if (word.Is(kNode) || word.Is(kNodeclass)) {
    if (!ReadVariable(v, kClassVar) || !Expect(kIn) || !ReadModel(set, true)) return false;
    Emit(op::kForeachNode, kClassVar, v.value);
    Emit(op::kIn, set.kind, set.operand);
    next = op::kNextNode;
  } else if (word.Is(kLink)) {
    TokenRecord a, b, c, d;
    if (!ReadVariable(a, kClassVar) || !Expect(kDot) || !ReadVariable(b, kClassVar) ||
        !Expect(kDot) || !ReadVariable(c, kClassVar) || !Expect(kDot) ||
        !ReadVariable(d, kClassVar) || !Expect(kIn) || !ReadModel(set, true)) {
      return false;
    }
    // Read as tail, link class, qualifier, head, but written with the link class first, as
    // EmitLink does.
    Emit(op::kForeachLink, kClassVar, b.value);
    Emit(op::kTail, kClassVar, a.value);
    Emit(op::kHead, kClassVar, d.value);
    Emit(op::kQualifier, kClassVar, c.value);
    Emit(op::kIn, set.kind, set.operand);
    next = op::kNextLink;
  } else if (word.Is(kParent) || word.Is(kChild) || word.Is(kAncestor) ||
             word.Is(kDescendant)) {
    int32_t first;
    if (word.Is(kParent)) {
      first = op::kForeachParent;
      next = op::kNextParent;
    } else if (word.Is(kChild)) {
      first = op::kForeachChild;
      next = op::kNextChild;
    } else {
      TokenRecord order;
      Next(order);
      bool depth = order.Is(kDepthfirst);
      // The order word may be left out; then the token belongs to what follows and breadth first
      // applies.
      if (!depth && !order.Is(kBreadthfirst)) WFlexer::PushBack();
      bool ancestor = word.Is(kAncestor);
      first = ancestor ? (depth ? op::kForeachAncestorDepthfirst : op::kForeachAncestorBreadthfirst)
                       : (depth ? op::kForeachDescendantDepthfirst : op::kForeachDescendantBreadthfirst);
      next = ancestor ? (depth ? op::kNextAncestorDepthfirst : op::kNextAncestorBreadthfirst)
                      : (depth ? op::kNextDescendantDepthfirst : op::kNextDescendantBreadthfirst);
    }
    if (!ReadVariable(v, kClassVar) || !Expect(kOf) || !ReadNode(set)) return false;
    Emit(first, kClassVar, v.value);
    Emit(op::kOf, set.kind, set.operand);
  } else if (word.Is(kWord) || word.Is(kCharacter)) {
    if (!ReadVariable(v, kTextVar) || !Expect(kIn) || !ReadText(set)) return false;
    Emit(word.Is(kWord) ? op::kForeachWord : op::kForeachChar, kTextVar, v.value);
    EmitText(op::kIn, set);
    next = word.Is(kWord) ? op::kNextWord : op::kNextChar;
  } else {
    WFlexer::ErrorAt(word, 22, 0);
    return false;
  }
  // The iterated variable may not change while the loop runs.
  int32_t locked = set.kind >= kTextVar && set.kind <= kDatabaseVar ? set.operand : -1;
  std::vector<int32_t> exitList;
  // The JUMP behind the head is the first entry of the exit list, next to those of EXIT
  // statements, and leads past the NEXT.
  int32_t jump = Emit(op::kJump, 0, -1);
  if (jump > 0) exitList.push_back(jump);
  if (!Expect(kDo)) return false;
  // Locked after DO has been read, so that a missing DO does not leave the variable locked. For a
  // literal or a qualified name there is no variable, and locked is -1.
  WFsymbol::Lock(locked);
  int32_t bodyStart = WFlibrary::Count() + 1;
  WFcompiler::OwnLine(line);
  WFcompiler::ParserState& p = Parser();
  // The list is a local, so its pointer must be taken off again before this routine returns; Block
  // gives no result, so no early return comes between.
  p.exitLists.push_back(&exitList);
  Block(kNestedBlock);
  p.exitLists.pop_back();
  WFcompiler::Lines(false);
  WFlibrary::EmitBackJump(bodyStart, next);
  WFlibrary::FixJumps(exitList);
  WFsymbol::Unlock(locked);
  return Expect(kEndfor);
}

}  // namespace

// ---- Blocks ----

void Block(int32_t kind) {
  if (!WFcompiler::Deeper()) return;
  TokenRecord t;
  for (;;) {
    WFcompiler::Lines(false);
    if (!Next(t)) break;
    if (IsSemicolon(t)) continue;
    // A word that can end some kind of block stops this one and is pushed back; the caller checks
    // whether it is the word it needs.
    if (t.Is(kEnd) || t.Is(kElsif) || t.Is(kElse) || t.Is(kEndif) || t.Is(kEndfor) ||
        t.Is(kUntil) || t.Is(kEndwhile)) {
      WFlexer::PushBack();
      break;
    }
    bool ok = true;
    bool semicolon = true;
    if (t.Is(kCreate) || t.Is(kOpen) || t.Is(kClose)) {
      ok = ModelStatement(t);
    } else if (t.Is(kUpdate)) {
      semicolon = !WFupdate::UpdateBlock();
    } else if (t.Is(kFrom)) {
      ok = Select();
    } else if (t.Is(kIf)) {
      ok = If();
    } else if (t.Is(kWhile)) {
      ok = While();
    } else if (t.Is(kRepeat)) {
      ok = Repeat();
      // Repeat reads its own semicolon when it succeeds; after an error the one the scanner
      // skipped to is still to come.
      semicolon = !ok;
    } else if (t.Is(kForeach)) {
      ok = Foreach();
    } else if (t.Is(kRaise)) {
      ok = Raise();
    } else if (t.Is(kExit)) {
      ok = Exit(t);
    } else if (t.Is(kExcept)) {
      // Report leaves the scanner alone, so a misplaced EXCEPT is noted and its block is still
      // compiled.
      if (kind == kNestedBlock) WFlexer::Report(t, 44, 0);
      if (kind == kExceptBlock) WFlexer::Report(t, 45, 0);
      Emit(op::kExcept, 0, -1);
      // The handler takes the rest of the block up to the ending word, which it pushes back for
      // the outer caller, so this loop is done.
      Block(kExceptBlock);
      break;
    } else if (IsVar(t, kTextVar)) {
      ok = WithExpressionMode(TextAssignment, t);
    } else if (IsVar(t, kClassVar) || IsVar(t, kModelVar) || IsVar(t, kDatabaseVar)) {
      ok = WithExpressionMode(Assignment, t);
    } else if (t.klass == kNameClass && t.code == kTaskName) {
      ok = InternalCall(t);
    } else if (t.klass == kNameClass && t.code == kModuleName) {
      ok = ExternalCall(t);
    } else if (t.Is(kHash)) {
      ok = Pragma();
    } else if (t.Is(kBackslash)) {
      WFcompiler::MetaWord(t);
      semicolon = false;
    } else {
      WFlexer::ErrorAt(t, 13, 0);
      semicolon = false;
    }
    (void)ok;
    // After an error the scanner skips to the next semicolon, so this reads it and the loop goes
    // on with the next statement; that is why ok can be ignored.
    if (semicolon) Expect(kSemicolon);
    WFcompiler::Lines(false);
  }
  WFcompiler::Shallower();
}

// ---- Conditions ----

bool Conditions(std::vector<int32_t>& falseList, std::vector<int32_t>& trueList) {
  // A test is followed by a JUMP that is taken when it fails, and AND simply lets the next test
  // follow. Take a AND b OR c from slot 10 with one-record tests: a 10, JUMP 11, b 12, JUMP 13,
  // the OR's JUMP 14 for trueList, c 15, JUMP 16. At the OR, 11 and 13 are set to 15 and leave
  // falseList, so the caller finds 16 alone there. AND thus binds tighter than OR.
  for (;;) {
    if (!Condition(false)) return false;
    int32_t jump = Emit(op::kJump, 0, -1);
    if (jump > 0) falseList.push_back(jump);
    TokenRecord t;
    Next(t);
    if (t.Is(kAnd)) continue;
    if (t.Is(kOr)) {
      if (!falseList.empty()) {
        jump = Emit(op::kJump, 0, -1);
        if (jump > 0) trueList.push_back(jump);
        WFlibrary::FixJumps(falseList);
      }
      continue;
    }
    WFlexer::PushBack();
    return true;
  }
}

namespace {

// Compiles the tests after EXISTS. The word that follows picks the form, and negated picks between
// two opposite opcodes, so no separate NOT record is needed.
bool Exists(bool negated) {
  TokenRecord w, t;
  Next(w);
  Operand text, space, database, model;
  if (w.Is(kNode) || w.Is(kText)) {
    bool node = w.Is(kNode);
    if (!ReadText(text)) return false;
    // Index of the record EmitText is about to add. Whether a NAMESPACE follows is known later,
    // and then the opcode at this index is changed to the foreign form.
    int32_t test = WFlibrary::Count() + 1;
    EmitText(node ? (negated ? op::kIfNotExistsNode : op::kIfExistsNode)
                  : (negated ? op::kIfNotExistsText : op::kIfExistsText),
             text);
    if (!WFupdate::StoreId()) return false;
    Next(t);
    bool foreign = t.Is(kNamespace);
    if (foreign) {
      if (!ReadClass(space)) return false;
      WFlibrary::SetOpcode(test, node ? (negated ? op::kIfNotExistsForeign : op::kIfExistsForeign)
                                      : (negated ? op::kIfNotExistsForeignText
                                                 : op::kIfExistsForeignText));
      Next(t);
    }
    if (!t.Is(kIn)) {
      WFlexer::ErrorAt(t, 3, kIn);
      return false;
    }
    if (!DatabaseRecord(op::kIn)) return false;
    // The space is read before IN, but its record goes behind that of the database.
    if (foreign) Emit(op::kNamespace, space.kind, space.operand);
    return true;
  }
  if (w.Is(kLink)) {
    Operand parts[4];
    if (!LinkSpec(negated ? op::kIfNotExistsLink : op::kIfExistsLink, parts) || !Expect(kIn)) {
      return false;
    }
    Next(t);
    if (!ModelOperand(t, model, true)) return false;
    // Against a model variable the link must consist of four class variables; a database accepts
    // names as well.
    if (model.kind == kModelVar) {
      for (const Operand& part : parts) {
        if (part.kind != kClassVar) {
          WFlexer::ErrorAt(t, 40, 0);
          return false;
        }
      }
    }
    Emit(op::kIn, model.kind, model.operand);
    return true;
  }
  if (w.Is(kRelation)) {
    return LinkSpec(negated ? op::kIfNotExistsRelation : op::kIfExistsRelation) &&
           Expect(kIn) && DatabaseRecord(op::kIn);
  }
  if (w.Is(kModel) || w.Is(kCloak) || w.Is(kSanction)) {
    // The test comes first although its database is read last.
    int32_t test = Emit(WFlibrary::kNone, WFlibrary::kNone, WFlibrary::kNone);
    int32_t opcode;
    if (w.Is(kModel)) {
      if (!ReadText(text)) return false;
      EmitText(op::kModel, text);
      if (!WFupdate::StoreDatabase()) return false;
      opcode = negated ? op::kIfNotExistsModel : op::kIfExistsModel;
    } else if (w.Is(kCloak)) {
      if (!LinkSpec(op::kLinkclass) || !WFupdate::StoreId()) return false;
      opcode = negated ? op::kIfNotExistsCloak : op::kIfExistsCloak;
    } else {
      if (!LinkSpec(op::kLinkclass) || !WFupdate::StoreLink()) return false;
      opcode = negated ? op::kIfNotExistsSanction : op::kIfExistsSanction;
    }
    if (!Expect(kIn) || !ReadDatabase(database)) return false;
    WFlibrary::SetSlot(test, opcode, kDatabaseVar, database.operand);
    return true;
  }
  WFlexer::ErrorAt(w, 22, 0);
  return false;
}

bool NodeCondition(const TokenRecord& first, bool negated) {
  Operand x, y;
  if (!NodeOperand(first, x)) return false;
  TokenRecord w, v;
  Next(w);
  if (w.Is(kIn)) {
    if (!ReadModel(y, false)) return false;
    // Both records carry the same opcode, left side first; equality below does the same.
    int32_t opcode = negated ? op::kIfNotInGraph : op::kIfInGraph;
    Emit(opcode, x.kind, x.operand);
    Emit(opcode, y.kind, y.operand);
    return true;
  }
  if (w.Is(kEquals)) {
    Next(v);
    int32_t opcode = negated ? op::kIfNotEquals : op::kIfEquals;
    if (v.Is(kNil)) {
      y = Make(kNil, -1, kNil, v);
    } else if (!NodeOperand(v, y)) {
      return false;
    }
    Emit(opcode, x.kind, x.operand);
    Emit(opcode, y.kind, y.operand);
    return true;
  }
  if (w.Is(kHas)) {
    Next(v);
    if (v.Is(kCardinality)) {
      TokenRecord c;
      Next(c);
      if (!c.Is(kOne) && !c.Is(kMany)) {
        WFlexer::ErrorAt(c, 6, 0);
        return false;
      }
      Emit(negated ? op::kIfNotCardinality : op::kIfCardinality, x.kind, x.operand);
      Emit(c.Is(kOne) ? op::kOne : op::kMany, kNil, -1);
      return true;
    }
    // BASE needs a class after it; for the other relations the class may be left out.
    if (v.Is(kBase)) {
      if (!ReadClass(y)) return false;
      Emit(negated ? op::kIfNotHas : op::kIfHas, x.kind, x.operand);
      Emit(op::kNodeHasBase, y.kind, y.operand);
      return true;
    }
    int32_t relation = HasRelation(v, false);
    if (relation == 0) return false;
    TokenRecord c;
    Next(c);
    if (StartsClass(c)) {
      if (!ClassOperand(c, y)) return false;
      Emit(negated ? op::kIfNotHas : op::kIfHas, x.kind, x.operand);
      Emit(relation, y.kind, y.operand);
    } else {
      // With no class after the relation the test is for any such node: HAS CHILD gives IF HAS
      // ANY, and NOT turns it into IF HAS NO.
      WFlexer::PushBack();
      Emit(negated ? op::kIfHasNo : op::kIfHasAny, x.kind, x.operand);
      Emit(relation, kNil, -1);
    }
    return true;
  }
  if (w.Is(kIs)) {
    Next(v);
    // Zero marks a word that is none of these. INSTANCE alone may go on with OF and a class;
    // otherwise the second record holds NIL and -1.
    int32_t what = v.Is(kQualifier)   ? op::kQualifier
                   : v.Is(kNodeclass) ? op::kNodeclass
                   : v.Is(kLinkclass) ? op::kLinkclass
                   : v.Is(kAnonymous) ? op::kAnonymous
                   : v.Is(kAbstract)  ? op::kAbstract
                   : v.Is(kInstance)  ? op::kInstance
                                      : 0;
    if (what == 0) {
      WFlexer::ErrorAt(v, 34, 0);
      return false;
    }
    y = Make(kNil, -1, kNil, v);
    if (what == op::kInstance) {
      TokenRecord of;
      Next(of);
      if (of.Is(kOf)) {
        if (!ReadClass(y)) return false;
      } else {
        WFlexer::PushBack();
      }
    }
    Emit(negated ? op::kIfNotIs : op::kIfIs, x.kind, x.operand);
    Emit(what, y.kind, y.operand);
    return true;
  }
  WFlexer::ErrorAt(w, 3, kEquals);
  return false;
}

}  // namespace

// Reads one condition. NOT is taken into the choice of opcode instead of being emitted, since each
// test has an opposite opcode. The first token selects the form, and a leading class name or class
// variable is handed to NodeCondition.
bool Condition(bool negated) {
  TokenRecord t, w, v;
  Next(t);
  if (t.Is(kNot)) {
    negated = true;
    Next(t);
  }
  Operand a, b;
  if (t.Is(kEmpty)) {
    if (!ReadModel(a, false)) return false;
    Emit(negated ? op::kIfNotEmptyModel : op::kIfEmptyModel, kModelVar, a.operand);
    return true;
  }
  if (t.Is(kExists)) return Exists(negated);
  if (IsVar(t, kModelVar)) {
    if (!MarkUsed(t)) return false;
    Next(w);
    if (!w.Is(kEquals)) {
      WFlexer::ErrorAt(w, 3, kEquals);
      return false;
    }
    Next(v);
    // Comparing with NIL gives the same record as EMPTY before the variable.
    if (v.Is(kNil)) {
      Emit(negated ? op::kIfNotEmptyModel : op::kIfEmptyModel, kModelVar, t.value);
      return true;
    }
    if (!ModelOperand(v, b, false)) return false;
    int32_t opcode = negated ? op::kIfNotEqualsGraph : op::kIfEqualsGraph;
    Emit(opcode, kModelVar, t.value);
    Emit(opcode, kModelVar, b.operand);
    return true;
  }
  if (IsVar(t, kTextVar) || IsString(t) || t.Is(kName)) {
    if (!TextOperand(t, a)) return false;
    Next(w);
    int32_t opcode;
    if (w.Is(kEquals)) {
      opcode = negated ? op::kIfNotEqualsName : op::kIfEqualsName;
    } else if (w.Is(kMatches)) {
      opcode = negated ? op::kIfNotMatchesName : op::kIfMatchesName;
    } else {
      WFlexer::ErrorAt(w, 3, kEquals);
      return false;
    }
    if (!ReadText(b)) return false;
    // Either side takes two records when it is NAME(x IN space).
    EmitText(opcode, a);
    EmitText(opcode, b);
    return true;
  }
  if (StartsClass(t)) return NodeCondition(t, negated);
  WFlexer::ErrorAt(t, 3, kExists);
  return false;
}

// ---- Selections ----

namespace {

// One part of a pattern element.
struct Part {
  int32_t kind = 2005;  // "*" unless set
  int32_t operand = -1;
  int32_t code = kStar;
  bool IsStar() const { return kind == 2005; }
  bool IsCollector() const { return kind == kCollector; }
};

Part FromOperand(const Operand& o) { return Part{o.kind, o.operand, o.code}; }

// In the where list both ends are kept, and the collector's own end is left as a star.
struct LinkElement {
  Part first, link, qualifier, last;  // fan elements use first as the other end
};

struct Condition {
  int32_t opcode, kind, operand;
  int32_t spaceKind = 0, spaceOperand = -1;  // NAME(x IN space): the space's record follows
};

// Gathers one whole pattern before Pattern emits it. Without a collector variable, hasCollector
// stays false and collector is a class, a star or an ALL or ANY part.
struct PatternState {
  int32_t selectOpcode = 0;
  bool hasCollector = false;
  Part collector;
  std::vector<LinkElement> fanIn, fanOut, where;
  std::vector<Condition> conditions;
};

// A value below 0 means the collector name is new and is entered now; a later mention then yields
// the same symbol, by which SameCollector compares.
bool CollectorPart(const TokenRecord& t, Part& p) {
  int32_t symbol = t.value;
  if (symbol < 0) symbol = WFcompiler::EnterSymbol(t.Name(), kCollector);
  if (symbol < 0) return false;
  p = Part{kCollector, symbol, kCollector};
  return true;
}

// An end of a link element: a class operand, "*", ALL m or ANY m, or (when
// allowed) a collector.
bool EndPart(const TokenRecord& t, Part& p, bool collectorToo) {
  if (t.Is(kStar)) {
    p = Part{};
    return true;
  }
  if (t.Is(kAll) || t.Is(kAny)) {
    Operand m;
    if (!ReadModel(m, false)) return false;
    p = Part{t.Is(kAll) ? op::kAll : op::kAny, m.operand, t.code};
    return true;
  }
  if (collectorToo && IsVar(t, kCollector)) return CollectorPart(t, p);
  Operand o;
  if (!ClassOperand(t, o)) return false;
  p = FromOperand(o);
  return true;
}

// "*", or an operand that read takes from its first token.
bool StarOr(bool (*read)(const TokenRecord&, Operand&), Part& p) {
  TokenRecord t;
  Next(t);
  if (t.Is(kStar)) {
    p = Part{};
    return true;
  }
  Operand o;
  if (!read(t, o)) return false;
  p = FromOperand(o);
  return true;
}

// ". link . qualifier . end" after an element's first part.
bool RestOfElement(LinkElement& e) {
  if (!Expect(kDot) || !StarOr(LinkClass, e.link) || !Expect(kDot) ||
      !StarOr(ClassOperand, e.qualifier) || !Expect(kDot)) {
    return false;
  }
  TokenRecord t;
  Next(t);
  return EndPart(t, e.last, true);
}

bool AddCondition(PatternState& s, const TokenRecord& at, Condition c) {
  // Tested before adding, so the list holds ten entries at most. Conditions and WHERE links are
  // counted apart.
  if (static_cast<int32_t>(s.conditions.size()) >= kMaxPatternList) {
    WFlexer::ErrorAt(at, WFerrors::kListTooLong, 0);
    return false;
  }
  s.conditions.push_back(c);
  return true;
}

// HAS relation class, after the word HAS: a test on the collector or
// (ofBase) on its base.
bool HasCondition(PatternState& s, const TokenRecord& has, bool ofBase) {
  TokenRecord r;
  Next(r);
  int32_t opcode = HasRelation(r, ofBase);
  if (opcode == 0) return false;
  Operand o;
  if (!ReadClass(o)) return false;
  return AddCondition(s, has, {opcode, o.kind, o.operand});
}

// A test on the collector after "?c": IN, MATCHES, SOUND, HAS, SUBSUMES.
bool CollectorCondition(PatternState& s, const TokenRecord& word) {
  Operand o;
  if (word.Is(kIn)) {
    if (!ReadModel(o, true)) return false;
    return AddCondition(s, word, {op::kIn, o.kind, o.operand});
  }
  if (word.Is(kMatches) || word.Is(kSound)) {
    if (!ReadText(o)) return false;
    return AddCondition(s, word, {word.Is(kMatches) ? op::kMatches : op::kSound, o.kind, o.operand, o.spaceKind,
                                  o.spaceOperand});
  }
  if (word.Is(kSubsumes)) {
    if (!ReadClass(o)) return false;
    return AddCondition(s, word, {op::kNodeSubsumes, o.kind, o.operand});
  }
  if (word.Is(kHas)) return HasCondition(s, word, false);
  WFlexer::ErrorAt(word, 23, 0);
  return false;
}

// A pattern has one collector; any other in a WHERE gets error 16, with the symbol that was
// expected or 0 when there is none.
bool SameCollector(const PatternState& s, const TokenRecord& t) {
  Part p;
  if (!CollectorPart(t, p)) return false;
  if (s.hasCollector && s.collector.IsCollector() && s.collector.operand == p.operand) return true;
  WFlexer::ErrorAt(t, 16, s.collector.IsCollector() ? s.collector.operand : 0);
  return false;
}

// Reads the element after the selection word and settles the collector. ?c.l.q.x becomes a fan-out
// to x, x.l.q.?c a fan-in from x, and ?c with a test adds a condition.
bool FirstElement(PatternState& s) {
  TokenRecord t;
  Next(t);
  if (IsVar(t, kCollector)) {
    if (!CollectorPart(t, s.collector)) return false;
    s.hasCollector = true;
    TokenRecord w;
    Next(w);
    if (!w.Is(kDot)) return CollectorCondition(s, w);
    WFlexer::PushBack();
    LinkElement e;
    if (!RestOfElement(e)) return false;
    // Fan elements keep the far end in first, whichever side it was written on.
    e.first = e.last;
    s.fanOut.push_back(e);
    return true;
  }
  LinkElement e;
  if (!EndPart(t, e.first, false) || !RestOfElement(e)) return false;
  if (e.last.IsCollector()) {
    s.collector = e.last;
    s.hasCollector = true;
    e.last = Part{};
    s.fanIn.push_back(LinkElement{e.first, e.link, e.qualifier, Part{}});
    return true;
  }
  // The two NODE and two TEXT selections need a collector variable and are refused without one;
  // the other opcodes go on with the link itself.
  int32_t o = s.selectOpcode;
  if (o == op::kSelectNode || o == op::kSelectNodes || o == op::kSelectText ||
      o == op::kSelectTexts) {
    WFlexer::ErrorAt(t, 16, 0);
    return false;
  }
  // Without a collector variable, *.l.q.b becomes collector * with a fan-out to b, while a.l.q.b
  // becomes collector b with a fan-in from a.
  if (e.first.IsStar()) {
    s.collector = Part{};
    s.fanOut.push_back(LinkElement{e.last, e.link, e.qualifier, Part{}});
  } else {
    s.collector = e.last;
    s.fanIn.push_back(LinkElement{e.first, e.link, e.qualifier, Part{}});
  }
  return true;
}

// Reads what follows WHERE: a test on the collector, a test on its base, or a link with the
// collector at one end.
bool WhereElement(PatternState& s) {
  TokenRecord t;
  Next(t);
  if (static_cast<int32_t>(s.where.size()) >= kMaxPatternList) {
    WFlexer::ErrorAt(t, WFerrors::kListTooLong, 0);
    return false;
  }
  if (IsVar(t, kCollector)) {
    if (!SameCollector(s, t)) return false;
    TokenRecord w;
    Next(w);
    if (!w.Is(kDot)) return CollectorCondition(s, w);
    WFlexer::PushBack();
    LinkElement e;
    if (!RestOfElement(e)) return false;
    s.where.push_back(LinkElement{Part{}, e.link, e.qualifier, e.last});
    return true;
  }
  if (t.Is(kBase)) {
    TokenRecord c, h;
    if (!Expect(kOpenParen)) return false;
    Next(c);
    if (!IsVar(c, kCollector)) {
      WFlexer::ErrorAt(c, 3, kCollector);
      return false;
    }
    if (!SameCollector(s, c) || !Expect(kCloseParen)) return false;
    Next(h);
    Operand o;
    if (h.Is(kSubsumes)) {
      if (!ReadClass(o)) return false;
      return AddCondition(s, h, {op::kBaseSubsumes, o.kind, o.operand});
    }
    if (!h.Is(kHas)) {
      WFlexer::ErrorAt(h, 3, kHas);
      return false;
    }
    return HasCondition(s, h, true);
  }
  LinkElement e;
  if (!EndPart(t, e.first, false) || !RestOfElement(e)) return false;
  if (!e.last.IsCollector() || !s.collector.IsCollector() ||
      e.last.operand != s.collector.operand) {
    WFlexer::ErrorAt(t, 16, s.collector.IsCollector() ? s.collector.operand : 0);
    return false;
  }
  s.where.push_back(LinkElement{e.first, e.link, e.qualifier, Part{}});
  return true;
}

// Fewer wildcards first: other end, then link class, then qualifier.
int WildcardRank(const LinkElement& e) {
  // n.l.q ranks 0, n.l.* 1, n.*.q 2 and *.l.q 4. An open end thus outweighs the other two
  // together, and a star qualifier behind a star link adds nothing.
  return (e.first.IsStar() ? 4 : 0) + (e.link.IsStar() ? 2 : 0) +
         (!e.link.IsStar() && e.qualifier.IsStar() ? 1 : 0);
}

// Reads the complete pattern before it emits anything, because the records come in a fixed order:
// collector, fan-ins, fan-outs, WHERE links, conditions. A WHERE adds to the state; the first
// other token is pushed back.
bool Pattern(int32_t opcode) {
  PatternState s;
  s.selectOpcode = opcode;
  if (!FirstElement(s)) return false;
  for (;;) {
    TokenRecord t;
    Next(t);
    if (!t.Is(kWhere)) {
      WFlexer::PushBack();
      break;
    }
    if (!WhereElement(s)) return false;
  }
  // hasSubclass is isSubclassOf the other way round.
  int32_t isSubclassOf = WFsymbol::SymbolOfCode(kIsSubclassOf);
  // x.hasSubclass.q.?c says the same as ?c.isSubclassOf.q.x, so the element changes lists and gets
  // the other link class, while its far end and qualifier stay. A moved element carries
  // kIsSubclassOf, so the second call does not move it back.
  auto swap = [&](std::vector<LinkElement>& from, std::vector<LinkElement>& to) {
    for (auto i = from.begin(); i != from.end();) {
      if (i->link.code == kHasSubclass) {
        LinkElement moved = *i;
        moved.link = Part{kClassName, isSubclassOf, kIsSubclassOf};
        to.push_back(moved);
        i = from.erase(i);
      } else {
        ++i;
      }
    }
  };
  swap(s.fanIn, s.fanOut);
  swap(s.fanOut, s.fanIn);
  auto byRank = [](const LinkElement& a, const LinkElement& b) {
    return WildcardRank(a) < WildcardRank(b);
  };
  std::stable_sort(s.fanIn.begin(), s.fanIn.end(), byRank);
  std::stable_sort(s.fanOut.begin(), s.fanOut.end(), byRank);
  Emit(opcode, s.collector.kind, s.collector.operand);
  for (const LinkElement& e : s.fanIn) {
    Emit(op::kFanin, e.link.kind, e.link.operand);
    Emit(op::kQualifier, e.qualifier.kind, e.qualifier.operand);
    Emit(op::kTail, e.first.kind, e.first.operand);
  }
  for (const LinkElement& e : s.fanOut) {
    Emit(op::kFanout, e.link.kind, e.link.operand);
    Emit(op::kQualifier, e.qualifier.kind, e.qualifier.operand);
    Emit(op::kHead, e.first.kind, e.first.operand);
  }
  for (const LinkElement& e : s.where) {
    Emit(op::kWhere, e.first.kind, e.first.operand);
    Emit(op::kFanout, e.link.kind, e.link.operand);
    Emit(op::kQualifier, e.qualifier.kind, e.qualifier.operand);
    Emit(op::kHead, e.last.kind, e.last.operand);
  }
  for (const Condition& c : s.conditions) {
    Emit(c.opcode, c.kind, c.operand);
    if (c.kind == kNamespace) Emit(op::kNamespace, c.spaceKind, c.spaceOperand);
  }
  return true;
}

bool ClassSelection(int32_t opcode) {
  Operand c;
  if (!ReadClass(c)) return false;
  Emit(opcode, c.kind, c.operand);
  return true;
}

bool SiblingSelection(int32_t opcode) {
  Operand c, p;
  if (!ReadClass(c) || !Expect(kParent) || !ReadClass(p)) return false;
  Emit(opcode, c.kind, c.operand);
  Emit(op::kNodeHasParent, p.kind, p.operand);
  return true;
}

}  // namespace

// Compiles FROM database TO target SELECT and a selection, where further SELECTs may follow for
// the same target. The target's kind decides what may be selected: a class variable takes NODE,
// PARENT, CHILD or SIBLING, while a model or database variable takes the words in the tables below
// and SIBLINGS, and a database variable MODEL as well.
bool Select() {
  Operand from;
  TokenRecord t;
  if (!ReadDatabase(from) || !Expect(kTo)) return false;
  Next(t);
  if (!IsVar(t, kClassVar) && !IsVar(t, kModelVar) && !IsVar(t, kDatabaseVar)) {
    WFlexer::ErrorAt(t, 3, kModelVar);
    return false;
  }
  if (!MarkUsed(t)) return false;
  if (IsVar(t, kDatabaseVar) && t.value == from.operand) {
    WFlexer::ErrorAt(t, 18, 0);
    return false;
  }
  int32_t target = t.code;
  Emit(op::kFrom, kDatabaseVar, from.operand);
  // The index is kept because SELECT MODEL later rewrites this record.
  int32_t to = Emit(op::kTo, t.code, t.value);
  if (!Expect(kSelect)) return false;
  for (bool first = true;; first = false) {
    TokenRecord w;
    Next(w);
    bool ok;
    bool model = false;
    if (target == kClassVar) {
      if (w.Is(kNode)) {
        ok = Pattern(op::kSelectNode);
      } else if (w.Is(kParent)) {
        ok = ClassSelection(op::kSelectParent);
      } else if (w.Is(kChild)) {
        ok = ClassSelection(op::kSelectChild);
      } else if (w.Is(kSibling)) {
        ok = SiblingSelection(op::kSelectSibling);
      } else {
        WFlexer::ErrorAt(w, 11, 0);
        return false;
      }
    } else {
      struct {
        int32_t word, opcode;
      } static const patterns[] = {
          {kNode, op::kSelectNode},         {kNodes, op::kSelectNodes},
          {kText, op::kSelectText},         {kTexts, op::kSelectTexts},
          {kLink, op::kSelectLink},         {kLinks, op::kSelectLinks},
          {kRelation, op::kSelectRelation}, {kRelations, op::kSelectRelations},
          {kSanction, op::kSelectSanction}, {kSanctions, op::kSelectSanctions}},
        classes[] = {{kParents, op::kSelectParents},
                     {kChildren, op::kSelectChildren},
                     {kAncestors, op::kSelectAncestors},
                     {kDescendants, op::kSelectDescendants}};
      ok = false;
      bool known = false;
      for (const auto& p : patterns) {
        if (w.Is(p.word)) {
          known = true;
          ok = Pattern(p.opcode);
        }
      }
      for (const auto& c : classes) {
        if (w.Is(c.word)) {
          known = true;
          ok = ClassSelection(c.opcode);
        }
      }
      if (w.Is(kSiblings)) {
        known = true;
        ok = SiblingSelection(op::kSelectSiblings);
      }
      if (w.Is(kModel)) {
        // SELECT MODEL stands alone: its first record takes the place of TO.
        known = true;
        model = true;
        if (target != kDatabaseVar) {
          WFlexer::ErrorAt(w, 3, kDatabaseVar);
          return false;
        }
        if (!first) {
          WFlexer::ErrorAt(w, 12, 0);
          return false;
        }
        Operand c;
        ok = ReadClass(c);
        if (ok) {
          // The former TO record keeps its target database and changes its opcode; the class
          // follows in a second SELECT MODEL record.
          WFlibrary::SetOpcode(to, op::kSelectModel);
          Emit(op::kSelectModel, c.kind, c.operand);
        }
      }
      if (!known) {
        WFlexer::ErrorAt(w, 12, 0);
        return false;
      }
    }
    if (!ok) return false;
    Next(w);
    if (!w.Is(kSelect)) {
      WFlexer::PushBack();
      break;
    }
    // Since MODEL has replaced the TO record, no further selection can share it.
    if (model) {
      WFlexer::ErrorAt(w, 3, kSemicolon);
      return false;
    }
  }
  WFcompiler::Lines(false);
  return true;
}

}  // namespace WFstatements
