// The loader: the worked module, how operands become literals and symbols,
// every refusal leaving nothing behind, libraries, and code pointers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Basics.h"
#include "foundation/MFile.h"
#include "foundation/Text.h"
#include "platform/tests/FileTestSupport.h"
#include "vm/VKcode.h"
#include "vm/VKsymbol.h"
#include "vm/code/tests/ModuleTestSupport.h"

namespace {

using namespace Opcodes;
using moduletest::Build;
using moduletest::Small;

// Gathers the module symbol and path that the source hook reports for a SOURCE record. It stands
// at namespace scope so that the hook, a lambda without captures, can reach it; SetUp empties it,
// so a test sees only its own loads.
std::vector<std::pair<int32_t, std::string>> sources;

// Gives each test an empty symbol table and no loaded modules. The symbol table comes up before
// the loader, which enters names in it, and goes down after it; the hook is taken out first.
class Loader : public testing::Test {
 protected:
  void SetUp() override {
    VKsymbol::Init();
    VKcode::Init();
    Basics::ClearError();
    sources.clear();
    VKcode::InstallSourceHook([](int32_t module, std::string_view path) {
      sources.emplace_back(module, std::string(path));
    });
  }
  void TearDown() override {
    VKcode::InstallSourceHook(nullptr);
    VKcode::Terminate();
    VKsymbol::Terminate();
  }
  // Gives -1 for a name missing from the scope, so a failed lookup shows as a wrong index in the
  // comparison that uses it.
  static int32_t Symbol(std::string_view name, int32_t scope) {
    int32_t index, kind;
    return VKsymbol::Lookup(name, scope, index, kind) ? index : -1;
  }
  // The slot of a loaded module.
  static VKcode::Slot SlotOf(int32_t module, int32_t i) {
    // A module symbol's two values are the slot of its MODULE record and the handle of its code
    // array; only the handle is needed here. The index i is not checked, so it must lie inside the
    // array.
    int32_t index, array;
    VKsymbol::GetValue(module, index, array);
    return VKcode::Slots(array)[i];
  }
};

TEST_F(Loader, TheWorkedModuleLoadsOnceAndEntersItsNames) {
  int32_t m;
  ASSERT_TRUE(VKcode::LoadModule(Small(), "M", 0, m)) << Basics::ErrorText();
  // The module's own name goes into the scope that ModuleNameScope gives, while the names declared
  // inside it take the module's symbol index as their scope.
  EXPECT_EQ(m, Symbol("M", VKcode::ModuleNameScope(0)));
  EXPECT_EQ(VKsymbol::GetKind(m), kModuleName);
  const int32_t t = Symbol("T", m);
  EXPECT_EQ(VKsymbol::GetKind(t), kClientTask);
  int32_t index, array;
  VKsymbol::GetValue(m, index, array);
  EXPECT_EQ(index, 1);
  std::span<const VKcode::Slot> slots = VKcode::Slots(array);
  // Slots 1 to 4 hold the records; slot 0 comes before the first of them.
  ASSERT_EQ(slots.size(), 5u);
  EXPECT_EQ(slots[2].opcode, kClientTask);
  // The slot that declares a task takes the kind of the task's symbol, here a client task; the END
  // TASK slot keeps the plain name kind.
  EXPECT_EQ(slots[2].kind, kClientTask);
  EXPECT_EQ(slots[2].operand, t);
  EXPECT_EQ(slots[3].kind, kTaskName);
  EXPECT_EQ(slots[3].operand, t);
  EXPECT_EQ(slots[4].kind, -1);
  EXPECT_EQ(slots[4].operand, -1);
  // A task's symbol holds the slot of its own record, and its array handle leads back to the
  // module.
  VKsymbol::GetValue(t, index, array);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(VKcode::ModuleSymbol(array), m);

  // Loaded already: the bytes are not even read.
  int32_t again;
  ASSERT_TRUE(VKcode::LoadModule({}, "M", 0, again));
  EXPECT_EQ(again, m);
  EXPECT_EQ(VKcode::LoadedCount(), 1);
  // A name of the scope that is no module is not taken for one.
  VKsymbol::Insert("X", VKcode::ModuleNameScope(0), kIdentifier);
  // The bytes name the requested module, so the refusal comes from the name being held by a symbol
  // of another kind.
  EXPECT_FALSE(VKcode::LoadModule(Small("X"), "X", 0, again));
  EXPECT_EQ(Basics::ErrorCode(), -1);
  Basics::ClearError();
  // Another lookup scope loads its own copy.
  ASSERT_TRUE(VKcode::LoadModule(Small(), "M", 10000, again));
  EXPECT_NE(again, m);
  EXPECT_EQ(VKcode::LoadedCount(), 2);
  EXPECT_FALSE(Basics::Failed());
}

TEST_F(Loader, OperandsBecomeLiteralsAndSymbols) {
  int32_t m;
  ASSERT_TRUE(VKcode::LoadModule(
      Build({{kModule, kModuleName, "M"},
             {kImport, kModuleName, "Other"},
             {kSource, kString, "/src/M.kdl"},
             {kInternalCall, kTaskName, "Late"},      // 3: Late entered as a plain task name
             {kTask, kTaskName, "Plain"},             // 4
             {kDefine, kDatabaseVariable, "@db"},     // 5
             {kPush, kQualifiedName, "Top@db"},       // 6
             {kPush, kQualifiedName, "Far@nowhere"},  // 7
             {kPush, kString, ""},                    // 8
             {kPush, kString, "abc"},                 // 9
             {kPush, kNumber, "-12.5"},               // 10
             {kNone, 0, ""},                          // 11
             {kEndTask, kTaskName, "Plain"},          // 12
             {kClientTask, kTaskName, "Late"},        // 13: keeps the earlier kind
             {kEndTask, kTaskName, "Late"},
             {kHiddenTask, kTaskName, "Inner"},       // 15
             {kEndTask, kTaskName, "Inner"},
             {kEndModule, -1, ""}}),
      "M", 3, m))
      << Basics::ErrorText();
  auto slot = [&](int32_t i) { return SlotOf(m, i); };
  EXPECT_EQ(slot(1).opcode, kModule);
  EXPECT_EQ(slot(2).opcode, kSource);  // IMPORT took no slot
  EXPECT_EQ(slot(2).kind, m);
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_EQ(sources[0], std::make_pair(m, std::string("/src/M.kdl")));

  const int32_t late = Symbol("Late", m), db = Symbol("@db", m);
  // The call in slot 3 meets the name first and enters it as a plain task name. The CLIENT TASK
  // record later fills in the value, slot 13, but leaves the kind. Inner is first met in its own
  // record and so gets that record's kind.
  EXPECT_EQ(VKsymbol::GetKind(late), kTaskName);
  EXPECT_EQ(slot(13).kind, kTaskName);
  EXPECT_EQ(slot(13).operand, late);
  int32_t value, second;
  VKsymbol::GetValue(late, value, second);
  EXPECT_EQ(value, 13);
  EXPECT_EQ(VKsymbol::GetKind(Symbol("Inner", m)), kHiddenTask);
  EXPECT_EQ(slot(15).kind, kHiddenTask);

  // A qualified name's symbol holds the symbol of the part from the @ on: @db for Top@db, but -1
  // for Far@nowhere, since @nowhere was not declared.
  VKsymbol::GetValue(slot(6).operand, value, second);
  EXPECT_EQ(value, db);
  VKsymbol::GetValue(slot(7).operand, value, second);
  EXPECT_EQ(value, -1);

  int32_t index, array;
  VKsymbol::GetValue(m, index, array);
  EXPECT_EQ(slot(8).operand, 0);
  // Literal 0 stands for none and reads as null, as does a number past the end such as 99.
  EXPECT_EQ(VKcode::Literal(array, 0), nullptr);
  EXPECT_EQ(Text::View(VKcode::Literal(array, slot(9).operand)), "abc");
  EXPECT_EQ(Text::View(VKcode::Literal(array, slot(10).operand)), "-12.5");
  EXPECT_EQ(Text::View(VKcode::Literal(array, slot(2).operand)), "/src/M.kdl");
  EXPECT_EQ(VKcode::Literal(array, 99), nullptr);
  EXPECT_EQ(slot(11).opcode, kNone);
  // A record without an operand holds -1, which keeps it apart from literal 0.
  EXPECT_EQ(slot(11).operand, -1);
}

// Every refusal sets its code, enters no symbol and keeps no array.
TEST_F(Loader, RefusalsLeaveNothingBehind) {
  std::vector<uint8_t> older = Small(), newer = Small(), foreign = Small(), jump;
  // 40001 is 0x9C41 and 40003 is 0x9C43, so changing this one byte changes the version. An older
  // version is refused with -12, like a wrong signature; a newer one gets its own code, -13.
  older[7] = 0x41;  // 40001
  newer[7] = 0x43;  // 40003
  foreign[0] = 'v';
  // The JUMP is record 3 and its operand 5 leads to 3 + 5 = 8, past END MODULE in slot 5.
  jump = Build({{kModule, kModuleName, "M"}, {kTask, kTaskName, "T"}, {kJump, 5, ""},
                {kEndTask, kTaskName, "T"}, {kEndModule, -1, ""}});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* requested;
    int32_t code;
    std::string text;
  } cases[] = {
      {"signature", foreign, "M", -12, "M"},
      {"older", older, "M", -12, "M"},
      {"newer", newer, "M", -13, "M"},
      {"jump", jump, "M", -14, "M: record 3: (VVM) JUMP leaves the module"},
      {"other name", Small("N"), "M", -1, "M"},
      {"empty", {}, "M", -12, "M"},
  };
  for (const Case& c : cases) {
    moduletest::Keep(c.bytes);
    Basics::ClearError();
    // Starts at a value no refusal gives, so the check for -1 shows that the loader wrote the
    // result.
    int32_t m = 7;
    EXPECT_FALSE(VKcode::LoadModule(c.bytes, c.requested, 0, m)) << c.name;
    EXPECT_EQ(m, -1) << c.name;
    EXPECT_EQ(Basics::ErrorCode(), c.code) << c.name;
    EXPECT_EQ(Basics::ErrorText(), c.text) << c.name;
    // The cases share one symbol table, so a name left by one refusal would also spoil the counts
    // of the cases after it.
    EXPECT_EQ(VKsymbol::Count(), 0) << c.name;
    EXPECT_EQ(VKcode::LoadedCount(), 0) << c.name;
  }
}

TEST_F(Loader, AFullSymbolTableTakesBackEverythingTheLoadEntered) {
  // Leave room for the module's name and one more: the third name fails.
  for (int32_t i = 0; VKsymbol::Count() < VKsymbol::kSize - 2; ++i) {
    VKsymbol::Insert("filler" + std::to_string(i), 77, 1000);
  }
  int32_t m;
  // M and T take the last two entries and $a finds none, so the load fails with names already
  // entered.
  EXPECT_FALSE(VKcode::LoadModule(Build({{kModule, kModuleName, "M"},
                                         {kTask, kTaskName, "T"},
                                         {kDefine, kTextVariable, "$a"},
                                         {kEndTask, kTaskName, "T"},
                                         {kEndModule, -1, ""}}),
                                  "M", 0, m));
  EXPECT_EQ(Basics::ErrorCode(), -3);
  EXPECT_EQ(Basics::ErrorText(), "M: the symbol table is full");
  // Back to the count before the load: M and T were withdrawn and the fillers stayed.
  EXPECT_EQ(VKsymbol::Count(), VKsymbol::kSize - 2);
  EXPECT_EQ(VKcode::LoadedCount(), 0);
  EXPECT_EQ(Symbol("M", VKcode::ModuleNameScope(0)), -1);
}

TEST_F(Loader, ModuleNamesCompareOverFortyCharacters) {
  // The two names agree in their first 40 characters and differ only after them, so they count as
  // the same module.
  const std::string name(45, 'q'), requested = std::string(40, 'q') + "rest";
  int32_t m;
  ASSERT_TRUE(VKcode::LoadModule(Small(name), requested, 0, m)) << Basics::ErrorText();
  EXPECT_EQ(VKsymbol::Name(m), std::string(40, 'q'));
  EXPECT_TRUE(VKcode::CheckModuleName("abc", "abc"));
  EXPECT_FALSE(VKcode::CheckModuleName("abc", "Abc"));
  // Scope 0 is turned into -2 for module names; the scopes from 10000 on tried here stay as they
  // are.
  EXPECT_EQ(VKcode::ModuleNameScope(0), -2);
  EXPECT_EQ(VKcode::ModuleNameScope(10000), 10000);
  EXPECT_EQ(VKcode::ModuleNameScope(10004), 10004);
}

TEST_F(Loader, LibraryMembersLoadLikeModuleFiles) {
  filetest::TempFolder dir;
  ASSERT_TRUE(ModuleFile::WriteLibrary(dir / "P.vlib", {{{"A", Small("A")}, {"B", Small("B")}}}));
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ModuleFile::ReadFile(dir / "P.vlib", bytes));
  moduletest::Keep(bytes);
  MFileRec* container = nullptr;
  ASSERT_TRUE(MFile::Open(container, dir / "P.vlib", 0));
  ASSERT_TRUE(ModuleFile::ReadMember(container, "B", bytes));
  // The member's bytes are already in the vector, so the container can be closed before the module
  // is loaded.
  MFile::Close(container);
  int32_t m;
  ASSERT_TRUE(VKcode::LoadModule(bytes, "B", 0, m)) << Basics::ErrorText();
  EXPECT_EQ(VKsymbol::Name(m), "B");
}

TEST_F(Loader, CodePointersMoveInsideTheArrayOnly) {
  int32_t m;
  // A jump operand below 32000 counts forward from the jump's own slot: 3 + 3 = 6. From 32000 on,
  // the excess counts backward: 32001 in slot 4 gives 4 - 1 = 3, and 32000 in slot 5 stays at 5.
  ASSERT_TRUE(VKcode::LoadModule(Build({{kModule, kModuleName, "M"},
                                        {kClientTask, kTaskName, "T"},  // 2
                                        {kJump, 3, ""},                 // 3 -> 6
                                        {kNextNode, 32001, ""},         // 4 -> 3
                                        {kExit, 32000, ""},             // 5 -> 5
                                        {kEndTask, kTaskName, "T"},     // 6
                                        {kEndModule, -1, ""}}),         // 7
                                 "M", 0, m));
  VKcode::CodePointer p;
  ASSERT_TRUE(VKcode::SetPointer(Symbol("T", m), p));
  EXPECT_EQ(p.index, 2);
  EXPECT_EQ(p.opcode, kClientTask);
  ASSERT_TRUE(VKcode::NextInstruction(p));
  ASSERT_TRUE(VKcode::Jump(p));
  EXPECT_EQ(p.index, 6);
  EXPECT_EQ(p.opcode, kEndTask);
  // Two steps back from slot 6 reach slot 4, whose jump goes to 3; two steps forward from there
  // reach slot 5, which jumps to itself.
  ASSERT_TRUE(VKcode::PreviousInstruction(p) && VKcode::PreviousInstruction(p));
  ASSERT_TRUE(VKcode::Jump(p));
  EXPECT_EQ(p.index, 3);
  ASSERT_TRUE(VKcode::NextInstruction(p) && VKcode::NextInstruction(p));
  ASSERT_TRUE(VKcode::Jump(p));
  EXPECT_EQ(p.index, 5);
  // Setting the index by hand does not touch the opcode; Load reads the slot into the pointer.
  // Slot 7 is the last one, so the next step fails and the error text names the slot it wanted, 8.
  p.index = 7;
  ASSERT_TRUE(VKcode::Load(p));
  EXPECT_FALSE(VKcode::NextInstruction(p));
  EXPECT_EQ(Basics::ErrorCode(), -14);
  EXPECT_EQ(Basics::ErrorText(), "8");

  // After unloading, the old handle reaches nothing.
  Basics::ClearError();
  VKcode::UnloadAll();
  // Slot 2 was valid while the module was loaded, so the failure comes from the array handle
  // alone.
  p.index = 2;
  EXPECT_FALSE(VKcode::Load(p));
  EXPECT_TRUE(VKcode::Slots(p.array).empty());
  EXPECT_EQ(VKcode::LoadedCount(), 0);
}

}  // namespace
