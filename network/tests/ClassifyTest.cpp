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
  NodeId Qualifier(const std::string& name, NodeId base) {
    NodeId q = VKnode::Declare(model, base, name, VKnode::kInheritedNormal, nullptr);
    EXPECT_NE(q, 0u) << name;
    return q;
  }
  // Classifies base(s) with criteria; 0 on failure.
  NodeId Classify(std::vector<std::string> bases, std::vector<Criterion> criteria) {
    Graph* graph = VKgraph::New();
    GraphVertex* last = nullptr;
    for (const std::string& b : bases) last = VKgraph::GetVertex(graph, GraphPair{model, Named(b)});
    for (const Criterion& c : criteria) {
      VKgraph::AddEdge(graph, last->pair, GraphPair{model, Named(c.head)}, GraphPair{model, Named(c.linkClass)},
                       GraphPair{model, Named(c.qualifier)});
    }
    NodeId result = 0;
    bool ok = VKcomposite::Classify(result, graph, model, nullptr);
    VKgraph::Release(graph);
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

TEST_F(Net, ClassificationNeedsTheCategories) {
  Class("Dog");
  LinkClass("hasColour");
  Class("Brown");
  Graph* graph = VKgraph::New();
  GraphVertex* dog = VKgraph::GetVertex(graph, GraphPair{model, Named("Dog")});
  VKgraph::AddEdge(graph, dog->pair, GraphPair{model, Named("Brown")}, GraphPair{model, Named("hasColour")},
                   GraphPair{model, 0});
  NodeId result = 0;
  const uint32_t before = VKdbase::NumberOfNodes(VKmodel::Database(model));
  EXPECT_FALSE(VKcomposite::Classify(result, graph, model, nullptr));
  EXPECT_EQ(Basics::ErrorCode(), -152);
  EXPECT_EQ(VKdbase::NumberOfNodes(VKmodel::Database(model)), before);
  Basics::ClearError();
  VKgraph::Release(graph);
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
