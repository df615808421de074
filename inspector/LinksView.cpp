/*
 * Shows the links and sanctions lists in two popup windows and runs the modeless Connection
 * dialog. Create registers the window classes, makes both windows and installs an idle procedure;
 * from then on Idle refreshes the views and Show copies a changed view into its list box. The
 * window procedures write placement and visibility back to the settings, from which Make reads
 * them. The Connection dialog edits the search record shared through LinksWindow::CurrentSearch
 * and ends when it loses activation, except while Own runs one of its own dialogs.
 */
#include "inspector/LinksView.h"

#include <memory>
#include <string>

#include "foundation/NList.h"
#include "inspector/LinkViews.h"
#include "inspector/core/Delver.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/Alert.h"
#include "winframe/Dialog.h"
#include "winframe/Dispatcher.h"
#include "winframe/MainWindow.h"

namespace LinksView {

namespace {

using LinksWindow::Kind;

// The window is 0 before Make and after Destroy, and code that uses it has to allow for that.
struct Popup {
  explicit Popup(Kind kind) : view(kind) {}
  ui::HWND window = 0;
  LinksWindow::View view;
};

struct ModuleState {
  Popup links{Kind::Links};
  Popup sanctions{Kind::Sanctions};
  bool idleInstalled = false;
  // May point to a dialog that has already ended, so go through ConnectionDialog, which checks it,
  // rather than using it directly.
  Dialog::DialogBox* connection = nullptr;
  int connectionBusy = 0;  // own dialogs of the Connection dialog open
};

ModuleState& M() {
  // Lives for the process: the two popups and the Connection dialog while open; Destroy empties them.
  static ModuleState state;
  return state;
}

Popup& PopupOf(Kind kind) { return kind == Kind::Links ? M().links : M().sanctions; }

Delver::PopupSettings& SettingsOf(Kind kind) {
  Delver::Settings& s = Delver::S().settings;
  return kind == Kind::Links ? s.links : s.sanctions;
}

uint32_t CommandOf(Kind kind) { return kind == Kind::Links ? 81 : 82; }

void CheckMenu(Kind kind, bool visible) {
  ui::HMENU menu = MainWindow::Menu();
  if (menu != 0) {
    ui::CheckMenuItem(menu, CommandOf(kind), ui::MF_BYCOMMAND | (visible ? ui::MF_CHECKED : ui::MF_UNCHECKED));
  }
}

// The list box takes the view's lines, the window its title.
void Show(Popup& popup) {
  if (popup.window == 0) return;
  ui::SetWindowText(popup.window, popup.view.title);
  ui::HWND list = ui::GetDlgItem(popup.window, kListId);
  if (list == 0) return;
  // Drawing is off while the list is refilled, which avoids flicker; it has to be switched on
  // again, and the list invalidated, for the new lines to appear.
  ui::SendMessage(list, ui::WM_SETREDRAW, 0, 0);
  ui::SendMessage(list, ui::LB_RESETCONTENT, 0, 0);
  // Rows are added in the order of the lines and the list box has no sort style, so row 3 is
  // lines[3]. OpenChange relies on this.
  for (const LinksWindow::Line& line : popup.view.lines) {
    ui::SendMessage(list, ui::LB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(line.text.c_str()));
  }
  ui::SendMessage(list, ui::WM_SETREDRAW, 1, 0);
  ui::InvalidateRect(list, nullptr, true);
}

void Remember(ui::HWND window, Kind kind) {
  // A minimized or maximized rectangle would overwrite the normal placement the window should
  // return to.
  if (ui::IsIconic(window) || ui::IsZoomed(window)) return;
  ui::RECT r;
  if (ui::GetWindowRect(window, r)) {
    // Windows gives edges, the settings keep a size: left 100 and right 500 become x 100 and w
    // 400.
    SettingsOf(kind).placement = Delver::Placement{r.left, r.top, r.right - r.left, r.bottom - r.top};
  }
}

// A double click on a link line of the Links window.
void OpenChange(Popup& popup) {
  ui::HWND list = ui::GetDlgItem(popup.window, kListId);
  auto index = static_cast<int32_t>(ui::SendMessage(list, ui::LB_GETCURSEL, 0, 0));
  // The index is negative when no row is selected.
  if (index < 0 || static_cast<size_t>(index) >= popup.view.lines.size()) return;
  // Copied, so that a refresh of the view while the change dialog is open cannot pull the line
  // away.
  const LinksWindow::Line line = popup.view.lines[static_cast<size_t>(index)];
  if (line.isLink) LinkViews::ChangeLink(line.link);
}

// Each kind gets its own instance, so the procedure knows its popup and settings without looking
// up the window.
template <Kind K>
ui::LRESULT PopupProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  switch (message) {
    case ui::WM_CREATE: {
      ui::RECT r;
      ui::GetClientRect(window, r);
      ui::CreateWindow("LISTBOX", "", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_VSCROLL | ui::LBS_NOTIFY, 0, 0, r.right,
                       r.bottom, window, kListId, ui::kProgramInstance, nullptr);
      return 0;
    }
    case ui::WM_SIZE: {
      ui::HWND list = ui::GetDlgItem(window, kListId);
      if (list != 0) ui::MoveWindow(list, 0, 0, ui::LOWORD(lParam), ui::HIWORD(lParam), true);
      // While CreateWindow is still running, popup.window is not set yet. The test therefore keeps
      // the size and move messages of creation from overwriting the stored placement.
      if (PopupOf(K).window == window) Remember(window, K);
      return 0;
    }
    case ui::WM_MOVE:
      if (PopupOf(K).window == window) Remember(window, K);
      return 0;
    // Closing only hides the window. It stays alive with its list, so Toggle can show it again at
    // once.
    case ui::WM_CLOSE:
      SettingsOf(K).visible = false;
      CheckMenu(K, false);
      ui::ShowWindow(window, ui::SW_HIDE);
      return 0;
    case ui::WM_COMMAND:
      // Sanctions have no change dialog, so their double clicks go on to the default procedure.
      if (K == Kind::Links && ui::LOWORD(wParam) == kListId && ui::HIWORD(wParam) == ui::LBN_DBLCLK) {
        OpenChange(PopupOf(K));
        return 0;
      }
      break;
    default:
      break;
  }
  return ui::DefWindowProc(window, message, wParam, lParam);
}

bool Register(std::string_view name, ui::WNDPROC proc) {
  ui::WindowClass info;
  // A class that is already registered counts as success, which lets Create run again after
  // Destroy.
  if (ui::GetClassInfo(name, info)) return true;
  info = ui::WindowClass{};
  info.className = name;
  info.proc = proc;
  // Without this style the window itself would get no double click messages.
  info.style = ui::CS_DBLCLKS;
  info.instance = ui::kProgramInstance;
  info.background = ui::COLOR_WINDOW + 1;
  info.cursor = "ARROW";
  return ui::RegisterClass(info);
}

void Make(Popup& popup, std::string_view className) {
  const Kind kind = popup.view.kind;
  const Delver::PopupSettings& settings = SettingsOf(kind);
  const Delver::Placement& p = settings.placement;
  // Starts with an empty view, so no lines of an earlier window remain.
  popup.view = LinksWindow::View(kind);
  popup.view.title = LinksWindow::Title(kind, nullptr);
  popup.window = ui::CreateWindow(className, popup.view.title, ui::WS_OVERLAPPEDWINDOW, p.x, p.y, p.w, p.h,
                                  MainWindow::Handle(), 0, ui::kProgramInstance, nullptr);
  // The window is created without WS_VISIBLE and shown only if the settings say so, without taking
  // the activation from the main window.
  if (popup.window != 0 && settings.visible) ui::ShowWindow(popup.window, ui::SW_SHOWNOACTIVATE);
}

// ---- The Connection dialog -------------------------------------------------------------

constexpr int kText = 200;
// Ties a part of the search to its two items in the dialog, the class offered for selection and
// the size limit of its name. The member pointer lets one pair of handlers serve every row of
// kParts.
struct PartItems {
  int button;
  int ignore;
  std::string_view className;
  LinksWindow::Part LinksWindow::Search::*part;
  size_t size;
};
constexpr PartItems kParts[] = {
    {306, 309, "NODECLASS", &LinksWindow::Search::tail, LinksWindow::kEndNameSize},
    {227, 310, "LINKCLASS", &LinksWindow::Search::linkClass, LinksWindow::kClassNameSize},
    {228, 311, "QUALIFIER", &LinksWindow::Search::qualifier, LinksWindow::kClassNameSize},
    {226, 312, "NODECLASS", &LinksWindow::Search::head, LinksWindow::kEndNameSize},
};
constexpr int kSwap = 4;
constexpr int kFindRelation = 6;

void ShowSearch(Dialog::DialogBox& d) {
  const LinksWindow::Search& search = LinksWindow::CurrentSearch();
  Dialog::SetItemText(d, kText, LinksWindow::Text(search));
  for (const PartItems& items : kParts) {
    // A part that matches anything has its ignore box checked and its select button disabled.
    const bool any = (search.*items.part).Any();
    Dialog::SetCheck(d, items.ignore, any);
    Dialog::EnableItem(d, items.button, !any);
  }
}

// Runs one of the dialog's own dialogs without closing it on deactivation;
// afterwards the dialog is active again.
template <typename Run>
void Own(Dialog::DialogBox& d, Run run) {
  // Opening another dialog deactivates this one, and the WM_ACTIVATE handler would then end it. A
  // count above 0 prevents that, and counting rather than a flag keeps nested calls correct.
  ++M().connectionBusy;
  run();
  --M().connectionBusy;
  // The dialog may have been ended while run was active, for instance by Destroy.
  if (!d.ended) ui::SetForegroundWindow(Dialog::Window(d));
}

void Find(Dialog::DialogBox& d, bool relation) {
  Own(d, [&d, relation] {
    NListRec* answer = nullptr;
    if (!LinksWindow::Find(LinksWindow::CurrentSearch(), relation, answer)) return;
    LinkViews::ShowAnswer(Dialog::Window(d), *answer, "Connection");
    // The answer is owned here and released as soon as ShowAnswer returns, so an installed
    // procedure must not keep a reference to it.
    NList::Dispose(answer);
  });
}

}  // namespace

bool Create() {
  if (!Register("DelverLinks", PopupProc<Kind::Links>) || !Register("DelverSanctions", PopupProc<Kind::Sanctions>)) {
    Alert::Warning("The Links and Sanctions windows could not be registered!");
    return false;
  }
  Make(M().links, "DelverLinks");
  Make(M().sanctions, "DelverSanctions");
  // Destroy does not reset this flag, so a second Create does not install a second idle procedure.
  if (!M().idleInstalled) {
    M().idleInstalled = true;
    Dispatcher::AddIdleProc([] {
      Idle();
      return false;
    });
  }
  return true;
}

void Toggle(Kind kind) {
  Delver::PopupSettings& settings = SettingsOf(kind);
  // The setting changes even when there is no window; Make follows it later.
  settings.visible = !settings.visible;
  CheckMenu(kind, settings.visible);
  ui::HWND window = PopupOf(kind).window;
  if (window != 0) ui::ShowWindow(window, settings.visible ? ui::SW_SHOWNOACTIVATE : ui::SW_HIDE);
}

void Idle() {
  for (Kind kind : {Kind::Links, Kind::Sanctions}) {
    Popup& popup = PopupOf(kind);
    if (popup.window != 0 && LinksWindow::Refresh(popup.view, SettingsOf(kind).visible)) Show(popup);
  }
}

void Invalidate() { LinksWindow::Invalidate(M().links.view); }

ui::HWND Window(Kind kind) { return PopupOf(kind).window; }

const LinksWindow::View& ViewOf(Kind kind) { return PopupOf(kind).view; }

void Destroy() {
  for (Kind kind : {Kind::Links, Kind::Sanctions}) {
    Popup& popup = PopupOf(kind);
    // The window may already be gone, for example destroyed together with its owner, the main
    // window.
    if (popup.window != 0 && ui::IsWindow(popup.window)) ui::DestroyWindow(popup.window);
    // From here on Idle and Show pass over this popup.
    popup.window = 0;
    popup.view = LinksWindow::View(kind);
  }
  if (Dialog::DialogBox* open = ConnectionDialog(); open != nullptr) Dialog::End(open, false);
  M().connection = nullptr;
}

// The record of an ended dialog goes; the open list tells whether it is
// still open.
Dialog::DialogBox* ConnectionDialog() {
  for (Dialog::DialogBox* d : Dialog::OpenDialogs()) {
    // The stored pointer is only compared, never followed, because its record may have been
    // released. The template name guards against another dialog that now lives at the same
    // address.
    if (d == M().connection && !d->ended && d->templateName == "CONNECTION") return d;
  }
  M().connection = nullptr;
  return nullptr;
}

void OpenConnection() {
  // There is at most one Connection dialog; a second command just brings the open one to the
  // front.
  if (Dialog::DialogBox* open = ConnectionDialog(); open != nullptr) {
    ui::SetForegroundWindow(Dialog::Window(*open));
    return;
  }
  const Delver::State& s = Delver::S();
  LinksWindow::Start(LinksWindow::CurrentSearch(), s.currentModel, s.hasFocus ? &s.focus : nullptr);
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::CreateModeless(d, MainWindow::Handle(), "CONNECTION")) return;
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [](Dialog::DialogBox& self) { ShowSearch(self); });
  for (const PartItems& items : kParts) {
    Dialog::OnCommand(*d, items.button, [items](Dialog::DialogBox& self) {
      Own(self, [&self, items] {
        // Refers to the shared search itself, so SetPart changes what Find will use.
        LinksWindow::Part& part = LinksWindow::CurrentSearch().*items.part;
        Delver::NodeItem chosen;
        if (!LinkViews::Select(Dialog::Window(self), items.className, part.name, chosen)) return;
        LinksWindow::SetPart(part, chosen, items.size);
      });
      // The dialog can have ended during the selection, and its items must not be touched then.
      if (!self.ended) ShowSearch(self);
    });
    Dialog::OnCommand(*d, items.ignore, [items](Dialog::DialogBox& self) {
      // Clearing the box only enables the button; the part keeps its value until a node is chosen.
      // ShowSearch is not called here, since it would check the box again as long as the part
      // still matches anything.
      const bool ignore = Dialog::IsChecked(self, items.ignore);
      if (ignore) LinksWindow::Ignore(LinksWindow::CurrentSearch().*items.part);
      Dialog::EnableItem(self, items.button, !ignore);
      Dialog::SetItemText(self, kText, LinksWindow::Text(LinksWindow::CurrentSearch()));
    });
  }
  Dialog::OnCommand(*d, kSwap, [](Dialog::DialogBox& self) {
    LinksWindow::Swap(LinksWindow::CurrentSearch());
    ShowSearch(self);
  });
  Dialog::OnCommand(*d, ui::IDOK, [](Dialog::DialogBox& self) { Find(self, false); });
  Dialog::OnCommand(*d, kFindRelation, [](Dialog::DialogBox& self) { Find(self, true); });
  Dialog::OnMessageParams(*d, ui::WM_ACTIVATE, [](Dialog::DialogBox& self, ui::WPARAM wParam, ui::LPARAM) {
    // Ends the dialog when the user turns to another window, but not while Own has raised the
    // count for one of its own dialogs.
    if (ui::LOWORD(wParam) == ui::WA_INACTIVE && M().connectionBusy == 0) {
      Dialog::DialogBox* ending = &self;
      Dialog::End(ending, false);
    }
    return false;
  });
  // Set before Execute so that ConnectionDialog can already recognise the dialog, and taken back
  // if it could not be run.
  M().connection = d;
  if (!Dialog::Execute(d)) M().connection = nullptr;
}

}  // namespace LinksView
