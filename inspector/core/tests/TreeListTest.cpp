// The browser's tree list on a small hierarchy held in the test: set
// centre, duplicates and their arrows, expand, collapse (only the
// contiguous deeper run), branch expansion with Stop, Move up and Move
// down on true siblings (an expanded neighbour between them, an expanded
// selected item), retract, the box hit test, Copy List and the text drawn
// for names written as XML.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "inspector/core/V3list.h"

namespace {

using Delver::NodeItem;
using V3list::Item;
using V3list::TreeList;

// A hierarchy: each node's parents and children in link-list order.
class Hierarchy {
 public:
  void Link(const std::string& child, const std::string& parent) {
    Add(child);
    Add(parent);
    children_[parent].push_back(child);
    parents_[child].push_back(parent);
  }
  void Add(const std::string& name) {
    if (ids_.count(name) == 0) ids_[name] = static_cast<int32_t>(ids_.size()) + 1;
  }
  NodeItem Node(const std::string& name) const {
    NodeItem node;
    node.id = Ident{1, ids_.at(name)};
    node.name = name;
    if (!Has(children_, name)) node.flags |= Delver::kNoChildren;
    if (!Has(parents_, name)) node.flags |= Delver::kNoParents;
    return node;
  }
  const std::vector<std::string>& Children(const std::string& name) { return children_[name]; }

  // Every request is recorded as text.
  std::vector<std::string> log;

  void Install(TreeList& list) {
    list.source.parents = [this](const NodeItem& node, V3list::Nodes& nodes) {
      return Answer(parents_, node, nodes);
    };
    list.source.children = [this](const NodeItem& node, V3list::Nodes& nodes) {
      return Answer(children_, node, nodes);
    };
    list.source.moveBefore = [this](const NodeItem& node, const NodeItem* successor, const NodeItem& parent) {
      log.push_back("moveBefore " + node.name + " " + (successor ? successor->name : "nil") + " " + parent.name);
      auto& list = children_[parent.name];
      auto it = std::find(list.begin(), list.end(), node.name);
      if (it == list.end()) return false;
      list.erase(it);
      auto at = successor ? std::find(list.begin(), list.end(), successor->name) : list.end();
      list.insert(at, node.name);
      return true;
    };
    list.source.retract = [this](const NodeItem& node) {
      log.push_back("retract " + node.name);
      for (const std::string& parent : parents_[node.name]) {
        auto& list = children_[parent];
        list.erase(std::remove(list.begin(), list.end(), node.name), list.end());
      }
      parents_.erase(node.name);
      return true;
    };
    list.source.topNode = [this](NodeItem& top) {
      top = Node("topNode");
      return true;
    };
  }

 private:
  using Table = std::map<std::string, std::vector<std::string>>;
  static bool Has(const Table& table, const std::string& name) {
    auto it = table.find(name);
    return it != table.end() && !it->second.empty();
  }
  bool Answer(Table& table, const NodeItem& node, V3list::Nodes& nodes) {
    nodes.clear();
    for (const std::string& name : table[node.name]) nodes.push_back(Node(name));
    return true;
  }
  std::map<std::string, int32_t> ids_;
  Table parents_, children_;
};

// The list as "level name flags" lines, the centre marked with '*'.
std::vector<std::string> Lines(const TreeList& list) {
  std::vector<std::string> lines;
  for (int32_t i = 0; i < V3list::Count(list); ++i) {
    const Item& item = list.items[static_cast<size_t>(i)];
    char flags[8];
    std::snprintf(flags, sizeof flags, "%X", item.flags);
    lines.push_back(std::string(i == list.centre ? "*" : "") + std::to_string(item.level) + " " + item.node.name +
                    " " + flags);
  }
  return lines;
}

int32_t IndexOf(const TreeList& list, const std::string& name, int32_t from = 0) {
  for (int32_t i = from; i < V3list::Count(list); ++i) {
    if (list.items[static_cast<size_t>(i)].node.name == name) return i;
  }
  return -1;
}

class TreeListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // topNode
    //   Animal (parents of Dog: Animal, Pet)
    //     Dog -> Puppy, Hound
    //     Cat -> Kitten
    //     Bird
    //   Pet
    //     Dog
    for (auto [child, parent] : std::vector<std::pair<std::string, std::string>>{
             {"Animal", "topNode"}, {"Pet", "topNode"}, {"Dog", "Animal"}, {"Cat", "Animal"},
             {"Bird", "Animal"}, {"Dog", "Pet"}, {"Puppy", "Dog"}, {"Hound", "Dog"}, {"Kitten", "Cat"}}) {
      h.Link(child, parent);
    }
    h.Install(list);
  }
  void Select(const std::string& name) {
    list.selected = IndexOf(list, name);
    ASSERT_GE(list.selected, 0) << name;
  }
  void ExpectValid() { EXPECT_EQ(V3list::CheckInvariant(list), ""); }

  Hierarchy h;
  TreeList list;
};

TEST_F(TreeListTest, SetCentreListsParentsAboveAndChildrenBelow) {
  V3list::SetCentre(list, h.Node("Dog"));
  // The first parent stands on top and is the last of its level; a child
  // without children cannot be expanded (4); the last child is marked.
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"0 Animal 28", "0 Pet 8", "*0 Dog 0", "0 Puppy 14",
                                                   "0 Hound 34"}));
  EXPECT_EQ(list.selected, list.centre);
  ExpectValid();
  V3list::SetCentre(list, h.Node("topNode"));
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"*0 topNode 0", "0 Animal 10", "0 Pet 30"}));
}

TEST_F(TreeListTest, ExpandOneListsOneLevelAndMarksTheOtherOccurrence) {
  V3list::SetCentre(list, h.Node("topNode"));
  Select("Animal");
  ASSERT_TRUE(V3list::ExpandOne(list));
  Select("Pet");
  ASSERT_TRUE(V3list::ExpandOne(list));
  // Dog under Pet is the second occurrence: marked 2 with the arrow up,
  // and it cannot be expanded there.
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"*0 topNode 0", "0 Animal 11", "1 Dog 10", "1 Cat 10",
                                                   "1 Bird 34", "0 Pet 31", "1 Dog 72"}));
  list.selected = 6;
  EXPECT_FALSE(V3list::ExpandOne(list));
  // The line masks: a line continues at level 1 under each listing.
  EXPECT_EQ(list.items[2].lineMask, 1u);
  ExpectValid();
  // The first occurrence, expanded later, points down to nothing: it was
  // first; the second keeps its arrow.
  list.selected = 2;
  ASSERT_TRUE(V3list::ExpandOne(list));
  EXPECT_EQ(Lines(list)[3], "2 Puppy 14");
  ExpectValid();
}

TEST_F(TreeListTest, CollapseRemovesOnlyTheContiguousDeeperRun) {
  V3list::SetCentre(list, h.Node("Puppy"));  // parent Dog above
  Select("Dog");
  ASSERT_TRUE(V3list::ExpandOne(list));  // Animal, Pet above Dog
  Select("Animal");
  ASSERT_TRUE(V3list::ExpandOne(list));  // topNode above Animal
  EXPECT_EQ(list.centre, 4);
  Select("Dog");
  ASSERT_TRUE(V3list::Collapse(list));
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"0 Dog 28", "*0 Puppy 0"}));
  EXPECT_EQ(list.centre, 1);
  EXPECT_EQ(list.selected, 0);
  ExpectValid();

  // Child side: collapsing Animal's listing leaves Pet's alone.
  V3list::SetCentre(list, h.Node("topNode"));
  Select("Animal");
  V3list::ExpandOne(list);
  Select("Pet");
  V3list::ExpandOne(list);
  Select("Animal");
  ASSERT_TRUE(V3list::Collapse(list));
  // (Dog under Pet keeps its mark: marks are made when items are listed.)
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"*0 topNode 0", "0 Animal 10", "0 Pet 31", "1 Dog 72"}));
  EXPECT_FALSE(V3list::Collapse(list));  // no longer expanded
  ExpectValid();
}

TEST_F(TreeListTest, ExpandBranchVisitsEveryDeeperItemAndStops) {
  V3list::SetCentre(list, h.Node("topNode"));
  Select("Animal");
  int steps = 0;
  list.progress.step = [&steps] { return ++steps < 100; };
  ASSERT_TRUE(V3list::ExpandBranch(list));
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"*0 topNode 0", "0 Animal 11", "1 Dog 11", "2 Puppy 14",
                                                   "2 Hound 34", "1 Cat 11", "2 Kitten 34", "1 Bird 34",
                                                   "0 Pet 30"}));
  ExpectValid();
  // Stop after the first item: only Animal itself was expanded.
  V3list::SetCentre(list, h.Node("topNode"));
  Select("Animal");
  list.progress.step = [] { return false; };
  V3list::ExpandBranch(list);
  EXPECT_EQ(V3list::Count(list), 6);
  // Upwards on the parent side.
  list.progress.step = nullptr;
  V3list::SetCentre(list, h.Node("Kitten"));
  Select("Cat");
  V3list::ExpandBranch(list);
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"2 topNode 2C", "1 Animal 29", "0 Cat 29", "*0 Kitten 0"}));
  ExpectValid();
}

TEST_F(TreeListTest, LongChildListingsReportProgress) {
  for (int i = 0; i < 31; ++i) h.Link("Breed" + std::to_string(i), "Dog");
  size_t begun = 0;
  int steps = 0;
  list.progress.begin = [&begun](size_t n) { begun = n; };
  list.progress.step = [&steps] { return ++steps > 0; };
  V3list::SetCentre(list, h.Node("Cat"));
  EXPECT_EQ(begun, 0u);  // one child: no progress
  V3list::SetCentre(list, h.Node("Dog"));
  EXPECT_EQ(begun, 33u);
  EXPECT_EQ(steps, 33);
}

// Move up and Move down send the true sibling as successor, whatever is
// expanded around the selected item.
TEST_F(TreeListTest, MovesTakeTheTrueSiblingsAsSuccessors) {
  V3list::SetCentre(list, h.Node("Animal"));  // Dog, Cat, Bird
  Select("Cat");
  ASSERT_TRUE(V3list::ExpandOne(list));  // Kitten under Cat
  Select("Dog");
  ASSERT_TRUE(V3list::ExpandOne(list));  // Puppy, Hound under Dog

  // Bird up: its previous sibling is Cat, not Kitten (Cat's child).
  Select("Bird");
  ASSERT_TRUE(V3list::MoveUp(list));
  EXPECT_EQ(h.log.back(), "moveBefore Bird Cat Animal");
  EXPECT_EQ(h.Children("Animal"), (std::vector<std::string>{"Dog", "Bird", "Cat"}));
  EXPECT_EQ(list.items[static_cast<size_t>(list.selected)].node.name, "Bird");
  ExpectValid();

  // Dog (expanded) down: after Bird, so before Cat; not before its own
  // child.
  V3list::SetCentre(list, h.Node("Animal"));
  Select("Dog");
  ASSERT_TRUE(V3list::ExpandOne(list));
  ASSERT_TRUE(V3list::MoveDown(list));
  EXPECT_EQ(h.log.back(), "moveBefore Dog Cat Animal");
  EXPECT_EQ(h.Children("Animal"), (std::vector<std::string>{"Bird", "Dog", "Cat"}));
  EXPECT_EQ(list.items[static_cast<size_t>(list.selected)].node.name, "Dog");

  // Down past the last sibling: the nil successor (last place).
  ASSERT_TRUE(V3list::MoveDown(list));
  EXPECT_EQ(h.log.back(), "moveBefore Dog nil Animal");
  EXPECT_EQ(h.Children("Animal"), (std::vector<std::string>{"Bird", "Cat", "Dog"}));
  // The last child down again: nil once more, nothing changes.
  ASSERT_TRUE(V3list::MoveDown(list));
  EXPECT_EQ(h.log.back(), "moveBefore Dog nil Animal");
  ExpectValid();

  // Up of the first child, and moves of the centre or a parent-side item,
  // are refused without a request.
  size_t requests = h.log.size();
  Select("Bird");
  EXPECT_FALSE(V3list::MoveUp(list));
  list.selected = list.centre;
  EXPECT_FALSE(V3list::MoveDown(list));
  Select("topNode");
  EXPECT_FALSE(V3list::MoveUp(list));
  EXPECT_EQ(h.log.size(), requests);

  // Deeper: Hound up under Dog, with Dog expanded in the list.
  V3list::SetCentre(list, h.Node("Animal"));
  Select("Dog");
  V3list::ExpandOne(list);
  Select("Hound");
  ASSERT_TRUE(V3list::MoveUp(list));
  EXPECT_EQ(h.log.back(), "moveBefore Hound Puppy Dog");
  EXPECT_EQ(h.Children("Dog"), (std::vector<std::string>{"Hound", "Puppy"}));
  EXPECT_EQ(list.items[static_cast<size_t>(list.selected)].node.name, "Hound");
  ExpectValid();
}

TEST_F(TreeListTest, RetractRelistsOrRecentres) {
  V3list::SetCentre(list, h.Node("Animal"));
  Select("Bird");  // the last child
  ASSERT_TRUE(V3list::Retract(list));
  EXPECT_EQ(Lines(list), (std::vector<std::string>{"0 topNode 2C", "*0 Animal 0", "0 Dog 10", "0 Cat 30"}));
  EXPECT_EQ(list.selected, 3);  // one less: Bird was the last
  // The centre with a parent: the item above becomes the centre.
  list.selected = list.centre;
  ASSERT_TRUE(V3list::Retract(list));
  EXPECT_EQ(list.items[static_cast<size_t>(list.centre)].node.name, "topNode");
  // The centre without parents: topNode, found by name.
  V3list::SetCentre(list, h.Node("Pet"));
  h.Link("Stray", "Pet");
  V3list::SetCentre(list, h.Node("Stray"));
  ASSERT_TRUE(V3list::Retract(list));  // Stray leaves Pet: no parents
  V3list::SetCentre(list, h.Node("Stray"));
  list.selected = list.centre;
  ASSERT_TRUE(V3list::Retract(list));
  EXPECT_EQ(list.items[static_cast<size_t>(list.centre)].node.name, "topNode");
  ExpectValid();
}

// New nodes under the selected item: the centre is listed anew, an
// expanded item or one that had nothing to expand is expanded again; an
// item not expanded stays as it is.
TEST_F(TreeListTest, NewNodesAreListed) {
  V3list::SetCentre(list, h.Node("Animal"));
  h.Link("Fish", "Animal");
  list.selected = list.centre;
  V3list::NodesAdded(list);
  EXPECT_EQ(IndexOf(list, "Fish"), 5);
  Select("Bird");  // nothing to expand (4)
  h.Link("Sparrow", "Bird");
  V3list::NodesAdded(list);
  EXPECT_EQ(Lines(list)[4], "0 Bird 11");
  EXPECT_EQ(Lines(list)[5], "1 Sparrow 34");
  Select("Bird");
  h.Link("Robin", "Bird");
  V3list::NodesAdded(list);
  EXPECT_EQ(Lines(list)[5], "1 Sparrow 14");
  EXPECT_EQ(Lines(list)[6], "1 Robin 34");
  Select("Cat");  // not expanded: unchanged
  h.Link("Lion", "Cat");
  V3list::NodesAdded(list);
  EXPECT_EQ(IndexOf(list, "Lion"), -1);
  ExpectValid();
}

TEST_F(TreeListTest, TheBoxToggles) {
  V3list::SetCentre(list, h.Node("topNode"));
  Select("Animal");
  EXPECT_FALSE(V3list::ToggleAtClick(list, 13));  // beside the box at level 0
  EXPECT_EQ(V3list::Count(list), 3);
  EXPECT_TRUE(V3list::ToggleAtClick(list, 5));
  EXPECT_EQ(V3list::Count(list), 6);
  Select("Dog");
  EXPECT_FALSE(V3list::ToggleAtClick(list, 5));    // level 1: the box is at 16..27
  EXPECT_TRUE(V3list::ToggleAtClick(list, 20));
  Select("Animal");
  EXPECT_TRUE(V3list::Toggle(list));  // the double click
  EXPECT_EQ(V3list::Count(list), 3);
}

TEST_F(TreeListTest, CopyListGivesLevelsAsTabs) {
  V3list::SetCentre(list, h.Node("topNode"));
  Select("Pet");
  V3list::ExpandOne(list);
  EXPECT_EQ(V3list::CopyList(list), "topNode\r\nAnimal\r\nPet\r\n\tDog\r\n");
}

TEST(DisplayText, XmlNamesShowTheirTextContent) {
  struct Case {
    std::string name, shown;
  } cases[] = {
      {"plain name", "plain name"},
      {"A &amp; B", "A &amp; B"},                               // no markup: unchanged
      {"<b>Tom &amp; Jerry</b>", "Tom & Jerry"},
      {"<p lang=\"en\">x &lt;y&gt; &quot;z&quot; &apos;</p>", "x <y> \"z\" '"},
      {"<a>one</a><b>two<br/>three</b>", "onetwothree"},
      {"<b>unbalanced", "<b>unbalanced"},
      {"<b>crossed<i></b></i>", "<b>crossed<i></b></i>"},
      {"<b>&unknown;</b>", "<b>&unknown;</b>"},
      {"<b>&amp</b>", "<b>&amp</b>"},
      {"a < b", "a < b"},
  };
  for (const Case& c : cases) EXPECT_EQ(V3list::DisplayText(c.name), c.shown) << c.name;
}

}  // namespace
