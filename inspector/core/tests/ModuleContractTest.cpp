// The knowledge modules the inspector asks (System, Delver, Tokens,
// NameSpace), as compiled at build time, run by the real server over
// loopback: every task with its arguments as the inspector sends them, and
// its answer items in the order the inspector reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "foundation/NList.h"
#include "foundation/Session.h"
#include "foundation/Text.h"
#include "inspector/core/tests/CoreTestSupport.h"
#include "inspector/core/tests/ServerFixture.h"

namespace {

// One answer item.
struct Item {
  int32_t type = 0;
  int32_t flags = 0;
  Ident id;
  std::string name;
};

// One argument: its type code, identifier and text.
struct Arg {
  int32_t type = Task::kText;
  Ident id = Basics::kZeroId;
  std::string text;
};

struct Answer {
  int32_t result = 0;
  std::vector<Item> items;

  // "name" per item, with "/type" for items that are not plain nodes and
  // "+flags" (hexadecimal) where flags are set: Mammal, Cat+1, eats/4+20.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const Item& item : items) {
      std::string line = item.name;
      if (item.type != Task::kNode) line += "/" + std::to_string(item.type);
      if (item.flags != 0) {
        char flags[16];
        std::snprintf(flags, sizeof flags, "+%x", static_cast<unsigned>(item.flags));
        line += flags;
      }
      lines.push_back(line);
    }
    return lines;
  }
  // The names alone.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const Item& item : items) names.push_back(item.name);
    return names;
  }
};

using Lines = std::vector<std::string>;

const Lines kCatEatsSparrow{"Cat", "eats", "usually", "Sparrow"};

Answer Ask(std::string_view module, std::string_view task, std::initializer_list<Arg> args) {
  Answer answer;
  Query* query = nullptr;
  if (!Task::BeginQuery(query, task, module)) {
    answer.result = -8;
    return answer;
  }
  for (const Arg& arg : args) Task::AddParameter(query, arg.type, arg.id, arg.text);
  bool ok = Task::Execute(query);
  answer.result = ok ? 0 : (query->result != 0 ? query->result : -8);
  if (query->reply != nullptr) {
    for (NListItem* item = query->reply->first; item != nullptr; item = item->next) {
      answer.items.push_back({item->type, item->flags, item->id, Text::ToString(item->text)});
    }
  }
  Task::EndQuery(query);
  return answer;
}

Arg T(std::string text) { return {Task::kText, Basics::kZeroId, std::move(text)}; }
// A node by identifier, with its name as the inspector knows it.
Arg N(const Item& node) { return {Task::kNode, node.id, node.name}; }
// A node by name alone.
Arg Named(std::string name) { return {Task::kNode, Basics::kZeroId, std::move(name)}; }
// No node: "any" or "the last".
Arg Nil() { return {Task::kNode, Basics::kNilId, ""}; }
Arg LinkClass(const Item& node) { return {Task::kLinkClass, node.id, node.name}; }
Arg Qualifier(const Item& node) { return {Task::kQualifier, node.id, node.name}; }

class ModuleContract : public ::testing::Test {
 protected:
  void SetUp() override {
    delver_test::ResetClient();
    // Errors are the tests' to look at, not boxes to show.
    Basics::State().reportErrors = false;
    ASSERT_TRUE(server_.Start());
    ASSERT_NO_FATAL_FAILURE(delver_test::LogInWriter(server_.Host(), true));
  }
  void TearDown() override { delver_test::ResetClient(); }

  // Opens a model; its Model item.
  Item Open(const std::string& name) {
    Answer answer = Ask("System", "openModel", {T(name)});
    EXPECT_EQ(answer.result, 0) << name;
    return answer.items.empty() ? Item{} : answer.items.front();
  }
  Arg M() const { return {Task::kModel, model_.id, ""}; }

  // A node of the model by name (System.getNode by name).
  Item Node(const std::string& name) {
    Answer answer = Ask("System", "getNode", {M(), Named(name)});
    EXPECT_EQ(answer.result, 0) << name;
    return answer.items.empty() ? Item{} : answer.items.front();
  }

  Answer Call(std::string_view task, std::initializer_list<Arg> args) { return Ask("System", task, args); }

  // A new class below the parent; its item.
  Item Made(const std::string& name, const Item& parent) {
    Answer answer = Call("newNode", {M(), N(parent), T(name)});
    EXPECT_EQ(answer.result, 0) << name;
    EXPECT_FALSE(answer.items.empty()) << name;
    if (answer.items.empty()) return Item{};
    EXPECT_EQ(answer.items[0].name, name);
    return node_[name] = answer.items[0];
  }

  // The model Fresh.vdb, made and kept open: A below topNodeClass, and
  // B, C, D below A in that order.
  void Fresh() {
    Answer created = Call("createModel", {T("Fresh.vdb")});
    ASSERT_EQ(created.result, 0);
    model_ = created.items.front();
    Item a = Made("A", Node("topNodeClass"));
    for (const char* name : {"B", "C", "D"}) Made(name, a);
  }

  // A link class below topLinkClass, and a sanctioning qualifier.
  Item LinkClassNamed(const std::string& name) {
    EXPECT_EQ(Call("newLinkClass", {M(), LinkClass(Node("topLinkClass")), T(name), T(""), T("MANY MANY")}).result, 0);
    return Node(name);
  }
  Item SanctioningQualifier(const std::string& name) {
    EXPECT_EQ(Call("newQualifier", {M(), Qualifier(Node("systemSanction")), T(name), T("sanctioning"), T("")}).result,
              0);
    return Node(name);
  }

  delver_test::ServerHome home_;
  delver_test::Server server_;
  delver_test::Alerts alerts_;
  Item model_;
  std::map<std::string, Item> node_;
};

// createModel and openModel answer the model first; closeModel ends the
// client's use of it.
TEST_F(ModuleContract, ModelsAreCreatedOpenedAndClosed) {
  Answer created = Call("createModel", {T("Fresh.vdb")});
  ASSERT_EQ(created.result, 0);
  ASSERT_FALSE(created.items.empty());
  EXPECT_EQ(created.items[0].type, Task::kModel);
  EXPECT_FALSE(Basics::IsZeroId(created.items[0].id));
  EXPECT_EQ(Call("createModel", {T("Fresh.vdb")}).result, -63);

  model_ = Open("Demo.vdb");
  EXPECT_EQ(model_.type, Task::kModel);
  EXPECT_NE(model_.id.model, created.items[0].id.model);
  EXPECT_EQ(Call("getNode", {M(), Named("Animal")}).Lines(), Lines{"Animal"});
  // A model item goes with its identifier alone, whatever text it has.
  EXPECT_EQ(Call("getNode", {Arg{Task::kModel, model_.id, model_.name}, Named("Animal")}).Lines(), Lines{"Animal"});
  EXPECT_EQ(Call("closeModel", {M()}).result, 0);
  EXPECT_EQ(Call("getNode", {M(), Named("Animal")}).result, -58);  // no longer the client's
  EXPECT_EQ(Call("openModel", {T("Nowhere.vdb")}).result, -54);
}

// getNode by identifier (with the name) and by name alone; subs and supers
// as plain node items in the order of the node's list of links, with the
// flag "no children".
TEST_F(ModuleContract, NodesChildrenAndParents) {
  model_ = Open("Demo.vdb");
  Item animal = Node("Animal");
  EXPECT_EQ(animal.type, Task::kNode);
  EXPECT_EQ(Call("getNode", {M(), N(animal)}).Lines(), Lines{"Animal"});
  EXPECT_EQ(Call("getNode", {M(), Named("Dog")}).Lines(), Lines{"Dog+1"});
  EXPECT_EQ(Call("getNode", {M(), Named("eats")}).Lines(), Lines{"eats/4+1"});
  EXPECT_EQ(Call("getNode", {M(), Named("Unicorn")}).result, -150);

  EXPECT_EQ(Call("subs", {M(), N(animal)}).Lines(), (Lines{"Mammal", "Bird"}));
  EXPECT_EQ(Call("subs", {M(), N(Node("Mammal"))}).Lines(), (Lines{"Dog+1", "Cat+1"}));
  EXPECT_EQ(Call("subs", {M(), N(Node("Dog"))}).Lines(), Lines{});
  EXPECT_EQ(Call("supers", {M(), N(Node("Cat"))}).Lines(), Lines{"Mammal"});
  EXPECT_EQ(Call("supers", {M(), N(animal)}).Lines(), Lines{"topNodeClass+4"});
  // Link classes and qualifiers go as their own kinds of node.
  Lines qualifiers = Call("subs", {M(), Qualifier(Node("topQualifier"))}).Lines();
  EXPECT_EQ(qualifiers, (Lines{"systemSanction/5+4", "usually/5+1"}));
  EXPECT_EQ(Call("supers", {M(), LinkClass(Node("eats"))}).Lines(), Lines{"topLinkClass+4"});

  // The ends of a node's links of a class.
  EXPECT_EQ(Call("getHeads", {M(), N(Node("Cat")), N(Node("eats"))}).Lines(), Lines{"Sparrow+1"});
  EXPECT_EQ(Call("getTails", {M(), N(Node("Sparrow")), N(Node("eats"))}).Lines(), Lines{"Cat+1"});
  EXPECT_EQ(Call("getHeads", {M(), N(Node("Cat")), N(Node("chases"))}).Lines(), Lines{});
}

// Write tasks in a new model: newNode answers the new node, refuses a used
// name; retract takes the node out of its parent's list.
TEST_F(ModuleContract, NewNodesAndRetract) {
  Fresh();
  EXPECT_EQ(Call("subs", {M(), N(node_["A"])}).Lines(), (Lines{"B+1", "C+1", "D+1"}));
  Answer again = Call("newNode", {M(), N(node_["A"]), T("C")});
  EXPECT_EQ(again.result, -153);
  EXPECT_EQ(Call("subs", {M(), N(node_["A"])}).Names(), (Lines{"B", "C", "D"}));

  // A name with markup comes back as it was made (the session's answers
  // carry '<' and '>' as entities), and is sent again by name.
  Made("a<b>c</b> & 1 > 0", node_["D"]);
  EXPECT_EQ(Call("subs", {M(), N(node_["D"])}).Names(), Lines{"a<b>c</b> & 1 > 0"});
  EXPECT_EQ(Call("supers", {M(), Named("a<b>c</b> & 1 > 0")}).Names(), Lines{"D"});

  EXPECT_EQ(Call("retract", {M(), N(node_["C"])}).result, 0);
  EXPECT_EQ(Call("subs", {M(), N(node_["A"])}).Names(), (Lines{"B", "D"}));
  EXPECT_NE(Call("getNode", {M(), N(node_["C"])}).result, 0);
  // A subclass that has no other parent goes with the node; the system's
  // classes stay.
  Item e = Made("E", node_["B"]);
  EXPECT_EQ(Call("retract", {M(), N(node_["B"])}).result, 0);
  EXPECT_EQ(Call("subs", {M(), N(node_["A"])}).Names(), (Lines{"D"}));
  EXPECT_NE(Call("getNode", {M(), N(e)}).result, 0);
  EXPECT_EQ(Call("subs", {M(), N(node_["D"])}).Names(), Lines{"a<b>c</b> & 1 > 0"});
  EXPECT_EQ(Call("retract", {M(), Named("topNodeClass")}).result, -11);
}

// moveBefore puts the node before its successor in the parent's list, or
// last for nil; a successor that is no sibling is refused.
TEST_F(ModuleContract, MoveBeforeReordersTheParentsList) {
  Fresh();
  Item a = node_["A"], b = node_["B"], c = node_["C"], d = node_["D"];
  struct Case {
    const char* what;
    Item node;
    Arg successor;
    int32_t result;
    Lines order;
  };
  for (const Case& step : {Case{"D before B", d, N(b), 0, {"D", "B", "C"}},
                           Case{"B before D", b, N(d), 0, {"B", "D", "C"}},
                           Case{"B last", b, Nil(), 0, {"D", "C", "B"}},
                           Case{"C before the parent", c, N(a), -60, {"D", "C", "B"}},
                           Case{"C before itself", c, N(c), 0, {"D", "C", "B"}}}) {
    SCOPED_TRACE(step.what);
    EXPECT_EQ(Call("moveBefore", {M(), N(step.node), step.successor, N(a)}).result, step.result);
    EXPECT_EQ(Call("subs", {M(), N(a)}).Names(), step.order);
  }
  // A node that is no child of the parent.
  EXPECT_EQ(Call("moveBefore", {M(), N(a), N(b), N(a)}).result, -60);
}

// moveNode never leaves the node without its parent: a refused move puts
// the old link back at its place in the old parent's list.
TEST_F(ModuleContract, MoveNodeNeverOrphansTheNode) {
  Fresh();
  Item a = node_["A"], b = node_["B"], c = node_["C"], d = node_["D"];
  Item e = Made("E", b);  // below B
  // Onto its own descendant: refused, B stays first below A.
  EXPECT_EQ(Call("moveNode", {M(), N(b), N(a), N(e)}).result, -204);
  EXPECT_EQ(Call("supers", {M(), N(b)}).Names(), Lines{"A"});
  EXPECT_EQ(Call("subs", {M(), N(a)}).Names(), (Lines{"B", "C", "D"}));
  // Onto itself.
  EXPECT_NE(Call("moveNode", {M(), N(c), N(a), N(c)}).result, 0);
  EXPECT_EQ(Call("subs", {M(), N(a)}).Names(), (Lines{"B", "C", "D"}));
  // From a class that is not its parent: refused, no link made.
  EXPECT_EQ(Call("moveNode", {M(), N(b), N(d), N(c)}).result, -60);
  EXPECT_EQ(Call("supers", {M(), N(b)}).Names(), Lines{"A"});
  // To a sibling, and back up to the grandparent (whose link the old one
  // would have made redundant).
  EXPECT_EQ(Call("moveNode", {M(), N(b), N(a), N(c)}).result, 0);
  EXPECT_EQ(Call("supers", {M(), N(b)}).Names(), Lines{"C"});
  EXPECT_EQ(Call("subs", {M(), N(c)}).Names(), Lines{"B"});
  EXPECT_EQ(Call("subs", {M(), N(a)}).Names(), (Lines{"C", "D"}));
  EXPECT_EQ(Call("moveNode", {M(), N(b), N(c), N(a)}).result, 0);
  EXPECT_EQ(Call("supers", {M(), N(b)}).Names(), Lines{"A"});
  EXPECT_EQ(Call("subs", {M(), N(a)}).Names(), (Lines{"C", "D", "B"}));
  EXPECT_EQ(Call("subs", {M(), N(b)}).Names(), Lines{"E"});
}

// Links: a sanction, a link it allows, the four-item shape of Delver's
// and findLink's answers, deleteLink by names that fails when it deleted
// nothing.
TEST_F(ModuleContract, LinksAreAddedShownAndDeleted) {
  Fresh();
  Item a = node_["A"], c = node_["C"], d = node_["D"];
  Item likes = LinkClassNamed("likes");
  Item may = SanctioningQualifier("may");
  ASSERT_EQ(Call("newQualifier", {M(), Qualifier(may), T("often"), T(""), T("normal")}).result, 0);
  Item often = Node("often");
  EXPECT_EQ(often.type, Task::kQualifier);

  EXPECT_EQ(Call("addLink", {M(), N(likes), N(often), N(c), N(d)}).result, -201);  // not sanctioned yet
  ASSERT_EQ(Call("addLink", {M(), N(likes), N(may), N(a), N(a)}).result, 0);
  EXPECT_EQ(Call("addLink", {M(), N(likes), N(often), N(c), N(d)}).result, 0);
  EXPECT_EQ(Call("addLink", {M(), N(likes), N(often), N(d), N(c)}).result, 0);

  EXPECT_EQ(Ask("Delver", "outLinks", {M(), N(c)}).Lines(), (Lines{"C+1", "likes/4+20", "often/5", "D+1"}));
  EXPECT_EQ(Ask("Delver", "inLinks", {M(), N(c)}).Lines(), (Lines{"D+1", "likes/4+20", "often/5", "C+1"}));
  EXPECT_EQ(Ask("Delver", "localSanctions", {M(), N(a)}).Lines(), (Lines{"A", "likes/4+20", "may/5", "A"}));
  EXPECT_EQ(Ask("Delver", "localSanctions", {M(), N(c)}).Lines(), Lines{});
  EXPECT_EQ(Ask("Delver", "sanctions", {M(), N(c)}).Lines(), (Lines{"A", "likes/4+20", "may/5", "A"}));
  EXPECT_EQ(Ask("Delver", "sanctions", {M(), N(a)}).Lines(), Lines{});
  EXPECT_EQ(Call("getHeads", {M(), N(c), N(likes)}).Names(), Lines{"D"});
  EXPECT_EQ(Call("getTails", {M(), N(c), N(likes)}).Names(), Lines{"D"});
  // Both links: the far vertex's own edge follows at once, as a
  // continuation from the previous head.
  Answer found = Call("findLink", {M(), Nil(), N(likes), N(often), Nil()});
  EXPECT_EQ(found.Names(), (Lines{"D", "likes", "often", "C", "likes", "often", "D"}));
  EXPECT_EQ(Call("findLink", {M(), N(c), Nil(), Nil(), N(d)}).Names(), (Lines{"C", "likes", "often", "D"}));
  EXPECT_EQ(Call("findLink", {M(), N(c), Nil(), N(may), Nil()}).Names(), Lines{});

  // deleteLink by names: -60 and nothing changed when there is no such
  // link; the link gone once.
  for (Lines names : {Lines{"likes", "often", "C", "C"}, Lines{"likes", "may", "C", "D"},
                      Lines{"isSubclassOf", "often", "C", "D"}}) {
    EXPECT_EQ(Call("deleteLink", {M(), Named(names[0]), Named(names[1]), Named(names[2]), Named(names[3])}).result,
              -60);
  }
  EXPECT_EQ(Ask("Delver", "outLinks", {M(), N(c)}).Names(), (Lines{"C", "likes", "often", "D"}));
  EXPECT_EQ(Call("deleteLink", {M(), Named("likes"), Named("often"), Named("C"), Named("D")}).result, 0);
  EXPECT_EQ(Ask("Delver", "outLinks", {M(), N(c)}).Lines(), Lines{});
  EXPECT_EQ(Call("deleteLink", {M(), Named("likes"), Named("often"), Named("C"), Named("D")}).result, -60);
  EXPECT_EQ(Ask("Delver", "outLinks", {M(), N(d)}).Names(), (Lines{"D", "likes", "often", "C"}));
}

// changeLink replaces a link in one step and loses nothing when the new
// link is refused.
TEST_F(ModuleContract, ChangeLinkNeverLosesTheFormerLink) {
  Fresh();
  Item likes = LinkClassNamed("likes");
  Item may = SanctioningQualifier("may");
  ASSERT_EQ(Call("newQualifier", {M(), Qualifier(may), T("often"), T(""), T("normal")}).result, 0);
  ASSERT_EQ(Call("addLink", {M(), N(likes), N(may), N(node_["B"]), N(node_["A"])}).result, 0);
  ASSERT_EQ(Call("addLink", {M(), N(likes), Named("often"), N(node_["B"]), N(node_["C"])}).result, 0);
  // Lines are tail, link class, qualifier, head; the task takes each link
  // as addLink does: link class, qualifier, tail, head.
  auto change = [&](Lines from, Lines to) {
    return Call("changeLink", {M(), Named(from[1]), Named(from[2]), Named(from[0]), Named(from[3]), Named(to[1]),
                               Named(to[2]), Named(to[0]), Named(to[3])})
        .result;
  };
  const Lines bLikesC{"B", "likes", "often", "C"};
  // Not sanctioned (only B may like): refused, the former link kept.
  EXPECT_EQ(change(bLikesC, {"C", "likes", "often", "D"}), -201);
  EXPECT_EQ(Ask("Delver", "outLinks", {M(), N(node_["B"])}).Names(), bLikesC);
  // No former link: nothing added.
  EXPECT_EQ(change({"B", "likes", "often", "D"}, {"B", "likes", "often", "B"}), -60);
  EXPECT_EQ(Ask("Delver", "outLinks", {M(), N(node_["B"])}).Names(), bLikesC);
  // Changed.
  EXPECT_EQ(change(bLikesC, {"B", "likes", "often", "D"}), 0);
  EXPECT_EQ(Ask("Delver", "outLinks", {M(), N(node_["B"])}).Names(), (Lines{"B", "likes", "often", "D"}));
  EXPECT_EQ(Ask("Delver", "inLinks", {M(), N(node_["C"])}).Names(), Lines{});
}

// Stored links against relations: findRelation also finds what a transit
// derives (Dog chases Cat, Cat eats Sparrow: Dog chases Sparrow).
TEST_F(ModuleContract, FindLinkSeesStoredLinksFindRelationAlsoDerivedOnes) {
  model_ = Open("Demo.vdb");
  Item dog = Node("Dog");
  EXPECT_EQ(Call("findLink", {M(), N(dog), N(Node("chases")), Nil(), Nil()}).Lines(),
            (Lines{"Dog+1", "chases/4+20", "usually/5", "Cat+1"}));
  EXPECT_EQ(Call("findRelation", {M(), N(dog), N(Node("chases")), Nil(), Nil()}).Names(),
            (Lines{"Dog", "chases", "usually", "Cat", "Dog", "chases", "usually", "Sparrow"}));
  EXPECT_EQ(Call("findLink", {M(), Nil(), Nil(), Nil(), N(Node("Sparrow"))}).Names(),
            (Lines{"Cat", "eats", "usually", "Sparrow"}));
  // Every stored link of the model, each of Dog's after Dog again.
  Lines all = Call("findLink", {M(), Nil(), Nil(), Nil(), Nil()}).Names();
  Lines dogs;
  for (size_t i = 0; i + 3 < all.size(); ++i) {
    if (all[i] == "Dog") dogs.insert(dogs.end(), all.begin() + i + 1, all.begin() + i + 4);
  }
  EXPECT_EQ(dogs, (Lines{"isSubclassOf", "systemDefinition", "Mammal", "chases", "usually", "Cat"}));
  // A link deleted by the names shown: what findRelation derived from it
  // goes with it.
  EXPECT_EQ(Call("deleteLink", {M(), Named("eats"), Named("usually"), Named("Cat"), Named("Sparrow")}).result, 0);
  EXPECT_EQ(Call("findRelation", {M(), N(dog), N(Node("chases")), Nil(), Nil()}).Names(),
            (Lines{"Dog", "chases", "usually", "Cat"}));
}

// Link classes and qualifiers as the dialogs make them.
TEST_F(ModuleContract, LinkClassesAndQualifiers) {
  Fresh();
  Item top = Node("topLinkClass");
  ASSERT_EQ(Call("newLinkClass", {M(), LinkClass(top), T("likes"), T("likedBy"), T("MANY MANY")}).result, 0);
  EXPECT_EQ(Call("newLinkClass", {M(), LinkClass(top), T("likes"), T("x"), T("ONE ONE")}).result, -153);
  Item likes = Node("likes");
  EXPECT_EQ(likes.type, Task::kLinkClass);
  EXPECT_EQ(Call("getNode", {M(), Named("likedBy")}).Lines(), Lines{"likedBy/4+1"});
  EXPECT_EQ(Call("supers", {M(), N(likes)}).Names(), Lines{"topLinkClass"});

  ASSERT_EQ(Call("changeLinkClassParents",
                 {M(), Named("likes"), Named("symmetricalLinkClass"), Named("reflexiveLinkClass")})
                .result,
            0);
  EXPECT_EQ(Call("supers", {M(), N(likes)}).Names(), (Lines{"symmetricalLinkClass", "reflexiveLinkClass"}));

  // The properties text as the dialog writes it, with a leading blank.
  Item qualifiers = Node("topQualifier");
  EXPECT_EQ(Call("newQualifier", {M(), Qualifier(qualifiers), T("often"), T(" reflexive transitive"), T("normal")})
                .result,
            0);
  EXPECT_EQ(Node("often").type, Task::kQualifier);
  EXPECT_EQ(Call("newQualifier", {M(), Qualifier(qualifiers), T("rarely"), T(" sometimes"), T("normal")}).result,
            -156);
  EXPECT_EQ(Call("newQualifier", {M(), Qualifier(qualifiers), T("often"), T(""), T("normal")}).result, -153);
}

// The path from a top class down to a node; empty when the node is not
// below the top.
TEST_F(ModuleContract, SubsumptionPath) {
  model_ = Open("Demo.vdb");
  struct Case {
    const char* top;
    const char* node;
    Lines path;
  };
  for (const Case& c : {Case{"Animal", "Penguin", {"Animal", "Bird", "Penguin"}},
                        Case{"topNodeClass", "Cat", {"topNodeClass", "Animal", "Mammal", "Cat"}},
                        Case{"topNode", "Sparrow", {"topNode", "topNodeClass", "Animal", "Bird", "Sparrow"}},
                        Case{"Bird", "Bird", {"Bird"}}, Case{"Bird", "Dog", {}}, Case{"Dog", "Animal", {}}}) {
    SCOPED_TRACE(std::string(c.top) + " " + c.node);
    Answer path = Call("getSubsumptionPath", {M(), N(Node(c.top)), N(Node(c.node))});
    EXPECT_EQ(path.result, 0);
    EXPECT_EQ(path.Names(), c.path);
  }
}

// Names that fit the words typed: a prefix or the sound of each word, each
// node once.
TEST_F(ModuleContract, TokensMatchNodesAndTexts) {
  model_ = Open("Demo.vdb");
  EXPECT_EQ(Ask("Tokens", "matchNodes", {M(), T("ca spar")}).Lines(), (Lines{"Cat+1", "Sparrow+1"}));
  EXPECT_EQ(Ask("Tokens", "matchNodes", {M(), T("cat CAT")}).Names(), Lines{"Cat"});
  EXPECT_EQ(Ask("Tokens", "matchNodes", {M(), T("zebra")}).Lines(), Lines{});
  // Long words, and the characters that join patterns, are no patterns.
  EXPECT_EQ(Ask("Tokens", "matchNodes", {M(), T("penguinpenguinpenguinpenguin")}).Lines(), Lines{});
  EXPECT_EQ(Ask("Tokens", "matchNodes", {M(), T("Sparrowsparrowsparrow")}).Lines(), Lines{});
  Answer joined = Ask("Tokens", "matchNodes", {M(), T("Bi|d D&g")});
  EXPECT_EQ(joined.result, 0);
  Lines names = joined.Names();
  names.resize(std::min<size_t>(names.size(), 2));  // before what sounds alike
  EXPECT_EQ(names, (Lines{"Bird", "Dog"}));

  Fresh();
  Item likes = LinkClassNamed("likes");
  Item may = SanctioningQualifier("may");
  ASSERT_EQ(Call("addLink", {M(), N(likes), N(may), N(node_["A"]), N(Node("topText"))}).result, 0);
  ASSERT_EQ(Call("newQualifier", {M(), Qualifier(may), T("often"), T(""), T("normal")}).result, 0);
  // A text as the head: the text value the link keeps.
  ASSERT_EQ(Call("addLink", {M(), N(likes), N(Node("often")), N(node_["B"]), T("Catalogue")}).result, 0);
  Answer texts = Ask("Tokens", "matchTexts", {M(), T("cat")});
  EXPECT_EQ(texts.Names(), Lines{"Catalogue"});
  EXPECT_EQ(Ask("Tokens", "matchTexts", {M(), T("dog")}).Lines(), Lines{});
}

// The name spaces of a model: the classes below topNameSpace, in order.
TEST_F(ModuleContract, NameSpacesOfAModel) {
  Fresh();
  EXPECT_EQ(Ask("NameSpace", "get", {M()}).Lines(), Lines{});
  Item spaces = Node("topNameSpace");
  Made("English", spaces);
  Made("German", spaces);
  EXPECT_EQ(Ask("NameSpace", "get", {M()}).Names(), (Lines{"English", "German"}));
}

// A secure project's session is encrypted; its System folder holds no
// modules, so the server's default ones answer. A long answer (every link
// of the model) comes in many blocks.
TEST_F(ModuleContract, AnEncryptedSessionRunsTheDefaultModules) {
  Connection::Disconnect();
  ASSERT_TRUE(Connection::Open(server_.Host(), true));
  ASSERT_TRUE(Connection::Login("INTERNAL", "plain", "Delver"));
  ASSERT_TRUE(Connection::SelectProject("Vault"));
  ASSERT_TRUE(Connection::Current()->session->encrypted);
  model_ = Open("Demo.vdb");
  EXPECT_EQ(Call("subs", {M(), N(Node("Animal"))}).Names(), (Lines{"Mammal", "Bird"}));
  Answer all = Call("findLink", {M(), Nil(), Nil(), Nil(), Nil()});
  EXPECT_EQ(all.result, 0);
  EXPECT_GT(all.items.size(), 200u);
  Lines names = all.Names();
  EXPECT_NE(std::search(names.begin(), names.end(), kCatEatsSparrow.begin(), kCatEatsSparrow.end()), names.end());
}

// A user who may only read gets -50 from every write task.
TEST_F(ModuleContract, AReaderMayNotWrite) {
  Fresh();
  Connection::Disconnect();
  ASSERT_TRUE(Connection::Open(server_.Host(), true));
  ASSERT_TRUE(Connection::Login("INTERNAL", "reader", "Delver"));
  ASSERT_TRUE(Connection::SelectProject("Open"));
  model_ = Open("Fresh.vdb");
  Item a = Node("A");
  EXPECT_EQ(Call("subs", {M(), N(a)}).Names(), (Lines{"B", "C", "D"}));
  EXPECT_EQ(Call("newNode", {M(), N(a), T("X")}).result, -50);
  EXPECT_EQ(Call("moveBefore", {M(), N(Node("D")), N(Node("B")), N(a)}).result, -50);
  EXPECT_EQ(Call("moveNode", {M(), N(Node("D")), N(a), N(Node("B"))}).result, -50);
  EXPECT_EQ(Call("retract", {M(), N(Node("D"))}).result, -50);
  EXPECT_EQ(Call("subs", {M(), N(a)}).Names(), (Lines{"B", "C", "D"}));
  EXPECT_EQ(Call("supers", {M(), N(Node("D"))}).Names(), Lines{"A"});
}

}  // namespace
namespace {

// A link stored without a sanction (the demonstration model's links are
// made so) survives a refused change: it is put back, and the error names
// the link that was refused.
TEST_F(ModuleContract, ARefusedChangeKeepsAnUnsanctionedLinkAndNamesTheRefusedOne) {
  model_ = Open("Demo.vdb");
  const Lines dogChasesCat{"Dog", "chases", "usually", "Cat"};
  ASSERT_EQ(Ask("Delver", "outLinks", {M(), N(Node("Dog"))}).Names(), dogChasesCat);
  for (const char* head : {"Penguin", "Rex"}) {
    Answer refused = Call("changeLink", {M(), Named("chases"), Named("usually"), Named("Dog"), Named("Cat"),
                                         Named("chases"), Named("usually"), Named("Dog"), Named(head)});
    EXPECT_EQ(refused.result, -201) << head;
    EXPECT_EQ(refused.Names(), Lines{std::string("Dog.chases.usually.") + head}) << head;
    EXPECT_EQ(Ask("Delver", "outLinks", {M(), N(Node("Dog"))}).Names(), dogChasesCat) << head;
  }
}

}  // namespace
