#include "ide/ErrorsDialog.h"

#include "compiler/WFerrors.h"
#include "ide/SourceWindow.h"
#include "ide/Wrenfold.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Window.h"
#include "winframe/Dialog.h"
#include "winframe/Message.h"
#include "winframe/TextWindow.h"

namespace ErrorsDialog {

namespace {

struct State {
  Dialog::DialogBox* dialog = nullptr;
  ui::HWND child = 0;    // the source window the dialog belongs to
  int32_t index = -1;    // the message shown
  bool first = true;     // the next search includes the caret's own spot
  bool stepping = false; // the dialog moves a caret itself
};

State& S() {
  // Lives for the process: the dialog while it is open and the message shown; Close forgets them.
  static State state;
  return state;
}

// The record is the framework's: it is only looked at while the framework
// lists it as open (the user may have closed it).
bool Open() { return Dialog::IsOpen(S().dialog); }

void RepaintSources() {
  ui::EnumChildWindows(Message::MdiClient(), [&](ui::HWND w) {
    if (ui::HWND text = SourceWindow::TextOf(w); text != 0) ui::InvalidateRect(text, nullptr, false);
    return true;
  });
}

void CompileAgain() {
  ui::HWND child = S().child;
  Close();
  if (ui::IsWindow(child)) Message::ActivateMdiChild(child);
  ui::SendMessage(Wrenfold::FrameHandle(), ui::WM_COMMAND, Wrenfold::kCompile, 0);
}

}  // namespace

void ShowDialog(ui::HWND child) {
  if (WFerrors::Count() == 0) return;
  Close();
  State& s = S();
  ui::HWND text = SourceWindow::TextOf(child);
  if (text == 0) return;
  s.stepping = true;
  TextWindow::GotoPosition(text, 0, 0);
  s.stepping = false;
  s.child = child;
  s.index = -1;
  s.first = true;
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::CreateModeless(d, Wrenfold::FrameHandle(), "ERRORS")) return;
  Dialog::OnCommandSimple(*d, kFindNext, [] { FindNext(); });
  Dialog::OnCommandSimple(*d, kCompile, [] { CompileAgain(); });
  Dialog::OnCommandSimple(*d, kCancel, [] { Reset(); });
  if (!Dialog::Execute(d)) return;
  s.dialog = d;
  ui::SendMessage(Dialog::Window(*d), ui::WM_COMMAND, kFindNext, 0);
}

void FindNext() {
  State& s = S();
  if (!Open()) return;
  ui::HWND text = SourceWindow::TextOf(s.child);
  if (text == 0) return;
  std::string file = SourceWindow::PathOf(s.child);
  int32_t line, column;
  TextWindow::GetCaret(text, line, column);
  int32_t found = WFerrors::FindNext(s.first ? 0 : s.index + 1, file, line, column, s.first);
  if (found < 0) {
    ui::SetFocus(s.child);
    return;
  }
  s.first = false;
  s.index = found;
  const WFerrors::CompileError& e = WFerrors::Entry(found);
  Dialog::DialogBox& d = *s.dialog;
  Dialog::SetTitle(d, WFerrors::Caption(found));
  // The caret goes into the window of the message's file: an imported
  // module's window is opened (or activated) for it.
  ui::HWND target = text;
  if (!e.file.empty() && e.file != file && SourceWindow::OpenFile(e.file)) {
    target = SourceWindow::TextOf(SourceWindow::ChildOf(e.file));
  }
  s.stepping = true;
  if (target != 0) TextWindow::GotoPosition(target, e.line, e.column);
  s.stepping = false;
  Dialog::SetItemText(d, kMessageText, e.message);
  Dialog::EnableItem(d, kFindNext, found + 1 < WFerrors::Count());
  ui::SetFocus(Dialog::Window(d));
}

void ClearDialogText() {
  State& s = S();
  if (s.stepping || !Open()) return;
  Dialog::SetItemText(*s.dialog, kMessageText, "");
  s.index = -1;
  s.first = false;
  ui::HWND text = SourceWindow::TextOf(s.child);
  int32_t line = 0, column = 0;
  if (text != 0) TextWindow::GetCaret(text, line, column);
  bool further = WFerrors::FindNext(0, SourceWindow::PathOf(s.child), line, column, false) >= 0;
  Dialog::EnableItem(*s.dialog, kFindNext, further);
}

void Close() {
  State& s = S();
  if (Open()) {
    Dialog::DialogBox* d = s.dialog;
    s.dialog = nullptr;
    Dialog::End(d, false);
  }
  s.dialog = nullptr;
  s.child = 0;
  s.index = -1;
}

void Reset() {
  bool hadMessages = WFerrors::Count() > 0;
  WFerrors::Reset();
  Close();
  if (hadMessages) RepaintSources();
}

ui::HWND Window() { return Open() ? Dialog::Window(*S().dialog) : 0; }
ui::HWND SourceChild() { return S().child; }
int32_t Current() { return S().index; }

}  // namespace ErrorsDialog
