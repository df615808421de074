#include "ide/FindDialog.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ide/SourceWindow.h"
#include "ide/Wrenfold.h"
#include "ide/core/TextFind.h"
#include "platform/ui/core/Caret.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Window.h"
#include "winframe/Alert.h"
#include "winframe/Dialog.h"
#include "winframe/TextWindow.h"

namespace FindDialog {

namespace {

// The lines of a text window for TextFind, read once when made (the caret
// and view are put back afterwards) and kept in step with every
// replacement made through it.
class WindowText : public TextFind::EditableLines {
 public:
  explicit WindowText(ui::HWND window) : window_(window) {
    TextWindow::GetCaret(window, caret_.line, caret_.column);
    int32_t top = TextWindow::FirstVisibleLine(window);
    TextWindow::GotoPosition(window, 0, 0);
    std::string line;
    do {
      TextWindow::GetLine(window, line);
      lines_.push_back(line);
    } while (TextWindow::NextLine(window, false));
    TextWindow::GotoPosition(window, caret_.line, caret_.column);
    ScrollTo(top);
  }

  int32_t LineCount() const override { return static_cast<int32_t>(lines_.size()); }
  std::string_view Line(int32_t index) const override { return lines_[static_cast<size_t>(index)]; }

  void Replace(int32_t line, int32_t start, int32_t end, std::string_view text) override {
    Select(TextFind::Match{line, start, end}, TextFind::kDown);
    if (text.empty()) {
      // Backspace takes the selection.
      if (start < end) ui::SendMessage(window_, ui::WM_CHAR, '\b', 0);
    } else {
      // Writing replaces the selection; in overwrite mode it would also take
      // the characters after the match, so it is written in insert mode.
      bool overwrite = TextWindow::IsOverwrite(window_);
      if (overwrite) ui::SendMessage(window_, ui::WM_KEYDOWN, ui::VK_INSERT, 0);
      TextWindow::WriteString(window_, text);
      if (overwrite) ui::SendMessage(window_, ui::WM_KEYDOWN, ui::VK_INSERT, 0);
    }
    std::string& l = lines_[static_cast<size_t>(line)];
    l.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), text);
  }

  TextFind::Position Caret() const { return caret_; }

  // Selects the match: the caret after it going down, at its start going
  // up (the window's own search, started on the match, selects exactly it).
  void Select(const TextFind::Match& m, uint32_t options) {
    std::string_view piece =
        Line(m.line).substr(static_cast<size_t>(m.start), static_cast<size_t>(m.end - m.start));
    if ((options & TextFind::kDown) != 0) {
      TextWindow::GotoPosition(window_, m.line, m.start);
      if (!piece.empty()) TextWindow::FindText(TextWindow::kMatchCase, window_, piece);
    } else {
      TextWindow::GotoPosition(window_, m.line, m.end);
      if (!piece.empty()) TextWindow::FindLast(TextWindow::kMatchCase, window_, piece);
    }
  }

  // The view's first line (the scroll bar counts thousandths in a long
  // text).
  void ScrollTo(int32_t top) {
    int32_t position = top;
    if (LineCount() >= TextWindow::kLongText) position = top / std::max(1, LineCount() / 1000);
    ui::SendMessage(window_, ui::WM_VSCROLL, ui::MAKEWPARAM(ui::SB_THUMBTRACK, static_cast<uint16_t>(position)), 0);
  }

 private:
  ui::HWND window_;
  TextFind::Position caret_;
  std::vector<std::string> lines_;
};

struct State {
  Dialog::DialogBox* dialog = nullptr;
};

State& S() {
  // The dialog while it is open: set when it opens, taken back by Close.
  static State state;
  return state;
}

bool IsOpen() { return Dialog::IsOpen(S().dialog); }

// The text of the source window the search works on: the active one, the
// one that last had the focus.
ui::HWND Target() { return SourceWindow::TextOf(SourceWindow::ActiveChild()); }

std::string ItemText(Dialog::DialogBox& d, int id) {
  std::string text;
  Dialog::GetItemText(d, id, text, TextFind::kMaxText + 1);
  return text;
}

// The buttons that search are enabled only while the find text is not
// empty (an empty text would match everywhere, without end).
void UpdateButtons(Dialog::DialogBox& d) {
  const TextFind::FindState& s = TextFind::State();
  bool can = TextFind::CanSearch();
  Dialog::EnableItem(d, kFindNext, can);
  Dialog::EnableItem(d, kReplaceAll, s.findOnly || can);
  Dialog::EnableItem(d, kReplace, !s.findOnly && s.found && can);
}

void ReadOptions(Dialog::DialogBox& d) {
  TextFind::FindState& s = TextFind::State();
  TextFind::SetFindText(ItemText(d, kFindText));
  s.options = (Dialog::IsChecked(d, kMatchCase) ? TextFind::kMatchCase : 0u) |
              (Dialog::IsChecked(d, kUp) ? 0u : TextFind::kDown);
}

void SetFound(Dialog::DialogBox& d, bool found) {
  TextFind::State().found = found;
  UpdateButtons(d);
}

void FindNext(Dialog::DialogBox& d) {
  ReadOptions(d);
  ui::HWND text = Target();
  const TextFind::FindState& s = TextFind::State();
  if (text == 0 || !TextFind::CanSearch()) return;
  bool found = Find(text, s.options, s.findText);
  SetFound(d, found);
  if (!found) Alert::Warning(TextFind::NotFoundMessage(s.findText));
}

// The selection the window had (the reading collapsed it) when it is a
// match of the find text left by a search: what "&Replace" and "Replace
// &All" replace first.
struct Selection {
  bool present = false;
  int32_t line = 0, start = 0, endLine = 0, end = 0;
};

Selection SelectionOf(ui::HWND text) {
  Selection sel;
  sel.present = TextWindow::GetSelection(text, sel.line, sel.start, sel.endLine, sel.end);
  return sel;
}

bool SelectedMatch(const Selection& sel, const WindowText& lines, TextFind::Match& match) {
  const TextFind::FindState& s = TextFind::State();
  if (!s.found || !sel.present || sel.line != sel.endLine) return false;
  TextFind::Match m;
  uint32_t down = (s.options & TextFind::kMatchCase) | TextFind::kDown;
  if (!TextFind::Find(lines, s.findText, down, TextFind::Position{sel.line, sel.start}, m)) return false;
  if (m != TextFind::Match{sel.line, sel.start, sel.end}) return false;
  match = m;
  return true;
}

void ReplaceOne(Dialog::DialogBox& d) {
  ReadOptions(d);
  TextFind::SetReplaceText(ItemText(d, kReplaceText));
  ui::HWND text = Target();
  if (text == 0) return;
  const TextFind::FindState& s = TextFind::State();
  Selection selection = SelectionOf(text);
  WindowText lines(text);
  TextFind::Match match;
  if (SelectedMatch(selection, lines, match)) {
    TextFind::Position caret = TextFind::Replace(lines, match, s.replaceText, s.options);
    TextWindow::GotoPosition(text, caret.line, caret.column);
  }
  SetFound(d, false);
  FindNext(d);
}

void ReplaceAll(Dialog::DialogBox& d) {
  ReadOptions(d);
  TextFind::SetReplaceText(ItemText(d, kReplaceText));
  TextFind::FindState& s = TextFind::State();
  Dialog::EnableItem(d, kReplace, false);
  ui::HWND text = Target();
  if (text == 0 || !TextFind::CanSearch()) return;
  TextWindow::SetRedraw(text, false);
  Selection selection = SelectionOf(text);
  WindowText lines(text);
  TextFind::Match match;
  bool selected = SelectedMatch(selection, lines, match);
  TextFind::Position caret = lines.Caret();
  int32_t count = TextFind::ReplaceAll(lines, s.findText, s.replaceText, s.options, caret,
                                       selected ? &match : nullptr);
  TextWindow::GotoPosition(text, caret.line, caret.column);
  TextWindow::SetRedraw(text, true);
  SetFound(d, false);
  if (count == 0) Alert::Warning(TextFind::NotFoundMessage(s.findText));
}

// 206 in find-only mode: the replace fields appear.
void ReplaceMode(Dialog::DialogBox& d) {
  TextFind::State().findOnly = false;
  Dialog::SetItemText(d, kReplaceAll, "Replace &All");
  for (int id : {kReplaceLabel, kReplaceText, kReplace}) Dialog::ShowItem(d, id, true);
  Dialog::SetItemText(d, kReplaceText, TextFind::State().replaceText);
  UpdateButtons(d);
}

void Init(Dialog::DialogBox& d) {
  TextFind::FindState& s = TextFind::State();
  if (s.findOnly) {
    Dialog::SetItemText(d, kReplaceAll, "&Replace...");
    for (int id : {kReplaceLabel, kReplaceText, kReplace}) Dialog::ShowItem(d, id, false);
  } else {
    Dialog::SetItemText(d, kReplaceText, s.replaceText);
  }
  Dialog::SetPosition(d, s.x, s.y);
  Dialog::SetItemText(d, kFindText, s.findText);
  // Down at every opening; match case as it was last.
  Dialog::CheckRadio(d, kUp, kDown, kDown);
  s.options |= TextFind::kDown;
  Dialog::SetCheck(d, kMatchCase, (s.options & TextFind::kMatchCase) != 0);
  s.found = false;
  UpdateButtons(d);
}

}  // namespace

bool Find(ui::HWND textWindow, uint32_t options, const std::string& text) {
  WindowText lines(textWindow);
  TextFind::Match match;
  if (!TextFind::Find(lines, text, options, lines.Caret(), match)) return false;
  lines.Select(match, options);
  lines.ScrollTo(TextFind::TopLineFor(match.line));
  return true;
}

void Open(bool findOnly) {
  if (IsOpen()) {
    ui::SetFocus(Dialog::Window(*S().dialog));
    return;
  }
  if (Target() == 0) return;
  TextFind::State().findOnly = findOnly;
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::CreateModeless(d, Wrenfold::FrameHandle(), "REPLACE")) return;
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [](Dialog::DialogBox& box) { Init(box); });
  Dialog::OnMessageParams(*d, ui::WM_ACTIVATE, [](Dialog::DialogBox& box, ui::WPARAM w, ui::LPARAM) {
    if (ui::LOWORD(w) != ui::WA_INACTIVE) SetFound(box, false);
    return false;
  });
  Dialog::OnNotify(*d, kFindText, ui::EN_CHANGE, [](Dialog::DialogBox& box) {
    TextFind::SetFindText(ItemText(box, kFindText));
    UpdateButtons(box);
    return true;
  });
  Dialog::OnCommand(*d, kFindNext, [](Dialog::DialogBox& box) { FindNext(box); });
  Dialog::OnCommand(*d, kReplace, [](Dialog::DialogBox& box) { ReplaceOne(box); });
  Dialog::OnCommand(*d, kReplaceAll, [](Dialog::DialogBox& box) {
    if (TextFind::State().findOnly) {
      ReplaceMode(box);
    } else {
      ReplaceAll(box);
    }
  });
  Dialog::OnCommandSimple(*d, kCancel, [] { Close(); });
  if (!Dialog::Execute(d)) return;
  S().dialog = d;
}

void Close() {
  Dialog::DialogBox* d = Dialog::TakeOpen(S().dialog);
  if (d == nullptr) return;
  TextFind::FindState& s = TextFind::State();
  Dialog::GetPosition(*d, s.x, s.y);
  std::string text;
  Dialog::GetItemText(*d, kFindText, text, TextFind::kMaxText + 1);
  TextFind::SetFindText(text);
  Dialog::End(d, false);
}

ui::HWND Window() { return IsOpen() ? Dialog::Window(*S().dialog) : 0; }

}  // namespace FindDialog
