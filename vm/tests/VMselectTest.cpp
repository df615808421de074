// SELECT statements of compiled modules against one model: patterns with
// and without a named node, sets and inverse classes in patterns, relation
// filters on nodes and their bases, MATCHES and its workspace, SOUND,
// node, text and link selections into class variables and node sets,
// hierarchy selections, sanctions, and copies into another model.
#include <string>
#include <vector>

#include "modelstore/VKdbase.h"
#include "vm/VMselect.h"
#include "vm/tests/UpdateTestSupport.h"

namespace {

using updtest::Module;
using vmtest::Error;
using Items = std::vector<std::string>;

const char* const kModel =
    "UPDATE @db\n"
    "  ADD LINKCLASS 'eats' PARENTS topLinkClass;\n"
    "  ADD LINKCLASS 'likes' PARENTS topLinkClass;\n"
    "  ADD LINKCLASS 'partOf' PARENTS strictTransitiveLinkClass;\n"
    "  ADD QUALIFIER 'may' SANCTIONED BY systemSanction PROPERTIES sanctioning;\n"
    "  ADD NODECLASS 'Animal' PARENTS topNodeClass;\n"
    "  ADD NODECLASS 'Dog' PARENTS Animal;\n"
    "  ADD NODECLASS 'Doe' PARENTS Animal;\n"
    "  ADD NODECLASS 'Cat' PARENTS Animal;\n"
    "  ADD NODECLASS 'Puppy' PARENTS Dog;\n"
    "  ADD NODECLASS 'Food' PARENTS topNodeClass;\n"
    "  ADD NODECLASS 'Meat' PARENTS Food;\n"
    "  ADD NODECLASS 'Fish' PARENTS Food;\n"
    "  ADD LINK Animal.eats.may.Food;\n"
    "  ADD LINK Dog.eats.systemDefinition.Meat;\n"
    "  ADD LINK Cat.eats.systemDefinition.Fish;\n"
    "  ADD LINK Cat.eats.systemDefinition.Meat;\n"
    "  ADD LINK Dog.likes.systemDefinition.Cat;\n"
    "  ADD NODECLASS 'Spoke' PARENTS topNodeClass;\n"
    "  ADD NODECLASS 'Wheel' PARENTS topNodeClass;\n"
    "  ADD NODECLASS 'Car' PARENTS topNodeClass;\n"
    "  ADD LINK Spoke.partOf.systemDefinition.Wheel;\n"
    "  ADD LINK Wheel.partOf.systemDefinition.Car;\n"
    "  ADD LINKCLASS 'feeds' PARENTS topLinkClass INVERSE 'fedBy';\n"
    "  ADD LINK Cat.feeds.systemDefinition.Puppy;\n"
    "  ADD NODECLASS 'Pet' PARENTS topNodeClass BASE Dog;\n"
    "  ADD NODECLASS 'Treat' PARENTS Food Pet;\n"
    "  ADD TEXT 'hello';\n";

struct Query {
  const char* statements;  // of a task with the outputs :`m :%x
  Items answers;           // "" ends the list of the set, then %x
  const char* error;
};

class Selections : public updtest::Updates {
 protected:
  // Builds the model with task T, then runs each query as a task of its own.
  void Check(const std::vector<Query>& queries) {
    std::string tasks;
    for (size_t i = 0; i < queries.size(); ++i) {
      tasks += "CLIENT TASK Q" + std::to_string(i) + " @db :`m :%x;\nBEGIN\n" + queries[i].statements + "\nEND Q" +
               std::to_string(i) + ";\n";
    }
    Run(Module("", kModel, "", tasks));
    ASSERT_FALSE(Basics::Failed()) << Error();
    for (size_t i = 0; i < queries.size(); ++i) {
      const Items answers = Again("Q" + std::to_string(i));
      EXPECT_EQ(Basics::Failed() ? Error() : std::string(), queries[i].error) << queries[i].statements;
      if (!Basics::Failed()) {
        EXPECT_EQ(answers, queries[i].answers) << queries[i].statements;
      }
    }
  }
};

const std::string kNil = "1/0 ";

TEST_F(Selections, NodesByPatternsFiltersAndNames) {
  Check({
      // A named node: what Dog eats; the collector's relation filter.
      {"FROM @db TO `m SELECT NODES Dog.eats.*.?n;", {"1/1 Meat", "16/0 ", kNil}, ""},
      {"FROM @db TO `m SELECT NODES ?n.eats.*.Meat WHERE ?n HAS PARENT Animal;",
       {"1/0 Dog", "1/1 Cat", "16/0 ", kNil}, ""},
      {"FROM @db TO %x SELECT NODE ?n.eats.*.Fish WHERE ?n.likes.*.*;", {"16/0 ", kNil}, ""},
      {"FROM @db TO %x SELECT NODE ?n.eats.*.Fish WHERE Dog.likes.*.?n;", {"16/0 ", "1/1 Cat"}, ""},
      // Through the hierarchy and transitively.
      {"FROM @db TO `m SELECT NODES ?n.isSubclassOf.*.Dog;", {"1/1 Puppy", "16/0 ", kNil}, ""},
      {"FROM @db TO `m SELECT NODES Spoke.partOf.*.?n;", {"1/1 Wheel", "1/1 Car", "16/0 ", kNil}, ""},
      // No named node: one pass over the links; a sanction is no link of
      // the pattern.
      {"FROM @db TO `m SELECT NODES ?n.eats.*.*;", {"1/0 Dog", "1/1 Cat", "16/0 ", kNil}, ""},
      {"FROM @db TO `m SELECT NODES ?n.eats.*.* WHERE ?n MATCHES '*t';", {"1/1 Cat", "16/0 ", kNil}, ""},
      // MATCHES alone: the name index, "&" and "|".
      {"FROM @db TO `m SELECT NODES ?n MATCHES 'Do*';", {"1/1 Doe", "1/0 Dog", "16/0 ", kNil}, ""},
      {"FROM @db TO `m SELECT NODES ?n MATCHES 'do*&*g';", {"1/0 Dog", "16/0 ", kNil}, ""},
      {"FROM @db TO `m SELECT NODES ?n MATCHES 'Ca*|Fi*';", {"1/1 Car", "1/1 Cat", "1/1 Fish", "16/0 ", kNil}, ""},
      {"FROM @db TO `m SELECT NODES ?n MATCHES 'abcdefghijklmnopqrstu';", {}, "-102 abcdefghijklmnopqrstu"},
      {"FROM @db TO `m SELECT NODES ?n MATCHES 'a|b|c|d|e|f|g|h|i|j|k|l|m|n|o|p|q|r|s|t|u';", {},
       "-102 a|b|c|d|e|f|g|h|i|j|k|l|m|n|o|p|q|r|s|t|u"},
      // The pattern may be the name of a node.
      {"%x := Doe@db; FROM @db TO `m SELECT NODES ?n MATCHES NAME(%x);", {"1/1 Doe", "16/0 ", "1/1 Doe"}, ""},
      {"%x := Doe@db; FROM @db TO `m SELECT NODES ?n.isSubclassOf.*.Animal WHERE ?n MATCHES NAME(%x);",
       {"1/1 Doe", "16/0 ", "1/1 Doe"}, ""},
      // A set as the node of an element (ANY and ALL alike), and as a filter.
      {"`m := Meat@db + Fish@db; FROM @db TO `m SELECT NODES ?n.eats.*.ANY `m;",
       {"1/1 Meat", "1/1 Fish", "1/0 Dog", "1/1 Cat", "16/0 ", kNil}, ""},
      {"`m := Fish@db; FROM @db TO `m SELECT NODES ?n.eats.*.ALL `m;", {"1/1 Fish", "1/1 Cat", "16/0 ", kNil}, ""},
      {"`m := Cat@db; FROM @db TO `m SELECT NODES ANY `m.eats.*.?n;",
       {"1/1 Cat", "1/1 Fish", "1/1 Meat", "16/0 ", kNil}, ""},
      {"FROM @db TO %x SELECT NODE ?n.eats.*.Meat;", {"16/0 ", "1/0 Dog"}, ""},
      {"`m := Cat@db; FROM @db TO %x SELECT NODE ?n.eats.*.Meat WHERE ?n IN `m;", {"1/1 Cat", "16/0 ", "1/1 Cat"},
       ""},
      // Through an inverse link class: Cat feeds Puppy.
      {"FROM @db TO `m SELECT NODES Puppy.INVERSE(feeds).*.?n;", {"1/1 Cat", "16/0 ", kNil}, ""},
      {"FROM @db TO `m SELECT NODES ?n.INVERSE(feeds).*.Cat;", {"1/1 Puppy", "16/0 ", kNil}, ""},
      // Relation filters on the candidate and on its base (Pet's is Dog).
      {"FROM @db TO `m SELECT NODES ?n.isSubclassOf.*.Animal WHERE ?n SUBSUMES Puppy;",
       {"1/0 Dog", "1/1 Puppy", "16/0 ", kNil}, ""},
      {"FROM @db TO `m SELECT NODES ?n.isSubclassOf.*.topNodeClass WHERE BASE(?n) HAS PARENT Animal;",
       {"1/0 Pet", "1/0 Dog", "1/1 Doe", "1/1 Cat", "16/0 ", kNil}, ""},
      {"FROM @db TO `m SELECT NODES ?n.isSubclassOf.*.topNodeClass WHERE BASE(?n) HAS CHILD Puppy;",
       {"1/0 Pet", "1/0 Dog", "16/0 ", kNil}, ""},
      {"FROM @db TO `m SELECT NODES ?n.isSubclassOf.*.topNodeClass WHERE BASE(?n) HAS ANCESTOR Dog;",
       {"1/0 Pet", "1/0 Dog", "1/1 Puppy", "16/0 ", kNil}, ""},
      {"FROM @db TO `m SELECT NODES ?n.isSubclassOf.*.topNodeClass WHERE BASE(?n) HAS DESCENDANT Puppy;",
       {"1/0 Animal", "1/0 Pet", "1/0 Dog", "1/1 Puppy", "16/0 ", kNil}, ""},
      {"FROM @db TO `m SELECT NODES ?n.isSubclassOf.*.topNodeClass WHERE BASE(?n) SUBSUMES Puppy;",
       {"1/0 Animal", "1/0 Pet", "1/0 Dog", "1/1 Puppy", "16/0 ", kNil}, ""},
      // Nothing found: a class variable becomes NIL, a set stays.
      {"%x := Dog@db; FROM @db TO %x SELECT NODE Dog.eats.*.?n WHERE ?n MATCHES 'Z*';", {"16/0 ", kNil}, ""},
      {"`m := Fish@db; FROM @db TO `m SELECT NODE Dog.eats.*.?n WHERE ?n MATCHES 'Z*';",
       {"1/1 Fish", "16/0 ", kNil}, ""},
      // Texts only.
      {"FROM @db TO `m SELECT TEXT ?n MATCHES 'h*';", {"15/1 hello", "16/0 ", kNil}, ""},
      {"FROM @db TO `m SELECT TEXTS ?n MATCHES 'Do*|Ca*';", {"16/0 ", kNil}, ""},
      // Names sound alike once entered with sound-alike matching on.
      {"#soundAs on; UPDATE @db ADD NODECLASS 'Dow' PARENTS Food;\n"
       "%x := Dow@db; FROM @db TO `m SELECT NODES ?n SOUND NAME(%x);",
       {"1/1 Dow", "16/0 ", "1/1 Dow"}, ""},
  });
}

TEST_F(Selections, APatternWithoutANamedNodeReadsTheLinksOncePerPattern) {
  Run(Module("", kModel, "",
             "CLIENT TASK A @db :`m;\nBEGIN\n  FROM @db TO `m SELECT NODES Dog.eats.*.?n SELECT LINKS Cat.eats.*.?x;\n"
             "END A;\nCLIENT TASK B @db :`m;\nBEGIN\n  FROM @db TO `m SELECT NODES ?n.eats.*.* SELECT NODES ?n.likes.*.*;\n"
             "END B;\n"));
  ASSERT_FALSE(Basics::Failed()) << Error();
  const uint64_t links = VKdbase::NumberOfLinks(VKmodel::Database(model));
  uint64_t before = VMselect::ScannedLinks();
  Again("A");
  EXPECT_EQ(VMselect::ScannedLinks(), before);
  before = VMselect::ScannedLinks();
  Again("B");
  EXPECT_EQ(VMselect::ScannedLinks() - before, 2 * links);
}

// A node's answer item tells whether it is a leaf; what a search kept of
// the node must not outlive a change to its subs.
TEST_F(Selections, AFoundNodeIsALeafUntilItGainsASubAndAgainWhenItLosesIt) {
  Run(Module("", kModel, "",
             "CLIENT TASK Q @db :`m;\nBEGIN\n  FROM @db TO `m SELECT NODES Dog.eats.*.?n;\nEND Q;\n"
             "CLIENT TASK Grow @db;\nBEGIN\n  UPDATE @db ADD NODECLASS 'Beef' PARENTS Meat;\nEND Grow;\n"
             "CLIENT TASK Shrink @db;\nBEGIN\n  UPDATE @db DELETE NODECLASS Beef;\nEND Shrink;\n"));
  ASSERT_FALSE(Basics::Failed()) << Error();
  EXPECT_EQ(Again("Q"), (Items{"1/1 Meat"}));
  Again("Grow");
  ASSERT_FALSE(Basics::Failed()) << Error();
  EXPECT_EQ(Again("Q"), (Items{"1/0 Meat"}));
  Again("Shrink");
  ASSERT_FALSE(Basics::Failed()) << Error();
  EXPECT_EQ(Again("Q"), (Items{"1/1 Meat"}));
}

// The link class and qualifier a pattern names are found once and used
// again by later questions; a rename, a deletion, a new node of that name
// or another model must each be seen by the next question.
TEST_F(Selections, ANamedClassIsFoundAgainAfterTheModelsNamesChange) {
  Run(Module("", kModel, "",
             "CLIENT TASK Q @db :`m;\nBEGIN\n  FROM @db TO `m SELECT NODES Dog.eats.systemDefinition.?n;\nEND Q;\n"
             "CLIENT TASK Swap @db;\nBEGIN\n  UPDATE @db MODIFY NODE eats RENAME 'munches';\n"
             "    ADD LINKCLASS 'eats' PARENTS topLinkClass;\n    ADD LINK Dog.eats.systemDefinition.Fish;\nEND Swap;\n"
             "CLIENT TASK Drop @db;\nBEGIN\n  UPDATE @db DELETE NODECLASS eats;\nEND Drop;\n"
             "CLIENT TASK Back @db;\nBEGIN\n  UPDATE @db MODIFY NODE munches RENAME 'eats';\nEND Back;\n"
             "CLIENT TASK Other @db;\nBEGIN\n  UPDATE @db ADD LINKCLASS 'pad' PARENTS topLinkClass;\n"
             "    ADD LINKCLASS 'eats' PARENTS topLinkClass;\n    ADD NODECLASS 'Dog' PARENTS topNodeClass;\n"
             "    ADD NODECLASS 'Bone' PARENTS topNodeClass;\n    ADD LINK Dog.eats.systemDefinition.Bone;\n"
             "END Other;\n"));
  ASSERT_FALSE(Basics::Failed()) << Error();
  EXPECT_EQ(Again("Q"), (Items{"1/1 Meat"}));
  // Renamed, and a new link class takes the name.
  Again("Swap");
  ASSERT_FALSE(Basics::Failed()) << Error();
  EXPECT_EQ(Again("Q"), (Items{"1/1 Fish"}));
  // Deleted: the name is no longer there.
  Again("Drop");
  ASSERT_FALSE(Basics::Failed()) << Error();
  Again("Q");
  EXPECT_EQ(Error(), "-150 eats");
  // Renamed back: found again.
  Again("Back");
  ASSERT_FALSE(Basics::Failed()) << Error();
  EXPECT_EQ(Again("Q"), (Items{"1/1 Meat"}));
  // Another model, where the names stand for other nodes; both models
  // opened afresh, so that neither name index has changed since.
  model = UsedModel("other.vdb");
  Again("Other");
  ASSERT_FALSE(Basics::Failed()) << Error();
  VKmodel::CloseAll();
  const VKmodel::Handle first = VKmodel::Open(Path()), second = VKmodel::Open(Path("other.vdb"));
  client.opened = {first, second};
  model = first;
  EXPECT_EQ(Again("Q"), (Items{"1/1 Meat"}));
  model = second;
  EXPECT_EQ(Again("Q"), (Items{"1/1 Bone"}));
  model = first;
  EXPECT_EQ(Again("Q"), (Items{"1/1 Meat"}));
}

TEST_F(Selections, LinksRelationsHierarchiesSanctionsAndModels) {
  Check({
      // Each link once as an edge of the set.
      {"FROM @db TO `m SELECT LINKS *.eats.*.Meat SELECT LINKS Cat.eats.*.?x;",
       {"1/0 Dog", "1/1 Meat", "4/32 eats", "5/0 systemDefinition", "1/0 Dog", "1/1 Meat", "4/32 eats",
        "5/0 systemDefinition", "1/1 Cat", "1/1 Fish", "4/32 eats", "5/0 systemDefinition", "1/1 Cat", "16/0 ", kNil},
       ""},
      // Links along the paths, or the relations they give.
      {"FROM @db TO `m SELECT LINKS Spoke.partOf.*.?x;",
       {"1/1 Spoke", "1/1 Wheel", "4/32 partOf", "5/0 systemDefinition", "1/1 Spoke", "1/1 Car", "4/32 partOf",
        "5/0 systemDefinition", "1/1 Wheel", "16/0 ", kNil},
       ""},
      {"FROM @db TO `m SELECT RELATIONS Spoke.partOf.*.?x;",
       {"1/1 Spoke", "1/1 Wheel", "4/32 partOf", "5/0 systemDefinition", "1/1 Spoke", "1/1 Car", "4/32 partOf",
        "5/0 systemDefinition", "1/1 Spoke", "16/0 ", kNil},
       ""},
      {"FROM @db TO `m SELECT LINK Spoke.partOf.*.?x;",
       {"1/1 Spoke", "1/1 Wheel", "4/32 partOf", "5/0 systemDefinition", "1/1 Spoke", "16/0 ", kNil}, ""},
      {"FROM @db TO `m SELECT RELATION Spoke.partOf.*.?x;",
       {"1/1 Spoke", "1/1 Wheel", "4/32 partOf", "5/0 systemDefinition", "1/1 Spoke", "16/0 ", kNil}, ""},
      {"FROM @db TO %x SELECT PARENT Puppy;", {"16/0 ", "1/0 Dog"}, ""},
      {"FROM @db TO `m SELECT PARENTS Treat;", {"1/0 Food", "1/0 Pet", "16/0 ", kNil}, ""},
      {"FROM @db TO %x SELECT CHILD Puppy;", {"16/0 ", kNil}, ""},
      {"FROM @db TO %x SELECT SIBLING Dog PARENT Animal;", {"16/0 ", "1/1 Doe"}, ""},
      {"FROM @db TO `m SELECT SIBLINGS Dog PARENT Animal;", {"1/1 Doe", "1/1 Cat", "16/0 ", kNil}, ""},
      {"FROM @db TO `m SELECT CHILDREN Animal;", {"1/0 Dog", "1/1 Doe", "1/1 Cat", "16/0 ", kNil}, ""},
      {"FROM @db TO `m SELECT DESCENDANTS Animal;", {"1/0 Dog", "1/1 Doe", "1/1 Cat", "1/1 Puppy", "16/0 ", kNil}, ""},
      {"FROM @db TO `m SELECT ANCESTORS Puppy;",
       {"1/0 Dog", "1/0 Animal", "1/4 topNodeClass", "1/6 topNode", "16/0 ", kNil}, ""},
      // The sanction that covers a link, and all of them.
      {"FROM @db TO `m SELECT SANCTION Dog.eats.may.Meat;",
       {"1/0 Animal", "1/0 Food", "4/32 eats", "5/0 may", "1/0 Animal", "16/0 ", kNil}, ""},
      {"FROM @db TO `m SELECT SANCTIONS Puppy.eats.*.?x;",
       {"1/0 Animal", "1/0 Food", "4/32 eats", "5/0 may", "1/0 Animal", "16/0 ", kNil}, ""},
      {"FROM @db TO `m SELECT SANCTIONS Puppy.likes.*.?x;", {"16/0 ", kNil}, ""},
  });
}

TEST_F(Selections, CopiesIntoAnotherModelAndTheModelOfASubModel) {
  const std::string tasks =
      "CLIENT TASK C @db :@copy;\nBEGIN\n"
      "  CREATE 'copy.vdb' AS @copy;\n"
      "  FROM @db TO @copy SELECT NODES ?n.isSubclassOf.*.Dog SELECT RELATIONS Dog.eats.*.?x;\n"
      "  FROM @db TO @copy SELECT NODE ?n MATCHES 'Puppy';\nEND C;\n"
      "CLIENT TASK S @db :@x :@y;\nDEFINE @s;\nBEGIN\n"
      "  CREATE 'sub' AS @s; CLOSE @s;\n"
      "  UPDATE @db ADD MODEL 'sub' @s PARENTS Animal;\n"
      "  FROM @db TO @x SELECT MODEL sub;\n"
      "  FROM @db TO @y SELECT MODEL Dog;\nEND S;\n";
  Run(Module("", kModel, "", tasks));
  ASSERT_FALSE(Basics::Failed()) << Error();
  Again("C");
  // The second selection finds a node that is there already.
  EXPECT_EQ(Error(), "-153 Puppy");
  updtest::Dump dump = Closed("copy.vdb");
  for (const char* link : {"Puppy isSubclassOf systemDefinition Dog", "Dog isSubclassOf systemDefinition Animal",
                           "Animal isSubclassOf systemDefinition topNodeClass", "Dog eats systemDefinition Meat",
                           "Meat isSubclassOf systemDefinition Food", "eats isSubclassOf systemDefinition topLinkClass"}) {
    EXPECT_TRUE(dump.Has(link)) << link;
  }
  model = VKmodel::Open(Path());
  client.opened.push_back(model);
  EXPECT_EQ(Again("S"), (Items{"14/0 sub", "14/0 "}));
  EXPECT_FALSE(Basics::Failed()) << Error();
}

}  // namespace
