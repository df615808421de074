// Dialogs from templates, the dialog class, the modal loop and the dialog
// keys.
#include "platform/ui/core/Dialogs.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "platform/NameFold.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/CoreInt.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Headless.h"
#include "platform/ui/core/Menu.h"

namespace ui {
namespace core {
namespace {

// Builds dialogs from templates, runs modal ones in a message loop of their own, and turns keys
// into focus moves and commands. MakeDialog creates the window and its controls, then sends
// WM_INITDIALOG; DialogClassProc offers messages to the program's procedure first and falls back
// to DefDlgProc. Each open dialog has a record, shared through D(), that lives until WM_NCDESTROY.
// EndDialog only marks a modal dialog's record; the loop in DialogBoxIndirectParam sees the mark,
// enables the owner and destroys the window. Keyboard handling depends on the message loop passing
// its messages to IsDialogMessage.
struct DialogRec {
  bool modal = false;
  // Set by EndDialog for a modal dialog. The window stays alive until the modal loop has read the
  // result.
  bool ended = false;
  intptr_t result = 0;
  // Id of the default button, 0 for none. Return falls back to IDOK when it is 0.
  int defId = 0;
  int32_t fontSize = 8;
  // Made by MakeDialog and owned by this record; the controls only borrow it. It is deleted at
  // WM_NCDESTROY.
  HFONT font = 0;
};

struct Dialogs {
  std::map<std::pair<HINSTANCE, std::string>, DialogTemplate> templates;
  std::unordered_map<HWND, DialogRec> open;
  // Keyed by the control, not the dialog; controls whose template gives help id 0 have no entry.
  std::unordered_map<HWND, uint32_t> helpIds;
};

Dialogs& D() {
  // Lives for the process: templates as loaded, open dialogs until they close; ForgetDialogs (Reset) empties it.
  static Dialogs dialogs;
  return dialogs;
}

// Null once the dialog has passed WM_NCDESTROY, so look the record up again after anything that
// can run program code. Opening another dialog does not move existing records, because
// unordered_map keeps its elements in place.
DialogRec* RecOf(HWND dialog) {
  auto found = D().open.find(dialog);
  return found == D().open.end() ? nullptr : &found->second;
}

// The product is taken in 64 bits so it cannot overflow. The sign is handled apart because integer
// division truncates toward zero: 1 * 6 / 4 gives (6 + 2) / 4 = 2, and -1 gives -((6 + 2) / 4) =
// -2.
int32_t Scale(int32_t v, int32_t base, int32_t divisor) {
  // Rounded to nearest, halves away from zero, as the system rounds.
  int64_t p = static_cast<int64_t>(v) * base;
  return static_cast<int32_t>(p >= 0 ? (p + divisor / 2) / divisor : -((-p + divisor / 2) / divisor));
}

uint32_t StyleOf(HWND w) { return static_cast<uint32_t>(GetWindowLong(w, GWL_STYLE)); }

// A control the keys may go to: its own visible style (the dialog itself
// may not be shown yet) and enabled.
bool Usable(HWND w) { return (StyleOf(w) & WS_VISIBLE) != 0 && IsWindowEnabled(w); }

// Returns a list of its own, so callers can send messages that create or destroy controls while
// they walk it.
std::vector<HWND> Children(HWND dialog) {
  std::vector<HWND> out;
  EnumChildWindows(dialog, [&](HWND c) {
    out.push_back(c);
    return true;
  });
  return out;
}

// The control sees the message being handled, if there is one, and may answer differently for each
// key. The pointer is good only during the send. No control answers 0, which means no special
// wishes.
LRESULT DlgCode(HWND control, const MSG* msg) {
  return control == 0 ? 0
                      : SendMessage(control, WM_GETDLGCODE, msg != nullptr ? msg->wParam : 0,
                                    reinterpret_cast<LPARAM>(msg));
}

// The dialog itself counts as inside. The handle is compared before the style is tested, since the
// dialog is usually not a WS_CHILD window; a different window without that style ends the climb,
// so a popup opened from the dialog is outside.
bool IsInsideDialog(HWND dialog, HWND window) {
  for (HWND w = window; w != 0; w = GetParent(w)) {
    if (w == dialog) return true;
    if ((StyleOf(w) & WS_CHILD) == 0) return false;
  }
  return false;
}

// The direct child of the dialog that holds window (controls may have
// children of their own).
HWND ControlOf(HWND dialog, HWND window) {
  HWND w = window;
  while (w != 0 && GetParent(w) != dialog) {
    if ((StyleOf(w) & WS_CHILD) == 0) return 0;
    w = GetParent(w);
  }
  return w;
}

void FocusControl(HWND control) {
  SetFocus(control);
  // Tabbing into a text field selects its whole text (0 to -1), so typing replaces it.
  if (DlgCode(control, nullptr) & DLGC_HASSETSEL) SendMessage(control, EM_SETSEL, 0, -1);
}

// The character after an unpaired '&' in text, folded; 0 when none.
char Mnemonic(std::string_view text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    // A doubled '&' is a literal one and both are skipped: "Save && E&xit" yields the folded 'x',
    // not a space or '&'.
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return platform::FoldNameByte(text[i + 1]);
  }
  return 0;
}

bool ActivateMnemonic(HWND dialog, char c) {
  char wanted = platform::FoldNameByte(c);
  // Mnemonic answers 0 for a text without one, so a wanted 0 would match such controls.
  if (wanted == 0) return false;
  HWND focus = ControlOf(dialog, GetFocus());
  std::vector<HWND> all = Children(dialog);
  size_t start = 0;
  if (auto at = std::find(all.begin(), all.end(), focus); at != all.end()) {
    // The search begins after the focused control and reaches that one last, so pressing a letter
    // shared by several controls steps through them. Without a focused control it begins at the
    // first.
    start = static_cast<size_t>(at - all.begin()) + 1;
  }
  for (size_t k = 0; k < all.size(); ++k) {
    HWND c2 = all[(start + k) % all.size()];
    if (!Usable(c2) || Mnemonic(GetWindowText(c2)) != wanted) continue;
    LRESULT code = DlgCode(c2, nullptr);
    bool groupBox = (code & DLGC_STATIC) && GetClassName(c2) == kButtonClass;
    if ((code & DLGC_STATIC) || groupBox) {
      // A label names the control after it.
      HWND next = GetNextDlgTabItem(dialog, c2, false);
      if (next != 0) FocusControl(next);
      return true;
    }
    if (code & DLGC_BUTTON) {
      SetFocus(c2);
      SendMessage(c2, BM_CLICK, 0, 0);
      return true;
    }
    FocusControl(c2);
    return true;
  }
  return false;
}

void ClickCommand(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  // A disabled button blocks its command even from the keyboard. A missing control does not:
  // Escape still sends IDCANCEL to a dialog without a Cancel button, with lParam 0.
  if (control != 0 && !IsWindowEnabled(control)) return;
  SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(id), BN_CLICKED), static_cast<LPARAM>(control));
}

LRESULT DialogClassProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // WM_CREATE arrives before MakeDialog has stored the dialog procedure, so there is nobody to ask
  // yet.
  if (m == WM_CREATE) return 0;
  auto proc = reinterpret_cast<DLGPROC>(GetWindowLong(h, DWL_DLGPROC));
  intptr_t r = proc != nullptr ? proc(h, m, w, l) : 0;
  if (m == WM_NCDESTROY) {
    if (DialogRec* rec = RecOf(h); rec != nullptr && rec->font != 0) DeleteObject(rec->font);
    // From here RecOf answers null, which a modal loop also takes as the end of the dialog.
    D().open.erase(h);
    for (HWND c : Children(h)) D().helpIds.erase(c);
    return 0;
  }
  // For these messages the procedure's return value is the answer itself, not a "handled" flag;
  // MakeDialog reads the one of WM_INITDIALOG to decide about the focus.
  if (m == WM_INITDIALOG || m == WM_CTLCOLORSTATIC) return r;
  // 0 means the procedure did not handle the key; -1 asks the list box for its default action.
  if (m == WM_CHARTOITEM) return r == 0 ? -1 : r;
  // Nonzero means handled, with the real result left in DWL_MSGRESULT. The procedure may have
  // destroyed the dialog, so the window is checked before its words are read.
  if (r != 0) return Find(h) == nullptr ? 0 : GetWindowLong(h, DWL_MSGRESULT);
  if (Find(h) == nullptr) return 0;
  return DefDlgProc(h, m, w, l);
}

// Stands in for the user when no display is attached: first a scripted answer, then Cancel, then a
// forced end. Each step runs only if the dialog is still open, and messages are pumped in between
// so that posted work can close it. Without the last step a dialog that refuses Cancel would wait
// forever.
void HeadlessAnswer(HWND dialog) {
  std::string caption = GetWindowText(dialog);
  auto open = [&] {
    DialogRec* rec = RecOf(dialog);
    return rec != nullptr && !rec->ended && IsWindow(dialog);
  };
  PumpMessages();
  DialogAnswer answer;
  if (open() && TakeDialogAnswer(answer)) {
    HeadlessLog("dialog \"" + caption + "\": scripted answer");
    answer(dialog);
    PumpMessages();
  }
  if (open()) {
    HeadlessLog("dialog \"" + caption + "\": answered Cancel");
    ClickCommand(dialog, IDCANCEL);
    PumpMessages();
  }
  if (open()) EndDialog(dialog, IDCANCEL);  // it refused Cancel: nobody else could end it
}

}  // namespace

void RegisterDialogClass() {
  WindowClass c;
  c.className = kDialogClass;
  c.proc = DialogClassProc;
  // Three window words of 4 bytes each, among them DWL_MSGRESULT and DWL_DLGPROC.
  c.windowExtra = 12;
  c.style = CS_DBLCLKS;
  RegisterClass(c);
}

void ForgetDialogs() {
  D().templates.clear();
  D().open.clear();
  D().helpIds.clear();
}

}  // namespace core

using namespace core;

void AddDialogResource(HINSTANCE instance, std::string_view name, DialogTemplate dialog) {
  // Names are folded here and in FindDialogResource, so lookup ignores case. Adding the same name
  // again for an instance replaces the template.
  D().templates[{instance, Fold(name)}] = std::move(dialog);
}

bool FindDialogResource(HINSTANCE instance, std::string_view name, DialogTemplate& dialog) {
  auto found = D().templates.find({instance, Fold(name)});
  if (found == D().templates.end()) return false;
  dialog = found->second;
  return true;
}

// Both units round to nearest. Size 8 gives (8 * 13 + 4) / 8 = 13 high and (6 * 13 + 6) / 13 = 6
// wide; size 10 gives 16 and 7. Sizes below 1 count as 1.
int32_t DialogBaseUnitY(int32_t fontSize) { return (std::max(fontSize, 1) * 13 + 4) / 8; }
int32_t DialogBaseUnitX(int32_t fontSize) { return (6 * DialogBaseUnitY(fontSize) + 6) / 13; }

bool MapDialogRect(HWND dialog, RECT& rect) {
  DialogRec* rec = RecOf(dialog);
  if (rec == nullptr) return false;
  int32_t bx = DialogBaseUnitX(rec->fontSize);
  int32_t by = DialogBaseUnitY(rec->fontSize);
  // Horizontal units are quarters of the base width and vertical ones eighths of the base height.
  // With font size 8, 50 units across become 75 pixels and 14 down become 23.
  rect.left = Scale(rect.left, bx, 4);
  rect.right = Scale(rect.right, bx, 4);
  rect.top = Scale(rect.top, by, 8);
  rect.bottom = Scale(rect.bottom, by, 8);
  return true;
}

namespace {

HWND MakeDialog(const DialogTemplate& t, HWND owner, DLGPROC proc, LPARAM param, bool modal) {
  int32_t bx = DialogBaseUnitX(t.fontSize);
  int32_t by = DialogBaseUnitY(t.fontSize);
  // A template with WS_CHILD makes a dialog inside its owner (the pages of
  // a property sheet); any other a window of its own.
  bool child = (t.style & WS_CHILD) != 0 && owner != 0;
  // WS_VISIBLE is removed in both cases so that the dialog stays hidden while it is filled; the
  // callers show it after WM_INITDIALOG.
  uint32_t style = child ? (t.style & ~(WS_VISIBLE | WS_POPUP | WS_CAPTION)) | WS_CHILD
                         : (t.style & ~(WS_VISIBLE | WS_CHILD)) | WS_POPUP | WS_CAPTION | WS_BORDER;
  RECT r{0, 0, Scale(t.cx, bx, 4), Scale(t.cy, by, 8)};
  // The template gives the client size, so the frame and caption are added around it. A child
  // dialog has no caption and keeps the size as it is.
  if (!child) AdjustWindowRect(r, style, false);
  int32_t x = Scale(t.x, bx, 4);
  int32_t y = Scale(t.y, by, 8);
  RECT ownerRect;
  // Template positions of a separate window are relative to the owner's corner, while CreateWindow
  // wants screen coordinates.
  if (!child && owner != 0 && GetWindowRect(owner, ownerRect)) {
    x += ownerRect.left;
    y += ownerRect.top;
  }
  HWND dialog = CreateWindow(kDialogClass, t.caption, style, x, y, r.right - r.left, r.bottom - r.top, owner, 0,
                             ResourceInstance(), nullptr);
  if (dialog == 0) return 0;
  DialogRec& rec = D().open[dialog];
  rec.modal = modal;
  rec.fontSize = t.fontSize;
  LOGFONT lf;
  lf.lfHeight = by;
  lf.lfFaceName = t.fontFace;
  rec.font = CreateFontIndirect(lf);
  // Copied because the messages below run program code that may destroy the dialog and its record
  // with it.
  HFONT font = rec.font;
  // Stored only after CreateWindow, so the program's procedure misses the creation messages;
  // WM_SETFONT is the first one sent to it here.
  SetWindowLong(dialog, DWL_DLGPROC, reinterpret_cast<intptr_t>(proc));
  SendMessage(dialog, WM_SETFONT, font, 0);
  int defId = 0;
  for (const DialogItemTemplate& item : t.items) {
    // Creating the previous control or setting its font may have led the procedure to destroy the
    // dialog.
    if (!IsWindow(dialog)) return 0;
    uint32_t itemStyle = item.style | WS_CHILD;
    HWND control = CreateWindow(item.className, item.text, itemStyle, Scale(item.x, bx, 4), Scale(item.y, by, 8),
                                Scale(item.cx, bx, 4), Scale(item.cy, by, 8), dialog,
                                static_cast<uintptr_t>(item.id), ResourceInstance(), nullptr);
    // One control that cannot be made fails the whole dialog; destroying it also frees its record
    // and font.
    if (control == 0) {
      DestroyWindow(dialog);
      return 0;
    }
    if (item.helpId != 0) D().helpIds[control] = item.helpId;
    SendMessage(control, WM_SETFONT, font, 0);
    // The first default push button of the template wins; later ones do not change the id.
    if (defId == 0 && Fold(item.className) == Fold(kButtonClass) && (itemStyle & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      defId = item.id;
    }
  }
  if (DialogRec* again = RecOf(dialog)) again->defId = defId;
  HWND first = GetNextDlgTabItem(dialog, 0, false);
  LRESULT focus = SendMessage(dialog, WM_INITDIALOG, first, param);
  if (!IsWindow(dialog)) return 0;
  if (focus != 0 && first != 0 && GetFocus() == 0) FocusControl(first);
  // A nonzero answer to WM_INITDIALOG asks for the default focus. A focus the procedure has
  // already put inside the dialog is left alone.
  if (focus != 0 && first != 0 && !IsInsideDialog(dialog, GetFocus())) FocusControl(first);
  return dialog;
}

}  // namespace

HWND CreateDialogIndirectParam(const DialogTemplate& dialog, HWND owner, DLGPROC proc, LPARAM param) {
  HWND d = MakeDialog(dialog, owner, proc, param, false);
  if (d != 0 && (dialog.style & WS_VISIBLE)) ShowWindow(d, SW_SHOW);
  return d;
}

HWND CreateDialogParam(HINSTANCE instance, std::string_view name, HWND owner, DLGPROC proc, LPARAM param) {
  DialogTemplate t;
  if (!FindDialogResource(instance, name, t)) return 0;
  return CreateDialogIndirectParam(t, owner, proc, param);
}

intptr_t DialogBoxIndirectParam(const DialogTemplate& dialog, HWND owner, DLGPROC proc, LPARAM param) {
  // Remembered so that an owner that was already disabled, perhaps by another modal dialog, is not
  // enabled at the end.
  bool ownerWasEnabled = owner != 0 && IsWindowEnabled(owner);
  HWND d = MakeDialog(dialog, owner, proc, param, true);
  if (d == 0) return -1;
  auto ended = [d] {
    DialogRec* rec = RecOf(d);
    return rec == nullptr || rec->ended;
  };
  // Done only once the dialog exists, so a failed creation, which returns -1 above, leaves the
  // owner untouched.
  if (ownerWasEnabled) EnableWindow(owner, false);
  // WM_INITDIALOG may already have called EndDialog, and then the dialog is never shown. Otherwise
  // it is shown whether or not the template has WS_VISIBLE.
  if (!ended()) ShowWindow(d, SW_SHOW);
  if (!ended() && AttachedDisplay() == nullptr) HeadlessAnswer(d);
  MSG msg;
  bool quit = false;
  while (!ended()) {
    if (!GetMessage(msg, 0)) {
      // The program is asked to end: the dialog ends with Cancel and the
      // loop outside sees the quit too.
      PostQuitMessage(static_cast<int>(msg.wParam));
      quit = true;
      break;
    }
    if (!IsDialogMessage(d, msg)) {
      TranslateMessage(msg);
      DispatchMessage(msg);
    }
  }
  DialogRec* rec = RecOf(d);
  // Read before DestroyWindow, which erases the record. A dialog destroyed without EndDialog has
  // no record left and counts as cancelled.
  intptr_t result = quit || rec == nullptr ? IDCANCEL : rec->result;
  // The owner comes back before the dialog goes, so it is the one activated.
  if (ownerWasEnabled && IsWindow(owner)) EnableWindow(owner, true);
  if (IsWindow(d)) DestroyWindow(d);
  return result;
}

intptr_t DialogBoxParam(HINSTANCE instance, std::string_view name, HWND owner, DLGPROC proc, LPARAM param) {
  DialogTemplate t;
  if (!FindDialogResource(instance, name, t)) return -1;
  return DialogBoxIndirectParam(t, owner, proc, param);
}

bool EndDialog(HWND dialog, intptr_t result) {
  DialogRec* rec = RecOf(dialog);
  if (rec == nullptr) return false;
  if (!rec->modal) return DestroyWindow(dialog);  // a modeless dialog ends for good
  // Only marked, since the caller is usually the dialog's own procedure; the modal loop destroys
  // the window after that returns.
  rec->ended = true;
  rec->result = result;
  return true;
}

bool IsModalDialog(HWND dialog) {
  DialogRec* rec = RecOf(dialog);
  return rec != nullptr && rec->modal;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, bool previous) {
  std::vector<HWND> all = Children(dialog);
  std::vector<HWND> stops;
  for (HWND c : all)
    if ((StyleOf(c) & WS_TABSTOP) && Usable(c)) stops.push_back(c);
  if (stops.empty()) return 0;
  HWND from = ControlOf(dialog, control);
  auto at = std::find(all.begin(), all.end(), from);
  // With no starting control the walk enters at the first stop, or at the last when going
  // backwards.
  if (from == 0 || at == all.end()) return previous ? stops.back() : stops.front();
  size_t index = static_cast<size_t>(at - all.begin());
  size_t n = all.size();
  for (size_t k = 1; k <= n; ++k) {
    // Walks all controls, not just the stops, because the start may be a label without WS_TABSTOP.
    // Adding n keeps the unsigned index from going below zero: of 5 controls, backwards from 0 is
    // (0 + 5 - 1) % 5 = 4.
    HWND c = all[previous ? (index + n - k) % n : (index + k) % n];
    if ((StyleOf(c) & WS_TABSTOP) && Usable(c)) return c;
  }
  return from;
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, bool previous) {
  std::vector<HWND> all = Children(dialog);
  HWND from = ControlOf(dialog, control);
  auto at = std::find(all.begin(), all.end(), from);
  if (at == all.end()) return 0;
  auto first = at;
  while (first != all.begin() && (StyleOf(*first) & WS_GROUP) == 0) --first;
  auto last = at + 1;
  while (last != all.end() && (StyleOf(*last) & WS_GROUP) == 0) ++last;
  // A group runs from a control with WS_GROUP up to, but not including, the next one. For A
  // (group), B, C, D (group), the group of C is A, B, C, so forward from C wraps to A. WS_TABSTOP
  // plays no part here.
  std::vector<HWND> group(first, last);
  size_t index = static_cast<size_t>(std::find(group.begin(), group.end(), from) - group.begin());
  size_t n = group.size();
  for (size_t k = 1; k <= n; ++k) {
    HWND c = group[previous ? (index + n - k) % n : (index + k) % n];
    if (Usable(c)) return c;
  }
  return from;
}

// True means the message has been dealt with, dispatched if need be, so the caller must not
// dispatch it again. False is for messages of windows outside the dialog.
bool IsDialogMessage(HWND dialog, const MSG& msg) {
  if (!IsWindow(dialog) || msg.hwnd == 0 || !IsInsideDialog(dialog, msg.hwnd)) return false;
  HWND focus = GetFocus();
  if (!IsInsideDialog(dialog, focus)) focus = 0;
  LRESULT code = DlgCode(focus, &msg);
  auto dispatch = [&] {
    TranslateMessage(msg);
    DispatchMessage(msg);
    return true;
  };
  switch (msg.message) {
    case WM_KEYDOWN: {
      if (code & DLGC_WANTALLKEYS) return dispatch();
      switch (static_cast<int>(msg.wParam)) {
        case VK_TAB: {
          if (code & DLGC_WANTTAB) return dispatch();
          HWND next = GetNextDlgTabItem(dialog, focus, KeyDown(VK_SHIFT));
          if (next != 0) FocusControl(next);
          return true;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) return dispatch();
          bool back = msg.wParam == static_cast<WPARAM>(VK_LEFT) || msg.wParam == static_cast<WPARAM>(VK_UP);
          HWND next = focus == 0 ? 0 : GetNextDlgGroupItem(dialog, focus, back);
          if (next != 0 && next != focus) {
            SetFocus(next);
            LRESULT nextCode = DlgCode(next, nullptr);
            // Moving by arrows onto an automatic radio button also checks it, through the same
            // click message a mnemonic sends.
            if ((nextCode & DLGC_RADIOBUTTON) && (StyleOf(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON) {
              SendMessage(next, BM_CLICK, 0, 0);
            }
          }
          return true;
        }
        case VK_RETURN: {
          int id = IDOK;
          // A focused push button takes Return itself, default or not. Otherwise the dialog is
          // asked for its default id, and IDOK remains if it names none.
          if (focus != 0 && (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
            id = GetDlgCtrlID(focus);
          } else {
            auto def = static_cast<uintptr_t>(SendMessage(dialog, DM_GETDEFID, 0, 0));
            if (HIWORD(def) == DC_HASDEFID) id = LOWORD(def);
          }
          ClickCommand(dialog, id);
          return true;
        }
        case VK_ESCAPE:
          ClickCommand(dialog, IDCANCEL);
          return true;
        case VK_F1: {
          // Help on the control with the focus (its context id from the template).
          HELPINFO info;
          info.hItemHandle = focus != 0 ? focus : dialog;
          info.iCtrlId = focus != 0 ? GetDlgCtrlID(focus) : 0;
          info.dwContextId = GetWindowContextHelpId(focus);
          GetCursorPos(info.MousePos);
          SendMessage(dialog, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
          return true;
        }
        default:
          return dispatch();
      }
    }
    case WM_CHAR: {
      auto c = static_cast<char>(msg.wParam);
      if (code & DLGC_WANTALLKEYS) return dispatch();
      if (c == '\t' || c == '\r' || c == 0x1B) return true;  // their keys did the work
      // Controls that take characters, such as text fields, get plain letters as typing; mnemonics
      // reach past them only through WM_SYSCHAR.
      if (code & DLGC_WANTCHARS) return dispatch();
      if (ActivateMnemonic(dialog, c)) return true;
      return dispatch();
    }
    case WM_SYSCHAR:
      if (ActivateMnemonic(dialog, static_cast<char>(msg.wParam))) return true;
      return dispatch();
    default:
      return dispatch();
  }
}

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  DialogRec* rec = RecOf(dialog);
  switch (message) {
    case DM_GETDEFID:
      if (rec == nullptr || rec->defId == 0) return 0;
      // The id goes in the low word and DC_HASDEFID in the high one, which lets the Return
      // handling tell a real id from the plain 0 for none.
      return static_cast<LRESULT>(MAKELONG(static_cast<uint16_t>(rec->defId), DC_HASDEFID));
    case DM_SETDEFID: {
      if (rec == nullptr) return 0;
      int old = rec->defId;
      rec->defId = static_cast<int>(wParam);
      HWND was = old != 0 ? GetDlgItem(dialog, old) : 0;
      // Only a button that still has the default style is turned back, so one whose type was
      // changed meanwhile, say to owner-drawn, keeps it. The new button is tested likewise.
      if (was != 0 && (StyleOf(was) & BS_TYPEMASK) == BS_DEFPUSHBUTTON && GetClassName(was) == kButtonClass) {
        SendMessage(was, BM_SETSTYLE, BS_PUSHBUTTON, 1);
      }
      HWND now = GetDlgItem(dialog, static_cast<int>(wParam));
      if (now != 0 && (StyleOf(now) & BS_TYPEMASK) == BS_PUSHBUTTON && Fold(GetClassName(now)) == Fold(kButtonClass)) {
        SendMessage(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, 1);
      }
      return 1;
    }
    case WM_CLOSE:
      // Closing is sent as a Cancel command, so the dialog's procedure decides; the window is not
      // destroyed here.
      ClickCommand(dialog, IDCANCEL);
      return 0;
    case WM_GETFONT:
      return rec == nullptr ? 0 : static_cast<LRESULT>(rec->font);
    default:
      return DefWindowProc(dialog, message, wParam, lParam);
  }
}

int GetDlgCtrlID(HWND control) { return static_cast<int>(GetWindowLong(control, GWL_ID)); }

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessage(GetDlgItem(dialog, id), message, wParam, lParam);
}

bool SetDlgItemText(HWND dialog, int id, std::string_view text) {
  HWND c = GetDlgItem(dialog, id);
  if (c == 0) return false;
  // A string_view need not end in a zero, but WM_SETTEXT receives a plain C string.
  std::string copy(text);
  return SendMessage(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str())) != 0;
}

std::string GetDlgItemText(HWND dialog, int id) { return GetWindowText(GetDlgItem(dialog, id)); }

bool SetDlgItemInt(HWND dialog, int id, uint32_t value, bool isSigned) {
  // 0xFFFFFFFF is written as -1 when signed and as 4294967295 otherwise.
  std::string text = isSigned ? std::to_string(static_cast<int32_t>(value)) : std::to_string(value);
  return SetDlgItemText(dialog, id, text);
}

uint32_t GetDlgItemInt(HWND dialog, int id, bool* ok, bool isSigned) {
  std::string text = GetDlgItemText(dialog, id);
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (isSigned && i < text.size() && text[i] == '-') {
    negative = true;
    ++i;
  }
  uint64_t v = 0;
  size_t digits = 0;
  // Stops once v passes 32 bits, so the 64-bit value cannot overflow however long the text is;
  // such a v fails the range test below.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && v <= 0xFFFFFFFFull; ++i, ++digits) {
    v = v * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  while (i < text.size() && text[i] == ' ') ++i;
  // Needs at least one digit and nothing but spaces after the number. Signed values reach
  // 2147483647, or 2147483648 after a minus; "12a", an empty text and an unsigned "-5" all fail,
  // giving 0 with ok false.
  bool good = digits > 0 && i == text.size() && v <= (isSigned ? 0x80000000ull - (negative ? 0 : 1) : 0xFFFFFFFFull);
  if (ok != nullptr) *ok = good;
  if (!good) return 0;
  return negative ? static_cast<uint32_t>(-static_cast<int64_t>(v)) : static_cast<uint32_t>(v);
}

bool CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND c = GetDlgItem(dialog, id);
  if (c == 0) return false;
  SendMessage(c, BM_SETCHECK, check, 0);
  return true;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

bool CheckRadioButton(HWND dialog, int first, int last, int check) {
  for (HWND c : Children(dialog)) {
    int id = GetDlgCtrlID(c);
    // Both ends of the id range are included. A check id outside it leaves the whole range
    // unchecked.
    if (id >= first && id <= last) SendMessage(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return true;
}

uint32_t GetWindowContextHelpId(HWND control) {
  auto found = D().helpIds.find(control);
  return found == D().helpIds.end() ? 0 : found->second;
}

}  // namespace ui
