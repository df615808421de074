// Dispatching instructions: the opcode table of the machine, one entry per
// instruction 9000-9142 with the call kind of the shared opcode table and
// the instruction's handler.
//
// Call kinds: 1 the handler receives the code pointer; 2 the pointer and the
// client; 3 the pointer and the client, and its result ends (false) or
// continues the task; 4 the pointer, the answer list and the client. Every
// handler reads its own sub-records and leaves the pointer on the next
// instruction to run.
#pragma once

#include <cstdint>

#include "vm/VKcode.h"
#include "vm/code/Opcodes.h"

struct ClientRecord;
struct NListRec;

namespace VMexec {

using PointerHandler = void (*)(VKcode::CodePointer& pointer);
using ClientHandler = void (*)(VKcode::CodePointer& pointer, ClientRecord& client);
using ResultHandler = bool (*)(VKcode::CodePointer& pointer, ClientRecord& client);
using AnswersHandler = void (*)(VKcode::CodePointer& pointer, NListRec& answers,
                                ClientRecord& client);

struct OpcodeEntry {
  Opcodes::CallKind callKind = Opcodes::kPointer;
  // The one handler of the entry's call kind; nullptr until installed.
  PointerHandler pointer = nullptr;
  ClientHandler client = nullptr;
  ResultHandler result = nullptr;
  AnswersHandler answers = nullptr;
};

// Fills the table once at start: every entry first gets call kind 1, then
// each entry the call kind of the shared table and its handler (entries
// whose instruction has no handler yet keep none).
void BuildOpcodeTable();
// The entry of an instruction; nullptr outside 9000-9142.
const OpcodeEntry* Entry(int32_t opcode);

// Installs a handler; false when the opcode is no instruction or its call
// kind is not the handler's.
bool SetHandler(int32_t opcode, PointerHandler handler);
bool SetHandler(int32_t opcode, ClientHandler handler);
bool SetHandler(int32_t opcode, ResultHandler handler);
bool SetHandler(int32_t opcode, AnswersHandler handler);

// The machine at start: the opcode table, the trace's hooks into the
// loader and the model store, the options passed on to the network.
void Init();

// The module whose task is running (its symbol; -1 before the first): the
// scope of internal calls and the module of the Debugger's line records.
int32_t CurrentModule();
void SetCurrentModule(int32_t module);

// What every task starts with: the reasoning options at their defaults
// and an empty model context (no model of an earlier task is current).
void ResetTaskState();

// "reloadVVMs" and closing a client: every module unloaded, the symbol
// table cleared, the Debugger window cleared.
void ReloadModules();

}  // namespace VMexec
