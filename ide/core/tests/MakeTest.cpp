// Make: a project of modules in folders that import each other, built,
// made again after one source changed (that module and its importers are
// compiled, nothing else), the library loaded and run by the machine's code
// store, a failed compile that stops Make and leaves the earlier library,
// the flags of the last Make, the minute rule, and kdlc's Make.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "compiler/WFcompiler.h"
#include "ide/core/ProjectManager.h"
#include "vm/code/ModuleFile.h"
#include "vm/tests/VmTestSupport.h"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;
using Clock = fs::file_time_type::clock;

// Sets a file's time of last change to now + offset.
void SetTime(const std::string& path, std::chrono::seconds offset) {
  fs::last_write_time(path, Clock::now() + offset);
}

constexpr std::chrono::hours kDay{24};

const char kUtil[] = "MODULE Util;\nTASK Name :$t;\nBEGIN\n  $t := 'util1';\nEND Name;\nEND Util\n";
const char kText[] = "MODULE Text;\nTASK Word :$t;\nBEGIN\n  $t := 'word';\nEND Word;\nEND Text\n";

class Make : public vmtest::Machine {
 protected:
  void SetUp() override {
    Machine::SetUp();
    ProjectManager::InstallHooks({});
    ProjectManager::Init();
    for (const char* folder : {"app/System", "lib/System"}) fs::create_directories(dir / folder);
    Write("lib/Util.kdl", kUtil);
    Write("lib/Text.kdl", kText);
    Write("app/Main.kdl",
          "// The program\nMODULE Main; /* uses\n Util */ IMPORT Util;\n"
          "CLIENT TASK Run :$t;\nBEGIN\n  Util.Name $t;\nEND Run;\nEND Main\n");
    Write("app/Report.kdl",
          "MODULE Report;\nIMPORT Util; IMPORT Text;\n"
          "CLIENT TASK Show :$a :$b;\nBEGIN\n  Util.Name $a;\n  Text.Word $b;\nEND Show;\nEND Report\n");
    Write("Solo.kdl", "MODULE Solo;\nCLIENT TASK Alone :$t;\nBEGIN\n  $t := 'alone';\nEND Alone;\nEND Solo\n");
    filetest::WriteFile(dir / "shop.prj",
                        "Solo.kdl\r\napp/Report.kdl\r\nlib\\Text.kdl\r\napp\\Main.kdl\r\nlib/Util.kdl\r\n"
                        "INCLUDE: " + (dir / "lib") + ";\r\n");
  }
  void TearDown() override {
    ProjectManager::InstallHooks({});
    ProjectManager::Init();
    WFcompiler::SetIncludeDebug(false);
    WFcompiler::SetSkipDebug(false);
    Machine::TearDown();
  }
  // A source written two days ago.
  void Write(const std::string& name, const std::string& text) {
    filetest::WriteFile(dir / name, text);
    SetTime(dir / name, -2 * kDay);
  }
  // Every module file as written a day ago, so that a source changed now is
  // later by far more than the minute that Make overlooks.
  void AgeModuleFiles() {
    for (const char* file : {"System/Solo.vvm", "app/System/Main.vvm", "app/System/Report.vvm",
                             "lib/System/Text.vvm", "lib/System/Util.vvm"}) {
      if (fs::exists(dir / file)) SetTime(dir / file, -kDay);
    }
  }
  // The compiled sources relative to the project folder.
  Lines Compiled(const ProjectManager::MakeReport& report) {
    Lines names;
    for (const std::string& s : report.compiled) names.push_back(s.substr(dir.Path().size() + 1));
    return names;
  }
  Lines Members() {
    std::vector<ModuleFile::Member> members;
    EXPECT_TRUE(ModuleFile::ReadLibrary(dir / "System/shop.vlib", members));
    Lines names;
    for (const ModuleFile::Member& m : members) names.push_back(m.name);
    return names;
  }
};

TEST_F(Make, RecompilesAChangedModuleAndItsImportersAndTheServerLoadsTheLibrary) {
  ASSERT_TRUE(ProjectManager::Open(dir / "shop.prj"));
  const Lines order{"app/Report.kdl", "app\\Main.kdl", "lib/Util.kdl", "lib\\Text.kdl", "Solo.kdl"};
  ASSERT_EQ(ProjectManager::Modules(), order);
  ProjectManager::SetDeleteModules(false);
  ProjectManager::MakeReport report;
  ASSERT_TRUE(ProjectManager::Make(&report)) << report.failed;
  EXPECT_EQ(Compiled(report), order);
  EXPECT_TRUE(report.libraryWritten);
  EXPECT_EQ(Members(), (Lines{"Report", "Main", "Util", "Text", "Solo"}));

  AgeModuleFiles();
  ASSERT_TRUE(ProjectManager::Make(&report));
  EXPECT_EQ(Compiled(report), Lines{});

  // Util changes: Util and the two modules that import it are compiled.
  Write("lib/Util.kdl", "MODULE Util;\nTASK Name :$t;\nBEGIN\n  $t := 'util2';\nEND Name;\nEND Util\n");
  SetTime(dir / "lib/Util.kdl", -std::chrono::hours(12));
  ASSERT_TRUE(ProjectManager::Make(&report));
  EXPECT_EQ(Compiled(report), (Lines{"app/Report.kdl", "app\\Main.kdl", "lib/Util.kdl"}));
  ASSERT_TRUE(ProjectManager::Make(&report));
  EXPECT_EQ(Compiled(report), Lines{});

  // "Delete VVMs": the library alone holds the modules, and the server's
  // module search loads and runs them from it (Main calls into Util).
  ProjectManager::SetDeleteModules(true);
  ASSERT_TRUE(ProjectManager::Make(&report));
  EXPECT_EQ(Compiled(report), Lines{});
  EXPECT_FALSE(fs::exists(dir / "lib/System/Util.vvm"));
  EXPECT_FALSE(fs::exists(dir / "System/Solo.vvm"));
  EXPECT_EQ(RunTask("Main", "Run"), Lines{"2/0 util2"});
  EXPECT_EQ(RunTask("Report", "Show"), (Lines{"2/0 util2", "2/0 word"}));
  EXPECT_EQ(RunTask("Solo", "Alone"), Lines{"2/0 alone"});
  EXPECT_FALSE(Basics::Failed()) << vmtest::Error();
  for (const std::string& m : Members()) {
    int32_t symbol = 0;
    EXPECT_TRUE(VKcode::LoadModule(&client, m, symbol)) << m << " " << vmtest::Error();
  }
}

TEST_F(Make, AFailedCompileStopsMakeAndLeavesTheEarlierLibrary) {
  ASSERT_TRUE(ProjectManager::Open(dir / "shop.prj"));
  ProjectManager::MakeReport report;
  ASSERT_TRUE(ProjectManager::Make(&report));  // module files deleted afterwards
  const std::string before = filetest::ReadFile(dir / "System/shop.vlib");
  ASSERT_FALSE(before.empty());
  // Right after "Delete VVMs" every module is compiled again, up to Solo,
  // the last in the list, which no longer compiles.
  Write("Solo.kdl", "MODULE Solo;\nCLIENT TASK Alone;\nBEGIN\n  undefined;\nEND Alone;\nEND Solo\n");
  EXPECT_FALSE(ProjectManager::Make(&report));
  EXPECT_EQ(Compiled(report), (Lines{"app/Report.kdl", "app\\Main.kdl", "lib/Util.kdl", "lib\\Text.kdl"}));
  EXPECT_EQ(report.failed, dir / "Solo.kdl");
  EXPECT_FALSE(report.libraryWritten);
  EXPECT_EQ(filetest::ReadFile(dir / "System/shop.vlib"), before);
  EXPECT_TRUE(fs::exists(dir / "app/System/Main.vvm"));  // the modules before it stay compiled
  EXPECT_FALSE(fs::exists(dir / "System/Solo.vvm"));
  // A broken import stops Make at its first importer.
  Write("lib/Text.kdl", "MODULE Text;\nTASK Word :$t;\nBEGIN\n  undefined;\nEND Word;\nEND Text\n");
  SetTime(dir / "lib/Text.kdl", -std::chrono::hours(1));
  AgeModuleFiles();
  EXPECT_FALSE(ProjectManager::Make(&report));
  EXPECT_EQ(Compiled(report), Lines{});
  EXPECT_EQ(report.failed, dir / "app/Report.kdl");
  EXPECT_EQ(filetest::ReadFile(dir / "System/shop.vlib"), before);
  EXPECT_EQ(ProjectManager::LastMakeFlags(), 0u);
}

TEST_F(Make, OtherFlagsThanTheLastMakeCompileEverything) {
  ASSERT_TRUE(ProjectManager::Open(dir / "shop.prj"));
  ProjectManager::SetDeleteModules(false);
  ProjectManager::SetMakeLibrary(false);
  ProjectManager::MakeReport report;
  ASSERT_TRUE(ProjectManager::Make(&report));
  EXPECT_FALSE(fs::exists(dir / "System/shop.vlib"));
  AgeModuleFiles();
  ProjectManager::SetIncludeDebugInfo(true);
  ASSERT_TRUE(ProjectManager::Make(&report));
  EXPECT_EQ(report.compiled.size(), 5u);
  EXPECT_EQ(ProjectManager::LastMakeFlags(), ProjectManager::kIncludeDebug);
  AgeModuleFiles();
  ASSERT_TRUE(ProjectManager::Make(&report));
  EXPECT_EQ(report.compiled.size(), 0u);
}

TEST_F(Make, ASourceSavedInTheMinuteItsModuleWasWrittenCountsAsUpToDate) {
  ProjectManager::Project project{dir / "one.prj", {"Solo.kdl"}, ""};
  uint32_t last = 0;
  ProjectManager::MakeOptions keep{0, false, false};
  ASSERT_TRUE(ProjectManager::MakeProject(project, keep, last));
  // Module file at hh:mm:05, source at hh:mm:50 of the same minute a day ago.
  const auto minute = std::chrono::floor<std::chrono::minutes>(Clock::now() - kDay);
  fs::last_write_time(dir / "System/Solo.vvm", minute + std::chrono::seconds(5));
  fs::last_write_time(dir / "Solo.kdl", minute + std::chrono::seconds(50));
  ProjectManager::MakeReport report;
  ASSERT_TRUE(ProjectManager::MakeProject(project, keep, last, &report));
  EXPECT_TRUE(report.compiled.empty());
  fs::last_write_time(dir / "Solo.kdl", minute + std::chrono::seconds(65));
  ASSERT_TRUE(ProjectManager::MakeProject(project, keep, last, &report));
  EXPECT_EQ(report.compiled.size(), 1u);
}

TEST_F(Make, SourceHeadersAndModuleFiles) {
  ProjectManager::SourceHeader h;
  ASSERT_TRUE(ProjectManager::ReadSourceHeader(dir / "app/Report.kdl", h));
  EXPECT_EQ(h.module, "Report");
  EXPECT_EQ(h.imports, (Lines{"Util", "Text"}));
  ASSERT_TRUE(ProjectManager::ReadSourceHeader(dir / "app/Main.kdl", h));
  EXPECT_EQ(h.imports, Lines{"Util"});
  filetest::WriteFile(dir / "odd.name.kdl",
                      "/* a */ MODULE Hidden\n remark */ MODULE Other ;;\nIMPORT A;\nTASK T;\nIMPORT B;\n");
  ASSERT_TRUE(ProjectManager::ReadSourceHeader(dir / "odd.name.kdl", h));
  EXPECT_EQ(h.module, "Other");
  EXPECT_EQ(h.imports, Lines{"A"});
  EXPECT_EQ(ProjectManager::VvmPath(dir / "odd.name.kdl"), dir / "System/Other.vvm");
  filetest::WriteFile(dir / "none.x.kdl", "TASK T;\n");
  EXPECT_FALSE(ProjectManager::ReadSourceHeader(dir / "none.x.kdl", h));
  EXPECT_EQ(ProjectManager::VvmPath(dir / "none.x.kdl"), dir / "System/none.vvm");
}

// kdlc's Make runs the same logic: a changed module and its importers are
// compiled (their module files change), the others are left alone.
TEST_F(Make, KdlcMakesTheProject) {
  auto kdlc = [&](const std::string& arguments) {
    const std::string command = std::string(VARN_BINARY_DIR) + "/tools/kdlc " + arguments + " 2>" + (dir / "err");
    return WEXITSTATUS(std::system(command.c_str()));
  };
  ASSERT_EQ(kdlc("-m --keep-vvms " + (dir / "shop.prj")), 0) << filetest::ReadFile(dir / "err");
  EXPECT_EQ(Members(), (Lines{"Report", "Main", "Util", "Text", "Solo"}));
  AgeModuleFiles();
  Write("lib/Text.kdl", "MODULE Text;\nTASK Word :$t;\nBEGIN\n  $t := 'new';\nEND Word;\nEND Text\n");
  SetTime(dir / "lib/Text.kdl", -std::chrono::hours(1));
  ASSERT_EQ(kdlc("-m --keep-vvms " + (dir / "shop.prj")), 0) << filetest::ReadFile(dir / "err");
  const auto recent = Clock::now() - std::chrono::hours(2);
  Lines rebuilt;
  for (const char* file : {"System/Solo.vvm", "app/System/Main.vvm", "app/System/Report.vvm",
                           "lib/System/Text.vvm", "lib/System/Util.vvm"}) {
    if (fs::last_write_time(dir / file) > recent) rebuilt.push_back(file);
  }
  EXPECT_EQ(rebuilt, (Lines{"app/System/Report.vvm", "lib/System/Text.vvm"}));
  Write("app/Main.kdl", "MODULE Main;\nCLIENT TASK Run;\nBEGIN\n  nothing;\nEND Run;\nEND Main\n");
  SetTime(dir / "app/Main.kdl", -std::chrono::hours(1));
  const std::string before = filetest::ReadFile(dir / "System/shop.vlib");
  EXPECT_EQ(kdlc("-m " + (dir / "shop.prj")), 1);  // flags as the last Make of this run: 0
  EXPECT_NE(filetest::ReadFile(dir / "err").find("Main.kdl:4:3: Error 13"), std::string::npos)
      << filetest::ReadFile(dir / "err");
  EXPECT_EQ(filetest::ReadFile(dir / "System/shop.vlib"), before);
}

}  // namespace
