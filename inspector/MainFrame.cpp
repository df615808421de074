/*
 * Builds the main window and runs the program from start to exit. Create only attaches handlers;
 * the toolbar, the Script window and the Links windows are made when WM_CREATE arrives, which ends
 * by posting the login command. A later WM_CLOSE can still be refused by the script editor;
 * otherwise it closes the browsers and saves the settings. Run surrounds this with reading the
 * window placement before the loop and tearing down after it.
 */
#include "inspector/MainFrame.h"

#include "inspector/BrowserWindow.h"
#include "inspector/LinksView.h"
#include "inspector/LoginView.h"
#include "inspector/ModelView.h"
#include "inspector/ScriptEditor.h"
#include "inspector/Toolbars.h"
#include "inspector/core/BrowserOpen.h"
#include "inspector/core/Connection.h"
#include "inspector/core/Delver.h"
#include "inspector/core/Login.h"
#include "inspector/core/Task.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/AWindow.h"
#include "winframe/Alert.h"
#include "winframe/Dialog.h"
#include "winframe/MainWindow.h"
#include "winframe/RecentFiles.h"
#include "winframe/Registry.h"
#include "winframe/ShellOpen.h"
#include "winframe/WindowCaption.h"

namespace MainFrame {

namespace {

void CheckPopup(uint32_t id, bool visible) {
  ui::CheckMenuItem(MainWindow::Menu(), id, ui::MF_BYCOMMAND | (visible ? ui::MF_CHECKED : ui::MF_UNCHECKED));
}

}  // namespace

// The handlers keep the frame pointer, so the frame must stay alive as long as they can be called.
AWindow::FrameWindow* Create(const std::vector<std::string>& arguments) {
  AWindow::FrameWindow* frame = AWindow::Create(0, 0, MainWindow::Title());
  if (frame == nullptr) return nullptr;
  MainWindow::SetFrame(frame);
  AWindow::SetExitCommand(*frame, 19);
  AWindow::OnMessage(*frame, ui::WM_CREATE, [frame] {
    MainWindow::Update();
    // Has to come before the check marks and windows below, which depend on the visible flags in
    // the settings.
    Delver::ReadSettings();
    ui::HIMAGELIST images = 0;
    ui::HWND toolbar = Toolbars::Create(AWindow::Handle(*frame),
                                        {{"New", 11}, {"Open", 12}, {"", 0}, {"Reload", 21}, {"", 0},
                                         {"Links", 81}, {"Sanctions", 82}, {"Script", 83}},
                                        images);
    AWindow::SetToolbar(*frame, toolbar);
    BrowserWindow::Init();
    RecentFiles::Load(false);  // model names on the server: no local file to look for
    ScriptEditor::Create();
    AWindow::SetMessageFilter(*frame, ScriptEditor::Filter);
    const Delver::Settings& s = Delver::S().settings;
    CheckPopup(81, s.links.visible);
    CheckPopup(82, s.sanctions.visible);
    CheckPopup(83, s.script.visible);
    LinksView::Create();
    // Posted and not sent, so that the login dialog opens only after WM_CREATE has returned and
    // the message loop runs.
    ui::PostMessage(AWindow::Handle(*frame), ui::WM_COMMAND, kStartCommand, 0);
  });
  AWindow::OnMessageBool(*frame, ui::WM_CLOSE, [frame] {
    // Asked before anything is closed or saved, so a cancelled close leaves the program as it was.
    if (!ScriptEditor::MayClose()) return true;  // cancelled: the program goes on
    BrowserOpen::CloseAll();
    // The main window's placement: kept from before while minimised.
    Delver::Settings& s = Delver::S().settings;
    ui::HWND window = AWindow::Handle(*frame);
    s.maximized = ui::IsZoomed(window);
    ui::RECT r;
    // While maximised, the rectangle would be that of the full screen window, so the last normal
    // placement is kept. A window from (100, 50) to (900, 650) is stored as x 100, y 50, width
    // 800, height 600.
    if (!s.maximized && !ui::IsIconic(window) && ui::GetWindowRect(window, r)) {
      s.window = Delver::Placement{r.left, r.top, r.right - r.left, r.bottom - r.top};
    }
    Delver::WriteSettings();
    RecentFiles::Save();
    ScriptEditor::Destroy();
    return false;
  });
  // Commands 13 and 16 get their state anew when a menu opens, so code that changes what
  // CommandEnabled depends on need not update the menu.
  AWindow::OnMessage(*frame, ui::WM_INITMENUPOPUP, [] {
    for (uint32_t id : {13u, 16u}) {
      ui::EnableMenuItem(MainWindow::Menu(), id,
                         ui::MF_BYCOMMAND | (Delver::CommandEnabled(id) ? ui::MF_ENABLED : ui::MF_GRAYED));
    }
  });
  AWindow::OnCommand(*frame, kStartCommand, [frame, arguments] {
    // Installed before the login, so it is already in place while the login dialog is open. It
    // closes the dialogs first, then posts WM_CLOSE, which takes the usual path with the question
    // about the script.
    Task::InstallCloseProgram([frame] {
      Dialog::CloseAll();
      ui::PostMessage(AWindow::Handle(*frame), ui::WM_CLOSE, 0, 0);
    });
    // A login that does not succeed ends the program through the same WM_CLOSE handler, and the
    // caption gets no project.
    if (!Login::Run(Delver::kTitle, arguments, LoginView::RunLogin)) {
      ui::PostMessage(AWindow::Handle(*frame), ui::WM_CLOSE, 0, 0);
      return;
    }
    WindowCaption::SetDocument(AWindow::Handle(*frame), Delver::S().settings.project);
  });
  ModelView::AddCommands(*frame);
  AWindow::OnCommand(*frame, 31, [] { LoginView::ChooseProject(); });
  AWindow::OnCommand(*frame, 32, [] { LoginView::ChooseFont(); });
  AWindow::OnCommand(*frame, 81, [] { LinksView::Toggle(LinksWindow::Kind::Links); });
  AWindow::OnCommand(*frame, 82, [] { LinksView::Toggle(LinksWindow::Kind::Sanctions); });
  AWindow::OnCommand(*frame, 83, [] { ScriptEditor::Toggle(); });
  AWindow::OnCommand(*frame, 91, [] { ShellOpen::Open(Delver::HelpPage()); });
  AWindow::OnCommand(*frame, 99, [] { LoginView::About(); });
  // Every other command: the current browser's.
  AWindow::OnCommandWParam(*frame, 0, [](ui::WPARAM wParam) {
    uint32_t id = ui::LOWORD(wParam);
    // The script editor's highest query id is passed along because RouteCommand needs it to tell
    // queries from browser commands.
    Delver::Route route = Delver::RouteCommand(id, ScriptEditor::HighestQueryId());
    if (route == Delver::Route::Query) return ScriptEditor::RunQuery(id);
    if (route != Delver::Route::Browser) return false;
    BrowserRec* browser = BrowserOpen::Current();
    // False, as for a command with no route, when no browser is open.
    return browser != nullptr && BrowserWindow::Command(*browser, id);
  });
  return frame;
}

// Returns 1 only when the frame cannot be made; a cancelled login still ends with 0.
int Run(const std::vector<std::string>& arguments) {
  AWindow::FrameWindow* frame = Create(arguments);
  if (frame == nullptr) return 1;
  Registry::SetProgram(Delver::kMaker, Delver::kTitle);
  // Read here as well as in WM_CREATE, because the placement and the maximised flag are needed
  // before the window exists.
  Delver::ReadSettings();
  const Delver::Placement& p = Delver::S().settings.window;
  // The normal placement is still passed to RunWithIdle below, whatever the start state.
  if (Delver::S().settings.maximized) ui::SetStartShowState(ui::SW_SHOWMAXIMIZED);
  // With idle processing; the message filter sees keys before the main
  // window's accelerators, so the Script window's own go first.
  AWindow::RunWithIdle(*frame, p.x, p.y, p.w, p.h);
  // The connection is ended last, after the Links windows and the browsers have been dealt with.
  LinksView::Destroy();
  BrowserOpen::Reset();
  Connection::Terminate();
  return 0;
}

}  // namespace MainFrame
