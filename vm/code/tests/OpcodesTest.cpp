// The opcode table: its counts by call kind and family, and the jump
// encoding both ways.
#include <gtest/gtest.h>

#include "vm/code/Opcodes.h"

namespace {

using namespace Opcodes;

TEST(Opcodes, TableCountsMatchTheInstructionSet) {
  int byCallKind[5] = {};
  int tests = 0, distances = 0, declarations = 0;
  for (const OpcodeInfo& info : All()) {
    // Comparing addresses proves more than that the code is found: two entries with the same code
    // would fail here, as Find can return only one of them.
    ASSERT_EQ(Find(info.code), &info);
    // IsJump works by a range of codes, the table by entry; this holds the two together in both
    // directions.
    EXPECT_EQ(IsJump(info.code), info.kindWord == KindWord::kDistance) << info.code;
    if (info.role == Role::kInstruction) {
      ++byCallKind[info.callKind];
      tests += info.test;
      distances += info.kindWord == KindWord::kDistance;
    } else {
      EXPECT_EQ(info.callKind, kNotDispatched) << info.code;
      declarations += info.role == Role::kDeclaration;
    }
    EXPECT_TRUE(info.listingName.starts_with("(VVM) ") || info.code == kNone) << info.code;
  }
  // The four counts add up to 143, the number of instructions, so none is left without a call
  // kind.
  EXPECT_EQ(byCallKind[1], 102);
  EXPECT_EQ(byCallKind[2], 38);
  EXPECT_EQ(byCallKind[3], 2);
  EXPECT_EQ(byCallKind[4], 1);
  EXPECT_EQ(tests, 38);
  EXPECT_EQ(distances, 12);  // JUMP, ten NEXT, EXIT
  EXPECT_EQ(declarations, 7);
  EXPECT_EQ(Find(kEndTask)->callKind, kStepResult);
  EXPECT_EQ(Find(kRaise)->callKind, kPointerAnswers);
  // The trailing space belongs to the listing name; trimming it in the table would break this
  // test.
  EXPECT_EQ(Find(kIfEquals)->listingName, "(VVM) IF EQUALS ");
  EXPECT_EQ(Find(kSource)->listingName, "(VVM) SOURCE");
  EXPECT_EQ(Find(kUnalias)->listingName, "(VVM) UNALIAS");
  EXPECT_EQ(Find(kModifyLink)->listingName, "(VVM) MODIFY LINK");
  // These numbers lie just outside the ranges, where an off-by-one in Find would show.
  for (int32_t code : {0, 8999, 9143, 9499, 9556, 0xFFFE}) EXPECT_EQ(Find(code), nullptr) << code;
  EXPECT_EQ(KindName(kNodeSetVariable), "model (temporary)");
  EXPECT_EQ(KindName(kNumber), "number");
  EXPECT_EQ(KindName(kAny), "(VVM) ANY");
  EXPECT_EQ(KindName(35), "");
}

TEST(Opcodes, JumpDistancesCountFromTheJumpingRecord) {
  struct Case {
    int32_t index, kind, target;
  } cases[] = {{10, 3, 13}, {10, 0, 10}, {10, 32000, 10}, {10, 32003, 7},
               {10, 31999, 32009}, {10, -1, -1}, {10, 0x10000, -1}};
  for (const Case& c : cases) {
    EXPECT_EQ(JumpTarget(c.index, c.kind), c.target) << c.kind;
    // Distance 0 has two forms, 0 and 32000, and JumpKind writes 0, so 32000 cannot come back.
    if (c.target >= 0 && c.kind != 32000) {
      EXPECT_EQ(JumpKind(c.index, c.target), c.kind);
    }
  }
  EXPECT_EQ(JumpKind(1, 32001), -1);
  EXPECT_EQ(JumpKind(40000, 1), -1);
  // 40000 - 6465 is 33535, the longest way back, written as 65535.
  EXPECT_EQ(JumpTarget(40000, JumpKind(40000, 6465)), 6465);
}

}  // namespace
