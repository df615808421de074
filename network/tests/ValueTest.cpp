// Value nodes: identity through their names, checked and rewritten values,
// fact links of fact classes, ONE-cardinality facts, deletion of values
// still needed, and computed values through the virtual machine's hooks.
#include "NetTest.h"
#include "network/VKvalue.h"

namespace {

using namespace nettest;

// Shared between the tests and the MayWrite hook: setting it to true makes the installed hook
// refuse writing from then on.
bool readOnly = false;
bool MayWrite(const ClientRecord*, VKmodel::Handle) { return !readOnly; }

// Adds to the Net fixture the helpers for value nodes and the removal of whatever hooks a test has
// installed.
class Values : public Net {
 protected:
  // The hooks and the computation are installed for the whole process, not for one model, so they
  // are replaced by empty ones here; otherwise the next test would run with them.
  void TearDown() override {
    VKbasic::InstallHooks(VKbasic::Hooks());
    VKvalue::InstallCompute(VKvalue::Compute());
    readOnly = false;
    Net::TearDown();
  }
  // Finds or creates the value node. The check is an EXPECT because an ASSERT returns without a
  // value and cannot stand in a function that returns a NodeId.
  NodeId Value(const std::string& cls, const std::string& value) {
    NodeId node = 0;
    EXPECT_TRUE(VKvalue::NewValue(node, value, cls, model, nullptr)) << Basics::ErrorCode();
    return node;
  }
  std::string NameOf(NodeId node) {
    std::string text;
    VKnode::WriteKindOrName(text, 0, node, model);
    return text;
  }
  // The heads of the node's links of the class.
  std::vector<NodeId> Heads(NodeId node, NodeId linkClass) {
    std::vector<NodeId> heads;
    RelationRecord r;
    LinkCursor c = VKnet::NewCursor(r, node, model, VKnet::kSkipOption);
    while (VKnet::NextOut(r, c)) {
      // Compares the class itself, so links of its subclasses are not counted. Each matching link
      // adds an entry, which lets the tests use the size as the number of links.
      if (r.linkClass == linkClass) heads.push_back(r.head);
    }
    return heads;
  }
};

TEST_F(Values, ValuesAreNamedCheckedAndFoundAgain) {
  struct Row {
    const char* cls;
    const char* value;
    const char* name;
    bool unknown;
  };
  const Row rows[] = {
      {"topInteger", "12", "[topInteger: 12]", false},
      {"topInteger", "twelve", "[topInteger: ?]", true},
      {"topInteger", "12.5", "[topInteger: ?]", true},
      {"topReal", "3.25", "[topReal: 3.25]", false},
      {"topReal", "3,25", "[topReal: ?]", true},
      {"topTime", "17-5-2024 9:05:00", "[topTime: 17-05-2024 09:05:00]", false},
      {"topTime", "tomorrow", "[topTime: ?]", true},
      {"topText", "3 apples", "[topText: 3 apples]", false},  // topText is text despite its real bit
      {"topEnumerator", "high", "[topEnumerator: high]", false},
  };
  // Text that does not fit the class still yields a node, named with "?" and flagged unknown,
  // instead of an error. The second request for the same text must return the same node.
  for (const Row& r : rows) {
    NodeId v = Value(r.cls, r.value);
    EXPECT_EQ(NameOf(v), r.name) << r.value;
    const uint32_t f = Flags(v);
    EXPECT_TRUE(f & VKnode::kValue);
    EXPECT_FALSE(f & VKnode::kSystem);
    EXPECT_EQ((f & VKnode::kUnknownValue) != 0, r.unknown) << r.value;
    EXPECT_EQ(VKvalue::ValueClass(v, model), Named(r.cls));
    EXPECT_EQ(Value(r.cls, r.value), v) << "the same value is the same node";
  }
  // Two spellings of one time, and texts that differ in case, are one node.
  EXPECT_EQ(Value("topTime", "17-05-2024 09:05:00"), Value("topTime", "17-5-2024 9:5:0"));
  NodeId red = Value("topText", "Red");
  // Case is ignored in the search, and the node keeps the spelling it was created with.
  EXPECT_EQ(Value("topText", "RED"), red);
  EXPECT_EQ(VKvalue::ValueOf(red, model), "Red");
  // Asked about a class instead of a value, ValueClass gives the class itself.
  EXPECT_EQ(VKvalue::ValueClass(Named("topText"), model), Named("topText"));

  NodeId none = 0;
  EXPECT_FALSE(VKvalue::NewValue(none, "1", "Nothing", model, nullptr));
  EXPECT_EQ(Basics::ErrorCode(), -150);
  Basics::ClearError();
  VKbasic::Hooks hooks;
  hooks.mayWrite = MayWrite;
  VKbasic::InstallHooks(hooks);
  readOnly = true;
  // No node exists yet for 13, so this call would have to create one and is refused with -50.
  EXPECT_FALSE(VKvalue::NewValue(none, "13", "topInteger", model, nullptr));
  EXPECT_EQ(Basics::ErrorCode(), -50);
  Basics::ClearError();
  EXPECT_EQ(Value("topInteger", "12"), Named("[topInteger: 12]"));  // existing values need no writing

  // readOnly is still true here, so neither creating the short-term node nor deleting it is held
  // back by the hook.
  NodeId temporary = 0;
  ASSERT_TRUE(VKvalue::NewTemporary(temporary, Named("topInteger"), model));
  EXPECT_TRUE(Flags(temporary) & VKnode::kShortTerm);
  EXPECT_EQ(VKvalue::ValueClass(temporary, model), Named("topInteger"));
  ASSERT_TRUE(VKbasic::DeleteNodeLinks(temporary, model));
}

// Runs in steps that build on each other: a class with fact links, a value that receives its own
// facts, the replacement of a ONE fact, and deletion with and without such a fact pointing at the
// value.
TEST_F(Values, FactClassesAndOneCardinalityFacts) {
  NodeId fact = S(VKbasic::kFact), scheme = S(VKbasic::kScheme);
  NodeId car = Class("Car", S(VKbasic::kTopText)), engine = Class("Engine");
  NodeId colourClass = Class("Colour", S(VKbasic::kTopText));
  NodeId hasEngine = LinkClass("hasEngine"), colour = 0;
  ASSERT_TRUE(VKbasic::NewLinkClass(colour, "", "hasColour", 0, 1, S(VKbasic::kTopLinkClass), model, nullptr));
  Link(car, hasEngine, engine, fact);
  Link(car, colour, colourClass, scheme);
  ASSERT_TRUE(Flags(car) & VKnode::kFact);

  // The new value gets links of its own for the two links of its class. hasEngine leads to a fresh
  // node named like its class, and the colour link to an unknown value, because Colour is a value
  // class.
  NodeId x1 = Value("Car", "X1");
  ASSERT_EQ(Heads(x1, hasEngine).size(), 1u);
  NodeId ownEngine = Heads(x1, hasEngine)[0];
  EXPECT_NE(ownEngine, engine);
  EXPECT_EQ(NameOf(ownEngine), "Engine");
  ASSERT_EQ(Heads(x1, colour).size(), 1u);
  NodeId unknownColour = Heads(x1, colour)[0];
  EXPECT_EQ(NameOf(unknownColour), "[Colour: ?]");
  EXPECT_TRUE(Flags(unknownColour) & VKnode::kUnknownValue);

  // A second ONE fact of the class replaces the first.
  NodeId red = Value("Colour", "red");
  // x1 already has a colour link, to the unknown value. After this call and the new link, red must
  // be the only head left.
  ASSERT_TRUE(VKvalue::UpdateOnLink(red, x1, fact, colour, model));
  Link(x1, colour, red, fact);
  EXPECT_EQ(Heads(x1, colour), (std::vector<NodeId>{red}));
  // A value a ONE fact still needs becomes unknown instead of going.
  ASSERT_TRUE(VKvalue::Delete(red, model, nullptr));
  EXPECT_EQ(NameOf(red), "[Colour: ?]");
  EXPECT_TRUE(Flags(red) & VKnode::kUnknownValue);
  // Another value goes with its links.
  NodeId blue = Value("Colour", "blue");
  ASSERT_TRUE(VKvalue::Delete(blue, model, nullptr));
  EXPECT_EQ(Named("[Colour: blue]"), 0u);
  ASSERT_TRUE(VKbasic::DeleteNodeLinks(unknownColour, model));
}

// The computation stands in for the virtual machine.
bool Seventeen(double& value, NodeId, VKmodel::Handle) {
  // One number shows both conversions: 41.6 is rounded to 42 for the integer class and written as
  // 41.6000 for the real class.
  value = 41.6;
  return true;
}
bool Noon(DateRec& time, NodeId, VKmodel::Handle) {
  time = DateRec{2024, 3, 7, 12, 0, 0};
  return true;
}

TEST_F(Values, ComputedValuesAreEvaluatedAndReevaluated) {
  NodeId age = Class("Age", S(VKbasic::kTopInteger)), weight = Class("Weight", S(VKbasic::kTopReal));
  NodeId when = Class("When", S(VKbasic::kTopTime)), source = Class("Source");
  // An outgoing kInitial link to each class is what makes it computed.
  for (NodeId computed : {age, weight, when}) Link(source, S(VKbasic::kInitial), computed);
  ASSERT_TRUE(Flags(age) & VKnode::kComputed);
  NodeId a = Value("Age", "?"), w = Value("Weight", "?"), t = Value("When", "?");
  EXPECT_FALSE(VKvalue::Recompute(a, model));  // nothing installed: stays unknown
  EXPECT_EQ(NameOf(a), "[Age: ?]");
  VKvalue::Compute compute;
  // There is no separate entry for integers here: the real computation serves both Age and Weight.
  compute.real = Seventeen;
  compute.time = Noon;
  VKvalue::InstallCompute(compute);
  EXPECT_TRUE(VKvalue::Recompute(a, model));
  EXPECT_TRUE(VKvalue::Recompute(w, model));
  EXPECT_TRUE(VKvalue::Recompute(t, model));
  EXPECT_EQ(NameOf(a), "[Age: 42]");
  EXPECT_EQ(NameOf(w), "[Weight: 41.6000]");
  EXPECT_EQ(NameOf(t), "[When: 07-03-2024 12:00:00]");
  EXPECT_FALSE(Flags(a) & VKnode::kUnknownValue);
  // A node that depends on the value: its computed heads become unknown.
  NodeId person = Class("Person"), hasAge = LinkClass("hasAge");
  Link(person, hasAge, a);
  // The computation is still installed, yet the value is only marked unknown and not computed
  // again at once.
  VKvalue::ReevaluateDependents(person, model);
  EXPECT_EQ(NameOf(a), "[Age: ?]");
  EXPECT_TRUE(Flags(a) & VKnode::kUnknownValue);
}

}  // namespace
