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
    int32_t mechanismBack;
  };
  const Case cases[] = {
      {ReasoningOptions(), 0x4D, 1},  // the defaults: checking, inheritance, transitivity, mechanism 1
      {{false, false, false, false, false, 0}, 0x20, 0},
      {{false, false, false, true, false, 2}, 0x82, 2},
      {{false, false, false, false, true, 7}, 0x90, 2},  // any other mechanism comes back as 2
      {{false, false, false, false, false, -1}, 0x80, 2},
      {{true, true, true, true, true, 1}, 0x5F, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VMoptions::Pack(c.options), c.packed) << int(c.packed);
    ReasoningOptions back = c.options;
    back.sanctionMechanism = c.mechanismBack;
    EXPECT_EQ(VMoptions::Unpack(c.packed), back) << int(c.packed);
  }
}

class Pragmas : public vmtest::Machine {};

TEST_F(Pragmas, SwitchesPushAndPopAsAModuleRunsThem) {
  const int32_t m = Load({
      {kPragmaPush, 0, ""},             // 2
      {kPragmaInheritance, 0, ""},      // 3
      {kPragmaTransitivity, 5, ""},     // 4: anything but 1 is off
      {kPragmaSanctionmechanism, 2, ""},
      {kPragmaFastlink, 1, ""},
      {kPragmaSoundas, 1, ""},
      {kPragmaChecking, 0, ""},         // 8
      {kPragmaPush, 0, ""},             // 9
      {kPragmaSanctionmechanism, 0, ""},
      {kPragmaPop, 0, ""},              // 11: mechanism 2 survives
      {kPragmaPop, 0, ""},              // 12: the defaults again
      {kPragmaPop, 0, ""},              // 13: nothing saved: nothing changes
  });
  EXPECT_EQ(RunFrom(m, 2, 9), 9);
  const ReasoningOptions switched{false, false, false, true, true, 2};
  EXPECT_EQ(VMoptions::Current(), switched);
  EXPECT_FALSE(VKbasic::CurrentOptions().inheritance);
  EXPECT_FALSE(VKbasic::CurrentOptions().transitivity);
  EXPECT_TRUE(VKbasic::CurrentOptions().fastLinking);
  EXPECT_TRUE(VKsound::Option());

  VKcode::CodePointer p = At(m, 9);
  Run(p);
  Run(p);
  EXPECT_EQ(VMoptions::Current().sanctionMechanism, 0);
  Run(p);
  EXPECT_EQ(VMoptions::Current(), switched);
  Run(p);
  EXPECT_EQ(VMoptions::Current(), ReasoningOptions());
  EXPECT_TRUE(VKbasic::CurrentOptions().inheritance);
  EXPECT_FALSE(VKsound::Option());
  EXPECT_EQ(VMoptions::SavedCount(), 0u);
  Run(p);
  EXPECT_EQ(VMoptions::Current(), ReasoningOptions());
  EXPECT_EQ(p.opcode, kEndModule);
  EXPECT_FALSE(Basics::Failed());
}

TEST_F(Pragmas, EveryTaskStartsWithTheDefaults) {
  VMoptions::Push();
  VMoptions::Set({false, false, false, true, true, 0});
  VMexec::ResetTaskState();
  EXPECT_EQ(VMoptions::Current(), ReasoningOptions());
  EXPECT_EQ(VMoptions::SavedCount(), 0u);
  EXPECT_TRUE(VKbasic::CurrentOptions().transitivity);
  EXPECT_FALSE(VKbasic::CurrentOptions().fastLinking);
}

}  // namespace
