// Reasoning options: the packed byte, the PRAGMA instructions as a module
// carries them, and what the network and the model store are told.
#include "modelstore/VKsound.h"
#include "vm/tests/VmTestSupport.h"

namespace {

using namespace Opcodes;

TEST(PackedOptions, BitsAndTheSanctionMechanism) {
  struct Case {
    ReasoningOptions options;
    uint8_t packed;
    // The mechanism expected after unpacking, held apart from the options because packing loses
    // the original number: 7 packs like 2 and so unpacks as 2.
    int32_t mechanismBack;
  };
  // Each mechanism sets one of three high bits: 0 gives 0x20, 1 gives 0x40, and 2, 7 and -1 all
  // give 0x80. The five flags share the low five bits, so all of them with mechanism 1 make 0x1F +
  // 0x40 = 0x5F.
  const Case cases[] = {
      // The defaults: checking, inheritance, transitivity, mechanism 1.
      {ReasoningOptions(), 0x4D, 1},
      {{false, false, false, false, false, 0}, 0x20, 0},
      {{false, false, false, true, false, 2}, 0x82, 2},
      {{false, false, false, false, true, 7}, 0x90, 2},  // any other mechanism comes back as 2
      {{false, false, false, false, false, -1}, 0x80, 2},
      {{true, true, true, true, true, 1}, 0x5F, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VMoptions::Pack(c.options), c.packed) << int(c.packed);
    // Only the mechanism may change in the round trip; the five flags must come back as they went
    // in.
    ReasoningOptions back = c.options;
    back.sanctionMechanism = c.mechanismBack;
    EXPECT_EQ(VMoptions::Unpack(c.packed), back) << int(c.packed);
  }
}

class Pragmas : public vmtest::Machine {};

TEST_F(Pragmas, SwitchesPushAndPopAsAModuleRunsThem) {
  const int32_t m = Compile(
      "MODULE M;\nCLIENT TASK T;\nBEGIN\n"
      "  #push;\n  #inheritance off;\n  #transitivity off;\n  #sanctionMechanism relaxed;\n"
      "  #fastlink on;\n  #soundAs on;\n  #checking off;\n"
      "  #push;\n  #sanctionMechanism off;\n  #pop;\n  #pop;\n  #pop;\n"
      "END T;\nEND M\n");
  // The run stops in front of the second push, when the defaults have been saved once and the six
  // switches have taken effect.
  const int32_t second = Find(m, kPragmaPush, 2);
  EXPECT_EQ(RunFrom(m, Find(m, kPragmaPush), second), second);
  const ReasoningOptions switched{false, false, false, true, true, 2};
  EXPECT_EQ(VMoptions::Current(), switched);
  EXPECT_FALSE(VKbasic::CurrentOptions().inheritance);
  EXPECT_FALSE(VKbasic::CurrentOptions().transitivity);
  EXPECT_TRUE(VKbasic::CurrentOptions().fastLinking);
  EXPECT_TRUE(VKsound::Option());

  // From here each Run executes one instruction and moves p to the next: the second push,
  // mechanism off, then three pops against only two pushes.
  VKcode::CodePointer p = At(m, second);
  Run(p);
  Run(p);
  EXPECT_EQ(VMoptions::Current().sanctionMechanism, 0);
  Run(p);
  EXPECT_EQ(VMoptions::Current(), switched);  // mechanism 2 survives a push and pop
  Run(p);
  EXPECT_EQ(VMoptions::Current(), ReasoningOptions());
  EXPECT_TRUE(VKbasic::CurrentOptions().inheritance);
  EXPECT_FALSE(VKsound::Option());
  EXPECT_EQ(VMoptions::SavedCount(), 0u);
  Run(p);  // nothing saved: nothing changes
  EXPECT_EQ(VMoptions::Current(), ReasoningOptions());
  EXPECT_EQ(p.opcode, kEndTask);
  EXPECT_FALSE(Basics::Failed());
}

TEST_F(Pragmas, EveryTaskStartsWithTheDefaults) {
  VMoptions::Push();
  // Every field differs from its default, mechanism 0 instead of 1 included, so one that the reset
  // missed would show.
  VMoptions::Set({false, false, false, true, true, 0});
  VMtask::Reset();
  EXPECT_EQ(VMoptions::Current(), ReasoningOptions());
  EXPECT_EQ(VMoptions::SavedCount(), 0u);
  EXPECT_TRUE(VKbasic::CurrentOptions().transitivity);
  EXPECT_FALSE(VKbasic::CurrentOptions().fastLinking);
}

}  // namespace
