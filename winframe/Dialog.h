// Dialogs from resource templates with handler tables, run modally,
// modelessly or as pages of a property sheet; the one dialog procedure
// DialogManager that serves them all; the list of open dialogs; and the
// one-call drawing wrappers the programs' dialogs use.
//
// Lifetime: Dialog::End ends a dialog at once (its window for a modeless
// one, its loop for a modal one) and takes it off the open list, but the
// record is freed only when no dispatch of it is on the stack and, for a
// modal dialog, when Execute has returned: a handler may end its own
// dialog, or all of them, and nothing it returns to touches freed storage.
// An ended record serves nothing more.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Types.h"

struct TextRec;
struct ProgressBarRecord;

namespace button {
struct BitmapButton;
}

namespace Dialog {

using ui::HWND;
using ui::LPARAM;
using ui::LRESULT;
using ui::UINT;
using ui::WPARAM;

inline constexpr int kModal = 0;
inline constexpr int kModeless = 1;
inline constexpr int kPage = 2;

struct DialogBox;

// Message handlers by kind.
using SimpleProc = std::function<void()>;                                               // 1
using DialogProc = std::function<void(DialogBox&)>;                                     // 2
using BoolProc = std::function<bool(DialogBox&)>;                                       // 3
using ParamsProc = std::function<bool(DialogBox&, WPARAM, LPARAM)>;                     // 4
using LParamProc = std::function<void(LPARAM)>;                                         // 5
using CharToItemProc = std::function<bool(DialogBox&, uint16_t key, LPARAM list)>;      // 6
using PageNotifyProc = DialogProc;                                                       // 7
using ResultProc = std::function<void(DialogBox&, WPARAM, LPARAM, LRESULT& result)>;    // 9
using MessageProc =
    std::variant<SimpleProc, DialogProc, BoolProc, ParamsProc, LParamProc, CharToItemProc, ResultProc>;

struct MessageNode {
  UINT message = 0;  // the notification code for kind 7
  int kind = 0;
  MessageProc proc;
};

struct CommandNode {
  int id = 0;
  int kind = 0;
  std::variant<SimpleProc, DialogProc, BoolProc> proc;  // kinds 1, 2, 3
  uint16_t code = 0;  // notification code; 0: any
};

using DefaultCommand = std::function<bool(DialogBox&, WPARAM, LPARAM)>;

struct DialogBox {
  std::string templateName;  // 40 characters
  int placement = 0;         // 0 none, 1..10 (see Place)
  int kind = kModal;
  bool help = true;
  bool closeAllowed = true;
  void* data[5] = {};
  DialogBox* ownerDialog = nullptr;
  HWND window = 0;
  HWND owner = 0;
  std::vector<button::BitmapButton*> subclassedItems;
  std::deque<MessageNode> messageHandlers;
  std::deque<CommandNode> commandHandlers;
  DefaultCommand defaultCommand;

  // Bookkeeping of the deferred disposal (see the top of this file).
  uint32_t id = 0;  // what the window's user word holds: slot and generation
  int busy = 0;     // dispatches of this record on the stack
  bool executing = false;
  bool ended = false;
  bool endedOk = false;
  bool inList = false;
};

void Init();
// Closes every dialog (program end).
void Terminate();

bool Create(DialogBox*& dialog, HWND owner, std::string_view templateName);
bool CreateModeless(DialogBox*& dialog, HWND owner, std::string_view templateName);
bool Execute(DialogBox* dialog);
inline bool Open(DialogBox* dialog) { return Execute(dialog); }
void End(DialogBox*& dialog, bool ok);
void Dispose(DialogBox*& dialog, bool ok);
void CloseAll();
// CloseAll has run: new dialogs are refused.
bool Closing();
// Whether a dialog is still open: a module keeps its dialog's record only
// while the framework lists it (the user may have closed it). nullptr:
// false.
bool IsOpen(const DialogBox* dialog);
// Takes a module's modeless dialog: clears the module's variable and returns
// the dialog while it is open, else nullptr.
DialogBox* TakeOpen(DialogBox*& dialog);
void DisableClose(DialogBox* dialog);
// Handles every waiting message, the dialog's keys first; a WM_QUIT met
// on the way is posted again and ends the pump (false then).
bool PumpMessages(DialogBox* dialog);
bool IsDialogMessage(ui::MSG& msg, HWND window);

void OnMessageSimple(DialogBox& dialog, UINT message, SimpleProc proc);
void OnMessage(DialogBox& dialog, UINT message, DialogProc proc);
void OnMessageBool(DialogBox& dialog, UINT message, BoolProc proc);
void OnMessageParams(DialogBox& dialog, UINT message, ParamsProc proc);
void OnMessageLParam(DialogBox& dialog, UINT message, LParamProc proc);
void OnMessageResult(DialogBox& dialog, UINT message, ResultProc proc);
void OnCharToItem(DialogBox& dialog, CharToItemProc proc);
void OnPageNotify(DialogBox& dialog, int32_t code, PageNotifyProc proc);
void OnCommandSimple(DialogBox& dialog, int id, SimpleProc proc);
void OnCommand(DialogBox& dialog, int id, DialogProc proc);
void OnCommandBool(DialogBox& dialog, int id, BoolProc proc);
// A command handler for one notification code of the control (the high
// word of WM_COMMAND's wParam), not a WM_NOTIFY handler.
void OnNotify(DialogBox& dialog, int id, uint16_t code, BoolProc proc);

// A link label for the control: a click opens target (empty: the label's
// own text) with the shell.
void AddLink(DialogBox& dialog, int item, std::string_view target);

HWND GetItem(DialogBox& dialog, int id);
inline HWND GetItemHandle(DialogBox& dialog, int id) { return GetItem(dialog, id); }
void SetItemText(DialogBox& dialog, int id, std::string_view text);
void SetItemInt(DialogBox& dialog, int id, uint32_t value);
// At most size - 1 characters.
void GetItemText(DialogBox& dialog, int id, std::string& text, size_t size = 256);
void SetItemTextObject(DialogBox& dialog, int id, const TextRec* text);
void Focus(DialogBox& dialog, int id);
void ShowItem(DialogBox& dialog, int id, bool show);
void EnableItem(DialogBox& dialog, int id, bool enable);
void SetCheck(DialogBox& dialog, int id, bool check);
bool IsChecked(DialogBox& dialog, int id);
void CheckRadio(DialogBox& dialog, int first, int last, int checked);
void FindChecked(DialogBox& dialog, int first, int last, int& id);
void SetTitle(DialogBox& dialog, std::string_view text);
// A progress bar record (ProgressBar) for the dialog's control id.
ProgressBarRecord* GetProgressBar(DialogBox& dialog, int id);
void SetData(DialogBox& dialog, int index, void* value);
void GetData(DialogBox& dialog, int index, void*& value);
HWND Window(const DialogBox& dialog);
// Sends WM_USER + 1 (which makes the button value the default one unless
// a handler takes it).
void PostUser(DialogBox& dialog, WPARAM value);
void SetPosition(DialogBox& dialog, int32_t x, int32_t y);
void GetPosition(DialogBox& dialog, int32_t& x, int32_t& y);
// The selected entry of a list box of folder entries, where a folder is
// shown as "[name]" and a file by its name: path becomes the folder's
// name followed by "/" (true), or the file's name (false); empty and false
// without a selection. At most size - 1 characters.
bool SelectDirectoryItem(DialogBox& dialog, std::string& path, int listBox, size_t size = 260);
// Replaces the dialog's control texts from the text table (language keys
// dialogId .. dialogId + 999; item 0 is the caption).
void TranslateDialog(uint32_t dialogId, DialogBox& dialog);

// The dialog procedure of every dialog.
intptr_t DialogManager(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// The page variant (property sheets).
intptr_t PageManager(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool DispatchCommand(DialogBox& dialog, WPARAM wParam, LPARAM lParam);
bool DispatchMessage(DialogBox& dialog, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
void Place(DialogBox& dialog);
void SubclassItems(DialogBox& dialog);
void RestoreItems(DialogBox& dialog);
// The open dialogs, oldest first (tests and termination).
const std::vector<DialogBox*>& OpenDialogs();
DialogBox* FromWindow(HWND window);

// One-call drawing wrappers.
ui::HDC GetDC(HWND window);
void ReleaseDC(HWND window, ui::HDC dc);
int GetDeviceCaps(ui::HDC dc, int index);
// System cursors by index: 1 arrow, 2 I-beam, 3 wait, 4 cross, 5 up
// arrow, 6 size, 7 icon, 8..11 the sizing cursors, 12 size all, 13 no,
// 14 starting, 15 help, 16 hand; 0 for another index.
ui::HCURSOR LoadCursor(int index);
bool BeginPaint(HWND window, ui::PAINTSTRUCT& paint);
void EndPaint(HWND window, const ui::PAINTSTRUCT& paint);
void FillRect(ui::HDC dc, const ui::RECT& rect, ui::HBRUSH brush);
ui::HDC CreateCompatibleDC(ui::HDC dc);
void DeleteDC(ui::HDC dc);
bool CreateCompatibleBitmap(ui::HDC dc, int32_t width, int32_t height, ui::HBITMAP& bitmap);
int SetMapMode(ui::HDC dc, int mode);
int GetMapMode(ui::HDC dc);
ui::HGDIOBJ SelectObject(ui::HDC dc, ui::HGDIOBJ object);
void MoveTo(ui::HDC dc, int32_t x, int32_t y);
void LineTo(ui::HDC dc, int32_t x, int32_t y);
void BitBlt(ui::HDC dest, int32_t x, int32_t y, int32_t width, int32_t height, ui::HDC source, int32_t sx,
            int32_t sy, uint32_t rop);
// Both 0 when it fails.
void TextExtent(ui::HDC dc, std::string_view text, int32_t& height, int32_t& width);
void Rectangle(ui::HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom);
void TextOut(ui::HDC dc, int32_t x, int32_t y, std::string_view text);
void DPtoLP(ui::HDC dc, ui::POINT points[2]);

}  // namespace Dialog
