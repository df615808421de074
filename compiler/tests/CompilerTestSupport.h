// Compiling KDL sources in tests (every module written is kept for the
// dump-and-assemble round trip at the end of the test), and the structural
// check that every module the compiler writes must pass: the loader's own checks, every jump
// landing on an instruction of its own task, every sub-record following an
// instruction (or a task heading) so that none is dispatched, and a JUMP
// after every conditional test.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "compiler/WFcompiler.h"
#include "compiler/WFerrors.h"
#include "foundation/Basics.h"
#include "vm/VKcode.h"
#include "vm/VKsymbol.h"
#include "vm/code/ModuleFile.h"
#include "vm/code/Opcodes.h"
#include "vm/code/tests/ModuleTestSupport.h"

namespace kdltest {

inline std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

struct Compiled {
  bool ok = false;
  std::string bytes;
  std::vector<std::string> messages;  // "FILE:LINE:COL: Error N: text"
};

inline Compiled Compile(std::string_view text, bool includeDebug = false, bool skipDebug = false,
                        std::string_view path = "/kdl-test/T.kdl") {
  WFcompiler::SetSkipDebug(skipDebug);
  WFcompiler::SetIncludeDebug(includeDebug);
  Compiled c;
  c.ok = WFcompiler::CompileToBytes(text, path, c.bytes);
  if (c.ok) moduletest::Keep(Bytes(c.bytes));
  for (int32_t i = 0; i < WFerrors::Count(); ++i) {
    c.messages.push_back(WFerrors::CommandLineText(WFerrors::Entry(i), "T.kdl"));
  }
  WFcompiler::SetIncludeDebug(false);
  return c;
}

inline std::string Messages(const Compiled& c) {
  std::string all;
  for (const std::string& m : c.messages) all += m + "\n";
  return all;
}

// The records of a module file (index 1 is MODULE); empty when it does not
// parse.
inline std::vector<ModuleFile::Record> Records(const std::string& bytes) {
  ModuleFile::Image image;
  ModuleFile::Fault fault;
  if (!ModuleFile::Parse(Bytes(bytes), image, fault)) return {};
  return image.slots;
}

// "" when the module is sound, else what is wrong and where.
inline std::string Validate(const std::string& bytes) {
  using namespace Opcodes;
  ModuleFile::Image image;
  ModuleFile::Fault fault;
  if (!ModuleFile::Parse(Bytes(bytes), image, fault)) return "parse: " + fault.detail;
  const std::vector<ModuleFile::Record>& s = image.slots;
  const int32_t n = static_cast<int32_t>(s.size()) - 1;
  auto where = [](int32_t i) { return " at record " + std::to_string(i); };
  int32_t header = 0, end = 0;
  bool owner = false, afterTest = false;
  int32_t statement = 0;  // the instruction whose sub-records follow
  for (int32_t i = 2; i <= n; ++i) {
    const int32_t op = s[i].opcode;
    const OpcodeInfo* info = Find(op);
    if (info == nullptr) return "unknown opcode" + where(i);
    if (op == kEndModule) {
      if (header != 0) return "END MODULE inside a task" + where(i);
      continue;
    }
    if (op == kTask || op == kHiddenTask || op == kClientTask) {
      if (header != 0) return "task inside a task" + where(i);
      header = i;
      for (end = i + 1; end <= n && s[end].opcode != kEndTask; ++end) {
      }
      if (end > n) return "task without END TASK" + where(i);
      owner = true;
      afterTest = false;
      continue;
    }
    if (header == 0) {
      if (op == kSource && i == 2) continue;
      return "record outside every task" + where(i);
    }
    // ADD LINKCLASS ends with its cardinality in an IF CARDINALITY record.
    const bool cardinality = op == kIfCardinality && statement == kAddLinkclass && owner;
    if (info->role == Role::kSubRecord || info->role == Role::kNone || cardinality) {
      if (!owner) return "sub-record without an instruction before it" + where(i);
      continue;
    }
    if (info->role != Role::kInstruction) return "declaration inside a task" + where(i);
    // Tests of two operands repeat their opcode for the second one.
    if (afterTest && op == s[i - 1].opcode && op != kJump) continue;
    if (afterTest && op != kJump) return "test not followed by JUMP" + where(i);
    afterTest = info->test;
    statement = op;
    if (info->kindWord == KindWord::kDistance) {
      const int32_t target = JumpTarget(i, s[i].kind);
      if (target < header || target > end) return "jump leaves its task" + where(i);
      const OpcodeInfo* t = Find(s[target].opcode);
      if (t == nullptr || t->role != Role::kInstruction) return "jump onto a non-instruction" + where(i);
      if (op == kJump && target == i) return "JUMP onto itself" + where(i);
    }
    owner = info->kindWord != KindWord::kDistance && op != kEndTask && op != kExcept;
    if (op == kEndTask) header = 0;
  }
  return "";
}

// "" when the virtual machine's loader takes the module, else its error.
inline std::string LoadError(const std::string& bytes, std::string_view name) {
  VKsymbol::Init();
  VKcode::Init();
  Basics::ClearError();
  int32_t module = 0;
  bool ok = VKcode::LoadModule(Bytes(bytes), name, 0, module);
  std::string error = ok ? "" : std::to_string(Basics::ErrorCode()) + " " + std::string(Basics::ErrorText());
  VKcode::Terminate();
  VKsymbol::Terminate();
  return error;
}

// The record listing "opcode kind operand" per line, from index from on.
inline std::string Listing(const std::string& bytes, int32_t from = 1) {
  std::string out;
  std::vector<ModuleFile::Record> r = Records(bytes);
  for (int32_t i = from; i < static_cast<int32_t>(r.size()); ++i) {
    out += std::to_string(r[i].opcode) + " " + std::to_string(r[i].kind);
    if (!r[i].operand.empty()) out += " " + std::string(r[i].operand);
    out += "\n";
  }
  return out;
}

}  // namespace kdltest
