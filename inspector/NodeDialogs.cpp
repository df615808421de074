/*
 * Puts windows on the core's name, token and node questions: Init hands the core three functions,
 * so Init has to run before the core has a dialog to open. The select dialog keeps no data of its
 * own. Its handlers pass what the user did to NodeSearch, which changes a shared Select state, and
 * Show then copies that state back into the controls. The browser commands at the end ask for a
 * node first and touch the browser only when one was given.
 */
#include "inspector/NodeDialogs.h"

#include <memory>
#include <string>
#include <vector>

#include "inspector/BrowserWindow.h"
#include "inspector/core/BrowserOpen.h"
#include "inspector/core/NameDialog.h"
#include "inspector/core/NodeEdit.h"
#include "inspector/core/TokensDialog.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Window.h"
#include "winframe/Dialog.h"
#include "winframe/MainWindow.h"

namespace NodeDialogs {

namespace {

using NodeSearch::Select;

// The longest name the edits take (the server's search texts).
constexpr size_t kTextSize = 400;
// The window property under which the list carries its ListHook, since a window procedure is
// handed nothing but the window.
constexpr std::string_view kListHook = "NodeSearch";

// What the select dialog's list procedure needs.
struct ListHook {
  Select* select = nullptr;
  Dialog::DialogBox* dialog = nullptr;
  // The procedure the list had before ListProc took its place; null until WM_INITDIALOG has
  // swapped them.
  ui::WNDPROC proc = nullptr;
};

// The current browser's window owns the dialogs, else the main window.
ui::HWND Owner() {
  BrowserRec* browser = BrowserOpen::Current();
  ui::HWND window = browser != nullptr ? BrowserWindow::Window(*browser) : 0;
  return window != 0 ? window : MainWindow::Handle();
}

// The select dialog shows its state.
void Show(Dialog::DialogBox& d, const Select& s) {
  ui::HWND edit = Dialog::GetItem(d, NodeSearch::kEdit);
  // Written only when it differs, because setting an edit's text moves the caret back to the
  // start.
  if (ui::GetWindowText(edit) != s.edit) Dialog::SetItemText(d, NodeSearch::kEdit, s.edit);
  ui::HWND list = Dialog::GetItem(d, NodeSearch::kList);
  // Painting is off while the list is emptied and refilled; what changed meanwhile was not drawn,
  // hence the InvalidateRect after it is on again.
  ui::SendMessage(list, ui::WM_SETREDRAW, 0, 0);
  ui::SendMessage(list, ui::LB_RESETCONTENT, 0, 0);
  // A row holds just its index, not a text: the dialog draws the rows itself from the state's
  // items at WM_DRAWITEM. Items changed without a following Show would leave the rows out of step.
  for (size_t i = 0; i < s.items.size(); ++i) ui::SendMessage(list, ui::LB_ADDSTRING, 0, static_cast<ui::LPARAM>(i));
  // A selection of -1 clears the list's selection. Setting it from here sends no LBN_SELCHANGE, so
  // the handler for it does not run.
  ui::SendMessage(list, ui::LB_SETCURSEL, static_cast<ui::WPARAM>(s.selected), 0);
  ui::SendMessage(list, ui::WM_SETREDRAW, 1, 0);
  ui::InvalidateRect(list, nullptr, true);
  Dialog::EnableItem(d, NodeSearch::kOk, s.okEnabled);
  Dialog::ShowItem(d, NodeSearch::kSupers, s.supersShown);
  ui::SendMessage(Dialog::Window(d), ui::DM_SETDEFID, static_cast<ui::WPARAM>(s.defaultButton), 0);
  // Focusing the edit can raise EN_SETFOCUS, whose handler changes this same state and sets the
  // default button again.
  Dialog::Focus(d, s.focus);
  if (s.focus == NodeSearch::kEdit && s.selectEdit) ui::SendMessage(edit, ui::EM_SETSEL, 0, -1);
}

// Called before Search and Match, so that they work on what was typed since the last Show.
void ReadEdit(Dialog::DialogBox& d, Select& s) { Dialog::GetItemText(d, NodeSearch::kEdit, s.edit, kTextSize + 1); }

// The list's own procedure, watched for a press inside an item's box.
ui::LRESULT ListProc(ui::HWND list, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  auto* hook = reinterpret_cast<ListHook*>(ui::GetProp(list, kListHook));
  // The list handles the message first, so a selection change it reports during the press is
  // already in the state when the box is tested below.
  ui::LRESULT result = hook != nullptr && hook->proc != nullptr
                           ? ui::CallWindowProc(hook->proc, list, message, wParam, lParam)
                           : ui::DefWindowProc(list, message, wParam, lParam);
  if (hook != nullptr && message == ui::WM_LBUTTONDOWN && hook->select->selected >= 0) {
    // The coordinates are signed 16-bit halves of lParam: a low word of 65531 means -5.
    int32_t x = static_cast<int16_t>(ui::LOWORD(static_cast<uintptr_t>(lParam)));
    int32_t y = static_cast<int16_t>(ui::HIWORD(static_cast<uintptr_t>(lParam)));
    ui::RECT row;
    ui::SendMessage(list, ui::LB_GETITEMRECT, static_cast<ui::WPARAM>(hook->select->selected),
                    reinterpret_cast<ui::LPARAM>(&row));
    // The bottom edge belongs to the next row: a row from 20 to 40 takes y from 20 to 39. Only the
    // selected row is tested, and the controls are refreshed only if ClickAt returns true.
    if (y >= row.top && y < row.bottom && NodeSearch::ClickAt(*hook->select, hook->select->selected, x)) {
      Show(*hook->dialog, *hook->select);
    }
  }
  return result;
}

bool RunSelect(Select& s) {
  Dialog::DialogBox* d = CreateSelect(s, false);
  // The order matters: hasChosen is read after the dialog has run. A node chosen before Cancel
  // does not count, as Execute then gives false.
  return d != nullptr && Dialog::Execute(d) && s.hasChosen;
}

// "CHANGENAME": the text in a multi-line edit; "&Ok" takes it.
bool AskName(std::string& text, std::string_view title) {
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::Create(d, Owner(), "CHANGENAME")) return false;
  // A copy is edited, so the caller's text stays as it was when the dialog is cancelled.
  auto answer = std::make_shared<std::string>(text);
  std::string caption(title);
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [answer, caption](Dialog::DialogBox& self) {
    // An empty title keeps the caption of the dialog resource.
    if (!caption.empty()) Dialog::SetTitle(self, caption);
    Dialog::SetItemText(self, 200, *answer);
    Dialog::Focus(self, 200);
    ui::SendMessage(Dialog::GetItem(self, 200), ui::EM_SETSEL, 0, -1);
  });
  Dialog::OnCommandBool(*d, ui::IDOK, [answer](Dialog::DialogBox& self) {
    Dialog::GetItemText(self, 200, *answer, kTextSize + 1);
    return false;  // the dialog ends with "&Ok"
  });
  if (!Dialog::Execute(d)) return false;
  text = *answer;
  return true;
}

// "Tokens": the names in a list of several selections, the first selected.
bool ChooseTokens(const std::vector<std::string>& names, std::vector<size_t>& selected) {
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::Create(d, Owner(), "Tokens")) return false;
  auto chosen = std::make_shared<std::vector<size_t>>();
  // The names can be captured by reference because Execute runs the dialog before this function
  // returns.
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [&names](Dialog::DialogBox& self) {
    ui::HWND list = Dialog::GetItem(self, 110);
    for (const std::string& name : names) ui::SendMessage(list, ui::LB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(name.c_str()));
    // Row 0 starts selected, so "Ok" without a further click gives index 0. With no names there is
    // no row to select and "Ok" counts as cancelled.
    ui::SendMessage(list, ui::LB_SETSEL, 1, 0);
    Dialog::Focus(self, 110);
  });
  Dialog::OnCommandBool(*d, ui::IDOK, [chosen](Dialog::DialogBox& self) {
    ui::HWND list = Dialog::GetItem(self, 110);
    auto count = ui::SendMessage(list, ui::LB_GETSELCOUNT, 0, 0);
    // Zero and the error value -1 both skip the reading. The positions found are used as indices
    // into names, so the list must keep the order of adding: rows 0 and 2 give {0, 2}.
    if (count > 0) {
      std::vector<int> indices(static_cast<size_t>(count));
      count = ui::SendMessage(list, ui::LB_GETSELITEMS, static_cast<ui::WPARAM>(count),
                              reinterpret_cast<ui::LPARAM>(indices.data()));
      for (ui::LRESULT i = 0; i < count; ++i) chosen->push_back(static_cast<size_t>(indices[static_cast<size_t>(i)]));
    }
    // Nothing selected ends it as cancelled.
    Dialog::DialogBox* dialog = &self;
    Dialog::End(dialog, !chosen->empty());
    // True because End was already called here; AskName's handler returns false and leaves the
    // ending to the dialog.
    return true;
  });
  if (!Dialog::Execute(d)) return false;
  selected = *chosen;
  return true;
}

}  // namespace

void Init() {
  NameDialog::Install(AskName);
  TokensDialog::Install(ChooseTokens);
  NodeSearch::InstallRunner(RunSelect);
}

Dialog::DialogBox* CreateSelect(Select& select, bool modeless) {
  Dialog::DialogBox* d = nullptr;
  bool made = modeless ? Dialog::CreateModeless(d, Owner(), "SEARCHNODE") : Dialog::Create(d, Owner(), "SEARCHNODE");
  if (!made) return nullptr;
  Select* s = &select;
  // The property set below is a bare pointer; the WM_INITDIALOG handler's shared pointer is what
  // keeps the hook alive.
  auto hook = std::make_shared<ListHook>();
  hook->select = s;
  hook->dialog = d;
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [s, hook](Dialog::DialogBox& self) {
    Dialog::SetTitle(self, s->caption);
    ui::HWND list = Dialog::GetItem(self, NodeSearch::kList);
    // The property comes before the swap, so ListProc finds its hook from its first message on.
    ui::SetProp(list, kListHook, reinterpret_cast<intptr_t>(hook.get()));
    hook->proc = reinterpret_cast<ui::WNDPROC>(ui::SetWindowLong(list, ui::GWL_WNDPROC, reinterpret_cast<intptr_t>(&ListProc)));
    // Start prepares the state, so it has to precede the first Show.
    NodeSearch::Start(*s);
    Show(self, *s);
  });
  Dialog::OnCommand(*d, NodeSearch::kSearch, [s](Dialog::DialogBox& self) {
    ReadEdit(self, *s);
    NodeSearch::Search(*s);
    Show(self, *s);
  });
  Dialog::OnCommand(*d, NodeSearch::kMatch, [s](Dialog::DialogBox& self) {
    ReadEdit(self, *s);
    NodeSearch::Match(*s);
    Show(self, *s);
  });
  Dialog::OnCommand(*d, NodeSearch::kSupers, [s](Dialog::DialogBox& self) {
    // The controls are left alone only when Supers returns false while a node is chosen.
    if (NodeSearch::Supers(*s) || !s->hasChosen) Show(self, *s);
  });
  Dialog::OnNotify(*d, NodeSearch::kList, ui::LBN_SELCHANGE, [s](Dialog::DialogBox& self) {
    auto index = static_cast<int32_t>(ui::SendMessage(Dialog::GetItem(self, NodeSearch::kList), ui::LB_GETCURSEL, 0, 0));
    // No selection (-1) and the row already known are passed over. For a new row just the edit and
    // "Ok" are updated: Show would empty and refill the list inside its own notification.
    if (index < 0 || index == s->selected) return true;
    NodeSearch::SelectItem(*s, index);
    Dialog::SetItemText(self, NodeSearch::kEdit, s->edit);
    Dialog::EnableItem(self, NodeSearch::kOk, s->okEnabled);
    return true;
  });
  Dialog::OnNotify(*d, NodeSearch::kList, ui::LBN_DBLCLK, [s](Dialog::DialogBox& self) {
    // The same rule as for "Ok": without a chosen node the dialog stays open.
    if (!s->hasChosen) return true;
    Dialog::DialogBox* dialog = &self;
    Dialog::End(dialog, true);
    return true;
  });
  Dialog::OnNotify(*d, NodeSearch::kEdit, ui::EN_SETFOCUS, [s](Dialog::DialogBox& self) {
    NodeSearch::EditFocused(*s);
    // Only the default button is passed on; Show would set the focus again from within a focus
    // notification.
    ui::SendMessage(Dialog::Window(self), ui::DM_SETDEFID, static_cast<ui::WPARAM>(s->defaultButton), 0);
    return true;
  });
  Dialog::OnMessageResult(*d, ui::WM_CHARTOITEM,
                          [s](Dialog::DialogBox& self, ui::WPARAM wParam, ui::LPARAM, ui::LRESULT& result) {
                            // The low word is the character; the high word, the list's caret
                            // position, is not used.
                            NodeSearch::TypedInList(*s, static_cast<char>(ui::LOWORD(wParam)));
                            Show(self, *s);
                            result = -2;  // handled: the list does not look for the character
                          });
  Dialog::OnMessageParams(*d, ui::WM_MEASUREITEM, [](Dialog::DialogBox& self, ui::WPARAM, ui::LPARAM lParam) {
    auto* measure = reinterpret_cast<ui::MEASUREITEMSTRUCT*>(lParam);
    // Uses the list window and not the state, since this message can arrive before WM_INITDIALOG.
    measure->itemHeight =
        static_cast<ui::UINT>(BrowserWindow::DialogRowHeight(Dialog::GetItem(self, NodeSearch::kList)));
    return true;
  });
  Dialog::OnMessageParams(*d, ui::WM_DRAWITEM, [s](Dialog::DialogBox&, ui::WPARAM, ui::LPARAM lParam) {
    BrowserWindow::DrawDialogItem(lParam, s->items);
    return true;
  });
  Dialog::OnCommandBool(*d, ui::IDOK, [s](Dialog::DialogBox&) {
    return !s->hasChosen;  // without a chosen node the dialog stays
  });
  return d;
}

bool Find(BrowserRec& browser) {
  Delver::NodeItem node;
  if (!NodeSearch::SelectNode(node, "*", "NODE", browser.model)) return false;
  return V3browser::ShowNode(browser, node, false);
}

bool NewNodes(BrowserRec& browser) {
  Delver::NodeItem parent;
  if (!V3list::SelectedNode(browser.list, parent)) return false;
  // The list is told of new nodes only after NodeEdit has made some; without a selected parent
  // nothing is asked.
  if (!NodeEdit::NewNodes(browser.model, parent)) return false;
  V3list::NodesAdded(browser.list);
  return true;
}

bool Rename(BrowserRec& browser) { return V3browser::Rename(browser, {}); }

bool Hierarchy(BrowserRec& browser) {
  Delver::NodeItem linkClass;
  // The same search as in Find, but over "LINKCLASS", so the node found is a link class and goes
  // to SetHierarchy instead of being shown.
  if (!NodeSearch::SelectNode(linkClass, "*", "LINKCLASS", browser.model)) return false;
  V3browser::SetHierarchy(browser, linkClass);
  return true;
}

}  // namespace NodeDialogs
