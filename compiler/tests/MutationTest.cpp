// Thousands of damaged sources, made from sound ones by seeded mutations:
// the compiler always ends, and every module it writes passes the
// structural check and loads in the virtual machine.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "compiler/tests/CompilerTestSupport.h"

namespace {

// Both seeds must compile without an error, which the test checks first. Between them they use
// many kinds of statement, because a mutation mostly disturbs what a seed already contains; a
// construct missing here is hardly ever reached.
const char* const kSeeds[] = {
    "MODULE M;\nCLIENT TASK T @db %a %b `m $t;\nDEFINE %x;\nDEFINE `n;\nBEGIN\n"
    "  IF %a IS NODECLASS OR %b EQUALS NIL AND NOT EMPTY `m THEN\n    `m := `m + %a;\n"
    "  ELSIF $t MATCHES 'a*' THEN `n := NIL;\n  ELSE\n"
    "    FOREACH NODE %x IN `m DO IF %x HAS PARENT C THEN EXIT; ENDIF; ENDFOR;\n  ENDIF;\n"
    "  WHILE EXISTS NODE $t %x IN @db DO `n := `n - %a.%b.%x.%a; ENDWHILE;\n"
    "  REPEAT $t := 'x' + $t + NAME(%a); UNTIL %a HAS CARDINALITY ONE;\n"
    "  UPDATE @db ADD MAPPING (cold < 10 < warm) CONTINUOUS Temp DISCRETE Feel;\n"
    "    ADD COMPUTATION Total := (a + 2) * b - c / d;\n"
    "    ADD LINKCLASS 'e' %x PARENTS P TRANSIT INVERSE(Q) R CARDINALITY ONE MANY;\n"
    "    DELETE LINKCLASS L;\n"
    "  FROM @db TO `n SELECT NODES ?n.isSubclassOf.*.Animal WHERE ?n SOUND 'x' SELECT PARENTS C;\n"
    "  RAISE NodeNotFoundException $t `m;\nEXCEPT\n  #debug %a;\nEND T;\nEND M\n",
    "MODULE N;\nFORWARD TASK Later %x :$y;\nTASK Go @db;\nDEFINE %p;\nDEFINE $q;\nBEGIN\n"
    "  #push; #inheritance off; #sanctionMechanism relaxed;\n  Later %p $q;\n"
    "  \\IFDEBUG #debug 'here'; \\ELSE #debug time; \\ENDIF\n"
    "  FOREACH ANCESTOR DEPTHFIRST %p OF %p DO FOREACH WORD $q IN 'a b' DO ENDFOR; ENDFOR;\n"
    "  UPDATE @db ADD QUALIFIER 'q' SANCTIONED BY topQualifier PROPERTIES transitive INHERITANCE default;\n"
    "    ADD NODECLASS ANONYMOUS %p PARENTS A B ALIAS 'n' IN L BASE C PROPERTIES ABSTRACT;\n"
    "    MODIFY NODE C RENAME 'D' UNALIAS 'x' PARENTS E;\n    RECLASSIFY %p.l.q.%p BEFORE A@db.l.q.B;\n"
    "  IF EXISTS SANCTION %p.l.q.%p %p.%p.%p.%p IN @db THEN #pop; ENDIF;\n"
    "  CREATE 'x' AS @db; OPEN $q IN @db AS @db; CLOSE @db;\n  @db := MODEL(%p);\n"
    "  /* block\n remark */ // line remark\nEND Go;\n"
    "HIDDEN TASK Later %x :$y;\nBEGIN\n  $y := NAME(%x IN Lang);\nEND Later;\nEND N\n",
};

const char* const kFragments[] = {
    ";", ".", "(", ")", ":=", "'", "\"", "/*", "*/", "//", "\\", "\\IFDEBUG", "\\ENDIF", "#",
    "%x", "`m", "@db", "$t", "?n", "*", "-", "+", "<", "\n", " ", "IF ", "ENDIF", "FOREACH ",
    "ENDFOR", "WHILE ", "REPEAT ", "UNTIL ", "EXIT", "EXCEPT", "BEGIN", "END ", "TASK ",
    "MODULE ", "IMPORT X", "SELECT ", "WHERE ", "ADD MAPPING (", "ADD COMPUTATION ", "NIL",
    "12", "-3", "1.5", "NODE ", "LINK ", "UPDATE @db ", "DEFINE ", "FORWARD TASK X;", "\t", "\x80",
};

// Works on its own copy of the seed. The order and number of draws from random matter: one draw
// more or less changes every source made after it.
std::string Mutate(std::string s, std::mt19937& random) {
  int mutations = 1 + static_cast<int>(random() % 2);
  for (int m = 0; m < mutations; ++m) {
    // The end of the text is a valid place too, so an insertion can append: 10 characters give 0
    // to 10.
    size_t at = s.empty() ? 0 : random() % (s.size() + 1);
    switch (random() % 5) {
      case 0:
        // Any byte value can appear, including 0 and control characters.
        if (!s.empty()) s[random() % s.size()] = static_cast<char>(random() % 256);
        break;
      case 1:
      case 2:
        s.insert(at, kFragments[random() % std::size(kFragments)]);
        break;
      case 3:
        // Removes 1 to 20 characters, fewer when the text ends sooner.
        if (at < s.size()) s.erase(at, 1 + random() % 20);
        break;
      default: {
        size_t from = s.empty() ? 0 : random() % s.size();
        // Repeats 1 to 40 characters of the text elsewhere. substr makes a copy, so inserting into
        // the same string is sound.
        s.insert(at, s.substr(from, 1 + random() % 40));
      }
    }
  }
  return s;
}

TEST(Mutation, DamagedSourcesEndAndWhatIsWrittenIsSound) {
  for (const char* seed : kSeeds) {
    kdltest::Compiled c = kdltest::Compile(seed, true);
    // If a seed itself were refused, its mutants would prove little.
    ASSERT_TRUE(c.ok) << kdltest::Messages(c);
    ASSERT_EQ(kdltest::Validate(c.bytes), "");
  }
  // A fixed seed gives the same sources on every run, so a failure can be repeated.
  std::mt19937 random(20240501);
  int written = 0;
  for (int i = 0; i < 5000; ++i) {
    std::string source = Mutate(kSeeds[i % std::size(kSeeds)], random);
    // The two flags cycle with period 3 and the seeds with period 2, so six rounds cover each seed
    // with the first flag, the second and neither.
    kdltest::Compiled c = kdltest::Compile(source, i % 3 == 0, i % 3 == 1);
    // A refusal is a proper result here; returning at all is what counts.
    if (!c.ok) continue;
    ++written;
    ASSERT_EQ(kdltest::Validate(c.bytes), "") << source;
    std::vector<ModuleFile::Record> r = kdltest::Records(c.bytes);
    // Comes after the structural check, which has to pass before the second record is relied on.
    ASSERT_EQ(kdltest::LoadError(c.bytes, r[1].operand), "") << source;
  }
  EXPECT_GT(written, 100) << written;  // the check saw modules, not only refusals
}

}  // namespace
