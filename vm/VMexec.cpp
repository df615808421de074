#include "vm/VMexec.h"

#include <array>

#include "vm/VKsymbol.h"
#include "vm/VMbuiltins.h"
#include "vm/VMoptions.h"
#include "vm/VMtrace.h"

namespace VMexec {
namespace {

std::array<OpcodeEntry, Opcodes::kInstructionCount> table;
int32_t currentModule = -1;

OpcodeEntry* Writable(int32_t opcode, Opcodes::CallKind kind) {
  if (!Opcodes::IsInstruction(opcode)) return nullptr;
  OpcodeEntry& entry = table[opcode - Opcodes::kFirstInstruction];
  return entry.callKind == kind ? &entry : nullptr;
}

// The handlers built so far: model instructions, pragmas, trace and debug.
void InstallHandlers() {
  using namespace Opcodes;
  SetHandler(kCreate, VMbuiltins::Create);
  SetHandler(kOpen, VMbuiltins::Open);
  SetHandler(kClose, VMbuiltins::Close);
  SetHandler(kUpdate, VMbuiltins::Update);
  SetHandler(kFrom, VMbuiltins::From);
  SetHandler(kTo, VMbuiltins::To);
  SetHandler(kAddModel, VMbuiltins::AddModel);
  SetHandler(kDeleteModel, VMbuiltins::DeleteModel);
  SetHandler(kIfExistsModel, VMbuiltins::IfExistsModel);
  SetHandler(kIfNotExistsModel, VMbuiltins::IfExistsModel);
  SetHandler(kDeleteShortterm, VMbuiltins::DeleteShortterm);
  SetHandler(kDebugSymbol, VMtrace::DebugSymbol);
  SetHandler(kDebugLine, VMtrace::DebugLine);
  SetHandler(kDebugTime, VMtrace::DebugTime);
  SetHandler(kPragmaDebug, VMtrace::PragmaDebug);
  SetHandler(kPragmaPush, VMoptions::PragmaPush);
  SetHandler(kPragmaPop, VMoptions::PragmaPop);
  for (int32_t code : {kPragmaInheritance, kPragmaTransitivity, kPragmaSanctionmechanism,
                       kPragmaChecking, kPragmaFastlink, kPragmaSoundas}) {
    SetHandler(code, VMoptions::PragmaSwitch);
  }
}

}  // namespace

void BuildOpcodeTable() {
  table.fill(OpcodeEntry());
  for (int32_t code = Opcodes::kFirstInstruction; code <= Opcodes::kLastInstruction; ++code) {
    table[code - Opcodes::kFirstInstruction].callKind = Opcodes::Find(code)->callKind;
  }
  InstallHandlers();
}

const OpcodeEntry* Entry(int32_t opcode) {
  return Opcodes::IsInstruction(opcode) ? &table[opcode - Opcodes::kFirstInstruction] : nullptr;
}

bool SetHandler(int32_t opcode, PointerHandler handler) {
  OpcodeEntry* entry = Writable(opcode, Opcodes::kPointer);
  if (entry != nullptr) entry->pointer = handler;
  return entry != nullptr;
}

bool SetHandler(int32_t opcode, ClientHandler handler) {
  OpcodeEntry* entry = Writable(opcode, Opcodes::kPointerClient);
  if (entry != nullptr) entry->client = handler;
  return entry != nullptr;
}

bool SetHandler(int32_t opcode, ResultHandler handler) {
  OpcodeEntry* entry = Writable(opcode, Opcodes::kStepResult);
  if (entry != nullptr) entry->result = handler;
  return entry != nullptr;
}

bool SetHandler(int32_t opcode, AnswersHandler handler) {
  OpcodeEntry* entry = Writable(opcode, Opcodes::kPointerAnswers);
  if (entry != nullptr) entry->answers = handler;
  return entry != nullptr;
}

void Init() {
  BuildOpcodeTable();
  VMtrace::Init();
  ResetTaskState();
}

int32_t CurrentModule() { return currentModule; }

void SetCurrentModule(int32_t module) { currentModule = module; }

void ResetTaskState() {
  VMoptions::Reset();
  VMbuiltins::ResetContext();
}

void ReloadModules() {
  VKcode::UnloadAll();
  VKsymbol::ClearAll();
  VMtrace::ClearDebugger();
  currentModule = -1;
}

}  // namespace VMexec
