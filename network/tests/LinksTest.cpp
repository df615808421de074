// Links: their place in the lists of their ends, short-term links, the
// marks they leave on their ends, cloaks, and deleting nodes with their
// links.
#include <random>

#include "NetTest.h"
#include "modelstore/VKshortterm.h"
#include "network/VKtransit.h"

namespace {

using namespace nettest;

class Links : public Net {
 protected:
  void SetUp() override {
    Net::SetUp();
    low = LinkClass("low");
    high = LinkClass("high");
    a = Class("a");
    b = Class("b");
    ASSERT_LT(low, high);
  }
  NodeId low = 0, high = 0, a = 0, b = 0;
};

TEST_F(Links, ListsAreOrderedByClassWithSubclassLinksFirst) {
  LinkId h1 = Link(a, high, b);
  LinkId l1 = Link(a, low, b);
  LinkId l2 = Link(a, low, b);
  std::vector<LinkId> before = List(a);
  // a already has its isSubclassOf link to topNodeClass in front.
  ASSERT_EQ(before.size(), 4u);
  LinkId isa1 = before[0];
  EXPECT_EQ(before, (std::vector<LinkId>{isa1, l1, l2, h1}));
  // A second isSubclassOf link goes right after the first.
  NodeId other = Class("other");
  LinkId isa2 = Link(a, IsA(), other, Definition());
  EXPECT_EQ(List(a), (std::vector<LinkId>{isa1, isa2, l1, l2, h1}));
  // The head's incoming list follows the same order.
  EXPECT_EQ(List(b, false), (std::vector<LinkId>{l1, l2, h1}));
  // With fast linking a new link goes before the links of its class.
  VKbasic::CurrentOptions().fastLinking = true;
  LinkId l3 = Link(a, low, b);
  EXPECT_EQ(List(a), (std::vector<LinkId>{isa1, isa2, l3, l1, l2, h1}));
  EXPECT_EQ(List(b, false), (std::vector<LinkId>{l3, l1, l2, h1}));
  VKbasic::CurrentOptions().fastLinking = false;

  // Placed by hand in front of a link, moved, and sorted back.
  LinkId i1 = 0;
  ASSERT_TRUE(VKbasic::InsertLink(l2, i1, b, a, 0, low, model));
  EXPECT_EQ(List(a), (std::vector<LinkId>{isa1, isa2, l3, l1, i1, l2, h1}));
  ASSERT_TRUE(VKbasic::MoveLink(l3, h1, model));
  EXPECT_EQ(List(a), (std::vector<LinkId>{isa1, isa2, h1, l3, l1, i1, l2}));
  ASSERT_TRUE(VKbasic::ResortLink(h1, model));
  EXPECT_EQ(List(a), (std::vector<LinkId>{isa1, isa2, l3, l1, i1, l2, h1}));
  // A position link of a greater class stops the search first.
  LinkId i2 = 0;
  ASSERT_TRUE(VKbasic::InsertLink(0, i2, b, a, 0, low, model));
  EXPECT_EQ(List(a), (std::vector<LinkId>{isa1, isa2, l3, l1, i1, l2, i2, h1}));
  ASSERT_TRUE(VKbasic::DeleteLink(l1, model));
  EXPECT_EQ(List(a), (std::vector<LinkId>{isa1, isa2, l3, i1, l2, i2, h1}));
  EXPECT_EQ(List(b, false), (std::vector<LinkId>{l3, i1, l2, i2, h1}));
}

TEST_F(Links, ShortTermLinksStayInTheListsOfTheirShortTermEnds) {
  NodeId temporary = VKnode::New(model, VKnode::kShortTerm);
  ASSERT_TRUE(VKshortterm::IsShortTerm(temporary));
  std::vector<LinkId> stored = List(a, false);
  LinkId out = Link(temporary, low, a);
  LinkId in = Link(a, low, temporary);
  EXPECT_TRUE(VKshortterm::IsShortTerm(out));
  EXPECT_TRUE(VKrelation::LinkFlags(model, out) & VKnode::kShortTerm);
  EXPECT_EQ(List(temporary), std::vector<LinkId>{out});
  EXPECT_EQ(List(temporary, false), std::vector<LinkId>{in});
  EXPECT_EQ(List(a, false), stored);
  // A short-term link goes before the links of its class.
  LinkId second = Link(temporary, low, b);
  EXPECT_EQ(List(temporary), (std::vector<LinkId>{second, out}));
  ASSERT_TRUE(VKbasic::DeleteNodeLinks(temporary, model));
  EXPECT_EQ(List(a, false), stored);
}

TEST_F(Links, LinksMarkTheirEnds) {
  // Value classes pass their type on to classes below them.
  NodeId count = Class("count", S(VKbasic::kTopInteger));
  EXPECT_TRUE(Flags(count) & VKnode::kInteger);
  NodeId colour = Class("colour", S(VKbasic::kTopEnumerator));
  EXPECT_EQ(Flags(colour) & (VKnode::kEnumerator | VKnode::kComputed), VKnode::kEnumerator | VKnode::kComputed);
  // An integer that is also text would look like a node with several bases.
  LinkId none = 0;
  EXPECT_FALSE(VKbasic::AddLink(none, S(VKbasic::kTopText), count, Definition(), IsA(), model));
  EXPECT_EQ(Basics::ErrorCode(), -157);
  EXPECT_EQ(Basics::ErrorText(), "count");
  EXPECT_EQ(none, 0u);
  Basics::ClearError();
  // Actor links, facts and sanctions.
  Link(a, S(VKbasic::kAddition), b);
  EXPECT_TRUE(Flags(a) & VKnode::kActorSource);
  EXPECT_TRUE(Flags(b) & VKnode::kComputed);
  NodeId c = Class("c"), d = Class("d");
  Link(c, low, d, S(VKbasic::kFact));
  EXPECT_TRUE(Flags(c) & VKnode::kFact);
  EXPECT_FALSE(Flags(d) & VKnode::kFact);
  NodeId e = Class("e"), f = Class("f");
  NodeId inverse = LinkClass("mutual", 0, "mutual");
  LinkId sanction = Link(e, inverse, f, S(VKbasic::kSystemSanction));
  EXPECT_EQ(VKrelation::LinkFlags(model, sanction), VKnode::kSanctioning | VKnode::kInverse);
  EXPECT_TRUE(Flags(e) & VKnode::kSanctioned);
  EXPECT_TRUE(Flags(f) & VKnode::kSanctioned);
}

TEST_F(Links, CloakedLinksKeepTheirClass) {
  LinkId l = Link(a, low, b);
  EXPECT_EQ(VKrelation::CloakNode(l, model), 0u);
  NodeId cloak = VKrelation::Cloak(l, model);
  ASSERT_NE(cloak, 0u);
  EXPECT_EQ(VKrelation::Cloak(l, model), cloak);
  EXPECT_EQ(VKrelation::CloakNode(l, model), cloak);
  EXPECT_EQ(Flags(cloak), VKnode::kCloak);
  EXPECT_EQ(VKrelation::LinkClass(model, l), low);
  EXPECT_TRUE(VKrelation::LinkFlags(model, l) & VKnode::kCloak);
  std::string name;
  EXPECT_TRUE(VKrelation::CloakName(cloak, model, name));
  EXPECT_EQ(name, "CLOAK(a.low..b)");
  EXPECT_FALSE(VKrelation::CloakName(a, model, name));
  // A link at the cloak, and one from it: both go with the cloak.
  NodeId c = Class("c");
  Link(c, high, cloak);
  Link(cloak, high, c);
  uint32_t links = VKdbase::NumberOfLinks(VKmodel::Database(model));
  ASSERT_TRUE(VKrelation::Uncloak(l, model));
  EXPECT_EQ(VKdbase::NumberOfLinks(VKmodel::Database(model)), links - 2);
  EXPECT_EQ(VKrelation::CloakNode(l, model), 0u);
  EXPECT_EQ(VKrelation::LinkClass(model, l), low);
  EXPECT_FALSE(VKrelation::LinkFlags(model, l) & VKnode::kCloak);
  EXPECT_FALSE(VKdbase::IsValidPosition(VKmodel::Database(model), cloak));
  EXPECT_EQ(List(c).size(), 1u);  // its isSubclassOf link only
}

// Deleting a cloaked link deletes its cloak node with the links at it,
// which can be in the lists being emptied: each link goes once.
TEST_F(Links, DeletingANodeWithCloakedLinksDeletesEachLinkOnce) {
  NodeId n = Class("n");
  LinkId out = Link(n, low, a);
  NodeId cloak = VKrelation::Cloak(out, model);
  Link(cloak, high, n);  // into n's incoming list, from the cloak
  Link(n, high, cloak);  // from n to the cloak
  LinkId kept = Link(a, low, b);
  NodeId cloak2 = VKrelation::Cloak(kept, model);
  Link(n, low, cloak2);
  uint32_t links = VKdbase::NumberOfLinks(VKmodel::Database(model));
  uint32_t nodes = VKdbase::NumberOfNodes(VKmodel::Database(model));
  ASSERT_TRUE(VKbasic::DeleteNodeLinks(n, model)) << Basics::ErrorCode();
  // n's isSubclassOf link, out, the two links of the cloak, the link to cloak2.
  EXPECT_EQ(VKdbase::NumberOfLinks(VKmodel::Database(model)), links - 5);
  EXPECT_EQ(VKdbase::NumberOfNodes(VKmodel::Database(model)), nodes - 2);
  EXPECT_EQ(VKrelation::CloakNode(kept, model), cloak2);
  EXPECT_EQ(List(a, false).size(), 0u);
}

TEST_F(Links, DeletingAClassTakesTheSubsThatHaveNoOtherSuper) {
  NodeId top = Class("top"), other = Class("other");
  NodeId only = Class("only", top), both = Class("both", top);
  Class("deep", only);
  Super(both, other);
  std::vector<NodeId> remembered;
  static std::vector<NodeId>* sink = nullptr;
  sink = &remembered;
  VKbasic::Hooks hooks;
  hooks.rememberNode = [](VKmodel::Handle, NodeId node) { sink->push_back(node); };
  VKbasic::InstallHooks(hooks);
  ASSERT_TRUE(VKbasic::DeleteNodeLinks(top, model));
  VKbasic::InstallHooks(VKbasic::Hooks());
  EXPECT_EQ(Named("top"), 0u);
  EXPECT_EQ(Named("only"), 0u);
  EXPECT_EQ(Named("deep"), 0u);
  EXPECT_EQ(Named("both"), both);
  std::vector<NodeId> supers;
  VKrelation::GetSupers(supers, both, model);
  EXPECT_EQ(supers, std::vector<NodeId>{other});
  // The other ends of the deleted links, for the clean-up after the task.
  EXPECT_NE(std::find(remembered.begin(), remembered.end(), both), remembered.end());
  EXPECT_NE(std::find(remembered.begin(), remembered.end(), S(VKbasic::kTopNodeClass)), remembered.end());

  EXPECT_FALSE(VKbasic::DeleteNodeLinks(S(VKbasic::kTopNodeClass), model));
  EXPECT_EQ(Basics::ErrorCode(), -11);
  EXPECT_EQ(Basics::ErrorText(), "topNodeClass");
  Basics::ClearError();
}

TEST_F(Links, LinksOfNodesThatCannotBeReadAreRefused) {
  LinkId l = 0;
  EXPECT_FALSE(VKbasic::AddLink(l, b, 0x10, 0, low, model));
  EXPECT_EQ(Basics::ErrorCode(), -59);
  Basics::ClearError();
  EXPECT_FALSE(VKbasic::AddLink(l, b, a, 0, 0, model));
  EXPECT_EQ(Basics::ErrorCode(), -151);
  Basics::ClearError();
  EXPECT_EQ(List(b, false).size(), 0u);
}

// A link put into a list by setting next words directly may come before
// the list's last link with a greater class: the list is walked again, and
// a new link still stops in front of that link.
TEST_F(Links, AListChangedThroughNextWordsIsWalkedAgain) {
  const NodeId greatest = LinkClass("greatest");
  ASSERT_GT(greatest, high);
  const NodeId p = Class("p"), q = Class("q");
  const LinkId l1 = Link(p, low, b), l2 = Link(p, high, b);
  const LinkId isa = List(p)[0];
  ASSERT_EQ(List(p), (std::vector<LinkId>{isa, l1, l2}));
  // q's link of the greatest class spliced in between l1 and l2.
  const LinkId f = Link(q, greatest, b);
  ASSERT_TRUE(VKrelation::SetNextOut(model, l1, f));
  ASSERT_TRUE(VKrelation::SetNextOut(model, f, l2));
  const LinkId l3 = Link(p, high, b);
  EXPECT_EQ(List(p), (std::vector<LinkId>{isa, l1, l3, f, l2}));
  // Both lists as they were, for the model check.
  ASSERT_TRUE(VKrelation::SetNextOut(model, l3, l2));
  ASSERT_TRUE(VKrelation::SetNextOut(model, f, 0));
  EXPECT_EQ(List(p), (std::vector<LinkId>{isa, l1, l3, l2}));
  EXPECT_EQ(List(q).back(), f);
}

// The links of a node's list in list order (at most `limit`: a list that
// runs in a circle stops there).
std::vector<LinkId> ListOf(VKmodel::Handle m, NodeId node, bool out, size_t limit = 100000) {
  std::vector<LinkId> links;
  for (LinkId l = out ? VKnode::FirstOut(m, node) : VKnode::FirstIn(m, node); l != 0 && links.size() < limit;
       l = out ? VKrelation::NextOut(m, l) : VKrelation::NextIn(m, l)) {
    links.push_back(l);
  }
  return links;
}

// Where a list ends is remembered between insertions; every way of changing
// lists (placing by hand, moving, sorting back, deleting links and nodes,
// fast linking, next words set directly, a cloak's class changed) must
// leave the lists as walking them would. The same random changes are made
// to two models in step, one of them with its remembered ends dropped
// before each change (every place found by walking the list): after each
// change their lists must be the same, and at the end their files, byte
// for byte (but for the model identifier, a time stamp).
TEST_F(Links, PlacesFromRememberedListEndsAreThoseOfAWalk) {
  const std::string paths[2] = {dir / "remembered.vdb", dir / "walked.vdb"};
  VKmodel::Handle models[2];
  std::vector<NodeId> classes, nodes, supers;  // the same positions in both
  for (int i = 0; i < 2; ++i) {
    const VKmodel::Handle m = models[i] = VKmodel::Create(paths[i], nullptr);
    ASSERT_NE(m, 0u);
    classes = {VKmodel::SystemNode(m, VKbasic::kIsSubclassOf)};
    for (const char* name : {"one", "two", "three", "four"}) {
      NodeId c = 0;
      ASSERT_TRUE(VKbasic::NewLinkClass(c, "", name, 0, 0, VKmodel::SystemNode(m, VKbasic::kTopLinkClass), m,
                                        nullptr));
      classes.push_back(c);
    }
    // Plain nodes, and nodes they may be made subs of (never deleted).
    nodes.clear();
    supers.clear();
    for (int k = 0; k < 12; ++k) nodes.push_back(VKnode::New(m, VKnode::kNode));
    for (int k = 0; k < 3; ++k) supers.push_back(VKnode::New(m, VKnode::kNode));
  }
  const NodeId isa = classes[0];
  const NodeId definition = VKmodel::SystemNode(models[0], VKbasic::kSystemDefinition);
  std::mt19937 random(7);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  int unordered = 0;  // changes after which some list was out of class order
  for (int step = 0; step < 4000; ++step) {
    const bool fast = pick(8) == 0;
    const size_t op = pick(16), x = pick(nodes.size()), y = pick(nodes.size());
    const NodeId tail = nodes[x], head = nodes[y], linkClass = classes[1 + pick(classes.size() - 1)];
    const NodeId super = supers[pick(supers.size())];
    const bool out = pick(2) == 0;
    const std::vector<LinkId> links = ListOf(models[0], tail, out);
    const LinkId some = links.empty() ? 0 : links[pick(links.size())];
    const LinkId other = links.empty() ? 0 : links[pick(links.size())];
    const size_t at = links.size() >= 3 ? 1 + pick(links.size() - 2) : 0;
    int results[2];
    NodeId fresh[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      const VKmodel::Handle m = models[i];
      if (i == 1) VKtransit::ForgetListEnds(m);
      VKbasic::CurrentOptions().fastLinking = fast;
      LinkId made = 0;
      bool ok = true;
      switch (op) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 6:
          ok = VKbasic::AddLink(made, head, tail, 0, linkClass, m);
          break;
        case 7:
          ok = VKbasic::AddLink(made, super, tail, definition, isa, m);
          break;
        case 8:
          ok = VKbasic::InsertLink(some, made, head, tail, 0, linkClass, m);
          break;
        case 9:
          if (some != 0) ok = VKbasic::MoveLink(other, some, m);
          break;
        case 10:
          if (some != 0) ok = VKbasic::ResortLink(some, m);
          break;
        case 11:
          if (some != 0) ok = VKbasic::DeleteLink(some, m);
          break;
        case 12: case 13: {  // two neighbours exchanged by setting next words directly
          if (at == 0) break;
          const LinkId before = links[at - 1], first = links[at], second = links[at + 1];
          const LinkId after = at + 2 < links.size() ? links[at + 2] : 0;
          auto set = out ? VKrelation::SetNextOut : VKrelation::SetNextIn;
          ok = set(m, before, second) && set(m, second, first) && set(m, first, after);
          break;
        }
        case 14:  // a cloaked link given another class through its cloak
          if (some != 0) {
            NodeId cloak = VKrelation::Cloak(some, m);
            ok = cloak != 0 && VKnode::SetClass(m, cloak, linkClass);
          }
          break;
        case 15:  // a node goes with its links; a new one may take its place
          ok = VKbasic::DeleteNodeLinks(tail, m);
          fresh[i] = VKnode::New(m, VKnode::kNode);
          break;
      }
      results[i] = ok ? static_cast<int>(made != 0) : Basics::ErrorCode();
      Basics::ClearError();
    }
    ASSERT_EQ(results[0], results[1]) << "step " << step;
    ASSERT_EQ(fresh[0], fresh[1]);
    if (fresh[0] != 0) nodes[x] = fresh[0];
    bool ordered = true;
    for (NodeId n : nodes) {
      for (bool o : {true, false}) {
        std::vector<LinkId> a = ListOf(models[0], n, o), b = ListOf(models[1], n, o);
        ASSERT_EQ(a, b) << "step " << step << " node " << n;
        for (size_t k = 1; k < a.size(); ++k) {
          auto key = [&](LinkId l) {
            NodeId c = VKrelation::LinkClass(models[0], l);
            return c == isa ? 0 : c;
          };
          ordered = ordered && key(a[k - 1]) <= key(a[k]);
        }
      }
    }
    unordered += !ordered;
  }
  VKbasic::CurrentOptions().fastLinking = false;
  // The changes did leave lists out of class order.
  EXPECT_GT(unordered, 100);
  VKmodel::CloseAll();
  std::string a = testing_support::ReadFile(paths[0]), b = testing_support::ReadFile(paths[1]);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_GT(a.size(), 31u);
  b.replace(27, 4, a, 27, 4);  // the model identifier
  EXPECT_TRUE(a == b);
  EXPECT_EQ(CheckFile(paths[0]), "");
  EXPECT_EQ(CheckFile(paths[1]), "");
}

}  // namespace
