// Dialogs of the window core: templates in dialog units, modal and
// modeless dialogs, the default dialog procedure and the dialog keys.
//
// A modal dialog runs the core's modal loop, so timers, sockets and other
// programs' messages are served while it is open, and a WM_QUIT that
// arrives ends the dialog (with IDCANCEL) and is posted again for the loop
// outside. Its owner is disabled while it runs and afterwards enabled only
// if it was enabled before.
//
// Without a display nobody could press a button: a modal dialog is then
// answered at once from the script of headless answers (see Headless.h),
// and with no answer scripted it is cancelled as a user pressing Esc
// would, and ended with IDCANCEL if it stays open. Either way the log says
// which dialog was shown and how it was answered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/core/Types.h"

namespace ui {

struct DialogItemTemplate {
  std::string className;  // BUTTON, STATIC, EDIT, LISTBOX, COMBOBOX, msctls_progress32 or any class
  std::string text;
  int id = 0;
  uint32_t style = 0;  // WS_CHILD | WS_VISIBLE are added
  int32_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units
  uint32_t helpId = 0;
};

struct DialogTemplate {
  uint32_t style = 0;  // WS_POPUP | WS_CAPTION | WS_SYSMENU are added; WS_VISIBLE shows a modeless one
  int32_t x = 0, y = 0, cx = 0, cy = 0;  // dialog units; x, y from the owner's top left
  std::string caption;
  int32_t fontSize = 8;
  std::string fontFace = "MS Sans Serif";
  std::vector<DialogItemTemplate> items;
};

void AddDialogResource(HINSTANCE instance, std::string_view name, DialogTemplate dialog);
bool FindDialogResource(HINSTANCE instance, std::string_view name, DialogTemplate& dialog);

// A dialog procedure answers non-zero when it handled the message; the
// message's result is then DWL_MSGRESULT, except for WM_INITDIALOG,
// WM_CHARTOITEM and WM_CTLCOLORSTATIC, whose result is the answer itself.
using DLGPROC = intptr_t (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Window words of a dialog.
inline constexpr int DWL_MSGRESULT = 0;
inline constexpr int DWL_DLGPROC = 4;
inline constexpr int DWL_USER = 8;

inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DM_SETDEFID = WM_USER + 1;
inline constexpr uint16_t DC_HASDEFID = 0x534B;

// WM_GETDLGCODE answers.
inline constexpr LRESULT DLGC_WANTARROWS = 0x1;
inline constexpr LRESULT DLGC_WANTTAB = 0x2;
inline constexpr LRESULT DLGC_WANTALLKEYS = 0x4;
inline constexpr LRESULT DLGC_HASSETSEL = 0x8;
inline constexpr LRESULT DLGC_DEFPUSHBUTTON = 0x10;
inline constexpr LRESULT DLGC_UNDEFPUSHBUTTON = 0x20;
inline constexpr LRESULT DLGC_RADIOBUTTON = 0x40;
inline constexpr LRESULT DLGC_WANTCHARS = 0x80;
inline constexpr LRESULT DLGC_STATIC = 0x100;
inline constexpr LRESULT DLGC_BUTTON = 0x2000;

// Modeless: the dialog window (hidden unless the template says
// WS_VISIBLE), 0 when the template is missing or WM_INITDIALOG's window
// could not be made. WM_SETFONT (and WM_MEASUREITEM for owner-drawn lists)
// reach the procedure before WM_INITDIALOG.
HWND CreateDialogParam(HINSTANCE instance, std::string_view name, HWND owner, DLGPROC proc,
                       LPARAM param);
HWND CreateDialogIndirectParam(const DialogTemplate& dialog, HWND owner, DLGPROC proc,
                               LPARAM param);
// Modal: the result given to EndDialog; -1 when the template is missing or
// the dialog could not be made.
intptr_t DialogBoxParam(HINSTANCE instance, std::string_view name, HWND owner, DLGPROC proc,
                        LPARAM param);
intptr_t DialogBoxIndirectParam(const DialogTemplate& dialog, HWND owner, DLGPROC proc,
                                LPARAM param);
// Ends a modal dialog with the result (its loop ends after the current
// message); a modeless dialog is destroyed at once.
bool EndDialog(HWND dialog, intptr_t result);
bool IsModalDialog(HWND dialog);
// The dialog keys of msg when it is for the dialog or one of its controls
// (Tab and Shift+Tab over the tab stops, arrows within a group, Enter for
// the default button, Esc for IDCANCEL, mnemonics); the message is handled
// here either way: true.
bool IsDialogMessage(HWND dialog, const MSG& msg);
// The dialog class's own processing of a message the procedure left.
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog units: x * base width / 4 and y * base height / 8, rounded. The
// base units are fixed metrics of the dialog's font (6 by 13 for the
// usual 8-point font), the same with and without a display.
bool MapDialogRect(HWND dialog, RECT& rect);
int32_t DialogBaseUnitX(int32_t fontSize);
int32_t DialogBaseUnitY(int32_t fontSize);

HWND GetNextDlgTabItem(HWND dialog, HWND control, bool previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, bool previous);
int GetDlgCtrlID(HWND control);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
bool SetDlgItemText(HWND dialog, int id, std::string_view text);
std::string GetDlgItemText(HWND dialog, int id);
bool SetDlgItemInt(HWND dialog, int id, uint32_t value, bool isSigned);
uint32_t GetDlgItemInt(HWND dialog, int id, bool* ok, bool isSigned);
bool CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
bool CheckRadioButton(HWND dialog, int first, int last, int check);
// The help context id a template gave a control (0: none).
uint32_t GetWindowContextHelpId(HWND control);

namespace core {
void RegisterDialogClass();
void ForgetDialogs();
}  // namespace core

}  // namespace ui
