// Links through compiled modules: the link tests in their order, the
// cardinality test after storing, redundant links removed, MODIFY LINK,
// cloaks, the link tests of IF EXISTS, cardinalities and link classes.
#include <string>
#include <vector>

#include "vm/VMtrace.h"
#include "vm/tests/UpdateTestSupport.h"

namespace {

using updtest::Module;
using vmtest::Error;
using Items = std::vector<std::string>;

// A network to add links to: sanctions for owning and knowing, classes
// A > B > C, people, dogs and a value node.
const char* const kNetwork =
    "UPDATE @db\n"
    "  ADD QUALIFIER 'may' SANCTIONED BY systemSanction PROPERTIES sanctioning;\n"
    "  ADD QUALIFIER 'does' SANCTIONED BY may PROPERTIES transitive irreflexive;\n"
    "  ADD LINKCLASS 'owns' PARENTS topLinkClass;\n"
    "  ADD LINKCLASS 'knows' PARENTS irreflexiveLinkClass;\n"
    "  ADD LINKCLASS 'hasOwner' PARENTS topLinkClass CARDINALITY ONE;\n"
    "  ADD LINKCLASS 'above' PARENTS aSymmetricalLinkClass;\n"
    "  ADD LINKCLASS 'partOf' PARENTS strictTransitiveLinkClass;\n"
    "  ADD NODECLASS 'A' PARENTS topNodeClass;\n"
    "  ADD NODECLASS 'B' PARENTS A;\n"
    "  ADD NODECLASS 'C' PARENTS B;\n"
    "  ADD NODECLASS 'Person' PARENTS topNodeClass;\n"
    "  ADD NODECLASS 'Dog' PARENTS topNodeClass;\n"
    "  ADD NODECLASS 'Bob' PARENTS Person;\n"
    "  ADD NODECLASS 'Ann' PARENTS Person;\n"
    "  ADD NODECLASS 'Rex' PARENTS Dog;\n"
    "  ADD NODECLASS 'Fido' PARENTS Dog;\n"
    "  ADD LINK Person.owns.may.Dog;\n"
    "  ADD LINK Person.knows.may.Person;\n"
    "  ADD INSTANCE '5' NODECLASS topInteger;\n";

class Links : public updtest::Updates {
 protected:
  // The network, then task U with the statements: its error ("" for none).
  std::string Try(const std::string& statements, const std::string& defines = "") {
    Fresh("CLIENT TASK U @db;\n" + defines + "BEGIN\n" + statements + "\nEND U;\n");
    Again("U");
    return Basics::Failed() ? Error() : std::string();
  }
  // A fresh model with the network (task T of the module), the further
  // tasks installed.
  void Fresh(const std::string& tasks) {
    FreshModel();
    Run(Module("", kNetwork, "", tasks));
    EXPECT_FALSE(Basics::Failed()) << Error();
  }
};

TEST_F(Links, TheLinkTestsRunInTheirOrder) {
  struct Case {
    const char* statements;
    const char* error;
  } cases[] = {
      // isSubclassOf: a value node as super, itself, redundant, cyclic.
      {"UPDATE @db ADD INSTANCE '5' %v NODECLASS topInteger; ADD LINK A.isSubclassOf.systemDefinition.%v;",
       "-160 A.isSubclassOf.systemDefinition.[topInteger: 5]"},
      {"UPDATE @db ADD LINK A.isSubclassOf.systemDefinition.A;", "-206 A.isSubclassOf.systemDefinition.A"},
      {"UPDATE @db ADD LINK C.isSubclassOf.systemDefinition.A;", "-200 C.isSubclassOf.systemDefinition.A"},
      {"UPDATE @db ADD LINK A.isSubclassOf.systemDefinition.C;", "-204 A.isSubclassOf.systemDefinition.C"},
      // The sanction comes first, then reflexivity.
      {"UPDATE @db ADD LINK Rex.knows.does.Rex;", "-201 Rex.knows.does.Rex"},
      {"UPDATE @db ADD LINK Bob.knows.does.Bob;", "-206 Bob.knows.does.Bob"},
      {"UPDATE @db ADD LINK Rex.owns.does.Bob;", "-201 Rex.owns.does.Bob"},
      {"UPDATE @db ADD LINK Bob.owns.does.Rex; ADD LINK Bob.owns.does.Rex;", "-200 Bob.owns.does.Rex"},
      // A sanction that one already covers is redundant.
      {"UPDATE @db ADD LINK Bob.owns.may.Rex;", "-200 Bob.owns.may.Rex"},
      {"UPDATE @db ADD LINK Person.owns.systemSanction.Dog;", "-200 Person.owns.systemSanction.Dog"},
      // Asymmetry, and the same with the mechanism off and checking off.
      {"UPDATE @db ADD LINK A.above.systemDefinition.B; ADD LINK B.above.systemDefinition.A;",
       "-204 B.above.systemDefinition.A"},
      {"#sanctionMechanism off; UPDATE @db ADD LINK Rex.knows.does.Rex;", "-206 Rex.knows.does.Rex"},
      {"#checking off; UPDATE @db ADD LINK Rex.owns.does.Bob; ADD LINK Rex.knows.does.Rex;", ""},
      // A missing link is deleted without complaint.
      {"UPDATE @db DELETE LINK Rex.owns.does.Bob;", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Try(c.statements, "DEFINE %v;\n"), c.error) << c.statements;
  // With checking off the unsanctioned and the reflexive link are stored.
  EXPECT_EQ(Try("#checking off; UPDATE @db ADD LINK Rex.owns.does.Bob; ADD LINK Rex.knows.does.Rex;"), "");
  const updtest::Dump dump = Closed();
  EXPECT_TRUE(dump.Has("Rex owns does Bob"));
  EXPECT_TRUE(dump.Has("Rex knows does Rex"));
}

TEST_F(Links, ASecondLinkOfACardinalityOneClassIsTakenBackAfterStoring) {
  EXPECT_EQ(Try("UPDATE @db ADD LINK Rex.hasOwner.systemDefinition.Bob; ADD LINK Rex.hasOwner.systemDefinition.Ann;"),
            "-202 Rex.hasOwner.systemDefinition.Ann");
  const updtest::Dump dump = Closed();
  EXPECT_TRUE(dump.Has("Rex hasOwner systemDefinition Bob"));
  EXPECT_FALSE(dump.Has("Rex hasOwner systemDefinition Ann"));
  // A link that refines the inherited one is no second link; an inherited
  // one that does not fit is.
  EXPECT_EQ(Try("UPDATE @db ADD LINK Dog.hasOwner.systemDefinition.Person; ADD LINK Rex.hasOwner.systemDefinition.Bob;"),
            "");
  EXPECT_EQ(Try("UPDATE @db ADD LINK Dog.hasOwner.systemDefinition.Person; ADD LINK Rex.hasOwner.systemDefinition.A;"),
            "-202 Rex.hasOwner.systemDefinition.A");
  // A new super whose inherited link clashes with an own one.
  EXPECT_EQ(Try("UPDATE @db ADD LINK Rex.hasOwner.systemDefinition.Bob; ADD LINK A.hasOwner.systemDefinition.Ann;"
                " ADD LINK Rex.isSubclassOf.systemDefinition.A;"),
            "-202 Rex.isSubclassOf.systemDefinition.A");
}

TEST_F(Links, AStrictlyTransitiveLinkRemovesTheLinksItMakesRedundant) {
  // P -> R and Q -> R, S -> Q -> R: P -> Q makes P -> R redundant, and
  // S -> Q -> R makes S -> R redundant once S -> Q is there.
  EXPECT_EQ(Try("UPDATE @db ADD NODECLASS 'P' PARENTS topNodeClass; ADD NODECLASS 'Q' PARENTS topNodeClass;"
                " ADD NODECLASS 'R' PARENTS topNodeClass; ADD NODECLASS 'S' PARENTS topNodeClass;"
                " ADD LINK P.partOf.systemDefinition.R; ADD LINK Q.partOf.systemDefinition.R;"
                " ADD LINK S.partOf.systemDefinition.R; ADD LINK S.partOf.systemDefinition.Q;"
                " ADD LINK P.partOf.systemDefinition.Q;"),
            "");
  updtest::Dump dump = Closed();
  for (const char* link : {"P partOf systemDefinition Q", "Q partOf systemDefinition R", "S partOf systemDefinition Q"}) {
    EXPECT_TRUE(dump.Has(link)) << link;
  }
  EXPECT_FALSE(dump.Has("P partOf systemDefinition R"));
  EXPECT_FALSE(dump.Has("S partOf systemDefinition R"));
  // Links into a sub do not count as links into its super: Bob -> B stays
  // when A (above B) gets A -> B.
  EXPECT_EQ(Try("#checking off; UPDATE @db ADD LINK A.partOf.systemDefinition.C; ADD LINK B.partOf.systemDefinition.C;"
                " ADD LINK Bob.partOf.systemDefinition.B; ADD LINK A.partOf.systemDefinition.B;"),
            "");
  dump = Closed();
  EXPECT_TRUE(dump.Has("Bob partOf systemDefinition B"));
  EXPECT_FALSE(dump.Has("A partOf systemDefinition C"));
  // isSubclassOf: the direct links below a new one go.
  EXPECT_EQ(Try("UPDATE @db ADD NODECLASS 'D' PARENTS A C; ADD NODECLASS 'E' PARENTS topNodeClass;"
                " ADD LINK B.isSubclassOf.systemDefinition.E; ADD LINK A.isSubclassOf.systemDefinition.E;"),
            "");
  dump = Closed();
  EXPECT_TRUE(dump.Has("D isSubclassOf systemDefinition C"));
  EXPECT_FALSE(dump.Has("D isSubclassOf systemDefinition A"));
  EXPECT_FALSE(dump.Has("B isSubclassOf systemDefinition E"));
  EXPECT_TRUE(dump.Has("A isSubclassOf systemDefinition E"));
}

TEST_F(Links, ModifyLinkMovesALinkAndCloaksComeAndGo) {
  // The order of Bob's outgoing links after his isSubclassOf link.
  auto order = [&] {
    std::string out;
    updtest::Shell(updtest::Tool("vknet") + " links '" + Path() + "' Bob skip", out);
    return out.find(" Fido flags") < out.find(" Rex flags") ? "Fido Rex" : "Rex Fido";
  };
  EXPECT_EQ(Try("UPDATE @db ADD LINK Bob.owns.does.Rex; ADD LINK Bob.owns.does.Fido;"
                " MODIFY LINK Bob.owns.does.Fido BEFORE Bob.owns.does.Rex;"),
            "");
  Closed();
  EXPECT_EQ(order(), "Fido Rex");
  EXPECT_EQ(Try("UPDATE @db ADD LINK Bob.owns.does.Rex; ADD LINK Bob.owns.does.Fido;"
                " MODIFY LINK Bob.owns.does.Fido BEFORE Bob.owns.does.Rex; MODIFY LINK Bob.owns.does.Fido;"),
            "");
  Closed();
  EXPECT_EQ(order(), "Rex Fido");

  // ADD CLOAK stores the cloak node, IF EXISTS CLOAK finds it again.
  const std::string cloaks =
      "CLIENT TASK U @db :%c :%d :$t;\nBEGIN\n"
      "  UPDATE @db ADD LINK Bob.owns.does.Rex; ADD CLOAK Bob.owns.does.Rex %c;\n"
      "  IF EXISTS CLOAK Bob.owns.does.Rex %d IN @db THEN $t := 'cloaked'; ENDIF;\n"
      "  IF %c EQUALS %d THEN $t := $t + ' same'; ENDIF;\nEND U;\n"
      "CLIENT TASK V @db :$t;\nBEGIN\n  UPDATE @db DELETE CLOAK Bob.owns.does.Rex;\n"
      "  IF NOT EXISTS CLOAK Bob.owns.does.Rex IN @db THEN $t := 'gone'; ENDIF;\nEND V;\n";
  Fresh(cloaks);
  EXPECT_EQ(Again("U"), (Items{"1/1 CLOAK(Bob.owns.does.Rex)", "1/1 CLOAK(Bob.owns.does.Rex)", "2/0 cloaked same"}));
  EXPECT_FALSE(Basics::Failed()) << Error();
  EXPECT_TRUE(Closed().cloaked.count("Bob owns does Rex"));
  model = VKmodel::Open(Path());
  client.opened.push_back(model);
  EXPECT_EQ(Again("V"), Items{"2/0 gone"});
  EXPECT_FALSE(Basics::Failed()) << Error();
  const updtest::Dump dump = Closed();
  EXPECT_TRUE(dump.Has("Bob owns does Rex"));
  EXPECT_TRUE(dump.cloaked.empty());
}

TEST_F(Links, ExistenceTestsForLinksRelationsSanctionsAndCardinalities) {
  const std::string more =
      "CLIENT TASK U @db :$t;\nDEFINE %a; DEFINE %l; DEFINE %q; DEFINE %b; DEFINE `m;\nBEGIN\n"
      "  UPDATE @db ADD LINK Rex.partOf.systemDefinition.Fido; ADD LINK Fido.partOf.systemDefinition.Dog;\n"
      "  IF EXISTS LINK Rex.partOf.systemDefinition.Fido IN @db THEN $t := $t + 'link '; ENDIF;\n"
      "  IF NOT EXISTS LINK Rex.partOf.systemDefinition.Dog IN @db THEN $t := $t + 'nolink '; ENDIF;\n"
      "  IF EXISTS RELATION Rex.partOf.systemDefinition.Dog IN @db THEN $t := $t + 'relation '; ENDIF;\n"
      "  IF EXISTS RELATION Bob.owns.may.Rex IN @db THEN $t := $t + 'covered '; ENDIF;\n"
      "  IF NOT EXISTS RELATION Rex.owns.may.Bob IN @db THEN $t := $t + 'uncovered '; ENDIF;\n"
      "  IF EXISTS SANCTION Bob.owns.may.Rex %a.%l.%q.%b IN @db THEN $t := $t + NAME(%a) + NAME(%b) + ' '; ENDIF;\n"
      "  IF NOT EXISTS SANCTION Rex.owns.may.Bob %a.%l.%q.%b IN @db THEN ENDIF;\n"
      "  IF %a EQUALS NIL THEN $t := $t + 'nil '; ENDIF;\n"
      "  %a := Rex@db; %l := partOf@db; %q := systemDefinition@db; %b := Fido@db;\n"
      "  `m := %a.%l.%q.%b;\n"
      "  IF EXISTS LINK %a.%l.%q.%b IN `m THEN $t := $t + 'edge '; ENDIF;\n"
      "  IF hasOwner@db HAS CARDINALITY ONE THEN $t := $t + 'one '; ENDIF;\n"
      "  IF owns@db HAS CARDINALITY MANY THEN $t := $t + 'many '; ENDIF;\n"
      "  IF NOT owns@db HAS CARDINALITY ONE THEN $t := $t + 'notone '; ENDIF;\n"
      "END U;\n";
  Fresh(more);
  EXPECT_EQ(Again("U"), Items{"2/0 link nolink relation covered uncovered PersonDog nil edge one many notone "});
  EXPECT_FALSE(Basics::Failed()) << Error();
  // IF CARDINALITY asks a link class.
  EXPECT_EQ(Try("IF Rex@db HAS CARDINALITY ONE THEN ENDIF;"), "-151 Rex");
}

TEST_F(Links, LinkClassesWithCardinalitiesParentsAndTransits) {
  const std::string more =
      "CLIENT TASK U @db $c;\nDEFINE %x;\nBEGIN\n"
      "  UPDATE @db ADD LINKCLASS 'near' %x PARENTS topLinkClass symmetricalLinkClass INVERSE 'far' CARDINALITY $c;\n"
      "  MODIFY LINKCLASS near TRANSIT partOf;\n"
      "  #debug on;\n"
      "  UPDATE @db DELETE LINKCLASS near;\n"
      "  ADD LINK Rex.near.systemDefinition.Fido;\nEND U;\n";
  Fresh(more);
  FileDebugSink sink;
  ASSERT_TRUE(sink.Open(dir / "debug.txt"));
  VMtrace::InstallSink(&sink);
  EXPECT_EQ(Again("U", {Arg{NList::kText, "ONE   ONE"}}), Items{});
  VMtrace::InstallSink(nullptr);
  EXPECT_FALSE(Basics::Failed()) << Error();
  EXPECT_NE(filetest::ReadFile(dir / "debug.txt").find("TEXT not implemented\n"), std::string::npos);
  updtest::Dump dump = Closed();
  // The second parent lies below the first: the link to the first goes.
  EXPECT_FALSE(dump.Has("near isSubclassOf systemDefinition topLinkClass"));
  EXPECT_TRUE(dump.Has("near isSubclassOf systemDefinition symmetricalLinkClass"));
  EXPECT_TRUE(dump.Has("near transits systemDefinition partOf"));
  EXPECT_TRUE(dump.Has("Rex near systemDefinition Fido"));
  EXPECT_EQ(dump.flags["near"] & 0x1042, 0x1042u);
  EXPECT_EQ(dump.flags["far"] & 0x1042, 0x1042u);
  EXPECT_EQ(dump.classOf["near"], "far");

  model = VKmodel::Open(Path());
  client.opened.push_back(model);
  Again("U", {Arg{NList::kText, "SOME"}});
  EXPECT_EQ(Error(), "-102 SOME");
}

}  // namespace

namespace {

// A link between nodes of a sub-model is a meta link of the model that
// holds it: made, found, cloaked and deleted there.
TEST_F(Links, LinksAcrossModelsAreMetaLinks) {
  const std::string more =
      "CLIENT TASK U @db :$t;\nDEFINE @s; DEFINE %c;\nBEGIN\n"
      "  CREATE 'sub' AS @s; CLOSE @s;\n"
      "  UPDATE @db ADD NODECLASS 'Parts' PARENTS topNodeClass; ADD LINKCLASS 'fits' PARENTS topLinkClass;\n"
      "    ADD MODEL 'sub' @s PARENTS Parts;\n"
      "  UPDATE @s ADD NODECLASS 'Bolt' PARENTS topNodeClass; ADD NODECLASS 'Nut' PARENTS topNodeClass;\n"
      "  UPDATE @db ADD LINK Bolt@s.fits.systemDefinition.Nut@s;\n"
      "  IF EXISTS LINK Bolt@s.fits.systemDefinition.Nut@s IN @db THEN $t := 'made '; ENDIF;\n"
      "  IF NOT EXISTS RELATION Bolt@s.fits.systemDefinition.Nut@s IN @db THEN $t := $t + 'norelation '; ENDIF;\n"
      "  UPDATE @db ADD CLOAK Bolt@s.fits.systemDefinition.Nut@s %c;\n"
      "  IF EXISTS CLOAK Bolt@s.fits.systemDefinition.Nut@s IN @db THEN $t := $t + 'cloaked '; ENDIF;\n"
      "  UPDATE @db DELETE LINK Bolt@s.fits.systemDefinition.Nut@s;\n"
      "  IF NOT EXISTS LINK Bolt@s.fits.systemDefinition.Nut@s IN @db THEN $t := $t + 'gone'; ENDIF;\n"
      "END U;\n";
  Fresh(more);
  EXPECT_EQ(Again("U"), Items{"2/0 made norelation cloaked gone"});
  EXPECT_FALSE(Basics::Failed()) << Error();
  // Nothing of it is left in the sub-model.
  const updtest::Dump sub = Closed("sub");
  for (const std::string& link : sub.links) EXPECT_EQ(link.find("fits"), std::string::npos) << link;
}

}  // namespace
