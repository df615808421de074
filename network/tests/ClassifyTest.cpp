// Classification of composite concepts: new classes with their names and
// places above and below the classes they generalise and specialise,
// equivalent concepts, concepts without criteria, reclassification with a
// conventional link, and the meta-model helpers.
#include "NetTest.h"
#include "network/VKcomposite.h"
#include "network/VKgraph.h"
#include "network/VKnaming.h"

namespace {

using namespace nettest;

struct Criterion {
  const char* linkClass;
  const char* head;
  const char* qualifier = "defining";
};

class Classification : public Net {
 protected:
  void SetUp() override {
    Net::SetUp();
    NodeId top = Qualifier("TopCategory", S(VKbasic::kTopQualifier));
    Qualifier("grammatical", top);
    NodeId sensible = Qualifier("sensible", top);
    NodeId criterion = Qualifier("criterion", sensible);
    Qualifier("defining", criterion);
    Qualifier("conventional", criterion);
    LinkClass("hasColour");
    LinkClass("hasSize");
    NodeId animal = Class("Animal"), dog = Class("Dog", animal), colour = Class("Colour");
    NodeId brown = Class("Brown", colour);
    Class("DarkBrown", brown);
    Class("Big", Class("Size"));
    Class("Cat", animal);
    (void)dog;
  }
  void TearDown() override {
    VKbasic::InstallHooks(VKbasic::Hooks());
    VKcomposite::SetExtended(false);
    Net::TearDown();
  }
  NodeId Qualifier(const std::string& name, NodeId base) {
    NodeId q = VKnode::Declare(model, base, name, VKnode::kInheritedNormal, nullptr);
    EXPECT_NE(q, 0u) << name;
    return q;
  }
  bool TryClassify(NodeId& result, const std::vector<std::string>& bases, const std::vector<Criterion>& criteria) {
    VKgraph::GraphHolder holder(VKgraph::New());
    Graph* graph = holder.get();
    GraphVertex* last = nullptr;
    for (const std::string& b : bases) last = VKgraph::GetVertex(graph, GraphPair{model, Named(b)});
    for (const Criterion& c : criteria) {
      VKgraph::AddEdge(graph, last->pair, GraphPair{model, Named(c.head)}, GraphPair{model, Named(c.linkClass)},
                       GraphPair{model, Named(c.qualifier)});
    }
    result = 0;
    return VKcomposite::Classify(result, graph, model, nullptr);
  }
  // Classifies base(s) with criteria; 0 on failure.
  NodeId Classify(const std::vector<std::string>& bases, const std::vector<Criterion>& criteria) {
    NodeId result = 0;
    bool ok = TryClassify(result, bases, criteria);
    EXPECT_TRUE(ok) << Basics::ErrorCode() << " " << Basics::ErrorText();
    return ok ? result : 0;
  }
  std::string NameOf(NodeId n) {
    std::string text;
    VKnaming::WriteNameIn(text, n, model, 0);
    return text;
  }
  bool Below(NodeId sub, NodeId super) { return VKnet::IsSubclassOf(super, sub, model); }
  uint32_t Nodes() { return VKdbase::NumberOfNodes(VKmodel::Database(model)); }
};

TEST_F(Classification, ConceptsArePlacedBetweenTheirGeneralisationsAndSpecialisations) {
  const uint32_t before = Nodes();
  EXPECT_EQ(Classify({"Dog"}, {}), Named("Dog"));
  EXPECT_EQ(Nodes(), before) << "no criteria: no node";

  NodeId brownDog = Classify({"Dog"}, {{"hasColour", "Brown"}});
  ASSERT_NE(brownDog, 0u);
  EXPECT_EQ(NameOf(brownDog), "(Dog which < hasColour Brown >)");
  EXPECT_TRUE(VKnet::IsDirectSuper(Named("Dog"), brownDog, model));
  LinkId link = 0;
  EXPECT_TRUE(VKrelation::FindLink(link, Named("Brown"), Named("hasColour"), Named("defining"), brownDog, model));
  EXPECT_EQ(Classify({"Dog"}, {{"hasColour", "Brown"}}), brownDog) << "the same concept again";

  // More specific: two criteria, and a more specific head.
  NodeId bigBrownDog = Classify({"Dog"}, {{"hasColour", "Brown"}, {"hasSize", "Big"}});
  ASSERT_NE(bigBrownDog, 0u);
  EXPECT_TRUE(Below(bigBrownDog, brownDog));
  NodeId darkDog = Classify({"Dog"}, {{"hasColour", "DarkBrown"}});
  ASSERT_NE(darkDog, 0u);
  EXPECT_TRUE(Below(darkDog, brownDog));
  EXPECT_FALSE(Below(darkDog, bigBrownDog));
  // More general than one that exists: it goes above it.
  NodeId bigDog = Classify({"Dog"}, {{"hasSize", "Big"}});
  ASSERT_NE(bigDog, 0u);
  EXPECT_EQ(NameOf(bigDog), "(Dog which < hasSize Big >)");
  EXPECT_TRUE(Below(bigBrownDog, bigDog));
  EXPECT_FALSE(Below(brownDog, bigDog));
  EXPECT_FALSE(Basics::Failed());
  // A composite base continues the name.
  NodeId bigOfBrown = Classify({"(Dog which < hasColour Brown >)"}, {{"hasSize", "Big"}});
  EXPECT_EQ(bigOfBrown, bigBrownDog);
}

TEST_F(Classification, ReclassifyingWithAConventionalLink) {
  NodeId brownDog = Classify({"Dog"}, {{"hasColour", "Brown"}});
  NodeId rex = Class("Rex", Named("Dog"));
  EXPECT_TRUE(VKcomposite::Reclassify(rex, Named("Brown"), Named("conventional"), Named("hasColour"), model, nullptr))
      << Basics::ErrorCode();
  EXPECT_TRUE(Below(rex, brownDog));
  // The same link again is implied.
  EXPECT_FALSE(VKcomposite::Reclassify(rex, Named("Brown"), Named("conventional"), Named("hasColour"), model, nullptr));
  EXPECT_EQ(Basics::ErrorCode(), -301);
  Basics::ClearError();
  // Only conventional links reclassify.
  EXPECT_TRUE(VKcomposite::Reclassify(rex, Named("Big"), Named("defining"), Named("hasSize"), model, nullptr));
  LinkId link = 0;
  EXPECT_FALSE(VKrelation::FindLink(link, Named("Big"), Named("hasSize"), Named("defining"), rex, model));
}

// Several bases: without the link class "_hasBaseConcept" a concept of
// unrelated bases cannot be placed (-305, and no node is left); with it the
// concept has both bases, sits below both and below the concept of either
// with the same criteria. Related bases count as their most specific one.
TEST_F(Classification, ConceptsOfSeveralBases) {
  Class("Pet");
  const uint32_t before = Nodes();
  NodeId refused = 0;
  EXPECT_FALSE(TryClassify(refused, {"Dog", "Pet"}, {{"hasColour", "Brown"}}));
  EXPECT_EQ(Basics::ErrorCode(), -305);
  EXPECT_EQ(Nodes(), before);
  Basics::ClearError();
  LinkClass("_hasBaseConcept");
  struct Row {
    std::vector<std::string> bases;
    std::vector<Criterion> criteria;
    const char* name;
  };
  const Row rows[] = {
      {{"Dog", "Pet"}, {{"hasColour", "Brown"}}, "([Dog & Pet] which < hasColour Brown >)"},
      {{"Dog", "Animal"}, {{"hasColour", "Brown"}}, "(Dog which < hasColour Brown >)"},
      {{"Dog", "Pet"}, {{"hasColour", "Brown"}, {"hasSize", "Big"}}, "([Dog & Pet] which < hasColour Brown hasSize Big >)"},
      {{"Dog", "Pet"}, {{"hasColour", "Brown"}}, "([Dog & Pet] which < hasColour Brown >)"},
  };
  for (const Row& r : rows) EXPECT_EQ(NameOf(Classify(r.bases, r.criteria)), r.name);
  NodeId both = Named(rows[0].name), brownDog = Named(rows[1].name), big = Named(rows[2].name);
  EXPECT_TRUE(Below(both, Named("Dog")));
  EXPECT_TRUE(Below(both, Named("Pet")));
  EXPECT_TRUE(Below(both, brownDog));
  EXPECT_TRUE(Below(big, both));
  EXPECT_FALSE(Basics::Failed());
}

// Cardinality ONE: a concept below one whose colour is dark, given a shiny
// colour, gets one colour that is both, classified from the two.
TEST_F(Classification, CardinalityOneCriteriaAreMerged) {
  NodeId hasShade = 0;
  ASSERT_TRUE(VKbasic::NewLinkClass(hasShade, "", "hasShade", 0, 1, S(VKbasic::kTopLinkClass), model, nullptr));
  LinkClass("tone");
  LinkClass("finish");
  Class("Dark");
  Class("Shiny");
  NodeId dark = Classify({"Colour"}, {{"tone", "Dark"}}), shiny = Classify({"Colour"}, {{"finish", "Shiny"}});
  NodeId darkDog = Classify({"Dog"}, {{"hasShade", "(Colour which < tone Dark >)"}});
  NodeId both = Classify({NameOf(darkDog)}, {{"hasShade", "(Colour which < finish Shiny >)"}});
  ASSERT_NE(both, 0u);
  EXPECT_TRUE(Below(both, darkDog));
  NodeId merged = Named("(Colour which < tone Dark finish Shiny >)");
  ASSERT_NE(merged, 0u);
  EXPECT_TRUE(Below(merged, dark));
  EXPECT_TRUE(Below(merged, shiny));
  std::vector<NodeId> shades;
  RelationRecord r;
  LinkCursor cursor = VKnet::NewCursor(r, both, model, VKnet::kSkipOption);
  while (VKnet::NextOut(r, cursor)) {
    if (r.linkClass == hasShade) shades.push_back(r.head);
  }
  EXPECT_EQ(shades, std::vector<NodeId>{merged});
}

// The extended pass places the subs of a new class again: Rex, defined as
// a huge tan dog by links of its own, is found below the tan dogs when they
// are classified, and only the extended pass finds it below the huge dogs
// classified before.
TEST_F(Classification, TheExtendedPassPlacesSubsAgain) {
  for (bool extended : {false, true}) {
    VKcomposite::SetExtended(extended);
    const std::string tag = extended ? "2" : "1";
    NodeId huge = Class("Huge" + tag, Named("Size")), tan = Class("Tan" + tag, Named("Colour"));
    NodeId hugeDogs = Classify({"Dog"}, {{"hasSize", ("Huge" + tag).c_str()}});
    NodeId rex = Class("Rex" + tag, Named("Dog"));
    Link(rex, Named("hasColour"), tan, Named("defining"));
    Link(rex, Named("hasSize"), huge, Named("defining"));
    NodeId tanDogs = Classify({"Dog"}, {{"hasColour", ("Tan" + tag).c_str()}});
    EXPECT_TRUE(Below(rex, tanDogs)) << extended;
    EXPECT_EQ(Below(rex, hugeDogs), extended);
  }
  EXPECT_FALSE(Basics::Failed());
}

// A criterion whose link the link tests refuse by a sanction (-201): the
// classification fails with that error naming the class, the link class
// and the head, and leaves no class behind (a class without the criterion
// would be a different concept).
bool RefuseSizes(LinkId& link, NodeId head, NodeId tail, NodeId qualifier, NodeId linkClass, VKmodel::Handle model,
                 ClientRecord*, bool checks) {
  if (checks && linkClass == VKmodel::FindInNameSpace(model, "hasSize", 0)) {
    Basics::SetError(-201, "");
    return false;
  }
  return VKbasic::AddLink(link, head, tail, qualifier, linkClass, model);
}

TEST_F(Classification, CriteriaRefusedByASanctionFail) {
  VKbasic::Hooks hooks;
  hooks.createLink = RefuseSizes;
  VKbasic::InstallHooks(hooks);
  const uint32_t before = Nodes();
  for (const std::vector<Criterion>& criteria : {std::vector<Criterion>{{"hasSize", "Big"}},
                                                 std::vector<Criterion>{{"hasColour", "Brown"}, {"hasSize", "Big"}}}) {
    NodeId result = 0;
    EXPECT_FALSE(TryClassify(result, {"Dog"}, criteria));
    EXPECT_EQ(Basics::ErrorCode(), -201);
    EXPECT_EQ(std::string(Basics::ErrorText()), "Dog.hasSize.Big");
    EXPECT_EQ(Nodes(), before);
    Basics::ClearError();
  }
  EXPECT_NE(Classify({"Dog"}, {{"hasColour", "Brown"}}), 0u);
}

TEST_F(Net, ClassificationNeedsTheCategories) {
  Class("Dog");
  LinkClass("hasColour");
  Class("Brown");
  VKgraph::GraphHolder holder(VKgraph::New());
  Graph* graph = holder.get();
  GraphVertex* dog = VKgraph::GetVertex(graph, GraphPair{model, Named("Dog")});
  VKgraph::AddEdge(graph, dog->pair, GraphPair{model, Named("Brown")}, GraphPair{model, Named("hasColour")},
                   GraphPair{model, 0});
  NodeId result = 0;
  const uint32_t before = VKdbase::NumberOfNodes(VKmodel::Database(model));
  EXPECT_FALSE(VKcomposite::Classify(result, graph, model, nullptr));
  EXPECT_EQ(Basics::ErrorCode(), -152);
  EXPECT_EQ(VKdbase::NumberOfNodes(VKmodel::Database(model)), before);
  Basics::ClearError();
}

TEST_F(Net, MetaNodesStandForNodesOfSubModels) {
  VKmodel::Handle sub = VKmodel::Create(dir / "sub.vdb", nullptr);
  ASSERT_NE(sub, 0u);
  NodeId part = VKnode::NewNamed(sub, S(VKbasic::kTopNodeClass), "Part");
  NodeId whole = VKnode::NewNamed(sub, S(VKbasic::kTopNodeClass), "Whole");
  NodeId partOf = LinkClass("partOf");
  NodeId meta = 0;
  // Not held by the meta model yet.
  EXPECT_FALSE(VKcomposite::FindMetaNode(meta, GraphPair{sub, part}, model));
  EXPECT_EQ(Basics::ErrorCode(), -71);
  Basics::ClearError();
  NodeId holder = Class("SubModel");
  VKmodel::AddSubModel(model, sub, holder);
  EXPECT_EQ(VKcomposite::SubModelNode(sub, model), holder);
  EXPECT_FALSE(VKcomposite::FindMetaNode(meta, GraphPair{sub, part}, model));
  meta = VKcomposite::MetaNode(GraphPair{sub, part}, model);
  ASSERT_NE(meta, 0u);
  EXPECT_TRUE(Flags(meta) & VKnode::kAlias);
  NodeId found = 0;
  EXPECT_TRUE(VKcomposite::FindMetaNode(found, GraphPair{sub, part}, model));
  EXPECT_EQ(found, meta);
  GraphPair resolved;
  ASSERT_TRUE(VKcomposite::ResolveAlias(resolved, meta, model));
  EXPECT_EQ(resolved, (GraphPair{sub, part}));
  ASSERT_TRUE(VKcomposite::AddMetaLink(GraphPair{sub, part}, GraphPair{sub, whole}, partOf, 0, model, nullptr));
  LinkId link = 0;
  EXPECT_TRUE(VKcomposite::FindMetaLink(link, GraphPair{sub, part}, GraphPair{sub, whole}, partOf, 0, model));
  EXPECT_TRUE(VKcomposite::DeleteMetaLink(GraphPair{sub, part}, GraphPair{sub, whole}, partOf, 0, model));
  EXPECT_FALSE(VKcomposite::FindMetaLink(link, GraphPair{sub, part}, GraphPair{sub, whole}, partOf, 0, model));
  EXPECT_TRUE(VKcomposite::DeleteMetaNode(GraphPair{sub, whole}, model, nullptr));
  EXPECT_TRUE(VKcomposite::DeleteMetaNode(GraphPair{sub, part}, model, nullptr));
  EXPECT_FALSE(VKcomposite::FindMetaNode(found, GraphPair{sub, part}, model));
  EXPECT_FALSE(Basics::Failed());
  VKmodel::RemoveSubModel(model, sub);
  VKmodel::Release(sub);
}

}  // namespace
