// The system nodes of a new model (byte positions, flags, hierarchy and
// names), finding them again when a model is opened (with the fallbacks of
// older models), and the flag rules of links.
#include <sys/stat.h>

#include "NetTest.h"

namespace {

using namespace nettest;
using VKbasic::SystemIndex;

// Reads four bytes as a little-endian number: 02 0F 00 80 gives 0x80000F02. Each char passes
// through uint8_t first because char may be signed, and a byte such as 0x80 would then widen to
// 0xFFFFFF80 and set all the higher bits. The caller must keep at + 3 inside bytes, as operator[]
// does not check it.
uint32_t Word(const std::string& bytes, size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24;
}

// What a new model must hold for one system node. The index also selects the name in
// VKbasic::kSystemNames. System nodes are numbered from 1, which leaves 0 free to mark an absent
// parent or class word.
struct Expected {
  int index;
  uint32_t flags;
  int parent;     // isSubclassOf this index (0: none checked)
  int classWord;  // index held as class word (0: none, -1 itself)
};

// Two tests share this table: one compares whole rows with the open model, the other takes only
// the flags and compares them with the bytes of the file. A row names one parent at most; the
// second parents of the asymmetrical class and of isSubclassOf are checked after the loop. The
// order of the rows has no meaning.
constexpr Expected kTable[] = {
    {VKbasic::kTopNode, 0x80000001, 0, 0},
    {VKbasic::kTopNodeClass, 0x80000001, VKbasic::kTopNode, 0},
    {VKbasic::kTopExternal, 0x80000001, VKbasic::kTopNodeClass, 0},
    {VKbasic::kTopValueClass, 0x80000001, VKbasic::kTopNodeClass, 0},
    {VKbasic::kTopTime, 0x81000001, VKbasic::kTopValueClass, 0},
    {VKbasic::kTopReal, 0x80800001, VKbasic::kTopValueClass, 0},
    {VKbasic::kTopInteger, 0x80400001, VKbasic::kTopValueClass, 0},
    {VKbasic::kTopText, 0x80800001, VKbasic::kTopValueClass, 0},
    {VKbasic::kTopEnumerator, 0xA0000001, VKbasic::kTopValueClass, 0},
    {VKbasic::kTopNameSpace, 0x80000001, VKbasic::kTopNodeClass, 0},
    {VKbasic::kTopLinkClass, 0x80000001, VKbasic::kTopNode, -1},
    {VKbasic::kTransitiveLinkClass, 0x80000102, VKbasic::kTopLinkClass, -1},
    {VKbasic::kReflexiveLinkClass, 0x80004002, VKbasic::kTopLinkClass, -1},
    {VKbasic::kIrreflexiveLinkClass, 0x80000802, VKbasic::kTopLinkClass, -1},
    {VKbasic::kAntiSymmetricalLinkClass, 0x80000402, VKbasic::kTopLinkClass, -1},
    {VKbasic::kSymmetricalLinkClass, 0x80002002, VKbasic::kTopLinkClass, -1},
    {VKbasic::kStrictTransitiveLinkClass, 0x80000302, VKbasic::kTransitiveLinkClass, -1},
    {VKbasic::kASymmetricalLinkClass, 0x80000C02, VKbasic::kAntiSymmetricalLinkClass, -1},
    {VKbasic::kIsSubclassOf, 0x80000F02, VKbasic::kStrictTransitiveLinkClass, 0},
    {VKbasic::kTransits, 0x80000402, VKbasic::kAntiSymmetricalLinkClass, 0},
    {VKbasic::kTopQualifier, 0x80000001, VKbasic::kTopNode, 0},
    {VKbasic::kSystemSanction, 0x80001084, VKbasic::kTopQualifier, -1},
    {VKbasic::kSystemDefinition, 0x80017F04, VKbasic::kSystemSanction, VKbasic::kSystemSanction},
    {VKbasic::kScheme, 0x80000884, VKbasic::kSystemSanction, VKbasic::kSystemSanction},
    {VKbasic::kFact, 0x80010804, VKbasic::kScheme, VKbasic::kScheme},
    {VKbasic::kInitial, 0x80200002, 0, 0},
    {VKbasic::kAddition, 0x80200002, 0, 0},
    {VKbasic::kSubtraction, 0x80200002, 0, 0},
    {VKbasic::kMultiplier, 0x80200002, 0, 0},
    {VKbasic::kDivisor, 0x80200002, 0, 0},
    {VKbasic::kFuzzify, 0x80000002, 0, 0},
};

TEST_F(Net, NewModelCarriesItsSystemNodesWithFlagsHierarchyAndNames) {
  for (const Expected& e : kTable) {
    SCOPED_TRACE(VKbasic::kSystemNames[e.index]);
    NodeId n = S(e.index);
    // An id of 0 means that there is no such node, so the test stops here instead of asking the
    // model about node 0.
    ASSERT_NE(n, 0u);
    EXPECT_EQ(Flags(n), e.flags);
    EXPECT_EQ(Named(VKbasic::kSystemNames[e.index]), n);
    if (e.parent != 0) {
      EXPECT_TRUE(VKnet::IsDirectSuper(S(e.parent), n, model));
    }
    // Turns the table's code into a node id: -1 gives the node itself, as for topLinkClass, 0
    // gives no class, and another value gives the node of that index, so the class word of kFact
    // must be the id of kScheme.
    NodeId word = e.classWord == -1 ? n : e.classWord == 0 ? 0 : S(e.classWord);
    EXPECT_EQ(VKnode::Class(model, n), word);
  }
  // The second parents, and the nodes without an index.
  EXPECT_TRUE(VKnet::IsDirectSuper(S(VKbasic::kIrreflexiveLinkClass), S(VKbasic::kASymmetricalLinkClass), model));
  EXPECT_TRUE(VKnet::IsDirectSuper(S(VKbasic::kASymmetricalLinkClass), IsA(), model));
  // These two are reached by name only. topActor lies between topLinkClass and the kFuzzify node,
  // whose row leaves the parent at 0, so that link is checked here.
  NodeId actor = Named("topActor"), boolean = Named("topBoolean");
  EXPECT_EQ(Flags(actor), 0x80200002u);
  EXPECT_TRUE(VKnet::IsDirectSuper(S(VKbasic::kTopLinkClass), actor, model));
  EXPECT_TRUE(VKnet::IsDirectSuper(actor, S(VKbasic::kFuzzify), model));
  EXPECT_EQ(Flags(boolean), 0x80000001u);
  EXPECT_TRUE(VKnet::IsDirectSuper(boolean, Named("true"), model));
  EXPECT_TRUE(VKnet::IsDirectSuper(boolean, Named("false"), model));
  // Every isSubclassOf link of the system nodes is qualified systemDefinition.
  LinkRecord first;
  ASSERT_TRUE(VKrelation::GetLink(model, VKnode::FirstOut(model, S(VKbasic::kTopNodeClass)), first));
  EXPECT_EQ(first.qualifier, Definition());
}

// The file of a new model, byte for byte where other programs rely on it.
TEST_F(Net, NewModelPlacesItsFirstNodesAndLinkAtFixedPositions) {
  // The model is closed before its file is read, so that the bytes are those of a finished file.
  VKmodel::CloseAll();
  const std::string bytes = testing_support::ReadFile(path);
  // The order of the nodes in the file, which differs from the order of kTable. Moving an entry
  // shifts the positions expected further down, such as 405 for isSubclassOf, the twelfth entry:
  // 75 + 11 * 30.
  const int step1[] = {VKbasic::kTopNode, VKbasic::kTopNodeClass, VKbasic::kTopLinkClass, VKbasic::kTopQualifier,
                       VKbasic::kTransitiveLinkClass, VKbasic::kReflexiveLinkClass, VKbasic::kIrreflexiveLinkClass,
                       VKbasic::kAntiSymmetricalLinkClass, VKbasic::kSymmetricalLinkClass,
                       VKbasic::kStrictTransitiveLinkClass, VKbasic::kASymmetricalLinkClass, VKbasic::kIsSubclassOf,
                       VKbasic::kSystemSanction, VKbasic::kSystemDefinition};
  // The first node lies at byte 75 and each takes 30 bytes, with the flags word 14 bytes in.
  // topNodeClass therefore starts at 105 and its flags are read from 119.
  uint32_t position = 75;
  for (int index : step1) {
    uint32_t flags = 0;
    // Runs through the whole table and keeps the flags of the matching row. An index without a row
    // would leave 0, which no row has as its flags.
    for (const Expected& e : kTable) flags = e.index == index ? e.flags : flags;
    EXPECT_EQ(Word(bytes, position + 14), flags) << VKbasic::kSystemNames[index] << " at " << position;
    position += 30;
  }
  // The 14 nodes end at 75 + 14 * 30 = 495, where the first link begins.
  EXPECT_EQ(position, 495u);
  // topNodeClass isSubclassOf topNode, qualified systemDefinition.
  EXPECT_EQ(Word(bytes, 505), 0x00010F00u);
  // The words after the link's flags are node positions that follow from the list above: 0x195 is
  // 405, the class isSubclassOf; 0x1D1 is 465, the qualifier systemDefinition; 0x69 is 105,
  // topNodeClass; 0x4B is 75, topNode.
  EXPECT_EQ(Word(bytes, 509), 0x195u);
  EXPECT_EQ(Word(bytes, 513), 0x1D1u);
  EXPECT_EQ(Word(bytes, 517), 0x69u);
  EXPECT_EQ(Word(bytes, 521), 0x4Bu);
  // The header's first link.
  EXPECT_EQ(Word(bytes, 23), 495u);

  model = VKmodel::Open(path);
  ASSERT_NE(model, 0u) << Basics::ErrorCode() << " " << Basics::ErrorText();
  // A node's id is its byte position in the file, so the opened model must give the same numbers
  // as the layout above.
  EXPECT_EQ(S(VKbasic::kTopNode), 75u);
  EXPECT_EQ(IsA(), 405u);
  EXPECT_EQ(Definition(), 465u);
}

TEST_F(Net, OpenedModelFindsEverySystemNodeByName) {
  // One slot more than there are system nodes, because the indexes start at 1; slot 0 stays
  // unused. The ids are noted before the model is closed.
  NodeId before[VKmodel::kSystemNodeCount + 1];
  for (int i = 1; i <= VKmodel::kSystemNodeCount; ++i) before[i] = S(i);
  VKmodel::CloseAll();
  model = VKmodel::Open(path);
  ASSERT_NE(model, 0u);
  for (int i = 1; i <= VKmodel::kSystemNodeCount; ++i) EXPECT_EQ(S(i), before[i]) << VKbasic::kSystemNames[i];
  EXPECT_TRUE(VKmodel::IsWritable(model));
}

// Models made by older versions: "topLanguage" gains the name topNameSpace
// (unless the file is read only), names without the leading "_" are
// accepted, and "limitedTransits" opens read only.
TEST_F(Net, OlderModelsOpenWithTheFallbacks) {
  // Renaming does not change a node's id, so these two can be compared after each reopening.
  NodeId names = S(VKbasic::kTopNameSpace), fact = S(VKbasic::kFact);
  ASSERT_TRUE(VKnode::SetName(model, names, "topLanguage"));
  ASSERT_TRUE(VKnode::SetName(model, fact, "fact"));
  VKmodel::CloseAll();

  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  model = VKmodel::Open(path);
  ASSERT_NE(model, 0u) << Basics::ErrorCode() << " " << Basics::ErrorText();
  // Accepting the old name records no error. The file cannot be written at this point, so the new
  // name is not added and looking it up gives 0.
  EXPECT_FALSE(Basics::Failed());
  EXPECT_EQ(S(VKbasic::kTopNameSpace), names);
  EXPECT_EQ(Named("topNameSpace"), 0u);
  EXPECT_FALSE(VKmodel::IsWritable(model));
  VKmodel::CloseAll();
  // The file must be writable again before the next open, which is the one that adds the new name.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);

  model = VKmodel::Open(path);
  ASSERT_NE(model, 0u) << Basics::ErrorCode() << " " << Basics::ErrorText();
  EXPECT_EQ(S(VKbasic::kTopNameSpace), names);
  // The new name stands beside the old one, and both lead to the same node.
  EXPECT_EQ(Named("topNameSpace"), names);
  EXPECT_EQ(Named("topLanguage"), names);
  EXPECT_EQ(S(VKbasic::kFact), fact);
  EXPECT_TRUE(VKmodel::IsWritable(model));

  // The file keeps mode 0644 from above, so it is this name, not the file's mode, that makes the
  // next open read only.
  ASSERT_TRUE(VKnode::SetName(model, S(VKbasic::kTransits), "limitedTransits"));
  VKmodel::CloseAll();
  model = VKmodel::Open(path);
  ASSERT_NE(model, 0u);
  EXPECT_FALSE(VKmodel::IsWritable(model));
  EXPECT_FALSE(VKnode::SetFlags(model, S(VKbasic::kTopNode), 1));
  EXPECT_EQ(Basics::ErrorCode(), -55);
  Basics::ClearError();
}

// A missing system node without an accepted substitute name makes the open fail with handle 0,
// code -58 and the node's name as the error text. The empty list of open models shows that the
// failed open leaves no model behind.
TEST_F(Net, ModelWithoutASystemNodeDoesNotOpen) {
  ASSERT_TRUE(VKnode::SetName(model, S(VKbasic::kTopQualifier), "somethingElse"));
  VKmodel::CloseAll();
  EXPECT_EQ(VKmodel::Open(path), 0u);
  EXPECT_EQ(Basics::ErrorCode(), -58);
  EXPECT_EQ(Basics::ErrorText(), "topQualifier");
  EXPECT_TRUE(VKmodel::OpenModels().empty());
  Basics::ClearError();
}

// In these rows a property bit such as 0x400 or 0x1000 reaches the link only when both words hold
// it. Bits 0x80, 0x10000 and 0x20000 come from the qualifier alone; 0x40, 0x40000, 0x80000 and
// 0x200000 come from the class alone. The fourth row shows the special case: the qualifier has
// only 0x100, yet the class's 0x200 passes too, giving 0x300.
TEST(LinkFlags, CombineQualifierAndClass) {
  // Two node flag words and the link flags expected from them. The bits 0x80000000, 0x4 and 0x2
  // belong to the nodes and do not appear in the result.
  struct Case {
    uint32_t qualifier, linkClass, flags;
  } cases[] = {
      {0x80017F04, 0x80000F02, 0x00010F00},  // systemDefinition on isSubclassOf
      {0x80017F04, 0x00000302, 0x00010300},  // strict class, transitive qualifier
      {0x00000004, 0x00000102, 0x00000000},  // the class alone switches nothing on
      {0x00000104, 0x00000302, 0x00000300},
      {0x00033004, 0x000C3042, 0x000F3040},  // both inheritance bits; class's ONE and transits bits
      {0x00001084, 0x00201002, 0x00201080},  // sanctioning: inverse when both, class's actor bit
      {0x00000084, 0x00201002, 0x00200080},
      {0, 0x00040042, 0x00040040},           // no qualifier
  };
  for (const Case& c : cases) {
    EXPECT_EQ(VKbasic::CombineLinkFlags(c.qualifier, c.linkClass), c.flags)
        << Hex(c.qualifier) << " with " << Hex(c.linkClass);
  }
}

// Each property word is followed by a blank, the last one included. Bits 0x100 and 0x200 together
// give the single word transitiveStrict, while 0x100 alone gives transitive, as in 0x502.
TEST(LinkFlags, PropertyAndInheritanceWords) {
  EXPECT_EQ(VKbasic::PropertyWords(0x80017F04), "inverse reflexive irreflexive transitiveStrict symmetrical "
                                                "asymmetrical antisymmetrical ");
  EXPECT_EQ(VKbasic::PropertyWords(0x1084), "sanctioning inverse ");
  EXPECT_EQ(VKbasic::PropertyWords(0x502), "transitive antisymmetrical ");
  // Both inheritance bits, 0x10000 and 0x20000, give "default". Without them 0x80 makes the
  // difference between "normal" and "no".
  EXPECT_EQ(VKbasic::InheritanceWord(0x30000), "default");
  EXPECT_EQ(VKbasic::InheritanceWord(0x84), "normal");
  EXPECT_EQ(VKbasic::InheritanceWord(0x4), "no");
}

}  // namespace
