// The writers and Make: listing lines, definitions, module files that
// cannot be written completely, projects and libraries, and kdlc as a
// user runs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "compiler/IncludeDirectories.h"
#include "compiler/ProjectMake.h"
#include "compiler/WFcompiler.h"
#include "compiler/WFwriter.h"
#include "compiler/WFwriterInt.h"
#include "compiler/tests/CompilerTestSupport.h"
#include "platform/tests/FileTestSupport.h"
#include "vm/code/ModuleFile.h"

namespace {

const char kSmall[] = "MODULE M;\nCLIENT TASK T;\nBEGIN\nEND T;\nEND M\n";

TEST(Writer, ListingLines) {
  EXPECT_EQ(WFwriter::ListingLine(9106, 1002, 12, "%node"), "9106 ((VVM) PUSH)     1002 (%)     %node\\0");
  EXPECT_EQ(WFwriter::ListingLine(9128, 3, -1, ""), "9128 ((VVM) JUMP)     3\\0");
  EXPECT_EQ(WFwriter::ListingLine(9132, 1013, 65536, "-150"),
            "9132 ((VVM) RAISE)     1013 (number)     65536= -150\\0");
  EXPECT_EQ(WFwriter::ListingLine(9508, 1006, 3, "/p").substr(0, 18), "9508 ((VVM) SOURCE");
  EXPECT_EQ(WFwriter::ListingLine(9027, 1006, 70000, std::string(300, 'x')).size(), 120u);
}

TEST(Writer, Definitions) {
  WFlexer::TextLines source(
      "// Header one\n// Header two\nMODULE Shop;\n// gone\nTASK Hidden;\n"
      "// Adds an item\nCLIENT TASK Add @db\n   $item;\n// (the item's name)\nBEGIN\nEND Add;\nEND Shop\n");
  std::vector<std::string> lines;
  WFwriter::WriteDefinition(source, [&](std::string_view l) { lines.emplace_back(l); });
  EXPECT_EQ(lines, std::vector<std::string>({"// Header one", "// Header two", "",
                                             "DEFINITION MODULE Shop;", "", "// Adds an item",
                                             "CLIENT TASK Add @db", "   $item;",
                                             "// (the item's name)", ""}));
  WFlexer::TextLines plain("// Only\nMODULE P;\nTASK T;\nEND P\n");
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
  WFwriter::SetWriteBudgetForTest(20);
  EXPECT_EQ(WFcompiler::CompileFile(source, name), WFcompiler::Outcome::kWriteFailed);
  EXPECT_FALSE(filetest::Exists(dir / "System/M.vvm"));
  WFwriter::SetWriteBudgetForTest(-1);
  EXPECT_EQ(WFcompiler::CompileFile(source, name), WFcompiler::Outcome::kWritten);
  const std::string good = filetest::ReadFile(dir / "System/M.vvm");
  EXPECT_EQ(good.size(), 34u);
  // A short write over an older module keeps the older one whole.
  WFwriter::SetWriteBudgetForTest(20);
  filetest::WriteFile(source, "MODULE M;\nCLIENT TASK T;\nBEGIN\n  #push;\nEND T;\nEND M\n");
  EXPECT_FALSE(WFcompiler::CompileForMake(*std::make_unique<WFlexer::TextLines>(filetest::ReadFile(source)),
                                          source, name));
  WFwriter::SetWriteBudgetForTest(-1);
  EXPECT_EQ(filetest::ReadFile(dir / "System/M.vvm"), good);
}

int calls = 0;
bool CountingCompile(const std::string& source, std::string& name) {
  ++calls;
  return WFcompiler::CompileFile(source, name) == WFcompiler::Outcome::kWritten;
}

TEST(Make, CompilesWhatIsOutOfDateAndWritesTheLibrary) {
  filetest::TempFolder dir;
  std::filesystem::create_directories(dir / "lib/System");
  std::filesystem::create_directories(dir / "System");
  filetest::WriteFile(dir / "lib/Util.kdl", "MODULE Util;\nCLIENT TASK U @db;\nBEGIN\nEND U;\nEND Util\n");
  filetest::WriteFile(dir / "main.kdl",
                      "MODULE Main;\nIMPORT Util;\nCLIENT TASK T @db;\nBEGIN\n  Util.U @db;\nEND T;\nEND Main\n");
  filetest::WriteFile(dir / "shop.prj", "main.kdl\r\nINCLUDE: " + (dir / "lib") + ";\r\n\r\nlib\\Util.kdl\r\n");
  ProjectMake::Project project;
  ASSERT_TRUE(ProjectMake::ReadProject(dir / "shop.prj", project));
  EXPECT_EQ(project.modules, std::vector<std::string>({"lib\\Util.kdl", "main.kdl"}));
  EXPECT_EQ(project.includePath, dir / "lib;");
  ProjectMake::InstallCompileHook(CountingCompile);
  calls = 0;
  uint32_t last = 0;
  ProjectMake::MakeOptions keep;
  keep.deleteModules = false;
  ASSERT_TRUE(ProjectMake::Make(project, keep, last));
  EXPECT_EQ(calls, 2);
  std::vector<ModuleFile::Member> members;
  ASSERT_TRUE(ModuleFile::ReadLibrary(dir / "System/shop.vlib", members));
  ASSERT_EQ(members.size(), 2u);
  EXPECT_EQ(members[0].name, "Util");
  EXPECT_EQ(members[1].name, "Main");
  for (const auto& m : members) {
    std::string bytes(m.bytes.begin(), m.bytes.end());
    EXPECT_EQ(kdltest::Validate(bytes), "");
    EXPECT_EQ(kdltest::LoadError(bytes, m.name), "");
  }
  // Nothing changed: nothing is compiled; other flags compile everything.
  ASSERT_TRUE(ProjectMake::Make(project, keep, last));
  EXPECT_EQ(calls, 2);
  ProjectMake::MakeOptions debug = keep;
  debug.flags = ProjectMake::kIncludeDebug;
  ASSERT_TRUE(ProjectMake::Make(project, debug, last));
  EXPECT_EQ(calls, 4);
  // "Delete VVMs" removes the members once the library is written.
  ProjectMake::MakeOptions remove;
  remove.flags = ProjectMake::kIncludeDebug;
  ASSERT_TRUE(ProjectMake::Make(project, remove, last));
  EXPECT_FALSE(filetest::Exists(dir / "System/Main.vvm"));
  EXPECT_FALSE(filetest::Exists(dir / "lib/System/Util.vvm"));
  // A module that fails to compile, or to be written, stops Make: no library.
  std::filesystem::remove(dir / "System/shop.vlib");
  WFwriter::SetWriteBudgetForTest(30);
  EXPECT_FALSE(ProjectMake::Make(project, remove, last));
  WFwriter::SetWriteBudgetForTest(-1);
  EXPECT_FALSE(filetest::Exists(dir / "System/shop.vlib"));
  filetest::WriteFile(dir / "main.kdl", "MODULE Main;\nCLIENT TASK T;\nBEGIN\n  foo;\nEND T;\nEND Main\n");
  EXPECT_FALSE(ProjectMake::Make(project, remove, last));
  EXPECT_FALSE(filetest::Exists(dir / "System/shop.vlib"));
  ProjectMake::InstallCompileHook(nullptr);
}

// kdlc run as a user would: exit status, standard output and standard error.
struct KdlcRun {
  int status;
  std::string out, err;
};

KdlcRun Kdlc(const filetest::TempFolder& dir, const std::string& arguments) {
  std::string command = std::string(VARN_BINARY_DIR) + "/tools/kdlc " + arguments + " >" +
                        (dir / "out") + " 2>" + (dir / "err");
  int status = std::system(command.c_str());
  return KdlcRun{WEXITSTATUS(status), filetest::ReadFile(dir / "out"), filetest::ReadFile(dir / "err")};
}

TEST(Kdlc, CompilesDefinesAndMakes) {
  filetest::TempFolder dir;
  std::filesystem::create_directory(dir / "System");
  filetest::WriteFile(dir / "M.kdl", kSmall);
  KdlcRun r = Kdlc(dir, dir / "M.kdl");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(filetest::ReadFile(dir / "System/M.vvm").size(), 34u);
  r = Kdlc(dir, "-l " + (dir / "M.kdl"));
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
  EXPECT_EQ(r.out, "\nDEFINITION MODULE M;\n\nCLIENT TASK T;\n\n");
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
  EXPECT_FALSE(filetest::Exists(dir / "System/M.vvm"));
  filetest::WriteFile(dir / "q.prj", "Bad.kdl\r\n");
  r = Kdlc(dir, "-m " + (dir / "q.prj"));
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(filetest::Exists(dir / "System/q.vlib"));
}

}  // namespace
