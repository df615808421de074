#include "inspector/AnswerDialog.h"

#include <memory>
#include <string>
#include <vector>

#include "foundation/NList.h"
#include "foundation/Text.h"
#include "inspector/BrowserWindow.h"
#include "inspector/LinkViews.h"
#include "inspector/core/NodeSearch.h"
#include "inspector/core/AnswerList.h"
#include "inspector/core/Delver.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Window.h"
#include "winframe/Dialog.h"
#include "winframe/MainWindow.h"

namespace AnswerDialog {

namespace {

struct Position {
  bool known = false;
  int32_t x = 0, y = 0;
};

Position& Remembered() {
  // Lives for the process: where the user left the dialog last; Reset forgets it (tests).
  static Position position;
  return position;
}

struct Shown {
  std::vector<V3list::Item> items;
  bool selecting = false;
  bool chosen = false;
  Ident node = Basics::kNilId;
};

void RememberPosition(Dialog::DialogBox& d) {
  Position& p = Remembered();
  Dialog::GetPosition(d, p.x, p.y);
  p.known = true;
}

// The selected item's node becomes the choice; false without a selection.
bool TakeSelection(Dialog::DialogBox& d, Shown& shown) {
  auto index = static_cast<int32_t>(ui::SendMessage(Dialog::GetItem(d, kList), ui::LB_GETCURSEL, 0, 0));
  if (index < 0 || static_cast<size_t>(index) >= shown.items.size()) return false;
  shown.node = shown.items[static_cast<size_t>(index)].node.id;
  shown.chosen = true;
  return true;
}

bool Run(Shown& shown, const NListRec& answer, std::string_view preselect, std::string_view title) {
  shown.items = AnswerList::Build(answer);
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::Create(d, MainWindow::Handle(), "DISPLAYANSWER")) return false;
  Shown* s = &shown;
  const std::string caption = Delver::Cut(title, kTitleSize);
  const int32_t selected = AnswerList::Preselect(shown.items, preselect);
  Dialog::OnMessageParams(*d, ui::WM_MEASUREITEM, [](Dialog::DialogBox& self, ui::WPARAM, ui::LPARAM lParam) {
    auto* measure = reinterpret_cast<ui::MEASUREITEMSTRUCT*>(lParam);
    ui::HWND list = Dialog::GetItem(self, kList);
    measure->itemHeight =
        static_cast<ui::UINT>(BrowserWindow::DialogRowHeight(list != 0 ? list : Dialog::Window(self)));
    return true;
  });
  Dialog::OnMessageParams(*d, ui::WM_DRAWITEM, [s](Dialog::DialogBox&, ui::WPARAM, ui::LPARAM lParam) {
    BrowserWindow::DrawDialogItem(lParam, s->items);
    return true;
  });
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [s, caption, selected](Dialog::DialogBox& self) {
    Dialog::SetTitle(self, caption);
    const Position& p = Remembered();
    if (p.known) Dialog::SetPosition(self, p.x, p.y);
    ui::HWND list = Dialog::GetItem(self, kList);
    for (size_t i = 0; i < s->items.size(); ++i) {
      ui::SendMessage(list, ui::LB_ADDSTRING, 0, static_cast<ui::LPARAM>(i));
    }
    if (selected >= 0) ui::SendMessage(list, ui::LB_SETCURSEL, static_cast<ui::WPARAM>(selected), 0);
    ui::SetFocus(list);
  });
  Dialog::OnCommandBool(*d, ui::IDOK, [s](Dialog::DialogBox& self) {
    TakeSelection(self, *s);
    RememberPosition(self);
    return false;  // the dialog ends with "Ok"
  });
  Dialog::OnCommandBool(*d, ui::IDCANCEL, [](Dialog::DialogBox& self) {
    RememberPosition(self);
    return false;  // the dialog ends with "&Stop"
  });
  Dialog::OnCommand(*d, kCopy, [s](Dialog::DialogBox& self) {
    if (!ui::OpenClipboard(Dialog::Window(self))) return;
    ui::EmptyClipboard();
    ui::SetClipboardText(AnswerList::CopyText(s->items));
    ui::CloseClipboard();
  });
  if (shown.selecting) {
    Dialog::OnNotify(*d, kList, ui::LBN_DBLCLK, [s](Dialog::DialogBox& self) {
      if (!TakeSelection(self, *s)) return true;
      RememberPosition(self);
      Dialog::DialogBox* dialog = &self;
      Dialog::End(dialog, true);
      return true;
    });
  }
  return Dialog::Execute(d);
}

}  // namespace

bool Show(const NListRec& answer, std::string_view title) {
  Shown shown;
  return Run(shown, answer, "", title);
}

bool Choose(Ident& node, const NListRec& answer, std::string_view preselect, std::string_view title) {
  Shown shown;
  shown.selecting = true;
  if (!Run(shown, answer, preselect, title) || !shown.chosen) return false;
  node = shown.node;
  return true;
}

void Init() {
  // The Connection dialog's finds are shown here too.
  LinkViews::InstallAnswer(
      [](ui::HWND, const NListRec& answer, std::string_view title) { Show(answer, title); });
  NodeSearch::InstallFoundPicker([](const NodeQuery::Nodes& found, std::string_view title, Delver::NodeItem& picked) {
    NListRec* list = NList::Create();
    for (const Delver::NodeItem& node : found) {
      TextRec* text = Text::FromString(node.name);
      NList::Add(list, text, node.id, node.flags, node.type, false);
      Text::Dispose(text);
    }
    Ident id = Basics::kNilId;
    bool chosen = Choose(id, *list, "", title);
    NList::Dispose(list);
    if (!chosen) return false;
    for (const Delver::NodeItem& node : found) {
      if (node.id == id) {
        picked = node;
        return true;
      }
    }
    return false;
  });
}

void Reset() { Remembered() = Position{}; }

}  // namespace AnswerDialog
