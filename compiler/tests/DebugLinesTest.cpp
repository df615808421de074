// The lines a debug-compiled module reports while it runs, for every loop
// and branch form: the lines before a statement are reported once, before
// it; every test of a loop's condition reports the loop's own line; a
// branch reports only lines of its own. The machine runs each module with
// the file sink installed and the reported lines are compared in order.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "vm/DebugSink.h"
#include "vm/tests/VmTestSupport.h"

namespace {

using Lines = std::vector<int32_t>;

struct Case {
  const char* name;
  const char* body;  // from line 5 (lines count from 0)
  Lines expected;
};

// Lines 0 to 4 are the heading (its lines 1 to 3 reported first) and "$t := 'x';", the body starts on line 5
// and is followed by one more statement and the task's END.
// Each case is a module of its own name (the machine keeps a module loaded).
std::string Module(const std::string& name, const std::string& body) {
  return "MODULE " + name + ";\nCLIENT TASK T :$r;\nDEFINE $t; DEFINE $c;\nBEGIN\n  $t := 'x';\n" + body +
         "  $r := $t;\nEND T;\nEND " + name + "\n";
}

class DebugLines : public vmtest::Machine {
 protected:
  // The lines reported by one run of task T of the module.
  Lines Reported(const std::string& module, const std::string& source) {
    Install(source, true);
    FileDebugSink sink;
    EXPECT_TRUE(sink.Open(dir / "debug.txt"));
    VMtrace::InstallSink(&sink);
    RunTask(module, "T");
    VMtrace::InstallSink(nullptr);
    EXPECT_FALSE(Basics::Failed()) << vmtest::Error();
    Lines lines;
    std::istringstream in(filetest::ReadFile(dir / "debug.txt"));
    std::string word, module;
    int32_t line = 0;
    for (std::string record; std::getline(in, record);) {
      std::istringstream fields(record);
      if (fields >> word >> module >> line && word == "LINE") lines.push_back(line);
    }
    return lines;
  }
};

TEST_F(DebugLines, EveryLoopAndBranchReportsItsOwnLines) {
  const Case cases[] = {
      {"while",
       "  WHILE NOT $t EQUALS 'xxx' DO\n"  // 5
       "    $t := $t + 'x';\n"             // 6
       "    $c := $t;\n"                   // 7
       "  ENDWHILE;\n",                    // 8
       {1, 2, 3, 4, 5, 6, 7, 5, 6, 7, 5, 8, 9, 10}},
      {"while never entered",
       "  WHILE $t EQUALS 'y' DO\n"  // 5
       "    $t := 'z';\n"            // 6
       "  ENDWHILE;\n",              // 7
       {1, 2, 3, 4, 5, 7, 8, 9}},
      {"repeat",
       "  REPEAT\n"                   // 5
       "    $t := $t + 'x';\n"        // 6
       "    $c := $t;\n"              // 7
       "  UNTIL $t EQUALS 'xxx';\n",  // 8
       {1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8, 9, 10}},
      {"foreach",
       "  FOREACH CHARACTER $c IN 'ab' DO\n"  // 5
       "    $t := $t + $c;\n"                 // 6
       "    $t := $t + '.';\n"                // 7
       "  ENDFOR;\n",                         // 8
       {1, 2, 3, 4, 5, 6, 7, 5, 6, 7, 8, 9, 10}},
      {"if, else taken",
       "  IF $t EQUALS 'y' THEN\n"  // 5
       "    $t := 'a';\n"           // 6
       "    $c := 'a';\n"           // 7
       "  ELSE\n"                   // 8
       "    $t := 'b';\n"           // 9
       "  ENDIF;\n",                // 10
       {1, 2, 3, 4, 5, 8, 9, 10, 11, 12}},
      {"if, then taken",
       "  IF $t EQUALS 'x' THEN\n"  // 5
       "    $t := 'a';\n"           // 6
       "    $c := 'a';\n"           // 7
       "  ELSE\n"                   // 8
       "    $t := 'b';\n"           // 9
       "  ENDIF;\n",                // 10
       {1, 2, 3, 4, 5, 6, 7, 10, 11, 12}},
      {"elsif taken",
       "  IF $t EQUALS 'y' THEN\n"      // 5
       "    $t := 'a';\n"               // 6
       "  ELSIF $t EQUALS 'x' THEN\n"   // 7
       "    $t := 'b';\n"               // 8
       "  ENDIF;\n",                    // 9
       {1, 2, 3, 4, 5, 7, 8, 9, 10, 11}},
      {"nested loops",
       "  WHILE NOT $t EQUALS 'xx' DO\n"        // 5
       "    FOREACH WORD $c IN 'p q' DO\n"      // 6
       "      $t := $t;\n"                      // 7
       "    ENDFOR;\n"                          // 8
       "    $t := $t + 'x';\n"                  // 9
       "  ENDWHILE;\n",                         // 10
       {1, 2, 3, 4, 5, 6, 7, 6, 7, 8, 9, 5, 10, 11, 12}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string module = "M" + std::to_string(++n);
    const std::string source = Module(module, c.body);
    EXPECT_EQ(Reported(module, source), c.expected) << c.name << "\n" << source;
  }
}

}  // namespace
