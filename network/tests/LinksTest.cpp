// Links: their place in the lists of their ends, short-term links, the
// marks they leave on their ends, cloaks, and deleting nodes with their
// links.
#include "NetTest.h"
#include "modelstore/VKshortterm.h"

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

}  // namespace
