// What the compiler emits: the byte-exact smallest module, debug records,
// the peephole step, jumps of every control statement (also with generated
// DEFINEs inserted into the task's heading), the forms the notes single
// out, and every module loading in the virtual machine.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "compiler/IncludeDirectories.h"
#include "compiler/tests/CompilerTestSupport.h"
#include "platform/tests/FileTestSupport.h"

namespace {

using kdltest::Compile;
using kdltest::Listing;
using kdltest::Validate;

// A module around one task body; %a %b %x are node variables, `m `n node
// sets, @db a database, $t a text.
std::string Module(const std::string& body, const std::string& defines = "") {
  return "MODULE M;\nTASK T @db %a %b %x `m `n $t;\n" + defines + "BEGIN\n" + body +
         "\n#unreferenced @db; #unreferenced %a; #unreferenced %b; #unreferenced %x;\n"
         "#unreferenced `m; #unreferenced `n; #unreferenced $t;\nEND T;\nEND M\n";
}

// The body's records: everything after the heading's eight records and
// before the task's END.
std::string Body(const kdltest::Compiled& c) {
  std::string all = Listing(c.bytes, 10);
  size_t end = all.rfind("9083 1007 T");
  return all.substr(0, end);
}

kdltest::Compiled Sound(const std::string& source, bool debug = false) {
  kdltest::Compiled c = Compile(source, debug);
  EXPECT_TRUE(c.ok) << kdltest::Messages(c) << source;
  EXPECT_EQ(Validate(c.bytes), "") << Listing(c.bytes);
  EXPECT_EQ(kdltest::LoadError(c.bytes, "M"), "");
  return c;
}

TEST(CodeGen, SmallestModuleIsItsThirtyFourBytes) {
  kdltest::Compiled c = Sound("MODULE M;\nCLIENT TASK T;\nBEGIN\nEND T;\nEND M\n");
  const std::string expected(
      "VARNVMC\x42\x9c\x05\x00"
      "\x1c\x25\xf0\x03M\x00"
      "\x29\x25\xef\x03T\x00"
      "\x7b\x23\xef\x03T\x00"
      "\x1d\x25\xff\xff\x00",
      34);
  EXPECT_EQ(c.bytes, expected);
}

TEST(CodeGen, CountIsRecordsPlusOneAndSourceRecordOnlyWithDebugInformation) {
  const std::string source = "MODULE M;\nCLIENT TASK T;\nBEGIN\n  #push;\nEND T;\nEND M\n";
  for (bool debug : {false, true}) {
    kdltest::Compiled c = Sound(source, debug);
    std::vector<ModuleFile::Record> r = kdltest::Records(c.bytes);
    uint16_t count = static_cast<uint8_t>(c.bytes[9]) | static_cast<uint8_t>(c.bytes[10]) << 8;
    EXPECT_EQ(count, r.size());  // slots[0] unused: records + 1
    bool source9508 = false;
    for (const auto& rec : r) source9508 |= rec.opcode == 9508;
    EXPECT_EQ(source9508, debug);
    if (debug) {
      EXPECT_EQ(r[2].operand, "/kdl-test/T.kdl");
    }
  }
}

TEST(CodeGen, DebugLinesPragmasAndProfile) {
  kdltest::Compiled c = Sound(
      "MODULE M;\nTASK T;\nBEGIN\n  #push;\n\n  #pop;\nEND T;\nEND M\n", true);
  // Each line passed gets its DEBUG LINE; the task's end forces its own line.
  EXPECT_EQ(Listing(c.bytes, 4),
            "9141 1\n9130 1\n9133 0\n9130 2\n9134 0\n9130 3\n9130 4\n9130 5\n9130 6\n9141 0\n"
            "9083 1007 T\n9501 -1\n");
  kdltest::Compiled p = Sound("MODULE M;\nTASK T;\nBEGIN\n  #debug profile;\n  #push;\nEND T;\nEND M\n");
  EXPECT_NE(Listing(p.bytes).find("9131 -1\n9130 4"), std::string::npos) << Listing(p.bytes);
  // Between the tasks the pragma only sets the state the next task is
  // compiled in: time leaves it as it is, off ends profile too.
  std::string source = "MODULE M;\n";
  int n = 0;
  for (const char* state : {"on", "off", "profile", "time", "off"}) {
    const std::string task = "T" + std::to_string(++n);
    source += std::string("#debug ") + state + "\nTASK " + task + ";\nBEGIN\n  #push;\nEND " + task + ";\n";
  }
  // A task that begins on line l: its lines reported, with profile timed.
  auto debugged = [](int l, bool profile) {
    const std::string time = profile ? "9131 -1\n" : "";
    auto line = [](int at) { return "9130 " + std::to_string(at) + "\n"; };
    return "9141 1\n" + time + line(l + 1) + "9133 0\n" + time + line(l + 2) + time + line(l + 3) + line(l + 4) +
           "9141 0\n";
  };
  EXPECT_EQ(Listing(Sound(source + "END M\n").bytes, 2),
            "9508 1006 /kdl-test/T.kdl\n9511 1007 T1\n" + debugged(1, false) +
                "9083 1007 T1\n9511 1007 T2\n9133 0\n9083 1007 T2\n9511 1007 T3\n" + debugged(11, true) +
                "9083 1007 T3\n9511 1007 T4\n" + debugged(16, true) +
                "9083 1007 T4\n9511 1007 T5\n9133 0\n9083 1007 T5\n9501 -1\n");
}

TEST(CodeGen, PeepholeStepsOnlyForTheirKinds) {
  struct Case {
    const char* statement;
    const char* records;
  } cases[] = {
      {"`m := NIL;", "9115 1003 `m\n"},
      {"%a := NIL;", "9115 1002 %a\n"},
      {"`m := `m + %x;", "9116 1003 `m\n9108 1002 %x\n"},
      {"`m := `m - %x;", "9118 1003 `m\n9110 1002 %x\n"},
      {"`m := `n + %x;", "9106 1003 `n\n9106 1002 %x\n9108 0\n9112 1003 `m\n"},
      {"`m := `m + %a.%b.%x.%a;", "9117 1003 `m\n9107 1002 %b\n9509 1002 %a\n9510 1002 %a\n9524 1002 %x\n"},
      {"`m := `m - %a.%b.%x.%a;", "9119 1003 `m\n9107 1002 %b\n9509 1002 %a\n9510 1002 %a\n9524 1002 %x\n"},
      // A class variable target keeps the assignment: no INCLUDE NODE on it.
      {"%a := %a + %x;", "9106 1002 %a\n9106 1002 %x\n9108 0\n9112 1002 %a\n"},
      {"@db := MODEL(%x);", "9106 1002 %x\n9122 -1\n9112 1004 @db\n"},
      {"`m := NODECLASS(%x) * (`n / INVERSE(%a)) - BASE(%b);",
       "9106 1002 %x\n9121 -1\n9106 1003 `n\n9106 1002 %a\n9123 -1\n9111 0\n9109 0\n"
       "9106 1002 %b\n9120 -1\n9110 0\n9112 1003 `m\n"},
      {"$t := 'a' + $t + NAME(%x) + NAME(%x IN Lang);",
       "9124 1006 a\n9126 1001 $t\n9126 66 %x\n9126 111 %x\n9516 1009 Lang\n9127 1001 $t\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Body(Sound(Module(c.statement))), c.records) << c.statement;
  }
}

TEST(CodeGen, ConditionsAndTheirJumps) {
  // WHILE ... OR ...: the body runs when either condition holds.
  EXPECT_EQ(Body(Sound(Module("WHILE %a IS NODECLASS OR %b IS NODECLASS DO #push; ENDWHILE;"))),
            "9019 1002 %a\n9522 -1\n9128 2\n9128 4\n9019 1002 %b\n9522 -1\n9128 3\n9133 0\n"
            "9128 32008\n");
  EXPECT_EQ(Body(Sound(Module("IF NOT %x HAS PARENT THEN #push; ENDIF;"))),
            "9026 1002 %x\n9518 -1\n9128 3\n9133 0\n9128 1\n");
  EXPECT_EQ(Body(Sound(Module("IF %x HAS PARENT Feeling AND %a IS INSTANCE OF C THEN ENDIF;"))),
            "9023 1002 %x\n9518 1009 Feeling\n9128 5\n9019 1002 %a\n9525 1009 C\n9128 2\n9128 1\n");
  EXPECT_EQ(Body(Sound(Module("REPEAT #push; UNTIL EMPTY `m OR `m EQUALS `n;"))),
            "9133 0\n9008 1003 `m\n9128 2\n9128 4\n9113 1003 `m\n9113 1003 `n\n9128 32006\n");
  EXPECT_EQ(Body(Sound(Module("IF EXISTS MODEL 'x' IN @db THEN ENDIF;"))),
            "9012 1004 @db\n9534 1006 x\n65535 0\n9128 2\n9128 1\n");
  EXPECT_EQ(Body(Sound(Module("IF NOT EXISTS NODE $t %x NAMESPACE Lang IN @db THEN ENDIF;"))),
            "9018 1001 $t\n9528 1002 %x\n9515 1004 @db\n9516 1009 Lang\n9128 2\n9128 1\n");
  EXPECT_EQ(Body(Sound(Module("IF %x HAS CARDINALITY MANY THEN ENDIF;"))),
            "9033 1002 %x\n9536 -1\n9128 2\n9128 1\n");
}

TEST(CodeGen, ForeachNextAndExit) {
  // An empty body: NEXT lands on itself.
  EXPECT_EQ(Body(Sound(Module("FOREACH NODE %x IN `m DO ENDFOR;"))),
            "9085 1002 %x\n9515 1003 `m\n9128 2\n9095 32000\n");
  // EXIT in a WHILE inside a FOREACH leaves the FOREACH.
  EXPECT_EQ(Body(Sound(Module("FOREACH CHILD %x OF %a DO WHILE EMPTY `m DO EXIT; ENDWHILE; ENDFOR;"))),
            "9089 1002 %x\n9539 1002 %a\n9128 6\n9008 1003 `m\n9128 3\n9105 3\n9128 32003\n9099 32004\n");
  EXPECT_EQ(Body(Sound(Module("FOREACH DESCENDANT DEPTHFIRST %x OF %a DO ENDFOR; "
                              "FOREACH WORD $t IN 'a b' DO ENDFOR;"))),
            "9093 1002 %x\n9539 1002 %a\n9128 2\n9103 32000\n"
            "9087 1001 $t\n9515 1006 a b\n9128 2\n9097 32000\n");
}

// ADD MAPPING and ADD COMPUTATION insert DEFINEs into the task's heading;
// every jump around them must still land where it did.
// The jumps and tests of a module from record from on: "position:distance"
// each, positions counted from from.
std::string Jumps(const std::string& bytes, int32_t from) {
  std::vector<ModuleFile::Record> r = kdltest::Records(bytes);
  std::string out;
  for (int32_t i = from; i < static_cast<int32_t>(r.size()); ++i) {
    const Opcodes::OpcodeInfo* info = Opcodes::Find(r[i].opcode);
    if (info != nullptr && info->kindWord == Opcodes::KindWord::kDistance) {
      out += std::to_string(i - from) + ":" + std::to_string(r[i].kind) + " ";
    }
  }
  return out;
}

TEST(CodeGen, GeneratedDefinesKeepJumpsInEveryConstruct) {
  const std::string mapping =
      "UPDATE @db ADD MAPPING (cold < 10 < warm) CONTINUOUS Temperature DISCRETE Feeling;";
  const std::string computation = "UPDATE @db ADD COMPUTATION Total := a + b * 2;";
  const char* constructs[] = {
      "IF EMPTY `m THEN %s ELSIF EMPTY `n THEN #push; ELSE %s ENDIF;",
      "WHILE EMPTY `m OR EMPTY `n DO %s #push; ENDWHILE;",
      "REPEAT %s UNTIL EMPTY `m OR EMPTY `n;",
      "FOREACH NODE %x IN `m DO IF EMPTY `n THEN EXIT; ENDIF; %s ENDFOR;",
  };
  for (const std::string& update : {mapping, computation}) {
    // The records the statement gives in a body, its generated DEFINEs aside.
    const std::string alone = Body(Sound(Module(update)));
    std::istringstream lines(alone);
    int records = 0;
    for (std::string line; std::getline(lines, line);) records += line.rfind("9514 ", 0) != 0;
    std::string pushes;
    for (int i = 0; i < records; ++i) pushes += "#push; ";
    for (const char* construct : constructs) {
      std::string body(construct), plain(construct);
      for (size_t at; (at = body.find("%s")) != std::string::npos;) body.replace(at, 2, update);
      // The same control flow, each update replaced by as many records
      // without generated variables: the jumps must be the same.
      for (size_t at; (at = plain.find("%s")) != std::string::npos;) plain.replace(at, 2, pushes);
      kdltest::Compiled with = Sound(Module("#push; " + body));
      kdltest::Compiled without = Sound(Module("#push; " + plain));
      std::vector<ModuleFile::Record> r = kdltest::Records(with.bytes);
      int defines = 0;
      for (const auto& rec : r) defines += rec.opcode == 9514;
      EXPECT_GE(defines, 1) << body;
      // Heading: TASK, 7 parameters, then the generated DEFINEs, then #push.
      for (int i = 0; i < defines; ++i) EXPECT_EQ(r[10 + i].opcode, 9514) << body;
      EXPECT_EQ(r[10 + defines].opcode, 9133) << body;
      EXPECT_EQ(r.size(), kdltest::Records(without.bytes).size() + defines) << body;
      const std::string jumps = Jumps(with.bytes, 10 + defines);
      EXPECT_NE(jumps, "") << body;
      EXPECT_EQ(jumps, Jumps(without.bytes, 10)) << body << "\n" << Listing(with.bytes);
    }
  }
}

TEST(CodeGen, MappingAndComputationNetworks) {
  std::string body = Body(Sound(Module(
      "UPDATE @db ADD MAPPING (cold < 10 < warm < 25 < hot) CONTINUOUS Temperature DISCRETE Feeling;")));
  EXPECT_NE(body.find("9027 1006 MAP:cold|10|warm|25|hot\n9528 1002 %"), std::string::npos) << body;
  EXPECT_NE(body.find("9529 1009 Feeling\n9036 1009 _fuzzify\n9509 1002 %"), std::string::npos);
  EXPECT_NE(body.find("9510 1009 Temperature\n9524 1009 _scheme"), std::string::npos);
  // x := a * b + c links c (_addition), b (_multiplier), a (_initial).
  body = Body(Sound(Module("UPDATE @db ADD COMPUTATION x := a * b + c;")));
  EXPECT_EQ(body,
            "9003 1004 @db\n"
            "9036 1009 _addition\n9509 1009 c\n9510 1009 x\n9524 1009 _scheme\n"
            "9036 1009 _multiplier\n9509 1009 b\n9510 1009 x\n9524 1009 _scheme\n"
            "9036 1009 _initial\n9509 1009 a\n9510 1009 x\n9524 1009 _scheme\n");
  // A sum that is multiplied is an intermediate instance of its own, linked
  // as the initial operand (the machine multiplies before it adds); so is a
  // class the same operator links to x twice. Generated names read %g here.
  struct Case {
    const char* formula;
    const char* records;
  } cases[] = {
      {"x := (a + b) * c;",
       "9036 1009 _multiplier\n9509 1009 c\n9510 1009 x\n9524 1009 _scheme\n"
       "9050 102\n9528 1002 %g\n9518 1009 topReal\n"
       "9036 1009 _initial\n9509 1002 %g\n9510 1009 x\n9524 1009 _scheme\n"
       "9036 1009 _addition\n9509 1009 b\n9510 1002 %g\n9524 1009 _scheme\n"
       "9036 1009 _initial\n9509 1009 a\n9510 1002 %g\n9524 1009 _scheme\n"},
      {"x := a + b + b;",
       "9036 1009 _addition\n9509 1009 b\n9510 1009 x\n9524 1009 _scheme\n"
       "9050 102\n9528 1002 %g\n9518 1009 topReal\n"
       "9036 1009 _addition\n9509 1002 %g\n9510 1009 x\n9524 1009 _scheme\n"
       "9036 1009 _initial\n9509 1009 b\n9510 1002 %g\n9524 1009 _scheme\n"
       "9036 1009 _initial\n9509 1009 a\n9510 1009 x\n9524 1009 _scheme\n"},
  };
  for (const Case& c : cases) {
    body = Body(Sound(Module(std::string("UPDATE @db ADD COMPUTATION ") + c.formula)));
    EXPECT_EQ(std::regex_replace(body, std::regex("%[A-Z@]{9}"), "%g"),
              "9514 1002 %g\n9003 1004 @db\n" + std::string(c.records))
        << c.formula;
  }
}

TEST(CodeGen, SelectionsAndPatterns) {
  struct Case {
    const char* statement;
    const char* records;
  } cases[] = {
      {"FROM @db TO `m SELECT NODES ?n.isSubclassOf.*.Animal;",
       "9004 1004 @db\n9005 1003 `m\n9059 1005 ?n\n9506 1009 isSubclassOf\n9524 2005\n9510 1009 Animal\n"},
      // hasSubclass is isSubclassOf the other way round.
      {"FROM @db TO `m SELECT NODES Animal.hasSubclass.*.?n;",
       "9004 1004 @db\n9005 1003 `m\n9059 1005 ?n\n9506 1009 isSubclassOf\n9524 2005\n9510 1009 Animal\n"},
      {"FROM @db TO %x SELECT NODE ?n.eats.*.ANY `m WHERE ?n HAS PARENT Animal WHERE BASE(?n) SUBSUMES C WHERE Z.likes.Q.?n;",
       "9004 1004 @db\n9005 1002 %x\n9058 1005 ?n\n9506 1009 eats\n9524 2005\n9510 9504 `m\n"
       "9530 1009 Z\n9506 1009 likes\n9524 1009 Q\n9510 2005\n9518 1009 Animal\n9554 1009 C\n"},
      {"FROM @db TO @x SELECT MODEL C;", "9004 1004 @db\n9076 1004 @x\n9076 1009 C\n"},
      // A name as the text of MATCHES and SOUND, in a name space too.
      {"FROM @db TO `m SELECT NODES ?n MATCHES NAME(%a IN Lang) WHERE ?n SOUND NAME(%b);",
       "9004 1004 @db\n9005 1003 `m\n9059 1005 ?n\n9545 111 %a\n9516 1009 Lang\n9546 66 %b\n"},
      {"FROM @db TO `m SELECT SIBLINGS C PARENT P SELECT LINKS *.eats.*.Food;",
       "9004 1004 @db\n9005 1003 `m\n9073 1009 C\n9518 1009 P\n9063 2005\n9506 1009 eats\n9524 2005\n9510 1009 Food\n"},
  };
  for (const Case& c : cases) {
    std::string source = Module(c.statement, "DEFINE @x;\n");
    std::string body = Listing(Sound(source).bytes, 11);
    body = body.substr(0, body.rfind("9083 1007 T"));
    EXPECT_EQ(body, c.records) << c.statement;
  }
}

TEST(CodeGen, UpdatesCallsAndRaise) {
  struct Case {
    const char* statement;
    const char* records;
  } cases[] = {
      {"UPDATE @db ADD LINKCLASS 'eats' PARENTS topLinkClass;",
       "9003 1004 @db\n9030 1006 eats\n65535 0\n9529 1009 topLinkClass\n9033 38\n"},
      {"UPDATE @db ADD LINKCLASS 'e' %x PARENTS P TRANSIT INVERSE(Q) R INVERSE 'f' CARDINALITY ONE;",
       "9003 1004 @db\n9030 1006 e\n9528 1002 %x\n9529 1009 P\n9540 1012 Q\n9540 1009 R\n"
       "9542 1006 f\n9033 36\n"},
      {"UPDATE @db ADD QUALIFIER 'q' SANCTIONED BY topQualifier PROPERTIES sanctioning inverse;",
       "9003 1004 @db\n9035 1006 q\n9533 1009 topQualifier\n9531 42\n9531 49\n9532 40\n"},
      {"UPDATE @db ADD NODECLASS ANONYMOUS PARENTS A B ALIAS OUTPUTONLY 'x' IN L BASE C PROPERTIES ABSTRACT;",
       "9003 1004 @db\n9027 1006\n65535 0\n9529 1009 A\n9529 1009 B\n9544 1006 x\n9515 1009 L\n"
       "9517 1009 C\n9531 113\n"},
      {"UPDATE @db ADD INSTANCE UNKNOWN %x NODECLASS topReal; DELETE SHORTTERM; DELETE LINKCLASS L;",
       "9003 1004 @db\n9050 102\n9528 1002 %x\n9518 1009 topReal\n9014 -1\n9032 1009 L\n"},
      {"UPDATE @db MODIFY NODE C RENAME 'D' PARENTS E; RECLASSIFY %a.l.q.%b BEFORE %b.l.q.%a;",
       "9003 1004 @db\n9028 1009 C\n9541 1006 D\n9529 1009 E\n9042 1009 l\n9509 1002 %a\n"
       "9510 1002 %b\n9524 1009 q\n9543 1009 l\n9509 1002 %b\n9510 1002 %a\n9524 1009 q\n"},
      {"RAISE NodeNotFoundException $t;", "9132 1013 -150\n9132 1001 $t\n"},
      {"RAISE -5 'why' `m;", "9132 1013 -5\n9132 1006 why\n9132 1003 `m\n"},
      {"OPEN 'x' IN @db AS @db; CLOSE @db IN @db;",
       "9001 1006 x\n9515 1004 @db\n9538 1004 @db\n9002 1004 @db\n9515 1004 @db\n"},
      {"T @db %a %b C@db `m `n 'x';",
       "9081 1007 T\n9502 1004 @db\n9502 1002 %a\n9502 1002 %b\n9502 1010 C@db\n9502 1003 `m\n"
       "9502 1003 `n\n9502 1006 x\n"},
      {"#inheritance on; #sanctionMechanism relaxed; #debug %x; #debug time;",
       "9135 1\n9137 2\n9129 1002 %x\n9131 -1\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Body(Sound(Module(c.statement))), c.records) << c.statement;
  }
}

TEST(CodeGen, ForwardImportsAndExternalCalls) {
  filetest::TempFolder dir;
  filetest::WriteFile(dir / "Lists.kdl",
                      "MODULE Lists;\nIMPORT Other;\nCLIENT TASK Put @db $t;\nBEGIN\n  #unreferenced @db;\n"
                      "  #unreferenced $t;\n  Other.X;\nEND Put;\nHIDDEN TASK H;\nBEGIN\nEND H;\nEND Lists\n");
  const std::string main =
      "MODULE M;\nIMPORT Lists;\nFORWARD TASK Later %x;\nCLIENT TASK T @db;\nDEFINE %y;\nBEGIN\n"
      "  Lists.Put @db 'abc';\n  Later %y;\nEND T;\nTASK Later %x;\nBEGIN\n  #unreferenced %x;\nEND Later;\nEND M\n";
  IncludeDirectories::SetSourceDirectory(dir / "M.kdl");
  kdltest::Compiled c = Compile(main, false, false, dir / "M.kdl");
  ASSERT_TRUE(c.ok) << kdltest::Messages(c);
  EXPECT_EQ(Validate(c.bytes), "");
  EXPECT_EQ(kdltest::LoadError(c.bytes, "M"), "");
  EXPECT_EQ(Listing(c.bytes),
            "9500 1008 M\n9513 1007 T\n9502 1004 @db\n9514 1002 %y\n"
            "9082 1008 Lists\n9082 1007 Put\n9502 1004 @db\n9502 1006 abc\n"
            "9081 1007 Later\n9502 1002 %y\n9083 1007 T\n9511 1007 Later\n9502 1002 %x\n"
            "9083 1007 Later\n9501 -1\n")
      << Listing(c.bytes);
  // A HIDDEN TASK of an imported module cannot be called.
  c = Compile("MODULE M;\nIMPORT Lists;\nTASK T;\nBEGIN\n  Lists.H;\nEND T;\nEND M\n", false, false,
              dir / "M.kdl");
  ASSERT_EQ(c.messages.size(), 1u);
  EXPECT_EQ(c.messages[0], dir / "M.kdl:5:9: Error 3: task name expected!");
}

TEST(CodeGen, ForwardClientTaskAndModuleNameAsClass) {
  // A CLIENT TASK that completes a FORWARD keeps its own declaration record.
  kdltest::Compiled c = Sound(
      "MODULE M;\nFORWARD TASK X;\nTASK T;\nBEGIN\n  X;\nEND T;\nCLIENT TASK X;\nBEGIN\nEND X;\nEND M\n");
  EXPECT_EQ(Listing(c.bytes, 2), "9511 1007 T\n9081 1007 X\n9083 1007 T\n9513 1007 X\n9083 1007 X\n9501 -1\n");
  // The main module's name is a module name, not a class name.
  c = Compile(Module("UPDATE @db DELETE NODECLASS M;"));
  ASSERT_FALSE(c.messages.empty());
  EXPECT_EQ(c.messages[0], "/kdl-test/T.kdl:4:29: Error 3: class name expected!");
}

}  // namespace
