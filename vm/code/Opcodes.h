// The one numbering of compiled knowledge modules, shared by the virtual
// machine, the compiler's module writer and the module tools.
//
// Every record of a compiled module is (opcode, kind word, operand text).
// One code space holds
//   9000-9142  instructions, dispatched by the virtual machine;
//   9500-9555  declarations (read by the loader) and sub-records (read by
//              the instruction before them); some of these codes also stand
//              in the kind word of another record (ANY, NODECLASS, ...);
//   1000-1013  operand kinds (the kind word of a record with an operand,
//              and the kind of a symbol), 2005 the "*" wildcard;
//   0xFFFF     the none record (opcode 0xFFFF, kind word 0, no text), which
//              holds the place of an optional part.
// In a file every number is a 16-bit word; in memory the kind word 0xFFFF
// reads as -1 (no operand).
//
// The table below gives each opcode its listing name, its call kind (what
// the dispatcher passes to the handler), its role and its record shape (what
// the kind word holds, and whether the record is a conditional test that
// the compiler follows with a JUMP). Nothing else in the code base repeats
// these facts: the writer, the loader and the tools all look them up here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace Opcodes {

// ---- Operand kinds (the kind word of a record, the kind of a symbol) ----

enum OperandKind : int32_t {
  kIdentifier = 1000,        // "identifier"
  kTextVariable = 1001,      // "$": value is a text
  kClassVariable = 1002,     // "%": value is (model, node)
  kNodeSetVariable = 1003,   // backquote: value is a node set (graph)
  kDatabaseVariable = 1004,  // "@": value is an open model
  kCollector = 1005,         // "?": collector of SELECT patterns
  kString = 1006,            // string literal: the operand text is the literal
  kTaskName = 1007,
  kModuleName = 1008,
  kClassName = 1009,         // a node of the current model
  kQualifiedName = 1010,     // "name@db": a node of the model a variable holds
  kInverseClass = 1011,      // "INV%": the class of a class variable's node
  kInverseLinkName = 1012,   // a link class taken as its inverse
  kNumber = 1013,            // number literal: the operand text is the number
  kWildcard = 2005,          // "*": any / no operand in a pattern
  kNoOperand = -1,           // 0xFFFF in the file
};

// Kind words that stand beside text operands (their reading belongs to the
// instructions that take names).
constexpr int32_t kNameOf = 66;          // NAME(x): the name of a class variable's node
constexpr int32_t kNameInSpace = 111;    // NAME(x IN c): that name in a name space

// Symbol kinds beyond the operand kinds.
constexpr int32_t kFreeSymbol = -2;
constexpr int32_t kDeletedSymbol = -1;

// ---- Opcodes ----

enum Code : int32_t {
  // Instructions (dispatched).
  kCreate = 9000, kOpen, kClose, kUpdate, kFrom, kTo, kAddModel, kDeleteModel,
  kIfEmptyModel, kIfNotEmptyModel, kIfNotInGraph, kIfInGraph, kIfExistsModel,
  kIfNotExistsModel, kDeleteShortterm, kIfExistsNode, kIfNotExistsNode,
  kIfExistsForeign, kIfNotExistsForeign, kIfIs, kIfNotIs, kIfEquals, kIfNotEquals,
  kIfHas, kIfNotHas, kIfHasAny, kIfHasNo, kAddNodeclass, kModifyNodeclass,
  kDeleteNodeclass, kAddLinkclass, kModifyLinkclass, kDeleteLinkclass,
  kIfCardinality, kIfNotCardinality, kAddQualifier, kAddLink, kDeleteLink,
  kIfExistsLink, kIfNotExistsLink, kIfExistsRelation, kIfNotExistsRelation,
  kReclassify, kAddCloak, kDeleteCloak, kIfExistsCloak, kIfNotExistsCloak,
  kIfExistsSanction, kIfNotExistsSanction, kAddPrototype, kAddInstance, kAddText,
  kModifyText, kIfExistsText, kIfNotExistsText, kIfExistsForeignText,
  kIfNotExistsForeignText, kDeleteInstance, kSelectNode, kSelectNodes, kSelectText,
  kSelectTexts, kSelectLink, kSelectLinks, kSelectRelation, kSelectRelations,
  kSelectParent, kSelectParents, kSelectChild, kSelectChildren, kSelectAncestors,
  kSelectDescendants, kSelectSibling, kSelectSiblings, kSelectSanction,
  kSelectSanctions, kSelectModel, kIfEqualsName, kIfNotEqualsName, kIfMatchesName,
  kIfNotMatchesName, kInternalCall, kExternalCall, kEndTask, kExcept, kForeachNode,
  kForeachLink, kForeachWord, kForeachChar, kForeachChild, kForeachParent,
  kForeachAncestorDepthfirst, kForeachAncestorBreadthfirst,
  kForeachDescendantDepthfirst, kForeachDescendantBreadthfirst, kNextNode, kNextLink,
  kNextWord, kNextChar, kNextChild, kNextParent, kNextAncestorDepthfirst,
  kNextAncestorBreadthfirst, kNextDescendantDepthfirst, kNextDescendantBreadthfirst,
  kExit, kPush, kPushLink, kUnite, kIntersect, kDifference, kSymmetricalDifference,
  kAssign, kIfEqualsGraph, kIfNotEqualsGraph, kReset, kIncludeNode, kIncludeLink,
  kExcludeNode, kExcludeLink, kGetBase, kGetClass, kGetModel, kGetInverse, kPushText,
  kClearText, kAppendText, kAssignText, kJump, kDebugSymbol, kDebugLine, kDebugTime,
  kRaise, kPragmaPush, kPragmaPop, kPragmaInheritance, kPragmaTransitivity,
  kPragmaSanctionmechanism, kPragmaChecking, kPragmaFastlink, kPragmaSoundas,
  kPragmaDebug, kModifyLink,  // 9142

  // Declarations and sub-records (never dispatched).
  kModule = 9500, kEndModule, kParamIn, kParamOut, kAny, kAll, kFanout, kFanin,
  kSource, kTail, kHead, kTask, kHiddenTask, kClientTask, kDefine, kIn, kNamespace,
  kNodeHasBase, kNodeHasParent, kNodeHasChild, kNodeHasAncestor, kNodeHasDescendant,
  kNodeclass, kLinkclass, kQualifier, kInstance, kAnonymous, kAbstract, kStoreId,
  kParents, kWhere, kProperties, kInheritance, kSanctioned, kModel, kOne, kMany,
  kImport, kAs, kOf, kTransit, kRename, kInverse, kBefore, kOutputOnly, kMatches,
  kSound, kAlias, kBaseHasBase, kBaseHasParent, kBaseHasChild, kBaseHasAncestor,
  kBaseHasDescendant, kNodeSubsumes, kBaseSubsumes, kUnalias,  // 9555

  kNone = 0xFFFF,  // the none record
};

constexpr int32_t kFirstInstruction = kCreate;
constexpr int32_t kLastInstruction = kModifyLink;
constexpr int32_t kInstructionCount = kLastInstruction - kFirstInstruction + 1;  // 143
constexpr int32_t kFirstDeclaration = kModule;
constexpr int32_t kLastDeclaration = kUnalias;
constexpr int32_t kDeclarationCount = kLastDeclaration - kFirstDeclaration + 1;  // 56

// ---- The table ----

// What the dispatcher passes to an instruction's handler.
enum CallKind : uint8_t {
  kNotDispatched = 0,   // declarations, sub-records, the none record
  kPointer = 1,         // the code pointer; the step goes on
  kPointerClient = 2,   // the code pointer and the client; the step goes on
  kStepResult = 3,      // pointer and client; the handler's result ends or continues the task
  kPointerAnswers = 4,  // pointer, answer list and client; the step goes on
};

enum class Role : uint8_t {
  kInstruction,  // dispatched
  kDeclaration,  // read by the loader (MODULE, END MODULE, SOURCE, TASK kinds, IMPORT)
  kSubRecord,    // read by the instruction before it, or a code in a kind word
  kNone,         // the none record
};

// What the kind word of a record holds.
enum class KindWord : uint8_t {
  kOperandKind,  // an operand kind, or a code whose meaning the opcode gives
  kDistance,     // a relative jump distance (see JumpTarget)
  kLine,         // a source line number
  kSwitch,       // a pragma value: 1 on, 0 off (0, 1, 2 for the sanction mechanism)
};

struct OpcodeInfo {
  int32_t code;
  std::string_view listingName;  // as the compiler's listing prints it
  CallKind callKind;
  Role role;
  KindWord kindWord;
  bool test;  // a conditional test: when it holds, the handler moves past the JUMP after it
};

// The entry of an opcode; nullptr for a number that is no opcode.
const OpcodeInfo* Find(int32_t code);
// All entries: the instructions in order, then the declarations, then the
// none record.
std::span<const OpcodeInfo> All();

inline bool IsInstruction(int32_t code) {
  return code >= kFirstInstruction && code <= kLastInstruction;
}
inline bool IsDeclaration(int32_t code) {
  return code >= kFirstDeclaration && code <= kLastDeclaration;
}
// An opcode a module file may hold: an instruction, a declaration or
// sub-record, or the none record.
inline bool IsKnown(int32_t code) {
  return IsInstruction(code) || IsDeclaration(code) || code == kNone;
}

// JUMP, the NEXT instructions and EXIT: their kind word is a distance.
inline bool IsJump(int32_t code) {
  return code == kJump || (code >= kNextNode && code <= kExit);
}

// The display name of a kind word used as an operand kind: the compiler's
// words for 1000-1013 ("identifier", "$", ..., "number"), "*" for 2005,
// "none" for -1, the listing name for the codes 9500-9555; empty otherwise.
std::string_view KindName(int32_t kind);

// ---- Relative jumps ----
//
// JUMP, the NEXT instructions and EXIT move by their own kind word k,
// counted in records from the jumping record: k < 32000 moves forward by k,
// k >= 32000 moves back by k - 32000. The record at the target runs next.

constexpr int32_t kBackward = 32000;

// The record a jump at index leads to; -1 for a kind word that is no
// distance (negative, or beyond the 16-bit word).
inline int32_t JumpTarget(int32_t index, int32_t kind) {
  if (kind < 0 || kind > 0xFFFF) return -1;
  return kind < kBackward ? index + kind : index - (kind - kBackward);
}

// The kind word of a jump from index from to index to; -1 when the distance
// cannot be written (forward 32000 or more, back more than 33535).
inline int32_t JumpKind(int32_t from, int32_t to) {
  const int32_t distance = to - from;
  if (distance >= 0) return distance < kBackward ? distance : -1;
  return -distance <= 0xFFFF - kBackward ? kBackward - distance : -1;
}

}  // namespace Opcodes
