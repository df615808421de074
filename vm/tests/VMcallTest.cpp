// Task calls and returns, error blocks and RAISE, through client tasks run
// as queries: what arguments pass and bring back, how errors travel from a
// callee's error block to its caller's, and what reaches the answer.
#include <filesystem>
#include <string>
#include <vector>

#include "vm/VMcall.h"
#include "vm/tests/VmTestSupport.h"

namespace {

using namespace Opcodes;
using Items = std::vector<std::string>;
using vmtest::Error;

class Call : public vmtest::AnimalModel {
 protected:
  void SetUp() override {
    AnimalModel::SetUp();
    NewClass(model, "Kitten", cat);
    fish = NewClass(model, "Fish", animal);
  }
  // Writes a module source beside the main source, for IMPORT.
  std::string Source(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(dir / "src");
    filetest::WriteFile(dir / ("src/" + name + ".kdl"), text);
    return dir / "src/M.kdl";
  }
  NodeId fish = 0;
};

TEST_F(Call, ARecursiveTaskGetsItsOwnParametersBackAfterEachInnerCall) {
  Install(
      "MODULE M;\n"
      "TASK Walk %n :$path;\nDEFINE %c;\nBEGIN\n"
      "  FOREACH CHILD %c OF %n DO Walk %c $path; ENDFOR;\n"
      "  $path := $path + NAME(%n) + ' ';\nEND Walk;\n"
      "CLIENT TASK T @db %root :$path;\nBEGIN\n  $path := '';\n  Walk %root $path;\nEND T;\nEND M\n");
  EXPECT_EQ(RunTask("M", "T", {Model(), Node(animal)}), Items{"2/0 Kitten Cat Fish Animal "});
  EXPECT_FALSE(Basics::Failed()) << Error();
  EXPECT_EQ(VMcall::Depth(), 0);
  EXPECT_EQ(VMcall::Saved(), 0u);
}

TEST_F(Call, InputsAreCopiesAndAnOutputNeverAssignedComesBackAsItWent) {
  Install(
      "MODULE M;\n"
      "TASK Touch $in `set %node :$out :`fill;\nBEGIN\n"
      "  $in := 'changed';\n  `set := NIL;\n  %node := NIL;\n  `fill := `fill + %node;\nEND Touch;\n"
      "CLIENT TASK T @db %a %b :$t :`s :%x :$o :`f;\nBEGIN\n"
      "  $t := 'orig';\n  `s := %a;\n  %x := %b;\n  $o := 'same';\n  `f := %b;\n"
      "  Touch $t `s %x $o `f;\nEND T;\nEND M\n");
  EXPECT_EQ(RunTask("M", "T", {Model(), Node(cat), Node(fish)}),
            (Items{"2/0 orig", "1/0 Cat", "16/0 ", "1/1 Fish", "2/0 same", "1/1 Fish"}));
  EXPECT_FALSE(Basics::Failed()) << Error();
}

TEST_F(Call, TheThousandAndFirstNestedCallFailsAndTheErrorBlocksRun) {
  Install(
      "MODULE M;\nTASK Deep;\nBEGIN\n  Deep;\nEND Deep;\n"
      "CLIENT TASK T :$t;\nBEGIN\n  $t := 'not written';\n  Deep;\nEXCEPT\n  RAISE -15 'caught';\nEND T;\nEND M\n");
  EXPECT_EQ(RunTask("M", "T"), Items{"2/0 caught"});
  EXPECT_EQ(Error(), "-15 Deep");
  EXPECT_EQ(VMcall::Depth(), 0);
  EXPECT_EQ(VMcall::Saved(), 0u);
}

TEST_F(Call, ErrorsReachTheCalleesErrorBlockThenTheCallers) {
  Install(
      "MODULE M;\n"
      "TASK Fail %a :`out;\nBEGIN\n  `out := `out + %a;\n  RAISE NodeNotFoundException 'raised';\n"
      "  RAISE -1 'never';\nEXCEPT\n  RAISE -150 'callee';\nEND Fail;\n"
      "TASK Quiet;\nBEGIN\n  RAISE -5;\nEXCEPT\n  #push;\nEND Quiet;\n"
      "CLIENT TASK T @db %a :`s;\nBEGIN\n  Fail %a `s;\nEXCEPT\n  RAISE -150 'caller' `s;\nEND T;\n"
      "CLIENT TASK Q :$t;\nBEGIN\n  Quiet;\nEXCEPT\n  $t := 'block without error';\nEND Q;\n"
      "CLIENT TASK R :$t;\nBEGIN\n  Quiet;\nEXCEPT\n  RAISE -7;\nEND R;\n"
      "CLIENT TASK P :$t;\nBEGIN\n  $t := 'body';\nEXCEPT\n  $t := 'block';\nEND P;\nEND M\n");
  // The set the callee filled before it raised reaches the caller.
  EXPECT_EQ(RunTask("M", "T", {Model(), Node(cat)}), (Items{"2/0 raised", "2/0 callee", "2/0 caller", "1/0 Cat"}));
  EXPECT_EQ(Basics::ErrorCode(), -150);
  Basics::ClearError();
  EXPECT_EQ(RunTask("M", "Q"), Items{});  // a block that raises nothing leaves the code
  EXPECT_EQ(Basics::ErrorCode(), -5);
  Basics::ClearError();
  EXPECT_EQ(RunTask("M", "R"), Items{});  // one that raises replaces it
  EXPECT_EQ(Basics::ErrorCode(), -7);
  Basics::ClearError();
  EXPECT_EQ(RunTask("M", "P"), Items{"2/0 body"});  // without an error the block ends the task
  EXPECT_FALSE(Basics::Failed()) << Error();
}

TEST_F(Call, AFailingCallInsideAnErrorBlockEndsOnlyThatBlock) {
  // Lib is imported when compiling but missing when the task runs.
  const std::string path = Source("Lib", "MODULE Lib;\nTASK X;\nBEGIN\nEND X;\nEND Lib\n");
  Install(
      "MODULE M;\nIMPORT Lib;\n"
      "TASK Sub :$t;\nBEGIN\n  RAISE -5;\nEXCEPT\n  Lib.X;\n  $t := 'after the failed call';\nEND Sub;\n"
      "CLIENT TASK T :$t;\nBEGIN\n  Sub $t;\n  $t := 'after Sub';\nEXCEPT\n  RAISE -1 'caught in T' $t;\nEND T;\n"
      "END M\n",
      false, path);
  EXPECT_EQ(RunTask("M", "T"), (Items{"2/0 caught in T", "2/0 "}));
  EXPECT_EQ(Error(), "-1 Lib");
}

TEST_F(Call, ExternalCallsReachClientAndPlainTasksButNoHiddenOnes) {
  const std::string lib =
      "MODULE Lib;\nTASK Plain :$t;\nBEGIN\n  $t := 'plain';\nEND Plain;\n"
      "HIDDEN TASK Hidden :$t;\nBEGIN\n  $t := 'hidden';\nEND Hidden;\n"
      "CLIENT TASK Open :$t;\nBEGIN\n  Hidden $t;\nEND Open;\nEND Lib\n";
  const std::string path = Source("Lib", lib);
  Install(lib, false, dir / "src/Lib.kdl");
  Install(
      "MODULE M;\nIMPORT Lib;\nCLIENT TASK T :$a :$b;\nBEGIN\n  Lib.Plain $a;\n  Lib.Open $b;\nEND T;\nEND M\n",
      false, path);
  EXPECT_EQ(RunTask("M", "T"), (Items{"2/0 plain", "2/0 hidden"}));
  EXPECT_FALSE(Basics::Failed()) << Error();
  // The compiler does not call a hidden task of another module; a module
  // that does is refused when it runs.
  InstallRecords({{kClientTask, kTaskName, "T"},
                  {kExternalCall, kModuleName, "Lib"},
                  {kExternalCall, kTaskName, "Hidden"},
                  {kParamOut, kTextVariable, "$t"},
                  {kEndTask, kTaskName, "T"}},
                 "H");
  EXPECT_EQ(RunTask("H", "T"), Items{});
  EXPECT_EQ(Error(), "-101 Lib.Hidden");
}

// A HIDDEN TASK called before its declaration (through FORWARD) is still
// hidden: its own module calls it, no other module does.
TEST_F(Call, AHiddenTaskCalledBeforeItsDeclarationStaysHidden) {
  Install(
      "MODULE Lib;\nFORWARD TASK Hidden :$t;\n"
      "CLIENT TASK Open :$t;\nBEGIN\n  Hidden $t;\nEND Open;\n"
      "HIDDEN TASK Hidden :$t;\nBEGIN\n  $t := 'hidden';\nEND Hidden;\nEND Lib\n");
  EXPECT_EQ(RunTask("Lib", "Open"), Items{"2/0 hidden"});
  EXPECT_FALSE(Basics::Failed()) << Error();
  InstallRecords({{kClientTask, kTaskName, "T"},
                  {kExternalCall, kModuleName, "Lib"},
                  {kExternalCall, kTaskName, "Hidden"},
                  {kParamOut, kTextVariable, "$t"},
                  {kEndTask, kTaskName, "T"}},
                 "H");
  EXPECT_EQ(RunTask("H", "T"), Items{});
  EXPECT_EQ(Error(), "-101 Lib.Hidden");
}

TEST_F(Call, RaiseTakesOnlyNegativeNumbersOfSixteenBits) {
  struct Case {
    const char* number;
    std::string error;
  } cases[] = {{"-32768", "-32768 "}, {"-1", "-1 "}, {"5", "-99 5"}, {"0", "-99 0"},
               {"-32769", "-99 -32769"}, {"x", "-99 x"}};
  for (const Case& c : cases) {
    InstallRecords({{kClientTask, kTaskName, "T"},
                    {kRaise, kNumber, c.number},
                    {kRaise, kString, "why"},
                    {kPushText, kString, "not reached"},
                    {kEndTask, kTaskName, "T"}});
    VMexec::ReloadModules();
    Basics::ClearError();
    EXPECT_EQ(RunTask("M", "T"), Items{"2/0 why"}) << c.number;
    EXPECT_EQ(Error(), c.error);
  }
}

}  // namespace
