// Compiled modules that build and change models, run as client tasks
// against fresh models; each resulting model file is read back with the
// model file tool: a class tree with instances and defaults, a transitive
// part-of chain, sanctioned qualifiers, a SELECT into a node set and into a
// new model, and a RECLASSIFY.
#include <string>
#include <vector>

#include "vm/tests/UpdateTestSupport.h"

namespace {

using updtest::Module;
using vmtest::Error;
using Items = std::vector<std::string>;

struct Step {
  const char* task;
  Items answers;
  const char* error;  // "code text" of the error state, "" for none
};

struct Case {
  const char* name;
  std::string source;
  std::vector<Step> steps;  // answers may name the Models folder as {models}
  const char* file;  // the model file read back
  std::vector<std::string> present;
  std::vector<std::string> absent;
  std::vector<std::pair<const char*, uint32_t>> flags;  // bits each named node must carry
};

class EndToEnd : public updtest::Updates {};

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"class tree with instances and defaults",
       Module(":%colour :%age",
              "UPDATE @db\n"
              "  ADD LINKCLASS 'hasColour' PARENTS topLinkClass;\n"
              "  ADD LINKCLASS 'hasAge' PARENTS topLinkClass CARDINALITY ONE;\n"
              "  ADD QUALIFIER 'usually' SANCTIONED BY systemSanction PROPERTIES transitive INHERITANCE default;\n"
              "  ADD NODECLASS 'Colour' PARENTS topNodeClass;\n"
              "  ADD NODECLASS 'Brown' PARENTS Colour;\n"
              "  ADD NODECLASS 'Animal' PARENTS topNodeClass PROPERTIES ABSTRACT;\n"
              "  ADD NODECLASS 'Dog' PARENTS Animal;\n"
              "  ADD NODECLASS 'Pet' PARENTS topNodeClass;\n"
              "  ADD LINK Dog.hasColour.usually.Brown;\n"
              "  ADD NODECLASS 'Rex' %r PARENTS Dog Pet ALIAS 'Rexie';\n"
              "  ADD INSTANCE '7' %a NODECLASS topInteger;\n"
              "  ADD LINK %r.hasAge.systemDefinition.%a;\n"
              "FROM @db TO %colour SELECT NODE Rexie.hasColour.*.?c;\n"
              "FROM @db TO %age SELECT NODE %r.hasAge.*.?n;",
              "DEFINE %r; DEFINE %a;\n"),
       {{"T", {"1/1 Brown", "15/1 [topInteger: 7]"}, ""}},
       "m.vdb",
       {"Rex isSubclassOf systemDefinition Dog", "Rex isSubclassOf systemDefinition Pet",
        "Dog isSubclassOf systemDefinition Animal", "Dog hasColour usually Brown",
        "Rex hasAge systemDefinition [topInteger: 7]", "hasAge isSubclassOf systemDefinition topLinkClass"},
       {},
       {{"Animal", 0x8000}, {"usually", 0x30104}, {"hasAge", 0x42}, {"[topInteger: 7]", 0x100000}}},

      {"transitive part-of chain",
       Module(":`parts",
              "UPDATE @db\n"
              "  ADD LINKCLASS 'partOf' PARENTS topLinkClass TRANSIT partOf INVERSE 'hasPart';\n"
              "  ADD NODECLASS 'Car' PARENTS topNodeClass;\n"
              "  ADD NODECLASS 'Engine' PARENTS topNodeClass;\n"
              "  ADD NODECLASS 'Piston' PARENTS topNodeClass;\n"
              "  ADD NODECLASS 'Ring' PARENTS topNodeClass;\n"
              "  ADD LINK Ring.partOf.systemDefinition.Engine;\n"
              "  ADD LINK Piston.partOf.systemDefinition.Engine;\n"
              "  ADD LINK Engine.partOf.systemDefinition.Car;\n"
              "  ADD LINK Ring.partOf.systemDefinition.Piston;\n"
              "FROM @db TO `parts SELECT NODES Ring.partOf.*.?p;"),
       {{"T", {"1/1 Piston", "1/1 Engine", "1/1 Car"}, ""}},
       "m.vdb",
       {"Ring partOf systemDefinition Piston", "Piston partOf systemDefinition Engine",
        "Engine partOf systemDefinition Car", "partOf transits systemDefinition partOf",
        "hasPart transits systemDefinition hasPart"},
       {"Ring partOf systemDefinition Engine"},
       {{"partOf", 0x1302}, {"hasPart", 0x1302}}},

      {"sanctioned qualifiers",
       Module(":%s :%l :%q :%t",
              "UPDATE @db\n"
              "  ADD QUALIFIER 'may' SANCTIONED BY systemSanction PROPERTIES sanctioning;\n"
              "  ADD QUALIFIER 'does' SANCTIONED BY may PROPERTIES transitive;\n"
              "  ADD LINKCLASS 'owns' PARENTS topLinkClass;\n"
              "  ADD NODECLASS 'Person' PARENTS topNodeClass;\n"
              "  ADD NODECLASS 'Dog' PARENTS topNodeClass;\n"
              "  ADD NODECLASS 'Bob' PARENTS Person;\n"
              "  ADD NODECLASS 'Rex' PARENTS Dog;\n"
              "  ADD LINK Person.owns.may.Dog;\n"
              "  ADD LINK Bob.owns.does.Rex;\n"
              "IF EXISTS SANCTION Bob.owns.may.Rex %s.%l.%q.%t IN @db THEN ENDIF;",
              "", "CLIENT TASK U @db;\nBEGIN\n  UPDATE @db ADD LINK Rex.owns.does.Bob;\nEND U;\n"),
       {{"T", {"1/0 Person", "4/1 owns", "5/0 may", "1/0 Dog"}, ""}, {"U", {}, "-201 Rex.owns.does.Bob"}},
       "m.vdb",
       {"Person owns may Dog", "Bob owns does Rex"},
       {"Rex owns does Bob"},
       {{"may", 0x84}, {"does", 0x104}, {"Person", 0x10}}},

      {"a selection into a node set and into a new model",
       Module(":`subs :@copy",
              "UPDATE @db\n"
              "  ADD LINKCLASS 'chases' PARENTS topLinkClass;\n"
              "  ADD NODECLASS 'Animal' PARENTS topNodeClass;\n"
              "  ADD NODECLASS 'Dog' PARENTS Animal;\n"
              "  ADD NODECLASS 'Cat' PARENTS Animal;\n"
              "  ADD NODECLASS 'Puppy' PARENTS Dog;\n"
              "  ADD LINK Dog.chases.systemDefinition.Cat;\n"
              "FROM @db TO `subs SELECT NODES ?n.isSubclassOf.*.Animal;\n"
              "CREATE 'copy.vdb' AS @copy;\n"
              "FROM @db TO @copy SELECT NODES ?n.isSubclassOf.*.Dog SELECT LINKS Dog.chases.*.?x;"),
       {{"T", {"1/0 Dog", "1/1 Cat", "1/1 Puppy", "16/0 ", "14/0 {models}/copy.vdb"}, ""}},
       "copy.vdb",
       {"Puppy isSubclassOf systemDefinition Dog", "Dog isSubclassOf systemDefinition Animal",
        "Animal isSubclassOf systemDefinition topNodeClass", "Cat isSubclassOf systemDefinition Animal",
        "Dog chases systemDefinition Cat", "chases isSubclassOf systemDefinition topLinkClass"},
       {},
       {{"chases", 0x2}}},

      {"a prototype and a reclassification",
       Module(":%c",
              "$p := '';\n"
              "UPDATE @db\n"
              "  ADD QUALIFIER 'TopCategory' SANCTIONED BY topQualifier PROPERTIES $p INHERITANCE normal;\n"
              "  ADD QUALIFIER 'grammatical' SANCTIONED BY TopCategory PROPERTIES $p INHERITANCE normal;\n"
              "  ADD QUALIFIER 'sensible' SANCTIONED BY TopCategory PROPERTIES $p INHERITANCE normal;\n"
              "  ADD QUALIFIER 'criterion' SANCTIONED BY sensible PROPERTIES $p INHERITANCE normal;\n"
              "  ADD QUALIFIER 'defining' SANCTIONED BY criterion PROPERTIES $p INHERITANCE normal;\n"
              "  ADD QUALIFIER 'conventional' SANCTIONED BY criterion PROPERTIES $p INHERITANCE normal;\n"
              "  ADD LINKCLASS 'hasColour' PARENTS topLinkClass;\n"
              "  ADD NODECLASS 'Animal' PARENTS topNodeClass;\n"
              "  ADD NODECLASS 'Dog' PARENTS Animal;\n"
              "  ADD NODECLASS 'Colour' PARENTS topNodeClass;\n"
              "  ADD NODECLASS 'Brown' PARENTS Colour;\n"
              "  ADD NODECLASS 'Rex' PARENTS Dog;\n"
              "`m := Dog.hasColour.defining.Brown;\n"
              "#sanctionMechanism off;\n"
              "UPDATE @db ADD PROTOTYPE `m %c;\n"
              "UPDATE @db RECLASSIFY Rex.hasColour.conventional.Brown;",
              "DEFINE $p; DEFINE `m;\n"),
       {{"T", {"1/0 (Dog which < hasColour Brown >)"}, ""}},
       "m.vdb",
       {"(Dog which < hasColour Brown >) isSubclassOf systemDefinition Dog",
        "(Dog which < hasColour Brown >) hasColour defining Brown",
        "Rex isSubclassOf systemDefinition (Dog which < hasColour Brown >)", "Rex hasColour conventional Brown"},
       {},
       {{"conventional", 0x10004}}},
  };
  return cases;
}

TEST_F(EndToEnd, CompiledModulesBuildTheModelsTheyDescribe) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const int failures = testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    VKmodel::CloseAll();
    client.opened.clear();
    Basics::ClearError();
    std::filesystem::remove_all(dir / "Models");
    std::filesystem::create_directories(dir / "Models");
    model = UsedModel("m.vdb");
    VMexec::ReloadModules();
    Install(c.source);
    for (const Step& s : c.steps) {
      Items answers = s.answers;
      for (std::string& a : answers) {
        if (const size_t at = a.find("{models}"); at != std::string::npos) a.replace(at, 8, dir / "Models");
      }
      EXPECT_EQ(Again(s.task), answers) << s.task;
      EXPECT_EQ(Basics::Failed() ? Error() : std::string(), s.error) << s.task;
    }
    const updtest::Dump dump = Closed(c.file);
    for (const std::string& link : c.present) EXPECT_TRUE(dump.Has(link)) << link;
    for (const std::string& link : c.absent) EXPECT_FALSE(dump.Has(link)) << link;
    for (const auto& [name, bits] : c.flags) {
      ASSERT_TRUE(dump.flags.count(name)) << name;
      EXPECT_EQ(dump.flags.at(name) & bits, bits) << name << " " << std::hex << dump.flags.at(name);
    }
    if (testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != failures) {
      std::string all;
      for (const std::string& link : dump.links) all += link + "\n";
      ADD_FAILURE() << "the model's links:\n" << all;
    }
  }
}

}  // namespace
