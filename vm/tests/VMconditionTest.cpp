// Node tests (kind, equality, hierarchy), tests on texts and names, and
// the text accumulator.
#include <string>
#include <vector>

#include "network/VKvalue.h"
#include "vm/tests/VmTestSupport.h"

namespace {

using namespace Opcodes;
using Items = std::vector<std::string>;
using vmtest::Error;

// Checks the conditions of IF by letting a task append one word to an output text for each test
// that holds, then comparing the whole text with the expected words. A test that wrongly fails
// drops a word and one that wrongly holds adds one, so both show. The nodes and names are set up
// through the model functions first, then the module is installed and run with arguments through
// RunTask. The last test installs instruction records directly instead of source text.
class Condition : public vmtest::AnimalModel {};

TEST_F(Condition, NodeTests) {
  // Colour lies below topText, so for the value red the two can be told apart: HAS BASE holds for
  // Colour, HAS PARENT for topText.
  const NodeId colour = NewClass(model, "Colour", VKmodel::SystemNode(model, VKbasic::kTopText));
  NodeId red = 0, eats = 0;
  ASSERT_TRUE(VKvalue::NewValueOf(red, "red", colour, model, nullptr));
  ASSERT_TRUE(VKbasic::NewLinkClass(eats, "", "eats", 0, 0, VKmodel::SystemNode(model, VKbasic::kTopLinkClass),
                                    model, nullptr));
  const NodeId abstract = NewClass(model, "Thing");
  // The flag is added to those the node has already, since SetFlags is given the full set.
  ASSERT_TRUE(VKnode::SetFlags(model, abstract, VKnode::Flags(model, abstract) | VKnode::kAbstract));
  // A node without name or parent, the one row where 'a-parent' is missing although %x is a node
  // of this model.
  const NodeId anonymous = VKnode::New(model, VKnode::kNode);
  // The second model has a class of the same name, Cat. The row that compares the two expects
  // 'differ', so equal names do not make nodes equal.
  const VKmodel::Handle other = UsedModel("other.vdb");
  const NodeId otherCat = NewClass(other, "Cat");
  // The form IF NOT test THEN ELSE appends its word when the test holds, which takes the ELSE
  // branch of a negated condition. HAS PARENT and HAS CHILD without a second node ask whether
  // there is one at all. EQUALS is asked plain and negated, so each row must contain exactly one
  // of 'equals' and 'differ'.
  Install(
      "MODULE M;\nCLIENT TASK T @db %x %y :$t;\nBEGIN\n  $t := '';\n"
      "  IF %x IS NODECLASS THEN $t := $t + 'node '; ENDIF;\n"
      "  IF %x IS LINKCLASS THEN $t := $t + 'link '; ENDIF;\n"
      "  IF %x IS QUALIFIER THEN $t := $t + 'qualifier '; ENDIF;\n"
      "  IF %x IS INSTANCE THEN $t := $t + 'instance '; ENDIF;\n"
      "  IF %x IS INSTANCE OF Colour THEN $t := $t + 'colour '; ENDIF;\n"
      "  IF %x IS ANONYMOUS THEN $t := $t + 'anonymous '; ENDIF;\n"
      "  IF NOT %x IS ABSTRACT THEN ELSE $t := $t + 'abstract '; ENDIF;\n"
      "  IF %x EQUALS %y THEN $t := $t + 'equals '; ENDIF;\n"
      "  IF NOT %x EQUALS %y THEN $t := $t + 'differ '; ENDIF;\n"
      "  IF %x EQUALS NIL THEN $t := $t + 'nil '; ENDIF;\n"
      "  IF %x HAS BASE %y THEN $t := $t + 'base '; ENDIF;\n"
      "  IF %x HAS PARENT %y THEN $t := $t + 'parent '; ENDIF;\n"
      "  IF %x HAS CHILD %y THEN $t := $t + 'child '; ENDIF;\n"
      "  IF %x HAS ANCESTOR %y THEN $t := $t + 'ancestor '; ENDIF;\n"
      "  IF NOT %x HAS DESCENDANT %y THEN ELSE $t := $t + 'descendant '; ENDIF;\n"
      "  IF %x HAS PARENT THEN $t := $t + 'a-parent '; ENDIF;\n"
      "  IF NOT %x HAS CHILD THEN $t := $t + 'no-child '; ENDIF;\n"
      "END T;\nEND M\n");
  const NodeId top = VKmodel::SystemNode(model, VKbasic::kTopNodeClass);
  const NodeId text = VKmodel::SystemNode(model, VKbasic::kTopText);
  // The words in holds must stand in the order of the IFs and each keep its trailing blank,
  // because the text is compared as a whole. For Cat and Animal: a node, not equal, Animal is its
  // parent and so an ancestor too, it has some parent, and nothing lies below it.
  struct Case {
    Arg x, y;
    std::string holds;
  } cases[] = {
      {Node(cat), Node(animal), "node differ parent ancestor a-parent no-child "},
      {Node(animal), Node(cat), "node differ child descendant a-parent "},
      {Node(animal), Node(top), "node differ parent ancestor a-parent "},
      {Node(cat), Node(cat), "node equals a-parent no-child "},
      // A value node has its class's flags, and its class's hierarchy.
      {Node(red), Node(colour), "node instance colour differ base a-parent no-child "},
      {Node(red), Node(text), "node instance colour differ parent ancestor a-parent no-child "},
      {Node(eats), Node(eats), "link equals a-parent no-child "},
      {Node(abstract), Node(abstract), "node abstract equals a-parent no-child "},
      {Node(anonymous), Node(cat), "node anonymous differ no-child "},
      // NIL and nodes of another model make the node tests false (and
      // their negations true).
      {Arg{NList::kNode, "", Basics::kNilId}, Node(cat), "differ nil no-child "},
      {Arg{NList::kNode, "", Basics::kNilId}, Arg{NList::kNode, "", Basics::kNilId}, "equals nil no-child "},
      {Node(cat), Arg{NList::kNode, "", IdOf(other, otherCat)}, "node differ a-parent no-child "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RunTask("M", "T", {Model(), c.x, c.y}), Items{"2/0 " + c.holds}) << c.holds;
    // NIL and a node of another model must make a test false without raising an error.
    EXPECT_FALSE(Basics::Failed()) << Error();
  }
}

TEST_F(Condition, NameTestsAndTheTextAccumulator) {
  const NodeId german = NewClass(model, "German");
  // Cat gets a second name that is valid in the namespace German only. EXISTS finds 'Katze' with
  // NAMESPACE German and not without it.
  ASSERT_TRUE(VKnode::SetNameIn(model, cat, "Katze", german));
  Install(
      "MODULE M;\nCLIENT TASK T @db $a $b %x :$t :%f :%g;\nBEGIN\n  $t := 'tests:';\n"
      "  IF $a EQUALS $b THEN $t := $t + ' equal'; ENDIF;\n"
      "  IF $a MATCHES $b THEN $t := $t + ' matches'; ENDIF;\n"
      "  IF NOT $a MATCHES 'a*' THEN ELSE $t := $t + ' a*'; ENDIF;\n"
      "  IF NAME(%x) EQUALS 'Cat' THEN $t := $t + ' named'; ENDIF;\n"
      "  IF EXISTS NODE $a IN @db THEN $t := $t + ' node'; ENDIF;\n"
      "  IF EXISTS TEXT $a %f IN @db THEN $t := $t + ' text'; ENDIF;\n"
      "  IF EXISTS NODE $a %g NAMESPACE German IN @db THEN $t := $t + ' foreign'; ENDIF;\n"
      "  IF NOT EXISTS TEXT $b NAMESPACE German IN @db THEN $t := $t + ' no-foreign-b'; ENDIF;\n"
      "  IF NOT $a EQUALS $b THEN $t := $t + ' differ'; ENDIF;\n"
      "  IF NOT EXISTS TEXT $a IN @db THEN $t := $t + ' no-text'; ENDIF;\n"
      "  IF EXISTS TEXT $a NAMESPACE German IN @db THEN $t := $t + ' foreign-text'; ENDIF;\n"
      "  IF NOT EXISTS NODE $b NAMESPACE German IN @db THEN $t := $t + ' no-foreign-node-b'; ENDIF;\n"
      "END T;\nEND M\n");
  // 'named' is in every row because %x is Cat each time. "'Cat'" does not match "c?T", as its
  // quotes count as characters, while "Apple" matches "a*" because case is ignored. In the fourth
  // row the quoted 'Katze' is found as a text, so 'no-foreign-b' is missing, but not as a node, so
  // 'no-foreign-node-b' is there.
  struct Case {
    std::string a, b, answer;
  } cases[] = {
      {"Cat", "Cat", "tests: equal matches named node text no-foreign-b no-foreign-node-b"},
      // The quotes go for EXISTS TEXT only.
      {"'Cat'", "c?T", "tests: named text no-foreign-b differ no-foreign-node-b"},
      {"Apple", "a*", "tests: matches a* named no-foreign-b differ no-text no-foreign-node-b"},
      {"Katze", "'Katze'", "tests: named foreign differ no-text foreign-text no-foreign-node-b"},
      {"Cat", "Katze", "tests: named node text differ"},
  };
  for (const Case& c : cases) {
    const Items items = RunTask("M", "T", {Model(), Arg{NList::kText, c.a}, Arg{NList::kText, c.b}, Node(cat)});
    // Stops here when the task gave no answer, since items[0] below needs an element.
    ASSERT_FALSE(items.empty()) << Error();
    // Only the text is compared; the items of %f and %g after it depend on what was found and are
    // checked once below.
    EXPECT_EQ(items[0], "2/0 " + c.answer) << c.a << " " << c.b;
  }
  // STOREID keeps the node found, and nothing when none is.
  EXPECT_EQ(RunTask("M", "T", {Model(), Arg{NList::kText, "Katze"}, Arg{NList::kText, "x"}, Node(cat)}),
            (Items{"2/0 tests: named foreign no-foreign-b differ no-text foreign-text no-foreign-node-b", "1/0 ",
                   "1/1 Cat"}));
}

TEST_F(Condition, ClearTextWhichOnlyTheMachineHas) {
  InstallRecords({{kClientTask, kTaskName, "T"},
                  {kParamOut, kTextVariable, "$t"},
                  {kParamOut, kTextVariable, "$u"},
                  {kPushText, kString, "full"},
                  {kAssignText, kTextVariable, "$t"},
                  {kClearText, kTextVariable, "$t"},
                  {kClearText, kTextVariable, "$u"},  // NIL: a new empty text
                  {kEndTask, kTaskName, "T"}});
  // Both parameters come back as text items with nothing in them: 'full' is gone from $t, and $u,
  // which was never assigned, still gives an item.
  EXPECT_EQ(RunTask("M", "T"), (Items{"2/0 ", "2/0 "}));
  EXPECT_FALSE(Basics::Failed()) << Error();
}

}  // namespace
