/*
 * Puts the login, project, font and about dialogs on the screen and carries values between their
 * controls and the program's state. The login handlers copy control text into the
 * Login::LoginDialog, call its methods, then write its lists and enabled flags back through
 * FillCombo and Update. ChooseProject and ChooseFont collect the choice in shared temporaries and
 * change the settings only after Dialog::Execute has returned true.
 */
#include "inspector/LoginView.h"

#include <memory>
#include <string>

#include "inspector/BrowserWindow.h"
#include "inspector/core/Connection.h"
#include "inspector/core/Delver.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Window.h"
#include "winframe/ControlHelpers.h"
#include "winframe/Dialog.h"
#include "winframe/MainWindow.h"
#include "winframe/RecentFiles.h"
#include "winframe/WindowCaption.h"

namespace LoginView {

namespace {

// Login dialog controls.
constexpr int kUser = 200;
constexpr int kProject = 201;
constexpr int kDefaultServer = 202;
constexpr int kHosts = 204;
constexpr int kConnect = 4;
constexpr int kProgress = 119;

// With an empty select, no entry is picked after the refill.
void FillCombo(ui::HWND combo, const std::vector<std::string>& texts, std::string_view select) {
  ControlHelpers::ClearCombo(combo);
  for (const std::string& text : texts) ControlHelpers::AddComboString(combo, text);
  if (!select.empty()) ControlHelpers::SelectComboString(combo, select);
}

// Takes the flags from the state and not from the controls, so it has to run after a method that
// may change the state.
void Update(Dialog::DialogBox& d, const Login::LoginDialog& state) {
  Dialog::EnableItem(d, ui::IDOK, state.OkEnabled());
  Dialog::EnableItem(d, kUser, state.UserEnabled());
  Dialog::EnableItem(d, kProject, state.ProjectEnabled());
  // DM_SETDEFID names the button that Enter presses: OK once the state says so, Connect until
  // then.
  ui::SendMessage(Dialog::Window(d), ui::DM_SETDEFID, state.OkIsDefault() ? ui::IDOK : kConnect, 0);
  if (!state.connected) Dialog::Focus(d, kHosts);
}

void ShowState(Dialog::DialogBox& d, const Login::LoginDialog& state) {
  FillCombo(Dialog::GetItem(d, kHosts), state.hosts, state.hostText);
  // Without hosts there is no entry to select, so the host text is written into the combo
  // directly.
  if (state.hosts.empty()) Dialog::SetItemText(d, kHosts, state.hostText);
  Dialog::SetCheck(d, kDefaultServer, state.defaultServer);
  // Setting the text may raise EN_CHANGE; that handler finds the text equal to state.user and does
  // nothing.
  Dialog::SetItemText(d, kUser, state.user);
  FillCombo(Dialog::GetItem(d, kProject), state.projects, state.project);
  Update(d, state);
}

}  // namespace

// The handlers keep a plain pointer to the state, so the state has to outlive the dialog. Returns
// nullptr when the dialog could not be made.
Dialog::DialogBox* CreateLogin(Login::LoginDialog& state, bool modeless) {
  Dialog::DialogBox* d = nullptr;
  bool made = modeless ? Dialog::CreateModeless(d, MainWindow::Handle(), "LOGIN")
                       : Dialog::Create(d, MainWindow::Handle(), "LOGIN");
  if (!made) return nullptr;
  Login::LoginDialog* s = &state;
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [s](Dialog::DialogBox& self) {
    // Start comes first because ShowState copies what the state then holds into the controls.
    s->Start();
    ShowState(self, *s);
  });
  Dialog::OnCommand(*d, kConnect, [s](Dialog::DialogBox& self) {
    // Disabled until the end of the handler, so the button cannot start a second connect while
    // this one runs.
    Dialog::EnableItem(self, kConnect, false);
    s->defaultServer = Dialog::IsChecked(self, kDefaultServer);
    Dialog::GetItemText(self, kHosts, s->hostText, Delver::kHostSize + 1);
    if (s->connected) {
      Dialog::ShowItem(self, kProgress, true);
      Dialog::SetItemText(self, kConnect, "Waiting...");
      ui::HWND bar = Dialog::GetItem(self, kProgress);
      // The bar runs from 0 to 100 and each step adds 1, so 100 calls of step fill it.
      ui::SendMessage(bar, ui::PBM_SETRANGE, 0, ui::MAKELPARAM(0, 100));
      s->step = [bar] { ui::SendMessage(bar, ui::PBM_DELTAPOS, 1, 0); };
    }
    s->Connect();
    // The callback holds the progress bar's window handle and must not stay in the state once the
    // dialog is gone.
    s->step = nullptr;
    Dialog::SetItemText(self, kConnect, "&Connect...");
    Dialog::ShowItem(self, kProgress, false);
    // Messages that queued up during Connect are handled while the button is still disabled, so a
    // click made meanwhile does not connect again.
    ui::PumpMessages();
    Dialog::EnableItem(self, kConnect, true);
    FillCombo(Dialog::GetItem(self, kProject), s->projects, s->project);
    Update(self, *s);
  });
  Dialog::OnNotify(*d, kUser, ui::EN_CHANGE, [s](Dialog::DialogBox& self) {
    std::string user;
    Dialog::GetItemText(self, kUser, user, Delver::kUserSize + 1);
    // The same text means that nothing was edited; going on would refill the projects for no
    // reason.
    if (user == s->user) return true;
    s->UserChanged(user);
    FillCombo(Dialog::GetItem(self, kProject), s->projects, s->project);
    Update(self, *s);
    return true;
  });
  Dialog::OnCommandBool(*d, ui::IDOK, [s](Dialog::DialogBox& self) {
    // The project and the default server mark have no change handler of their own, so the controls
    // are read here, before Ok uses the state.
    Dialog::GetItemText(self, kUser, s->user, Delver::kUserSize + 1);
    Dialog::GetItemText(self, kHosts, s->hostText, Delver::kHostSize + 1);
    Dialog::GetItemText(self, kProject, s->project, Delver::kNameSize + 1);
    s->defaultServer = Dialog::IsChecked(self, kDefaultServer);
    s->Ok();
    return false;  // the dialog ends with "Ok"
  });
  return d;
}

bool RunLogin(Login::LoginDialog& state) {
  Dialog::DialogBox* d = CreateLogin(state, false);
  return d != nullptr && Dialog::Execute(d);
}

void ChooseProject() {
  Delver::State& s = Delver::S();
  std::vector<std::string> projects;
  // The list is fetched before the dialog is made; when that fails, no dialog appears and the
  // project stays as it was.
  if (!Delver::Projects(s.settings.user, projects)) return;
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::Create(d, MainWindow::Handle(), "PROJECT")) return;
  // Shared between the OK handler and this function, so the name can still be read after Execute.
  auto chosen = std::make_shared<std::string>();
  // Capturing locals by reference works because Execute runs the dialog before this function
  // returns.
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [&projects, &s](Dialog::DialogBox& self) {
    FillCombo(Dialog::GetItem(self, 201), projects, s.settings.project);
  });
  Dialog::OnCommandBool(*d, ui::IDOK, [chosen](Dialog::DialogBox& self) {
    int index = -1;
    // Returning true keeps the dialog open when no project is selected.
    if (!ControlHelpers::GetComboSelection(Dialog::GetItem(self, 201), index) || index < 0) return true;
    ControlHelpers::GetComboString(Dialog::GetItem(self, 201), index, *chosen, Delver::kNameSize + 1);
    return false;
  });
  if (!Dialog::Execute(d) || chosen->empty()) return;
  Delver::ChooseProject(*chosen);
  // The caption shows the project read back from the settings, after ChooseProject has run.
  WindowCaption::SetDocument(MainWindow::Handle(), s.settings.project);
}

bool ChooseFont() {
  Delver::Settings& settings = Delver::S().settings;
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::Create(d, MainWindow::Handle(), "FONT")) return false;
  // The dialog edits a copy, so Cancel leaves the settings as they are. An empty fontName stands
  // for the default font, shown as check box 233 ticked and button 234 disabled.
  auto font = std::make_shared<Delver::Settings>(settings);
  auto changed = std::make_shared<bool>(false);
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [font](Dialog::DialogBox& self) {
    Dialog::SetCheck(self, 233, font->fontName.empty());
    Dialog::EnableItem(self, 234, !font->fontName.empty());
  });
  Dialog::OnCommand(*d, 233, [font, changed](Dialog::DialogBox& self) {
    // Ticking the box resets the font at once, to no name, size 16 and character set 0. Clearing
    // it only enables button 234: the name stays empty until a font is picked.
    if (Dialog::IsChecked(self, 233)) {
      font->fontName.clear();
      font->fontSize = 16;
      font->fontCharSet = 0;
      *changed = true;
    }
    Dialog::EnableItem(self, 234, !Dialog::IsChecked(self, 233));
  });
  Dialog::OnCommand(*d, 234, [font, changed](Dialog::DialogBox&) {
    // RecentFiles carries the font to and from the font picker: it is given the current copy first
    // and read back only when a font was chosen.
    RecentFiles::SetFont(font->fontName, font->fontSize, static_cast<uint8_t>(font->fontCharSet));
    if (!RecentFiles::ChooseFont()) return;
    uint8_t charSet = 0;
    RecentFiles::GetFont(font->fontName, font->fontSize, charSet);
    font->fontCharSet = charSet;
    *changed = true;
  });
  // OK without a change counts as no change, and the browser font is not made again.
  if (!Dialog::Execute(d) || !*changed) return false;
  settings.fontName = font->fontName;
  settings.fontSize = Delver::NormaliseFontSize(font->fontSize);
  settings.fontCharSet = font->fontCharSet;
  // Stays 0 for the default font and is passed on all the same, so that a return to the default
  // also takes effect.
  ui::HFONT made = 0;
  if (!settings.fontName.empty()) {
    ui::LOGFONT description;
    description.lfFaceName = settings.fontName;
    description.lfHeight = settings.fontSize;
    description.lfCharSet = static_cast<uint8_t>(settings.fontCharSet);
    made = ui::CreateFontIndirect(description);
  }
  BrowserWindow::SetFont(made);
  return true;
}

void About() {
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::Create(d, MainWindow::Handle(), "ABOUT")) return;
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [](Dialog::DialogBox& self) {
    const Delver::Settings& s = Delver::S().settings;
    Dialog::SetItemText(self, 200, s.user);
    Dialog::SetItemText(self, 201, s.project);
    // With local set, the server name in the settings is not shown.
    Dialog::SetItemText(self, 204, s.local ? std::string("localhost") : s.server);
    Dialog::SetItemText(self, 206, Delver::ServerVersion());
  });
  Dialog::Execute(d);
}

}  // namespace LoginView
