#include "vm/VMexec.h"

#include <array>

namespace VMexec {
namespace {

std::array<OpcodeEntry, Opcodes::kInstructionCount> table;

OpcodeEntry* Writable(int32_t opcode, Opcodes::CallKind kind) {
  if (!Opcodes::IsInstruction(opcode)) return nullptr;
  OpcodeEntry& entry = table[opcode - Opcodes::kFirstInstruction];
  return entry.callKind == kind ? &entry : nullptr;
}

}  // namespace

void BuildOpcodeTable() {
  table.fill(OpcodeEntry());
  for (int32_t code = Opcodes::kFirstInstruction; code <= Opcodes::kLastInstruction; ++code) {
    table[code - Opcodes::kFirstInstruction].callKind = Opcodes::Find(code)->callKind;
  }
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

}  // namespace VMexec
