#include "ide/ProjectPane.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ide/EditorCompile.h"
#include "ide/EditorOptions.h"
#include "ide/SourceWindow.h"
#include "ide/Wrenfold.h"
#include "ide/core/ProjectManager.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/Alert.h"
#include "winframe/ControlHelpers.h"
#include "winframe/Dialog.h"
#include "winframe/FileIO.h"
#include "winframe/RecentFiles.h"
#include "winframe/SelectDirectory.h"

namespace ProjectPane {

namespace {

constexpr const char* kPaneTemplate = "PROJECT";
constexpr int32_t kListMargin = 4;  // below the module list

struct State {
  Dialog::DialogBox* pane = nullptr;
};

State& S() {
  // The pane while the program runs: made by Create, forgotten by Destroy.
  static State state;
  return state;
}

bool IsOpen() { return Dialog::IsOpen(S().pane); }

// ---- List boxes ----

void ListFill(ui::HWND list, const std::vector<std::string>& entries) {
  ui::SendMessage(list, ui::LB_RESETCONTENT, 0, 0);
  for (const std::string& e : entries) ui::SendMessage(list, ui::LB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(e.c_str()));
}

int32_t ListCount(ui::HWND list) { return static_cast<int32_t>(ui::SendMessage(list, ui::LB_GETCOUNT, 0, 0)); }
int32_t ListSelection(ui::HWND list) { return static_cast<int32_t>(ui::SendMessage(list, ui::LB_GETCURSEL, 0, 0)); }

// Selects index, or the last entry when index is beyond it.
void ListSelect(ui::HWND list, int32_t index) {
  int32_t count = ListCount(list);
  if (count > 0) ui::SendMessage(list, ui::LB_SETCURSEL, static_cast<ui::WPARAM>(std::min(index, count - 1)), 0);
}

std::string ListText(ui::HWND list, int32_t index) {
  ui::LRESULT length = ui::SendMessage(list, ui::LB_GETTEXTLEN, static_cast<ui::WPARAM>(index), 0);
  if (length < 0) return {};
  std::string text(static_cast<size_t>(length) + 1, '\0');
  ui::SendMessage(list, ui::LB_GETTEXT, static_cast<ui::WPARAM>(index), reinterpret_cast<ui::LPARAM>(text.data()));
  text.resize(static_cast<size_t>(length));
  return text;
}

std::vector<std::string> ListTexts(ui::HWND list) {
  std::vector<std::string> texts;
  for (int32_t i = 0, n = ListCount(list); i < n; ++i) texts.push_back(ListText(list, i));
  return texts;
}

// ---- The pane ----

void ShowFlags(Dialog::DialogBox& d) {
  uint32_t flags = ProjectManager::CompileFlags();
  Dialog::SetCheck(d, kIncludeDebugInfo, (flags & ProjectManager::kIncludeDebug) != 0);
  Dialog::SetCheck(d, kSkipDebugStatements, (flags & ProjectManager::kSkipDebug) != 0);
}

// The module list as the project holds it; "&Delete" while it has entries.
void ShowModules(Dialog::DialogBox& d, int32_t select) {
  ui::HWND list = Dialog::GetItem(d, kModules);
  ListFill(list, ProjectManager::Modules());
  ListSelect(list, select);
  Dialog::EnableItem(d, kDelete, !ProjectManager::Title().empty() && !ProjectManager::Modules().empty());
}

// After New or Open: the title shown, the first entry selected, the
// project's controls enabled while there is a title.
void ShowProject() {
  if (!IsOpen()) return;
  Dialog::DialogBox& d = *S().pane;
  Dialog::SetItemText(d, kTitle, ProjectManager::Title());
  ShowModules(d, 0);
  bool open = !ProjectManager::Title().empty();
  for (int id : {kMake, kDeleteModules, kMakeLibrary, kAdd, kNew, kModules}) Dialog::EnableItem(d, id, open);
}

void OpenEntry(Dialog::DialogBox& d) {
  ui::HWND list = Dialog::GetItem(d, kModules);
  int32_t index = ListSelection(list);
  if (index < 0) return;
  SourceWindow::OpenFile(ProjectManager::SourcePath(ListText(list, index)));
}

void DeleteEntry(Dialog::DialogBox& d) {
  int32_t index = ListSelection(Dialog::GetItem(d, kModules));
  if (index < 0 || !ProjectManager::DeleteModule(static_cast<size_t>(index))) return;
  ShowModules(d, index);
}

void NewModule(Dialog::DialogBox& d) {
  std::string file;
  if (!SourceWindow::NewModule(file)) return;
  size_t index = ProjectManager::AddModule(file);
  ShowModules(d, static_cast<int32_t>(index));
}

// "Add Modules": the project folder's sources not yet in the project.
void AddModules(Dialog::DialogBox& pane) {
  std::vector<std::string> names = ProjectManager::ModulesToAdd();
  if (names.empty()) {
    Alert::Warning("All modules already in project");
    return;
  }
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::Create(d, Wrenfold::FrameHandle(), "ADDMODULES")) return;
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [names](Dialog::DialogBox& box) {
    ui::HWND list = Dialog::GetItem(box, kModules);
    ListFill(list, names);
    ListSelect(list, 0);
  });
  auto addOne = [](Dialog::DialogBox& box) {
    ui::HWND list = Dialog::GetItem(box, kModules);
    int32_t index = ListSelection(list);
    if (index < 0) return;
    ProjectManager::AddModule(ListText(list, index));
    ui::SendMessage(list, ui::LB_DELETESTRING, static_cast<ui::WPARAM>(index), 0);
    ListSelect(list, index);
  };
  Dialog::OnCommand(*d, kAddOne, addOne);
  Dialog::OnNotify(*d, kModules, ui::LBN_DBLCLK, [addOne](Dialog::DialogBox& box) {
    addOne(box);
    return true;
  });
  Dialog::OnCommand(*d, kAddAll, [](Dialog::DialogBox& box) {
    ui::HWND list = Dialog::GetItem(box, kModules);
    for (const std::string& name : ListTexts(list)) ProjectManager::AddModule(name);
    ui::SendMessage(list, ui::LB_RESETCONTENT, 0, 0);
  });
  Dialog::Execute(d);
  ShowModules(pane, ListSelection(Dialog::GetItem(pane, kModules)));
}

// "Includes": the include path one directory a line; "Ok" takes it back.
void EditIncludes() {
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::Create(d, Wrenfold::FrameHandle(), "INCLUDES")) return;
  std::string includePath;
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [](Dialog::DialogBox& box) {
    ui::HWND list = Dialog::GetItem(box, kModules);
    ListFill(list, ProjectManager::IncludeDirectoryList());
    ListSelect(list, 0);
  });
  Dialog::OnCommand(*d, kAdd, [](Dialog::DialogBox& box) {
    std::string folder = ProjectManager::IsOpen() ? ProjectManager::SourcePath("") : platform::ProgramFolder();
    if (!SelectDirectory::Choose(folder, "Select directory...", Dialog::Window(box))) return;
    ui::HWND list = Dialog::GetItem(box, kModules);
    ui::SendMessage(list, ui::LB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(folder.c_str()));
    ListSelect(list, ListCount(list) - 1);
  });
  Dialog::OnCommand(*d, kRemove, [](Dialog::DialogBox& box) {
    ui::HWND list = Dialog::GetItem(box, kModules);
    int32_t index = ListSelection(list);
    if (index < 0) return;
    ui::SendMessage(list, ui::LB_DELETESTRING, static_cast<ui::WPARAM>(index), 0);
    ListSelect(list, index);
  });
  Dialog::OnCommandBool(*d, ui::IDOK, [&includePath](Dialog::DialogBox& box) {
    for (const std::string& line : ListTexts(Dialog::GetItem(box, kModules))) includePath += line + ";";
    return false;  // the dialog ends with Ok
  });
  if (Dialog::Execute(d)) ProjectManager::SetIncludePath(includePath);
}

// Make compiles an out-of-date module in its source window (opened or
// activated for it); errors stay shown by the compiler. A window Make
// opened for the compile is closed after a good one; a window the user
// had open stays as it is, with what is being edited in it.
bool CompileInWindow(const std::string& source, std::string& moduleName) {
  const bool wasOpen = SourceWindow::ChildOf(source) != 0;
  if (!SourceWindow::OpenFile(source)) {
    Alert::Warning("The module source||" + source + "||could not be opened!");
    return false;
  }
  if (!EditorCompile::CompileForMake(moduleName)) return false;
  if (ui::HWND child = SourceWindow::ActiveChild(); child != 0 && !wasOpen) {
    ui::SendMessage(child, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
  }
  return true;
}

// What Make tells the user at its end: what it compiled and wrote, or
// where it stopped.
std::string MakeOutcome(const ProjectManager::MakeReport& report, bool made) {
  const std::string project = "Make of " + ProjectManager::Title();
  if (!made) {
    if (!report.failed.empty()) return project + " stopped: " + report.failed + " could not be compiled.";
    return project + " stopped: the library " + report.library + " could not be written.";
  }
  std::string text = project + " is done.||";
  const size_t n = report.compiled.size();
  text += n == 0 ? std::string("Every module was up to date.")
                 : std::to_string(n) + (n == 1 ? " module" : " modules") + " compiled.";
  if (report.libraryWritten) text += "||The library " + report.library + " was written.";
  return text;
}

// The pane is a child window of the frame: its template is marked so.
bool ChildTemplate() {
  ui::DialogTemplate t;
  if (!ui::FindDialogResource(ui::ResourceInstance(), kPaneTemplate, t)) return false;
  if ((t.style & ui::WS_CHILD) == 0) {
    t.style |= ui::WS_CHILD;
    ui::AddDialogResource(ui::ResourceInstance(), kPaneTemplate, std::move(t));
  }
  return true;
}

void Bind(Dialog::DialogBox& d) {
  Dialog::DisableClose(&d);
  Dialog::OnMessage(d, ui::WM_INITDIALOG, [](Dialog::DialogBox& box) {
    Dialog::SetCheck(box, kMakeLibrary, true);
    Dialog::SetCheck(box, kDeleteModules, true);
    ShowFlags(box);
  });
  Dialog::OnCommandSimple(d, kMake, [] { Make(); });
  Dialog::OnCommandSimple(d, kIncludes, [] { EditIncludes(); });
  Dialog::OnCommand(d, kIncludeDebugInfo, [](Dialog::DialogBox& box) {
    ProjectManager::SetIncludeDebugInfo(Dialog::IsChecked(box, kIncludeDebugInfo));
    ShowFlags(box);
  });
  Dialog::OnCommand(d, kSkipDebugStatements, [](Dialog::DialogBox& box) {
    ProjectManager::SetSkipDebugStatements(Dialog::IsChecked(box, kSkipDebugStatements));
    ShowFlags(box);
  });
  Dialog::OnCommand(d, kAdd, [](Dialog::DialogBox& box) { AddModules(box); });
  Dialog::OnCommand(d, kNew, [](Dialog::DialogBox& box) { NewModule(box); });
  Dialog::OnCommand(d, kDelete, [](Dialog::DialogBox& box) { DeleteEntry(box); });
  Dialog::OnNotify(d, kModules, ui::LBN_DBLCLK, [](Dialog::DialogBox& box) {
    OpenEntry(box);
    return true;
  });
  // The pane ends only with the frame: Enter and Esc do nothing.
  Dialog::OnCommandSimple(d, ui::IDOK, [] {});
  Dialog::OnCommandSimple(d, ui::IDCANCEL, [] {});
}

}  // namespace

bool Create(ui::HWND frame) {
  ProjectManager::Hooks hooks;
  hooks.compile = CompileInWindow;
  hooks.saved = [](const std::string& path) { RecentFiles::Add(path); };
  ProjectManager::InstallHooks(std::move(hooks));
  Wrenfold::InstallProjectOpener(OpenProject);
  if (!ChildTemplate()) return false;
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::CreateModeless(d, frame, kPaneTemplate)) return false;
  Bind(*d);
  if (!Dialog::Execute(d)) return false;
  S().pane = d;
  ShowProject();
  return true;
}

void Destroy() {
  ProjectManager::Save();
  if (IsOpen()) {
    Dialog::DialogBox* d = S().pane;
    Dialog::End(d, false);
  }
  S().pane = nullptr;
  ProjectManager::InstallHooks({});
  Wrenfold::InstallProjectOpener(nullptr);
}

ui::HWND Window() { return IsOpen() ? Dialog::Window(*S().pane) : 0; }

int32_t Width() {
  ui::RECT r;
  ui::HWND w = Window();
  if (w == 0 || !ui::GetWindowRect(w, r)) return 0;
  return r.right - r.left;
}

void Place(int32_t x, int32_t y, int32_t height) {
  ui::HWND w = Window();
  if (w == 0) return;
  int32_t width = Width();
  ui::MoveWindow(w, x, y, width, height, true);
  // The module list reaches down to the pane's bottom.
  ui::HWND list = Dialog::GetItem(*S().pane, kModules);
  ui::RECT lr;  // a child's rectangle is its place in its parent
  if (list == 0 || !ui::GetWindowRect(list, lr)) return;
  ui::MoveWindow(list, lr.left, lr.top, lr.right - lr.left, std::max(0, height - lr.top - kListMargin), true);
}

void NewProject() {
  std::string start = ProjectManager::IsOpen() ? ProjectManager::Path() : platform::ProgramFolder() + "*.prj";
  FileDialog* dialog = FileIO::Create(0, 0, "Wrenfold project|*.prj||", "prj", start);
  std::string path;
  bool chosen = FileIO::SaveAs(dialog, path);
  FileIO::Dispose(dialog);
  if (!chosen) return;
  // The chooser leaves it to its caller to ask before an existing file is
  // replaced (the new project's file is written at its first change).
  if (platform::FileExists(path) && !Alert::Ask("Overwrite existing file \"" + path + "\"?")) return;
  ProjectManager::New(path);
  RecentFiles::Add(path);
  ShowProject();
}

void OpenProject(std::string_view path) {
  ProjectManager::Open(std::string(path));
  ShowProject();
}

bool Make() {
  if (!ProjectManager::IsOpen()) return false;
  uint32_t flags = ProjectManager::CompileFlags();
  // The menu's compile switches follow the pane.
  EditorOptions::SetSkipDebug((flags & ProjectManager::kSkipDebug) != 0);
  EditorOptions::SetIncludeDebug((flags & ProjectManager::kIncludeDebug) != 0);
  if (IsOpen()) {
    ProjectManager::SetMakeLibrary(Dialog::IsChecked(*S().pane, kMakeLibrary));
    ProjectManager::SetDeleteModules(Dialog::IsChecked(*S().pane, kDeleteModules));
  }
  ui::HCURSOR previous = ControlHelpers::WaitCursor();
  ProjectManager::MakeReport report;
  bool made = ProjectManager::Make(&report);
  ControlHelpers::RestoreCursor(previous);
  Alert::Warning(MakeOutcome(report, made));
  return made;
}

}  // namespace ProjectPane
