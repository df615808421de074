/*
 * Runs the environment from start to exit: Main calls Start, pumps messages until the loop ends,
 * then calls Finish. Start loads the resources, initialises the modules, binds the handlers and
 * creates the frame, and OnCreate builds the bars, MDI client and project pane while that window
 * is being made. Handles, the argument text and the Open dialog sit in the single State behind
 * S(). Paths from the argument, the recent list and the Open dialog meet in OpenPath. Source
 * windows report back through functions such as SourcePresent and Changed, which update menus,
 * toolbar and status bar.
 */
#include "ide/Wrenfold.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "compiler/IncludeDirectories.h"
#include "ide/EditorCompile.h"
#include "ide/EditorOptions.h"
#include "ide/ErrorsDialog.h"
#include "ide/FileSearchDialog.h"
#include "ide/FindDialog.h"
#include "ide/FrameToolbar.h"
#include "ide/ProjectPane.h"
#include "ide/SourceWindow.h"
#include "ide/core/CodeTemplates.h"
#include "ide/core/FileSearch.h"
#include "ide/core/ProjectManager.h"
#include "ide/core/TextFind.h"
#include "ide/model/WrenfoldText.h"
#include "platform/CommandLine.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Resources.h"
#include "platform/ui/core/Window.h"
#include "winframe/AWindow.h"
#include "winframe/AboutBox.h"
#include "winframe/Alert.h"
#include "winframe/ControlHelpers.h"
#include "winframe/CustomColors.h"
#include "winframe/Dialog.h"
#include "winframe/FileIO.h"
#include "winframe/Framework.h"
#include "winframe/GraphicsHelpers.h"
#include "winframe/HtmlHelp.h"
#include "winframe/MainWindow.h"
#include "winframe/Message.h"
#include "winframe/PopupMenu.h"
#include "winframe/RecentFiles.h"
#include "winframe/Registry.h"
#include "winframe/ShellOpen.h"
#include "winframe/TextWindow.h"
#include "winframe/WinUtil.h"

namespace Wrenfold {

namespace {

constexpr const char* kResourceFile = "wrenfold.res";
constexpr const char* kProgramName = "wrenfold";
// Child windows take ids from 100 up. The highest command in the Command enum is kAbout = 99, so a
// new command of 100 or more could collide with a child window's id.
constexpr ui::UINT kFirstChild = 100;
constexpr int kWindowMenu = 5;
constexpr ui::UINT kLayout = ui::WM_USER + 50;  // posted: lay out after the default sizing
const std::vector<int32_t> kStatusParts = {160, 176, 208, 244, 276};
// Indexes into the five parts of kStatusParts. SourcePresent blanks them with a loop over 0 to 4,
// so a sixth part needs that bound raised too.
constexpr int kCaretPart = 0, kChangedPart = 1, kInsertPart = 2, kCapsPart = 3, kNumPart = 4;

struct State {
  AWindow::FrameWindow* frame = nullptr;
  ui::HWND window = 0;
  ui::HWND status = 0;
  std::string arguments;
  FileDialog* openDialog = nullptr;  // made once, freed at program end
};

// Set by the project pane while it exists (InstallProjectOpener), cleared when it goes.
Wrenfold::ProjectOpener projectOpener = nullptr;

State& S() {
  // Lives for the process: the main window and its parts; Start and Finish reset it.
  static State state;
  return state;
}

// Reports that come before the status bar exists, or after WM_DESTROY has set its handle to 0, are
// dropped. The copy supplies the terminating zero a string_view may lack; it can be local because
// SendMessage returns only after the message was handled.
void SetStatus(int part, std::string_view text) {
  if (!ui::IsWindow(S().status)) return;
  std::string t(text);
  ui::SendMessage(S().status, ui::SB_SETTEXT, static_cast<ui::WPARAM>(part), reinterpret_cast<ui::LPARAM>(t.c_str()));
}

int32_t PaneWidth() { return ProjectPane::Width(); }

// Gives the MDI client what the toolbar, status bar and project pane leave over. In a client area
// of 800 by 600 with a toolbar of 28, a status bar of 20 and a pane of 200, it goes to (200, 28)
// with a size of 600 by 552. The limits at 0 keep sizes from going negative in a very small frame.
void Layout() {
  ui::HWND client = Message::MdiClient();
  if (!ui::IsWindow(S().window) || !ui::IsWindow(client)) return;
  ui::RECT r;
  ui::GetClientRect(S().window, r);
  int32_t top = FrameToolbar::Height();
  int32_t bottom = r.bottom;
  ui::RECT sr;
  if (ui::IsWindow(S().status) && ui::GetWindowRect(S().status, sr)) bottom -= sr.bottom - sr.top;
  int32_t pane = PaneWidth();
  ProjectPane::Place(0, top, std::max(0, bottom - top));
  ui::MoveWindow(client, pane, top, std::max(0, r.right - pane), std::max(0, bottom - top), true);
}

// Positions 1, 2, 3 and 5 are top-level menus, addressed by position and not by command id.
// Inserting a menu into the bar shifts these numbers here, in OnCreate and in kWindowMenu.
void EnableMenus(bool on) {
  ui::HMENU menu = MainWindow::Menu();
  if (menu == 0) return;
  ui::UINT state = on ? ui::MF_ENABLED : ui::MF_GRAYED;
  for (ui::UINT id : {kSave, kSaveAs, kSaveAll}) ui::EnableMenuItem(menu, id, ui::MF_BYCOMMAND | state);
  for (ui::UINT position : {1u, 2u, 3u, 5u}) ui::EnableMenuItem(menu, position, ui::MF_BYPOSITION | state);
}

// Handles WM_CREATE, which arrives while AWindow::CreateWindow is still running in Start.
// MainWindow gets the frame first, because the handle read from it is then passed on to create the
// toolbar, status bar and project pane.
void OnCreate() {
  State& s = S();
  MainWindow::SetFrame(s.frame);
  MainWindow::Update();
  s.window = MainWindow::Handle();
  AboutBox::Init();
  EditorOptions::Load();
  AWindow::SetToolbar(*s.frame, FrameToolbar::Create(s.window));
  s.status = WinUtil::CreateStatusBar(s.window, kStatusParts);
  AWindow::SetStatusBar(*s.frame, s.status);
  SourceWindow::RegisterClass();
  ui::HMENU menu = MainWindow::Menu();
  if (menu != 0) {
    for (ui::UINT id : {kSave, kSaveAs, kSaveAll, kCut, kCopy}) ui::EnableMenuItem(menu, id, ui::MF_GRAYED);
    for (ui::UINT position : {1u, 2u, 3u, 5u}) ui::EnableMenuItem(menu, position, ui::MF_BYPOSITION | ui::MF_GRAYED);
  }
  Message::CreateMdiClient(*s.frame, kWindowMenu, kFirstChild);
  EditorOptions::ApplyFont();
  WFcompiler::Init();
  RecentFiles::Load();
  ProjectPane::Create(s.window);
  // Posted, not called, so that the argument file is opened from the message loop, after the frame
  // has been built.
  ui::PostMessage(s.window, ui::WM_COMMAND, kOpenArgument, 0);
}

// Commands 1 to 8 are passed on as the number of the recent file. An entry whose file is gone is
// skipped without a message.
void OpenRecent(ui::WPARAM wParam) {
  std::string path;
  if (RecentFiles::Get(ui::LOWORD(wParam), path) && platform::FileExists(path)) OpenPath(path);
}

void OpenArgument() {
  std::string file = WrenfoldText::FirstArgument(S().arguments);
  if (!file.empty() && platform::FileExists(file)) {
    OpenPath(file);
  } else if (S().openDialog != nullptr) {
    FileIO::SetFile(S().openDialog, "");
  }
}

void OpenCommand() {
  State& s = S();
  if (s.openDialog == nullptr) {
    s.openDialog = FileIO::Create(0, 0, "Wrenfold project|*.prj|KDL module|*.kdl||", "prj",
                                  platform::ProgramFolder() + "*.prj");
  }
  std::string path;
  if (FileIO::Open(s.openDialog, path)) OpenPath(path);
}

// The page the setting "Help" names (a web address or a file), else the
// help page that comes with the program.
void OnlineHelp() {
  std::string address;
  Registry::ReadSetting("", "Help", "", address);
  if (address.empty()) {
    HtmlHelp::ShowHelp();
  } else if (!ShellOpen::StartOpener(address)) {
    Alert::Warning("Sorry, help is not available.");
  }
}

void BindCommands(AWindow::FrameWindow& f) {
  AWindow::OnCommandRange(f, 1, 8, [](ui::WPARAM w) {
    OpenRecent(w);
    return true;
  });
  AWindow::OnCommand(f, kOpenArgument, OpenArgument);
  AWindow::OnCommand(f, kNewProject, ProjectPane::NewProject);
  AWindow::OnCommand(f, kNewModule, [] {
    std::string file;
    SourceWindow::NewModule(file);
  });
  AWindow::OnCommand(f, kOpen, OpenCommand);
  AWindow::OnCommand(f, kSaveAll, SourceWindow::SaveAll);
  AWindow::OnCommand(f, kOpenImport, SourceWindow::OpenImport);
  AWindow::OnCommand(f, kCompile, EditorCompile::CompileCommand);
  AWindow::OnCommand(f, kListing, EditorCompile::ToggleListing);
  AWindow::OnCommand(f, kIncludeDebug, EditorOptions::ToggleIncludeDebug);
  AWindow::OnCommand(f, kSkipDebug, EditorOptions::ToggleSkipDebug);
  AWindow::OnCommand(f, kWriteDefinition, EditorCompile::WriteDefinitionCommand);
  AWindow::OnCommand(f, kOptions, EditorOptions::Change);
  AWindow::OnCommand(f, kFileSearch, FileSearchDialog::Open);
  AWindow::OnCommand(f, kTileHorizontal, Message::TileHorizontal);
  AWindow::OnCommand(f, kTileVertical, Message::TileVertical);
  AWindow::OnCommand(f, kCascade, Message::Cascade);
  AWindow::OnCommand(f, kCloseAll, [] { SourceWindow::CloseAll(); });
  AWindow::OnCommand(f, kOnlineHelp, OnlineHelp);
  AWindow::OnCommand(f, kAbout, [] { AboutBox::ShowAbout(); });
}

void BindMessages(AWindow::FrameWindow& f) {
  AWindow::OnMessage(f, ui::WM_CREATE, OnCreate);
  // The default MDI frame handling of WM_SIZE stretches the MDI client over the whole client area;
  // the posted message runs later and restores the room for the bars and the pane.
  AWindow::OnMessageBool(f, ui::WM_SIZE, [] {
    Layout();
    if (ui::IsWindow(S().window)) ui::PostMessage(S().window, kLayout, 0, 0);
    return true;
  });
  AWindow::OnMessageBool(f, ui::WM_MOVE, [] {
    Layout();
    return false;
  });
  AWindow::OnMessageBool(f, kLayout, [] {
    Layout();
    return true;
  });
  AWindow::OnMessageWParam(f, ui::WM_SYSCOMMAND, [](ui::WPARAM w) {
    // The system uses the low four bits itself, so they are masked off: 0xF063 & 0xFFF0 gives
    // 0xF060, which is SC_CLOSE. When every source window has closed, false lets the close go on
    // to WM_CLOSE.
    if ((w & 0xFFF0) != ui::SC_CLOSE) return false;
    return !SourceWindow::CloseAll();  // a window refused: the close is swallowed
  });
  AWindow::OnMessage(f, ui::WM_CLOSE, [] {
    EditorOptions::Save();
    RecentFiles::Save();
  });
  // Finish repeats the four pane and dialog calls, which covers a Start that failed before the
  // window existed. On a normal exit they therefore run twice and must tolerate it.
  AWindow::OnMessage(f, ui::WM_DESTROY, [] {
    ProjectPane::Destroy();
    FindDialog::Close();
    FileSearchDialog::Close();
    ErrorsDialog::Close();
    FrameToolbar::Clear();
    S().status = 0;
  });
}

}  // namespace

std::string ProgramFile() { return platform::ProgramFolder() + kProgramName; }

// The placement is read at every start, with the given text as fallback, but the file types are
// written only after a version change. Registry::SetProgram has to come first, as it does in
// Start.
void RegisterFileTypes(int32_t& x, int32_t& y, int32_t& width, int32_t& height) {
  Registry::ReadWindowPlacement("", "0 0 300 200", x, y, width, height);
  if (!Registry::ProgramVersionChanged()) return;
  for (const WrenfoldText::FileTypeEntry& e : WrenfoldText::FileTypeEntries(ProgramFile())) {
    Registry::WriteString(Registry::kClassesRoot, e.key, "", e.value);
  }
}

// The instance check comes after the modules were initialised, so a false answer can leave them
// running and the caller must still call Finish, as Main does. The reset of the state does not
// touch projectOpener, which lies outside State.
bool Start(std::string_view arguments) {
  State& s = S();
  s = State{};
  s.arguments.assign(arguments);
  std::string error;
  if (!ui::LoadResourceFile(kResourceFile, ui::kProgramInstance, error)) {
    std::fprintf(stderr, "wrenfold: %s\n", error.c_str());
    return false;
  }
  Framework::Start();
  ControlHelpers::Init();
  GraphicsHelpers::Init();
  TextWindow::Init();
  PopupMenu::Init();
  CustomColors::Init();
  HtmlHelp::Init(kProgramName);
  Registry::SetProgram("Morvane", "Wrenfold");
  EditorOptions::Init();
  ProjectManager::Init();
  TextFind::Init();
  FileSearch::Init();
  CodeTemplates::Init();
  SourceWindow::Init();
  EditorCompile::Init();
  IncludeDirectories::SetSourceDirectory("");
  if (!AWindow::IsFirstInstance()) {
    AWindow::ActivateRunningInstance();
    return false;
  }
  int32_t x, y, width, height;
  RegisterFileTypes(x, y, width, height);
  // The frame object exists before its window. Class data and handlers must be set between Create
  // and CreateWindow, because WM_CREATE is sent during the latter and OnCreate would otherwise
  // miss it.
  s.frame = AWindow::Create(0, AWindow::kMdiFrame, MainWindow::Title());
  if (s.frame == nullptr) return false;
  AWindow::WindowClassInfo info;
  AWindow::GetClassInfo(*s.frame, info);
  // A class background given as a system colour is the colour's index plus one, which keeps index
  // 0 apart from "no brush".
  info.background = ui::COLOR_MENU + 1;
  AWindow::SetClassInfo(*s.frame, info);
  AWindow::SetExitCommand(*s.frame, kExit);
  BindMessages(*s.frame);
  BindCommands(*s.frame);
  if (!AWindow::CreateWindow(*s.frame, ui::WS_OVERLAPPEDWINDOW, x, y, width, height)) return false;
  // s refers to the static state, so window already holds the handle OnCreate stored during
  // CreateWindow.
  ui::ShowWindow(s.window, ui::SW_SHOWDEFAULT);
  Layout();
  return true;
}

// Also runs after a failed Start, when openDialog or the frame may still be null. The state is
// reset last, because Dispose needs openDialog.
void Finish() {
  State& s = S();
  FileIO::Dispose(s.openDialog);
  ProjectPane::Destroy();
  FindDialog::Close();
  FileSearchDialog::Close();
  ErrorsDialog::Close();
  AboutBox::Terminate();
  Dialog::Terminate();
  SourceWindow::Terminate();
  TextWindow::Terminate();
  PopupMenu::Close();
  RecentFiles::Terminate();
  AWindow::Terminate();
  s = State{};
}

int Main(int argc, char** argv) {
  platform::SetArguments(argc, argv);
  if (!Start(platform::ArgumentText())) {
    Finish();
    return 0;
  }
  ui::HWND window = S().window;
  ui::HACCEL accelerators = S().frame != nullptr ? S().frame->accelerators : 0;
  ui::MSG msg;
  while (ui::GetMessage(msg, 0)) {
    // The first taker keeps the message: MDI keys, then the frame's accelerators, then the
    // dialogs. What one takes is not dispatched further, so a frame accelerator wins over the same
    // key in a dialog. Once the frame is destroyed, the first two are skipped and the remaining
    // messages still go through.
    if (ui::IsWindow(window)) {
      if (Message::TranslateMdiAccelerator(msg)) continue;
      if (AWindow::TranslateAccelerator(msg, accelerators, window)) continue;
    }
    // The modeless dialogs take their keys: Find/Replace first, then File
    // search, the Errors dialog and the project pane.
    if (ui::HWND find = FindDialog::Window(); find != 0 && Dialog::IsDialogMessage(msg, find)) continue;
    if (ui::HWND search = FileSearchDialog::Window(); search != 0 && Dialog::IsDialogMessage(msg, search)) continue;
    if (ui::HWND errors = ErrorsDialog::Window(); errors != 0 && Dialog::IsDialogMessage(msg, errors)) continue;
    if (ui::HWND pane = ProjectPane::Window(); pane != 0 && Dialog::IsDialogMessage(msg, pane)) continue;
    ui::TranslateMessage(msg);
    ui::DispatchMessage(msg);
  }
  Finish();
  ui::Reset();
  return 0;
}

AWindow::FrameWindow* Frame() { return S().frame; }
ui::HWND FrameHandle() { return S().window; }
ui::HWND StatusBar() { return S().status; }

// The path enters the recent list before it is opened, so it is listed even when opening fails.
void OpenPath(std::string_view path) {
  RecentFiles::Add(path);
  if (path.find(".prj") != std::string_view::npos) {
    SourceWindow::CloseAll();
    if (projectOpener != nullptr) projectOpener(path);
    return;
  }
  SourceWindow::OpenFile(path);
}

void InstallProjectOpener(ProjectOpener opener) { projectOpener = opener; }

// With true, the Save button and the status texts stay as they are until Changed, CaretMoved and
// the other reports set them.
void SourcePresent(bool present) {
  for (ui::UINT id : {kSave, kCut, kCopy, kPaste, kCompile, kIncludeDebug, kSkipDebug, kTileHorizontal,
                      kTileVertical, kCascade}) {
    FrameToolbar::Show(id, present);
  }
  EnableMenus(present);
  if (!present) {
    FindDialog::Close();  // its position is kept
    FrameToolbar::Enable(kSave, false);
    for (int part = 0; part < 5; ++part) SetStatus(part, "");
  }
}

void Changed(bool changed) {
  FrameToolbar::Enable(kSave, changed);
  SetStatus(kChangedPart, changed ? "#" : "");
}

void SelectionPresent(bool present) {
  FrameToolbar::Enable(kCut, present);
  FrameToolbar::Enable(kCopy, present);
  // Paste depends on text in the clipboard at the moment of this call, not on the selection.
  FrameToolbar::Enable(kPaste, ui::IsClipboardFormatAvailable(ui::CF_TEXT));
}

void CaretMoved(int32_t line, int32_t column) { SetStatus(kCaretPart, WrenfoldText::CaretText(line, column)); }
void InsertMode(bool overwrite) { SetStatus(kInsertPart, overwrite ? "OVR" : "INS"); }
void CapsLock(bool on) { SetStatus(kCapsPart, on ? "CAPS" : ""); }
void NumLock(bool on) { SetStatus(kNumPart, on ? "NUM" : ""); }

// Answers an empty text when the bar or the part does not exist. The order of the tests counts:
// GetStatusParts fills texts before its size is read, and a negative part is ruled out before the
// cast to size_t.
std::string StatusText(int part) {
  std::vector<int32_t> edges;
  std::vector<std::string> texts;
  std::vector<bool> owner;
  if (!ui::GetStatusParts(S().status, edges, texts, owner) || part < 0 ||
      part >= static_cast<int>(texts.size())) {
    return {};
  }
  return texts[static_cast<size_t>(part)];
}

}  // namespace Wrenfold
