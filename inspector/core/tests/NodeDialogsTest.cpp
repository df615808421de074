// The node dialogs' logic against the real server with the knowledge
// modules compiled at build time, the dialogs answered from a script: the
// select dialog searching the model (silent about names that are not
// there, and the reporting flag given back on every path), choosing from
// a given list with the path to the found node expanded, the parents of
// the chosen node, the list's keys; matching tokens; new nodes made one
// after another and a node renamed. Skipped where the modules are not
// built.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "inspector/core/Delver.h"
#include "inspector/core/Login.h"
#include "inspector/core/NameDialog.h"
#include "inspector/core/NodeEdit.h"
#include "inspector/core/NodeMove.h"
#include "inspector/core/NodeSearch.h"
#include "inspector/core/TokensDialog.h"
#include "inspector/core/tests/CoreTestSupport.h"
#include "inspector/core/tests/ServerFixture.h"

namespace {

using Names = std::vector<std::string>;

Names ItemNames(const NodeSearch::Select& s) {
  Names names;
  for (const V3list::Item& item : s.items) names.push_back(std::string(static_cast<size_t>(item.level), '.') + item.node.name);
  return names;
}

class NodeDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!delver_test::ModulesBuilt()) GTEST_SKIP() << "the knowledge modules are not built";
    delver_test::ResetClient();
    Delver::Reset();
    ASSERT_TRUE(server_.Start());
    ASSERT_TRUE(Login::Run("Delver", {"srv:" + server_.Host(), "usr:writer", "prj:Open"},
                           [](Login::LoginDialog&) { return false; }));
    ASSERT_TRUE(NodeQuery::OpenModel("Demo.vdb", model_));
    NameDialog::Install([this](std::string& text, std::string_view title) {
      asked_.push_back(std::string(title) + ":" + text);
      if (names_.empty()) return false;
      text = names_.front();
      names_.pop_front();
      return true;
    });
  }
  void TearDown() override {
    NameDialog::Install({});
    TokensDialog::Install({});
    NodeSearch::InstallRunner({});
    NodeSearch::InstallFoundPicker({});
    delver_test::ResetClient();
    Delver::Reset();
  }

  Delver::NodeItem Node(const std::string& name) {
    Delver::NodeItem node;
    EXPECT_TRUE(NodeMove::FindNode(model_, "NODE", name, "INTERNAL", node)) << name;
    return node;
  }
  Names Children(const std::string& name) {
    NodeQuery::Nodes nodes;
    Names names;
    if (!NodeQuery::Children(model_, Node(name), Basics::kNilId, nodes)) return {"failed"};
    for (const auto& n : nodes) names.push_back(n.name);
    return names;
  }
  NodeSearch::Select Searching(const std::string& className, const std::string& proposal) {
    NodeSearch::Select s;
    s.model = model_;
    s.className = className;
    s.proposal = proposal;
    return s;
  }

  delver_test::ServerHome home_;
  delver_test::Server server_;
  delver_test::Alerts alerts_;
  NodeQuery::ModelRef model_;
  std::deque<std::string> names_;  // the name dialog's answers, then Cancel
  Names asked_;                    // title ":" text of each question
};

// Search: "*" does not search at first; a pattern lists its nodes, the
// first chosen; nothing found is silent, disables "Ok" and makes "&Search"
// the default; the flag for -150 is back afterwards, so a later -150
// outside a search is reported.
TEST_F(NodeDialogs, SearchingTheModel) {
  NodeSearch::Select s = Searching("NODE", "*");
  NodeSearch::Start(s);
  EXPECT_TRUE(s.items.empty());
  EXPECT_FALSE(s.okEnabled);
  EXPECT_EQ(s.edit, "*");
  EXPECT_TRUE(s.supersShown);

  s.edit = "*mal";
  ASSERT_TRUE(NodeSearch::Search(s));
  EXPECT_EQ(ItemNames(s), (Names{"Animal", "Mammal"}));
  EXPECT_TRUE(s.hasChosen);
  EXPECT_EQ(s.chosen.name, "Animal");
  EXPECT_EQ(s.selected, 0);
  EXPECT_TRUE(s.okEnabled);
  EXPECT_EQ(s.focus, NodeSearch::kList);
  EXPECT_EQ(s.defaultButton, NodeSearch::kOk);
  EXPECT_EQ(s.items[0].flags, V3list::kChildSide);

  s.edit = "Zebra*";
  EXPECT_FALSE(NodeSearch::Search(s));
  EXPECT_TRUE(s.items.empty());
  EXPECT_FALSE(s.hasChosen);
  EXPECT_FALSE(s.okEnabled);
  EXPECT_EQ(s.focus, NodeSearch::kEdit);
  EXPECT_TRUE(s.selectEdit);
  EXPECT_EQ(s.defaultButton, NodeSearch::kSearch);
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
  EXPECT_TRUE(Basics::State().reportNotFound);
  EXPECT_EQ(Basics::State().code, 0);

  // An empty text sends nothing and changes nothing.
  s.edit = "";
  EXPECT_FALSE(NodeSearch::Search(s));
  EXPECT_EQ(s.defaultButton, NodeSearch::kSearch);

  // A proposal is searched at once; link classes by their kind word.
  NodeSearch::Select links = Searching("LINKCLASS", "eats");
  NodeSearch::Start(links);
  EXPECT_EQ(ItemNames(links), Names{"eats"});
  EXPECT_EQ(links.chosen.type, Task::kLinkClass);
  EXPECT_EQ(NodeSearch::Caption("LINKCLASS", ""), "Select linkclass...");
  EXPECT_EQ(NodeSearch::Caption("NODECLASS", ""), "Select node...");
  EXPECT_EQ(NodeSearch::Caption("QUALIFIER", "Qualifier..."), "Qualifier...");

  // Outside a search a name that is not there is reported.
  Delver::NodeItem none;
  EXPECT_FALSE(NodeQuery::FindNode(model_, "Zebra", none));
  ASSERT_EQ(alerts_.shown.size(), 1u);
  EXPECT_NE(alerts_.shown[0].text.find("findNode"), std::string::npos) << alerts_.shown[0].text;
}

// Every other failure of a search is reported, and the flag comes back
// as it was: on when it was on, off when a caller had it off.
TEST_F(NodeDialogs, OtherErrorsAreReportedAndTheFlagComesBack) {
  NodeSearch::Select s = Searching("NODE", "");
  s.model.id = Ident{0x7777, 0};  // no such model
  s.edit = "Dog";
  EXPECT_FALSE(NodeSearch::Search(s));
  EXPECT_EQ(alerts_.shown.size(), 1u);
  EXPECT_TRUE(Basics::State().reportNotFound);
  EXPECT_FALSE(s.okEnabled);

  Basics::ClearError();
  Basics::State().reportNotFound = false;
  NodeSearch::Select t = Searching("NODE", "Zebra");
  NodeSearch::Start(t);
  EXPECT_FALSE(t.hasChosen);
  EXPECT_FALSE(Basics::State().reportNotFound);
  EXPECT_EQ(alerts_.shown.size(), 1u);
  Basics::State().reportNotFound = true;
}

// The list: a letter typed goes into the edit and prepares a new search;
// "+" lists the children of the selected item, "-" takes them away; a
// click in the box toggles; selecting an item chooses it. Su&pers lists
// the parents of the chosen node.
TEST_F(NodeDialogs, TheListItsKeysAndSupers) {
  NodeSearch::Select s = Searching("NODE", "Mammal");
  NodeSearch::Start(s);
  ASSERT_EQ(ItemNames(s), Names{"Mammal"});
  NodeSearch::TypedInList(s, '+');
  EXPECT_EQ(ItemNames(s), (Names{"Mammal", ".Dog", ".Cat"}));
  EXPECT_NE(s.items[0].flags & V3list::kExpanded, 0);
  EXPECT_EQ(s.items[1].lineMask, 1u);
  EXPECT_NE(s.items[2].flags & V3list::kLast, 0);
  NodeSearch::SelectItem(s, 2);
  EXPECT_EQ(s.chosen.name, "Cat");
  EXPECT_EQ(s.edit, "Cat");
  // Collapsing takes the selected child away: its parent is chosen.
  EXPECT_FALSE(NodeSearch::ClickAt(s, 0, 20));  // beside the box
  ASSERT_TRUE(NodeSearch::ClickAt(s, 0, 5));
  EXPECT_EQ(ItemNames(s), Names{"Mammal"});
  EXPECT_EQ(s.chosen.name, "Mammal");
  NodeSearch::TypedInList(s, '+');
  NodeSearch::TypedInList(s, '-');
  EXPECT_EQ(ItemNames(s), Names{"Mammal"});

  NodeSearch::TypedInList(s, 'b');
  NodeSearch::TypedInList(s, '\b');  // a backspace is no character for the edit
  EXPECT_EQ(s.edit, "b");
  EXPECT_EQ(s.defaultButton, NodeSearch::kSearch);
  s.defaultButton = NodeSearch::kOk;
  NodeSearch::EditFocused(s);
  EXPECT_EQ(s.defaultButton, NodeSearch::kSearch);

  NodeSearch::SelectItem(s, 0);
  ASSERT_TRUE(NodeSearch::Supers(s));
  EXPECT_EQ(ItemNames(s), Names{"Animal"});
  EXPECT_EQ(s.chosen.name, "Animal");
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
}

// Over a given list: no Su&pers, the first node chosen; a search finds
// below the given nodes, one found is shown where it stands (the path
// expanded), several are offered in the "Found" dialog first.
TEST_F(NodeDialogs, ChoosingBelowAGivenList) {
  NodeSearch::Select s;
  s.model = model_;
  s.overList = true;
  s.given = {Node("Bird"), Node("Animal")};
  s.proposal = "Sp";
  NodeSearch::Start(s);
  EXPECT_FALSE(s.supersShown);
  EXPECT_EQ(s.edit, "Sp");
  EXPECT_EQ(ItemNames(s), (Names{"Bird", "Animal"}));
  EXPECT_EQ(s.chosen.name, "Bird");
  EXPECT_TRUE(s.okEnabled);

  // One found: no question; the path from the first given node that has
  // one (Bird) is expanded.
  s.edit = "Sparrow";
  ASSERT_TRUE(NodeSearch::Search(s));
  EXPECT_EQ(ItemNames(s), (Names{"Bird", ".Sparrow", ".Penguin", "Animal"}));
  EXPECT_EQ(s.selected, 1);
  EXPECT_EQ(s.chosen.name, "Sparrow");
  EXPECT_NE(s.items[1].flags & V3list::kNothing, 0);  // no subclasses
  EXPECT_EQ(s.items[1].lineMask, 1u);
  EXPECT_EQ(s.defaultButton, NodeSearch::kOk);

  // Several: the user picks Cat, two levels below Animal.
  Names offered;
  NodeSearch::InstallFoundPicker(
      [&offered](const NodeQuery::Nodes& found, std::string_view title, Delver::NodeItem& picked) {
        offered.push_back(std::string(title));
        for (const auto& n : found) {
          offered.push_back(n.name);
          if (n.name == "Cat") picked = n;
        }
        return true;
      });
  s.edit = "?a*";
  ASSERT_TRUE(NodeSearch::Search(s));
  EXPECT_EQ(offered, (Names{"Found", "Cat", "Mammal"}));
  EXPECT_EQ(s.chosen.name, "Cat");
  EXPECT_EQ(ItemNames(s), (Names{"Bird", ".Sparrow", ".Penguin", "Animal", ".Mammal", "..Dog", "..Cat", ".Bird"}));
  EXPECT_EQ(s.selected, 6);

  // Nothing found below them: silent, "Ok" disabled.
  s.edit = "Zebra";
  EXPECT_FALSE(NodeSearch::Search(s));
  EXPECT_FALSE(s.okEnabled);
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
  EXPECT_TRUE(Basics::State().reportNotFound);
}

// The three ways in through the runner: the caption, the proposal, the
// list; nothing is chosen without a runner or when it is cancelled.
TEST_F(NodeDialogs, TheDialogsThroughTheRunner) {
  Delver::NodeItem node;
  EXPECT_FALSE(NodeSearch::SelectNode(node, "Dog", "NODE", model_));
  Names seen;
  NodeSearch::InstallRunner([&seen](NodeSearch::Select& s) {
    NodeSearch::Start(s);
    seen.push_back(s.caption + " " + s.edit + " " + std::to_string(s.items.size()));
    return s.hasChosen;
  });
  ASSERT_TRUE(NodeSearch::SelectNode(node, "Dog", "NODE", model_));
  EXPECT_EQ(node.name, "Dog");
  ASSERT_TRUE(NodeSearch::SelectFromList(node, {Node("Cat"), Node("Bird")}, "x", "Pick...", model_));
  EXPECT_EQ(node.name, "Cat");
  Delver::NodeItem named;
  named.id = Basics::kZeroId;
  named.name = "Sparrow";
  ASSERT_TRUE(NodeSearch::SelectByName(node, named, model_));
  EXPECT_EQ(node.name, "Sparrow");
  EXPECT_NE(node.id, Basics::kZeroId);
  EXPECT_EQ(seen, (Names{"Select node... Dog 1", "Pick... x 2", "Sparrow... Sparrow 1"}));
  EXPECT_FALSE(NodeSearch::SelectNode(node, "*", "NODE", model_));

  // NodeMove.FindNode: exact name in a name space; an empty name is no
  // question.
  EXPECT_EQ(Node("Penguin").name, "Penguin");
  EXPECT_FALSE(NodeMove::FindNode(model_, "NODE", "", "INTERNAL", node));
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
}

// Tokens: each name once; the selected entries joined with a blank; none
// selected, no answer or no dialog: the text stays.
TEST_F(NodeDialogs, MatchingTokens) {
  EXPECT_EQ(TokensDialog::Join({"Cat", "Dog", "Bird", "Sparrow"}, {0, 2, 3, 9}), "Cat Bird Sparrow");
  NodeQuery::Nodes doubled{Node("Cat"), Node("Dog"), Node("Cat")};
  EXPECT_EQ(TokensDialog::DistinctNames(doubled), (Names{"Cat", "Dog"}));

  std::string text = "ca spar";
  EXPECT_FALSE(TokensDialog::Match(text, model_));  // no dialog installed
  Names offered;
  std::vector<size_t> pick{0, 1};
  TokensDialog::Install([&](const Names& names, std::vector<size_t>& selected) {
    offered = names;
    selected = pick;
    return true;
  });
  ASSERT_TRUE(TokensDialog::Match(text, model_));
  EXPECT_EQ(offered, (Names{"Cat", "Sparrow"}));
  EXPECT_EQ(text, "Cat Sparrow");

  text = "zebra";
  EXPECT_FALSE(TokensDialog::Match(text, model_));
  EXPECT_EQ(text, "zebra");
  pick.clear();
  text = "dog";
  EXPECT_FALSE(TokensDialog::Match(text, model_));
  EXPECT_EQ(text, "dog");

  // From the select dialog: the choice goes into the edit, the focus to
  // "&Search".
  pick = {0, 1};
  NodeSearch::Select s = Searching("NODE", "*");
  NodeSearch::Start(s);
  s.edit = "ca spar";
  ASSERT_TRUE(NodeSearch::Match(s));
  EXPECT_EQ(s.edit, "Cat Sparrow");
  EXPECT_EQ(s.focus, NodeSearch::kSearch);
  EXPECT_TRUE(alerts_.shown.empty()) << alerts_.shown.front().text;
}

// New...: names until an empty one or Cancel, each a new node; a refused
// name is reported and asked again; the nodes made before stay. Rename:
// the current name offered under "Change...", the new one on the server.
TEST_F(NodeDialogs, NewNodesAndRename) {
  int made = 0;
  names_ = {"Fish", "Reptile", ""};
  ASSERT_TRUE(NodeEdit::NewNodes(model_, Node("Animal"), &made));
  EXPECT_EQ(made, 2);
  EXPECT_EQ(asked_, (Names{"New...:", "New...:", "New...:"}));
  EXPECT_EQ(Children("Animal"), (Names{"Mammal", "Bird", "Fish", "Reptile"}));

  names_ = {"Dog", "Eel"};  // Dog is taken, then Cancel
  ASSERT_TRUE(NodeEdit::NewNodes(model_, Node("Fish"), &made));
  EXPECT_EQ(made, 1);
  ASSERT_EQ(alerts_.shown.size(), 1u);
  EXPECT_NE(alerts_.shown[0].text.find("System.newNode"), std::string::npos) << alerts_.shown[0].text;
  EXPECT_EQ(Children("Fish"), Names{"Eel"});
  EXPECT_FALSE(NodeEdit::NewNodes(model_, Node("Fish"), &made));  // cancelled at once
  EXPECT_EQ(made, 0);

  asked_.clear();
  Delver::NodeItem fish = Node("Fish");
  names_ = {"Shark"};
  ASSERT_TRUE(NodeEdit::Rename(model_, fish));
  EXPECT_EQ(fish.name, "Shark");
  EXPECT_EQ(asked_, Names{"Change...:Fish"});
  EXPECT_EQ(Node("Shark").id, fish.id);
  // Cancel and an emptied name change nothing.
  EXPECT_FALSE(NodeEdit::Rename(model_, fish));
  names_ = {""};
  EXPECT_FALSE(NodeEdit::Rename(model_, fish));
  EXPECT_EQ(Node("Shark").id, fish.id);
  EXPECT_EQ(fish.name, "Shark");
  EXPECT_EQ(alerts_.shown.size(), 1u);
}

}  // namespace
