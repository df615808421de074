// The listing form: what vvmdump prints (jump targets, IMPORT without a
// slot, escapes, libraries), the verdict of its checks, hand-written
// listings, and what vvmasm refuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/wait.h>

#include "vm/code/ModuleListing.h"
#include "vm/code/tests/ModuleTestSupport.h"

namespace {

using namespace Opcodes;
using moduletest::Build;
using moduletest::Small;
using moduletest::ToolPath;

// Runs a shell command line; its standard output and exit status.
int Shell(const std::string& command, std::string& output) {
  // The pipe carries standard output alone, so callers that want the messages of a tool add 2>&1
  // to the command.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  // Clearing comes after the check of popen, so a command that cannot be started leaves the
  // caller's text as it was.
  output.clear();
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // The pipe has been read to its end before pclose waits for the command; a command blocked on a
  // full pipe would otherwise not finish. An end by signal gives -1, which no exit status can
  // equal.
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Passes the length along, so the zero bytes of a module do not cut the text short.
std::string AsText(std::span<const uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// IMPORT is listed with "-" because it has no slot, which puts the JUMP in slot 4; its kind word
// 32001 means one back and is shown as "-> 3". Quote and backslash get a backslash, and the bytes
// 01 and E9 become \x escapes.
TEST(Listing, DumpShowsSlotsJumpTargetsAndEscapedTexts) {
  std::vector<uint8_t> bytes = Build({{kModule, kModuleName, "M"},
                                      {kImport, kModuleName, "Other"},
                                      {kClientTask, kTaskName, "T"},
                                      {kIfEquals, kClassVariable, "%a"},
                                      {kJump, 32001, ""},
                                      {kDebugLine, 12, ""},
                                      {kPush, kString, "say \"hi\"\\\x01\xE9"},
                                      {kNone, 0, ""},
                                      {kEndTask, kTaskName, "T"},
                                      {kEndModule, -1, ""}});
  // A byte after END MODULE makes Parse refuse the module, but the dump must still list all
  // records and put the surplus on a "rest" line.
  bytes.push_back(0x42);
  moduletest::Keep(bytes);
  const std::string listing = ModuleListing::DumpModule(bytes);
  const char* expected[] = {
      "header | \"VARNVMC\" | 40002 | 11\n",
      "    - | 9537 (VVM) IMPORT                           | 1008 module name       | \"Other\"\n",
      "    2 | 9513 (VVM) CLIENT TASK",
      "    3 | 9021 (VVM) IF EQUALS                        | 1002 %",
      "    4 | 9128 (VVM) JUMP                             | 32001 -> 3             | \"\"\n",
      "| 12 line ",
      "| \"say \\\"hi\\\"\\\\\\x01\\xE9\"\n",
      "    7 | 65535 (none)                                | 0                      | \"\"\n",
      "    9 | 9501 (VVM) END MODULE",
      "rest | \"B\"\n",
  };
  // Looks for each fragment anywhere in the listing, so the order of the lines is not tested here.
  for (const char* line : expected) EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
}

// The index column is not evaluated: "1", "-", "x" and blanks all pass. An opcode may be given by
// name, by number or by both, a kind by its word or its number. Comment lines, empty lines and a
// carriage return before the line end are accepted too.
TEST(Listing, HandWrittenNamesAssembleToTheWorkedModule) {
  const char* listing =
      "; the worked module\n"
      "header | \"VARNVMC\" | 40002 | 5\n"
      "1 | (VVM) MODULE | module name | \"M\"\r\n"
      "- | 9513 (VVM) CLIENT TASK | 1007 | \"T\"\n"
      "\n"
      "x | (VVM) END TASK | task name | \"T\"\n"
      "  | (VVM) END MODULE | none | \"\"\n";
  ModuleListing::Output output;
  std::string error;
  ASSERT_TRUE(ModuleListing::Assemble(listing, output, error)) << error;
  EXPECT_FALSE(output.library);
  EXPECT_EQ(output.module, Small());
}

// Several cases use version 1 and still get as far as their second line, because the assembler
// takes any 16-bit version; modules that Parse refuses can thus be written from a listing. NEXT
// ANCESTOR is ambiguous since the depth-first and breadth-first opcodes share that listing name.
TEST(Listing, AssemblerNamesTheLineOfEveryMistake) {
  struct Case {
    const char* listing;
    const char* error;
  } cases[] = {
      {"1 | 9500 | 1008 | \"M\"\n", "line 1: a record before the header"},
      {"header | \"VARNVM\" | 40002 | 3\n", "line 1: expected header"},
      {"header | \"VARNVMC\" | 70000 | 3\n", "line 1: version and count are 16-bit words"},
      {"header | \"VARNVMC\" | 1 | 3\nheader | \"VARNVMC\" | 1 | 3\n", "line 2: the header must come first"},
      {"header | \"VARNVMC\" | 1 | 3\n1 | 9500 (VVM) TASK | 1008 | \"M\"\n",
       "line 2: \"(VVM) TASK\" is not the name of opcode 9500"},
      {"header | \"VARNVMC\" | 1 | 3\n1 | (VVM) NEXT ANCESTOR | 0 | \"\"\n",
       "line 2: \"(VVM) NEXT ANCESTOR\" names several opcodes"},
      {"header | \"VARNVMC\" | 1 | 3\n1 | (VVM) FLY | 0 | \"\"\n", "line 2: unknown opcode"},
      {"header | \"VARNVMC\" | 1 | 3\n1 | 70000 | 0 | \"\"\n", "line 2: opcode 70000 is no 16-bit word"},
      {"header | \"VARNVMC\" | 1 | 3\n1 | 9500 | -2 | \"\"\n", "line 2: kind -2 is no 16-bit word"},
      {"header | \"VARNVMC\" | 1 | 3\n1 | 9500 | colour | \"\"\n", "line 2: unknown kind"},
      {"header | \"VARNVMC\" | 1 | 3\n1 | 9500 | 1008 | M\n", "line 2: the operand is no quoted text"},
      {"header | \"VARNVMC\" | 1 | 3\n1 | 9500 | 1008 | \"a\\x00\"\n", "line 2: an operand cannot hold a 0 byte"},
      {"header | \"VARNVMC\" | 1 | 3\n1 | 9500 | 1008 | \"M\n", "line 2: a text is not closed"},
      {"header | \"VARNVMC\" | 1 | 3\n1 | 9500 | 1008\n", "line 2: expected index"},
      {"rest | \"a\"\nrest | \"b\"\n", "line 2: nothing may follow"},
      {"entry | \"A\"\n", "line 1: entry outside a library"},
      {"library | \"EMF1\"\nheader | \"VARNVMC\" | 1 | 3\n", "line 2: a module of a library needs its entry"},
      {"library | \"EMF1\"\nentry | \"\"\nrest | \"\"\n", "line 3: an entry without a name"},
      {"header | \"VARNVMC\" | 1 | 3\nlibrary | \"EMF1\"\n", "line 2: library must come first"},
  };
  for (const Case& c : cases) {
    ModuleListing::Output output;
    std::string error;
    EXPECT_FALSE(ModuleListing::Assemble(c.listing, output, error)) << c.listing;
    // rfind with position 0 matches at the start only, so the message must begin with the expected
    // text but may go on after it.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.listing << "\n" << error;
  }
}

TEST(Listing, ToolsDumpAndCheckModulesAndLibraries) {
  filetest::TempFolder dir;
  // JUMP 2 in slot 2 aims at slot 4, while END MODULE is in slot 3. The writer accepts such a
  // distance; the check happens on reading.
  std::vector<uint8_t> damaged = Build({{kModule, kModuleName, "B"}, {kJump, 2, ""}, {kEndModule, -1, ""}});
  ASSERT_TRUE(ModuleFile::SaveFile(dir / "A.vvm", Small("A")));
  ASSERT_TRUE(ModuleFile::WriteLibrary(dir / "P.vlib", {{{"A", Small("A")}, {"B", damaged}}}));
  std::string out;
  // The / of the folder binds tighter than +, so the full path is built before it is joined to the
  // command.
  EXPECT_EQ(Shell(ToolPath("vvmdump") + " " + dir / "A.vvm" + " 2>&1", out), 0) << out;
  EXPECT_EQ(out.rfind("header | \"VARNVMC\" | 40002 | 5\n", 0), 0u) << out;

  // Status 1 means that a check failed, yet the listing is complete: the sound member A and the
  // damaged B both appear.
  EXPECT_EQ(Shell(ToolPath("vvmdump") + " " + dir / "P.vlib" + " 2>/dev/null", out), 1);
  EXPECT_EQ(out.rfind("library | \"EMF1\"\nentry | \"A\"\nheader", 0), 0u) << out;
  EXPECT_NE(out.find("entry | \"B\"\nheader"), std::string::npos) << out;
  // The order of the redirections matters: standard error is tied to the pipe first, then standard
  // output is dropped. The other way round both would be lost.
  EXPECT_EQ(Shell(ToolPath("vvmdump") + " " + dir / "P.vlib" + " 2>&1 >/dev/null", out), 1);
  // Comparing the whole text also proves that nothing is reported for the sound member A.
  EXPECT_EQ(out, "-14 Unexpected code in VVM!: B: record 2: (VVM) JUMP leaves the module\n");

  // Status 2 sets a file that cannot be read apart from one that fails its checks.
  EXPECT_EQ(Shell(ToolPath("vvmdump") + " " + dir / "missing.vvm" + " 2>&1", out), 2);
  EXPECT_NE(out.find("cannot read"), std::string::npos);
  std::vector<uint8_t> library;
  ASSERT_TRUE(ModuleFile::ReadFile(dir / "P.vlib", library));
  moduletest::Keep(library);

  // vvmasm from standard input.
  EXPECT_EQ(Shell(ToolPath("vvmdump") + " " + dir / "A.vvm" + " | " + ToolPath("vvmasm") + " - " +
                    dir / "again.vvm",
                out),
            0);
  EXPECT_EQ(filetest::ReadFile(dir / "again.vvm"), AsText(Small("A")));
  // The single quotes keep the shell from taking the inner bar as a pipe.
  EXPECT_EQ(Shell("echo 'x | y' | " + ToolPath("vvmasm") + " - " + dir / "bad.vvm" + " 2>&1", out), 1);
  EXPECT_EQ(out, "vvmasm: line 1: a record before the header\n");
  EXPECT_FALSE(filetest::Exists(dir / "bad.vvm"));
}

TEST(Listing, QuotedTextsReadBack) {
  std::string all;
  // Covers all 256 byte values, among them 0, the quote, the backslash and those above 127.
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const std::string quoted = ModuleListing::Quote(all);
  size_t position = 0;
  std::string back;
  ASSERT_TRUE(ModuleListing::Unquote(quoted, position, back));
  EXPECT_EQ(back, all);
  // Unquote moves the position past the closing quote, so a caller can go on reading the line from
  // there.
  EXPECT_EQ(position, quoted.size());
  // The bad texts are, in order: no closing quote, an unknown escape, one hex digit instead of
  // two, no opening quote, and digits that are not hexadecimal.
  for (const char* bad : {"\"abc", "\"\\q\"", "\"\\x4\"", "abc", "\"\\xZZ\""}) {
    position = 0;
    EXPECT_FALSE(ModuleListing::Unquote(bad, position, back)) << bad;
  }
}

}  // namespace
