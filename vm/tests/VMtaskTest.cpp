// Running client tasks as the query dispatcher does: finding the task,
// binding the query's argument items by their types, and the answer items
// of the output parameters in their exact order.
#include <string>
#include <tuple>
#include <vector>

#include "network/VKgraph.h"
#include "network/VKnet.h"
#include "network/VKvalue.h"
#include "vm/VKfiles.h"
#include "vm/VMexec.h"
#include "vm/VMcall.h"
#include "vm/VMloop.h"
#include "vm/VMstack.h"
#include "vm/VMtask.h"
#include "vm/VMtext.h"
#include "vm/tests/VmTestSupport.h"

namespace {

using namespace Opcodes;
using Items = std::vector<std::string>;
using vmtest::Error;

class Task : public vmtest::AnimalModel {
 protected:
  void SetUp() override {
    AnimalModel::SetUp();
    fish = NewClass(model, "Fish", animal);
  }
  NodeId fish = 0;
};

TEST_F(Task, OnlyClientTasksOfAModuleAreRun) {
  Install(
      "MODULE M;\nHIDDEN TASK H;\nBEGIN\nEND H;\nTASK P;\nBEGIN\nEND P;\n"
      "CLIENT TASK C :$t;\nBEGIN\n  $t := 'ran';\nEND C;\nEND M\n");
  for (const char* task : {"H", "P", "X"}) {
    Basics::ClearError();
    EXPECT_EQ(RunTask("M", task), Items{});
    EXPECT_EQ(Error(), std::string("-101 M.") + task);
  }
  Basics::ClearError();
  EXPECT_EQ(RunTask("Nope", "C"), Items{});
  EXPECT_EQ(Basics::ErrorCode(), -1);
  Basics::ClearError();
  EXPECT_EQ(RunTask("M", "C"), Items{"2/0 ran"});
  EXPECT_FALSE(Basics::Failed()) << Error();
}

TEST_F(Task, TooFewArgumentsStopTheTaskBeforeItsBody) {
  Install(
      "MODULE M;\nCLIENT TASK T $a $b :$out;\nBEGIN\n  $out := $a + $b;\nEND T;\n"
      "CLIENT TASK Body :$out;\nBEGIN\n  $out := 'body';\nEND Body;\nEND M\n");
  RunTask("M", "Body");
  const int32_t out = Symbol(VKsymbol::FirstOfKind(kModuleName, VKcode::ModuleNameScope(0)), "$out");
  EXPECT_EQ(RunTask("M", "T", {Arg{NList::kText, "one"}}), Items{});
  EXPECT_EQ(Error(), "-100 ");
  EXPECT_EQ(VKsymbol::GetText(out), nullptr);  // the output is reset, the body did not run
  Basics::ClearError();
  EXPECT_EQ(RunTask("M", "T", {Arg{NList::kText, "one"}, Arg{NList::kText, "two"}, Arg{NList::kText, "more"}}),
            Items{"2/0 onetwo"});  // extra items are ignored
}

TEST_F(Task, ADatabaseAndANodeParameterBindFromOneNodeItem) {
  Install("MODULE M;\nCLIENT TASK T @db %x :%y :@m;\nBEGIN\n  %y := %x;\n  @m := MODEL(%x);\nEND T;\nEND M\n");
  EXPECT_EQ(RunTask("M", "T", {Node(cat)}), (Items{"1/1 Cat", "14/0 " + VKmodel::GetName(model)}));
  EXPECT_FALSE(Basics::Failed()) << Error();
  EXPECT_EQ(ids[0], IdOf(model, cat));
  EXPECT_EQ(ids[1], IdOf(model, 0));
}

TEST_F(Task, OutputsInOrderWithAnEndOfListAfterANodeSetThatIsNotLast) {
  Install(
      "MODULE M;\nCLIENT TASK T @db %a %b :`s :$t :%n :`u;\nBEGIN\n"
      "  `s := %a + %b;\n  $t := 'x';\n  %n := NIL;\n  `u := %a;\nEND T;\nEND M\n");
  const Items items = RunTask("M", "T", {Model(), Node(cat), Node(fish)});
  EXPECT_FALSE(Basics::Failed()) << Error();
  EXPECT_EQ(items, (Items{"1/1 Cat", "1/1 Fish", "16/0 ", "2/0 x", "1/0 ", "1/1 Cat"}));
  EXPECT_EQ(ids[4], Basics::kNilId);  // a NIL node
  EXPECT_EQ(ids[2], Basics::kZeroId);
}

TEST_F(Task, ANodeSetIsWrittenVertexByVertexWithItsIncomingEdges) {
  NodeId eats = 0;
  ASSERT_TRUE(VKbasic::NewLinkClass(eats, "", "eats", 0, 0, VKmodel::SystemNode(model, VKbasic::kTopLinkClass),
                                    model, nullptr));
  const NodeId q = VKnode::Declare(model, VKmodel::SystemNode(model, VKbasic::kTopQualifier), "q", 0, nullptr);
  const NodeId dog = NewClass(model, "Dog", animal);
  const NodeId bird = NewClass(model, "Bird", animal);
  Install(
      "MODULE M;\nCLIENT TASK T @db %a %b %c %d %l %q :`s :`t;\nBEGIN\n"
      // A node and a set: the set first. Fish's edge from Cat leads to Cat's
      // own edge from Bird at once.
      "  `s := %b.%l.%q.%c + %a.%l.%q.%b + %d.%l.%q.%a;\n"
      // Dog: edges from Fish and from Cat, Dog again before the second.
      "  `t := %c + %b.%l.%q.%c + %a.%l.%q.%c;\nEND T;\nEND M\n");
  const Items items =
      RunTask("M", "T", {Model(), Node(cat), Node(fish), Node(dog), Node(bird), Node(eats), Node(q)});
  EXPECT_FALSE(Basics::Failed()) << Error();
  const std::string l = "4/32 eats", k = "5/0 q";
  EXPECT_EQ(items, (Items{"1/1 Fish", l, k, "1/1 Cat", l, k, "1/1 Bird", "1/1 Dog", l, k, "1/1 Fish", "16/0 ",  //
                          "1/1 Fish", "1/1 Dog", l, k, "1/1 Fish", "1/1 Dog", l, k, "1/1 Cat"}));
}

// A set without edges is written in its vertices' order, each once,
// whether they came in the model's order (a loop over its nodes), against
// it, or mixed.
TEST_F(Task, ASetWithoutEdgesIsWrittenInItsOrder) {
  const NodeId dog = NewClass(model, "Dog", animal);
  ASSERT_LT(cat, fish);
  ASSERT_LT(fish, dog);
  Install(
      "MODULE M;\nCLIENT TASK T @db %a %b %c :`up :`down :`mixed :`loop;\nDEFINE %x;\nBEGIN\n"
      "  `up := %a + %b + %c;\n  `down := %c + %b + %a + %c;\n  `mixed := %b + %c + %a;\n"
      "  FOREACH NODE %x IN @db DO\n    IF %x IS ABSTRACT THEN `loop := `loop + %x; ENDIF;\n  ENDFOR;\n"
      "  `loop := `loop + %b + %a;\nEND T;\nEND M\n");
  ASSERT_TRUE(VKnode::SetFlags(model, fish, VKnode::Flags(model, fish) | VKnode::kAbstract));
  ASSERT_TRUE(VKnode::SetFlags(model, dog, VKnode::Flags(model, dog) | VKnode::kAbstract));
  const Items items = RunTask("M", "T", {Model(), Node(cat), Node(fish), Node(dog)});
  EXPECT_FALSE(Basics::Failed()) << Error();
  const std::string c = "1/1 Cat", f = "1/9 Fish", d = "1/9 Dog", end = "16/0 ";
  EXPECT_EQ(items, (Items{c, f, d, end, d, f, c, end, f, d, c, end, f, d, c}));
}

// A set whose list holds a vertex more than once (appended without a
// look for it) writes each once, where it first stands: a few vertices as
// many.
TEST_F(Task, ASetWithRepeatedVerticesWritesEachOnce) {
  const NodeId dog = NewClass(model, "Dog", animal);
  std::vector<NodeId> more;
  for (int i = 0; i < 20; ++i) more.push_back(NewClass(model, "n" + std::to_string(i), animal));
  auto written = [&](const std::vector<NodeId>& nodes) {
    VKgraph::GraphHolder set(VKgraph::New());
    for (NodeId n : nodes) VKgraph::AddVertex(set.get(), GraphPair{model, n});
    Memory::Holder<NListRec, NList::Dispose> answers(NList::Create());
    VMexec::AddSet(*answers, client, set.get());
    std::vector<std::string> names;
    for (const NListItem* i = answers->first; i != nullptr; i = i->next) names.push_back(Text::ToString(i->text));
    return names;
  };
  EXPECT_EQ(written({fish, cat, fish, dog, cat}), (Items{"Fish", "Cat", "Dog"}));
  EXPECT_EQ(written({dog, dog}), (Items{"Dog"}));
  std::vector<NodeId> many{dog, fish};
  Items expected{"Dog", "Fish"};
  for (int i = 19; i >= 0; --i) {
    many.push_back(more[i]);
    many.push_back(fish);
    expected.push_back("n" + std::to_string(i));
  }
  EXPECT_EQ(written(many), expected);
}

TEST_F(Task, NodeItemsCarryTypeAndFlagsAndAllNamesOnRequest) {
  NodeId eats = 0;
  ASSERT_TRUE(VKbasic::NewLinkClass(eats, "", "eats", 0, 1, VKmodel::SystemNode(model, VKbasic::kTopLinkClass),
                                    model, nullptr));
  ASSERT_TRUE(VKnode::AddText(model, cat, "Kitty", 0));
  Install("MODULE M;\nCLIENT TASK T @db %a %b %c %d :`s;\nBEGIN\n  `s := %a + %b + %c + %d;\nEND T;\nEND M\n");
  const NodeId top = VKmodel::SystemNode(model, VKbasic::kTopNode);
  const std::vector<Arg> args{Model(), Node(top), Node(animal), Node(eats), Node(cat)};
  // topNode 2 and system 4; Animal has subs; eats: a link class of
  // cardinality ONE without subs; Cat: no subs.
  EXPECT_EQ(RunTask("M", "T", args), (Items{"1/6 topNode", "1/0 Animal", "4/17 eats", "1/1 Cat"}));
  client.allNames = true;
  EXPECT_EQ(RunTask("M", "T", args),
            (Items{"1/6 topNode", "1/0 Animal", "4/17 eats", "1/1 Cat", "1/1 Kitty"}));
  EXPECT_FALSE(Basics::Failed()) << Error();
}

TEST_F(Task, NodeArgumentsBindByTheirItemTypes) {
  const NodeId colour = NewClass(model, "Colour", VKmodel::SystemNode(model, VKbasic::kTopText));
  Install(
      "MODULE M;\nCLIENT TASK T @db %i %r %n %v %t %old :`s;\nBEGIN\n"
      "  `s := %i + %r + %n + %v + %t + %old;\nEND T;\nEND M\n");
  const Items items = RunTask("M", "T",
                              {Model(), Arg{NList::kInteger, "12"}, Arg{NList::kFloat, "1.5"},
                               Arg{NList::kNode, "Fish"}, Arg{NList::kInstance, "[ Colour: red]"},
                               Arg{NList::kText, "'hello'"}, Arg{NList::kText, "Cat"}});
  EXPECT_FALSE(Basics::Failed()) << Error();
  EXPECT_EQ(items, (Items{"15/1 [topInteger: 12]", "15/1 [topReal: 1.5]", "1/1 Fish", "15/1 [Colour: red]",
                          "15/1 hello", "1/1 Cat"}));
  EXPECT_EQ(VKnode::Class(model, static_cast<NodeId>(ids[3].position)), colour);
  // A text never retypes the node it names; a text value node made for the
  // task goes again when the task has not linked it.
  EXPECT_EQ(VKnode::Flags(model, cat), VKnode::kNode);
  EXPECT_TRUE(VKnet::IsDirectSuper(animal, cat, model));
  EXPECT_EQ(Named(model, "hello"), 0u);
  EXPECT_EQ(VKfiles::RememberedCount(), 0u);

  Basics::ClearError();
  EXPECT_EQ(RunTask("M", "T", {Model(), Arg{NList::kNode, "Nothing"}}), Items{});
  EXPECT_EQ(Error(), "-150 %i=Nothing");
}

TEST_F(Task, ModelWordsFromTheWireMustNameTheClientsModels) {
  const VKmodel::Handle other = VKmodel::Create(dir / "Models/other.vdb", nullptr);  // another client's
  const NodeId dog = NewClass(other, "Dog");
  Install("MODULE M;\nCLIENT TASK T @db %x :%y;\nBEGIN\n  %y := %x;\nEND T;\nEND M\n");
  EXPECT_EQ(RunTask("M", "T", {Model(), Arg{NList::kNode, "", IdOf(other, dog)}}), Items{});
  EXPECT_EQ(Basics::ErrorCode(), -102);
  Basics::ClearError();
  EXPECT_EQ(RunTask("M", "T", {Arg{NList::kModel, "", IdOf(other, 0)}, Node(cat)}), Items{});
  EXPECT_EQ(Basics::ErrorCode(), -102);
  Basics::ClearError();
  EXPECT_EQ(RunTask("M", "T", {Arg{NList::kNode, "", IdOf(0x7FFF0003, 5)}}), Items{});
  EXPECT_EQ(Error(), "-58 @db=7FFF0003");
  // Once the client uses it, it may.
  Basics::ClearError();
  client.opened.push_back(other);
  EXPECT_EQ(RunTask("M", "T", {Arg{NList::kNode, "", IdOf(other, dog)}}), Items{"1/1 Dog"});
}

TEST_F(Task, ANodeSetArgumentTakesItemsUpToTheEndOfList) {
  NodeId eats = 0;
  ASSERT_TRUE(VKbasic::NewLinkClass(eats, "", "eats", 0, 0, VKmodel::SystemNode(model, VKbasic::kTopLinkClass),
                                    model, nullptr));
  Install(
      "MODULE M;\nCLIENT TASK T @db `s $t :`o :$u;\nBEGIN\n  `o := `s;\n  $u := $t;\nEND T;\nEND M\n");
  const Items items =
      RunTask("M", "T",
              {Model(), Node(cat), Arg{NList::kLinkClass, "eats"}, Arg{NList::kNode, "Fish"},
               Arg{NList::kEndOfLine, ""}, Arg{NList::kText, "after"}});
  EXPECT_FALSE(Basics::Failed()) << Error();
  EXPECT_EQ(items, (Items{"1/1 Cat", "1/1 Fish", "4/32 eats", "5/0 ", "1/1 Cat", "16/0 ", "2/0 after"}));
  Basics::ClearError();
  EXPECT_EQ(RunTask("M", "T", {Model(), Node(cat), Arg{NList::kLinkClass, "hunts"}, Node(fish)}), Items{});
  EXPECT_EQ(Error(), "-151 hunts");
}

TEST_F(Task, TheSameArgumentsGiveTheSameAnswerEveryTime) {
  Install(
      "MODULE M;\nCLIENT TASK T @db %a :`s;\nDEFINE %x;\nBEGIN\n"
      "  FOREACH DESCENDANT BREADTHFIRST %x OF %a DO `s := `s + %x; ENDFOR;\nEND T;\nEND M\n");
  for (int i = 0; i < 20; ++i) NewClass(model, "Sub" + std::to_string(i), i % 2 ? cat : fish);
  const Items first = RunTask("M", "T", {Model(), Node(animal)});
  EXPECT_EQ(first.size(), 22u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RunTask("M", "T", {Model(), Node(animal)}), first);
}

// The text accumulator starts empty for every task: a module that stores
// it without loading it first gets nothing of an earlier task's text.
TEST_F(Task, EveryTaskStartsWithAnEmptyTextAccumulator) {
  InstallRecords({{kClientTask, kTaskName, "Load"},
                  {kParamOut, kTextVariable, "$t"},
                  {kPushText, kString, "another client's secret"},
                  {kAssignText, kTextVariable, "$t"},
                  {kEndTask, kTaskName, "Load"},
                  {kClientTask, kTaskName, "Store"},
                  {kParamOut, kTextVariable, "$u"},
                  {kAssignText, kTextVariable, "$u"},
                  {kEndTask, kTaskName, "Store"}});
  EXPECT_EQ(RunTask("M", "Load"), Items{"2/0 another client's secret"});
  EXPECT_EQ(RunTask("M", "Store"), Items{"2/0 "});
  EXPECT_FALSE(Basics::Failed()) << Error();
}

TEST_F(Task, AnInstructionTheMachineDoesNotKnowEndsTheTaskWithMinus14) {
  InstallRecords({{kClientTask, kTaskName, "T"},
                  {kParamOut, kTextVariable, "$t"},
                  {kPushText, kString, "x"},
                  {kAssignText, kTextVariable, "$t"},
                  {kNone, 0, ""},
                  {kEndTask, kTaskName, "T"}});
  EXPECT_EQ(RunTask("M", "T"), Items{});
  EXPECT_EQ(Error(), "-14 65535");
}

}  // namespace

namespace {

// A task that never ends would hold the server's one thread for ever: it
// ends with -16 at the time limit, or as soon as the program is asked to
// stop; an error block that loops as well is cut the same way, and so is a
// damaged module whose jumps bounce between each other. The machine runs
// the next task as before.
bool stopAsked = false;
bool StopAsked() { return stopAsked; }

TEST_F(Task, ATaskThatNeverEndsEndsAtItsLimitOrWhenTheProgramIsToStop) {
  Install(
      "MODULE M;\n"
      "CLIENT TASK Loop :$out;\nDEFINE $x;\nBEGIN\n  $x := 'a';\n"
      "  WHILE $x EQUALS 'a' DO $x := 'a'; ENDWHILE;\n  $out := 'never';\nEND Loop;\n"
      "CLIENT TASK Block :$out;\nDEFINE $x;\nBEGIN\n  RAISE -150 'first';\nEXCEPT\n  $x := 'a';\n"
      "  WHILE $x EQUALS 'a' DO $x := 'a'; ENDWHILE;\nEND Block;\n"
      "CLIENT TASK Quick :$out;\nBEGIN\n  $out := 'quick';\nEND Quick;\nEND M\n");
  InstallRecords({{kClientTask, kTaskName, "T"},  // 2
                  {kJump, 1, ""},                 // 3 -> 4
                  {kJump, 32001, ""},             // 4 -> 3
                  {kEndTask, kTaskName, "T"}},
                 "Bounce");
  const VMexec::TaskLimits before = VMexec::GetTaskLimits();
  struct Case {
    VMexec::TaskLimits limits;
    bool stop;
    std::string why;
  } cases[] = {{{50, nullptr}, false, ": longer than the time limit of 50 ms"},
               {{0, StopAsked}, true, ": stopped, the server is asked to close"}};
  for (const Case& c : cases) {
    VMexec::SetTaskLimits(c.limits);
    stopAsked = c.stop;
    // (The item RAISE added stays, as after any error.)
    for (auto [module, task, items] : {std::tuple{"M", "Loop", Items{}}, std::tuple{"M", "Block", Items{"2/0 first"}},
                                       std::tuple{"Bounce", "T", Items{}}}) {
      Basics::ClearError();
      EXPECT_EQ(RunTask(module, task), items);
      EXPECT_EQ(Error(), "-16 " + std::string(module) + "." + task + c.why);
    }
    stopAsked = false;
    Basics::ClearError();
    EXPECT_EQ(RunTask("M", "Quick"), Items{"2/0 quick"});
    EXPECT_FALSE(Basics::Failed()) << Error();
  }
  VMexec::SetTaskLimits(before);
}

TEST_F(Task, NodesLeftWithoutLinksGoAfterTheTaskWhenTheyAreAliasOrValueNodes) {
  const NodeId colour = NewClass(model, "Colour", VKmodel::SystemNode(model, VKbasic::kTopText));
  NodeId lonely = 0, linked = 0;
  ASSERT_TRUE(VKvalue::NewValueOf(lonely, "blue", colour, model, nullptr));
  ASSERT_TRUE(VKvalue::NewValueOf(linked, "green", colour, model, nullptr));
  LinkId link = 0;
  ASSERT_TRUE(VKbasic::AddLink(link, linked, cat, VKmodel::SystemNode(model, VKbasic::kFact), animal, model));
  const NodeId alias = VKnode::New(model, VKnode::kNode | VKnode::kAlias);
  const NodeId plain = VKnode::New(model, VKnode::kNode);
  const VKmodel::Handle gone = VKmodel::Create(dir / "Models/gone.vdb", nullptr);
  const NodeId elsewhere = VKnode::New(gone, VKnode::kNode | VKnode::kValue);
  VKmodel::Release(gone);
  for (NodeId n : {lonely, linked, alias, plain, lonely}) VKfiles::RememberNode(model, n);
  VKfiles::RememberNode(gone, elsewhere);
  Basics::SetError(-150, "the task's outcome");
  VKfiles::DropUnlinkedNodes();
  EXPECT_EQ(Error(), "-150 the task's outcome");
  EXPECT_EQ(VKfiles::RememberedCount(), 0u);
  Basics::ClearError();
  EXPECT_EQ(Named(model, "[Colour: blue]"), 0u);
  EXPECT_EQ(Named(model, "[Colour: green]"), linked);
  EXPECT_EQ(VKnode::Flags(model, plain), VKnode::kNode);
  EXPECT_EQ(VKnode::Flags(model, alias), 0u);
  Basics::ClearError();
}

}  // namespace

namespace {

// The machine between tasks is idle, whatever the last run left: Reset
// returns from the calls an interrupted run was in (each restoring what it
// saved), closes its loops, frees its stack and its slots, and puts
// the options, the model context, the accumulator and the trace switch back
// to a task's start; the next task then runs as on a fresh machine.
TEST_F(Task, ResetLeavesTheMachineIdleWhateverARunLeftBehind) {
  Install(
      "MODULE M;\nCLIENT TASK Quick :$out;\nBEGIN\n  $out := 'quick';\nEND Quick;\nEND M\n");
  const int32_t m = Compile(
      "MODULE S;\n"
      "TASK Inner $w;\nBEGIN\n  $w := 'inner';\nEND Inner;\n"
      "CLIENT TASK Busy;\nDEFINE $w;\nBEGIN\n"
      "  #inheritance off;\n  #push;\n"
      "  FOREACH WORD $w IN 'one two' DO Inner $w; ENDFOR;\nEND Busy;\nEND S\n");
  const int32_t h = Load({{kUpdate, kDatabaseVariable, "@db"}}, "H");
  ASSERT_TRUE(VMtask::Idle());
  VMbuiltins::SetPair(Symbol(h, "@db"), {model, 0});
  EXPECT_EQ(RunFrom(h, 2), 3);  // UPDATE @db: the model context
  VMtrace::SetTrace(true);
  VMexec::SetCurrentModule(m);
  // Stops at the END TASK of Inner: one call, one loop, saved values.
  const int32_t end = Find(m, kEndTask);
  EXPECT_EQ(RunFrom(m, Find(m, kPragmaInheritance)), end);
  ASSERT_FALSE(Basics::Failed()) << Error();
  VMstack::Entry held;
  ASSERT_TRUE(VMstack::NewSlot(held, {model, cat}));
  VMstack::Push(std::move(held));
  const int32_t inner = Symbol(m, "$w");
  EXPECT_EQ(Text::View(VKsymbol::GetText(inner)), "inner");
  ASSERT_EQ(VMcall::Depth(), 1);
  ASSERT_EQ(VMloop::Depth(), 1u);
  ASSERT_GT(VMcall::Saved(), 0u);
  ASSERT_EQ(VMstack::Depth(), 1u);
  ASSERT_EQ(VMtext::Accumulator(), "inner");
  ASSERT_EQ(VMbuiltins::Context().current, model);
  ASSERT_FALSE(VMoptions::Current().inheritance);
  ASSERT_FALSE(VMtask::Idle());

  VMtask::Reset();
  EXPECT_TRUE(VMtask::Idle());
  EXPECT_EQ(VMcall::Depth(), 0);
  EXPECT_EQ(VMcall::Saved(), 0u);
  EXPECT_EQ(VMloop::Depth(), 0u);
  EXPECT_EQ(VMstack::Depth(), 0u);
  EXPECT_EQ(VMstack::FreeSlots(), VMstack::kSlots);
  EXPECT_EQ(Text::View(VKsymbol::GetText(inner)), "one");  // the call returned: the caller's value is back
  EXPECT_EQ(VMtext::Accumulator(), "");
  EXPECT_EQ(VMbuiltins::Context().current, 0u);
  EXPECT_EQ(VMoptions::Current(), ReasoningOptions());
  EXPECT_TRUE(VKbasic::CurrentOptions().inheritance);  // passed on to the network
  EXPECT_FALSE(VMtrace::On());
  EXPECT_EQ(VMtrace::SavedDepth(), 0);

  EXPECT_EQ(RunTask("M", "Quick"), Items{"2/0 quick"});
  EXPECT_FALSE(Basics::Failed()) << Error();
  EXPECT_TRUE(VMtask::Idle());
}

}  // namespace
