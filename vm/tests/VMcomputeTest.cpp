// Computed values of value nodes: times, numbers and enumerator labels
// worked out from the operands that an instance reaches, as a task's
// answer shows them.
#include <set>
#include <string>
#include <vector>

#include "network/VKvalue.h"
#include "vm/tests/VmTestSupport.h"

namespace {

using Items = std::vector<std::string>;
using vmtest::Error;

// Builds small networks of value classes and instances and reads each computed value back through
// a task that copies %v to %out. A computed class gets its operands through actor links, and an
// instance reaches operand values through the fact links of the owner they share. Values to be
// worked out are created as "?" and keep that text when no result can be found. The helpers have
// to be used in that order: classes first, then actors, then the owner with its values, and Answer
// last. The final test lets the compiler create the links from written formulas.
class Compute : public vmtest::Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    model = UsedModel("m.vdb");
    Install("MODULE M;\nCLIENT TASK T @db %v :%out;\nBEGIN\n  %out := %v;\nEND T;\nEND M\n");
  }
  NodeId System(int index) const { return VKmodel::SystemNode(model, index); }
  // A value class below the system class, with extra flags.
  NodeId ValueClass(const std::string& name, int below, uint32_t flags) {
    const NodeId node = NewClass(model, name, System(below));
    // The new flags are added to those the node already has, because SetFlags is given the
    // complete value.
    EXPECT_TRUE(VKnode::SetFlags(model, node, VKnode::Flags(model, node) | flags));
    return node;
  }
  NodeId LinkClass(const std::string& name) {
    NodeId node = 0;
    EXPECT_TRUE(VKbasic::NewLinkClass(node, "", name, 0, 0, System(VKbasic::kTopLinkClass), model, nullptr))
        << Error();
    return node;
  }
  // Takes its arguments in reading order, tail to head, whereas AddLink expects the head before
  // the tail. Swapping them would turn an actor link round and make the operand the computed
  // class.
  void Link(NodeId tail, NodeId linkClass, NodeId qualifier, NodeId head) {
    LinkId link = 0;
    EXPECT_TRUE(VKbasic::AddLink(link, head, tail, qualifier, linkClass, model)) << Error();
  }
  // An operand of the computed class: tail of an actor link.
  void Actor(NodeId operand, int op, NodeId computed) {
    Link(operand, System(op), System(VKbasic::kScheme), computed);
  }
  NodeId Value(NodeId valueClass, const std::string& value) {
    NodeId node = 0;
    EXPECT_TRUE(VKvalue::NewValueOf(node, value, valueClass, model, nullptr)) << Error();
    return node;
  }
  // The instance's value of a class, linked by the link class (schema and fact).
  NodeId Has(NodeId owner, NodeId ownerClass, NodeId linkClass, NodeId valueClass, const std::string& value) {
    // The scheme link between the classes is made on the first use of a link class and skipped
    // later, so several owners can share one link class without duplicate scheme links.
    if (schema.insert(linkClass).second) Link(ownerClass, linkClass, System(VKbasic::kScheme), valueClass);
    const NodeId node = Value(valueClass, value);
    Link(owner, linkClass, System(VKbasic::kFact), node);
    return node;
  }
  // Returns an empty text unless the answer holds exactly one item, so a missing or surplus item
  // shows up as a failed comparison.
  std::string Answer(NodeId node) {
    const Items items =
        RunTask("M", "T", {Arg{NList::kModel, "", IdOf(model, 0)}, Arg{NList::kNode, "", IdOf(model, node)}});
    EXPECT_FALSE(Basics::Failed()) << Error();
    return items.size() == 1 ? items[0] : "";
  }
  VKmodel::Handle model = 0;
  std::set<NodeId> schema;
};

TEST_F(Compute, ATimeIsTheInitialOperandPlusTheAddedOnes) {
  const NodeId task = NewClass(model, "Task");
  const NodeId start = ValueClass("Start", VKbasic::kTopTime, VKnode::kTime);
  const NodeId span = ValueClass("Span", VKbasic::kTopTime, VKnode::kTime);
  const NodeId due = ValueClass("Due", VKbasic::kTopTime, VKnode::kTime | VKnode::kComputed);
  // The initial operand supplies the starting value and the addition is applied to it. Both links
  // run from the operand to the computed class.
  Actor(start, VKbasic::kInitial, due);
  Actor(span, VKbasic::kAddition, due);
  const NodeId t1 = NewClass(model, "t1", task);
  Has(t1, task, LinkClass("starts"), start, "1-1-2024 10:00:00");
  // A time with a zero date serves as a duration: 10:00:00 plus 2:30:00 gives 12:30:00 on the same
  // day.
  Has(t1, task, LinkClass("takes"), span, "0-0-0 2:30:00");
  const NodeId value = Has(t1, task, LinkClass("ends"), due, "?");
  EXPECT_EQ(Answer(value), "15/1 [Due: 01-01-2024 12:30:00]");
}

TEST_F(Compute, NumbersFromTheirOperandsLeftToRight) {
  const NodeId order = NewClass(model, "Order");
  const NodeId price = ValueClass("Price", VKbasic::kTopReal, VKnode::kReal);
  const NodeId count = ValueClass("Count", VKbasic::kTopInteger, VKnode::kInteger);
  const NodeId total = ValueClass("Total", VKbasic::kTopReal, VKnode::kReal | VKnode::kComputed);
  const NodeId share = ValueClass("Share", VKbasic::kTopReal, VKnode::kReal | VKnode::kComputed);
  const NodeId wrong = ValueClass("Wrong", VKbasic::kTopReal, VKnode::kReal | VKnode::kComputed);
  Actor(price, VKbasic::kInitial, total);
  Actor(count, VKbasic::kMultiplier, total);
  Actor(Value(count, "3"), VKbasic::kAddition, total);  // a constant operand
  // Share is Total divided by Count, so for o1 it comes to 13 / 4 = 3.25.
  Actor(total, VKbasic::kInitial, share);               // a computed operand
  Actor(count, VKbasic::kDivisor, share);
  Actor(price, VKbasic::kAddition, wrong);              // no initial operand
  const NodeId priced = LinkClass("priced"), counted = LinkClass("counted");
  const NodeId sums = LinkClass("sums"), shares = LinkClass("shares"), wrongs = LinkClass("wrongs");

  const NodeId o1 = NewClass(model, "o1", order);
  Has(o1, order, priced, price, "2.5");
  Has(o1, order, counted, count, "4");
  EXPECT_EQ(Answer(Has(o1, order, sums, total, "?")), "15/1 [Total: 13.0000]");  // 2.5 * 4 + 3
  EXPECT_EQ(Answer(Has(o1, order, shares, share, "?")), "15/1 [Share: 3.2500]");
  // Wrong has an addition but nothing to add it to, so it stays unknown and does not start from 0.
  EXPECT_EQ(Answer(Has(o1, order, wrongs, wrong, "?")), "15/1 [Wrong: ?]");

  const NodeId o2 = NewClass(model, "o2", order);
  Has(o2, order, priced, price, "1");
  Has(o2, order, counted, count, "0");
  // This order has no Total value of its own, so Total is worked out on the way: 1 * 0 + 3 = 3,
  // which is then divided by the count of 0.
  const NodeId none = Has(o2, order, shares, share, "?");
  EXPECT_EQ(Answer(none), "15/1 [Share: ?]");  // division by zero
  // The node must still be marked as unknown as well as showing "?", so a failed computation does
  // not pass for a stored result.
  EXPECT_TRUE(VKnode::Flags(model, none) & VKnode::kUnknownValue);
}

TEST_F(Compute, AnEnumeratorLabelFromItsScale) {
  const NodeId weather = NewClass(model, "Weather");
  const NodeId temperature = ValueClass("Temperature", VKbasic::kTopReal, VKnode::kReal);
  const NodeId feeling =
      ValueClass("Feeling", VKbasic::kTopEnumerator, VKnode::kEnumerator | VKnode::kComputed);
  // The scale is a node below the enumerator class, and its name holds the labels with the bound
  // between them. A value equal to the bound gets the upper label, so 10 gives "high", and the
  // space before that label is dropped.
  const NodeId scale = NewClass(model, "MAP:low|10| high", feeling);
  // The fuzzify link names the class whose value is looked up on the scale.
  Link(scale, System(VKbasic::kFuzzify), System(VKbasic::kScheme), temperature);
  const NodeId measured = LinkClass("measured"), felt = LinkClass("felt");
  struct Case {
    const char* degrees;
    const char* label;
  } cases[] = {{"5", "low"}, {"10", "high"}, {"15", "high"}};
  int n = 0;
  for (const Case& c : cases) {
    const NodeId day = NewClass(model, "day" + std::to_string(n++), weather);
    Has(day, weather, measured, temperature, c.degrees);
    const NodeId value = Has(day, weather, felt, feeling, "?");
    EXPECT_EQ(Answer(value), std::string("15/1 [Feeling: ") + c.label + "]") << c.degrees;
    // The value node was renamed; the next day starts from an unknown one.
    VKbasic::DeleteNodeLinks(value, model);
  }
}

TEST_F(Compute, CyclesInTheNetworkEndTheSearchWithoutAValue) {
  // Two classes computed from each other, and links running in circles.
  const NodeId a = ValueClass("A", VKbasic::kTopReal, VKnode::kReal | VKnode::kComputed);
  const NodeId b = ValueClass("B", VKbasic::kTopReal, VKnode::kReal | VKnode::kComputed);
  // A needs B and B needs A, so following the operands alone would never come to an end.
  Actor(a, VKbasic::kInitial, b);
  Actor(b, VKbasic::kInitial, a);
  const NodeId far = ValueClass("Far", VKbasic::kTopReal, VKnode::kReal);
  const NodeId c = ValueClass("C", VKbasic::kTopReal, VKnode::kReal | VKnode::kComputed);
  // C depends on a class that has no instance at all, so the search can go through the whole ring
  // and still find nothing.
  Actor(far, VKbasic::kInitial, c);
  const NodeId r = LinkClass("r");
  NodeId previous = c;
  for (int i = 0; i < 50; ++i) {
    const NodeId ring = NewClass(model, "ring" + std::to_string(i));
    Link(previous, r, System(VKbasic::kScheme), ring);
    // Neighbours are linked in both directions, and the last ring node is linked back to C, which
    // gives many short circles and one long one. A search that did not remember the nodes it had
    // visited could keep going round.
    Link(ring, r, System(VKbasic::kScheme), previous);
    previous = ring;
  }
  Link(previous, r, System(VKbasic::kScheme), c);
  EXPECT_EQ(Answer(Value(a, "?")), "15/1 [A: ?]");
  EXPECT_EQ(Answer(Value(c, "?")), "15/1 [C: ?]");
}

TEST_F(Compute, FormulasTheCompilerLinksComputeAsWritten) {
  // One box with W = 6, H = 2 and D = 10; each formula computes a class of
  // its own in the one model, so formulas that shared a part would show it.
  struct Case {
    const char* formula;
    const char* value;
  } cases[] = {
      {"W * H + D", "22.0000"},           {"W + H * D", "26.0000"},
      {"W - H * 2", "2.0000"},            {"W / (H - D)", "-0.7500"},
      {"W * (H + D)", "72.0000"},         {"(W + H) * D", "80.0000"},
      {"(W - H) / D", "0.4000"},          {"W - (H - D)", "14.0000"},
      {"(W + H) * (D - H) / 4", "16.0000"}, {"((W + H) * D + 4) / 7", "12.0000"},
      {"W + H + H", "10.0000"},           {"W / 2 / 2", "1.5000"},
      {"W / (H - 2)", "?"},
  };
  std::string net =
      "MODULE Net;\nCLIENT TASK Build @db;\nDEFINE %b; DEFINE %v;\nBEGIN\n  UPDATE @db\n"
      "  ADD NODECLASS 'Box' PARENTS topNodeClass; ADD NODECLASS 'b' %b PARENTS Box;\n";
  // Writes the source for what ValueClass, LinkClass and the scheme link do by hand in the other
  // tests: a real class, its own link class and the link from Box.
  auto has = [&](const std::string& name) {
    net += "  ADD NODECLASS '" + name + "' PARENTS topReal; ADD LINKCLASS 'has" + name +
           "' PARENTS topLinkClass; ADD LINK Box.has" + name + "._scheme." + name + ";\n";
  };
  for (auto [name, value] : {std::pair{"W", "6"}, std::pair{"H", "2"}, std::pair{"D", "10"}}) {
    has(name);
    // The variable %v is reused for each instance, so the fact link has to be written straight
    // after the instance that it belongs to.
    net += std::string("  ADD INSTANCE '") + value + "' %v NODECLASS " + name + "; ADD LINK %b.has" + name +
           "._fact.%v;\n";
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "C" + std::to_string(i);
    has(name);
    // The instance is added as UNKNOWN, which leaves its value to be worked out from the formula
    // when it is asked for.
    net += "  ADD COMPUTATION " + name + " := " + cases[i].formula + ";\n  ADD INSTANCE UNKNOWN %v NODECLASS " +
           name + "; ADD LINK %b.has" + name + "._fact.%v;\n";
  }
  // A label chosen by a scale over a computed class: (W + H) * D is 80.
  net += "  ADD NODECLASS 'Level' PARENTS topEnumerator; ADD LINKCLASS 'hasLevel' PARENTS topLinkClass;\n"
         "  ADD LINK Box.hasLevel._scheme.Level; ADD MAPPING (low < 50 < high) CONTINUOUS C5 DISCRETE Level;\n"
         "  ADD INSTANCE UNKNOWN %v NODECLASS Level; ADD LINK %b.hasLevel._fact.%v;\n";
  Install(net + "END Build;\nEND Net\n");
  RunTask("Net", "Build", {Arg{NList::kModel, "", IdOf(model, 0)}});
  ASSERT_FALSE(Basics::Failed()) << Error();
  // First, while the box's value of C5 is still unknown: the scale's input
  // is worked out from C5's own formula.
  EXPECT_EQ(Answer(Named(model, "[Level: ?]")), "15/1 [Level: high]");
  // The expected values tell the possible groupings apart: W - (H - D) is 6 - (2 - 10) = 14, not
  // -6, and W / 2 / 2 is 1.5, not 6. The last formula divides by 2 - 2 = 0 and stays unknown.
  for (size_t i = 0; i < std::size(cases); ++i) {
    const std::string name = "C" + std::to_string(i);
    // The node is looked up by its unknown label before Answer runs, because a computed value
    // renames its node. C5 is still found this way, although the answer for Level has already used
    // its formula.
    const NodeId value = Named(model, "[" + name + ": ?]");
    ASSERT_NE(value, 0u) << cases[i].formula;
    EXPECT_EQ(Answer(value), "15/1 [" + name + ": " + cases[i].value + "]") << cases[i].formula;
  }
}

}  // namespace
