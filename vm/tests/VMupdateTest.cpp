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

// One run of a task and what it must leave. Answers have the form "type/flags text"; "16/0 " is
// the end-of-list item after a node set that is not the last output. Steps of a case run in order
// on the same model, so a later step sees what an earlier one built.
struct Step {
  const char* task;
  Items answers;
  const char* error;  // "code text" of the error state, "" for none
};

// A module source together with the runs to make and the facts to find in the model file
// afterwards. The facts are taken from the file and not from memory, so they also cover what was
// written out.
struct Case {
  const char* name;
  std::string source;
  std::vector<Step> steps;  // answers may name the Models folder as {models}
  // Usually m.vdb, the model handed to the tasks; the selection case names copy.vdb instead, the
  // model its own task creates.
  const char* file;  // the model file read back
  std::vector<std::string> present;
  // Links that must not be stored, although a statement asked for them. In the part-of chain Ring
  // gets a direct link to Engine first; once Ring is part of Piston, which is part of Engine, the
  // direct link is implied and must be gone. In the sanction case the link was refused with -201.
  std::vector<std::string> absent;
  // A lower bound, not the full value: other bits of the node may be set as well.
  std::vector<std::pair<const char*, uint32_t>> flags;  // bits each named node must carry
};

class EndToEnd : public updtest::Updates {};

// The table is built once, on the first call, and shared as const, so the test copies what it has
// to adapt. In the sanction case Person.owns.may.Dog allows Bob.owns.does.Rex through the
// superclasses, and the query answers that general sanction in its four outputs. Task U then tries
// the opposite direction, which no sanction covers.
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
    // Counts the results recorded so far, so that the check at the end of the loop can tell
    // whether this case added a failure or an earlier one did.
    const int failures = testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
    // The model must be new and the loaded modules dropped before the source is installed, or a
    // case would run against the nodes and the code of the case before it.
    FreshModel();
    VMexec::ReloadModules();
    Install(c.source);
    for (const Step& s : c.steps) {
      Items answers = s.answers;
      for (std::string& a : answers) {
        // The test folder is known only at run time, so the table holds a mark of 8 characters in
        // its place: "14/0 {models}/copy.vdb" becomes "14/0 ", the Models folder and "/copy.vdb".
        // One mark per answer is replaced.
        if (const size_t at = a.find("{models}"); at != std::string::npos) a.replace(at, 8, dir / "Models");
      }
      EXPECT_EQ(Again(s.task), answers) << s.task;
      EXPECT_EQ(Basics::Failed() ? Error() : std::string(), s.error) << s.task;
    }
    // Taken after the last step, since the file has to show the outcome of all of them, a refused
    // one included.
    const updtest::Dump dump = Closed(c.file);
    for (const std::string& link : c.present) EXPECT_TRUE(dump.Has(link)) << link;
    for (const std::string& link : c.absent) EXPECT_FALSE(dump.Has(link)) << link;
    for (const auto& [name, bits] : c.flags) {
      // A missing name ends the whole test here, with the remaining cases unrun, because at() in
      // the next line would throw for it.
      ASSERT_TRUE(dump.flags.count(name)) << name;
      EXPECT_EQ(dump.flags.at(name) & bits, bits) << name << " " << std::hex << dump.flags.at(name);
    }
    // Lists the stored links only when this case failed, which shows what the model holds in place
    // of an expected link.
    if (testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() != failures) {
      std::string all;
      for (const std::string& link : dump.links) all += link + "\n";
      ADD_FAILURE() << "the model's links:\n" << all;
    }
  }
}

}  // namespace

namespace {

// Every instruction that would change a model refuses a model opened
// read-only (-55) and a client that may not write (-50); the model stays
// as it was, to the byte for a read-only file.
class WriteCheck : public updtest::Updates {
 protected:
  void SetUp() override {
    Updates::SetUp();
    const std::string build =
        "UPDATE @db\n"
        "  ADD LINKCLASS 'owns' PARENTS topLinkClass;\n"
        "  ADD NODECLASS 'Person' PARENTS topNodeClass;\n"
        "  ADD NODECLASS 'Dog' PARENTS topNodeClass;\n"
        "  ADD NODECLASS 'Bob' PARENTS Person;\n"
        "  ADD NODECLASS 'Ann' PARENTS Person;\n"
        "  ADD NODECLASS 'Rex' PARENTS Dog;\n"
        "  ADD NODECLASS 'Fido' PARENTS Dog;\n"
        "  ADD LINK Bob.owns.systemDefinition.Rex;\n"
        "  ADD LINK Ann.owns.systemDefinition.Fido;\n"
        "  ADD CLOAK Ann.owns.systemDefinition.Fido;\n";
    // The source of selections: Rex chases Bob, and Rex owns Bob with a
    // qualifier the other model lacks.
    const std::string source =
        "CLIENT TASK S @db;\nBEGIN\nUPDATE @db\n"
        "  ADD LINKCLASS 'owns' PARENTS topLinkClass;\n"
        "  ADD LINKCLASS 'chases' PARENTS topLinkClass;\n"
        "  ADD QUALIFIER 'often' SANCTIONED BY systemSanction PROPERTIES transitive;\n"
        "  ADD NODECLASS 'Dog' PARENTS topNodeClass;\n"
        "  ADD NODECLASS 'Puppy' PARENTS Dog;\n"
        "  ADD NODECLASS 'Rex' PARENTS Dog;\n"
        "  ADD NODECLASS 'Bob' PARENTS topNodeClass;\n"
        "  ADD LINK Rex.chases.systemDefinition.Bob;\n"
        "  ADD LINK Rex.owns.often.Bob;\nEND S;\n";
    // Builds m.vdb and brings task S along in the same module. The link between Ann and Fido is
    // cloaked here so that DELETE CLOAK in the list of changes has something to delete.
    Run(Module("", build, "", source));
    ASSERT_FALSE(Basics::Failed()) << Error();
    sourceModel = UsedModel("src.vdb");
    // S runs on the second model, so both files come from the same module. The error state is
    // checked after each run, since a half-built model would make the later refusals meaningless.
    RunTask("M", "S", {Model(sourceModel)});
    ASSERT_FALSE(Basics::Failed()) << Error();
    // Closes both models, so that Attempt can open the files again under the access it wants. The
    // handles are dead after this, which is why the client's list of opened models is emptied too.
    VKmodel::CloseAll();
    client.opened.clear();
  }
  // Opens both models again (m.vdb read-only when asked) and runs a task
  // with the statements; answers its error.
  std::string Attempt(const std::string& statements, bool readOnly) {
    // The permissions must be set before the model is opened, as they decide whether it is opened
    // read-only. Passing false also gives the write permission back after an earlier read-only
    // attempt.
    std::filesystem::permissions(Path(), readOnly ? std::filesystem::perms::owner_read
                                                  : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    model = VKmodel::Open(Path());
    sourceModel = VKmodel::Open(Path("src.vdb"));
    EXPECT_NE(model, 0u) << Error();
    // A task may only be handed models its client uses; without this list the arguments would be
    // refused with -102 and the statements would not run.
    client.opened = {model, sourceModel};
    // Module W is installed anew for each attempt with other statements, so the one loaded before
    // has to go first.
    VMexec::ReloadModules();
    Install("MODULE W;\nCLIENT TASK T @db @src;\nDEFINE `m;\nBEGIN\n" + statements + "\nEND T;\nEND W\n");
    Basics::ClearError();
    RunTask("W", "T", {Model(), Model(sourceModel)});
    // The error is copied before the models are closed and the state is cleared, so that the
    // caller gets the outcome of the task and the next attempt starts without an error.
    const std::string error = Basics::Failed() ? Error() : std::string();
    VKmodel::CloseAll();
    client.opened.clear();
    Basics::ClearError();
    return error;
  }
  // The model src.vdb, passed to the tasks as the second database. Attempt sets it anew, as a
  // handle does not outlive CloseAll.
  VKmodel::Handle sourceModel = 0;
};

// Bodies for task T of Attempt, in which @db is m.vdb and @src is src.vdb. Each would change @db
// if it were allowed to, and each runs in an attempt of its own, so the order does not matter. The
// names rely on what SetUp built. The last three copy from @src: subclasses of Dog, a link of a
// class that @db lacks, and a link with a qualifier that it lacks.
const char* const kChanges[] = {
    "UPDATE @db ADD NODECLASS 'X' PARENTS topNodeClass;",
    "UPDATE @db MODIFY NODECLASS Rex RENAME 'Rexy';",
    "UPDATE @db MODIFY NODECLASS Rex PROPERTIES ABSTRACT;",
    "UPDATE @db DELETE NODECLASS Rex;",
    "UPDATE @db ADD QUALIFIER 'q' SANCTIONED BY topQualifier PROPERTIES transitive;",
    "UPDATE @db ADD INSTANCE '5' NODECLASS topInteger;",
    "UPDATE @db ADD INSTANCE UNIQUE NODECLASS topText;",
    "UPDATE @db ADD TEXT 'hi';",
    "UPDATE @db ADD LINK Bob.owns.systemDefinition.Fido;",
    "UPDATE @db DELETE LINK Bob.owns.systemDefinition.Rex;",
    "UPDATE @db MODIFY LINK Bob.owns.systemDefinition.Rex;",
    "UPDATE @db ADD CLOAK Bob.owns.systemDefinition.Rex;",
    "UPDATE @db DELETE CLOAK Ann.owns.systemDefinition.Fido;",
    "UPDATE @db ADD LINKCLASS 'l' PARENTS topLinkClass;",
    "UPDATE @db MODIFY LINKCLASS owns PARENTS symmetricalLinkClass;",
    "UPDATE @db; `m := Bob.owns.systemDefinition.Rex; UPDATE @db ADD PROTOTYPE `m;",
    "FROM @src TO @db SELECT NODES ?n.isSubclassOf.*.Dog;",
    "FROM @src TO @db SELECT LINKS Rex.chases.*.?x;",
    "FROM @src TO @db SELECT LINKS Rex.owns.*.?x;",
};

TEST_F(WriteCheck, AModelOpenedReadOnlyRefusesEveryChangeAndStaysByteIdentical) {
  const std::string before = filetest::ReadFile(Path());
  for (const char* statements : kChanges) {
    const std::string error = Attempt(statements, true);
    // Only the code is compared, as the text after it differs from statement to statement. The
    // space belongs to the pattern and keeps a longer number from matching.
    EXPECT_EQ(error.substr(0, 4), "-55 ") << statements << ": " << error;
    // Compared inside EXPECT_TRUE, so a failure prints the statements and not two whole model
    // files.
    EXPECT_TRUE(filetest::ReadFile(Path()) == before) << statements;
  }
  // The same statements change the model when it may be written.
  EXPECT_EQ(Attempt(kChanges[0], false), "");
  // The counterpart to the refusals: the first statement does add X once the file may be written,
  // so the -55 came from the access and not from the statement.
  EXPECT_TRUE(Closed().Has("X isSubclassOf systemDefinition topNodeClass"));
}

TEST_F(WriteCheck, AClientThatMayNotWriteIsRefused) {
  // Set only after SetUp has built the models, which needs a client that may write. The attempts
  // below leave the file writable, so the client's access is the one thing that can refuse.
  client.access = VMclient::kReadOnly;
  const updtest::Dump before = updtest::ReadDump(Path());
  for (const char* statements : kChanges) {
    const std::string error = Attempt(statements, false);
    EXPECT_EQ(error.substr(0, 4), "-50 ") << statements << ": " << error;
  }
  // The contents are compared here and not the bytes. Cloaks are compared as well as links and
  // flags, since two of the statements change nothing but a cloak.
  const updtest::Dump after = updtest::ReadDump(Path());
  EXPECT_EQ(after.links, before.links);
  EXPECT_EQ(after.flags, before.flags);
  EXPECT_EQ(after.cloaked, before.cloaked);
}

}  // namespace

namespace {

// Tries single statements on a small model. Try starts from a new model each time, so no attempt
// sees the nodes of another, and Closed afterwards shows the file of the latest attempt only.
class Nodes : public updtest::Updates {
 protected:
  // A fresh model with Dog and Cat; task T with the statements (its
  // parameters after @db: $in $in2 :$t :%x :%y) runs once. Answers its
  // items.
  Items Try(const std::string& statements, std::vector<Arg> args = {Arg{NList::kText, ""}, Arg{NList::kText, ""}}) {
    // The two empty texts given by default fill $in and $in2: a task with fewer items than input
    // parameters ends with -100 before its body, even when the statements use neither.
    FreshModel();
    const std::string prelude =
        "UPDATE @db ADD NODECLASS 'Dog' PARENTS topNodeClass; ADD NODECLASS 'Cat' PARENTS topNodeClass;\n";
    // The local %v lets the statements hold a node that must not appear among the answers, unlike
    // the outputs %x and %y.
    return Run(Module("$in $in2 :$t :%x :%y", prelude + statements, "DEFINE %v;\n"), "T", std::move(args));
  }
  // For statements that use $in alone; $in2 still gets its item, an empty text.
  Items Try(const std::string& statements, const std::string& text) {
    return Try(statements, {Arg{NList::kText, text}, Arg{NList::kText, ""}});
  }
};

TEST_F(Nodes, NamesAndNodesAreCheckedBeforeAnythingIsMade) {
  // The error text names the node at fault: for an alias that is taken it is the alias, and for a
  // value used as a parent it is the new class. Two rows must succeed: deleting through %x, which
  // holds no node, does nothing, and Dog may become "dog", because a name does not clash with the
  // node's own.
  struct Case {
    const char* statements;
    const char* error;
  } cases[] = {
      {"UPDATE @db ADD NODECLASS 'Dog' PARENTS Cat;", "-153 Dog"},
      {"UPDATE @db ADD INSTANCE '5' %v NODECLASS topInteger; ADD NODECLASS 'Five' PARENTS %v;", "-160 Five"},
      {"UPDATE @db MODIFY NODECLASS topNode RENAME 'Top';", "-11 topNode"},
      {"UPDATE @db MODIFY NODECLASS Dog RENAME 'Cat';", "-153 Cat"},
      {"UPDATE @db ADD NODECLASS 'Hound' PARENTS Dog ALIAS 'Cat';", "-153 Cat"},
      {"UPDATE @db ADD INSTANCE UNIQUE NODECLASS topInteger;", "-158 topInteger"},
      {"UPDATE @db ADD INSTANCE UNKNOWN NODECLASS topText;", "-159 topText"},
      {"UPDATE @db DELETE NODECLASS topNodeClass;", "-11 topNodeClass"},
      {"UPDATE @db DELETE INSTANCE %x;", ""},
      {"UPDATE @db MODIFY NODECLASS Dog RENAME 'dog';", ""},
  };
  for (const Case& c : cases) {
    Try(c.statements);
    EXPECT_EQ(Basics::Failed() ? Error() : std::string(), c.error) << c.statements;
  }
  // The refused class left nothing behind.
  Try("UPDATE @db ADD NODECLASS 'Dog' PARENTS Cat;");
  const updtest::Dump dump = Closed();
  // The dump counts nodes by name, so 1 means that only the Dog of the prelude exists. A refusal
  // after the node was made would leave 2.
  EXPECT_EQ(dump.names.at("Dog"), 1);
  EXPECT_FALSE(dump.Has("Dog isSubclassOf systemDefinition Cat"));
}

TEST_F(Nodes, QualifierPropertiesFromWordsAndTexts) {
  // Words separated by blanks, where two blanks count as one. The texts reach the task through $in
  // and $in2, so they are read when the statement runs.
  struct Case {
    const char* properties;
    const char* inheritance;
    const char* error;
    // The complete value expected, or 0 for a row that must be refused.
    uint32_t flags;
  } cases[] = {
      {"transitive symmetrical", "no", "", 0x2104},
      {"sanctioning", "default", "", 0x84},
      {"irreflexive  inverse", "normal", "", 0x11804},
      {"asymmetrical", "default", "", 0x30C04},
      {"sanctioning transitive", "no", "-102 sanctioning transitive", 0},
      {"transitive sanctioning", "no", "-102 transitive sanctioning", 0},
      {"transitive foo", "no", "-156 foo", 0},
      {"reflexive", "sometimes", "-102 sometimes", 0},
  };
  for (const Case& c : cases) {
    Try("UPDATE @db ADD QUALIFIER 'q' SANCTIONED BY topQualifier PROPERTIES $in INHERITANCE $in2;",
        {Arg{NList::kText, c.properties}, Arg{NList::kText, c.inheritance}});
    EXPECT_EQ(Basics::Failed() ? Error() : std::string(), c.error) << c.properties;
    const updtest::Dump dump = Closed();
    // A refused row must not leave a qualifier behind. With "transitive foo" the first word is
    // valid, yet the error is "-156 foo" and the file has no q. Sanctioning and transitive exclude
    // each other in either order.
    if (c.flags == 0) {
      EXPECT_EQ(dump.flags.count("q"), 0u) << c.properties;
    } else {
      // Compared as a whole and without a mask, so a bit too many fails just like a missing one.
      EXPECT_EQ(dump.flags.at("q"), c.flags) << c.properties;
      EXPECT_EQ(dump.classOf.at("q"), "topQualifier");
    }
  }
}

TEST_F(Nodes, InstancesTextsAndNameClauses) {
  // Two UNIQUE values differ; UNKNOWN is the class's one unknown value,
  // except directly under topReal, where each is a node of its own (a part
  // of a formula); a short-term instance is not stored.
  Items items = Try(
      "UPDATE @db ADD INSTANCE UNIQUE %x NODECLASS Dog; ADD INSTANCE UNIQUE %y NODECLASS Dog;\n"
      "  ADD INSTANCE UNKNOWN %v NODECLASS topReal; ADD INSTANCE SHORTTERM NODECLASS topInteger;\n"
      "  ADD INSTANCE UNKNOWN NODECLASS topReal; ADD INSTANCE UNKNOWN NODECLASS topTime;\n"
      "  ADD INSTANCE UNKNOWN NODECLASS topTime;\n"
      "$t := NAME(%v);");
  // Stops the test on a wrong count, since the lines below index the items directly.
  ASSERT_EQ(items.size(), 3u) << Error();  // $t, %x, %y
  EXPECT_EQ(items[0], "2/0 [topReal: ?]");
  // The 12 characters are "15/1 [Dog: #"; what follows is generated and differs between the two
  // values, so it is compared only with the other item.
  EXPECT_EQ(items[1].substr(0, 12), "15/1 [Dog: #");
  EXPECT_NE(items[1], items[2]);
  updtest::Dump dump = Closed();
  // Both bits of the mask have to be set; comparing with the mask itself rejects a node that
  // carries only one of them.
  EXPECT_EQ(dump.flags.at("[topReal: ?]") & 0x2100000u, 0x2100000u);
  // Two statements asked for an unknown topReal and made two nodes, while the two for topTime
  // share one.
  EXPECT_EQ(dump.names.at("[topReal: ?]"), 2);
  EXPECT_EQ(dump.names.at("[topTime: ?]"), 1);
  // Cuts off "15/1 ", five characters, which leaves the node's name as the dump lists it.
  EXPECT_EQ(dump.classOf.at(items[1].substr(5)), "Dog");
  // The short-term instance was made under topInteger, so no stored name may begin with that
  // class.
  for (const auto& [name, count] : dump.names) EXPECT_EQ(name.find("[topInteger"), std::string::npos) << name;

  // A text node loses the quotes of its text; aliases are found by name,
  // output-only names are not; UNALIAS takes one away.
  items = Try(
      "UPDATE @db ADD TEXT $in %x ALIAS 'greeting' ALIAS OUTPUTONLY 'salute';\n"
      "IF EXISTS NODE 'greeting' IN @db THEN $t := 'alias '; ENDIF;\n"
      "IF NOT EXISTS NODE 'salute' IN @db THEN $t := $t + 'written only '; ENDIF;\n"
      "UPDATE @db MODIFY TEXT %x UNALIAS 'greeting';\n"
      "IF NOT EXISTS NODE 'greeting' IN @db THEN $t := $t + 'gone'; ENDIF;",
      "'hello'");
  // The text in $t grows by one piece per condition that holds, so a missing piece tells which
  // lookup went wrong. The output %y is not assigned, and an unset node is answered as "1/0 " with
  // an empty name.
  EXPECT_EQ(items, (Items{"2/0 alias written only gone", "15/1 hello", "1/0 "})) << Error();
  dump = Closed();
  EXPECT_EQ(dump.classOf.at("hello"), "topText");

  // Deleting a class takes its links; a node with an alias elsewhere.
  Try("UPDATE @db ADD NODECLASS 'Puppy' PARENTS Dog; DELETE NODECLASS Dog;");
  EXPECT_FALSE(Basics::Failed()) << Error();
  dump = Closed();
  EXPECT_EQ(dump.names.count("Dog"), 0u);
  // Puppy had Dog as its only parent and goes with it, while Cat, which is not below Dog, stays.
  EXPECT_EQ(dump.names.count("Puppy"), 0u);
  EXPECT_EQ(dump.names.count("Cat"), 1u);
}

}  // namespace
