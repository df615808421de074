// The writers: listing lines, definitions, module files that cannot be
// written completely, and kdlc as a user runs it (Make's own tests are
// beside the project logic in ide/core).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compiler/IncludeDirectories.h"
#include "compiler/WFcompiler.h"
#include "compiler/WFwriter.h"
#include "compiler/WFwriterInt.h"
#include "compiler/tests/CompilerTestSupport.h"
#include "platform/tests/FileTestSupport.h"
#include "vm/code/ModuleFile.h"

namespace {

// The task has no parameters, so nothing is unused and no warning appears. The tests below count
// on its module file being 34 bytes long.
const char kSmall[] = "MODULE M;\nCLIENT TASK T;\nBEGIN\nEND T;\nEND M\n";

TEST(Writer, ListingLines) {
  // The value 12 does not show up in the line, while the 65536 of the RAISE case below is printed
  // in front of its text.
  EXPECT_EQ(WFwriter::ListingLine(9106, 1002, 12, "%node"), "9106 ((VVM) PUSH)     1002 (%)     %node\\0");
  EXPECT_EQ(WFwriter::ListingLine(9128, 3, -1, ""), "9128 ((VVM) JUMP)     3\\0");
  EXPECT_EQ(WFwriter::ListingLine(9132, 1013, 65536, "-150"),
            "9132 ((VVM) RAISE)     1013 (number)     65536= -150\\0");
  // Only the first 18 characters are compared, which end right after the word SOURCE.
  EXPECT_EQ(WFwriter::ListingLine(9508, 1006, 3, "/p").substr(0, 18), "9508 ((VVM) SOURCE");
  // A text of 300 characters is cut so that the whole line has 120.
  EXPECT_EQ(WFwriter::ListingLine(9027, 1006, 70000, std::string(300, 'x')).size(), 120u);
}

TEST(Writer, Definitions) {
  // Mixes what is kept with what is dropped. The remark before the plain TASK goes with that task,
  // the one before the CLIENT TASK stays, and the heading runs on to BEGIN, with the remark after
  // its semicolon.
  WFlexer::TextLines source(
      "// Header one\n// Header two\nMODULE Shop;\n// gone\nTASK Hidden;\n"
      "// Adds an item\nCLIENT TASK Add @db\n   $item;\n// (the item's name)\nBEGIN\nEND Add;\nEND Shop\n");
  std::vector<std::string> lines;
  // The lines arrive as views, so each is copied into a string of its own.
  WFwriter::WriteDefinition(source, [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(lines, std::vector<std::string>({"// Header one", "// Header two", "",
                                             "DEFINITION MODULE Shop;", "", "// Adds an item",
                                             "CLIENT TASK Add @db", "   $item;",
                                             "// (the item's name)", ""}));
  // Without a CLIENT TASK only the header remark and the module heading remain.
  WFlexer::TextLines plain("// Only\nMODULE P;\nTASK T;\nEND P\n");
  // The callback appends to the same vector, so the first result has to go.
  lines.clear();
  WFwriter::WriteDefinition(plain, [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(lines, std::vector<std::string>({"// Only", "", "DEFINITION MODULE P;", ""}));
}

TEST(Writer, FailedOrShortWritesLeaveNoPartialFile) {
  filetest::TempFolder dir;
  std::string source = dir / "M.kdl";
  filetest::WriteFile(source, kSmall);
  std::string name;
  // No "System" folder: the writer does not make one.
  EXPECT_EQ(WFcompiler::CompileFile(source, name), WFcompiler::Outcome::kWriteFailed);
  std::filesystem::create_directory(dir / "System");
  // 20 bytes are less than the 34 the module needs, so the write breaks off in the middle.
  WFwriter::SetWriteBudgetForTest(20);
  EXPECT_EQ(WFcompiler::CompileFile(source, name), WFcompiler::Outcome::kWriteFailed);
  EXPECT_FALSE(filetest::Exists(dir / "System/M.vvm"));
  // -1 lifts the limit, which otherwise stays in force for later compiles.
  WFwriter::SetWriteBudgetForTest(-1);
  EXPECT_EQ(WFcompiler::CompileFile(source, name), WFcompiler::Outcome::kWritten);
  // Kept to compare with after the next failed write.
  const std::string good = filetest::ReadFile(dir / "System/M.vvm");
  EXPECT_EQ(good.size(), 34u);
  // A short write over an older module keeps the older one whole.
  WFwriter::SetWriteBudgetForTest(20);
  // The added #push makes this module differ from the good one, so a replaced file would be
  // noticed.
  filetest::WriteFile(source, "MODULE M;\nCLIENT TASK T;\nBEGIN\n  #push;\nEND T;\nEND M\n");
  EXPECT_FALSE(WFcompiler::CompileForMake(*std::make_unique<WFlexer::TextLines>(filetest::ReadFile(source)),
                                          source, name));
  // Lifted again before anything else is written, since the limit would also hit later tests.
  WFwriter::SetWriteBudgetForTest(-1);
  EXPECT_EQ(filetest::ReadFile(dir / "System/M.vvm"), good);
}

// kdlc run as a user would: exit status, standard output and standard error.
struct KdlcRun {
  int status;
  std::string out, err;
};

// Runs the built program through the shell and waits for it to end. Both streams go to files in
// dir, which the next run overwrites.
KdlcRun Kdlc(const filetest::TempFolder& dir, const std::string& arguments) {
  std::string command = std::string(VARN_BINARY_DIR) + "/tools/kdlc " + arguments + " >" +
                        (dir / "out") + " 2>" + (dir / "err");
  int status = std::system(command.c_str());
  // std::system returns a wait status; WEXITSTATUS takes the program's exit code out of it.
  return KdlcRun{WEXITSTATUS(status), filetest::ReadFile(dir / "out"), filetest::ReadFile(dir / "err")};
}

// The steps build on each other in one folder. Exit status 0 means success, 1 errors in a source,
// and 2 wrong arguments or a file that cannot be written.
TEST(Kdlc, CompilesDefinesAndMakes) {
  filetest::TempFolder dir;
  std::filesystem::create_directory(dir / "System");
  filetest::WriteFile(dir / "M.kdl", kSmall);
  KdlcRun r = Kdlc(dir, dir / "M.kdl");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(filetest::ReadFile(dir / "System/M.vvm").size(), 34u);
  r = Kdlc(dir, "-l " + (dir / "M.kdl"));
  // With -l the path of the written module comes first, then one line for each record.
  EXPECT_EQ(r.out, dir / "System/M.vvm\n9500 ((VVM) MODULE)     1008 (module name)     M\\0\n"
                   "9513 ((VVM) CLIENT TASK)     1007 (task name)     T\\0\n"
                   "9083 ((VVM) END TASK)     1007 (task name)     T\\0\n"
                   "9501 ((VVM) END MODULE)     65535 (NIL)     \\0\n");
  filetest::WriteFile(dir / "Bad.kdl", "MODULE Bad;\nTASK T %x;\nBEGIN\n  foo;\nEND T;\nEND Bad\n");
  r = Kdlc(dir, dir / "Bad.kdl");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, (dir / "Bad.kdl:4:3: Error 13: Undefined symbol!\n") +
                       (dir / "Bad.kdl:2:8: Warning 1001: Unused symbol!\n"));
  r = Kdlc(dir, "-d " + (dir / "M.kdl"));
  EXPECT_EQ(r.status, 0);
  // kSmall has no header remark, so the output starts with the blank line that otherwise follows
  // one.
  EXPECT_EQ(r.out, "\nDEFINITION MODULE M;\n\nCLIENT TASK T;\n\n");
  // An unknown option and a missing argument are both refused with status 2.
  EXPECT_EQ(Kdlc(dir, "-x " + (dir / "M.kdl")).status, 2);
  EXPECT_EQ(Kdlc(dir, "").status, 2);
  std::filesystem::create_directory(dir / "sub");
  filetest::WriteFile(dir / "sub/N.kdl", "MODULE N;\nEND N\n");
  r = Kdlc(dir, dir / "sub/N.kdl");
  EXPECT_EQ(r.status, 2);  // no System folder beside the source
  EXPECT_NE(r.err.find("could not be created"), std::string::npos) << r.err;
  filetest::WriteFile(dir / "p.prj", "M.kdl\r\nINCLUDE: \r\n");
  r = Kdlc(dir, "-m " + (dir / "p.prj"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(filetest::Exists(dir / "System/p.vlib"));
  moduletest::Keep(kdltest::Bytes(filetest::ReadFile(dir / "System/p.vlib")));
  // The runs above had left this file here, so its absence shows that Make removes a member's
  // module once the library holds it.
  EXPECT_FALSE(filetest::Exists(dir / "System/M.vvm"));
  filetest::WriteFile(dir / "q.prj", "Bad.kdl\r\n");
  r = Kdlc(dir, "-m " + (dir / "q.prj"));
  // An error in a member gives status 1, as when compiling it alone, and no library is made.
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(filetest::Exists(dir / "System/q.vlib"));
}

TEST(Kdlc, MakeFailsWhenTheLibraryCannotBeWrittenOrAMemberRead) {
  filetest::TempFolder dir;
  std::filesystem::create_directory(dir / "System");
  filetest::WriteFile(dir / "M.kdl", kSmall);
  filetest::WriteFile(dir / "p.prj", "M.kdl\r\n");
  // A folder where the library goes: nothing can be written there, and the
  // module files stay.
  std::filesystem::create_directory(dir / "System/p.vlib");
  KdlcRun r = Kdlc(dir, "-m " + (dir / "p.prj"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("could not be written"), std::string::npos) << r.err;
  EXPECT_TRUE(filetest::Exists(dir / "System/M.vvm"));
  // Frees the name again, so that the next run can write a real library there.
  std::filesystem::remove(dir / "System/p.vlib");
  r = Kdlc(dir, "-m " + (dir / "p.prj"));
  // Fatal, because the rest compares against the library this run writes.
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string library = filetest::ReadFile(dir / "System/p.vlib");
  // An up-to-date module whose file cannot be read: no library without it.
  std::filesystem::create_directory(dir / "System/M.vvm");
  // Two hours older than its module, the source counts as up to date, so Make does not compile it
  // again and has to read the module. The folder above could take the name M.vvm only because the
  // successful run had removed the file.
  std::filesystem::last_write_time(dir / "M.kdl",
                                   std::filesystem::last_write_time(dir / "System/M.vvm") - std::chrono::hours(2));
  r = Kdlc(dir, "-m " + (dir / "p.prj"));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("could not be found"), std::string::npos) << r.err;
  // The failed run must leave the earlier library unchanged, byte for byte.
  EXPECT_EQ(filetest::ReadFile(dir / "System/p.vlib"), library);
}

}  // namespace
