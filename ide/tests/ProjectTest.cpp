// The project pane, headless: a new project filled through "Add Modules",
// Make from the pane (module files, the library, "Delete VVMs", the
// compile flags), a Make stopped by a module with errors, the "Includes"
// dialog, and the project file written when the project closes, or
// reported by name when it cannot be.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "compiler/IncludeDirectories.h"
#include "ide/EditorOptions.h"
#include "ide/ErrorsDialog.h"
#include "ide/ProjectPane.h"
#include "ide/core/ProjectManager.h"
#include "ide/tests/WrenfoldTestSupport.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/ui/core/Choosers.h"
#include "platform/ui/core/Controls.h"
#include "winframe/Message.h"

namespace {

using V = std::vector<std::string>;

class Project : public wftest::Program {
 protected:
  static ui::HWND Pane() { return ProjectPane::Window(); }
  static void Click(ui::HWND d, int id) {
    ui::SendMessage(ui::GetDlgItem(d, id), ui::BM_CLICK, 0, 0);
    Pump();
  }
  static bool Enabled(int id) { return ui::IsWindowEnabled(ui::GetDlgItem(Pane(), id)); }
  static bool Checked(int id) { return ui::SendMessage(ui::GetDlgItem(Pane(), id), ui::BM_GETCHECK, 0, 0) != 0; }
  static V List(ui::HWND d) {
    V names;
    ui::HWND list = ui::GetDlgItem(d, ProjectPane::kModules);
    for (ui::LRESULT i = 0, n = ui::SendMessage(list, ui::LB_GETCOUNT, 0, 0); i < n; ++i) {
      std::string name(256, '\0');
      ui::SendMessage(list, ui::LB_GETTEXT, static_cast<ui::WPARAM>(i), reinterpret_cast<ui::LPARAM>(name.data()));
      names.push_back(name.c_str());
    }
    return names;
  }
  static void SelectEntry(int index) {
    ui::SendMessage(ui::GetDlgItem(Pane(), ProjectPane::kModules), ui::LB_SETCURSEL, static_cast<ui::WPARAM>(index), 0);
  }
  // A project folder with its "System" folder and the sources.
  std::string Folder(const std::string& name, const std::vector<std::pair<std::string, std::string>>& sources) {
    std::string folder = dir / name;
    platform::CreateFolder(folder);
    platform::CreateFolder(folder + "/System");
    for (const auto& [file, text] : sources) WriteFile(folder + "/" + file, text);
    return folder;
  }
  static std::string Module(const std::string& name) { return "MODULE " + name + ";\r\nEND " + name + "\r\n"; }
};

TEST_F(Project, NewProjectAddModulesMakeAndWriteAtClose) {
  ASSERT_NE(Pane(), 0u);
  // The pane stands left of the MDI client; without a project only
  // "&Include..." works.
  ui::RECT pane, client;
  ui::GetWindowRect(Pane(), pane);
  ui::GetWindowRect(Message::MdiClient(), client);
  EXPECT_GT(pane.right - pane.left, 0);
  EXPECT_EQ(client.left, pane.right);
  // Its module list reaches down to 4 pixels above its bottom.
  ui::MoveWindow(Wrenfold::FrameHandle(), 0, 0, 640, 520, true);
  Pump();
  ui::RECT paneClient, list;
  ui::GetClientRect(Pane(), paneClient);
  ui::GetWindowRect(ui::GetDlgItem(Pane(), ProjectPane::kModules), list);
  EXPECT_EQ(list.bottom, paneClient.bottom - 4);
  EXPECT_GT(list.top, 0);
  EXPECT_FALSE(Enabled(ProjectPane::kMake));
  EXPECT_FALSE(Enabled(ProjectPane::kAdd));
  EXPECT_TRUE(Enabled(ProjectPane::kIncludes));
  EXPECT_TRUE(Checked(ProjectPane::kMakeLibrary));
  EXPECT_TRUE(Checked(ProjectPane::kDeleteModules));

  std::string folder = Folder("shop", {{"B.kdl", Module("B")}, {"A.kdl", Module("A")}});
  std::string project = folder + "/Shop.prj";
  ui::ScriptChooserAnswer([&](ui::ChooserRequest& r) {
    EXPECT_EQ(r.kind, ui::ChooserKind::Save);
    r.path = project;
    return true;
  });
  Command(Wrenfold::kNewProject);
  EXPECT_EQ(ui::GetWindowText(ui::GetDlgItem(Pane(), ProjectPane::kTitle)), "Shop");
  EXPECT_TRUE(Enabled(ProjectPane::kMake));
  EXPECT_FALSE(Enabled(ProjectPane::kDelete));
  EXPECT_FALSE(platform::FileExists(project));  // written once it changes
  EXPECT_EQ(IncludeDirectories::SourceDirectory(), folder + "/");

  // "Add Modules": "Add" moves the selected name, "Add All" the rest.
  ui::ScriptDialogAnswer([&](ui::HWND d) {
    EXPECT_EQ(List(d), (V{"A.kdl", "B.kdl"}));
    Click(d, ProjectPane::kAddOne);
    EXPECT_EQ(List(d), (V{"B.kdl"}));
    Click(d, ProjectPane::kAddAll);
    EXPECT_EQ(List(d), V{});
    Click(d, ui::IDCANCEL);
  });
  Click(Pane(), ProjectPane::kAdd);
  EXPECT_EQ(List(Pane()), (V{"A.kdl", "B.kdl"}));
  EXPECT_TRUE(Enabled(ProjectPane::kDelete));
  // Nothing left to add: the message instead of the dialog.
  Click(Pane(), ProjectPane::kAdd);
  ASSERT_FALSE(boxes.shown.empty());
  EXPECT_EQ(boxes.shown.back().text, "All modules already in project");

  // Make: every module compiled in its window (closed afterwards), the
  // library written and its members deleted.
  Click(Pane(), ProjectPane::kMake);
  EXPECT_EQ(SourceWindow::Count(), 0);
  EXPECT_TRUE(platform::FileExists(folder + "/System/Shop.vlib"));
  EXPECT_FALSE(platform::FileExists(folder + "/System/A.vvm"));
  // Without "Delete VVMs" the members stay; the flags are the pane's and
  // the menu's switches follow them.
  Click(Pane(), ProjectPane::kDeleteModules);
  Click(Pane(), ProjectPane::kIncludeDebugInfo);
  Click(Pane(), ProjectPane::kSkipDebugStatements);
  EXPECT_FALSE(Checked(ProjectPane::kIncludeDebugInfo));
  EXPECT_EQ(ProjectManager::CompileFlags(), ProjectManager::kSkipDebug);
  Click(Pane(), ProjectPane::kMake);
  EXPECT_TRUE(platform::FileExists(folder + "/System/A.vvm"));
  EXPECT_TRUE(platform::FileExists(folder + "/System/B.vvm"));
  EXPECT_TRUE(EditorOptions::SkipDebug());
  EXPECT_FALSE(EditorOptions::IncludeDebug());

  // A double click opens the entry's source; "&Delete" removes the entry.
  SelectEntry(1);
  ui::SendMessage(Pane(), ui::WM_COMMAND, ui::MAKEWPARAM(ProjectPane::kModules, ui::LBN_DBLCLK), 0);
  Pump();
  EXPECT_EQ(SourceWindow::PathOf(SourceWindow::ActiveChild()), folder + "/B.kdl");
  // A new project on an existing file asks first; No keeps the project.
  std::string other = Folder("other", {{"C.kdl", Module("C")}});
  WriteFile(other + "/Other.prj", "INCLUDE: \r\nC.kdl\r\n");
  ui::ScriptChooserAnswer([&](ui::ChooserRequest& r) {
    r.path = other + "/Other.prj";
    return true;
  });
  boxes.answers.push_back(platform::BoxAnswer::No);
  Command(Wrenfold::kNewProject);
  EXPECT_EQ(boxes.shown.back().text, "Overwrite existing file \"" + other + "/Other.prj\"?");
  EXPECT_EQ(ProjectManager::Path(), project);
  SelectEntry(0);
  Click(Pane(), ProjectPane::kDelete);
  EXPECT_EQ(List(Pane()), (V{"B.kdl"}));

  // Opening another project closes this one: its file is written.
  Wrenfold::OpenPath(other + "/Other.prj");
  Pump();
  EXPECT_EQ(ReadFile(project), "B.kdl\r\nINCLUDE: \r\n");
  EXPECT_EQ(ui::GetWindowText(ui::GetDlgItem(Pane(), ProjectPane::kTitle)), "Other");
  EXPECT_EQ(List(Pane()), (V{"C.kdl"}));
  EXPECT_EQ(SourceWindow::Count(), 0);  // the sources were closed
}

TEST_F(Project, MakeStopsAtAModuleWithErrors) {
  std::string folder = Folder("shop", {{"A.kdl", Module("A")},
                                       {"B.kdl", "MODULE B;\r\nnonsense here\r\nEND B\r\n"},
                                       {"C.kdl", Module("C")}});
  WriteFile(folder + "/Shop.prj", "A.kdl\r\nB.kdl\r\nC.kdl\r\nINCLUDE: \r\n");
  Wrenfold::OpenPath(folder + "/Shop.prj");
  Pump();
  EXPECT_EQ(List(Pane()), (V{"A.kdl", "B.kdl", "C.kdl"}));
  EXPECT_FALSE(ProjectPane::Make());
  Pump();
  // B's window stays with its errors; A was made, C not; no library.
  EXPECT_EQ(SourceWindow::PathOf(SourceWindow::ActiveChild()), folder + "/B.kdl");
  EXPECT_NE(ErrorsDialog::Window(), 0u);
  EXPECT_TRUE(platform::FileExists(folder + "/System/A.vvm"));
  EXPECT_FALSE(platform::FileExists(folder + "/System/C.vvm"));
  EXPECT_FALSE(platform::FileExists(folder + "/System/Shop.vlib"));
  // The user is told where Make stopped.
  ASSERT_FALSE(boxes.shown.empty());
  EXPECT_EQ(boxes.shown.back().text, "Make of Shop stopped: " + folder + "/B.kdl could not be compiled.");
}

// A source window the user had open stays open through Make, with what is
// being typed in it; the windows Make opened itself go again. Make ends by
// saying what it did.
TEST_F(Project, MakeKeepsTheUsersWindowsAndSaysWhatItDid) {
  std::string folder = Folder("shop", {{"A.kdl", Module("A")}, {"B.kdl", Module("B")}});
  WriteFile(folder + "/Shop.prj", "A.kdl\r\nB.kdl\r\nINCLUDE: \r\n");
  Wrenfold::OpenPath(folder + "/Shop.prj");
  Pump();
  Wrenfold::OpenPath(folder + "/B.kdl");
  Pump();
  ui::HWND edited = SourceWindow::ActiveChild();
  ASSERT_NE(edited, 0u);
  TextWindow::GotoPosition(ActiveText(), 1, 0);
  Type("// more to come\r");
  boxes.shown.clear();
  Click(Pane(), ProjectPane::kMake);
  EXPECT_TRUE(ui::IsWindow(edited));
  EXPECT_EQ(SourceWindow::Count(), 1);
  EXPECT_EQ(SourceWindow::PathOf(SourceWindow::ActiveChild()), folder + "/B.kdl");
  EXPECT_EQ(Wrenfold::StatusText(1), "#");  // still changed: nothing saved behind the user's back
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Make of Shop is done.\r\n2 modules compiled.\r\nThe library " + folder +
                          "/System/Shop.vlib was written.");
  EXPECT_TRUE(platform::FileExists(folder + "/System/Shop.vlib"));
  // Nothing out of date the next time (the module files stay without
  // "Delete VVMs").
  Click(Pane(), ProjectPane::kDeleteModules);
  Click(Pane(), ProjectPane::kMake);
  boxes.shown.clear();
  Click(Pane(), ProjectPane::kMake);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Make of Shop is done.\r\nEvery module was up to date.\r\nThe library " + folder +
                          "/System/Shop.vlib was written.");
}

TEST_F(Project, IncludesAreKeptAndAFileThatCannotBeWrittenIsNamed) {
  std::string folder = Folder("shop", {{"A.kdl", Module("A")}});
  std::string lib = dir / "lib";
  platform::CreateFolder(lib);
  WriteFile(folder + "/Shop.prj", "A.kdl\r\nINCLUDE: \r\n");
  Wrenfold::OpenPath(folder + "/Shop.prj");
  Pump();

  // "Includes": a folder added with "&Add...", taken by "Ok".
  ui::ScriptChooserAnswer([&](ui::ChooserRequest& r) {
    EXPECT_EQ(r.kind, ui::ChooserKind::Folder);
    r.path = lib;
    return true;
  });
  ui::ScriptDialogAnswer([&](ui::HWND d) {
    EXPECT_EQ(ui::GetWindowText(d), "Include source directories...");
    Click(d, ProjectPane::kAdd);
    EXPECT_EQ(List(d), (V{lib}));
    Click(d, ui::IDOK);
  });
  Click(Pane(), ProjectPane::kIncludes);
  EXPECT_EQ(IncludeDirectories::IncludePath(), lib + ";");
  // Cancel changes nothing.
  ui::ScriptDialogAnswer([&](ui::HWND d) {
    Click(d, ProjectPane::kRemove);
    Click(d, ui::IDCANCEL);
  });
  Click(Pane(), ProjectPane::kIncludes);
  EXPECT_EQ(IncludeDirectories::IncludePath(), lib + ";");

  // Written when the next project opens.
  Wrenfold::OpenPath(folder + "/Shop.prj");
  Pump();
  EXPECT_EQ(ReadFile(folder + "/Shop.prj"), "A.kdl\r\nINCLUDE: " + lib + ";\r\n");

  // The file cannot be replaced any more (a folder took its name): closing
  // the program reports it by name.
  SelectEntry(0);
  Click(Pane(), ProjectPane::kDelete);
  ASSERT_EQ(std::remove((folder + "/Shop.prj").c_str()), 0);
  ASSERT_EQ(::mkdir((folder + "/Shop.prj").c_str(), 0755), 0);
  boxes.shown.clear();
  ui::SendMessage(Wrenfold::FrameHandle(), ui::WM_CLOSE, 0, 0);
  Pump();
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "The project file\r\n" + folder + "/Shop.prj\r\ncould not be saved!");
}

}  // namespace
