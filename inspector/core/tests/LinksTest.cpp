// The links of a node as the Links and Sanctions windows list them, the
// Connection dialog's search, and the link, link-class and qualifier
// dialogs' requests: the answer shapes grouped into lines without a
// server, everything else against the real server with the knowledge
// modules compiled at build time.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/NList.h"
#include "inspector/core/Delver.h"
#include "inspector/core/LinkDialogs.h"
#include "inspector/core/LinksWindow.h"
#include "inspector/core/NodeQuery.h"
#include "inspector/core/V3linkclass.h"
#include "inspector/core/V3qualifier.h"
#include "inspector/core/tests/CoreTestSupport.h"
#include "inspector/core/tests/FreshModel.h"
#include "inspector/core/tests/ServerFixture.h"

namespace {

using Delver::NodeItem;
using Lines = std::vector<std::string>;
using LinksWindow::Kind;

NodeItem Item(std::string name, int32_t type, int32_t id = 0) { return NodeItem{Ident{3, id}, 0, type, std::move(name)}; }

Lines Texts(const std::vector<LinksWindow::Link>& links) {
  Lines lines;
  for (const LinksWindow::Link& link : links) lines.push_back(LinksWindow::LineText(link));
  return lines;
}

// ---- Answer shapes, without a server ----------------------------------------------

TEST(LinkLines, GroupsOfTheAnswerShapes) {
  const NodeItem c = Item("C", 1, 1), d = Item("D", 1, 2), likes = Item("likes", 4, 3), often = Item("often", 5, 4);
  const NodeItem value = Item("[3.5]", 7, 5), instance = Item("Tom", 15, 6);
  struct Case {
    const char* what;
    NodeQuery::Nodes items;
    Kind kind;
    Lines lines;
  } cases[] = {
      {"a node and its link", {c, likes, often, d}, Kind::Links, {"C.likes.often.D"}},
      {"a continuation from the previous head",
       {d, likes, often, c, likes, often, d},
       Kind::Links,
       {"D.likes.often.C", "C.likes.often.D"}},
      {"a value tail", {value, likes, often, d}, Kind::Links, {"[3.5].likes.often.D"}},
      {"an instance tail", {instance, likes, often, d}, Kind::Links, {"Tom.likes.often.D"}},
      {"a first continuation has no tail", {likes, often, d}, Kind::Sanctions, {".likes.often.D"}},
      {"an instance starts a group of links", {instance, often, d, c}, Kind::Links, {"Tom.often.D.C"}},
      {"but no group of sanctions", {instance, often, d, c}, Kind::Sanctions, {".Tom.often.D"}},
      {"cut short in a group", {c, likes, often}, Kind::Links, {}},
      {"cut short in a continuation", {c, likes, often, d, likes, often}, Kind::Links, {"C.likes.often.D"}},
      {"one item", {likes}, Kind::Links, {}},
      {"empty", {}, Kind::Links, {}},
  };
  for (const Case& test : cases) {
    EXPECT_EQ(Texts(LinksWindow::Group(test.items, test.kind)), test.lines) << test.what;
  }
  // Each line keeps its four items: the change dialog opens on them.
  std::vector<LinksWindow::Link> links = LinksWindow::Group({d, likes, often, c, likes, often, d}, Kind::Links);
  ASSERT_EQ(links.size(), 2u);
  const LinksWindow::Link& second = links[1];
  for (auto [got, want] : {std::pair{&second.tail, &c}, std::pair{&second.linkClass, &likes},
                           std::pair{&second.qualifier, &often}, std::pair{&second.head, &d}}) {
    EXPECT_EQ(got->id, want->id) << want->name;
    EXPECT_EQ(got->type, want->type) << want->name;
  }
  EXPECT_TRUE(Basics::IsNilId(LinksWindow::Group({likes, often, d}, Kind::Links)[0].tail.id));
}

TEST(LinkLines, Titles) {
  NodeItem node = Item("Cat", 1);
  EXPECT_EQ(LinksWindow::Title(Kind::Links, nullptr), "Links");
  EXPECT_EQ(LinksWindow::Title(Kind::Sanctions, nullptr), "Sanctions");
  EXPECT_EQ(LinksWindow::Title(Kind::Links, &node), "Links - Cat");
  node.flags = Delver::kAbstract;
  EXPECT_EQ(LinksWindow::Title(Kind::Links, &node), "Links - Cat (abstract)");
  EXPECT_EQ(LinksWindow::Title(Kind::Sanctions, &node), "Sanctions - Cat");
}

// ---- Link classes and qualifiers, without a server ----------------------------------

TEST(LinkClassTexts, InverseProposals) {
  struct {
    const char* name;
    const char* proposal;
  } cases[] = {{"hasPart", "isPartOf"}, {"isPartOf", "hasPart"}, {"likes", "isLikedBy"}, {"eats", "isEatdBy"},
               {"Owner", "inverseOwner"}, {"owns", "isOwndBy"}, {"partner", "isPartnerOf"}, {"isPart", "hasPart"},
               {"\xE9tat", "is\xC9tatOf"}, {"3d", "inverse3d"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(V3linkclass::InverseProposal(c.name), c.proposal) << c.name;
}

TEST(LinkClassTexts, CardinalitiesPropertyClassesAndQualifierProperties) {
  EXPECT_EQ(V3linkclass::Cardinalities(false, false), "MANY MANY");
  EXPECT_EQ(V3linkclass::Cardinalities(true, false), "ONE MANY");
  EXPECT_EQ(V3linkclass::Cardinalities(false, true), "MANY ONE");
  EXPECT_EQ(V3linkclass::Cardinalities(true, true), "ONE ONE");

  using namespace V3linkclass;
  EXPECT_EQ(PropertyClasses(0), Lines{});
  EXPECT_EQ(PropertyClasses(kTransitive | kStrictTransitive), Lines{"strictTransitiveLinkClass"});
  EXPECT_EQ(PropertyClasses(0x7F), (Lines{"strictTransitiveLinkClass", "reflexiveLinkClass", "symmetricalLinkClass",
                                          "aSymmetricalLinkClass"}));
  EXPECT_EQ(PropertyClasses(kAntiSymmetrical | kIrreflexive | kTransitive),
            (Lines{"transitiveLinkClass", "irreflexiveLinkClass", "antiSymmetricalLinkClass"}));

  EXPECT_EQ(V3qualifier::PropertiesText(0), "");
  EXPECT_EQ(V3qualifier::PropertiesText(kReflexive | kTransitive), " reflexive transitive");
  EXPECT_EQ(V3qualifier::PropertiesText(0xFF & ~kStrictTransitive),
            " reflexive irreflexive transitive symmetrical asymmetrical antisymmetrical inverse");
  EXPECT_EQ(V3qualifier::PropertiesText(V3qualifier::kSanctioning | kReflexive), "sanctioning");
  EXPECT_EQ(V3qualifier::InheritanceText(V3qualifier::kNormal), "normal");
  EXPECT_EQ(V3qualifier::InheritanceText(V3qualifier::kDefault), "default");
  EXPECT_EQ(V3qualifier::InheritanceText(V3qualifier::kNotInherited), "no");

  V3qualifier::NewQualifier q;
  q.inheritance = V3qualifier::kDefault;
  q.properties = kReflexive;
  V3qualifier::SetSanctioning(q, true);
  EXPECT_EQ(q.inheritance, V3qualifier::kNormal);
  EXPECT_EQ(q.properties, V3qualifier::kSanctioning | V3qualifier::kInverse);
  V3qualifier::SetSanctioning(q, false);
  EXPECT_EQ(q.properties, V3qualifier::kInverse);
}

// ---- Against the server ----------------------------------------------------------------

class Links : public ::testing::Test, public delver_test::FreshModel {
 protected:
  void SetUp() override {
    if (!delver_test::ModulesBuilt()) GTEST_SKIP() << "the knowledge modules are not built";
    delver_test::ResetClient();
    Delver::Reset();
    LinkDialogs::Current() = LinkDialogs::Link{};
    LinksWindow::CurrentSearch() = LinksWindow::Search{};
    ASSERT_TRUE(server_.Start());
    ASSERT_NO_FATAL_FAILURE(delver_test::LogInWriter(server_.Host(), true));
    ASSERT_NO_FATAL_FAILURE(CreateFreshModel());
  }
  void TearDown() override {
    delver_test::ResetClient();
    Delver::Reset();
  }

  bool LinkClass(const std::string& name, int32_t properties = 0) {
    V3linkclass::NewLinkClass linkClass;
    linkClass.model = model_.id;
    linkClass.name = name;
    linkClass.properties = properties;
    return V3linkclass::Add(linkClass);
  }
  bool Qualifier(const std::string& name, const std::string& sanctionedBy, int32_t properties) {
    V3qualifier::NewQualifier qualifier;
    qualifier.model = model_.id;
    qualifier.name = name;
    if (!sanctionedBy.empty()) qualifier.sanctionedByName = sanctionedBy;
    qualifier.properties = properties;
    return V3qualifier::Add(qualifier);
  }
  bool AddLink(const std::string& tail, const std::string& linkClass, const std::string& qualifier,
               const std::string& head) {
    LinkDialogs::Link link;
    link.model = model_.id;
    link.tail = Node(tail);
    link.linkClass = Node(linkClass);
    link.qualifier = Node(qualifier);
    link.head = Node(head);
    return LinkDialogs::Add(link);
  }
  Lines Shown(LinksWindow::View& view) {
    Lines lines;
    for (const LinksWindow::Line& line : view.lines) lines.push_back(line.text);
    return lines;
  }

  // A below topNodeClass, B, C and D below A; the link class "likes",
  // sanctioned from A to A by "may", and the qualifier "often" that "may"
  // sanctions.
  void Fresh() {
    Made("A", "topNodeClass");
    for (const char* name : {"B", "C", "D"}) Made(name, "A");
    ASSERT_TRUE(LinkClass("likes"));
    ASSERT_TRUE(Qualifier("may", "", V3qualifier::kSanctioning));
    ASSERT_TRUE(Qualifier("often", "may", 0));
    ASSERT_TRUE(AddLink("A", "likes", "may", "A"));
  }

  delver_test::ServerHome home_;
  delver_test::Server server_;
  delver_test::Alerts alerts_;
};

// Both windows follow the focus node, each refreshed once per change and
// only while visible.
TEST_F(Links, TheWindowsListTheFocusNodesLinksAndSanctions) {
  Fresh();
  ASSERT_TRUE(AddLink("C", "likes", "often", "D"));
  ASSERT_TRUE(AddLink("B", "likes", "often", "C"));
  LinksWindow::View links(Kind::Links), sanctions(Kind::Sanctions);
  Focus("C");
  EXPECT_FALSE(LinksWindow::Refresh(sanctions, false));  // hidden: not refreshed
  EXPECT_TRUE(Basics::IsNilId(sanctions.shown));
  ASSERT_TRUE(LinksWindow::Refresh(links, true));
  EXPECT_EQ(links.title, "Links - C");
  EXPECT_EQ(Shown(links), (Lines{"---incoming---", "B.likes.often.C", "---outgoing---", "C.likes.often.D"}));
  EXPECT_FALSE(links.lines[0].isLink);
  EXPECT_EQ(links.lines[3].link.head.id, Node("D").id);
  EXPECT_FALSE(LinksWindow::Refresh(links, true));  // the same focus node
  ASSERT_TRUE(LinksWindow::Refresh(sanctions, true));
  EXPECT_EQ(sanctions.title, "Sanctions - C");
  EXPECT_EQ(Shown(sanctions), (Lines{"---local---", "---inherited---", "A.likes.may.A"}));
  Focus("A");
  ASSERT_TRUE(LinksWindow::Refresh(sanctions, true));
  EXPECT_EQ(Shown(sanctions), (Lines{"---local---", "A.likes.may.A", "---inherited---"}));
  // A change shown at the next refresh of the same node.
  Focus("C");
  LinksWindow::Refresh(links, true);
  ASSERT_TRUE(AddLink("C", "likes", "often", "B"));
  EXPECT_FALSE(LinksWindow::Refresh(links, true));
  LinksWindow::Invalidate(links);
  ASSERT_TRUE(LinksWindow::Refresh(links, true));
  EXPECT_EQ(Shown(links), (Lines{"---incoming---", "B.likes.often.C", "---outgoing---", "C.likes.often.D",
                                 "C.likes.often.B"}));
  Delver::S().hasFocus = false;
  ASSERT_TRUE(LinksWindow::Refresh(links, true));
  EXPECT_EQ(links.title, "Links");
  EXPECT_TRUE(links.lines.empty());
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
}

// Add link, then change and delete it from the line it is listed as:
// names holding "." are no obstacle, a refused change keeps the former
// link and tells the user, and the next Add link proposes the last link.
TEST_F(Links, LinksAreAddedChangedAndDeleted) {
  Fresh();
  Made("C.1", "A");
  ASSERT_TRUE(LinkClass("likes.much"));
  ASSERT_TRUE(AddLink("A", "likes.much", "may", "A"));
  ASSERT_TRUE(Qualifier("often.x", "may", 0));
  ASSERT_TRUE(Qualifier("rarely", "may", 0));

  LinkDialogs::Link& link = LinkDialogs::Current();
  EXPECT_FALSE(LinkDialogs::OkEnabled(link));
  LinkDialogs::StartAdd(link, model_.id, Node("C.1"));
  LinkDialogs::SetLinkClass(link, Node("likes.much"));
  LinkDialogs::SetQualifier(link, Node("often.x"));
  EXPECT_FALSE(LinkDialogs::OkEnabled(link));
  LinkDialogs::SetHead(link, Node("D"));
  EXPECT_EQ(LinkDialogs::Text(link), "C.1 . likes.much . often.x . D");
  ASSERT_TRUE(LinkDialogs::OkEnabled(link));
  ASSERT_TRUE(LinkDialogs::Add(link));
  // The next Add link: another tail, the rest proposed again.
  LinkDialogs::StartAdd(link, model_.id, Node("B"));
  EXPECT_EQ(LinkDialogs::Text(link), "B . likes.much . often.x . D");
  EXPECT_EQ(link.head.id, Node("D").id);

  LinksWindow::View view(Kind::Links);
  Focus("C.1");
  ASSERT_TRUE(LinksWindow::Refresh(view, true));
  ASSERT_EQ(Shown(view), (Lines{"---incoming---", "---outgoing---", "C.1.likes.much.often.x.D"}));
  const LinksWindow::Link listed = view.lines[2].link;

  // Only the qualifier changed.
  LinkDialogs::Link former;
  LinkDialogs::StartChange(former, model_.id, listed);
  LinkDialogs::Link changed = former;
  EXPECT_EQ(LinkDialogs::ChangeLink(former, changed), LinkDialogs::Change::Unchanged);
  LinkDialogs::SetQualifier(changed, Node("rarely"));
  ASSERT_EQ(LinkDialogs::ChangeLink(former, changed), LinkDialogs::Change::Changed);
  LinksWindow::Invalidate(view);
  LinksWindow::Refresh(view, true);
  ASSERT_EQ(Shown(view), (Lines{"---incoming---", "---outgoing---", "C.1.likes.much.rarely.D"}));
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;

  // A new head the sanction does not allow (only A's subclasses may be
  // liked much; topNodeClass is not one): refused, the user told, the
  // former link still there.
  LinkDialogs::StartChange(former, model_.id, view.lines[2].link);
  changed = former;
  LinkDialogs::SetHead(changed, Node("topNodeClass"));
  EXPECT_EQ(LinkDialogs::ChangeLink(former, changed), LinkDialogs::Change::Failed);
  ASSERT_EQ(alerts_.shown.size(), 1u);
  EXPECT_EQ(alerts_.shown[0].text.rfind("System.changeLink||", 0), 0u) << alerts_.shown[0].text;
  // The message names the link that was refused, not the one kept.
  EXPECT_NE(alerts_.shown[0].text.find("C.1.likes.much.rarely.topNodeClass"), std::string::npos) << alerts_.shown[0].text;
  EXPECT_EQ(alerts_.shown[0].text.find("rarely.D"), std::string::npos) << alerts_.shown[0].text;
  LinksWindow::Invalidate(view);
  LinksWindow::Refresh(view, true);
  EXPECT_EQ(Shown(view), (Lines{"---incoming---", "---outgoing---", "C.1.likes.much.rarely.D"}));

  // Delete; a second delete finds no link and says so.
  ASSERT_TRUE(LinkDialogs::Delete(former));
  LinksWindow::Invalidate(view);
  LinksWindow::Refresh(view, true);
  EXPECT_EQ(Shown(view), (Lines{"---incoming---", "---outgoing---"}));
  EXPECT_FALSE(LinkDialogs::Delete(former));
  ASSERT_EQ(alerts_.shown.size(), 2u);
  EXPECT_EQ(alerts_.shown[1].text.rfind("System.deleteLink||", 0), 0u) << alerts_.shown[1].text;
}

// The kept link class, qualifier and head of another model are looked up
// by name in the model of the next Add link.
TEST_F(Links, AnotherModelsPartsAreSentByName) {
  Fresh();
  LinkDialogs::Link& link = LinkDialogs::Current();
  LinkDialogs::StartAdd(link, model_.id, Node("B"));
  LinkDialogs::SetLinkClass(link, Node("likes"));
  LinkDialogs::SetQualifier(link, Node("often"));
  LinkDialogs::SetHead(link, Node("C"));
  LinkDialogs::StartAdd(link, Ident{model_.id.model + 1, 0}, Node("B"));
  for (const NodeItem* part : {&link.linkClass, &link.qualifier, &link.head}) {
    EXPECT_TRUE(Basics::IsZeroId(part->id)) << part->name;
  }
  EXPECT_EQ(LinkDialogs::Text(link), "B . likes . often . C");
  link.model = model_.id;
  ASSERT_TRUE(LinkDialogs::Add(link));
  Focus("B");
  LinksWindow::View view(Kind::Links);
  LinksWindow::Refresh(view, true);
  EXPECT_EQ(Shown(view), (Lines{"---incoming---", "---outgoing---", "B.likes.often.C"}));
}

// Link classes with their properties as parents, qualifiers with their
// property words (the text begins with a blank).
TEST_F(Links, LinkClassesAndQualifiersAreMade) {
  Made("A", "topNodeClass");
  V3linkclass::NewLinkClass linkClass;
  linkClass.model = model_.id;
  linkClass.name = "hasPart";
  linkClass.inverse = V3linkclass::InverseProposal(linkClass.name);
  linkClass.one = true;
  linkClass.properties = V3linkclass::kTransitive | V3linkclass::kStrictTransitive | V3linkclass::kReflexive |
                         V3linkclass::kAsymmetrical | V3linkclass::kAntiSymmetrical;
  ASSERT_TRUE(V3linkclass::Add(linkClass));
  EXPECT_EQ(Node("hasPart").type, 4);
  EXPECT_EQ(Node("isPartOf").type, 4);
  EXPECT_EQ(Supers("hasPart"), (Lines{"strictTransitiveLinkClass", "reflexiveLinkClass", "aSymmetricalLinkClass"}));
  // Without properties only the class is made, below its base.
  linkClass.name = "likes";
  linkClass.inverse = "";
  linkClass.properties = 0;
  linkClass.baseName = "hasPart";
  linkClass.baseId = Node("hasPart").id;
  ASSERT_TRUE(V3linkclass::Add(linkClass));
  EXPECT_EQ(Supers("likes"), Lines{"hasPart"});
  // A used name: refused and reported, and no parents are changed.
  linkClass.properties = V3linkclass::kSymmetrical;
  EXPECT_FALSE(V3linkclass::Add(linkClass));
  ASSERT_EQ(alerts_.shown.size(), 1u);
  EXPECT_EQ(alerts_.shown[0].text.rfind("System.newLinkClass||", 0), 0u) << alerts_.shown[0].text;
  EXPECT_EQ(Supers("likes"), Lines{"hasPart"});

  ASSERT_TRUE(Qualifier("may", "", V3qualifier::kSanctioning));
  EXPECT_EQ(Node("may").type, 5);
  ASSERT_TRUE(Qualifier("often", "may", V3linkclass::kReflexive | V3linkclass::kTransitive));
  ASSERT_TRUE(Qualifier("seldom", "", V3qualifier::kInverse));
  EXPECT_EQ(Node("often").type, 5);
  EXPECT_EQ(Node("seldom").type, 5);
  EXPECT_FALSE(Qualifier("often", "may", 0));  // a used name
  EXPECT_EQ(alerts_.shown.size(), 2u);
}

// The Connection dialog: its parts follow the model, and finding every
// link of the model asks first.
TEST_F(Links, TheConnectionSearch) {
  Fresh();
  ASSERT_TRUE(AddLink("C", "likes", "often", "D"));
  LinksWindow::Search& search = LinksWindow::CurrentSearch();
  NodeItem c = Node("C");
  LinksWindow::Start(search, model_.id, &c);
  EXPECT_EQ(LinksWindow::Text(search), "C . * . * . C");
  LinksWindow::Ignore(search.head);
  LinksWindow::SetPart(search.linkClass, Node("likes"), LinksWindow::kClassNameSize);
  NodeItem d = Node("D");
  LinksWindow::Start(search, model_.id, &d);  // the same model: kept
  EXPECT_EQ(LinksWindow::Text(search), "C . likes . * . *");
  LinksWindow::Swap(search);
  EXPECT_EQ(LinksWindow::Text(search), "* . likes . * . C");

  NListRec* answer = nullptr;
  ASSERT_TRUE(LinksWindow::Find(search, false, answer));
  NodeQuery::Nodes items;
  NodeQuery::ToNodes(answer, items);
  NList::Dispose(answer);
  EXPECT_EQ(Texts(LinksWindow::Group(items, Kind::Links)), Lines{});  // nothing comes to C
  LinksWindow::Swap(search);
  ASSERT_TRUE(LinksWindow::Find(search, true, answer));
  NodeQuery::ToNodes(answer, items);
  NList::Dispose(answer);
  EXPECT_EQ(Texts(LinksWindow::Group(items, Kind::Links)), Lines{"C.likes.often.D"});
  EXPECT_TRUE(alerts_.shown.empty());

  // Every part any: asked; No sends nothing, Yes finds every link.
  for (LinksWindow::Part* part : {&search.tail, &search.linkClass}) LinksWindow::Ignore(*part);
  EXPECT_FALSE(LinksWindow::Find(search, false, answer));
  EXPECT_EQ(answer, nullptr);
  ASSERT_EQ(alerts_.Texts(), Lines{std::string(LinksWindow::kAllLinksQuestion)});
  alerts_.answers.push_back(platform::BoxAnswer::Yes);
  ASSERT_TRUE(LinksWindow::Find(search, false, answer));
  NodeQuery::ToNodes(answer, items);
  NList::Dispose(answer);
  Lines all = Texts(LinksWindow::Group(items, Kind::Links));
  EXPECT_NE(std::find(all.begin(), all.end(), "C.likes.often.D"), all.end());
  EXPECT_NE(std::find(all.begin(), all.end(), "A.likes.may.A"), all.end());

  // Another model: link class and qualifier any, tail and head the focus.
  LinksWindow::Start(search, Ident{model_.id.model + 1, 0}, &d);
  EXPECT_EQ(LinksWindow::Text(search), "D . * . * . D");
  LinksWindow::Start(search, Ident{model_.id.model + 2, 0}, nullptr);
  EXPECT_EQ(LinksWindow::Text(search), "* . * . * . *");
}

}  // namespace
