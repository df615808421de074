// Link classes (inverses, parents and the properties they pass on) and
// transits (the transit cache and its answers).
#include "NetTest.h"
#include "network/VKtransit.h"

namespace {

using namespace nettest;

// Fixture that fixes the model and shortens the calls on link classes. The helpers that change
// something return the call's success and leave any error pending, so a test that expects a
// refusal follows it with ExpectError.
class LinkClasses : public Net {
 protected:
  NodeId P(int index) const { return S(index); }
  bool Parent(NodeId parent, NodeId linkClass) {
    return VKbasic::SetLinkClassParent(parent, linkClass, model, nullptr);
  }
  // Takes tail before head, the reverse of AddTransit. After Transit(partOf, locatedIn), a partOf
  // link followed by a locatedIn link reads as partOf.
  bool Transit(NodeId tail, NodeId head) { return VKbasic::AddTransit(head, tail, model, nullptr); }
  // Returns 0 when the two classes do not combine, since the result starts at 0 and the call's own
  // return value is dropped. The query goes through the model's transit cache, so asking can
  // itself leave an answer behind.
  NodeId FindTransit(NodeId source, NodeId target) {
    NodeId result = 0;
    VKtransit::FindTransit(result, target, source, *VKmodel::Transit(model));
    return result;
  }
  // An empty text means that the text is not compared, not that it must be empty. The error is
  // cleared at the end so that a later Failed() or code check sees only new errors.
  void ExpectError(int32_t code, const std::string& text = "") {
    EXPECT_EQ(Basics::ErrorCode(), code);
    if (!text.empty()) {
      EXPECT_EQ(Basics::ErrorText(), text);
    }
    Basics::ClearError();
  }
};

TEST_F(LinkClasses, InversesAndCardinality) {
  NodeId none = LinkClass("none");
  EXPECT_EQ(Flags(none), VKnode::kLinkClass);
  // A link class keeps its inverse in its class word: 0 for no inverse, its own position when it
  // is self-inverse.
  EXPECT_EQ(VKnode::Class(model, none), 0u);
  NodeId self = LinkClass("self", 0, "self");
  EXPECT_EQ(Flags(self), VKnode::kLinkClass | VKnode::kInverse);
  EXPECT_EQ(VKnode::Class(model, self), self);
  // A pair: the inverse is made first, below the parent's inverse.
  NodeId parent = LinkClass("owns", 0, "ownedBy"), parentInverse = Named("ownedBy");
  NodeId c = 0;
  // The inverse's name comes first, so c is hasPart. With cardinalities 2 and 1, only c gets
  // kCardinalityOne.
  ASSERT_TRUE(VKbasic::NewLinkClass(c, "partOf", "hasPart", 2, 1, parent, model, nullptr));
  NodeId inverse = Named("partOf");
  EXPECT_LT(inverse, c);
  EXPECT_EQ(Flags(c), VKnode::kLinkClass | VKnode::kInverse | VKnode::kCardinalityOne);
  EXPECT_EQ(Flags(inverse), VKnode::kLinkClass | VKnode::kInverse);
  EXPECT_EQ(VKnode::Class(model, c), inverse);
  EXPECT_EQ(VKnode::Class(model, inverse), c);
  EXPECT_TRUE(VKnet::IsDirectSuper(parent, c, model));
  EXPECT_TRUE(VKnet::IsDirectSuper(parentInverse, inverse, model));

  EXPECT_FALSE(VKbasic::NewLinkClass(c, "", "hasPart", 0, 0, parent, model, nullptr));
  ExpectError(-153, "hasPart");
  // Names clash regardless of case: "ownedby" collides with "ownedBy". The refusal must also leave
  // no half-made pair, so "fresh" may not exist afterwards.
  EXPECT_FALSE(VKbasic::NewLinkClass(c, "ownedby", "fresh", 0, 0, parent, model, nullptr));
  ExpectError(-153, "ownedby");
  EXPECT_EQ(Named("fresh"), 0u);
}

TEST_F(LinkClasses, ClassesBelowTransitiveLinkClassTransitThemselves) {
  NodeId ancestor = LinkClass("ancestorOf", P(VKbasic::kTransitiveLinkClass), "descendantOf");
  NodeId descendant = Named("descendantOf");
  EXPECT_FALSE(Basics::Failed()) << Basics::ErrorCode();
  const uint32_t bits = VKnode::kTransitive | VKnode::kTransitsFrom | VKnode::kTransitsInto;
  // The mask includes kTransitiveStrict but the expected value does not, so this also proves that
  // the strict bit is absent.
  EXPECT_EQ(Flags(ancestor) & (bits | VKnode::kTransitiveStrict), bits);
  EXPECT_EQ(Flags(descendant) & (bits | VKnode::kTransitiveStrict), bits);
  EXPECT_EQ(FindTransit(ancestor, ancestor), ancestor);
  EXPECT_EQ(FindTransit(descendant, descendant), descendant);
  // Self-inverse below strictTransitiveLinkClass: strictly transitive.
  NodeId before = LinkClass("before", P(VKbasic::kStrictTransitiveLinkClass), "before");
  EXPECT_FALSE(Basics::Failed()) << Basics::ErrorCode();
  EXPECT_EQ(Flags(before) & (bits | VKnode::kTransitiveStrict), bits | VKnode::kTransitiveStrict);
  EXPECT_EQ(FindTransit(before, before), before);
}

TEST_F(LinkClasses, ParentsPassTheirPropertiesOn) {
  // Made transitive through a parent: placed below strictTransitiveLinkClass.
  NodeId near = LinkClass("near");
  ASSERT_TRUE(Parent(P(VKbasic::kTransitiveLinkClass), near));
  EXPECT_TRUE(VKnet::IsDirectSuper(P(VKbasic::kStrictTransitiveLinkClass), near, model));
  EXPECT_EQ(Flags(near) & 0x300, 0x300u);
  // Already below transitiveLinkClass: it only gets the bit.
  NodeId far = LinkClass("far", P(VKbasic::kTransitiveLinkClass));
  // Two levels below transitiveLinkClass, so the parent asked for next is already above it, though
  // not directly.
  NodeId farther = LinkClass("farther", far);
  ASSERT_TRUE(Parent(P(VKbasic::kTransitiveLinkClass), farther));
  EXPECT_FALSE(VKnet::IsDirectSuper(P(VKbasic::kStrictTransitiveLinkClass), farther, model));
  EXPECT_TRUE(Flags(farther) & VKnode::kTransitive);

  // Irreflexive below antisymmetrical: below aSymmetricalLinkClass instead;
  // the parent's inherited bits reach the class and its subs.
  NodeId strict = LinkClass("strict", P(VKbasic::kIrreflexiveLinkClass));
  NodeId stricter = LinkClass("stricter", strict);
  EXPECT_TRUE(Flags(stricter) & VKnode::kIrreflexive);
  // A relation that is both irreflexive and antisymmetrical is asymmetrical, hence the different
  // super. The class stricter exists before this call, so its new bit shows that the properties
  // travel down to existing subs.
  ASSERT_TRUE(Parent(P(VKbasic::kAntiSymmetricalLinkClass), strict));
  EXPECT_TRUE(VKnet::IsDirectSuper(P(VKbasic::kASymmetricalLinkClass), strict, model));
  EXPECT_FALSE(VKnet::IsDirectSuper(P(VKbasic::kAntiSymmetricalLinkClass), strict, model));
  EXPECT_TRUE(Flags(stricter) & VKnode::kAntisymmetrical);

  // Conflicts, system nodes, and parents already above.
  NodeId same = LinkClass("same", P(VKbasic::kReflexiveLinkClass));
  // The present flags are or-ed in so that kLinkClass stays set beside the new bit.
  ASSERT_TRUE(VKnode::SetFlags(model, same, Flags(same) | VKnode::kReflexive));
  EXPECT_FALSE(Parent(P(VKbasic::kIrreflexiveLinkClass), same));
  ExpectError(-157, "same");
  EXPECT_FALSE(Parent(P(VKbasic::kTopLinkClass), IsA()));
  ExpectError(-200);
  EXPECT_FALSE(Parent(same, IsA()));
  ExpectError(-11, "isSubclassOf");
  // The parent is above far only through transitiveLinkClass, and that is enough for a refusal.
  // The text names the class first, then the parent.
  EXPECT_FALSE(Parent(P(VKbasic::kTopLinkClass), far));
  ExpectError(-200, "far.topLinkClass");

  // A pair gives its inverse the parent's inverse.
  NodeId cause = LinkClass("causes", 0, "causedBy"), effect = Named("causedBy");
  NodeId trigger = LinkClass("triggers", 0, "triggeredBy"), triggered = Named("triggeredBy");
  ASSERT_TRUE(Parent(cause, trigger));
  EXPECT_TRUE(VKnet::IsDirectSuper(cause, trigger, model));
  EXPECT_TRUE(VKnet::IsDirectSuper(effect, triggered, model));
}

TEST_F(LinkClasses, TransitsAndTheirCache) {
  NodeId partOf = LinkClass("partOf"), locatedIn = LinkClass("locatedIn");
  NodeId piece = LinkClass("pieceOf", partOf);
  // Has to be asked before the transit exists: it puts the "none" in the cache that adding the
  // transit must remove.
  EXPECT_EQ(FindTransit(partOf, locatedIn), 0u);
  ASSERT_TRUE(Transit(partOf, locatedIn)) << Basics::ErrorCode();
  EXPECT_TRUE(Flags(partOf) & VKnode::kTransitsFrom);
  // The sub was made before the transit, so the mark has to be passed down to it.
  EXPECT_TRUE(Flags(piece) & VKnode::kTransitsFrom);
  EXPECT_TRUE(Flags(locatedIn) & VKnode::kTransitsInto);
  // The earlier "none" is gone from the cache; a sub answers through its super.
  EXPECT_EQ(FindTransit(partOf, locatedIn), partOf);
  EXPECT_EQ(FindTransit(piece, locatedIn), partOf);
  EXPECT_EQ(FindTransit(locatedIn, partOf), 0u);
  EXPECT_FALSE(Transit(partOf, locatedIn));
  ExpectError(-154, "partOf.locatedIn");
  // Transitive classes refuse a transit into themselves or a sub.
  ASSERT_TRUE(Transit(partOf, partOf));
  EXPECT_TRUE(Flags(partOf) & VKnode::kTransitive);
  EXPECT_FALSE(Transit(partOf, piece));
  ExpectError(-200, "partOf.pieceOf");

  // The inverse reading: B-inverse then A-inverse gives the inverse.
  NodeId contains = LinkClass("contains", 0, "within"), within = Named("within");
  NodeId holds = LinkClass("holds", 0, "heldIn"), heldIn = Named("heldIn");
  ASSERT_TRUE(Transit(within, heldIn));
  NodeId combined = 0;
  TransitCache& cache = *VKmodel::Transit(model);
  EXPECT_TRUE(VKtransit::FindForClasses(combined, within, heldIn, cache));
  EXPECT_EQ(combined, within);
  // If x holds y and y contains z, then z is within y and y is heldIn x. The stored transit makes
  // z within x, which read backwards is x contains z. The order matters: contains followed by
  // holds matches nothing.
  EXPECT_TRUE(VKtransit::FindForClasses(combined, holds, contains, cache));
  EXPECT_EQ(combined, contains);
  EXPECT_FALSE(VKtransit::FindForClasses(combined, contains, holds, cache));

  // Deleting the transits link forgets the answers that chained through it.
  LinkId transit = 0;
  // The transit is stored as a link from within to heldIn, the same direction as in Transit.
  ASSERT_TRUE(VKrelation::FindLink(transit, heldIn, S(VKbasic::kTransits), Definition(), within, model));
  ASSERT_TRUE(VKbasic::DeleteLink(transit, model));
  EXPECT_FALSE(VKtransit::FindForClasses(combined, within, heldIn, cache));

  // The answer comes first, then the pair it belongs to. The answer here differs from the earlier
  // computed one, contains, so getting within back shows that Recall returns what was stored. The
  // pair is ordered: swapped, it finds nothing.
  VKtransit::Remember(within, holds, contains, cache);
  EXPECT_TRUE(VKtransit::Recall(combined, holds, contains, cache));
  EXPECT_EQ(combined, within);
  EXPECT_FALSE(VKtransit::Recall(combined, contains, holds, cache));
}

}  // namespace
