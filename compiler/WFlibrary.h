// The code table that the parser fills and the module writer writes out,
// with its data slots for FORWARD and imported task headers, jump fix-ups,
// the peephole step on ASSIGN and the DEBUG LINE bookkeeping; and the
// module library writer of Make.
//
// Code table invariant: slots 1..count hold the instructions in program
// order (count <= 2000); slots 2001..nextData-1 hold task headers and their
// parameter records, never written out. Jump distances are relative (kind
// field), so moving a whole task body keeps them valid.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace WFlibrary {

constexpr int32_t kMaxInstructions = 2000;  // instructions of one module: the slots above hold task data
constexpr int32_t kFirstDataSlot = 2001;
constexpr int32_t kSlots = 3000;  // slots 1..2999
constexpr int32_t kNone = 0xFFFF;

struct Slot {
  int32_t opcode = 0;
  int32_t kind = 0;     // operand kind, jump distance, line, switch value
  int32_t operand = 0;  // symbol index, literal handle, or -1
};

struct CodeTable {
  int32_t count = 0;
  int32_t nextData = kFirstDataSlot;
  int32_t lastDebugLine = 0;
  bool debugInfo = false;
  int32_t expressionStart = 0;  // first PUSH of the expression being compiled
  Slot slots[kSlots];
  std::vector<Slot> generatedDefines;  // DEFINEs of the current task's generated variables
};

// A fresh table (the stacked ones of importing modules are kept).
void NewCodeTable();
// Frees the current table and all stacked ones.
void FreeCodeTables();
CodeTable& Table();

// Appends a record; 0 (and error 36, which ends the compile) when 2000 are
// held. PUSH and PUSH LINK mark the start of an expression; ASSIGN runs the
// peephole step.
int32_t Emit(int32_t opcode, int32_t kind, int32_t operand);
// Stores a record in the next data slot; 0 (and error 36) when all 999 are
// used.
int32_t AddDataSlot(int32_t opcode, int32_t kind, int32_t operand);
bool IsForwardSlot(int32_t index);
Slot ReadSlot(int32_t index);  // an empty slot outside the table
void SetOpcode(int32_t index, int32_t opcode);
void SetSlot(int32_t index, int32_t opcode, int32_t kind, int32_t operand);
int32_t Count();

// A DEFINE of a generated variable for the current task's header. It is
// put in place by InsertDefines when the task ends, so no index the parser
// holds inside the body moves while the body is compiled.
void InsertDefine(int32_t symbol, int32_t kind);
// Inserts the collected DEFINEs before slot at (the first record after the
// task's header run); false (error 36) when they do not fit.
bool InsertDefines(int32_t at);

// Distance from record jump to record target: target - jump forward,
// 32000 + (jump - target) back.
void SetJump(int32_t jump, int32_t target);
int32_t EmitBackJump(int32_t target, int32_t opcode);
// Sets every jump of the list to the record after the current count.
void FixJumps(std::vector<int32_t>& list);

void MarkLine(int32_t line);
bool LinePassed(int32_t line);
// DEBUG LINE records for the lines passed up to line, and with force one
// for the line itself.
void EmitDebugLines(bool force, int32_t line);
// One DEBUG LINE record of the line itself, even when the line was already
// recorded (a statement before it on the same line); the lines after it
// stay to come. Answers the record's index.
int32_t EmitLineRecord(int32_t line);

// Around an imported module: the current table goes on the stack and a new
// one is made; afterwards the outer table takes the TASK and CLIENT TASK
// headers (with their parameter records) into data slots, HIDDEN TASK names
// are deleted, and the imported table is freed.
void PushCodeTable();
void PopCodeTable();

// ---- Module libraries ----

struct Library {
  std::string path;  // the .vlib file
  struct Member {
    std::string file;   // the module file
    std::string entry;  // its entry name: the module's name
  };
  std::vector<Member> members;
  bool deleteModules = false;
};

// The library of a project: "System/" in the project's folder, named after
// the project file's base name with ".vlib".
Library NewLibrary(std::string_view projectPath);
void AddModule(Library& library, std::string_view moduleFile, std::string_view entry);
void SetDeleteModules(bool on, Library& library);
// Writes the container (one entry per member, copied in 1024-byte blocks).
// A member that cannot be read is reported and nothing is written: a
// library without one of its modules would load as if it were whole. True
// when the library was written completely; only then are members deleted
// (when asked).
bool WriteLibrary(Library& library);

}  // namespace WFlibrary
