// The browser's core against the real server with the knowledge modules
// compiled at build time, over loopback: a model opened in a plain and in
// a secure project, parents and children browsed, expanded and collapsed,
// nodes moved up and down among their siblings (also past an expanded
// neighbour), and a model opened twice that is closed on the server with
// its browser. Skipped where the modules are not built.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/Session.h"
#include "inspector/core/BrowserOpen.h"
#include "inspector/core/Delver.h"
#include "inspector/core/Login.h"
#include "inspector/core/NodeQuery.h"
#include "inspector/core/tests/CoreTestSupport.h"
#include "inspector/core/tests/ServerFixture.h"

namespace {

std::vector<std::string> Names(const V3list::TreeList& list, int32_t first, int32_t last) {
  std::vector<std::string> names;
  for (int32_t i = first; i < last && i < V3list::Count(list); ++i) {
    names.push_back(list.items[static_cast<size_t>(i)].node.name);
  }
  return names;
}

int32_t IndexOf(const V3list::TreeList& list, const std::string& name) {
  for (int32_t i = 0; i < V3list::Count(list); ++i) {
    if (list.items[static_cast<size_t>(i)].node.name == name) return i;
  }
  return -1;
}

class Browse : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!delver_test::ModulesBuilt()) GTEST_SKIP() << "the knowledge modules are not built";
    delver_test::ResetClient();
    Delver::Reset();
    BrowserOpen::Reset();
    ASSERT_TRUE(server_.Start());
  }
  void TearDown() override {
    BrowserOpen::Reset();
    delver_test::ResetClient();
    Delver::Reset();
  }
  bool LogIn(const std::string& user, const std::string& project) {
    return Login::Run("Delver", {"srv:" + server_.Host(), "usr:" + user, "prj:" + project},
                      [](Login::LoginDialog&) { return false; });
  }
  BrowserRec* OpenDemo() {
    NodeQuery::ModelRef model;
    if (!NodeQuery::OpenModel("Demo.vdb", model)) {
      ADD_FAILURE() << "openModel: " << (alerts_.shown.empty() ? std::string() : alerts_.shown.back().text);
      return nullptr;
    }
    return BrowserOpen::Open(model);
  }
  std::vector<std::string> ChildrenOnServer(BrowserRec* b, const std::string& name) {
    Delver::NodeItem node;
    node.id = Basics::kNilId;
    node.name = name;
    NodeQuery::Nodes nodes;
    std::vector<std::string> names;
    if (!NodeQuery::FindNode(b->model, name, node) || !NodeQuery::Children(b->model, node, Basics::kNilId, nodes)) {
      return {"failed"};
    }
    for (const auto& n : nodes) names.push_back(n.name);
    return names;
  }

  delver_test::ServerHome home_;
  delver_test::Server server_;
  delver_test::Alerts alerts_;
};

TEST_F(Browse, OpenBrowseExpandCollapseAndMove) {
  ASSERT_TRUE(LogIn("writer", "Open"));
  BrowserRec* b = OpenDemo();
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->hasRoot);
  EXPECT_EQ(b->root.name, "topNode");
  EXPECT_EQ(b->list.items[static_cast<size_t>(b->list.centre)].node.name, "topNode");
  EXPECT_EQ(V3list::CheckInvariant(b->list), "");

  // Animal: its parent above, its children below in link-list order.
  Delver::NodeItem animal;
  animal.id = Basics::kNilId;
  animal.name = "Animal";
  ASSERT_TRUE(V3browser::ShowNode(*b, animal, false));
  V3list::TreeList& list = b->list;
  EXPECT_EQ(Names(list, 0, V3list::Count(list)), (std::vector<std::string>{"topNodeClass", "Animal", "Mammal", "Bird"}));
  EXPECT_EQ(list.centre, 1);
  EXPECT_EQ(list.items[0].flags & V3list::kParentSide, V3list::kParentSide);

  // Mammal expanded: Dog and Cat, which have no children (4); collapsed.
  list.selected = IndexOf(list, "Mammal");
  ASSERT_TRUE(V3list::ExpandOne(list));
  EXPECT_EQ(Names(list, 2, 6), (std::vector<std::string>{"Mammal", "Dog", "Cat", "Bird"}));
  EXPECT_EQ(list.items[3].flags & V3list::kNothing, V3list::kNothing);
  // Bird up past the expanded Mammal: the successor is Mammal, not Cat.
  list.selected = IndexOf(list, "Bird");
  ASSERT_TRUE(V3list::MoveUp(list));
  EXPECT_EQ(ChildrenOnServer(b, "Animal"), (std::vector<std::string>{"Bird", "Mammal"}));
  EXPECT_EQ(Names(list, 2, V3list::Count(list)), (std::vector<std::string>{"Bird", "Mammal"}));
  EXPECT_EQ(list.items[static_cast<size_t>(list.selected)].node.name, "Bird");
  // Bird down again: the last place (nil successor).
  ASSERT_TRUE(V3list::MoveDown(list));
  EXPECT_EQ(ChildrenOnServer(b, "Animal"), (std::vector<std::string>{"Mammal", "Bird"}));
  // Inside an expansion: Cat up before Dog, under Mammal.
  list.selected = IndexOf(list, "Mammal");
  ASSERT_TRUE(V3list::ExpandOne(list));
  list.selected = IndexOf(list, "Cat");
  ASSERT_TRUE(V3list::MoveUp(list));
  EXPECT_EQ(ChildrenOnServer(b, "Mammal"), (std::vector<std::string>{"Cat", "Dog"}));
  EXPECT_EQ(Names(list, 2, 6), (std::vector<std::string>{"Mammal", "Cat", "Dog", "Bird"}));
  list.selected = IndexOf(list, "Mammal");
  ASSERT_TRUE(V3list::Collapse(list));
  EXPECT_EQ(Names(list, 0, V3list::Count(list)), (std::vector<std::string>{"topNodeClass", "Animal", "Mammal", "Bird"}));
  // Parents upward: Animal's parent expanded above it.
  list.selected = 0;
  ASSERT_TRUE(V3list::ExpandOne(list));
  EXPECT_EQ(list.items[0].node.name, "topNode");
  EXPECT_EQ(V3list::CheckInvariant(list), "");
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
}

TEST_F(Browse, ASecureProjectBrowsesOverTheEncryptedSession) {
  home_.WriteClientKey();
  ASSERT_TRUE(LogIn("keyed", "Vault"));
  ASSERT_TRUE(Connection::Current()->session->encrypted);
  BrowserRec* b = OpenDemo();
  ASSERT_NE(b, nullptr);
  Delver::NodeItem mammal;
  mammal.id = Basics::kNilId;
  mammal.name = "Mammal";
  ASSERT_TRUE(V3browser::ShowNode(*b, mammal, false));
  EXPECT_EQ(Names(b->list, 0, V3list::Count(b->list)), (std::vector<std::string>{"Animal", "Mammal", "Dog", "Cat"}));
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
}

// Rename: the name dialog gets the current name; changeNode makes the new
// one, which the item shows and the server finds.
TEST_F(Browse, RenameTheSelectedNode) {
  ASSERT_TRUE(LogIn("writer", "Open"));
  BrowserRec* b = OpenDemo();
  ASSERT_NE(b, nullptr);
  Delver::NodeItem animal;
  animal.id = Basics::kNilId;
  animal.name = "Animal";
  ASSERT_TRUE(V3browser::ShowNode(*b, animal, false));
  b->list.selected = IndexOf(b->list, "Bird");
  std::string offered;
  ASSERT_TRUE(V3browser::Rename(*b, [&offered](std::string_view title, std::string& name) {
    EXPECT_EQ(title, "Change...");
    offered = name;
    name = "Fowl";
    return true;
  }));
  EXPECT_EQ(offered, "Bird");
  EXPECT_EQ(b->list.items[static_cast<size_t>(b->list.selected)].node.name, "Fowl");
  EXPECT_EQ(ChildrenOnServer(b, "Animal"), (std::vector<std::string>{"Mammal", "Fowl"}));
  // Cancelled: nothing sent, nothing changed.
  EXPECT_FALSE(V3browser::Rename(*b, [](std::string_view, std::string&) { return false; }));
  EXPECT_EQ(b->list.items[static_cast<size_t>(b->list.selected)].node.name, "Fowl");
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
}

// From top: the path from the root down to the focus node expanded item
// by item; a link class as hierarchy: parents are heads, children tails.
TEST_F(Browse, FromTopAndAnotherHierarchy) {
  ASSERT_TRUE(LogIn("writer", "Open"));
  BrowserRec* b = OpenDemo();
  ASSERT_NE(b, nullptr);
  Delver::NodeItem dog;
  dog.id = Basics::kNilId;
  dog.name = "Dog";
  ASSERT_TRUE(V3browser::ShowNode(*b, dog, false));
  ASSERT_TRUE(V3browser::FromTop(*b));
  V3list::TreeList& list = b->list;
  EXPECT_EQ(list.items[static_cast<size_t>(list.centre)].node.name, "topNode");
  ASSERT_GE(list.selected, 0);
  EXPECT_EQ(list.items[static_cast<size_t>(list.selected)].node.name, "Dog");
  EXPECT_EQ(list.items[static_cast<size_t>(list.selected)].level, 3);  // topNodeClass, Animal, Mammal above
  EXPECT_EQ(Delver::S().focus.name, "Dog");
  EXPECT_EQ(V3list::CheckInvariant(list), "");

  Delver::NodeItem eats, cat;
  ASSERT_TRUE(NodeQuery::FindNode(b->model, "eats", eats));
  ASSERT_TRUE(NodeQuery::FindNode(b->model, "Cat", cat));
  list.selected = -1;
  ASSERT_TRUE(V3browser::ShowNode(*b, cat, false));
  V3browser::SetHierarchy(*b, eats);
  EXPECT_FALSE(b->list.source.defaultHierarchy);
  EXPECT_EQ(Names(list, 0, V3list::Count(list)), (std::vector<std::string>{"Sparrow", "Cat"}));
  Delver::NodeItem isSubclassOf;
  isSubclassOf.name = "isSubclassOf";
  isSubclassOf.id = Ident{1, 19};
  V3browser::SetHierarchy(*b, isSubclassOf);
  EXPECT_TRUE(b->list.source.defaultHierarchy);
  EXPECT_EQ(Names(list, 0, V3list::Count(list)), (std::vector<std::string>{"Mammal", "Cat"}));
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
}

// Opened twice (two openModel requests): the browser gives the second use
// back, so the model is closed with it and can then be deleted.
TEST_F(Browse, AModelOpenedTwiceClosesWithItsBrowser) {
  ASSERT_TRUE(LogIn("writer", "Open"));
  BrowserRec* first = OpenDemo();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(OpenDemo(), first);
  BrowserOpen::Close(first);
  NodeQuery::Nodes answer;
  EXPECT_TRUE(NodeQuery::Run("", "deleteModel", {NodeQuery::TextParam("Demo.vdb")}, &answer));
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
}

}  // namespace
