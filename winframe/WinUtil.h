// One-call wrappers of the window system, menus, and the toolbars and
// status bars of frames with their notifications.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Types.h"
#include "platform/ui/core/Window.h"

namespace AWindow {
struct WindowClassInfo;
}

namespace ui {
struct ChooserRequest;
}

namespace WinUtil {

// Module start: routes the frames' toolbar notifications and owner-drawn
// status parts here.
void Init();

// ---- menus ----
ui::HMENU GetMenu(ui::HWND window);
ui::HMENU GetSubMenu(ui::HMENU menu, int position);
ui::HMENU GetSystemMenu(ui::HWND window);
// Destroys a menu that is not 0 and clears the variable.
void DestroyMenu(ui::HMENU& menu);

// ---- toolbars and status bars ----
// The longest text of a toolbar's string resource.
inline constexpr size_t kToolbarStrings = 200;
ui::HWND CreateToolbar(ui::HWND parent, uint32_t style, uint32_t stringsId, const std::vector<ui::TBBUTTON>& buttons);
void InitToolButton(ui::TBBUTTON& button, int32_t bitmap, int32_t id, uint8_t state);
void InitToolSeparator(ui::TBBUTTON& button);
// kind 1 hot, 2 disabled, else normal; then the toolbar is sized again.
void SetToolbarImages(ui::HWND toolbar, int kind, ui::HIMAGELIST imageList);
int32_t ToolbarHeight(ui::HWND toolbar);
// A status bar (id 1) with parts ending at the right edges given.
ui::HWND CreateStatusBar(ui::HWND parent, const std::vector<int32_t>& parts);
// A frame's WM_NOTIFY: every notification from its toolbar is handled
// (TBN_DROPDOWN opens the drop-down); a tooltip request of any control is
// answered. True when handled.
bool HandleToolNotify(const ui::NMHDR& notification, ui::HWND toolbar);
void ToolTipText(ui::NMTTDISPINFO& toolTip);
// What an owner-drawn status part shows: the item data points at this.
struct StatusText {
  uint32_t word = 0;
  char text[81] = {};  // 80 characters and a terminating zero
};
// Draws an owner-drawn status part (the frame's WM_DRAWITEM).
void DrawStatusPart(const ui::DRAWITEMSTRUCT& drawItem, ui::HWND statusBar);

// ---- windows ----
ui::HWND CreateChild(std::string_view className, std::string_view text, uint32_t style, int32_t x, int32_t y,
                     int32_t width, int32_t height, ui::HWND parent, int id);
ui::HWND CreateWindow(std::string_view className, std::string_view title, uint32_t style, int32_t x, int32_t y,
                      int32_t width, int32_t height, ui::HWND parent);
ui::HWND WindowHandle(ui::HWND window);
void SetWindowText(ui::HWND window, std::string_view text);
void GetWindowText(ui::HWND window, std::string& text);
void ShowWindow(ui::HWND window, int command);
void EnableWindow(ui::HWND window, bool enable);
void UpdateWindow(ui::HWND window);
void InvalidateRect(ui::HWND window, const ui::RECT* rect, bool erase);
// WM_SETREDRAW; on also invalidates the whole client area.
void SetRedraw(ui::HWND window, bool on);
void MoveWindow(ui::HWND window, int32_t x, int32_t y, int32_t width, int32_t height);
void MoveWindowNoRepaint(ui::HWND window, int32_t x, int32_t y, int32_t width, int32_t height);
void MoveWindowPacked(ui::HWND window, int32_t x, int32_t y, uint32_t packedSize);
void ScrollWindow(ui::HWND window, int32_t dx, int32_t dy);
void GetWindowRect(ui::HWND window, ui::RECT& rect);
ui::RECT WindowRect(ui::HWND window);
void GetWindowPosition(ui::HWND window, int32_t& left, int32_t& top, int32_t& width, int32_t& height);
void GetClientRect(ui::HWND window, ui::RECT& rect);
bool IsIconic(ui::HWND window);
bool IsZoomed(ui::HWND window);
void SetFocus(ui::HWND window);
ui::HWND GetFocus();
void BringWindowToTop(ui::HWND window);
ui::HWND WindowFromPoint(ui::POINT point);
// Empty title: any.
bool FindWindow(std::string_view className, std::string_view title);
intptr_t GetWindowLong(ui::HWND window, int index);
intptr_t SetWindowLong(ui::HWND window, int index, intptr_t value);
ui::LRESULT DefWindowProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam);
bool RegisterClass(const AWindow::WindowClassInfo& info);
// CS_BYTEALIGNWINDOW | CS_DBLCLKS, arrow, system colour 5, no menu.
bool RegisterPopupClass(std::string_view name, ui::WNDPROC proc);
// The same with an I-beam cursor and the menu when one is named.
bool RegisterMenuClass(std::string_view name, std::string_view menu, ui::WNDPROC proc);
// Runs a chooser with the window (0: none) disabled meanwhile, as a modal
// dialog leaves its owner; a window disabled already stays so. Whether
// something was chosen.
bool RunChooser(ui::ChooserRequest& request, ui::HWND window);
ui::HICON LoadIcon(std::string_view name);
void SetTimer(ui::HWND window, uintptr_t id, uint32_t milliseconds);
void KillTimer(ui::HWND window, uintptr_t id);
void SetCapture(ui::HWND window);
void ReleaseCapture();
void WaitMessage();
// Sends WM_USER + 1 with wParam and the flag as lParam.
void PostUserFlag(ui::HWND window, ui::WPARAM wParam, bool flag);
void FreeLibrary(ui::HINSTANCE library);
int WindowsMajorVersion();
void DestroyGdiObject(ui::HGDIOBJ& object);

uint16_t LoWord(uint32_t v);
uint16_t HiWord(uint32_t v);
int16_t LoShort(uint32_t v);
int16_t HiShort(uint32_t v);
uint32_t MakeLong(uint16_t high, uint16_t low);
void SplitPoint(uint32_t packed, int32_t& x, int32_t& y);

}  // namespace WinUtil
