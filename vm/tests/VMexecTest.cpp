// The machine's opcode table takes its call kinds from the shared table and
// accepts only handlers of the entry's call kind.
#include <gtest/gtest.h>

#include "vm/VMexec.h"

namespace {

void Pointer(VKcode::CodePointer&) {}
bool Result(VKcode::CodePointer&, ClientRecord&) { return false; }

TEST(OpcodeTable, EntriesTakeTheSharedCallKindsAndMatchingHandlers) {
  VMexec::BuildOpcodeTable();
  for (int32_t code = Opcodes::kFirstInstruction; code <= Opcodes::kLastInstruction; ++code) {
    ASSERT_NE(VMexec::Entry(code), nullptr);
    EXPECT_EQ(VMexec::Entry(code)->callKind, Opcodes::Find(code)->callKind) << code;
  }
  EXPECT_EQ(VMexec::Entry(Opcodes::kModule), nullptr);
  EXPECT_EQ(VMexec::Entry(8999), nullptr);
  EXPECT_TRUE(VMexec::SetHandler(Opcodes::kJump, Pointer));
  EXPECT_FALSE(VMexec::SetHandler(Opcodes::kCreate, Pointer));  // call kind 2
  EXPECT_TRUE(VMexec::SetHandler(Opcodes::kEndTask, Result));
  EXPECT_FALSE(VMexec::SetHandler(Opcodes::kModule, Pointer));
  EXPECT_EQ(VMexec::Entry(Opcodes::kJump)->pointer, &Pointer);
  VMexec::BuildOpcodeTable();
  EXPECT_NE(VMexec::Entry(Opcodes::kJump)->pointer, &Pointer);  // the machine's own again
}

}  // namespace
