// Node expressions on the value stack: the set operations on nodes and on
// sets with edges, ASSIGN, the temporary table, and the instructions that
// change and test node-set variables.
#include <string>
#include <vector>

#include "network/VKvalue.h"
#include "vm/VMstack.h"
#include "vm/tests/VmTestSupport.h"

namespace {

using namespace Opcodes;
using Items = std::vector<std::string>;
using vmtest::Error;

// Adds Fish and Dog under animal and a link class eats to the inherited model. The helpers spell a
// set argument as a flat list: a lone node is a vertex, source, link class and target make an
// edge, and End closes the set.
class Stack : public vmtest::AnimalModel {
 protected:
  void SetUp() override {
    // The base goes first, because the new classes need its model and its animal node.
    AnimalModel::SetUp();
    fish = NewClass(model, "Fish", animal);
    dog = NewClass(model, "Dog", animal);
    ASSERT_TRUE(VKbasic::NewLinkClass(eats, "", "eats", 0, 0, VKmodel::SystemNode(model, VKbasic::kTopLinkClass),
                                      model, nullptr));
  }
  Arg End() const { return Arg{NList::kEndOfLine, ""}; }
  Arg Eats() const { return Arg{NList::kLinkClass, "eats"}; }
  NodeId fish = 0, dog = 0, eats = 0;
};

TEST_F(Stack, SetOperationsOnNodes) {
  Install(
      "MODULE M;\nCLIENT TASK T @db %x %y :`u :`i :`d :`s;\nBEGIN\n"
      "  `u := %x + %y;\n  `i := %x * %y;\n  `d := %x - %y;\n  `s := %x / %y;\nEND T;\nEND M\n");
  // A 16/0 item closes each output set except the last, so the empty intersection shows as that
  // item alone and the symmetrical difference ends without one.
  EXPECT_EQ(RunTask("M", "T", {Model(), Node(cat), Node(fish)}),
            (Items{"1/1 Cat", "1/1 Fish", "16/0 ", "16/0 ", "1/1 Cat", "16/0 ", "1/1 Cat", "1/1 Fish"}));
  // With Cat on both sides, union and intersection give Cat and both differences are empty; the
  // last one, being the last output, leaves no item at all.
  EXPECT_EQ(RunTask("M", "T", {Model(), Node(cat), Node(cat)}),
            (Items{"1/1 Cat", "16/0 ", "1/1 Cat", "16/0 ", "16/0 "}));
  EXPECT_FALSE(Basics::Failed()) << Error();
}

TEST_F(Stack, SetOperationsOnSetsWithEdges) {
  Install(
      "MODULE M;\nCLIENT TASK T @db `a `b :`u :`i :`d :`s :`r;\nBEGIN\n"
      "  `u := `a + `b;\n  `i := `a * `b;\n  `d := `a - `b;\n  `s := `a / `b;\n  `r := `b - `a;\nEND T;\nEND M\n");
  // a: the link Cat eats Fish, and Dog; b: Cat alone, Dog, and the link Dog eats Fish.
  const std::vector<Arg> args{Model(), Node(cat), Eats(), Node(fish), Node(dog), End(),
                              Node(cat), Node(dog), Eats(), Node(fish), End()};
  // An edge is answered from its target: Fish, l, q, Cat is the link Cat eats Fish. The
  // qualifier's name is empty because the arguments give none.
  const std::string l = "4/32 eats", q = "5/0 ";
  // The symmetrical difference is the two one-sided differences together: Dog from a less b and
  // Cat from b less a. In the latter, the link Dog eats Fish goes with a's edgeless Dog.
  EXPECT_EQ(RunTask("M", "T", args),
            (Items{"1/1 Cat", "1/1 Fish", l, q, "1/1 Cat", "1/1 Fish", l, q, "1/1 Dog", "16/0 ",  // union
                   "1/1 Cat", "1/1 Fish", "1/1 Dog", "16/0 ",  // intersection: no common edge
                   // a less b: Cat's link goes with b's edgeless Cat; Dog has no
                   // edge in a and is no edgeless vertex of b
                   "1/1 Dog", "16/0 ",
                   "1/1 Dog", "1/1 Cat", "16/0 ",  // symmetrical difference
                   "1/1 Cat"}));                   // b less a
  EXPECT_FALSE(Basics::Failed()) << Error();
}

TEST_F(Stack, AssignTakesTheWholeSetOrItsFirstVertex) {
  Install(
      "MODULE M;\nCLIENT TASK T @db %a %b `m :`c :%first :`self :`copy :%none :@of;\nBEGIN\n"
      "  `c := %a + %b;\n  %first := %a + %b;\n  `self := `m;\n  `self := `self;\n"
      "  `copy := `m + `m;\n  %none := `copy - `m;\n  @of := MODEL(%a);\nEND T;\nEND M\n");
  // A node variable takes the first vertex, so %first is Cat out of Cat and Fish. Assigning `self
  // to itself must keep Dog and Cat, and the empty difference turns %none into NIL, answered as
  // 1/0.
  EXPECT_EQ(RunTask("M", "T", {Model(), Node(cat), Node(fish), Node(dog), Node(cat), End()}),
            (Items{"1/1 Cat", "1/1 Fish", "16/0 ", "1/1 Cat", "1/1 Dog", "1/1 Cat", "16/0 ", "1/1 Dog", "1/1 Cat",
                   "16/0 ", "1/0 ", "14/0 " + VKmodel::GetName(model)}));
  EXPECT_FALSE(Basics::Failed()) << Error();
}

TEST_F(Stack, ASharedSetIsNeitherEmptiedNorAssigned) {
  const int32_t m = Compile(
      "MODULE M;\nCLIENT TASK T `m `n;\nBEGIN\n  `m := `n;\n  `m := NIL;\nEND T;\nEND M\n");
  Graph* held = VKgraph::New();
  VKgraph::AddVertex(held, GraphPair{model, cat});
  VKsymbol::SetGraph(Symbol(m, "`m"), held);
  Graph* other = VKgraph::New();
  VKgraph::AddVertex(other, GraphPair{model, fish});
  VKsymbol::SetGraph(Symbol(m, "`n"), other);
  // This second reference is what makes the set shared; both instructions must then refuse to
  // touch it.
  VKgraph::AddReference(held);  // a loop walking it, say
  // The assignment takes two instructions, the push of `n and the assign, while setting to NIL is
  // a single reset.
  for (int32_t at : {Find(m, kPush), Find(m, kReset)}) {
    // Without this the error of the first round could pass for that of the second.
    Basics::ClearError();
    RunFrom(m, at, at + (at == Find(m, kReset) ? 1 : 2));
    EXPECT_EQ(Error(), "-17 `m");
    EXPECT_EQ(VKsymbol::GetGraph(Symbol(m, "`m")), held);
    EXPECT_TRUE(VKgraph::FindVertex(held, GraphPair{model, cat}) != nullptr);
    EXPECT_TRUE(VKgraph::FindVertex(other, GraphPair{model, fish}) != nullptr);
  }
  // Gives back the reference added above, leaving the variable's own.
  VKgraph::Release(held);
  VMstack::ClearStack();
}

TEST_F(Stack, AFullTemporaryTableAbandonsTheExpressionWithAnError) {
  std::string classes, expression = "`s := ", closing;
  // Nesting to the right keeps every operand waiting, as in C1 + (C2 + (C3)), since no sum can be
  // formed before the innermost one. One operand more than there are slots therefore overflows the
  // table.
  for (int i = 1; i <= VMstack::kSlots + 1; ++i) {
    const std::string name = "C" + std::to_string(i);
    NewClass(model, name, animal);
    expression += (i > 1 ? " + (" : "") + name + "@db";
    if (i > 1) closing += ")";
  }
  Install("MODULE M;\nCLIENT TASK T @db :`s;\nBEGIN\n  " + expression + closing +
          ";\nEXCEPT\n  RAISE -3 'abandoned' `s;\nEND T;\nEND M\n");
  EXPECT_EQ(RunTask("M", "T", {Model()}), Items{"2/0 abandoned"});  // `s never assigned
  EXPECT_EQ(Error(), "-3 Temporary table for expressions too small!");
  // The abandoned expression must hand back all its slots and operands, or later expressions would
  // start with less room.
  EXPECT_EQ(VMstack::FreeSlots(), VMstack::kSlots);
  EXPECT_EQ(VMstack::Depth(), 0u);
}

TEST_F(Stack, SetInstructionsAndTests) {
  Install(
      "MODULE M;\nCLIENT TASK T @db %a %b %q %v %l :`m :$t :%base :%same :`k :%inverse;\nBEGIN\n  $t := '';\n"
      "  IF EMPTY `m THEN $t := $t + 'empty '; ENDIF;\n"
      "  IF `m EQUALS NIL THEN $t := $t + 'nil '; ENDIF;\n"
      "  `m := `m + %a;\n  `m := `m + %a.eats.%q.%b;\n"
      "  IF %b IN `m THEN $t := $t + 'in '; ENDIF;\n"
      "  IF NOT %q IN `m THEN $t := $t + 'q-out '; ENDIF;\n"
      "  IF NOT EMPTY `m THEN $t := $t + 'full '; ENDIF;\n"
      "  IF `m = `m THEN $t := $t + 'same '; ENDIF;\n"
      // Without the peephole's EXCLUDE LINK: the difference of two sets,
      // which drops vertices that have edges in both.
      "  `m := `m - %a.eats.%q.%b;\n"
      "  %base := BASE(%v);\n  %same := NODECLASS(%a);\n"
      // With the peephole: edges and vertices put in and taken out one by one.
      "  `k := `k + %a.%l.%q.%b;\n  `k := `k + %b.%l.%q.%a;\n  `k := `k + %v;\n"
      "  `k := `k - %b.%l.%q.%a;\n  `k := `k - %v;\n"
      "  IF NOT `k EQUALS `m THEN $t := $t + 'differ '; ENDIF;\n"
      "  IF `k EQUALS NIL THEN $t := $t + 'k-nil '; ENDIF;\n"
      "  %inverse := INVERSE(%l);\nEND T;\nEND M\n");
  // The value red gets Colour as its class, which is what BASE(%v) has to answer.
  const NodeId colour = NewClass(model, "Colour", VKmodel::SystemNode(model, VKbasic::kTopText));
  NodeId red = 0;
  ASSERT_TRUE(VKvalue::NewValueOf(red, "red", colour, model, nullptr));
  NodeId owns = 0;
  // The class is made with both names, so INVERSE(%l) on owns can answer ownedBy.
  ASSERT_TRUE(VKbasic::NewLinkClass(owns, "ownedBy", "owns", 0, 0, VKmodel::SystemNode(model, VKbasic::kTopLinkClass),
                                    model, nullptr));
  // `m ends empty, because Cat and Fish have the same edge on both sides of the difference. `k
  // keeps just the link from Cat to Fish after the reverse link and red are taken out, so the text
  // has differ but not k-nil. A qualifier on an edge is no vertex, hence q-out.
  EXPECT_EQ(RunTask("M", "T", {Model(), Node(cat), Node(fish), Node(VKmodel::SystemNode(model, VKbasic::kFact)),
                               Node(red), Node(owns)}),
            (Items{"16/0 ", "2/0 empty nil in q-out full same differ ", "1/1 Colour", "1/1 Cat",
                   "1/1 Cat", "1/1 Fish", "4/32 owns", "5/0 _fact", "1/1 Cat", "16/0 ", "4/1 ownedBy"}));
  EXPECT_FALSE(Basics::Failed()) << Error();
}

}  // namespace
