/*
 * Wraps combo and tab messages, cursor changes, brushes and the clipboard in plain calls, and runs
 * a wait dialog with a Stop button. Most calls pass straight on to the ui layer; the cursor and
 * wait functions share one Module record that keeps their flags between calls. A wait runs through
 * OpenWaitDialog, then StopRequested polled by the working code, then CloseWaitDialog, which gives
 * the owner its input back. Init has to run before a tab control is created, because it registers
 * their class.
 */
#include "winframe/ControlHelpers.h"

#include <algorithm>

#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Display.h"
#include "platform/ui/core/Headless.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/Dialog.h"
#include "winframe/MainWindow.h"
#include "winframe/TabControl.h"

namespace ControlHelpers {
namespace {

// The wait dialog's Stop button.
constexpr int kStopButton = 3;

// waitOwner and waitOwnerWasEnabled belong together: OpenWaitDialog writes the pair and
// CloseWaitDialog reads it, so one wait dialog is tracked at a time.
struct Module {
  bool suppressWaitCursor = false;
  bool stop = false;
  bool cursorHidden = false;
  ui::HWND waitOwner = 0;
  bool waitOwnerWasEnabled = false;
};

Module& M() {
  // Lives for the process: the wait cursor and stop flags; Init resets it, Terminate shows the cursor.
  static Module module;
  return module;
}

}  // namespace

void Init() {
  M() = Module{};
  TabControl::Register();
}

void Terminate() {
  // The platform counts show and hide calls, so the cursor is shown here only when HideCursor has
  // hidden it.
  if (M().cursorHidden) ui::ShowCursor(true);
  M().cursorHidden = false;
}

void ClearCombo(ui::HWND combo) { ui::SendMessage(combo, ui::CB_RESETCONTENT, 0, 0); }

void AddComboString(ui::HWND combo, std::string_view text) {
  // A string_view need not end in a zero byte, which the message needs; the copy lives until
  // SendMessage returns.
  std::string copy(text);
  ui::SendMessage(combo, ui::CB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(copy.c_str()));
}

int ComboCount(ui::HWND combo) {
  ui::LRESULT n = ui::SendMessage(combo, ui::CB_GETCOUNT, 0, 0);
  return n < 0 ? 0 : static_cast<int>(n);
}

bool GetComboSelection(ui::HWND combo, int& index) {
  ui::LRESULT r = ui::SendMessage(combo, ui::CB_GETCURSEL, 0, 0);
  index = static_cast<int>(r);
  return r != ui::CB_ERR;
}

void SetComboSelection(ui::HWND combo, int index) {
  // With 5 items, index 5 fails and item 4 is selected. Index -1 clears the selection and also
  // answers CB_ERR, which the test for index > 0 keeps from counting as a failure.
  if (ui::SendMessage(combo, ui::CB_SETCURSEL, static_cast<ui::WPARAM>(index), 0) == ui::CB_ERR && index > 0) {
    ui::SendMessage(combo, ui::CB_SETCURSEL, static_cast<ui::WPARAM>(index - 1), 0);
  }
}

void SelectComboString(ui::HWND combo, std::string_view text) {
  if (text.empty()) {
    ui::SendMessage(combo, ui::CB_SETCURSEL, 0, 0);
    return;
  }
  std::string copy(text);
  auto p = reinterpret_cast<ui::LPARAM>(copy.c_str());
  // The search begins at the top (-1). The exact search goes first because the prefix search would
  // take "Item 10" for "Item 1" if it stood earlier in the list.
  ui::LRESULT exact = ui::SendMessage(combo, ui::CB_FINDSTRINGEXACT, static_cast<ui::WPARAM>(-1), p);
  if (exact != ui::CB_ERR) {
    ui::SendMessage(combo, ui::CB_SETCURSEL, static_cast<ui::WPARAM>(exact), 0);
  } else {
    ui::SendMessage(combo, ui::CB_SELECTSTRING, static_cast<ui::WPARAM>(-1), p);
  }
}

void GetComboString(ui::HWND combo, int index, std::string& text, size_t size) {
  text.clear();
  ui::LRESULT n = ui::SendMessage(combo, ui::CB_GETLBTEXTLEN, static_cast<ui::WPARAM>(index), 0);
  if (n <= 0) return;
  // The length leaves out the closing zero, so the buffer gets one character more and is cut back
  // after the call.
  std::string buffer(static_cast<size_t>(n) + 1, '\0');
  ui::SendMessage(combo, ui::CB_GETLBTEXT, static_cast<ui::WPARAM>(index), reinterpret_cast<ui::LPARAM>(buffer.data()));
  buffer.resize(static_cast<size_t>(n));
  text = size == 0 ? std::string() : buffer.substr(0, size - 1);
}

int CurrentTab(ui::HWND tab) { return static_cast<int>(ui::SendMessage(tab, TabControl::TCM_GETCURSEL, 0, 0)); }

int SetCurrentTab(ui::HWND tab, int index) {
  return static_cast<int>(ui::SendMessage(tab, TabControl::TCM_SETCURSEL, static_cast<ui::WPARAM>(index), 0));
}

void AdjustTabRect(ui::HWND tab, bool larger, ui::RECT& rect) {
  ui::SendMessage(tab, TabControl::TCM_ADJUSTRECT, larger ? 1 : 0, reinterpret_cast<ui::LPARAM>(&rect));
}

ui::HCURSOR WaitCursor() {
  // Gives the current cursor, so a later RestoreCursor with this result works the same in both
  // cases.
  if (M().suppressWaitCursor) return ui::GetCursor();
  return ui::SetCursor(ui::LoadCursor(0, ui::IDC_WAIT));
}

void RestoreCursor(ui::HCURSOR previous) { ui::SetCursor(previous); }
void SuppressWaitCursor(bool suppress) { M().suppressWaitCursor = suppress; }
void GetCursorPos(ui::POINT& point) { ui::GetCursorPos(point); }

void HideCursor(bool hide) {
  // Repeated calls with the same value must not reach ShowCursor, or its count would need as many
  // calls to undo.
  if (hide == M().cursorHidden) return;
  ui::ShowCursor(!hide);
  M().cursorHidden = hide;
}

Dialog::DialogBox* OpenWaitDialog(Dialog::DialogBox*& previous, ui::HWND owner, std::string_view templateName) {
  // With a display this blocks until the previous dialog's Close button is pressed or the wait
  // ends another way.
  if (previous != nullptr) CloseWaitDialog(previous, owner);
  M().stop = false;
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::CreateModeless(d, owner, templateName)) return nullptr;
  // This and the handlers below must come before Execute, which already delivers WM_INITDIALOG
  // while it creates the window.
  Dialog::DisableClose(d);
  Dialog::OnMessageBool(*d, ui::WM_INITDIALOG, [](Dialog::DialogBox& dialog) {
    Dialog::Focus(dialog, kStopButton);
    // False tells the dialog manager that the focus is already set; true would move it to the
    // default item.
    return false;
  });
  // One handler serves both phases: the press means Stop while the program works and Close once
  // CloseWaitDialog has renamed the button.
  Dialog::OnCommand(*d, kStopButton, [](Dialog::DialogBox& dialog) {
    Dialog::SetItemText(dialog, kStopButton, "Wait");
    Dialog::EnableItem(dialog, kStopButton, false);
    M().stop = true;
  });
  if (!Dialog::Execute(d)) return nullptr;
  ui::HWND target = owner != 0 ? owner : MainWindow::Handle();
  M().waitOwner = target;
  // Read before disabling, so that an owner that was already disabled is left so at the end.
  M().waitOwnerWasEnabled = ui::IsWindowEnabled(target);
  if (M().waitOwnerWasEnabled) ui::EnableWindow(target, false);
  return d;
}

bool StopRequested() { return M().stop; }

void CloseWaitDialog(Dialog::DialogBox*& dialog, ui::HWND owner) {
  if (dialog == nullptr) return;
  // A Stop pressed during the work must not count as the press of Close awaited below.
  M().stop = false;
  Dialog::SetItemText(*dialog, kStopButton, "Close");
  Dialog::EnableItem(*dialog, kStopButton, true);
  const std::vector<Dialog::DialogBox*>& open = Dialog::OpenDialogs();
  // The list is a live reference and the pointer is only compared, so this also works after the
  // record has been freed.
  auto alive = [&] { return std::find(open.begin(), open.end(), dialog) != open.end(); };
  if (ui::AttachedDisplay() == nullptr) {
    ui::HeadlessLog("wait dialog \"" + ui::GetWindowText(dialog->window) + "\": closed");
  } else {
    while (!M().stop && !Dialog::Closing() && alive()) {
      if (!Dialog::PumpMessages(dialog)) break;  // the program is asked to end
      // Tested again because the pump may just have handled the press; WaitMessage would then
      // sleep until some other message came.
      if (M().stop || Dialog::Closing() || !alive()) break;
      ui::WaitMessage();
    }
  }
  // End copes with a dialog that is already gone and clears the caller's variable.
  Dialog::End(dialog, true);
  ui::HWND target = owner != 0 ? owner : MainWindow::Handle();
  // Enabled again only if it was enabled when the wait began: a wait
  // dialog opened from a modal dialog leaves the main window disabled.
  if (target == M().waitOwner && M().waitOwnerWasEnabled) ui::EnableWindow(target, true);
  M().waitOwner = 0;
  if (ui::IsWindowEnabled(target)) ui::SetFocus(target);
  M().stop = false;
}

ui::HBRUSH CreateSolidBrush(uint8_t r, uint8_t g, uint8_t b) { return ui::CreateSolidBrush(ui::RGB(r, g, b)); }
ui::HBRUSH BlackBrush() { return ui::GetStockObject(ui::BLACK_BRUSH); }
ui::HBRUSH ColorBrush(int index) { return ui::GetSysColorBrush(index); }
ui::HBITMAP LoadBitmap(std::string_view name) { return ui::LoadBitmap(ui::ResourceInstance(), name); }
void DeleteObject(ui::HGDIOBJ object) { ui::DeleteObject(object); }

void FreeObject(ui::HGDIOBJ& object) {
  if (object != 0) ui::DeleteObject(object);
  // The cleared handle makes a second call do nothing.
  object = 0;
}

void DrawTransparentBitmap(ui::HDC dc, ui::HBITMAP bitmap, int32_t x, int32_t y, ui::COLORREF transparent) {
  ui::DrawBitmap(dc, bitmap, x, y, transparent);
}

bool OpenClipboard() { return ui::OpenClipboard(MainWindow::Handle()); }
void CloseClipboard() { ui::CloseClipboard(); }
void EmptyClipboard() { ui::EmptyClipboard(); }
bool SetClipboardData(std::string_view text) { return ui::SetClipboardText(text); }
bool GetClipboardData(std::string& text) { return ui::GetClipboardText(text); }
bool ClipboardHasFormat(uint32_t format) { return ui::IsClipboardFormatAvailable(format); }

}  // namespace ControlHelpers
