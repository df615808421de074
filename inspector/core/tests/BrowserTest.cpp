// Browsers over the wire, against a server that answers the knowledge
// modules' tasks from a table: the requests as sent (the Model item first,
// nil successors), opening a model that already has a browser (the surplus
// use given back), spawned browsers and the model closed with the last
// one, the cascade, the language menu, drag and drop.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "inspector/core/BrowserOpen.h"
#include "inspector/core/Delver.h"
#include "inspector/core/tests/CoreTestSupport.h"
#include "inspector/core/tests/FakeServer.h"

namespace {

// The fake model: nodes by position, each with its children in order.
struct FakeModel {
  // Keys are node positions, the second half of an identifier: Dog, position 3, goes on the wire
  // as 7:3.
  std::map<int, std::string> names{{1, "topNode"}, {2, "Animal"}, {3, "Dog"}, {4, "Cat"}, {5, "Puppy"}};
  // Order within a list is sibling order. A leaf may have no entry, like Cat, or an empty list;
  // Item treats both alike.
  std::map<int, std::vector<int>> children{{1, {2}}, {2, {3, 4}}, {3, {5}}};
  std::vector<std::string> nameSpaces;

  // Derives the parents from the child lists, so a move needs to change only those. The result is
  // ordered by parent position, and empty for a root.
  std::vector<int> Parents(int node) const {
    std::vector<int> parents;
    for (const auto& [parent, list] : children) {
      for (int child : list) {
        if (child == node) parents.push_back(parent);
      }
    }
    return parents;
  }
  // Writes a node as the server would: flag 1 for no children, 2 for no parents, the attribute
  // left out when neither holds. In the initial model Cat gets flags 1, topNode flags 2 and Dog
  // none. A position without a name makes at() throw.
  std::string Item(int node) const {
    int flags = 0;
    auto it = children.find(node);
    if (it == children.end() || it->second.empty()) flags |= 1;
    if (Parents(node).empty()) flags |= 2;
    return "<Node id=\"7:" + std::to_string(node) + "\"" + (flags ? " flags=\"" + std::to_string(flags) + "\"" : "") +
           ">" + names.at(node) + "</Node>";
  }
};

// "task" and the identifiers of the Node parameters (position in model 7).
struct Request {
  std::string module, task;
  std::vector<std::string> ids;
};

// Picks the request apart with patterns instead of an XML parser. The Model item is not matched as
// a Node, so ids[0] is the first Node parameter even when a Model item comes before it.
Request Parse(const std::string& text) {
  Request request;
  std::smatch match;
  if (std::regex_search(text, match, std::regex("module=\"([^\"]*)\""))) request.module = match[1];
  if (std::regex_search(text, match, std::regex("task=\"([^\"]*)\""))) request.task = match[1];
  // The id is optional, so a Node sent by name alone still takes its place in ids, as an empty
  // string, and later parameters keep their index.
  std::regex node("<Node( id=\"([^\"]*)\")?[^>]*>");
  for (auto it = std::sregex_iterator(text.begin(), text.end(), node); it != std::sregex_iterator(); ++it) {
    request.ids.push_back((*it)[2]);
  }
  return request;
}

// Skips a one-digit model number and its colon, then reads hexadecimal: "7:4" gives 4. An empty id
// gives 0, which is no node. Item writes positions in decimal, so the two agree for positions up
// to 9.
int Position(const std::string& id) { return id.size() > 2 ? std::stoi(id.substr(2), nullptr, 16) : 0; }

std::string Reply(const std::string& items, int result = 0) {
  return "<VARN><Reply result=\"" + std::to_string(result) + "\">" + items + "</Reply></VARN>";
}

class Browsers : public ::testing::Test {
 protected:
  Browsers()
      : server_([this](const std::string& request) {
          std::string usual = delver_test::FakeServer::Usual(request);
          return usual.empty() ? Answer(Parse(request)) : usual;
        }) {}

  void SetUp() override {
    delver_test::ResetClient();
    Delver::Reset();
    BrowserOpen::Reset();
    ASSERT_NO_FATAL_FAILURE(delver_test::LogInWriter(server_.Host(), false));
  }
  void TearDown() override {
    BrowserOpen::Reset();
    delver_test::ResetClient();
    Delver::Reset();
  }

  // Plays the knowledge modules. It reads and changes model_, so a request after a move sees the
  // new tree.
  std::string Answer(const Request& r) {
    std::string items;
    // The name asked for is ignored: any search finds topNode.
    if (r.task == "findNode") return Reply(model_.Item(1));
    if (r.task == "getNode") return Reply(model_.Item(Position(r.ids.at(0))));
    if (r.task == "supers" || r.task == "subs") {
      int node = Position(r.ids.at(0));
      // Asking for the children of a leaf adds an empty list to the map, which leaves the leaf's
      // flags as they were.
      std::vector<int> list = r.task == "supers" ? model_.Parents(node) : model_.children[node];
      for (int n : list) items += model_.Item(n);
      return Reply(items);
    }
    if (r.task == "get") {
      for (const std::string& name : model_.nameSpaces) items += "<Node id=\"7:99\">" + name + "</Node>";
      return Reply(items);
    }
    if (r.task == "moveNode") {
      // The parameters are the node, its old parent and its new one. Puppy from Dog to Cat is 5,
      // 3, 4.
      int node = Position(r.ids[0]), from = Position(r.ids[1]), to = Position(r.ids[2]);
      auto& old = model_.children[from];
      // The node must be listed under the old parent, since erase may not be given end().
      old.erase(std::find(old.begin(), old.end(), node));
      model_.children[to].push_back(node);
      return Reply("");
    }
    // Acknowledged without effect: the model's sibling order stays as it was, so tests of these
    // tasks look at the requests sent.
    if (r.task == "moveBefore" || r.task == "closeModel") return Reply("");
    return Reply("<Text>unknown task</Text>", -101);
  }

  // Counts over all requests the server has recorded, so tests compare totals or differences, not
  // the number since the last step.
  int Count(const std::string& task) {
    int n = 0;
    for (const std::string& request : server_.Requests()) n += Parse(request).task == task;
    return n;
  }
  static NodeQuery::ModelRef Model(const std::string& name, int number = 7) {
    return NodeQuery::ModelRef{Ident{number, 0}, name};
  }

  // Declared before server_, whose handler uses it: it is constructed first and destroyed last.
  FakeModel model_;
  delver_test::FakeServer server_;
  delver_test::Alerts alerts_;
};

TEST_F(Browsers, OpenShowsTheTopNodeWithTheModelItemFirst) {
  BrowserRec* b = BrowserOpen::Open(Model("Demo"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(BrowserOpen::Current(), b);
  ASSERT_EQ(V3list::Count(b->list), 2) << (alerts_.shown.empty() ? std::string() : alerts_.shown[0].text) << server_.Requests().back();
  EXPECT_EQ(b->list.items[0].node.name, "topNode");
  EXPECT_EQ(b->list.items[1].node.name, "Animal");
  EXPECT_EQ(b->root.name, "topNode");
  EXPECT_EQ(Delver::S().modelName, "Demo");
  EXPECT_EQ(Delver::S().currentModel, (Ident{7, 0}));
  for (const std::string& request : server_.Requests()) {
    Request r = Parse(request);
    if (r.module == "System" || r.task == "findNode") {
      EXPECT_NE(request.find("<Query"), std::string::npos);
      // The first "> ends the Query tag, so the Model item must follow it directly. A request
      // without the item fails too, as find then gives npos.
      EXPECT_EQ(request.find("<Model id=\"7:0\"></Model>"), request.find("\">") + 2) << request;
    }
  }
  // Move down of the last child: the nil successor on the wire.
  b->list.selected = 1;
  // Animal is topNode's one child, so no sibling can be its successor.
  b->list.items[1].flags |= V3list::kChildSide;
  ASSERT_TRUE(V3list::MoveDown(b->list));
  std::string move = server_.Requests().back();
  for (const std::string& request : server_.Requests()) {
    if (Parse(request).task == "moveBefore") move = request;
  }
  EXPECT_NE(move.find("<Node id=\"FFFFFFFF:FFFFFFFF\"></Node>"), std::string::npos) << move;
  EXPECT_TRUE(alerts_.shown.empty());
}

TEST_F(Browsers, OpeningAModelTwiceGivesTheSurplusUseBack) {
  BrowserRec* first = BrowserOpen::Open(Model("Demo"));
  EXPECT_EQ(Count("closeModel"), 0);
  // The second open (its openModel already sent by the caller) activates
  // the first browser and closes the surplus use.
  BrowserRec* again = BrowserOpen::Open(Model("Demo"));
  EXPECT_EQ(again, first);
  EXPECT_EQ(BrowserOpen::All().size(), 1u);
  // Two opens owe two closeModel requests: one is sent here, the other when the browser closes.
  EXPECT_EQ(Count("closeModel"), 1);
  BrowserOpen::Close(first);
  EXPECT_EQ(Count("closeModel"), 2);
  EXPECT_EQ(Delver::S().modelName, "");
  EXPECT_TRUE(Basics::IsNilId(Delver::S().currentModel));
  EXPECT_EQ(BrowserOpen::Current(), nullptr);
}

TEST_F(Browsers, TheModelClosesWithItsLastSpawnedBrowser) {
  BrowserRec* first = BrowserOpen::Open(Model("Demo"));
  first->list.selected = 1;  // Animal
  BrowserRec* spawned = BrowserOpen::Spawn(*first);
  EXPECT_EQ(spawned->placement.x, first->placement.x + 10);
  EXPECT_EQ(spawned->list.items[static_cast<size_t>(spawned->list.centre)].node.name, "Animal");
  EXPECT_EQ(first->next, spawned);
  EXPECT_EQ(BrowserOpen::Current(), spawned);
  BrowserOpen::Close(first);
  // A spawned browser shares the model's one use, so closing the first while the other remains
  // sends nothing.
  EXPECT_EQ(Count("closeModel"), 0);
  EXPECT_EQ(BrowserOpen::Current(), spawned);  // the neighbour
  EXPECT_EQ(spawned->previous, nullptr);
  BrowserOpen::Close(spawned);
  EXPECT_EQ(Count("closeModel"), 1);
}

TEST_F(Browsers, TheEleventhBrowserIsPlacedLikeTheFirst) {
  std::vector<Delver::Placement> placements;
  // The models differ in name but share the identifier 7:0, and still each gets a browser of its
  // own.
  for (int i = 0; i < 11; ++i) placements.push_back(BrowserOpen::Open(Model("M" + std::to_string(i), 7))->placement);
  EXPECT_EQ(placements[0], Delver::S().settings.browser);
  EXPECT_EQ(placements[1].x, placements[0].x + 20);
  // The offset is 20 times one less than a counter that wraps at ten: the first browser has 1 and
  // offset 0, the second 2 and +20, the tenth 0 and -20, the eleventh 1 again.
  EXPECT_EQ(placements[9].x, placements[0].x - 20);  // counter 0
  EXPECT_EQ(placements[10], placements[0]);
}

TEST_F(Browsers, TheLanguageMenu) {
  BrowserRec* b = BrowserOpen::Open(Model("Demo"));
  EXPECT_TRUE(b->languages.empty());
  EXPECT_EQ(b->nameSpace, "INTERNAL");

  model_.nameSpaces = {"Dutch", "French"};
  Delver::S().settings.language = "French";
  BrowserRec* other = BrowserOpen::Open(Model("Other"));
  EXPECT_EQ(other->languages, (std::vector<std::string>{"INTERNAL", "Dutch", "French"}));
  // Commands count from 501 in list order: INTERNAL 501, Dutch 502, French 503.
  EXPECT_EQ(other->checkedLanguage, 503u);
  EXPECT_STREQ(Connection::Current()->nameSpace, "French");

  Delver::S().settings.language = "Klingon";
  BrowserRec* third = BrowserOpen::Open(Model("Third"));
  // A language the model lacks falls back to the first name space the server gave, not to
  // INTERNAL.
  EXPECT_EQ(third->checkedLanguage, 502u);
  EXPECT_EQ(third->nameSpace, "Dutch");

  int fetched = Count("getNode");
  // A choice reaches three places: the browser, the saved setting and the connection, which the
  // checks below take in turn.
  ASSERT_TRUE(V3browser::ChooseLanguage(*third, 501));
  EXPECT_EQ(third->nameSpace, "INTERNAL");
  EXPECT_EQ(Delver::S().settings.language, "INTERNAL");
  EXPECT_STREQ(Connection::Current()->nameSpace, "INTERNAL");
  EXPECT_EQ(Count("getNode"), fetched + 1);  // the centre fetched anew
  // Three languages end at 503, so 504 is refused.
  EXPECT_FALSE(V3browser::ChooseLanguage(*third, 504));

  // At most 97 name spaces get a command.
  model_.nameSpaces.assign(120, "Space");
  BrowserRec* many = BrowserOpen::Open(Model("Many"));
  // The 97 name spaces and INTERNAL before them.
  EXPECT_EQ(many->languages.size(), 98u);
}

TEST_F(Browsers, DropMovesTheNodeUnderTheTarget) {
  BrowserRec* b = BrowserOpen::Open(Model("Demo"));
  b->list.selected = 1;
  ASSERT_TRUE(V3list::Centre(b->list));  // Animal: Dog, Cat below
  ASSERT_EQ(V3list::Count(b->list), 4);
  // Puppy (under Dog) onto Cat.
  b->list.selected = 2;
  ASSERT_TRUE(V3list::ExpandOne(b->list));  // topNode, *Animal, Dog, Puppy, Cat
  // The arguments are list indices, the dragged item and then the target: Puppy at 3, Cat at 4.
  ASSERT_TRUE(V3browser::Drop(*b, 3, 4));
  EXPECT_EQ(Count("moveNode"), 1);
  EXPECT_EQ(model_.children[4], (std::vector<int>{5}));
  // Dog listed anew without Puppy, Cat expanded with it, Puppy selected.
  ASSERT_EQ(V3list::Count(b->list), 5);
  EXPECT_EQ(b->list.items[2].node.name, "Dog");
  // The move left Dog an empty child list, so the server now reports it with flag 1.
  EXPECT_EQ(b->list.items[2].flags & V3list::kNothing, V3list::kNothing);
  EXPECT_EQ(b->list.items[3].node.name, "Cat");
  EXPECT_EQ(b->list.items[4].node.name, "Puppy");
  // Puppy's removal from under Dog shifts Cat from 4 to 3, and Puppy reappears below it at 4.
  EXPECT_EQ(b->list.selected, 4);
  EXPECT_EQ(V3list::CheckInvariant(b->list), "");
  // The centre and parent-side items are not dragged; nor onto themselves.
  EXPECT_FALSE(V3browser::Drop(*b, 1, 3));
  EXPECT_FALSE(V3browser::Drop(*b, 0, 3));
  EXPECT_FALSE(V3browser::Drop(*b, 3, 3));
  // Still the one move from above: the refused drops sent no moveNode.
  EXPECT_EQ(Count("moveNode"), 1);
}

}  // namespace
