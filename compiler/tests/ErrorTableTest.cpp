// One faulty source per error number a source can produce, with the
// message, line and column it gives (as the command-line compiler prints
// them); the list's own rules; and errors inside imported sources naming
// their file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "compiler/IncludeDirectories.h"
#include "compiler/WFerrors.h"
#include "compiler/tests/CompilerTestSupport.h"
#include "platform/tests/FileTestSupport.h"

namespace {

// Lines 1 to 3; statements start on line 4.
const std::string kHead = "MODULE M;\nTASK T @db %x `m $t;\nBEGIN\n";
const std::string kFoot =
    "\n  #unreferenced @db; #unreferenced %x; #unreferenced `m; #unreferenced $t;\nEND T;\nEND M\n";

std::string Statement(const std::string& s) { return kHead + s + kFoot; }

struct Case {
  // Decides the expected outcome too: a source with a number below 1000 must be refused, one from
  // 1000 on must still compile.
  int number;
  std::string source;
  // Holds line, column and text, and is compared whole. Messages that follow the first one from
  // the same source are not compared.
  std::string first;  // the first message, after "FILE:"
  // Set only for error 43, whose \IFDEBUG block has no end.
  bool skipDebug = false;
};

// " Pnn" class names, three characters each after the blank.
std::string Parents(int n) {
  std::string s;
  // Each name takes four characters with its blank, as long as n is at most 90 (P99). Error 49
  // counts on that: "  UPDATE @db ADD MODEL 'x' PARENTS" is 34 characters, 25 names add 100, and
  // after one more blank the 26th name starts at column 136.
  for (int i = 0; i < n; ++i) s += " P" + std::to_string(10 + i);
  return s;
}

std::string Pushes(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "  #push;\n";
  return s;
}

// n FORWARD declarations from line 2 on: each takes one data slot.
std::string Forwards(int n) {
  std::string s = "MODULE M;\n";
  for (int i = 0; i < n; ++i) s += "FORWARD TASK F" + std::to_string(i) + ";\n";
  return s + "END M\n";
}

// A module source the compiler finds but cannot read: no read permission,
// or for root, who reads every file, a link to a write-only kernel setting.
// False when neither can be made here.
bool MakeUnreadable(const std::string& path) {
  // The module is well formed and bears its file's name, so failing to open it is the only error
  // it can cause.
  filetest::WriteFile(path, "MODULE Locked;\nEND Locked\n");
  std::filesystem::permissions(path, std::filesystem::perms::none);
  // Opening the file is the real test of the permissions: an ordinary user is refused here, while
  // root gets through and needs the link below.
  if (!std::ifstream(path).is_open()) return true;
  // The link takes the same path, and create_symlink fails when something already stands there.
  std::filesystem::remove(path);
  // With an error code a failed link makes the function return false instead of throwing.
  std::error_code error;
  std::filesystem::create_symlink("/proc/sys/vm/compact_memory", path, error);
  // is_regular_file follows the link, so this holds only if the setting exists on this system. The
  // file must be found and yet refuse to open, or the compiler would give a different error than
  // 26.
  return !error && std::filesystem::is_regular_file(path) && !std::ifstream(path).is_open();
}

// Table-driven: each row is compiled by itself, and its first message is compared as printed text
// and as an entry of the error list.
TEST(ErrorTable, EveryNumberWithMessageLineAndColumn) {
  filetest::TempFolder dir;
  // Made before the loop because the row for error 26 imports Locked from this folder.
  const bool unreadable = MakeUnreadable(dir / "Locked.kdl");
  // Takes the path of a source, not of a folder; T.kdl itself is never written. The rows for
  // errors 25 and 26 import from here: Missing does not exist, Locked exists but cannot be opened.
  IncludeDirectories::SetSourceDirectory(dir / "T.kdl");
  const std::string forwardU = "MODULE M;\nFORWARD TASK U %x;\nTASK T;\nBEGIN\nEND T;\n";
  // A number may have several rows, as 16 and 36 do, when different sources lead to it. Columns
  // count from 1 and come from the source text: in "  FROM @db TO @db" the second @db starts at
  // column 15, which is where error 18 points.
  const Case cases[] = {
      {1, Statement("  / x;"), "4:3: Error 1: (Lexical) invalid remark: // expected!"},
      {2, Statement("  $t := 'abc;"), "4:9: Error 2: (Lexical) String not terminated!"},
      {3, Statement("  IF EMPTY `m #push; ENDIF;"), "4:15: Error 3: THEN expected!"},
      {4, "MODULE M;\nEND N\n", "2:5: Error 4: Module name: M expected!"},
      {5, "MODULE M;\nTASK T;\nBEGIN\nEND U;\nEND M\n", "4:5: Error 5: Task name: T expected!"},
      {6, Statement("  UPDATE @db ADD LINKCLASS 'e' PARENTS P CARDINALITY FEW;"),
       "4:54: Error 6: invalid cardinality value, expected ONE or MANY!"},
      {7, Statement("  UPDATE @db ADD QUALIFIER 'q' SANCTIONED BY C PROPERTIES transitive INHERITANCE maybe;"),
       "4:82: Error 7: invalid inheritance value!"},
      {8, Statement("  UPDATE @db ADD QUALIFIER 'q' SANCTIONED BY C PROPERTIES sanctioning INHERITANCE no;"),
       "4:83: Error 8: inheritance value must be 'normal' for sanctioning qualifier!"},
      {9, Statement("  UPDATE @db ADD WHATEVER;"), "4:18: Error 9: NODECLASS, LINKCLASS or QUALIFIER expected!"},
      {11, Statement("  FROM @db TO %x SELECT NODES ?n.a.*.b;"),
       "4:25: Error 11: NODE, CHILD, PARENT or SIBLING expected!"},
      {12, Statement("  FROM @db TO `m SELECT PARENT C;"),
       "4:25: Error 12: NODES, LINKS, RELATIONS, CHILDREN, PARENTS or SIBLINGS expected!"},
      {13, Statement("  foo;"), "4:3: Error 13: Undefined symbol!"},
      {14, Statement("  UPDATE @db ADD QUALIFIER 'q' SANCTIONED BY C PROPERTIES INHERITANCE no;"),
       "4:59: Error 14: Qualifier properties expected (e.g. 'transitive')!"},
      {15, Statement("  UPDATE @db ADD QUALIFIER 'q' SANCTIONED BY C PROPERTIES sanctioning transitive;"),
       "4:71: Error 15: Property 'sanctioning' can only be combined with 'inverse'!"},
      {16, Statement("  FROM @db TO `m SELECT NODES A.b.*.C;"), "4:31: Error 16: Collector expected (e.g. ?node)!"},
      {16, Statement("  FROM @db TO `m SELECT NODES ?n.b.*.C WHERE ?k IN `m;"),
       "4:46: Error 16: Collector mismatch: ?n expected!"},
      {17, "MODULE M;\nTASK T %x %x;\nBEGIN\nEND T;\nEND M\n", "2:11: Error 17: Symbol redefined!"},
      {18, Statement("  FROM @db TO @db SELECT NODES ?n IN `m;"),
       "4:15: Error 18: Source and destination must be different!"},
      {19, Statement("  #bogus;"),
       "4:4: Error 19: Possible pragma values are 'inheritance', 'transitivity', 'checking', "
       "'sanctionMechanism', 'fastlink'!"},
      {20, Statement("  #inheritance maybe;"), "4:16: Error 20: Possible pragma values are 'on' and 'off'!"},
      {22, Statement("  FOREACH THING %x IN `m DO ENDFOR;"), "4:11: Error 22: NODE or LINK expected!"},
      {23, Statement("  FROM @db TO `m SELECT NODES ?n FOO;"), "4:34: Error 23: '.' or MATCHES expected!"},
      {24, "MODULE M;\nTASK U;\nBEGIN\nEND U;\nTASK T %x;\nBEGIN\n  U %x;\nEND T;\nEND M\n",
       "7:5: Error 24: too many parameters!"},
      {25, "MODULE M;\nIMPORT Missing;\nEND M\n", "2:8: Error 25: Module not found!"},
      {26, "MODULE M;\nIMPORT Locked;\nEND M\n", "2:8: Error 26: Module file could not be opened!"},
      {27, "MODULE M;\nTASK T;\nDEFINE x;\nBEGIN\nEND T;\nEND M\n",
       "3:8: Error 27: DEFINE %class, @database, `model or $text!"},
      {29, Statement("  $t := 'a', 'b';"), "4:12: Error 29: Undefined character (,)!"},
      {31, Statement("  RAISE 5;"), "4:9: Error 31: Exception must be a number between -32768 and -1!"},
      {32, Statement("  RAISE -12a;"), "4:12: Error 32: Only digits are allowed in a number!"},
      {34, Statement("  IF %x HAS SIBLING THEN ENDIF;"),
       "4:13: Error 34: PARENT, CHILD, ANCESTOR or DESCENDANT expected!"},
      {35, Statement("  UPDATE @db ADD NODECLASS 'n' PARENTS P BASE A BASE B;"),
       "4:49: Error 35: a nodeclass can have only one base!"},
      {36, Statement(Pushes(2001)),
       "1997:7: Error 36: Code table overflow! Please try to break this KDL module up in two or "
       "more smaller modules!"},
      // The data slots (forward and imported task headings) run out too.
      {36, Forwards(1000),
       "1001:17: Error 36: Code table overflow! Please try to break this KDL module up in two or "
       "more smaller modules!"},
      {37, forwardU + "TASK U $y;\nBEGIN\n  #unreferenced $y;\nEND U;\nEND M\n",
       "6:6: Error 37: Task does not match previous definition!"},
      {38, "MODULE M;\nFORWARD TASK U;\nEND M\n", "2:14: Error 38: Forward task declaration: U expected!"},
      {39, Statement("  #debug 12;"),
       "4:10: Error 39: Possible pragma values are 'on', 'off', 'time', 'profile', a variable name "
       "or a piece of text!"},
      {40, Statement("  IF EXISTS LINK A.b.c.D IN `m THEN ENDIF;"),
       "4:29: Error 40: For the moment all parts of this link speci" "fication have to be '%'!"},
      {41, Statement("  RAISE -5 12;"), "4:12: Error 41: An exception may only contain variables and strings!"},
      {42, Statement("  \\BOGUS"), "4:4: Error 42: Invalid meta keyword: IFDEBUG expected!"},
      {43, Statement("  \\IFDEBUG #push;"),
       "4:4: Error 43: Conditional compilation block not ended, use '\\ENDIF'!", true},
      {44, Statement("  IF EMPTY `m THEN EXCEPT ENDIF;"),
       "4:20: Error 44: EXCEPT only allowed in a tasks main statement block!"},
      {45, Statement("  EXCEPT EXCEPT"), "4:10: Error 45: Already in EXCEPT part!"},
      {46, Statement("  FOREACH NODE %x IN `m DO `m := NIL; ENDFOR;"),
       "4:28: Error 46: Can not alter FOREACH variable within the loop!"},
      {47, Statement("  WHILE EMPTY `m DO EXIT; ENDWHILE;"), "4:21: Error 47: EXIT is only allowed inside FOREACH!"},
      {48, Statement("  $t := '" + std::string(300, 'x') + "';"),
       "4:9: Error 48: (Lexical) Literal longer than 255 characters!"},
      {49, Statement("  UPDATE @db ADD MODEL 'x' PARENTS" + Parents(26) + ";"),
       "4:" + std::to_string(34 + 25 * 4 + 2) + ": Error 49: Too many entries in this list!"},
      {1001, "MODULE M;\nTASK T %x;\nBEGIN\nEND T;\nEND M\n", "2:8: Warning 1001: Unused symbol!"},
  };
  for (const Case& c : cases) {
    // (Only root without the kernel setting cannot show error 26.)
    if (c.number == 26 && !unreadable) continue;
    kdltest::Compiled compiled = kdltest::Compile(c.source, false, c.skipDebug);
    // Fatal, since the next line reads messages[0].
    ASSERT_FALSE(compiled.messages.empty()) << c.number;
    EXPECT_EQ(compiled.messages[0], "/kdl-test/T.kdl:" + c.first) << kdltest::Messages(compiled);
    // Reads the list the compile above left behind, so it has to come before the next Compile.
    EXPECT_EQ(WFerrors::Entry(0).number, c.number);
    EXPECT_EQ(compiled.ok, c.number >= 1000) << c.number;
  }
  // The setting outlives this test, so the temporary folder must not stay behind as the place
  // where later tests look for imports.
  IncludeDirectories::SetSourceDirectory("");
}

TEST(ErrorTable, ListRules) {
  // 25 errors list 20.
  std::string body;
  // Each faulty statement gets its own line, so no two errors share a spot and only the limit of
  // the list can drop any.
  for (int i = 0; i < 25; ++i) body += "  foo;\n";
  kdltest::Compiled c = kdltest::Compile(Statement(body));
  EXPECT_EQ(c.messages.size(), 20u);
  // Two messages on one spot: the second moves one column right; columns
  // arrive counted from 1.
  WFerrors::Reset();
  // Column 7 counted from 1 is stored as 6. The second message arrives at the same place, finds 6
  // taken and is stored at 7.
  WFerrors::Add(3, 0, 5, 7);
  WFerrors::Add(13, 0, 5, 7);
  EXPECT_EQ(WFerrors::Entry(0).column, 6);
  EXPECT_EQ(WFerrors::Entry(1).column, 7);
  // Only warnings: the module is written, the list holds the warning.
  c = kdltest::Compile("MODULE M;\nCLIENT TASK T @db %x;\nBEGIN\nEND T;\nEND M\n");
  // A warning alone does not make the compile fail.
  EXPECT_TRUE(c.ok);
  ASSERT_EQ(c.messages.size(), 1u);  // the first "@" parameter of a CLIENT TASK is exempt
  EXPECT_EQ(WFerrors::Caption(0), "Warning... (1/1)");
  // Find next: the first search is inclusive, so an error at 0,0 is found.
  c = kdltest::Compile("module M;\n");
  // The lower-case "module" is an ordinary identifier, so the error falls on the very first token.
  // Entries count lines and columns from 0, whereas the printed messages count from 1.
  EXPECT_EQ(WFerrors::Entry(0).line, 0);
  EXPECT_EQ(WFerrors::Entry(0).column, 0);
  EXPECT_EQ(WFerrors::FindNext(0, 0, 0, true), 0);
  // An exclusive search from 0,0 passes over the only entry there and reports -1 for nothing
  // found.
  EXPECT_EQ(WFerrors::FindNext(0, 0, 0, false), -1);
}

// Errors and warnings together: Find next steps through the errors alone,
// and the captions count them alone.
TEST(ErrorTable, CaptionsCountTheMessagesFindNextReaches) {
  WFerrors::Reset();
  // Any number above kFirstWarning serves as a warning. The list alternates: warnings at indexes 0
  // and 2, errors at 1 and 3.
  WFerrors::Add(WFerrors::kFirstWarning + 1, 0, 1, 1);
  WFerrors::Add(3, 0, 2, 1);
  WFerrors::Add(WFerrors::kFirstWarning + 1, 0, 3, 1);
  WFerrors::Add(13, 0, 4, 1);
  // Returns index 1 although the warning at index 0 stands earlier in the source.
  EXPECT_EQ(WFerrors::FindNext(0, 0, 0, true), 1);
  EXPECT_EQ(WFerrors::FindNext(2, 0, 0, false), 3);
  // The total is 2 although the list holds four entries, and index 1 counts as the first.
  EXPECT_EQ(WFerrors::Caption(1), "Error... (1/2)");
  EXPECT_EQ(WFerrors::Caption(3), "Error... (2/2)");
  // Warnings alone are all reached.
  WFerrors::Reset();
  // The list had to be emptied first: with an error left in it, warnings would no longer be
  // counted.
  WFerrors::Add(WFerrors::kFirstWarning + 1, 0, 1, 1);
  WFerrors::Add(WFerrors::kFirstWarning + 1, 0, 2, 1);
  EXPECT_EQ(WFerrors::Caption(1), "Warning... (2/2)");
}

TEST(ErrorTable, ImportedSourcesNameTheirFileAndDropTheirWarnings) {
  filetest::TempFolder dir;
  filetest::WriteFile(dir / "Lib.kdl",
                      "MODULE Lib;\nTASK Unused %x;\nBEGIN\nEND Unused;\nTASK Bad;\nBEGIN\n  foo;\nEND Bad;\nEND Lib\n");
  filetest::WriteFile(dir / "Other.kdl", "MODULE Wrong;\nEND Wrong\n");
  // Must be set before compiling, as the imports are looked up beside this path. M.kdl is not
  // written to disk; its text goes to Compile directly.
  IncludeDirectories::SetSourceDirectory(dir / "M.kdl");
  kdltest::Compiled c =
      kdltest::Compile("MODULE M;\nIMPORT Lib;\nEND M\n", false, false, dir / "M.kdl");
  // Exactly one message: the warning for %x is gone, and the IMPORT line in M adds no error of its
  // own.
  ASSERT_EQ(c.messages.size(), 1u) << kdltest::Messages(c);
  EXPECT_EQ(c.messages[0], dir / "Lib.kdl:7:3: Error 13: Undefined symbol!");
  c = kdltest::Compile("MODULE M;\nIMPORT Other;\nEND M\n", false, false, dir / "M.kdl");
  ASSERT_EQ(c.messages.size(), 1u) << kdltest::Messages(c);
  // The name after IMPORT is the one expected, and the position is that of "Wrong" in the imported
  // heading, just after "MODULE ".
  EXPECT_EQ(c.messages[0], dir / "Other.kdl:1:8: Error 4: Module name: Other expected!");
  // A later compile starts clean.
  c = kdltest::Compile("MODULE M;\nEND M\n", false, false, dir / "M.kdl");
  // Neither the error from Other nor the state of the broken import may carry over into a source
  // without imports.
  EXPECT_TRUE(c.ok) << kdltest::Messages(c);
}

}  // namespace
