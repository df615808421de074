// Project files and the open project: reading in any order, writing in list
// order, the title, closing with and without changes, a file that cannot be
// written, the pane's list and check boxes, and the include path of the
// state without project.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compiler/IncludeDirectories.h"
#include "ide/core/ProjectManager.h"
#include "platform/MessageBox.h"
#include "platform/tests/MessageBoxRecorder.h"
#include "platform/tests/FileTestSupport.h"

namespace {

using Lines = std::vector<std::string>;

// Records the message boxes shown meanwhile, answering Ok.
class Boxes : public testing_support::MessageBoxRecorder {
 public:
  // Install runs in the constructor, so declaring a Boxes is enough; it must stand before the call
  // that may show a box.
  Boxes() : MessageBoxRecorder(Otherwise::Ok, false) { Install(); }
};

// The open project is static state shared by all tests, so each one starts and ends with the hooks
// removed and Init called; otherwise a project left open would carry over into the next test.
class ProjectFile : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test writes files relative to
    // an empty folder name.
    ASSERT_FALSE(dir.Path().empty());
    ProjectManager::InstallHooks({});
    ProjectManager::Init();
  }
  void TearDown() override {
    // A test's hook may hold references to locals of the test body, which are gone by now, so the
    // hooks are removed before Init runs.
    ProjectManager::InstallHooks({});
    ProjectManager::Init();
  }
  filetest::TempFolder dir;
};

TEST_F(ProjectFile, ReadsLinesInAnyOrderAndOnlyTheExactIncludePrefix) {
  filetest::WriteFile(dir / "p.prj",
                      "INCLUDE: /old;\r\nzeta.kdl\r\n\r\ninclude: x.kdl\r\n INCLUDE: y.kdl\nAlpha.kdl\n"
                      "beta.kdl\r\nINCLUDE: /lib/;/more/;\r\n");
  ProjectManager::Project p;
  ASSERT_TRUE(ProjectManager::ReadProject(dir / "p.prj", p));
  // zeta.kdl stands first in the file and last in the list, so reading sorts. The blank line adds
  // no module, while the two lines that only resemble the include prefix, one in lower case and
  // one after a blank, stay modules.
  EXPECT_EQ(p.modules, (Lines{" INCLUDE: y.kdl", "Alpha.kdl", "beta.kdl", "include: x.kdl", "zeta.kdl"}));
  EXPECT_EQ(p.includePath, "/lib/;/more/;");  // the later line wins

  ProjectManager::Project missing;
  EXPECT_FALSE(ProjectManager::ReadProject(dir / "none.prj", missing));
  EXPECT_TRUE(missing.modules.empty());
}

TEST_F(ProjectFile, WritesModulesInListOrderThenTheIncludeLine) {
  ProjectManager::Project p{dir / "w.prj", {"a.kdl", "B.kdl", "c.kdl"}, ""};
  ASSERT_TRUE(ProjectManager::WriteProject(p));
  // The include line is written even for an empty path, keeping the blank after its colon.
  EXPECT_EQ(filetest::ReadFile(dir / "w.prj"), "a.kdl\r\nB.kdl\r\nc.kdl\r\nINCLUDE: \r\n");
  p.includePath = "/x/;";
  ASSERT_TRUE(ProjectManager::WriteProject(p));
  // The second write replaces the file's contents instead of adding to them.
  EXPECT_EQ(filetest::ReadFile(dir / "w.prj"), "a.kdl\r\nB.kdl\r\nc.kdl\r\nINCLUDE: /x/;\r\n");
}

TEST_F(ProjectFile, TitleIsTheNameUpToItsFirstDotCutToForty) {
  // The cut is at the first dot, not at the extension, and a backslash ends a folder name as a
  // slash does.
  EXPECT_EQ(ProjectManager::TitleOf("C:\\work\\shop.v2.prj"), "shop");
  EXPECT_EQ(ProjectManager::TitleOf("/work/x/shop.prj"), "shop");
  EXPECT_EQ(ProjectManager::TitleOf(std::string(50, 'n') + ".prj"), std::string(40, 'n'));
  EXPECT_EQ(ProjectManager::TitleOf("noext"), "noext");
}

TEST_F(ProjectFile, OpenEditCloseWritesOnlyWhenChanged) {
  std::vector<std::string> saved;
  // The second hook gets the path of a project that was written, so saved shows each write as it
  // happens.
  ProjectManager::InstallHooks({nullptr, [&](const std::string& path) { saved.push_back(path); }});
  filetest::WriteFile(dir / "shop.prj", "main.kdl\r\nINCLUDE: \r\n");
  ASSERT_TRUE(ProjectManager::Open(dir / "shop.prj"));
  EXPECT_EQ(ProjectManager::Title(), "shop");
  EXPECT_EQ(ProjectManager::Modules(), Lines{"main.kdl"});
  EXPECT_FALSE(ProjectManager::Changed());
  // The same project opened again unchanged is not written in between.
  std::filesystem::remove(dir / "shop.prj");
  // The bare line feeds act as a marker: a written project has CR LF line ends, so a needless
  // write by Open would show in the bytes compared below.
  filetest::WriteFile(dir / "shop.prj", "main.kdl\nINCLUDE: \n");
  ASSERT_TRUE(ProjectManager::Open(dir / "shop.prj"));
  EXPECT_TRUE(saved.empty());
  EXPECT_EQ(filetest::ReadFile(dir / "shop.prj"), "main.kdl\nINCLUDE: \n");

  // AddModule returns the index the name was put at. The order ignores case: Util.kdl goes after
  // main.kdl, though 'U' comes before 'm' by character code.
  EXPECT_EQ(ProjectManager::AddModule("Util.kdl"), 1u);
  EXPECT_EQ(ProjectManager::AddModule("a.kdl"), 0u);
  EXPECT_EQ(ProjectManager::Modules(), (Lines{"a.kdl", "main.kdl", "Util.kdl"}));
  // Index 1 is main.kdl. Index 5 lies beyond the two modules left and is refused, leaving the list
  // alone.
  EXPECT_TRUE(ProjectManager::DeleteModule(1));
  EXPECT_FALSE(ProjectManager::DeleteModule(5));
  ProjectManager::SetIncludePath("/lib/;");
  EXPECT_TRUE(ProjectManager::Changed());
  // Opening closes the changed project first, which writes it, and only then reads the file. With
  // the same path, the modules checked below come from the file just written.
  ASSERT_TRUE(ProjectManager::Open(dir / "shop.prj"));
  EXPECT_EQ(saved, Lines{dir / "shop.prj"});
  EXPECT_EQ(filetest::ReadFile(dir / "shop.prj"), "a.kdl\r\nUtil.kdl\r\nINCLUDE: /lib/;\r\n");
  EXPECT_EQ(ProjectManager::Modules(), (Lines{"a.kdl", "Util.kdl"}));
  EXPECT_EQ(ProjectManager::SourcePath("Util.kdl"), dir / "Util.kdl");
  EXPECT_EQ(IncludeDirectories::IncludePath(), "/lib/;");
  // The text after the last ";" is empty and gives no directory.
  EXPECT_EQ(ProjectManager::IncludeDirectoryList(), Lines{"/lib/"});

  // A file that cannot be opened: an empty project of that title.
  EXPECT_FALSE(ProjectManager::Open(dir / "gone.prj"));
  EXPECT_EQ(ProjectManager::Title(), "gone");
  EXPECT_TRUE(ProjectManager::Modules().empty());
  // A false result of Open does not mean that no project is open.
  EXPECT_TRUE(ProjectManager::IsOpen());
}

TEST_F(ProjectFile, ANewProjectIsWrittenOnlyOnceItChanges) {
  ProjectManager::New(dir / "fresh.prj");
  EXPECT_EQ(ProjectManager::Title(), "fresh");
  // New closes the project before it; fresh.prj had no changes, so no file appears.
  ProjectManager::New(dir / "other.prj");
  EXPECT_FALSE(filetest::Exists(dir / "fresh.prj"));
  ProjectManager::AddModule("m.kdl");
  EXPECT_TRUE(ProjectManager::Save());
  EXPECT_EQ(filetest::ReadFile(dir / "other.prj"), "m.kdl\r\nINCLUDE: \r\n");
  EXPECT_TRUE(ProjectManager::Modules().empty());  // closing empties the list
}

TEST_F(ProjectFile, AProjectFileThatCannotBeWrittenIsReportedByName) {
  Boxes boxes;
  // The folder does not exist yet, so the file cannot be created in it.
  const std::string path = dir / "missing-folder/p.prj";
  ProjectManager::New(path);
  ProjectManager::AddModule("m.kdl");
  EXPECT_FALSE(ProjectManager::Save());
  // This has to be an ASSERT, since the next lines read shown[0].
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_NE(boxes.shown[0].text.find(path), std::string::npos) << boxes.shown[0].text;
  EXPECT_NE(boxes.shown[0].text.find("could not be saved"), std::string::npos) << boxes.shown[0].text;
  // The project is closed: a later close writes nothing (not an empty list).
  EXPECT_FALSE(ProjectManager::Changed());
  std::filesystem::create_directory(dir / "missing-folder");
  // The folder exists now, so a write would succeed. That Save returns true and still leaves no
  // file shows that the failed save had already dropped the project.
  EXPECT_TRUE(ProjectManager::Save());
  EXPECT_FALSE(filetest::Exists(path));
  // A name taken by a folder meanwhile.
  ProjectManager::Init();
  filetest::WriteFile(dir / "keep.prj", "old.kdl\r\nINCLUDE: \r\n");
  ASSERT_TRUE(ProjectManager::Open(dir / "keep.prj"));
  ProjectManager::AddModule("new.kdl");
  std::filesystem::remove(dir / "keep.prj");
  // The parent folder is writable here; only the folder standing in place of the file makes the
  // write fail.
  std::filesystem::create_directory(dir / "keep.prj");
  EXPECT_FALSE(ProjectManager::Save());
  // One more box than before: each failed save reports once.
  EXPECT_EQ(boxes.shown.size(), 2u);
}

TEST_F(ProjectFile, ModulesToAddAreTheKdlFilesNotListedYet) {
  for (const char* name : {"a.kdl", "B.KDL", "c.kdl", "notes.txt"}) filetest::WriteFile(dir / name, "");
  // A folder whose name ends in .kdl must not be offered as a module.
  std::filesystem::create_directory(dir / "d.kdl");
  ProjectManager::New(dir / "p.prj");
  ProjectManager::AddModule("c.kdl");
  ProjectManager::AddModule("b.kdl");  // listed in another case: B.KDL is still offered
  // The extension matches in either case, but a listed name hides a file only when it is spelled
  // the same.
  EXPECT_EQ(ProjectManager::ModulesToAdd(), (Lines{"a.kdl", "B.KDL"}));
}

TEST_F(ProjectFile, CompileFlagCheckBoxesExcludeEachOther) {
  EXPECT_EQ(ProjectManager::CompileFlags(), 0u);
  ProjectManager::SetIncludeDebugInfo(true);
  EXPECT_EQ(ProjectManager::CompileFlags(), ProjectManager::kIncludeDebug);
  ProjectManager::SetSkipDebugStatements(true);
  EXPECT_EQ(ProjectManager::CompileFlags(), ProjectManager::kSkipDebug);
  // Clearing a box that is already off must leave the other one as it is.
  ProjectManager::SetIncludeDebugInfo(false);
  EXPECT_EQ(ProjectManager::CompileFlags(), ProjectManager::kSkipDebug);
  ProjectManager::SetSkipDebugStatements(false);
  EXPECT_EQ(ProjectManager::CompileFlags(), 0u);
  // No call in this test sets these two, so they are on by default.
  EXPECT_TRUE(ProjectManager::Options().makeLibrary);
  EXPECT_TRUE(ProjectManager::Options().deleteModules);
}

TEST_F(ProjectFile, WithoutProjectTheIncludePathOfIncludesFindsModules) {
  std::filesystem::create_directories(dir / "shared");
  filetest::WriteFile(dir / "shared/Lib.kdl", "MODULE Lib;\nEND Lib\n");
  std::string path;
  // The lookup fails first, which proves that the include path set next is what finds the module.
  EXPECT_FALSE(IncludeDirectories::FindModule("Lib", path));
  // The entry has no slash before its ";", so FindModule has to add one between folder and file
  // name.
  ProjectManager::SetIncludePath(dir / "shared;");
  ASSERT_TRUE(IncludeDirectories::FindModule("Lib", path));
  EXPECT_EQ(path, dir / "shared/Lib.kdl");
  // A project has its own include path; the one of no project is kept aside.
  filetest::WriteFile(dir / "p.prj", "INCLUDE: /elsewhere/;\r\n");
  ASSERT_TRUE(ProjectManager::Open(dir / "p.prj"));
  EXPECT_EQ(IncludeDirectories::IncludePath(), "/elsewhere/;");
  EXPECT_EQ(IncludeDirectories::SourceDirectory(), dir.Path() + "/");
}

}  // namespace
