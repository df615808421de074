// FOREACH, NEXT and EXIT: every kind of walk, nesting, and what a loop
// does when the body changes what it walks.
#include <algorithm>
#include <string>
#include <vector>

#include "modelstore/VKdbase.h"
#include "network/VKnet.h"
#include "network/VKrelation.h"
#include "vm/VMloop.h"
#include "vm/tests/VmTestSupport.h"

namespace {

using namespace Opcodes;
using Items = std::vector<std::string>;
using vmtest::Error;

// Runs FOREACH loops over sets, models, hierarchies, words, characters and links, and checks what
// the body meets, in which order, and what the loop variable holds afterwards. The tests on Loop
// install a module and compare the answer of RunTask, with a set passed as a flat run of arguments
// closed by an end item. The tests on Changing compile a module and step through its instructions
// themselves, so that they can alter the model between two passes. Several expected orders rest on
// the order in which nodes and links are made.
class Loop : public vmtest::AnimalModel {
 protected:
  // The base class comes first because model and animal are used right after. Fish is made before
  // Dog, and a walk over the model is expected to meet them in that order.
  void SetUp() override {
    AnimalModel::SetUp();
    fish = NewClass(model, "Fish", animal);
    dog = NewClass(model, "Dog", animal);
  }
  Arg Text(const std::string& text) const { return Arg{NList::kText, text}; }
  // The set argument of the nodes, closed by an end-of-list item.
  std::vector<Arg> Set(std::initializer_list<NodeId> nodes) const {
    std::vector<Arg> args;
    for (NodeId n : nodes) args.push_back(Node(n));
    // Marks where the set ends, so that another argument can follow, as in the nested loop test,
    // where two sets and a node stand in a row. With no nodes this item alone is the empty set.
    args.push_back(Arg{NList::kEndOfLine, ""});
    return args;
  }
  // Takes a by value and hands back the longer copy, so calls can be nested without changing the
  // caller's lists.
  static std::vector<Arg> Join(std::vector<Arg> a, const std::vector<Arg>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  NodeId fish = 0, dog = 0;
};

TEST_F(Loop, NodeLoopsOverSetsAndModels) {
  // Set also copies %x after ENDFOR, which shows that the variable keeps the last node. None walks
  // @d, which is never given a model.
  Install(
      "MODULE M;\nCLIENT TASK Set @db `in :`out :%last;\nDEFINE %x;\nBEGIN\n"
      "  FOREACH NODE %x IN `in DO `out := `out + %x; ENDFOR;\n  %last := %x;\nEND Set;\n"
      "CLIENT TASK All @db :`out;\nDEFINE %x;\nBEGIN\n"
      "  FOREACH NODE %x IN @db DO IF %x HAS PARENT Animal THEN `out := `out + %x; ENDIF; ENDFOR;\nEND All;\n"
      "CLIENT TASK None :`out;\nDEFINE %x;\nDEFINE @d;\nBEGIN\n  FOREACH NODE %x IN @d DO ENDFOR;\nEND None;\nEND M\n");
  // The nodes come in the order of the set, Fish before Cat, not in that of the model. The item
  // 16/0 closes `out because %last follows it; in task All, where `out is the last parameter,
  // there is no such item.
  EXPECT_EQ(RunTask("M", "Set", Join({Model()}, Set({fish, cat}))),
            (Items{"1/1 Fish", "1/1 Cat", "16/0 ", "1/1 Cat"}));
  // An empty set: the body does not run and the variable is NIL.
  EXPECT_EQ(RunTask("M", "Set", Join({Model()}, Set({}))), (Items{"16/0 ", "1/0 "}));
  // The walk meets the system nodes and Animal too; the IF in the body leaves only the direct
  // subclasses of Animal.
  EXPECT_EQ(RunTask("M", "All", {Model()}), (Items{"1/1 Cat", "1/1 Fish", "1/1 Dog"}));
  // Asked before the next run, which is meant to fail.
  EXPECT_FALSE(Basics::Failed()) << Error();
  EXPECT_EQ(RunTask("M", "None"), Items{});
  EXPECT_EQ(Error(), "-58 @d");
  EXPECT_EQ(VMloop::Depth(), 0u);  // the frame left open by the error is closed after the task
}

TEST_F(Loop, AnswerItemsMarkNodesWithoutSubclasses) {
  // A node with no links, one with subclasses (incoming isSubclassOf links)
  // and one whose incoming links are of another class.
  const NodeId lone = NewClass(model, "Lone");
  LinkId link = 0;
  const NodeId likes = VKnode::NewNamed(model, VKmodel::SystemNode(model, VKbasic::kTopLinkClass), "Likes");
  // AddLink takes the node the link points to first and the node it starts from second, so this is
  // Lone to Dog and gives Dog an incoming link that is not isSubclassOf.
  ASSERT_TRUE(VKbasic::AddLink(link, dog, lone, 0, likes, model)) << Error();
  Install(
      "MODULE M;\nCLIENT TASK Set @db `in :`out;\nDEFINE %x;\nBEGIN\n"
      "  FOREACH NODE %x IN `in DO `out := `out + %x; ENDFOR;\nEND Set;\nEND M\n");
  // The number after the slash is 1 for a node without subclasses. Dog keeps it in spite of its
  // incoming link, and only Animal, with Cat, Fish and Dog below it, has 0.
  EXPECT_EQ(RunTask("M", "Set", Join({Model()}, Set({cat, animal, dog}))),
            (Items{"1/1 Cat", "1/0 Animal", "1/1 Dog"}));
  EXPECT_FALSE(Basics::Failed()) << Error();
}

TEST_F(Loop, NestedLoopsAndExitFromTheInnerOne) {
  // The bar is appended after the inner ENDFOR, so it shows that EXIT left the inner loop only and
  // the outer body went on.
  Install(
      "MODULE M;\nCLIENT TASK T @db `a `b %stop :$t;\nDEFINE %x;\nDEFINE %y;\nBEGIN\n  $t := '';\n"
      "  FOREACH NODE %x IN `a DO\n"
      "    FOREACH NODE %y IN `b DO\n"
      "      IF %y EQUALS %stop THEN EXIT; ENDIF;\n"
      "      $t := $t + NAME(%x) + NAME(%y) + ' ';\n"
      "    ENDFOR;\n    $t := $t + '| ';\n  ENDFOR;\nEND T;\nEND M\n");
  // %stop is Animal, the second node of `b. Each inner walk appends Dog, leaves at Animal and
  // never comes to Cat. The second outer pass starts `b from its beginning again.
  const std::vector<Arg> args = Join(Join({Model()}, Set({cat, fish})), Join(Set({dog, animal, cat}), {Node(animal)}));
  EXPECT_EQ(RunTask("M", "T", args), Items{"2/0 CatDog | FishDog | "});
  EXPECT_FALSE(Basics::Failed()) << Error();
}

TEST_F(Loop, HierarchyWalksReportEveryNodeOnceInTheirOrder) {
  // A diamond: D below B and C, both below A.
  const NodeId a = NewClass(model, "A"), b = NewClass(model, "B", a), c = NewClass(model, "C", a);
  // D is made below B only; the link added next gives it C as its second parent and closes the
  // diamond.
  const NodeId d = NewClass(model, "D", b);
  LinkId link = 0;
  ASSERT_TRUE(VKbasic::AddLink(link, c, d, VKmodel::SystemNode(model, VKbasic::kSystemDefinition),
                               VKmodel::SystemNode(model, VKbasic::kIsSubclassOf), model));
  // Six walks append to one text with a blank between them, so each group of names in the answer
  // belongs to one walk.
  Install(
      "MODULE M;\nCLIENT TASK T @db %up %down :$t;\nDEFINE %x;\nBEGIN\n  $t := '';\n"
      "  FOREACH ANCESTOR DEPTHFIRST %x OF %up DO $t := $t + NAME(%x); ENDFOR;\n  $t := $t + ' ';\n"
      "  FOREACH ANCESTOR BREADTHFIRST %x OF %up DO $t := $t + NAME(%x); ENDFOR;\n  $t := $t + ' ';\n"
      "  FOREACH DESCENDANT DEPTHFIRST %x OF %down DO $t := $t + NAME(%x); ENDFOR;\n  $t := $t + ' ';\n"
      "  FOREACH DESCENDANT BREADTHFIRST %x OF %down DO $t := $t + NAME(%x); ENDFOR;\n  $t := $t + ' ';\n"
      "  FOREACH PARENT %x OF %up DO $t := $t + NAME(%x); ENDFOR;\n  $t := $t + ' ';\n"
      "  FOREACH CHILD %x OF %down DO $t := $t + NAME(%x); ENDFOR;\nEND T;\nEND M\n");
  // Depth first from D goes to C and up through A to the top, then to B, where A is not reported
  // again. Breadth first takes both parents, B and C, before A. Downwards from A, depth first
  // gives C, D, B, with D met below C and left out below B. PARENT and CHILD stop after one level.
  EXPECT_EQ(RunTask("M", "T", {Model(), Node(d), Node(a)}),
            Items{"2/0 CAtopNodeClasstopNodeB BCAtopNodeClasstopNode CDB BCD BC BC"});
  EXPECT_FALSE(Basics::Failed()) << Error();
}

TEST_F(Loop, WordAndCharacterLoops) {
  // The last loop has no pass, yet its variable does not stay 'kept': the empty text it comes back
  // with shows that the loop resets it.
  Install(
      "MODULE M;\nCLIENT TASK T $in :$words :$chars :$empty;\nDEFINE $w;\nBEGIN\n"
      "  $words := '';\n  FOREACH WORD $w IN $in DO $words := $words + $w + '/'; ENDFOR;\n"
      "  $chars := '';\n  FOREACH CHARACTER $w IN 'ab' DO $chars := $chars + $w + '.'; ENDFOR;\n"
      "  $empty := 'kept';\n  FOREACH CHARACTER $empty IN '' DO ENDFOR;\nEND T;\nEND M\n");
  // Blanks, the comma and the exclamation mark only separate words. Leading and doubled ones give
  // no empty word, so three words are left.
  EXPECT_EQ(RunTask("M", "T", {Text("  hello, big  world!")}),
            (Items{"2/0 hello/big/world/", "2/0 a.b.", "2/0 "}));
  EXPECT_FALSE(Basics::Failed()) << Error();
}

TEST_F(Loop, LinkLoopsOverSetsAndModels) {
  NodeId eats = 0;
  ASSERT_TRUE(VKbasic::NewLinkClass(eats, "", "eats", 0, 0, VKmodel::SystemNode(model, VKbasic::kTopLinkClass),
                                    model, nullptr));
  const NodeId q = VKmodel::SystemNode(model, VKbasic::kSystemDefinition);
  LinkId link = 0;
  // The links are Cat to Fish, then Dog to Cat, and the walk over the model is expected in this
  // order.
  ASSERT_TRUE(VKbasic::AddLink(link, fish, cat, q, eats, model));
  ASSERT_TRUE(VKbasic::AddLink(link, cat, dog, q, eats, model));
  // The first loop walks the set and the second the model. The second needs its IF because the
  // model also holds links of other classes, such as isSubclassOf. After it the variables keep the
  // last link met, Dog to Cat.
  Install(
      "MODULE M;\nCLIENT TASK T @db `in :$t :%c :%s :%d :%q;\nBEGIN\n  $t := '';\n"
      "  FOREACH LINK %s.%c.%q.%d IN `in DO $t := $t + NAME(%s) + '>' + NAME(%d) + ' '; ENDFOR;\n"
      "  $t := $t + '| ';\n"
      "  FOREACH LINK %s.%c.%q.%d IN @db DO\n"
      "    IF %c EQUALS eats@db THEN $t := $t + NAME(%s) + '>' + NAME(%d) + ' '; ENDIF;\n"
      "  ENDFOR;\nEND T;\nEND M\n");
  // A set of vertices only: no pass, the four variables NIL.
  EXPECT_EQ(RunTask("M", "T", Join({Model()}, Set({cat, fish}))),
            (Items{"2/0 | Cat>Fish Dog>Cat ", "4/1 eats", "1/1 Dog", "1/1 Cat", "5/5 systemDefinition"}));
  EXPECT_FALSE(Basics::Failed()) << Error();
  // Edges are written as a path: a node, a link class, the next node and so on. Cat ends the first
  // edge and starts the second, so five items give Dog>Cat and Cat>Fish.
  const std::vector<Arg> edges{Model(), Node(dog), Arg{NList::kLinkClass, "eats"}, Node(cat),
                               Arg{NList::kLinkClass, "eats"}, Node(fish), Arg{NList::kEndOfLine, ""}};
  const Items items = RunTask("M", "T", edges);
  ASSERT_FALSE(items.empty()) << Error();
  // The set is walked in its own order, which is the reverse of the model's order after the bar.
  EXPECT_EQ(items[0], "2/0 Dog>Cat Cat>Fish | Cat>Fish Dog>Cat ");
  Basics::ClearError();
  // This task has the set loop alone. In the one before, the second loop filled the variables
  // again and hid what a loop without a pass leaves in them.
  Install("MODULE M;\nCLIENT TASK T @db `in :%c;\nDEFINE %s;\nDEFINE %d;\nDEFINE %q;\nBEGIN\n"
          "  FOREACH LINK %s.%c.%q.%d IN `in DO ENDFOR;\nEND T;\nEND M\n");
  // A module of the same name has already run, so the modules are loaded afresh before the new one
  // is used.
  VMexec::ReloadModules();
  EXPECT_EQ(RunTask("M", "T", Join({Model()}, Set({cat, fish}))), Items{"1/0 "});
}

TEST_F(Loop, ALinkWalkPassesOverDeletedLinksAndNotOntoOneMadeInTheirPlace) {
  NodeId eats = 0;
  ASSERT_TRUE(VKbasic::NewLinkClass(eats, "", "eats", 0, 0, VKmodel::SystemNode(model, VKbasic::kTopLinkClass),
                                    model, nullptr));
  const NodeId q = VKmodel::SystemNode(model, VKbasic::kSystemDefinition);
  LinkId catFish = 0, dogCat = 0, fishDog = 0;
  ASSERT_TRUE(VKbasic::AddLink(catFish, fish, cat, q, eats, model));
  ASSERT_TRUE(VKbasic::AddLink(dogCat, cat, dog, q, eats, model));
  ASSERT_TRUE(VKbasic::AddLink(fishDog, dog, fish, q, eats, model));
  // Meeting Cat>Fish, the body deletes Dog>Cat, which the walk has still to
  // come to, and makes Dog>Fish, which takes the place Dog>Cat left.
  Install(
      "MODULE M;\nCLIENT TASK T @db :$t;\nDEFINE %c;\nDEFINE %s;\nDEFINE %d;\nDEFINE %q;\nBEGIN\n  $t := '';\n"
      "  FOREACH LINK %s.%c.%q.%d IN @db DO\n"
      "    IF %c EQUALS eats@db THEN\n"
      "      $t := $t + NAME(%s) + '>' + NAME(%d) + ' ';\n"
      "      IF %s EQUALS Cat@db THEN\n"
      "        UPDATE @db DELETE LINK Dog.eats.systemDefinition.Cat; ADD LINK Dog.eats.systemDefinition.Fish;\n"
      "      ENDIF;\n"
      "    ENDIF;\n"
      "  ENDFOR;\nEND T;\nEND M\n");
  // Dog>Cat is missing because it was deleted, and Dog>Fish because it was made during the walk.
  // Fish>Dog, which comes after that place, must still be met.
  EXPECT_EQ(RunTask("M", "T", {Model()}), Items{"2/0 Cat>Fish Fish>Dog "});
  EXPECT_FALSE(Basics::Failed()) << Error();
  LinkRecord r;
  // Confirms that the case really arose: the id of the deleted link now belongs to Dog>Fish.
  // Without this reuse the expectation above would prove little.
  ASSERT_TRUE(VKrelation::GetLink(model, dogCat, r));
  EXPECT_EQ(r.tail, dog);
  EXPECT_EQ(r.head, fish);
}

// Runs the task's loop one pass at a time; before each NEXT the routine may
// change the model. Answers the names the loop variable took.
class Changing : public Loop {
 protected:
  template <typename Change>
  std::vector<std::string> Walk(int32_t m, int32_t foreach, Change change) {
    std::vector<std::string> names;
    // Starts at the loop instruction and so passes over the parameters of the task. The caller
    // must set the variables the loop reads, such as @db or %a, beforehand.
    VKcode::CodePointer p = At(m, Find(m, foreach));
    const int32_t x = Symbol(m, "%x");
    int pass = 0;
    // Besides the end of the task and an error, 1000 names end the loop, so a walk that never
    // finishes makes the test fail instead of hang.
    while (Opcodes::IsInstruction(p.opcode) && p.opcode != kEndTask && !Basics::Failed() && names.size() < 1000) {
      // Before the NEXT instruction runs, the variable still holds the node of the current pass.
      // The name is taken first, then the model is changed, then NEXT has to find its way in the
      // changed model.
      if (p.opcode == kNextNode || p.opcode == kNextChild) {
        const GraphPair pair = VMbuiltins::GetPair(x);
        std::string name;
        VKnode::WriteKindOrName(name, 0, pair.node, pair.model);
        names.push_back(name);
        change(pass++);
        VMexec::NoteChange();  // as an instruction that changes a model does
      }
      Run(p);
    }
    EXPECT_FALSE(Basics::Failed()) << Error();
    return names;
  }
};

TEST_F(Changing, AModelWalkPassesOverWhatTheBodyDeletesAndNeverSeesWhatItAdds) {
  const int32_t m = Compile(
      "MODULE M;\nCLIENT TASK T @db;\nDEFINE %x;\nBEGIN\n"
      "  FOREACH NODE %x IN @db DO #push; ENDFOR;\nEND T;\nEND M\n");
  VMbuiltins::SetPair(Symbol(m, "@db"), GraphPair{model, 0});
  // Made before the walk starts, so the walk would meet Lion if its links were not deleted on the
  // way.
  const NodeId lion = NewClass(model, "Lion", animal);
  std::vector<std::string> names = Walk(m, kForeachNode, [&](int pass) {
    if (pass == 0) NewClass(model, "Added", animal);
    if (pass == 1) {
      // A failed ASSERT leaves only this routine, not the test; the walk itself goes on.
      ASSERT_TRUE(VKbasic::DeleteNodeLinks(fish, model)) << Error();
      ASSERT_TRUE(VKbasic::DeleteNodeLinks(lion, model)) << Error();
    }
  });
  auto has = [&](const char* name) { return std::find(names.begin(), names.end(), name) != names.end(); };
  EXPECT_TRUE(has("Animal") && has("Cat") && has("Dog"));
  EXPECT_FALSE(has("Fish") || has("Lion") || has("Added"));
  // A body that adds a node on every pass does not keep the walk going.
  const uint32_t nodes = VKdbase::NumberOfNodes(VKmodel::Database(model));
  int added = 0;
  // The counter gives every added node a name of its own.
  names = Walk(m, kForeachNode, [&](int) { NewClass(model, "More" + std::to_string(added++), animal); });
  // One node is added on each pass, but the number of passes is that of the nodes at the start.
  // That number has to stay below the limit of 1000 in Walk for this to tell anything.
  EXPECT_EQ(names.size(), nodes);
}

TEST_F(Changing, AChildWalkPassesOverAChildThatIsNoLongerOne) {
  const int32_t m = Compile(
      "MODULE M;\nCLIENT TASK T @db %a;\nDEFINE %x;\nBEGIN\n"
      "  FOREACH CHILD %x OF %a DO #push; ENDFOR;\nEND T;\nEND M\n");
  VMbuiltins::SetPair(Symbol(m, "%a"), GraphPair{model, animal});
  const std::vector<std::string> names = Walk(m, kForeachChild, [&](int pass) {
    if (pass == 0) {
      // At pass 0 the variable is at Cat and Fish would be next. Without its links Fish is no
      // child of Animal any more, so the walk has to go on to Dog.
      ASSERT_TRUE(VKbasic::DeleteNodeLinks(fish, model)) << Error();
    }
  });
  EXPECT_EQ(names, (std::vector<std::string>{"Cat", "Dog"}));
}

TEST_F(Loop, ExitOutsideEveryLoopGoesOn) {
  // The compiler refuses EXIT outside FOREACH; a module that has one runs on.
  InstallRecords({{kClientTask, kTaskName, "T"},
                  {kParamOut, kTextVariable, "$t"},
                  {kExit, 0, ""},
                  {kPushText, kString, "went on"},
                  {kAssignText, kTextVariable, "$t"},
                  {kEndTask, kTaskName, "T"}});
  // The text is pushed and assigned after the EXIT instruction, so it can be in the answer only if
  // the task ran past it.
  EXPECT_EQ(RunTask("M", "T"), Items{"2/0 went on"});
  EXPECT_FALSE(Basics::Failed()) << Error();
}

}  // namespace
