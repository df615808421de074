/*
 * Runs the modeless file search window: its handlers move values between the controls and the
 * state held by FileSearch, which does the searching. Open prepares that state and binds the
 * handlers, Init fills the controls from it, Search lists the names found, and OpenSelected hands
 * the chosen one to SourceWindow. Close copies the pattern and the position back for the next
 * opening. The pointer in S() tells whether a dialog is open, so a second Open only moves the
 * focus.
 */
#include "ide/FileSearchDialog.h"

#include <string>
#include <vector>

#include "ide/SourceWindow.h"
#include "ide/Wrenfold.h"
#include "ide/core/FileSearch.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Window.h"
#include "winframe/ControlHelpers.h"
#include "winframe/Dialog.h"
#include "winframe/SelectDirectory.h"

namespace FileSearchDialog {

namespace {

struct State {
  Dialog::DialogBox* dialog = nullptr;
};

State& S() {
  // The dialog while it is open: set when it opens, taken back by Close.
  static State state;
  return state;
}

bool IsOpen() { return Dialog::IsOpen(S().dialog); }

std::string Pattern(Dialog::DialogBox& d) {
  std::string pattern;
  Dialog::GetItemText(d, kPattern, pattern, FileSearch::kMaxPattern + 1);
  return pattern;
}

// Empties the list before the run, so results of an earlier search never mix with new ones. With
// nothing found the list stays empty and has no selection, and OpenSelected then returns at its
// index check.
void Search(Dialog::DialogBox& d) {
  ui::HCURSOR previous = ControlHelpers::WaitCursor();
  ui::HWND list = Dialog::GetItem(d, kResults);
  ui::SendMessage(list, ui::LB_RESETCONTENT, 0, 0);
  std::string text;
  Dialog::GetItemText(d, kSearchString, text, FileSearch::kMaxSearchString + 1);
  for (const std::string& name : FileSearch::Run(text, Pattern(d))) {
    ui::SendMessage(list, ui::LB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(name.c_str()));
  }
  ui::SendMessage(list, ui::LB_SETCURSEL, 0, 0);
  ControlHelpers::RestoreCursor(previous);
}

// "&Open" or a double click: the selected entry, in the folder of the
// pattern the search ran with.
void OpenSelected(Dialog::DialogBox& d) {
  ui::HWND list = Dialog::GetItem(d, kResults);
  ui::LRESULT index = ui::SendMessage(list, ui::LB_GETCURSEL, 0, 0);
  if (index < 0) return;
  ui::LRESULT length = ui::SendMessage(list, ui::LB_GETTEXTLEN, static_cast<ui::WPARAM>(index), 0);
  if (length < 0) return;
  // The list box writes a terminating zero after the text, so the buffer has one character more
  // than the length and is cut back afterwards: "a.kdl" needs 6 and ends as 5.
  std::string entry(static_cast<size_t>(length) + 1, '\0');
  ui::SendMessage(list, ui::LB_GETTEXT, static_cast<ui::WPARAM>(index), reinterpret_cast<ui::LPARAM>(entry.data()));
  entry.resize(static_cast<size_t>(length));
  SourceWindow::OpenFile(FileSearch::PathOf(FileSearch::State().pattern, entry));
}

// "...": the chosen folder replaces the pattern's folder; its file pattern
// stays ("*.kdl" when it has none).
void Browse(Dialog::DialogBox& d) {
  std::string pattern = Pattern(d);
  std::string path = FileSearch::FolderOf(pattern);
  // The last character of the folder is cut before the chooser gets it, but a path of one
  // character such as "/" is kept, as cutting it would leave nothing.
  if (path.size() > 1) path.pop_back();
  if (!SelectDirectory::Choose(path, "Select source directory", Dialog::Window(d))) return;
  std::string files = FileSearch::FilePatternOf(pattern);
  if (files.empty()) files = "*.kdl";
  if (path.back() != '/' && path.back() != '\\') path += '/';
  Dialog::SetItemText(d, kPattern, path + files);
}

void Init(Dialog::DialogBox& d) {
  const FileSearch::SearchState& s = FileSearch::State();
  Dialog::SetItemText(d, kSearchString, s.searchString);
  Dialog::SetItemText(d, kPattern, s.pattern);
  Dialog::SetCheck(d, kCaseSensitive, s.caseSensitive);
  Dialog::SetPosition(d, s.x, s.y);
}

}  // namespace

void Open() {
  if (IsOpen()) {
    ui::SetFocus(Dialog::Window(*S().dialog));
    return;
  }
  FileSearch::Opening();
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::CreateModeless(d, Wrenfold::FrameHandle(), "FILESEARCH")) return;
  Dialog::OnMessage(*d, ui::WM_INITDIALOG, [](Dialog::DialogBox& box) { Init(box); });
  Dialog::OnCommand(*d, kSearch, [](Dialog::DialogBox& box) { Search(box); });
  Dialog::OnCommand(*d, kCaseSensitive, [](Dialog::DialogBox& box) {
    // The flag in the shared state leads and the check box follows it. It is flipped before
    // Search, which passes only the text and the pattern to Run.
    FileSearch::State().caseSensitive = !FileSearch::State().caseSensitive;
    Dialog::SetCheck(box, kCaseSensitive, FileSearch::State().caseSensitive);
    Search(box);
  });
  Dialog::OnCommand(*d, kBrowse, [](Dialog::DialogBox& box) { Browse(box); });
  Dialog::OnCommand(*d, kOpen, [](Dialog::DialogBox& box) { OpenSelected(box); });
  Dialog::OnNotify(*d, kResults, ui::LBN_DBLCLK, [](Dialog::DialogBox& box) {
    OpenSelected(box);
    return true;
  });
  Dialog::OnCommandSimple(*d, kExit, [] { Close(); });
  // The pointer is stored only once the dialog runs; after a failure here nothing is recorded as
  // open, and the next Open starts again.
  if (!Dialog::Execute(d)) return;
  S().dialog = d;
}

void Close() {
  Dialog::DialogBox* d = Dialog::TakeOpen(S().dialog);
  if (d == nullptr) return;
  FileSearch::SearchState& s = FileSearch::State();
  // Pattern and position are read before End, while the dialog and its controls still exist.
  s.pattern = Pattern(*d);
  Dialog::GetPosition(*d, s.x, s.y);
  Dialog::End(d, false);
}

ui::HWND Window() { return IsOpen() ? Dialog::Window(*S().dialog) : 0; }

}  // namespace FileSearchDialog
