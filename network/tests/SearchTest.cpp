// The link search over a few small networks: a zoo-like class tree with
// inherited and default links, a transitive part-of chain with its inverse,
// sanctions, and the shapes that break careless searches (list order,
// cycles, long chains, lattices of diamonds).
#include <algorithm>
#include <functional>
#include <random>

#include "NetTest.h"
#include "modelstore/VKdbase.h"
#include "network/LinkViews.h"
#include "network/VKgraph.h"
#include "network/VKnaming.h"
#include "network/VKsearch.h"
#include "network/VKsearchInt.h"
#include "network/VKtransit.h"
#include "network/VKvalue.h"

namespace {

using namespace nettest;
using Names = std::vector<std::string>;

struct Case {
  const char* start;
  bool heads;
  const char* linkClass;  // "" any
  const char* qualifier;  // "" any, "*" any sanctioning
  const char* target;     // "" none
  bool inheritance;
  bool transitivity;
  Names expected;
};

class Search : public Net {
 protected:
  void TearDown() override {
    VKsearch::SetUniformWalk(true);
    VKsearch::SetLimit(VKsearch::kDefaultLimit);
    Net::TearDown();
  }

  NodeId Qualifier(const std::string& name, uint32_t flags, NodeId base = 0) {
    NodeId q = VKnode::Declare(model, base != 0 ? base : S(VKbasic::kTopQualifier), name, flags, nullptr);
    EXPECT_NE(q, 0u) << name;
    return q;
  }
  NodeId N(const std::string& name) {
    NodeId n = Named(name);
    EXPECT_NE(n, 0u) << name;
    return n;
  }
  Names Sorted(const std::vector<NodeId>& nodes) {
    Names names;
    for (NodeId n : nodes) {
      std::string text;
      VKnaming::WriteNameIn(text, n, model, 0);
      names.push_back(text.empty() ? Hex(n) : text);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  Names Find(bool heads, NodeId start, NodeId linkClass = 0, NodeId qualifier = 0, NodeId target = 0,
             Condition condition = Condition()) {
    std::vector<NodeId> result;
    NodeSet to = target != 0 ? NodeSet::One(target) : NodeSet::None();
    if (heads) {
      VKbasic::FindHeads(result, condition, to, qualifier, linkClass, NodeSet::One(start), model);
    } else {
      VKbasic::FindTails(result, condition, to, qualifier, linkClass, NodeSet::One(start), model);
    }
    EXPECT_FALSE(Basics::Failed()) << Basics::ErrorCode();
    return Sorted(result);
  }
  // The heads of start by class c read afresh (the views forgotten, the
  // error state cleared), sorted: what a search of a damaged model answers.
  std::vector<NodeId> FreshHeads(NodeId start, NodeId c) {
    LinkViews::ForgetAll(model);
    Basics::ClearError();
    std::vector<NodeId> result;
    VKbasic::FindHeads(result, Condition(), NodeSet::None(), 0, c, NodeSet::One(start), model);
    std::sort(result.begin(), result.end());
    return result;
  }
  static std::vector<NodeId> SortedIds(std::vector<NodeId> ids) {
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  Names Heads(NodeId start, NodeId c = 0, NodeId q = 0, NodeId target = 0) { return Find(true, start, c, q, target); }
  Names Tails(NodeId start, NodeId c = 0, NodeId q = 0, NodeId target = 0) { return Find(false, start, c, q, target); }

  // The zoo: classes with inherited links, default inheritance, a link
  // class below another, a link that is not inherited, and sanctions.
  void Zoo() {
    NodeId animal = Class("Animal"), bird = Class("Bird", animal), penguin = Class("Penguin", bird);
    NodeId mammal = Class("Mammal", animal), dog = Class("Dog", mammal);
    Class("Tweety", bird);
    Class("Pingu", penguin);
    Class("Rex", dog);
    NodeId food = Class("Food"), meat = Class("Meat", food), fish = Class("Fish", food);
    NodeId air = Class("Air"), water = Class("Water"), land = Class("Land"), rabbit = Class("Rabbit");
    NodeId keeper = Class("Keeper");
    NodeId normal = Qualifier("normally", VKnode::kInheritedNormal);
    NodeId usually = Qualifier("usually", VKnode::kInheritedNormal | VKnode::kInheritedDefault);
    NodeId plain = Qualifier("plain", 0);
    NodeId may = Qualifier("may", VKnode::kSanctioning, S(VKbasic::kSystemSanction));
    NodeId movesIn = LinkClass("movesIn"), eats = LinkClass("eats"), hunts = LinkClass("hunts", eats);
    NodeId keptBy = LinkClass("keptBy"), feedsOn = LinkClass("feedsOn"), grazesOn = LinkClass("grazesOn", feedsOn);
    (void)grazesOn;
    Link(bird, movesIn, air, usually);
    Link(penguin, movesIn, water, usually);
    Link(mammal, movesIn, land, usually);
    Link(animal, eats, food, normal);
    Link(dog, eats, meat, normal);
    Link(penguin, eats, fish, normal);
    Link(dog, hunts, rabbit, normal);
    Link(animal, keptBy, keeper, plain);
    Link(animal, feedsOn, food, may);
  }

  // Sanctions stated for classes: birds may eat worms, fish mealworms (a
  // kind of worm); a price may have money as its currency, and the euro is
  // a value of money.
  void Sanctions() {
    NodeId mayEat = Qualifier("mayEat", VKnode::kSanctioning | VKnode::kInheritedNormal, S(VKbasic::kSystemSanction));
    NodeId mayHave = Qualifier("mayHave", VKnode::kSanctioning, S(VKbasic::kSystemSanction));
    NodeId eats = LinkClass("eats"), hasCurrency = LinkClass("hasCurrency");
    NodeId worm = Class("Worm"), money = Class("Money", S(VKbasic::kTopText));
    Class("Mealworm", worm);
    Link(Class("Bird"), eats, worm, mayEat);
    Link(Class("Fish"), eats, N("Mealworm"), mayEat);
    Link(Class("Price"), hasCurrency, money, mayHave);
    NodeId euro = 0;
    ASSERT_TRUE(VKvalue::NewValue(euro, "Euro", "Money", model, nullptr)) << Basics::ErrorCode();
  }

  // Spoke and Hub part of Wheel, part of Car, part of Fleet; hasPart is the
  // inverse. The qualifier lets links be read through the inverse class.
  void Parts() {
    LinkClass("partOf", S(VKbasic::kTransitiveLinkClass), "hasPart");
    NodeId is = Qualifier("is", VKnode::kInverse);
    NodeId part = Class("Part");
    for (const char* n : {"Spoke", "Hub", "Wheel", "Car", "Fleet"}) Class(n, part);
    NodeId partOf = N("partOf");
    Link(N("Spoke"), partOf, N("Wheel"), is);
    Link(N("Hub"), partOf, N("Wheel"), is);
    Link(N("Wheel"), partOf, N("Car"), is);
    Link(N("Car"), partOf, N("Fleet"), is);
  }

  void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      VKbasic::CurrentOptions().inheritance = c.inheritance;
      VKbasic::CurrentOptions().transitivity = c.transitivity;
      NodeId cls = *c.linkClass ? Named(c.linkClass) : 0;
      NodeId q = std::string(c.qualifier) == "*" ? VKsearch::kAnySanction : *c.qualifier ? Named(c.qualifier) : 0;
      NodeId target = *c.target ? Named(c.target) : 0;
      for (bool uniform : {true, false}) {
        VKsearch::SetUniformWalk(uniform);
        std::vector<NodeId> result;
        NodeSet to = target != 0 ? NodeSet::One(target) : NodeSet::None();
        NodeSet from = NodeSet::One(Named(c.start));
        if (c.heads) {
          VKbasic::FindHeads(result, Condition(), to, q, cls, from, model);
        } else {
          VKbasic::FindTails(result, Condition(), to, q, cls, from, model);
        }
        Names names;
        for (NodeId n : result) {
          std::string text;
          VKnaming::WriteNameIn(text, n, model, 0);
          names.push_back(text);
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.expected) << (c.heads ? "heads " : "tails ") << c.start << " class " << c.linkClass
                                     << " qualifier " << c.qualifier << " target " << c.target
                                     << (uniform ? "" : " (general walk)");
      }
    }
    VKbasic::CurrentOptions() = VKbasic::Options();
  }
};


TEST_F(Search, ZooInheritsAlongTheClassTree) {
  Zoo();
  RunCases({
      // Default inheritance: the nearest super's link of the class wins.
      {"Pingu", true, "movesIn", "", "", true, true, {"Water"}},
      {"Tweety", true, "movesIn", "", "", true, true, {"Air"}},
      {"Rex", true, "movesIn", "", "", true, true, {"Land"}},
      // Normal inheritance: a more specific head hides the general one; a
      // link of a sub class answers for the class.
      {"Rex", true, "eats", "", "", true, true, {"Meat", "Rabbit"}},
      {"Rex", true, "hunts", "", "", true, true, {"Rabbit"}},
      {"Pingu", true, "eats", "", "", true, true, {"Fish"}},
      {"Tweety", true, "eats", "", "", true, true, {"Food"}},
      {"Rex", true, "eats", "", "", false, true, {}},
      {"Dog", true, "eats", "", "", false, true, {"Meat", "Rabbit"}},
      {"Rex", true, "eats", "normally", "", true, true, {"Meat", "Rabbit"}},
      {"Rex", true, "eats", "plain", "", true, true, {}},
      // A qualifier without inheritance is not inherited.
      {"Rex", true, "keptBy", "", "", true, true, {}},
      {"Animal", true, "keptBy", "", "", true, true, {"Keeper"}},
      // Target: the head must be the target or below it, and becomes it.
      {"Rex", true, "eats", "", "Food", true, true, {"Food"}},
      {"Rex", true, "eats", "", "Fish", true, true, {}},
      // Tails: links into the node's subs count as links into it.
      {"Meat", false, "eats", "", "", true, true, {"Dog"}},
      {"Food", false, "eats", "", "", true, true, {"Animal"}},
      {"Food", false, "eats", "", "", false, true, {"Animal"}},
      // Sanctions: never found by a plain search; found with any
      // sanctioning qualifier, inherited, and applied downwards.
      {"Dog", true, "feedsOn", "", "", true, true, {}},
      {"Animal", true, "feedsOn", "", "", true, true, {}},
      {"Dog", true, "feedsOn", "*", "", true, true, {"Food"}},
      {"Dog", true, "feedsOn", "may", "", true, true, {"Food"}},
      {"Dog", true, "grazesOn", "*", "", true, true, {"Food"}},
      {"Dog", true, "feedsOn", "*", "Meat", true, true, {"Meat"}},
      {"Animal", true, "", "*", "", true, true, {"Food"}},
      {"Food", false, "feedsOn", "*", "", true, true, {"Animal"}},
  });
}

// A sanction for a class covers its subs, whichever end the search starts
// from: the tails of a node are those sanctioned for it or for its supers
// (for a value node: its class and the class's supers), never those
// sanctioned for its subs.
TEST_F(Search, SanctionsApplyDownwardsFromBothEnds) {
  Sanctions();
  RunCases({
      {"Worm", false, "eats", "*", "", true, true, {"Bird"}},
      {"Mealworm", false, "eats", "*", "", true, true, {"Bird", "Fish"}},
      {"Mealworm", false, "eats", "mayEat", "", true, true, {"Bird", "Fish"}},
      {"Mealworm", false, "eats", "*", "", false, true, {"Fish"}},
      {"Mealworm", false, "eats", "*", "Bird", true, true, {"Bird"}},
      {"[Money: Euro]", false, "hasCurrency", "*", "", true, true, {"Price"}},
      {"Money", false, "hasCurrency", "*", "", true, true, {"Price"}},
      {"Bird", true, "eats", "*", "Mealworm", true, true, {"Mealworm"}},
      {"Fish", true, "eats", "*", "Worm", true, true, {}},
  });
  // The path of an inherited sanction runs through the hierarchy.
  RelationList paths;
  ASSERT_TRUE(VKbasic::FindTailPaths(nullptr, paths, Condition(), NodeSet::None(), VKsearch::kAnySanction, N("eats"),
                                     NodeSet::One(N("Mealworm")), model));
  ASSERT_EQ(paths.items.size(), 3u);
  EXPECT_EQ(paths.items[1].tail, N("Bird"));
  EXPECT_EQ(paths.items[2].linkClass, IsA());
  EXPECT_EQ(paths.items[2].tail, N("Mealworm"));
}

// Only combinations that pass the query's tests are extended further, so
// the heads search, the tails search and the link check give one answer:
// - X -a-> Y -b-> Z -b-> W with a transiting b: X reaches Z by a, and from
//   there W (a then b is a again), but with W as the target X-a->Z fails
//   the target test and is not extended (b then b is nothing);
// - T -up-> TX -via-> TY -narrow-> D with up transiting via and, read
//   through the inverses, up then narrow giving wide (narrow is below wide,
//   wide's inverse transits up's): T-up->TY is no wide relation, so a
//   search for wide does not extend it to D (one for any class does);
// - T -up-> TX -narrow-> E: up then narrow is wide at once, and the link
//   check finds it although up is neither below wide nor transits into it.
TEST_F(Search, OnlyAcceptedCombinationsAreExtended) {
  NodeId a = LinkClass("a"), b = LinkClass("b");
  ASSERT_TRUE(VKbasic::AddTransit(b, a, model, nullptr));
  NodeId wide = LinkClass("wide", 0, "wideInverse"), narrow = LinkClass("narrow", wide, "narrowInverse");
  NodeId up = LinkClass("up", 0, "upInverse"), via = LinkClass("via");
  ASSERT_TRUE(VKbasic::AddTransit(via, up, model, nullptr));
  ASSERT_TRUE(VKbasic::AddTransit(N("upInverse"), N("wideInverse"), model, nullptr));
  for (const char* n : {"X", "Y", "Z", "W", "T", "TX", "TY", "D", "E"}) Class(n);
  Link(N("X"), a, N("Y"));
  Link(N("Y"), b, N("Z"));
  Link(N("Z"), b, N("W"));
  Link(N("T"), up, N("TX"));
  Link(N("TX"), via, N("TY"));
  Link(N("TY"), narrow, N("D"));
  Link(N("TX"), narrow, N("E"));
  RunCases({
      {"X", true, "a", "", "", true, true, {"W", "Y", "Z"}},
      {"X", true, "a", "", "W", true, true, {}},
      {"W", false, "a", "", "X", true, true, {}},
      {"T", true, "wide", "", "", true, true, {"E"}},
      {"T", true, "wide", "", "D", true, true, {}},
      {"D", false, "wide", "", "", true, true, {"TY"}},
      {"T", true, "", "", "", true, true, {"D", "E", "TX", "TY"}},
      {"E", false, "wide", "", "", true, true, {"T", "TX"}},
  });
  struct Check {
    const char *tail, *linkClass, *head;
    bool found;
  };
  const Check checks[] = {
      {"X", "a", "Z", true}, {"X", "a", "W", false}, {"T", "wide", "D", false}, {"T", "wide", "E", true},
  };
  for (const Check& c : checks) {
    EXPECT_EQ(VKbasic::SearchLinks(N(c.head), 0, N(c.linkClass), N(c.tail), model), c.found)
        << c.tail << " " << c.linkClass << " " << c.head;
  }
}

TEST_F(Search, PartOfChainWithItsInverse) {
  Parts();
  RunCases({
      {"Spoke", true, "partOf", "", "", true, true, {"Car", "Fleet", "Wheel"}},
      {"Fleet", false, "partOf", "", "", true, true, {"Car", "Hub", "Spoke", "Wheel"}},
      {"Fleet", true, "hasPart", "", "", true, true, {"Car", "Hub", "Spoke", "Wheel"}},
      {"Spoke", false, "hasPart", "", "", true, true, {"Car", "Fleet", "Wheel"}},
      {"Wheel", true, "", "", "", true, true, {"Car", "Fleet", "Hub", "Spoke"}},
      {"Spoke", true, "partOf", "is", "", true, true, {"Car", "Fleet", "Wheel"}},
      {"Spoke", true, "partOf", "", "", true, false, {"Wheel"}},
      {"Fleet", true, "hasPart", "", "", true, false, {"Car"}},
      {"Spoke", true, "partOf", "", "Car", true, true, {"Car"}},
      {"Spoke", true, "partOf", "", "Hub", true, true, {}},
      {"Fleet", true, "partOf", "", "", true, true, {}},
  });
}

TEST_F(Search, PathsLinksAndConditions) {
  Parts();
  NodeId partOf = N("partOf");
  RelationList links;
  ASSERT_TRUE(VKbasic::FindHeadLinks(nullptr, links, Condition(), NodeSet::None(), 0, partOf,
                                     NodeSet::One(N("Spoke")), model));
  ASSERT_EQ(links.items.size(), 3u);
  EXPECT_EQ(links.items[2].head, N("Fleet"));
  EXPECT_EQ(links.items[2].depth, 2);
  EXPECT_TRUE(links.items[2].path.empty());
  // Paths: one relation per link, each once, read as it was met.
  RelationList paths;
  std::vector<NodeId> heads;
  ASSERT_TRUE(VKbasic::FindHeadPaths(&heads, paths, Condition(), NodeSet::None(), 0, N("hasPart"),
                                     NodeSet::One(N("Fleet")), model));
  EXPECT_EQ(Sorted(heads), (Names{"Car", "Hub", "Spoke", "Wheel"}));
  ASSERT_EQ(paths.items.size(), 4u);
  for (const RelationRecord& r : paths.items) {
    EXPECT_TRUE(r.inverted);
    EXPECT_EQ(r.linkClass, N("hasPart"));
    EXPECT_EQ(r.tail, VKrelation::LinkHead(model, r.link));
  }
  // Without transitivity and inheritance the path form is the link form.
  VKbasic::CurrentOptions().transitivity = false;
  VKbasic::CurrentOptions().inheritance = false;
  paths.items.clear();
  ASSERT_TRUE(VKbasic::FindTailPaths(nullptr, paths, Condition(), NodeSet::None(), 0, partOf,
                                     NodeSet::One(N("Wheel")), model));
  EXPECT_EQ(paths.items.size(), 2u);
  VKbasic::CurrentOptions() = VKbasic::Options();

  // A graph start set, a graph target and the relation filter.
  VKgraph::GraphHolder holder(VKgraph::New());
  Graph* graph = holder.get();
  VKgraph::GetVertex(graph, GraphPair{model, N("Spoke")});
  VKgraph::GetVertex(graph, GraphPair{model, N("Hub")});
  std::vector<NodeId> result;
  VKbasic::FindHeads(result, Condition(), NodeSet::None(), 0, partOf, NodeSet::Of(graph), model);
  EXPECT_EQ(Sorted(result), (Names{"Car", "Fleet", "Wheel"}));
  result.clear();
  VKbasic::FindTails(result, Condition(), NodeSet::Of(graph), 0, partOf, NodeSet::One(N("Car")), model);
  EXPECT_EQ(Sorted(result), (Names{"Hub", "Spoke"}));
  holder.reset();
  EXPECT_EQ(Find(true, N("Spoke"), partOf, 0, 0, Condition{0x1, N("Car")}), (Names{"Car"}));
  EXPECT_EQ(Find(true, N("Spoke"), partOf, 0, 0, Condition{0x8, N("Part")}), (Names{"Car", "Fleet", "Wheel"}));
  EXPECT_EQ(Find(true, N("Spoke"), partOf, 0, 0, Condition{0x2, N("Spoke")}), (Names{}));

  // SearchLinks: derivable, through the first link, and not without
  // transitivity.
  LinkId first = VKrelation::NextOut(model, VKnode::FirstOut(model, N("Spoke")));
  EXPECT_TRUE(VKbasic::SearchLinks(N("Fleet"), 0, partOf, N("Spoke"), model));
  EXPECT_TRUE(VKbasic::SearchLinksIn(N("Fleet"), 0, partOf, N("Spoke"), first, model));
  EXPECT_FALSE(VKbasic::SearchLinks(N("Hub"), 0, partOf, N("Spoke"), model));
  VKbasic::CurrentOptions().transitivity = false;
  EXPECT_FALSE(VKbasic::SearchLinks(N("Fleet"), 0, partOf, N("Spoke"), model));
  EXPECT_TRUE(VKbasic::SearchLinks(N("Wheel"), 0, partOf, N("Spoke"), model));
  RelationList found;
  EXPECT_TRUE(VKbasic::SearchWithOption(found, true, 0, partOf, N("Spoke"), model));
  EXPECT_EQ(found.items.size(), 3u);
  EXPECT_FALSE(VKbasic::CurrentOptions().transitivity);
}

TEST_F(Search, InheritedPathsRunThroughTheHierarchy) {
  Zoo();
  RelationList paths;
  ASSERT_TRUE(VKbasic::FindHeadPaths(nullptr, paths, Condition(), NodeSet::None(), 0, N("hunts"),
                                     NodeSet::One(N("Rex")), model));
  ASSERT_EQ(paths.items.size(), 2u);
  EXPECT_EQ(paths.items[0].linkClass, IsA());
  EXPECT_EQ(paths.items[0].tail, N("Rex"));
  EXPECT_EQ(paths.items[0].head, N("Dog"));
  EXPECT_EQ(paths.items[1].linkClass, N("hunts"));
  EXPECT_EQ(paths.items[1].tail, N("Dog"));
}

// The path form from either end of a transitive class, with and without
// inheritance: the walk of one class and the general walk read the same
// links, each once.
TEST_F(Search, PathsOfOneClassFromEitherEnd) {
  Parts();
  struct PathCase {
    bool heads;
    const char* start;
    bool inheritance;
    Names links;  // tail>head, sorted
  };
  const Names up{"Car>Fleet", "Spoke>Wheel", "Wheel>Car"};
  const Names down{"Car>Fleet", "Hub>Wheel", "Spoke>Wheel", "Wheel>Car"};
  const PathCase cases[] = {
      {true, "Spoke", false, up},
      {true, "Spoke", true, up},
      {false, "Fleet", false, down},
      {false, "Fleet", true, down},
  };
  for (const PathCase& c : cases) {
    VKbasic::CurrentOptions().inheritance = c.inheritance;
    for (bool uniform : {true, false}) {
      VKsearch::SetUniformWalk(uniform);
      RelationList paths;
      const NodeSet start = NodeSet::One(N(c.start));
      const bool found = c.heads
                             ? VKbasic::FindHeadPaths(nullptr, paths, Condition(), NodeSet::None(), 0, N("partOf"),
                                                      start, model)
                             : VKbasic::FindTailPaths(nullptr, paths, Condition(), NodeSet::None(), 0, N("partOf"),
                                                      start, model);
      EXPECT_TRUE(found);
      Names links;
      for (const RelationRecord& r : paths.items) {
        const Names ends = Sorted({r.tail}), far = Sorted({r.head});
        links.push_back(ends[0] + ">" + far[0]);
      }
      std::sort(links.begin(), links.end());
      EXPECT_EQ(links, c.links) << (c.heads ? "heads from " : "tails from ") << c.start
                                << (c.inheritance ? " inheriting" : "") << (uniform ? "" : " (general walk)");
    }
  }
  VKbasic::CurrentOptions() = VKbasic::Options();
}

// Derivations do not depend on list order: T-b->X, T-b'->Y, X-a->E, Y-a->E,
// E-c->Z, a below a', transits a'->c, b->a, b'->a'. b' with a and c gives
// b' (b' with a' is b'), so Z is a head of T whichever of b and b' comes
// first in T's list.
class ListOrder : public Search, public ::testing::WithParamInterface<bool> {};

TEST_P(ListOrder, DerivedRelationsDoNotDependOnListOrder) {
  NodeId aSuper = LinkClass("aSuper"), a = LinkClass("a", aSuper), c = LinkClass("c");
  // The order of creation decides the order of the classes in T's list.
  NodeId b = 0, bPrime = 0;
  if (GetParam()) {
    b = LinkClass("b");
    bPrime = LinkClass("bPrime");
  } else {
    bPrime = LinkClass("bPrime");
    b = LinkClass("b");
  }
  ASSERT_TRUE(VKbasic::AddTransit(c, aSuper, model, nullptr));
  ASSERT_TRUE(VKbasic::AddTransit(a, b, model, nullptr));
  ASSERT_TRUE(VKbasic::AddTransit(aSuper, bPrime, model, nullptr));
  NodeId t = Class("T"), x = Class("X"), y = Class("Y"), e = Class("E"), z = Class("Z");
  Link(t, b, x);
  Link(t, bPrime, y);
  Link(x, a, e);
  Link(y, a, e);
  Link(e, c, z);
  for (bool uniform : {true, false}) {
    VKsearch::SetUniformWalk(uniform);
    EXPECT_EQ(Heads(t), (Names{"E", "X", "Y", "Z"})) << uniform;
    EXPECT_EQ(Heads(t, bPrime), (Names{"E", "Y", "Z"})) << uniform;
    EXPECT_EQ(Tails(z), (Names{"E", "T", "X", "Y"})) << uniform;
  }
}

INSTANTIATE_TEST_SUITE_P(BothOrders, ListOrder, ::testing::Bool());

TEST_F(Search, CyclesEndAndSelfInverseClassesReachTheStart) {
  Parts();
  Link(N("Fleet"), N("partOf"), N("Spoke"), N("is"));
  for (bool uniform : {true, false}) {
    VKsearch::SetUniformWalk(uniform);
    EXPECT_EQ(Heads(N("Spoke"), N("partOf")), (Names{"Car", "Fleet", "Spoke", "Wheel"}));
    EXPECT_EQ(Tails(N("Car"), N("partOf")), (Names{"Car", "Fleet", "Hub", "Spoke", "Wheel"}));
  }
  // A class that is its own inverse: A-near->B read back from B gives B-near->A,
  // combined A-near->A.
  NodeId near = LinkClass("near", S(VKbasic::kTransitiveLinkClass), "near");
  NodeId a = Class("A"), b = Class("B"), c = Class("C");
  Link(a, near, b, N("is"));
  Link(c, near, b, N("is"));
  for (bool uniform : {true, false}) {
    VKsearch::SetUniformWalk(uniform);
    EXPECT_EQ(Heads(a, near), (Names{"A", "B", "C"}));
    std::vector<NodeId> result;
    LinkQuery q = VKsearch::MakeQuery(VKsearch::kHeads, Condition(), NodeSet::None(), 0, near, NodeSet::One(a), model);
    q.inverse = false;
    VKsearch::Run(q, VKsearch::kHeads, &result, nullptr, false);
    EXPECT_EQ(Sorted(result), (Names{"B"}));
  }
}

// A chain of 1,100 links: a relation of depth 999 is not expanded, so the
// search reaches 1,000 nodes each way.
TEST_F(Search, LongChainsAreCutAfterAThousandLinks) {
  NodeId next = LinkClass("next", S(VKbasic::kTransitiveLinkClass));
  std::vector<NodeId> chain;
  for (int i = 0; i <= 1100; ++i) chain.push_back(VKnode::New(model, VKnode::kNode));
  for (int i = 0; i < 1100; ++i) Link(chain[i], next, chain[i + 1]);
  std::vector<NodeId> result;
  VKbasic::FindHeads(result, Condition(), NodeSet::None(), 0, next, NodeSet::One(chain[0]), model);
  ASSERT_EQ(result.size(), 1000u);
  EXPECT_EQ(result.back(), chain[1000]);
  result.clear();
  VKbasic::FindTails(result, Condition(), NodeSet::None(), 0, next, NodeSet::One(chain[1100]), model);
  ASSERT_EQ(result.size(), 1000u);
  EXPECT_EQ(result.back(), chain[100]);
  EXPECT_TRUE(VKbasic::SearchLinks(chain[1000], 0, next, chain[0], model));
  EXPECT_FALSE(VKbasic::SearchLinks(chain[1001], 0, next, chain[0], model));
  // The general walk cuts in the same place (a lower limit keeps it quick).
  VKsearch::SetLimit(20);
  for (bool uniform : {true, false}) {
    VKsearch::SetUniformWalk(uniform);
    result.clear();
    VKbasic::FindHeads(result, Condition(), NodeSet::None(), 0, next, NodeSet::One(chain[5]), model);
    ASSERT_EQ(result.size(), 21u);
    EXPECT_EQ(result.back(), chain[26]);
  }
}

// A list that loops (a damaged file) is left out: the search ends, answers
// what it reached before, and leaves the error state as it found it. The
// search reads several lists side by side; a bad one among them changes
// nothing for the others.
TEST_F(Search, ALoopingListIsLeftOut) {
  NodeId next = LinkClass("next", S(VKbasic::kTransitiveLinkClass));
  std::vector<NodeId> n;
  for (int i = 0; i < 8; ++i) n.push_back(VKnode::New(model, VKnode::kNode));
  // n0 -> n1 -> n2, n0 -> n4 -> n3, and n0 -> n5 .. n7: n1 and n4 to n7
  // are read together, n4's list loops.
  LinkId loop = 0;
  for (auto [t, h] : std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {0, 4}, {4, 3}, {0, 5}, {0, 6}, {0, 7}}) {
    LinkId l = Link(n[t], next, n[h]);
    if (t == 4) loop = l;
  }
  ModelRecord* m = VKmodel::Get(model);
  ASSERT_NE(m, nullptr);
  LinkRecord r;
  ASSERT_TRUE(VKdbase::GetLink(m->database, loop, r));
  const LinkId after = r.nextOut;
  r.nextOut = loop;  // n4's outgoing list runs back to its first link
  ASSERT_TRUE(VKdbase::SetLink(m->database, loop, r));
  for (bool uniform : {true, false}) {
    VKsearch::SetUniformWalk(uniform);
    EXPECT_EQ(FreshHeads(n[0], next), SortedIds({n[1], n[2], n[4], n[5], n[6], n[7]})) << uniform;
    EXPECT_FALSE(Basics::Failed()) << Basics::ErrorCode();
  }
  r.nextOut = after;  // mended, for the model's check at the end
  ASSERT_TRUE(VKdbase::SetLink(m->database, loop, r));
  LinkViews::ForgetAll(model);
}

// What a search keeps of the nodes it meets (the lists it reads ahead side
// by side, along the walk, and the subs of the far ends it offers, read
// together) is what reading each node alone keeps: on a random network of
// two link classes, with classes and their instances, every part kept
// after a round of searches holds the same links as the same part read
// afresh.
TEST_F(Search, ViewsReadAheadMatchViewsReadOneByOne) {
  NodeId partOf = LinkClass("partOf", S(VKbasic::kTransitiveLinkClass));
  NodeId near = LinkClass("near");
  std::mt19937 random(11);
  std::vector<NodeId> nodes;
  for (int i = 0; i < 12; ++i) nodes.push_back(Class("k" + std::to_string(i), i == 0 ? 0 : nodes[random() % i]));
  for (int i = 0; i < 300; ++i) {
    nodes.push_back(VKnode::New(model, VKnode::kNode));
    if (random() % 3 == 0) Super(nodes.back(), nodes[random() % 12]);
  }
  for (int i = 0; i < 900; ++i) {
    const NodeId tail = nodes[random() % nodes.size()], head = nodes[random() % nodes.size()];
    Link(tail, random() % 4 == 0 ? near : partOf, head);
  }
  // A node's kept parts as lists of entries.
  using Kept = std::vector<std::vector<uint32_t>>;
  LinkViewStore* store = VKmodel::Transit(model)->views.get();
  ASSERT_NE(store, nullptr);
  auto part = [&](uint32_t first, uint32_t count, std::vector<uint32_t>& out) {
    for (uint32_t i = first; i < first + count; ++i) {
      const ViewEntry& e = store->entries[i];
      out.insert(out.end(), {e.link, e.linkClass, e.qualifier, e.far, e.flags});
    }
  };
  auto kept = [&](const NodeViews& v) {
    Kept k(4);
    k[0].push_back(v.parts);
    if (v.Has(NodeViews::kOut)) part(v.outFirst, v.supersCount + v.outCount, k[1]);
    if (v.Has(NodeViews::kSubs)) part(v.inFirst, v.subsCount, k[2]);
    if (v.Has(NodeViews::kIn)) part(v.In(), v.inCount, k[3]);
    return k;
  };
  for (int round = 0; round < 4; ++round) {
    LinkViews::ForgetAll(model);
    for (int q = 0; q < 40; ++q) {
      const NodeId start = nodes[random() % nodes.size()];
      std::vector<NodeId> result;
      if (q % 2 == 0) {
        VKbasic::FindHeads(result, Condition(), NodeSet::None(), 0, partOf, NodeSet::One(start), model);
      } else {
        VKbasic::FindTails(result, Condition(), NodeSet::None(), 0, partOf, NodeSet::One(start), model);
      }
    }
    ASSERT_FALSE(Basics::Failed()) << Basics::ErrorCode();
    std::vector<std::pair<NodeId, Kept>> seen;
    for (NodeId n : nodes) {
      if (const NodeViews* v = store->index.Find(n)) seen.emplace_back(n, kept(*v));
    }
    ASSERT_GT(seen.size(), 50u);
    LinkViews::ForgetAll(model);
    for (const auto& [n, before] : seen) {
      NodeViews v;
      ASSERT_TRUE(LinkViews::Get(model, n, static_cast<uint8_t>(before[0][0]), v)) << n;
      EXPECT_EQ(kept(v), before) << "node " << n << " round " << round;
    }
  }
}

// A far end whose incoming list cannot be read (a damaged file: the node's
// first incoming link names a node record) is left out of the subs read
// together with the others: nothing is kept of its subs, the search
// answers as before, and asking for its subs afterwards fails with the
// error an ordinary read gives.
TEST_F(Search, AFarEndWhoseSubsCannotBeReadIsLeftToTheOrdinaryRead) {
  NodeId next = LinkClass("next", S(VKbasic::kTransitiveLinkClass));
  std::vector<NodeId> n;
  for (int i = 0; i < 5; ++i) n.push_back(VKnode::New(model, VKnode::kNode));
  // n0 -> n1 -> n2, n0 -> n3 -> n4: n1 and n3 are offered together.
  for (auto [t, h] : std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {0, 3}, {3, 4}}) Link(n[t], next, n[h]);
  ModelRecord* m = VKmodel::Get(model);
  ASSERT_NE(m, nullptr);
  NodeRecord r;
  ASSERT_TRUE(VKdbase::GetNode(m->database, n[1], r));
  const LinkId firstIn = r.firstIn;
  r.firstIn = n[4];  // not a link record
  ASSERT_TRUE(VKdbase::SetNode(m->database, n[1], r));
  LinkViews::ForgetAll(model);
  ASSERT_FALSE(LinkViews::HasSubs(model, n[1]));
  const int32_t code = Basics::ErrorCode();
  EXPECT_NE(code, 0);
  const std::string text(Basics::ErrorText());
  for (bool uniform : {true, false}) {
    VKsearch::SetUniformWalk(uniform);
    EXPECT_EQ(FreshHeads(n[0], next), SortedIds({n[1], n[2], n[3], n[4]})) << uniform;
    EXPECT_FALSE(Basics::Failed()) << Basics::ErrorCode();
    const LinkViewStore* store = VKmodel::Transit(model)->views.get();
    EXPECT_EQ(store->index.Subs(n[1]), -1) << uniform;
    EXPECT_EQ(store->index.Subs(n[3]), 0) << uniform;
    EXPECT_FALSE(LinkViews::HasSubs(model, n[1]));
    EXPECT_EQ(Basics::ErrorCode(), code);
    EXPECT_EQ(std::string(Basics::ErrorText()), text);
  }
  r.firstIn = firstIn;  // mended, for the model's check at the end
  ASSERT_TRUE(VKdbase::SetNode(m->database, n[1], r));
  LinkViews::ForgetAll(model);
  Basics::ClearError();
}

// A search leaves the error state exactly as it found it: no error, or one
// pending with its message; errors shown or not, -150 shown or not. Here
// it cannot read everything: a list on its way is damaged, or its class
// is no node (the query is made from what can be read). The answers do
// not depend on the state found either.
TEST_F(Search, TheErrorStateFoundIsKeptWhatEverTheSearchCannotRead) {
  NodeId next = LinkClass("next", S(VKbasic::kTransitiveLinkClass));
  std::vector<NodeId> n;
  for (int i = 0; i < 5; ++i) n.push_back(VKnode::New(model, VKnode::kNode));
  LinkId link = 0;
  for (auto [t, h] : std::vector<std::pair<int, int>>{{0, 1}, {1, 2}, {0, 3}, {3, 4}}) link = Link(n[t], next, n[h]);
  ModelRecord* m = VKmodel::Get(model);
  ASSERT_NE(m, nullptr);
  NodeRecord r;
  ASSERT_TRUE(VKdbase::GetNode(m->database, n[1], r));
  const LinkId firstIn = r.firstIn;
  r.firstIn = n[4];  // not a link record: n1's incoming list cannot be read
  ASSERT_TRUE(VKdbase::SetNode(m->database, n[1], r));
  struct Ask {
    const char* what;
    std::function<std::vector<NodeId>()> run;
  };
  const std::vector<Ask> asks = {
      {"heads", [&] {
         std::vector<NodeId> out;
         VKbasic::FindHeads(out, Condition(), NodeSet::None(), 0, next, NodeSet::One(n[0]), model);
         return out;
       }},
      {"tails", [&] {
         std::vector<NodeId> out;
         VKbasic::FindTails(out, Condition(), NodeSet::None(), 0, next, NodeSet::One(n[2]), model);
         return out;
       }},
      {"tail links", [&] {
         std::vector<NodeId> out;
         RelationList links;
         VKbasic::FindTailLinks(&out, links, Condition(), NodeSet::None(), 0, next, NodeSet::One(n[2]), model);
         for (const RelationRecord& l : links.items) out.push_back(l.link);
         return out;
       }},
      {"heads by a class that is no node", [&] {
         std::vector<NodeId> out;
         VKbasic::FindHeads(out, Condition(), NodeSet::None(), 0, link, NodeSet::One(n[0]), model);
         return out;
       }},
      {"query and run", [&] {
         std::vector<NodeId> out;
         LinkQuery q = VKsearch::MakeQuery(VKsearch::kTails, Condition(), NodeSet::None(), 0, next,
                                           NodeSet::One(n[2]), model);
         VKsearch::Run(q, VKsearch::kTails, &out, nullptr, false);
         return out;
       }},
  };
  struct Found {
    int32_t code;
    const char* message;
    bool reportErrors, reportNotFound;
  };
  const std::vector<Found> states = {
      {0, "", true, true},
      {0, "", false, true},
      {-59, "VKdbase.GetNode", true, true},
      {-150, "Tweety", true, false},
      {-59, "VKdbase.GetNode", false, false},
  };
  for (const Ask& ask : asks) {
    LinkViews::ForgetAll(model);
    Basics::ClearError();
    const std::vector<NodeId> answer = ask.run();
    for (const Found& f : states) {
      LinkViews::ForgetAll(model);
      Basics::SetError(f.code, f.message);
      ErrorState& state = Basics::State();
      state.reportErrors = f.reportErrors;
      state.reportNotFound = f.reportNotFound;
      EXPECT_EQ(ask.run(), answer) << ask.what << " " << f.code;
      EXPECT_EQ(state.code, f.code) << ask.what;
      EXPECT_EQ(std::string(Basics::ErrorText()), f.message) << ask.what;
      EXPECT_EQ(state.reportErrors, f.reportErrors) << ask.what;
      EXPECT_EQ(state.reportNotFound, f.reportNotFound) << ask.what;
    }
  }
  Basics::State().reportErrors = Basics::State().reportNotFound = true;
  Basics::ClearError();
  r.firstIn = firstIn;  // mended, for the model's check at the end
  ASSERT_TRUE(VKdbase::SetNode(m->database, n[1], r));
  LinkViews::ForgetAll(model);
}

// Inheritance in a tails search is used from a node only when the link that
// led there is inherited; a node reached both ways is expanded both ways.
TEST_F(Search, TailsInheritFromANodeReachedByAnInheritedLink) {
  NodeId partOf = LinkClass("partOf", S(VKbasic::kTransitiveLinkClass));
  NodeId normal = Qualifier("normally", VKnode::kInheritedNormal);
  NodeId h = Class("H"), h2 = Class("H2"), e = Class("E"), below = Class("Below", e), w = Class("W");
  Link(e, partOf, h);            // reaches E without inheritance
  Link(e, partOf, h2, normal);   // and with it
  Link(h2, partOf, h);
  Link(w, partOf, below);        // W is part of a sub of E
  for (bool uniform : {true, false}) {
    VKsearch::SetUniformWalk(uniform);
    EXPECT_EQ(Tails(h, partOf), (Names{"E", "H2", "W"})) << uniform;
    VKbasic::CurrentOptions().inheritance = false;
    EXPECT_EQ(Tails(h, partOf), (Names{"E", "H2"})) << uniform;
    VKbasic::CurrentOptions().inheritance = true;
  }
}

// Thirty levels of diamonds: 2^30 ways up, one visit per class.
TEST_F(Search, LatticesOfDiamondsAnswerAtOnce) {
  NodeId colour = LinkClass("colour");
  NodeId normal = Qualifier("normally", VKnode::kInheritedNormal);
  NodeId top = Class("Top"), red = Class("Red"), y = Class("Y");
  Link(top, colour, red, normal);
  NodeId left = top, right = top;
  for (int level = 0; level < 30; ++level) {
    NodeId l = Class("L" + std::to_string(level), left), r = Class("R" + std::to_string(level), left);
    Super(l, right);
    Super(r, right);
    left = l;
    right = r;
  }
  NodeId bottom = Class("Bottom", left);
  Super(bottom, right);
  Link(y, colour, bottom, normal);
  EXPECT_EQ(Heads(bottom, colour), (Names{"Red"}));
  EXPECT_EQ(Tails(top, colour), (Names{"Y"}));
  NodeId head = 0;
  EXPECT_TRUE(VKbasic::FindInheritedLink(head, S(VKbasic::kTopNodeClass), normal, colour, bottom, model));
  EXPECT_EQ(head, red);
  EXPECT_FALSE(VKbasic::FindInheritedLink(head, red, normal, colour, bottom, model));
}

TEST_F(Search, ConditionTests) {
  NodeId v = Class("V"), x = Class("X", v), below = Class("Below", x), other = Class("Other");
  NodeId k1 = Class("K1"), k2 = Class("K2");
  NodeId both = VKnode::New(model, VKnode::kNode), one = VKnode::New(model, VKnode::kNode);
  ASSERT_TRUE(VKnode::SetBases(model, both, {k1, k2}));
  ASSERT_TRUE(VKnode::SetBases(model, one, {k1}));
  struct Row {
    uint16_t mask;
    NodeId value, node;
    bool holds;
  };
  const Row rows[] = {
      {0, v, other, true},       {0x1, v, v, true},          {0x1, v, x, false},
      {0x2, v, x, true},         {0x2, v, below, false},     {0x4, below, x, true},
      {0x8, v, below, true},     {0x8, below, v, false},     {0x10, below, v, true},
      {0x20, one, one, true},    {0x20, both, one, false},   {0x40, both, one, true},
      {0x40, one, both, false},  {0x80, one, both, true},    {0x100, one, one, true},
      {0x200, one, both, true},  {0x200, both, one, false},  {0x401, k1, one, true},
      {0x3, v, other, false},    {0x9, v, below, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(VKsearch::Holds(Condition{r.mask, r.value}, r.node, model), r.holds)
        << std::hex << r.mask << " " << r.value << " " << r.node;
  }
}

TEST_F(Search, MostSpecificListsAndDefinitions) {
  NodeId a = Class("A"), b = Class("B", a), c = Class("C", b), d = Class("D");
  std::vector<NodeId> list;
  VKbasic::AddMostSpecific(list, a, model);
  VKbasic::AddMostSpecific(list, d, model);
  VKbasic::AddMostSpecific(list, c, model);  // replaces A
  VKbasic::AddMostSpecific(list, b, model);  // a super of C: no change
  VKbasic::AddMostSpecific(list, d, model);
  EXPECT_EQ(list, (std::vector<NodeId>{c, d}));
  NodeId two = Class("Two", a);
  Super(two, d);
  EXPECT_TRUE(VKbasic::HasDefinition(two, model));
  EXPECT_FALSE(VKbasic::HasDefinition(c, model));
}

// What a search keeps of the nodes it read goes when links, flags or class
// words change.
TEST_F(Search, ChangesReachTheNextSearch) {
  Parts();
  NodeId partOf = N("partOf"), is = N("is");
  EXPECT_EQ(Heads(N("Spoke"), partOf), (Names{"Car", "Fleet", "Wheel"}));
  NodeId depot = Class("Depot");
  LinkId added = Link(N("Fleet"), partOf, depot, is);
  EXPECT_EQ(Heads(N("Spoke"), partOf), (Names{"Car", "Depot", "Fleet", "Wheel"}));
  EXPECT_EQ(Tails(depot, N("partOf")), (Names{"Car", "Fleet", "Hub", "Spoke", "Wheel"}));
  ASSERT_NE(VKrelation::Cloak(added, model), 0u);
  EXPECT_EQ(Heads(N("Spoke"), partOf), (Names{"Car", "Depot", "Fleet", "Wheel"}));
  ASSERT_TRUE(VKbasic::DeleteLink(added, model));
  EXPECT_EQ(Heads(N("Spoke"), partOf), (Names{"Car", "Fleet", "Wheel"}));
  EXPECT_EQ(Heads(N("Fleet"), N("hasPart")), (Names{"Car", "Hub", "Spoke", "Wheel"}));
  // The qualifier loses its inverse flag: links are no longer read back.
  ASSERT_TRUE(VKnode::SetFlags(model, is, VKnode::Flags(model, is) & ~VKnode::kInverse));
  EXPECT_EQ(Heads(N("Fleet"), N("hasPart"), is), (Names{}));
  // A new super brings inherited links.
  NodeId normal = Qualifier("normally", VKnode::kInheritedNormal), vehicle = Class("Vehicle");
  Link(vehicle, partOf, depot, normal);
  EXPECT_EQ(Heads(N("Car"), partOf), (Names{"Fleet"}));
  Super(N("Car"), vehicle);
  EXPECT_EQ(Heads(N("Car"), partOf), (Names{"Depot", "Fleet"}));
}

// What is above a class (its supers and the links they pass down) is kept
// from one search to the next: every change there reaches the next search
// from an instance, as do a search that reads the links otherwise and the
// same nodes of another model.
TEST_F(Search, KeptUppersFollowEveryChangeAboveTheClass) {
  // The model's classes; the link Animal passes down.
  auto build = [&](bool withPet) {
    NodeId normal = Qualifier("normally", VKnode::kInheritedNormal), likes = LinkClass("likes");
    NodeId animal = Class("Animal"), dog = Class("Dog", animal), food = Class("Food");
    Class("Bone", food);
    Class("Ball");
    Class("rex", dog);
    Class("fido", dog);
    const LinkId passed = Link(animal, likes, food, normal);
    if (withPet) {
      NodeId pet = Class("Pet");
      Link(pet, likes, N("Ball"), normal);
      Super(dog, pet);
    }
    return passed;
  };
  const LinkId animalLikesFood = build(false);
  NodeId normal = N("normally"), likes = N("likes"), rex = N("rex"), fido = N("fido"), dog = N("Dog");
  EXPECT_EQ(Heads(rex, likes), (Names{"Food"}));
  EXPECT_EQ(Heads(fido, likes), (Names{"Food"}));
  // A more specific link on the class.
  const LinkId bone = Link(dog, likes, N("Bone"), normal);
  EXPECT_EQ(Heads(rex, likes), (Names{"Bone"}));
  // The link above goes; then the class's own.
  ASSERT_TRUE(VKbasic::DeleteLink(animalLikesFood, model));
  EXPECT_EQ(Heads(fido, likes), (Names{"Bone"}));
  ASSERT_TRUE(VKbasic::DeleteLink(bone, model));
  EXPECT_EQ(Heads(fido, likes), (Names{}));
  // A new super of the class, with a link to pass down.
  NodeId pet = Class("Pet");
  Link(pet, likes, N("Ball"), normal);
  EXPECT_EQ(Heads(rex, likes), (Names{}));
  Super(dog, pet);
  EXPECT_EQ(Heads(rex, likes), (Names{"Ball"}));
  // A link on the super's super.
  NodeId thing = Class("Thing");
  Super(pet, thing);
  EXPECT_EQ(Heads(fido, likes), (Names{"Ball"}));
  Link(thing, likes, N("Food"), normal);
  EXPECT_EQ(Heads(fido, likes), (Names{"Ball", "Food"}));
  // Another qualifier reads the same links otherwise.
  NodeId plain = Qualifier("plainly", 0);
  EXPECT_EQ(Heads(fido, likes, plain), (Names{}));
  EXPECT_EQ(Heads(fido, likes, normal), (Names{"Ball", "Food"}));
  // A tails search from the head, then heads again.
  EXPECT_FALSE(Tails(N("Ball"), likes).empty());
  EXPECT_EQ(Heads(rex, likes), (Names{"Ball", "Food"}));

  // Another model whose nodes lie at the same places, searched in turn.
  const VKmodel::Handle first = model;
  model = VKmodel::Create(dir / "other.vdb", nullptr);
  ASSERT_NE(model, 0u);
  const VKmodel::Handle second = model;
  const LinkId passedThere = build(true);
  ASSERT_EQ(N("rex"), rex);
  ASSERT_EQ(N("likes"), likes);
  model = second;
  EXPECT_EQ(Heads(rex, likes), (Names{"Ball", "Food"}));
  model = first;
  EXPECT_EQ(Heads(rex, likes), (Names{"Ball", "Food"}));
  model = second;
  ASSERT_TRUE(VKbasic::DeleteLink(passedThere, model));
  EXPECT_EQ(Heads(rex, likes), (Names{"Ball"}));
  model = first;
  EXPECT_EQ(Heads(rex, likes), (Names{"Ball", "Food"}));
  // A model closed and another opened in its place.
  model = second;
  VKmodel::Release(second);
  model = VKmodel::Open(dir / "other.vdb");
  ASSERT_NE(model, 0u);
  EXPECT_EQ(Heads(rex, likes), (Names{"Ball"}));
  model = first;
  EXPECT_EQ(Heads(rex, likes), (Names{"Ball", "Food"}));
}

// Random networks of several classes with transits between them: the
// breadth-first walk of one class and the general fixed point agree.
TEST_F(Search, UniformAndGeneralWalksAgree) {
  NodeId top = LinkClass("r0", S(VKbasic::kTransitiveLinkClass), "s0");
  std::vector<NodeId> classes{top, LinkClass("r1", top), LinkClass("r2"), LinkClass("r3", S(VKbasic::kTransitiveLinkClass))};
  ASSERT_TRUE(VKbasic::AddTransit(classes[1], classes[2], model, nullptr));
  ASSERT_TRUE(VKbasic::AddTransit(classes[3], classes[0], model, nullptr));
  classes.push_back(N("s0"));
  NodeId is = Qualifier("is", VKnode::kInverse);
  std::vector<NodeId> nodes;
  for (int i = 0; i < 40; ++i) nodes.push_back(VKnode::New(model, VKnode::kNode));
  std::mt19937 random(7);
  for (int i = 0; i < 110; ++i) {
    Link(nodes[random() % nodes.size()], classes[random() % 4], nodes[random() % nodes.size()],
         random() % 2 ? is : 0);
  }
  for (NodeId start : nodes) {
    for (NodeId c : {NodeId{0}, classes[0], classes[2], classes[3], classes[4]}) {
      for (bool heads : {true, false}) {
        VKsearch::SetUniformWalk(true);
        Names uniform = Find(heads, start, c);
        VKsearch::SetUniformWalk(false);
        EXPECT_EQ(Find(heads, start, c), uniform) << start << " " << c << " " << heads;
      }
    }
  }
}

}  // namespace

namespace {

// Results grow with the answer, not with the model: in a forest of 10,000
// part-of chains of ten nodes, a search from the foot of one chain reads
// the records of that chain (and of the link class), none of the others.
// Under the sanitizers making the forest costs minutes, so that build grows
// 1,000 chains: the bound on what the search reads is the same.
TEST_F(Search, ASearchReadsOnlyItsOwnClosure) {
  NodeId partOf = LinkClass("partOf", S(VKbasic::kTransitiveLinkClass));
#if defined(VARN_SANITIZED)
  constexpr int kChains = 1000;
#else
  constexpr int kChains = 10000;
#endif
  constexpr int kLength = 10;
  std::vector<NodeId> chain;
  for (int c = 0; c < kChains; ++c) {
    NodeId below = VKnode::New(model, VKnode::kNode);
    if (c == kChains / 2) chain.push_back(below);
    for (int i = 1; i < kLength; ++i) {
      NodeId above = VKnode::New(model, VKnode::kNode);
      Link(below, partOf, above);
      if (c == kChains / 2) chain.push_back(above);
      below = above;
    }
  }
  const VKdbase::Handle db = VKmodel::Database(model);
  ASSERT_GE(VKdbase::NumberOfNodes(db), static_cast<uint32_t>(kChains * kLength));
  for (bool heads : {true, false}) {
    LinkViews::ForgetAll(model);  // what the search reads comes from the records
    const uint64_t before = VKdbase::RecordsRead(db);
    std::vector<NodeId> result;
    if (heads) {
      VKbasic::FindHeads(result, Condition(), NodeSet::None(), 0, partOf, NodeSet::One(chain.front()), model);
    } else {
      VKbasic::FindTails(result, Condition(), NodeSet::None(), 0, partOf, NodeSet::One(chain.back()), model);
    }
    ASSERT_FALSE(Basics::Failed()) << Basics::ErrorCode();
    EXPECT_EQ(result.size(), static_cast<size_t>(kLength - 1));
    const uint64_t read = VKdbase::RecordsRead(db) - before;
    EXPECT_GT(read, 0u);
    EXPECT_LE(read, 200u) << (heads ? "heads" : "tails");
  }
}

// A node with a long list in the direction a search does not go costs it
// nothing: the heads search from a part of a hub (the hub part of 5,000
// other nodes) reads the part, its link and the hub's outgoing links, not
// the 5,000 links into the hub; the tails search into a node from one that
// is part of 5,000 others reads none of those 5,000.
TEST_F(Search, ASearchReadsNoListItDoesNotFollow) {
  NodeId partOf = LinkClass("partOf", S(VKbasic::kTransitiveLinkClass));
  constexpr int kFan = 5000;
  NodeId part = VKnode::New(model, VKnode::kNode), hub = VKnode::New(model, VKnode::kNode);
  NodeId whole = VKnode::New(model, VKnode::kNode), spread = VKnode::New(model, VKnode::kNode);
  Link(part, partOf, hub);
  Link(spread, partOf, whole);
  for (int i = 0; i < kFan; ++i) {
    Link(VKnode::New(model, VKnode::kNode), partOf, hub);
    Link(spread, partOf, VKnode::New(model, VKnode::kNode));
  }
  const VKdbase::Handle db = VKmodel::Database(model);
  for (bool heads : {true, false}) {
    LinkViews::ForgetAll(model);
    const uint64_t before = VKdbase::RecordsRead(db);
    std::vector<NodeId> result;
    if (heads) {
      VKbasic::FindHeads(result, Condition(), NodeSet::None(), 0, partOf, NodeSet::One(part), model);
    } else {
      VKbasic::FindTails(result, Condition(), NodeSet::None(), 0, partOf, NodeSet::One(whole), model);
    }
    ASSERT_FALSE(Basics::Failed()) << Basics::ErrorCode();
    EXPECT_EQ(result, std::vector<NodeId>{heads ? hub : spread});
    EXPECT_LE(VKdbase::RecordsRead(db) - before, 20u) << (heads ? "heads" : "tails");
  }
}

}  // namespace

namespace {

// A heads search from an instance reads the class's outgoing links (what
// the instance inherits) but never the class's incoming list, whose leading
// links are those of all its instances; a later tails search reads that
// list, and both answer as searches over views read from scratch do. The
// far ends of accepted links are tested for subs by the first link of
// their incoming lists: a more general far end still gives way to a more
// specific one.
TEST_F(Search, AnInstanceSearchLeavesItsClassIncomingLinksUnread) {
#if defined(VARN_SANITIZED)
  constexpr int kInstances = 1000;
#else
  constexpr int kInstances = 5000;
#endif
  NodeId item = Class("Item"), thing = Class("Thing"), group = Class("Group"), member = Class("Member", group);
  NodeId refers = LinkClass("refers");
  NodeId normal = Qualifier("normally", VKnode::kInheritedNormal);
  Link(item, refers, thing, normal);
  std::vector<NodeId> instances;
  for (int i = 0; i < kInstances; ++i) instances.push_back(Class("i" + std::to_string(i), item));
  for (int i = 1; i <= 3; ++i) Link(instances[0], refers, instances[i]);
  Link(instances[0], refers, group);
  Link(instances[0], refers, member);
  Link(instances[4], refers, instances[1]);
  const Names heads{"Member", "Thing", "i1", "i2", "i3"};
  const VKdbase::Handle db = VKmodel::Database(model);
  LinkViews::ForgetAll(model);
  const uint64_t before = VKdbase::RecordsRead(db);
  EXPECT_EQ(Heads(instances[0], refers), heads);
  EXPECT_LE(VKdbase::RecordsRead(db) - before, 100u);
  // The incoming lists read after the outgoing ones.
  const Names intoOne = Tails(instances[1], refers);
  EXPECT_EQ(intoOne, (Names{"i0", "i4"}));
  EXPECT_EQ(Tails(thing, refers), (Names{"Item"}));
  // Links into the instances count as links into their class: its incoming
  // list (all its instances' links) is read now.
  EXPECT_EQ(Tails(item, refers), (Names{"i0", "i4"}));
  EXPECT_EQ(Heads(instances[0], refers), heads);
  LinkViews::ForgetAll(model);
  EXPECT_EQ(Tails(instances[1], refers), intoOne);
  EXPECT_EQ(Tails(item, refers), (Names{"i0", "i4"}));
  LinkViews::ForgetAll(model);
  EXPECT_EQ(Heads(instances[0], refers), heads);
}

// Chains that alternate two classes transiting each other (p then r is p,
// r then p is r, neither transits itself) cost what the answer costs: the
// search stops at the depth limit, as it does on a chain of one transitive
// class, and reads the records of the thousand nodes it returns, not those
// of the 20,000 beyond them (a few records a node: the node and its
// links). The mirrored tails search is as cheap.
TEST_F(Search, MixedClassChainsStopAtTheDepthLimit) {
  NodeId p = LinkClass("p"), r = LinkClass("r"), one = LinkClass("one", S(VKbasic::kTransitiveLinkClass));
  ASSERT_TRUE(VKbasic::AddTransit(r, p, model, nullptr));
  ASSERT_TRUE(VKbasic::AddTransit(p, r, model, nullptr));
#if defined(VARN_SANITIZED)
  constexpr int kLength = 4000;
#else
  constexpr int kLength = 20000;
#endif
  std::vector<NodeId> mixed, single;
  for (int i = 0; i <= kLength; ++i) {
    mixed.push_back(VKnode::New(model, VKnode::kNode));
    single.push_back(VKnode::New(model, VKnode::kNode));
  }
  for (int i = 0; i < kLength; ++i) {
    Link(mixed[i], i % 2 == 0 ? p : r, mixed[i + 1]);
    Link(single[i], one, single[i + 1]);
  }
  const VKdbase::Handle db = VKmodel::Database(model);
  struct Row {
    const std::vector<NodeId>& chain;
    NodeId linkClass;
    bool heads;
  };
  const Row rows[] = {{mixed, p, true}, {mixed, 0, true}, {single, one, true}, {mixed, 0, false}, {single, one, false}};
  for (const Row& row : rows) {
    for (bool uniform : {true, false}) {
      VKsearch::SetUniformWalk(uniform);
      LinkViews::ForgetAll(model);  // what the search reads comes from the records
      const uint64_t before = VKdbase::RecordsRead(db);
      std::vector<NodeId> result;
      NodeSet start = NodeSet::One(row.heads ? row.chain.front() : row.chain.back());
      if (row.heads) {
        VKbasic::FindHeads(result, Condition(), NodeSet::None(), 0, row.linkClass, start, model);
      } else {
        VKbasic::FindTails(result, Condition(), NodeSet::None(), 0, row.linkClass, start, model);
      }
      const uint64_t read = VKdbase::RecordsRead(db) - before;
      ASSERT_EQ(result.size(), 1000u) << row.linkClass << " " << row.heads;
      EXPECT_EQ(result.back(), row.heads ? row.chain[1000] : row.chain[kLength - 1000]);
      EXPECT_LE(read, 8000u) << row.linkClass << " " << row.heads << " " << uniform;
    }
  }
}

}  // namespace
