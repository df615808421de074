// Module files for tests: built record by record through the writer, shown
// in hexadecimal.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "vm/code/ModuleFile.h"
#include "vm/code/Opcodes.h"

namespace moduletest {

struct R {
  int32_t opcode;
  int32_t kind;
  std::string operand;
};

inline std::vector<uint8_t> Build(std::initializer_list<R> records) {
  ModuleFile::Writer writer;
  for (const R& r : records) writer.Add(r.opcode, r.kind, r.operand);
  std::span<const uint8_t> bytes = writer.Bytes();
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// MODULE name, CLIENT TASK T, END TASK T, END MODULE.
inline std::vector<uint8_t> Small(const std::string& name = "M") {
  using namespace Opcodes;
  return Build({{kModule, kModuleName, name},
                {kClientTask, kTaskName, "T"},
                {kEndTask, kTaskName, "T"},
                {kEndModule, kNoOperand, ""}});
}

inline std::string Hex(std::span<const uint8_t> bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace moduletest
