// Names per namespace with the request's context, display names of nodes
// without names, alias nodes and their keys, and name matching through the
// SoundAs index.
#include <string>

#include "NetTest.h"
#include "foundation/Text.h"
#include "modelstore/VKbtree.h"
#include "modelstore/VKshortterm.h"
#include "modelstore/VKsound.h"
#include "network/VKmatcher.h"
#include "network/VKnaming.h"

namespace {

using namespace nettest;

// The test stands for the server: one client whose namespace text it sets.
std::string clientText;
int clientTag = 0;
ClientRecord* Client() { return reinterpret_cast<ClientRecord*>(&clientTag); }
std::string ClientText(const ClientRecord*) { return clientText; }

class Naming : public Net {
 protected:
  void SetUp() override {
    Net::SetUp();
    VKbasic::Hooks hooks;
    hooks.clientNameSpace = ClientText;
    VKbasic::InstallHooks(hooks);
    VKnaming::Reset();
    VKsound::SetOption(true);
  }
  void TearDown() override {
    VKsound::SetOption(false);
    VKbasic::InstallHooks(VKbasic::Hooks());
    VKnaming::Reset();
    clientText.clear();
    Net::TearDown();
  }
  void As(const std::string& text) {
    clientText = text;
    VKnaming::Reset();  // a new request
  }
  // The display name; the same whether the record is read by the caller
  // first or not.
  std::string Display(NodeId node) {
    std::string text, fromRecord;
    const bool written = VKnaming::WriteName(text, node, model, Client());
    NodeRecord record;
    if (VKnode::GetRecord(model, node, record)) {
      EXPECT_EQ(VKnaming::WriteName(fromRecord, node, record, model, Client()), written) << node;
      EXPECT_EQ(fromRecord, text) << node;
    }
    return text;
  }
};

TEST_F(Naming, NamesFollowTheClientsNamespace) {
  NodeId german = Class("German", S(VKbasic::kTopNameSpace));
  NodeId dog = Class("Dog"), cat = Class("Cat");
  ASSERT_TRUE(VKnode::SetNameIn(model, dog, "Hund", german));
  struct Row {
    const char* nameSpace;
    const char* dog;  // display name of Dog
    NodeId found;     // the node named "Hund"
  };
  const Row rows[] = {{"German", "Hund", dog}, {"INTERNAL", "Dog", 0}, {"", "Dog", 0}, {"Klingon", "Dog", 0}};
  for (const Row& r : rows) {
    As(r.nameSpace);
    EXPECT_EQ(Display(dog), r.dog) << r.nameSpace;
    EXPECT_EQ(Display(cat), "Cat") << r.nameSpace;  // no text in the namespace: the plain name
    NodeId found = 0;
    VKnaming::FindNode(found, "Hund", model, Client());
    EXPECT_EQ(found, r.found) << r.nameSpace;
    VKnaming::FindNode(found, "Cat", model, Client());
    EXPECT_EQ(found, cat) << r.nameSpace;
  }
  EXPECT_FALSE(Basics::Failed());
  // Names written in the namespace stay there; without one they are plain.
  As("German");
  ASSERT_TRUE(VKnaming::SetName("Katze", cat, model, Client()));
  EXPECT_EQ(Display(cat), "Katze");
  std::vector<std::string> names;
  VKnaming::NodeName(names, cat, model, Client());
  EXPECT_EQ(names, (std::vector<std::string>{"Katze"}));
  As("INTERNAL");
  EXPECT_EQ(Display(cat), "Cat");
  ASSERT_TRUE(VKnaming::SetName("Kitty", cat, model, Client()));
  EXPECT_EQ(Named("Kitty"), cat);
  // Without a client there is no namespace.
  std::string text;
  VKnaming::WriteName(text, dog, model, nullptr);
  EXPECT_EQ(text, "Dog");
}

TEST_F(Naming, NodesWithoutNamesShowTheirClass) {
  NodeId kind = Class("Kind");
  NodeId plain = VKnode::New(model, VKnode::kNode);
  ASSERT_TRUE(VKnode::SetClass(model, plain, kind));
  EXPECT_EQ(Display(plain), "Kind");
  NodeId shortTerm = VKnode::New(model, VKnode::kNode | VKnode::kShortTerm);
  ASSERT_TRUE(VKshortterm::IsShortTerm(shortTerm));
  ASSERT_TRUE(VKnode::SetClass(model, shortTerm, kind));
  EXPECT_EQ(Display(shortTerm), "[Kind: " + Hex(shortTerm) + "]");
  std::vector<std::string> names;
  VKnaming::NodeName(names, plain, model, Client());
  EXPECT_EQ(names, (std::vector<std::string>{"Kind"}));
  // A node of class topText has no class name.
  NodeId text = VKnode::New(model, VKnode::kNode);
  ASSERT_TRUE(VKnode::SetClass(model, text, S(VKbasic::kTopText)));
  EXPECT_EQ(Display(text), "");
  char buffer[4];
  EXPECT_TRUE(VKnode::KindOrName(buffer, sizeof buffer, 0, kind, model));
  EXPECT_STREQ(buffer, "Kin");
  ASSERT_TRUE(VKbasic::DeleteNodeLinks(shortTerm, model));
}

// Alias keys are the model identifier and the node in hexadecimal: longer
// than a key's 12 characters, so aliases of neighbouring nodes share a key
// and must be told apart by their targets.
TEST_F(Naming, AliasesAreFoundByTheirTargets) {
  const uint32_t id = 0x72F758B1;
  std::vector<NodeId> aliases;
  for (NodeId target : {0x1000u, 0x1001u, 0x10FFu, 0x2000u}) {
    NodeId alias = 0;
    ASSERT_TRUE(VKnode::MakeAlias(alias, target, id, model));
    aliases.push_back(alias);
    EXPECT_EQ(VKnode::Flags(model, alias), VKnode::kNode | VKnode::kAlias);
    EXPECT_EQ(Display(alias), "ALIAS");
  }
  EXPECT_EQ(VKbtree::AliasName(id, 0x1001), "72F758B1.1001");
  EXPECT_EQ(VKnode::FindAlias(id, 0x1001, model), aliases[1]);
  EXPECT_EQ(VKnode::FindAlias(id, 0x10FF, model), aliases[2]);
  EXPECT_EQ(VKnode::FindAlias(id, 0x1002, model), 0u);
  EXPECT_EQ(VKnode::FindAlias(id + 1, 0x1000, model), 0u);
  uint32_t modelId = 0;
  NodeId target = 0;
  ASSERT_TRUE(VKnode::AliasTarget(aliases[3], model, modelId, target));
  EXPECT_EQ(modelId, id);
  EXPECT_EQ(target, 0x2000u);
  EXPECT_FALSE(VKnode::AliasTarget(S(VKbasic::kTopNode), model, modelId, target));
  ASSERT_TRUE(VKbasic::DeleteNodeLinks(aliases[1], model));
  EXPECT_EQ(VKnode::FindAlias(id, 0x1001, model), 0u);
  EXPECT_EQ(VKnode::FindAlias(id, 0x1000, model), aliases[0]);
}

TEST_F(Naming, MatchRanksSoundAlikesByDistance) {
  // A 12-character pattern takes distances up to 5 (12 / 4 + 3 = 6 is out).
  NodeId five = Class("Abcdefg"), six = Class("Abcdef"), same = Class("Abcdefghijkl");
  NodeId german = Class("German", S(VKbasic::kTopNameSpace));
  ASSERT_TRUE(VKnode::SetNameIn(model, five, "Abcdefgh", german));
  std::vector<VKmatcher::MatchResult> found;
  VKmatcher::MatchWithDistances(found, "abcdefghijkl", 0, model);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].node, same);
  EXPECT_EQ(found[0].distance, 0);
  EXPECT_EQ(found[1].node, five);
  EXPECT_EQ(found[1].distance, 5);
  (void)six;
  // In the namespace the node's name there counts (and the node is held
  // once although both its names sound alike).
  found.clear();
  VKmatcher::MatchWithDistances(found, "abcdefghijkl", german, model);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[1].node, five);
  EXPECT_EQ(found[1].distance, 4);

  // Never more than 50.
  for (char a = 'a'; a < 'a' + 8; ++a) {
    for (char b = 'a'; b < 'a' + 8; ++b) Class(std::string("Robert") + a + b);
  }
  std::vector<NodeId> nodes;
  VKmatcher::Match(nodes, "Robert", 0, model);
  EXPECT_EQ(nodes.size(), VKmatcher::kMaxMatches);
  nodes.clear();
  VKmatcher::Match(nodes, "", 0, model);
  EXPECT_TRUE(nodes.empty());
}

TEST(Distance, IsPolynomialAndKeepsTheEmptySideRule) {
  EXPECT_EQ(Text::MatchPatternChars("", "*"), 1);
  EXPECT_EQ(Text::MatchPatternChars("Robert", "Rupert"), 4);
  EXPECT_EQ(Text::MatchPatternChars("Robert", "r*t"), 0);
  // Many stars against a long name that almost matches: a table of
  // lengths, not a search over the ways to place the stars.
  std::string name(1024, 'a'), pattern;
  for (int i = 0; i < 400; ++i) pattern += "*a";
  pattern += "b";
  EXPECT_EQ(Text::MatchPatternChars(name, pattern), 1);  // the "b" is missing in the name
  EXPECT_FALSE(Text::MatchChars(name, pattern));
}

}  // namespace
