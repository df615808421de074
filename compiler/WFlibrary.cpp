/*
 * Collects the instructions of the module being compiled in a fixed array of slots and later packs
 * finished module files into one library. Emit appends to the instruction part and hands ASSIGN on
 * to the peephole step, while AddDataSlot fills a separate part above it, so storing task headers
 * moves no instruction. Jumps get their distance once the target index is known. A failed Emit
 * answers 0, an index that SetOpcode, SetSlot and SetJump ignore. An import nests between
 * PushCodeTable and PopCodeTable, which work on one static set of tables.
 */
#include "compiler/WFlibrary.h"

#include <memory>

#include "compiler/WFerrors.h"
#include "compiler/WFlexer.h"
#include "compiler/WFsymbol.h"
#include "foundation/MFile.h"
#include "platform/Check.h"
#include "vm/code/ModuleFile.h"
#include "vm/code/Opcodes.h"
#include "platform/File.h"

namespace WFlibrary {

namespace {

using namespace Opcodes;
constexpr int32_t kBackJump = Opcodes::kBackward;

struct Tables {
  std::unique_ptr<CodeTable> current;
  std::vector<std::unique_ptr<CodeTable>> stacked;
};

Tables& T() {
  // Lives for the process; PushCodeTable and PopCodeTable nest it per module.
  static Tables tables;
  return tables;
}

// Peephole on ASSIGN: NIL becomes RESET; g := g + %n and g := g - %n become
// INCLUDE/EXCLUDE NODE; g := g +/- a.b.c.d INCLUDE/EXCLUDE LINK. The last
// two only for node-set targets: no other kind has those instructions.
void Peephole(CodeTable& t) {
  int32_t b = t.expressionStart;
  int32_t a = t.count;
  // Cleared before the first return, so that the next PUSH marks a new start.
  t.expressionStart = 0;
  if (b <= 0 || b >= a) return;
  Slot* s = t.slots;
  const Slot assign = s[a];
  if (a == b + 1 && s[b].kind == kNone) {
    s[b] = Slot{kReset, assign.kind, assign.operand};
    t.count = b;
    return;
  }
  if (assign.kind != 1003 || s[b].operand != assign.operand) return;
  // PUSH g, PUSH %n, UNITE, ASSIGN g in slots 5 to 8 become INCLUDE NODE g, UNITE %n in 5 and 6.
  // Lowering count drops the rest without clearing it.
  if (a == b + 3 && s[b + 1].opcode == kPush && s[b + 1].kind == 1002 &&
      (s[b + 2].opcode == kUnite || s[b + 2].opcode == kDifference)) {
    bool unite = s[b + 2].opcode == kUnite;
    s[b].opcode = unite ? kIncludeNode : kExcludeNode;
    s[b + 1].opcode = unite ? kUnite : kDifference;
    t.count = b + 1;
    return;
  }
  // Seven records shrink to five: PUSH g turns into INCLUDE or EXCLUDE LINK and the link's four
  // records stay as they are. All four parts must be of kind 1002, so a link that names a class
  // keeps the general form.
  if (a == b + 6 && s[b + 1].opcode == kPushLink && s[b + 1].kind == 1002 &&
      s[b + 2].kind == 1002 && s[b + 3].kind == 1002 && s[b + 4].kind == 1002 &&
      (s[b + 5].opcode == kUnite || s[b + 5].opcode == kDifference)) {
    s[b].opcode = s[b + 5].opcode == kUnite ? kIncludeLink : kExcludeLink;
    t.count = b + 4;
  }
}

bool ValidInstruction(const CodeTable& t, int32_t index) { return index >= 1 && index <= t.count; }

// The code table's invariant: instructions fill 1..count within their part
// of the slots, task data kFirstDataSlot..nextData-1 within the rest.
[[maybe_unused]] bool TableSound(const CodeTable& t) {
  return t.count >= 0 && t.count <= kMaxInstructions && t.nextData >= kFirstDataSlot && t.nextData <= kSlots;
}

}  // namespace

void NewCodeTable() { T().current = std::make_unique<CodeTable>(); }

void FreeCodeTables() {
  T().current.reset();
  T().stacked.clear();
}

CodeTable& Table() {
  if (!T().current) NewCodeTable();
  return *T().current;
}

int32_t Emit(int32_t opcode, int32_t kind, int32_t operand) {
  CodeTable& t = Table();
  if (t.count >= kMaxInstructions) {
    WFlexer::Error(WFerrors::kCodeTableOverflow, 0);
    return 0;
  }
  ++t.count;
  t.slots[t.count] = Slot{opcode, kind, operand};
  if ((opcode == kPush || opcode == kPushLink) && t.expressionStart == 0) {
    t.expressionStart = t.count;
  } else if (opcode == kAssign) {
    Peephole(t);
  }
  VARN_CHECK(TableSound(t));
  return t.count;
}

int32_t AddDataSlot(int32_t opcode, int32_t kind, int32_t operand) {
  CodeTable& t = Table();
  if (t.nextData >= kSlots) {
    WFlexer::Error(WFerrors::kCodeTableOverflow, 0);
    return 0;
  }
  t.slots[t.nextData] = Slot{opcode, kind, operand};
  VARN_CHECK(TableSound(t) && t.nextData < kSlots);
  return t.nextData++;
}

bool IsForwardSlot(int32_t index) {
  const CodeTable& t = Table();
  return index >= kFirstDataSlot && index < t.nextData && t.slots[index].kind == 1007;
}

Slot ReadSlot(int32_t index) {
  const CodeTable& t = Table();
  // Slots above count may still hold records the peephole step dropped, so a caller that walks on
  // from an index must keep its own limit.
  if (index < 1 || index >= kSlots) return Slot{};
  return t.slots[index];
}

void SetOpcode(int32_t index, int32_t opcode) {
  CodeTable& t = Table();
  if (ValidInstruction(t, index)) t.slots[index].opcode = opcode;
}

void SetSlot(int32_t index, int32_t opcode, int32_t kind, int32_t operand) {
  CodeTable& t = Table();
  if (ValidInstruction(t, index)) t.slots[index] = Slot{opcode, kind, operand};
}

int32_t Count() { return Table().count; }

void InsertDefine(int32_t symbol, int32_t kind) {
  Table().generatedDefines.push_back(Slot{Opcodes::kDefine, kind, symbol});
}

bool InsertDefines(int32_t at) {
  CodeTable& t = Table();
  int32_t k = static_cast<int32_t>(t.generatedDefines.size());
  if (k == 0) return true;
  if (t.count + k > kMaxInstructions || at < 1 || at > t.count + 1) {
    t.generatedDefines.clear();
    WFlexer::Error(WFerrors::kCodeTableOverflow, 0);
    return false;
  }
  // Copies from the end down so that no slot is overwritten before it has moved: with count 10, at
  // 4 and two DEFINEs, 10 goes to 12 and 4 to 6. Distances stay right for jumps whose record and
  // target both move; indexes noted earlier for these slots are out of date.
  for (int32_t i = t.count; i >= at; --i) t.slots[i + k] = t.slots[i];
  for (int32_t i = 0; i < k; ++i) t.slots[at + i] = t.generatedDefines[i];
  t.count += k;
  t.generatedDefines.clear();
  VARN_CHECK(TableSound(t));
  return true;
}

void SetJump(int32_t jump, int32_t target) {
  CodeTable& t = Table();
  if (!ValidInstruction(t, jump)) return;
  // Jump 5 to target 9 stores 4, jump 9 to target 5 stores 32004. Forward distances cannot reach
  // 32000 because there are at most 2000 instructions.
  t.slots[jump].kind = target >= jump ? target - jump : kBackJump + (jump - target);
}

int32_t EmitBackJump(int32_t target, int32_t opcode) {
  int32_t index = Emit(opcode, 0, -1);
  // Always the backward form: a NEXT onto itself (an empty FOREACH body)
  // is 32000.
  if (index > 0) Table().slots[index].kind = kBackJump + (index - target);
  return index;
}

void FixJumps(std::vector<int32_t>& list) {
  // The target is the next record to be emitted, so the caller must fix the list before it emits
  // anything there. The list is emptied for reuse.
  int32_t target = Table().count + 1;
  for (int32_t jump : list) SetJump(jump, target);
  list.clear();
}

void MarkLine(int32_t line) { Table().lastDebugLine = line; }

bool LinePassed(int32_t line) { return Table().lastDebugLine < line; }

void EmitDebugLines(bool force, int32_t line) {
  CodeTable& t = Table();
  while (t.lastDebugLine < line && !WFlexer::Aborted()) {
    Emit(Opcodes::kDebugLine, t.lastDebugLine, -1);
    ++t.lastDebugLine;
  }
  if (force) {
    Emit(Opcodes::kDebugLine, t.lastDebugLine, -1);
    ++t.lastDebugLine;
  }
  t.debugInfo = true;
}

int32_t EmitLineRecord(int32_t line) {
  CodeTable& t = Table();
  int32_t index = Emit(Opcodes::kDebugLine, line, -1);
  if (t.lastDebugLine <= line) t.lastDebugLine = line + 1;
  t.debugInfo = true;
  return index;
}

void PushCodeTable() {
  Tables& tables = T();
  if (!tables.current) NewCodeTable();
  tables.stacked.push_back(std::move(tables.current));
  NewCodeTable();
}

void PopCodeTable() {
  Tables& tables = T();
  if (tables.stacked.empty()) return;
  std::unique_ptr<CodeTable> imported = std::move(tables.current);
  // The outer table must be current again before the loop below, since AddDataSlot writes into the
  // current one.
  tables.current = std::move(tables.stacked.back());
  tables.stacked.pop_back();
  const Slot* s = imported->slots;
  for (int32_t i = 1; i <= imported->count; ++i) {
    if (s[i].opcode == kHiddenTask) {
      WFsymbol::Delete(s[i].operand);
      continue;
    }
    if (s[i].opcode != kTask && s[i].opcode != kClientTask) continue;
    int32_t header = AddDataSlot(s[i].opcode, s[i].kind, s[i].operand);
    if (header == 0) return;
    // The task's symbol now leads to its header. A call reads the parameter records that follow
    // the header, so they must be copied right behind it without a gap.
    WFsymbol::SetValue(s[i].operand, header);
    for (int32_t j = i + 1; j <= imported->count &&
                            (s[j].opcode == kParamIn || s[j].opcode == kParamOut);
         ++j) {
      if (AddDataSlot(s[j].opcode, s[j].kind, s[j].operand) == 0) return;
    }
  }
}

// ---- Module libraries ----

Library NewLibrary(std::string_view projectPath) {
  MFile::PathParts parts;
  MFile::SplitPath(parts, projectPath);
  Library library;
  library.path = std::string(parts.drive) + parts.folder + "System/" + parts.name + ".vlib";
  return library;
}

void AddModule(Library& library, std::string_view moduleFile, std::string_view entry) {
  library.members.push_back(Library::Member{std::string(moduleFile), std::string(entry)});
}

void SetDeleteModules(bool on, Library& library) { library.deleteModules = on; }

bool WriteLibrary(Library& library) {
  // The members are all read into memory before anything is written, so an unreadable one leaves
  // an existing library untouched.
  std::vector<ModuleFile::Member> members;
  std::vector<std::string> read;
  for (const Library::Member& m : library.members) {
    ModuleFile::Member member;
    member.name = m.entry;
    if (!ModuleFile::ReadFile(m.file, member.bytes)) {
      WFsymbol::Alert("The file " + m.file + " could not be found!");
      return false;
    }
    members.push_back(std::move(member));
    read.push_back(m.file);
  }
  if (!ModuleFile::WriteLibrary(library.path, members)) {
    WFsymbol::Alert("The library '" + library.path + "' could not be written!");
    return false;
  }
  // Only a library written completely lets its members go.
  if (library.deleteModules) {
    for (const std::string& file : read) platform::RemoveFile(file);
  }
  return true;
}

}  // namespace WFlibrary
