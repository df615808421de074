// Link cursors (own links, inverse links, the skip flag) and the class
// hierarchy (supers, subs, siblings, closures).
#include "NetTest.h"
#include "network/VKtransit.h"

namespace {

using namespace nettest;

struct Seen {
  LinkId link;
  NodeId linkClass, tail, head;
  bool inverted;
  friend bool operator==(const Seen&, const Seen&) = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << Hex(s.link) << " " << Hex(s.tail) << "-" << Hex(s.linkClass) << "->" << Hex(s.head)
             << (s.inverted ? " inverted" : "");
}

class Cursors : public Net {
 protected:
  std::vector<Seen> Walk(NodeId node, int options, bool out = true) {
    RelationRecord r;
    LinkCursor c = VKnet::NewCursor(r, node, model, options);
    std::vector<Seen> seen;
    while (out ? VKnet::NextOut(r, c) : VKnet::NextIn(r, c)) {
      seen.push_back({r.link, r.linkClass, r.tail, r.head, r.inverted});
    }
    EXPECT_FALSE(out ? VKnet::NextOut(r, c) : VKnet::NextIn(r, c));  // and stays at the end
    return seen;
  }
};

TEST_F(Cursors, InverseLinksArePresentedReversedAfterTheNodesOwn) {
  NodeId parentOf = LinkClass("parentOf", 0, "childOf"), childOf = Named("childOf");
  NodeId plain = LinkClass("plain");
  ASSERT_EQ(VKnode::Class(model, parentOf), childOf);
  ASSERT_EQ(VKnode::Class(model, childOf), parentOf);
  NodeId a = Class("a"), b = Class("b"), c = Class("c");
  // A link is read inversely when its qualifier passes the class's inverse
  // property on (systemDefinition passes every property).
  LinkId ab = Link(a, parentOf, b, Definition());
  LinkId bc = Link(b, plain, c);
  LinkId cb = Link(c, plain, b);  // not inverse: never reversed
  LinkId isa = List(b).front();

  EXPECT_EQ(Walk(b, 0), (std::vector<Seen>{{isa, IsA(), b, S(VKbasic::kTopNodeClass), false},
                                           {bc, plain, b, c, false}}));
  EXPECT_EQ(Walk(b, VKnet::kInverseOption | VKnet::kSkipOption),
            (std::vector<Seen>{{bc, plain, b, c, false}, {ab, childOf, b, a, true}}));
  // The mirror image: incoming links, then outgoing inverse links.
  EXPECT_EQ(Walk(a, VKnet::kInverseOption | VKnet::kSkipOption, false),
            (std::vector<Seen>{{ab, childOf, b, a, true}}));
  EXPECT_EQ(Walk(b, VKnet::kInverseOption, false),
            (std::vector<Seen>{{ab, parentOf, a, b, false}, {cb, plain, c, b, false}}));
  Link(a, parentOf, c);  // an unqualified link does not pass the property on
  EXPECT_EQ(Walk(c, VKnet::kInverseOption | VKnet::kSkipOption).size(), 1u);
  // A node with only isSubclassOf links shows nothing before its inverse
  // links under the skip flag.
  NodeId lone = Class("lone");
  Link(c, parentOf, lone, Definition());
  EXPECT_TRUE(Walk(lone, VKnet::kSkipOption).empty());
  ASSERT_EQ(Walk(lone, VKnet::kSkipOption | VKnet::kInverseOption).size(), 1u);
  EXPECT_EQ(VKnet::FirstOutAfterSupers(lone, model), 0u);
  EXPECT_EQ(VKnet::FirstOutAfterSupers(b, model), bc);

  // Class cursors: the class's inverse flag, skipping unless isSubclassOf.
  RelationRecord r;
  LinkCursor k = VKnet::NewClassCursor(r, 0, parentOf, b, model);
  EXPECT_TRUE(k.inverse);
  EXPECT_TRUE(k.skip);
  k = VKnet::NewClassCursor(r, 0, plain, b, model);
  EXPECT_FALSE(k.inverse);
  k = VKnet::NewClassCursor(r, Definition(), IsA(), b, model);
  EXPECT_FALSE(k.inverse);
  EXPECT_FALSE(k.skip);
  k = VKnet::NewClassCursor(r, Definition(), 0, b, model);  // the qualifier decides
  EXPECT_TRUE(k.inverse);
  EXPECT_FALSE(k.skip);
  LinkId found = 0;
  EXPECT_TRUE(VKrelation::FindLink(found, c, plain, 0, b, model));
  EXPECT_EQ(found, bc);
  EXPECT_FALSE(VKrelation::FindLink(found, a, plain, 0, b, model));

  // A cursor of a model that has been closed ends with -58.
  LinkCursor stale = VKnet::NewCursor(r, b, model, 0);
  VKmodel::CloseAll();
  EXPECT_FALSE(VKnet::NextOut(r, stale));
  EXPECT_EQ(Basics::ErrorCode(), -58);
  Basics::ClearError();
}

TEST_F(Cursors, HierarchyAnswersAndClosures) {
  // Diamond: d below b and c, both below a.
  NodeId a = Class("a"), b = Class("b", a), c = Class("c", a), d = Class("d", b);
  Super(d, c);
  std::vector<NodeId> supers;
  ASSERT_TRUE(VKnet::GetAllSupers(supers, d, model));
  EXPECT_EQ(supers, (std::vector<NodeId>{b, c, a, S(VKbasic::kTopNodeClass), S(VKbasic::kTopNode)}));
  EXPECT_FALSE(VKnet::IsSubclassOf(d, d, model));
  EXPECT_TRUE(VKnet::IsSubclassOf(a, d, model));
  EXPECT_FALSE(VKnet::IsSubclassOf(d, a, model));
  // The closure is kept, and forgotten when a super gains a super.
  EXPECT_NE(VKcache::GetAllSupers(*VKmodel::Cache(model), d), nullptr);
  NodeId e = Class("e");
  Super(a, e);
  EXPECT_EQ(VKcache::GetAllSupers(*VKmodel::Cache(model), d), nullptr);
  EXPECT_TRUE(VKnet::IsSubclassOf(e, d, model));

  std::vector<NodeId> subs;
  ASSERT_TRUE(VKnet::GetAllSubs(subs, a, model));
  EXPECT_EQ(subs, (std::vector<NodeId>{b, c, d}));
  NodeId sub = 0, super = 0, sibling = 0;
  EXPECT_TRUE(VKnet::FirstSub(sub, a, model));
  EXPECT_EQ(sub, b);
  EXPECT_TRUE(VKnet::FirstSuper(super, d, model));
  EXPECT_EQ(super, b);
  EXPECT_TRUE(VKnet::NextSibling(sibling, b, a, model));
  EXPECT_EQ(sibling, c);
  EXPECT_FALSE(VKnet::NextSibling(sibling, c, a, model));
  std::vector<NodeId> siblings;
  EXPECT_TRUE(VKnet::GetSiblings(siblings, b, a, model));
  EXPECT_EQ(siblings, std::vector<NodeId>{c});
  EXPECT_FALSE(VKnet::GetSiblings(siblings, d, a, model));
  EXPECT_TRUE(VKnet::HasSubs(a, model));
  EXPECT_FALSE(VKnet::HasSubs(d, model));
  EXPECT_TRUE(VKnet::IsDirectSuper(c, d, model));
  EXPECT_FALSE(VKnet::IsDirectSuper(a, d, model));

  // Deleting a super link: the closures of the sub and its subs go.
  LinkId dc = 0;
  ASSERT_TRUE(VKrelation::FindLink(dc, c, IsA(), Definition(), d, model));
  ASSERT_TRUE(VKbasic::DeleteLink(dc, model));
  supers.clear();
  VKnet::GetAllSupers(supers, d, model);
  EXPECT_EQ(std::count(supers.begin(), supers.end(), c), 0);
}

TEST_F(Cursors, BasesOfNodes) {
  NodeId a = Class("a"), b = Class("b"), c = Class("c");
  NodeId x = VKnode::New(model, 1), y = VKnode::New(model, 1), z = VKnode::New(model, 1);
  ASSERT_TRUE(VKnode::SetBases(model, x, {a, b, c}));
  ASSERT_TRUE(VKnode::SetBases(model, y, {a, b}));
  ASSERT_TRUE(VKnode::SetBases(model, z, {a}));
  EXPECT_EQ(VKnode::Class(model, x), 0u);
  EXPECT_EQ(VKnode::Class(model, z), a);
  EXPECT_EQ(VKnode::FirstBase(model, x), a);
  EXPECT_TRUE(VKnode::HasBase(model, x, c));
  EXPECT_TRUE(VKnode::HasBase(model, z, a));
  EXPECT_EQ(VKnode::CompareBases(model, x, y), 1);
  EXPECT_EQ(VKnode::CompareBases(model, y, x), 2);
  EXPECT_EQ(VKnode::CompareBases(model, y, y), 0);
  EXPECT_EQ(VKnode::CompareBases(model, x, z), 1);
  EXPECT_EQ(VKnode::CompareBases(model, z, y), 2);
  EXPECT_EQ(VKnode::CompareBases(model, z, z), 0);
  EXPECT_EQ(VKnode::BaseListName(model, y), "[a & b]");
  EXPECT_EQ(VKnode::BaseListName(model, z), "a");
  NodeId w = VKnode::New(model, 1);
  ASSERT_TRUE(VKnode::SetBases(model, w, {b, c}));
  EXPECT_EQ(VKnode::CompareBases(model, y, w), 3);
  // Back to one base: the class word again.
  ASSERT_TRUE(VKnode::SetBases(model, w, {c}));
  EXPECT_EQ(VKnode::Class(model, w), c);
  EXPECT_EQ(VKnode::GetBases(model, w), nullptr);
  // A generalisation: every base of the first is a base of the second or
  // above one of them.
  NodeId sub = Class("sub", a);
  NodeId v = VKnode::New(model, 1);
  ASSERT_TRUE(VKnode::SetBases(model, v, {sub, b}));
  EXPECT_TRUE(VKtransit::IsGeneralisation(y, v, model));
  EXPECT_FALSE(VKtransit::IsGeneralisation(v, y, model));
}

}  // namespace
