// Control helpers: combo boxes, the wait cursor and the wait dialog with
// its Stop button, brushes and bitmaps, transparent bitmaps and the
// clipboard.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Types.h"

namespace Dialog {
struct DialogBox;
}

namespace ControlHelpers {

void Init();
// Shows the cursor again when it was hidden (module end).
void Terminate();

void ClearCombo(ui::HWND combo);
void AddComboString(ui::HWND combo, std::string_view text);
int ComboCount(ui::HWND combo);  // 0 on error
bool GetComboSelection(ui::HWND combo, int& index);
// CB_SETCURSEL; the item before when that fails and index > 0.
void SetComboSelection(ui::HWND combo, int index);
// Empty text selects item 0; an exact match is selected, else the first
// item the text begins.
void SelectComboString(ui::HWND combo, std::string_view text);
// Empty when the item has none; cut at size - 1 characters.
void GetComboString(ui::HWND combo, int index, std::string& text, size_t size = 256);

// Tab controls (TabControl.h, registered by Init): the current tab (-1
// when there is none); making index current without notifying anyone (the
// previous one, -1 when index has no tab); the display area of a window
// rectangle, or with larger the window rectangle of a display area.
int CurrentTab(ui::HWND tab);
int SetCurrentTab(ui::HWND tab, int index);
void AdjustTabRect(ui::HWND tab, bool larger, ui::RECT& rect);

// The hourglass (unless suppressed); the cursor it replaced.
ui::HCURSOR WaitCursor();
void RestoreCursor(ui::HCURSOR previous);
void SuppressWaitCursor(bool suppress);
void GetCursorPos(ui::POINT& point);
void HideCursor(bool hide);

// The wait dialog: a modeless dialog of the template whose item 3 is its
// Stop button. Open ends a previous one, shows the new one without Close
// and disables the owner (the main window when 0); a press of Stop sets
// the stop flag, which the program polls while it works.
Dialog::DialogBox* OpenWaitDialog(Dialog::DialogBox*& previous, ui::HWND owner, std::string_view templateName);
bool StopRequested();
// Clears the stop flag, turns Stop into Close and waits until it is
// pressed (or every dialog is being closed, or the program is asked to
// end); ends the dialog and gives the owner back its enabled state and the
// focus. Without a display nobody could press it: it closes at once.
void CloseWaitDialog(Dialog::DialogBox*& dialog, ui::HWND owner);

ui::HBRUSH CreateSolidBrush(uint8_t r, uint8_t g, uint8_t b);
ui::HBRUSH BlackBrush();
// The brush of a system colour (index + 1 as a class background).
ui::HBRUSH ColorBrush(int index);
ui::HBITMAP LoadBitmap(std::string_view name);
void DeleteObject(ui::HGDIOBJ object);
void FreeObject(ui::HGDIOBJ& object);  // deletes and clears
// The bitmap at (x, y) with the pixels of the transparent colour left out.
void DrawTransparentBitmap(ui::HDC dc, ui::HBITMAP bitmap, int32_t x, int32_t y, ui::COLORREF transparent);

// Clipboard of texts (owner: the main window).
bool OpenClipboard();
void CloseClipboard();
void EmptyClipboard();
bool SetClipboardData(std::string_view text);
bool GetClipboardData(std::string& text);
bool ClipboardHasFormat(uint32_t format);

}  // namespace ControlHelpers
