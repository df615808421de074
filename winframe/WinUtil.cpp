/*
 * Gives the programs one set of window helpers over the ui layer: menus, toolbars, status bars,
 * window creation and geometry, class registration, choosers and packed words. Init hands AWindow
 * the handlers for toolbar notifications and owner-drawn status parts, and has to run before these
 * can be reached that way. A toolbar notification then leads to ToolbarMenu for a drop-down or to
 * ToolTipText for a tip. Most other functions pass straight through; those that do more add a
 * fallback for failure, clear a handle or restore a state.
 */
#include "winframe/WinUtil.h"

#include <cstring>

#include "platform/ui/core/Choosers.h"
#include "platform/ui/core/Menu.h"
#include "winframe/AWindow.h"
#include "winframe/Alert.h"
#include "winframe/ResourceLibrary.h"
#include "winframe/ToolbarMenu.h"
#include "winframe/WinMessage.h"

namespace WinUtil {

void Init() {
  AWindow::InstallToolNotify(HandleToolNotify);
  AWindow::InstallDrawStatus(DrawStatusPart);
}

ui::HMENU GetMenu(ui::HWND window) { return ui::GetMenu(window); }
ui::HMENU GetSubMenu(ui::HMENU menu, int position) { return ui::GetSubMenu(menu, position); }
// Passing false asks for the window's own system menu; true would reset it to the standard one.
ui::HMENU GetSystemMenu(ui::HWND window) { return ui::GetSystemMenu(window, false); }

void DestroyMenu(ui::HMENU& menu) {
  if (menu != 0) ui::DestroyMenu(menu);
  // The caller's handle is cleared, so destroying it twice does nothing the second time.
  menu = 0;
}

ui::HWND CreateToolbar(ui::HWND parent, uint32_t style, uint32_t stringsId, const std::vector<ui::TBBUTTON>& buttons) {
  ui::HWND toolbar = ui::CreateWindow(ui::kToolbarClass, "",
                                      ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_BORDER | ui::TBSTYLE_TOOLTIPS | style, 0,
                                      0, 0, 0, parent, 0, ui::ResourceInstance(), nullptr);
  if (toolbar == 0) return 0;
  // The control must know the size of the button record before any buttons are added, so this
  // message comes first.
  ui::SendMessage(toolbar, ui::TB_BUTTONSTRUCTSIZE, sizeof(ui::TBBUTTON), 0);
  // Buttons with the drop-down style get a separate arrow; clicking it sends the TBN_DROPDOWN that
  // HandleToolNotify answers.
  ui::SendMessage(toolbar, ui::TB_SETEXTENDEDSTYLE, 0, ui::TBSTYLE_EX_DRAWDDARROWS);
  ui::SendMessage(toolbar, ui::TB_ADDBUTTONS, buttons.size(), reinterpret_cast<ui::LPARAM>(buttons.data()));
  if (stringsId != 0) {
    std::string texts;
    ResourceLibrary::LoadString(ui::ResourceInstance(), stringsId, texts);
    // An overlong list is cut at the limit, which may shorten its last text or drop later ones.
    if (texts.size() > kToolbarStrings) texts.resize(kToolbarStrings);
    // The control expects texts separated by zero characters: "Open|Save" becomes two entries,
    // numbered 0 and 1.
    for (char& c : texts)
      if (c == '|') c = '\0';
    texts.append(2, '\0');  // the list ends with an empty text
    ui::SendMessage(toolbar, ui::TB_ADDSTRING, 0, reinterpret_cast<ui::LPARAM>(texts.data()));
  }
  return toolbar;
}

void InitToolButton(ui::TBBUTTON& button, int32_t bitmap, int32_t id, uint8_t state) {
  button = ui::TBBUTTON{};
  button.iBitmap = bitmap;
  button.idCommand = id;
  button.fsState = state;
  button.fsStyle = ui::TBSTYLE_BUTTON;
  // The image number also serves as the text number, so the toolbar's string list must be in the
  // same order as its images.
  button.iString = bitmap;
}

void InitToolSeparator(ui::TBBUTTON& button) {
  button = ui::TBBUTTON{};
  button.fsStyle = ui::TBSTYLE_SEP;
}

void SetToolbarImages(ui::HWND toolbar, int kind, ui::HIMAGELIST imageList) {
  // Kind 1 sets the images for the button under the mouse, 2 those for disabled buttons, and any
  // other value the normal ones.
  ui::UINT message = kind == 1 ? ui::TB_SETHOTIMAGELIST : kind == 2 ? ui::TB_SETDISABLEDIMAGELIST : ui::TB_SETIMAGELIST;
  ui::SendMessage(toolbar, message, 0, static_cast<ui::LPARAM>(imageList));
  // New images may change the button size, so the toolbar is made to measure itself again.
  ui::SendMessage(toolbar, ui::TB_AUTOSIZE, 0, 0);
}

int32_t ToolbarHeight(ui::HWND toolbar) {
  // Sizing first makes the rectangle below current; the height includes the border and is 0 when
  // the rectangle cannot be had.
  ui::SendMessage(toolbar, ui::TB_AUTOSIZE, 0, 0);
  ui::RECT r;
  if (!ui::GetWindowRect(toolbar, r)) return 0;
  return r.bottom - r.top;
}

ui::HWND CreateStatusBar(ui::HWND parent, const std::vector<int32_t>& parts) {
  ui::HWND status = ui::CreateWindow(ui::kStatusClass, "", ui::WS_CHILD | ui::WS_VISIBLE | ui::SBARS_SIZEGRIP | 0x800,
                                     0, 0, 0, 0, parent, 1, ui::ResourceInstance(), nullptr);
  if (status == 0) return 0;
  // Each entry is the right edge of a part, not its width; -1 reaches to the end of the bar.
  ui::SendMessage(status, ui::SB_SETPARTS, parts.size(), reinterpret_cast<ui::LPARAM>(parts.data()));
  // The bar is created with no size; on WM_SIZE it places itself along the bottom of its parent.
  ui::SendMessage(status, ui::WM_SIZE, 0, 0);
  return status;
}

bool HandleToolNotify(const ui::NMHDR& notification, ui::HWND toolbar) {
  // Everything the toolbar itself sends counts as handled, though only the drop-down leads to an
  // action. Tip requests come from the tooltip control, whose handle differs, and are recognised
  // by their code below.
  if (notification.hwndFrom == toolbar) {
    if (notification.code == ui::TBN_DROPDOWN) {
      // The header is the first member of the larger record, and this code is what tells that the
      // larger record was passed.
      ToolbarMenu::DropDown(reinterpret_cast<const ui::NMTOOLBAR&>(notification));
    }
    return true;
  }
  if (notification.code == ui::TTN_NEEDTEXT) {
    // The answer is written into the sender's own record, hence the const is cast away.
    ToolTipText(reinterpret_cast<ui::NMTTDISPINFO&>(const_cast<ui::NMHDR&>(notification)));
    return true;
  }
  return false;
}

void ToolTipText(ui::NMTTDISPINFO& toolTip) {
  constexpr size_t kTipSize = 1024;  // longer tool tips are cut
  std::string text;
  // The id of the tool is used as the text number. When Alert has no text for it, the tooltip is
  // pointed at the resource string with the same id instead.
  Alert::GetText(text, static_cast<uint32_t>(toolTip.hdr.idFrom));
  if (!text.empty()) {
    if (text.size() > kTipSize - 1) text.resize(kTipSize - 1);
    toolTip.text = text;  // kept by the tooltip until it was shown
  } else {
    toolTip.instance = ui::ResourceInstance();
    toolTip.resourceId = static_cast<uint32_t>(toolTip.hdr.idFrom);
  }
}

void DrawStatusPart(const ui::DRAWITEMSTRUCT& drawItem, ui::HWND statusBar) {
  // Other owner-drawn controls may arrive here too and are left alone.
  if (drawItem.hwndItem != statusBar) return;
  auto dc = static_cast<ui::HDC>(drawItem.hDC);
  ui::RECT r = drawItem.rcItem;
  r.top += 1;
  ui::FillRect(dc, r, ui::GetSysColorBrush(ui::COLOR_MENU));
  ui::SetBkColor(dc, ui::GetSysColor(ui::COLOR_MENU));
  ui::SetBkMode(dc, ui::TRANSPARENT);
  ui::SetTextColor(dc, ui::GetSysColor(ui::COLOR_MENUTEXT));
  const auto* item = reinterpret_cast<const StatusText*>(drawItem.itemData);
  std::string text;
  // The length is bounded by the array, so a text without a closing zero is still read within it.
  // A missing item draws as empty text.
  if (item != nullptr) text.assign(item->text, strnlen(item->text, sizeof item->text - 1));
  ui::DrawText(dc, text, r, ui::DT_LEFT | ui::DT_SINGLELINE | ui::DT_NOPREFIX);
  ui::SIZE size;
  ui::GetTextExtentPoint(dc, text, size);
  ui::HGDIOBJ old = ui::SelectObject(dc, WinMessage::RedPen());
  ui::MoveToEx(dc, r.left, r.bottom - 2, nullptr);
  // The red underline runs two pixels past the text: a text 40 wide gets a line from left to left
  // + 42, the end point itself not drawn.
  ui::LineTo(dc, r.left + size.cx + 2, r.bottom - 2);
  // The former pen goes back because the red one is shared; left selected, it could not be deleted
  // properly by WinMessage::Terminate.
  ui::SelectObject(dc, old);
}

ui::HWND CreateChild(std::string_view className, std::string_view text, uint32_t style, int32_t x, int32_t y,
                     int32_t width, int32_t height, ui::HWND parent, int id) {
  // For a child window the menu argument carries its id, which is why the number is passed there.
  return ui::CreateWindow(className, text, style | ui::WS_CHILD, x, y, width, height, parent,
                          static_cast<uintptr_t>(id), ui::kProgramInstance, nullptr);
}

ui::HWND CreateWindow(std::string_view className, std::string_view title, uint32_t style, int32_t x, int32_t y,
                      int32_t width, int32_t height, ui::HWND parent) {
  return ui::CreateWindow(className, title, style, x, y, width, height, parent, 0, ui::kProgramInstance, nullptr);
}

ui::HWND WindowHandle(ui::HWND window) { return window; }
void SetWindowText(ui::HWND window, std::string_view text) { ui::SetWindowText(window, text); }
void GetWindowText(ui::HWND window, std::string& text) { text = ui::GetWindowText(window); }
void ShowWindow(ui::HWND window, int command) { ui::ShowWindow(window, command); }
void EnableWindow(ui::HWND window, bool enable) { ui::EnableWindow(window, enable); }
void UpdateWindow(ui::HWND window) { ui::UpdateWindow(window); }
void InvalidateRect(ui::HWND window, const ui::RECT* rect, bool erase) { ui::InvalidateRect(window, rect, erase); }

void SetRedraw(ui::HWND window, bool on) {
  ui::SendMessage(window, ui::WM_SETREDRAW, on ? 1 : 0, 0);
  // Switching drawing on does not by itself show what changed meanwhile, so the whole window is
  // invalidated.
  if (on) ui::InvalidateRect(window, nullptr, true);
}

void MoveWindow(ui::HWND window, int32_t x, int32_t y, int32_t width, int32_t height) {
  ui::MoveWindow(window, x, y, width, height, true);
}
void MoveWindowNoRepaint(ui::HWND window, int32_t x, int32_t y, int32_t width, int32_t height) {
  ui::MoveWindow(window, x, y, width, height, false);
}
void MoveWindowPacked(ui::HWND window, int32_t x, int32_t y, uint32_t packedSize) {
  // The low word is the width and the high word the height, both unsigned: 0x00640032 means 50
  // wide and 100 high.
  ui::MoveWindow(window, x, y, ui::LOWORD(packedSize), ui::HIWORD(packedSize), true);
}
void ScrollWindow(ui::HWND window, int32_t dx, int32_t dy) { ui::ScrollWindow(window, dx, dy); }

void GetWindowRect(ui::HWND window, ui::RECT& rect) {
  // On failure the caller gets an empty rectangle instead of leftover values; GetWindowPosition
  // then reports four zeros.
  if (!ui::GetWindowRect(window, rect)) rect = ui::RECT{};
}

ui::RECT WindowRect(ui::HWND window) {
  ui::RECT r;
  // The qualifier picks the wrapper with the fallback; without it, lookup through the argument's
  // namespace could find the ui function as well.
  WinUtil::GetWindowRect(window, r);
  return r;
}

void GetWindowPosition(ui::HWND window, int32_t& left, int32_t& top, int32_t& width, int32_t& height) {
  ui::RECT r = WindowRect(window);
  left = r.left;
  top = r.top;
  width = r.right - r.left;
  height = r.bottom - r.top;
}

void GetClientRect(ui::HWND window, ui::RECT& rect) {
  if (!ui::GetClientRect(window, rect)) rect = ui::RECT{};
}

bool IsIconic(ui::HWND window) { return ui::IsIconic(window); }
bool IsZoomed(ui::HWND window) { return ui::IsZoomed(window); }
void SetFocus(ui::HWND window) { ui::SetFocus(window); }
ui::HWND GetFocus() { return ui::GetFocus(); }
// This also activates the window, beyond changing its place in the stacking order.
void BringWindowToTop(ui::HWND window) { ui::SetForegroundWindow(window); }
ui::HWND WindowFromPoint(ui::POINT point) { return ui::WindowFromPoint(point); }
bool FindWindow(std::string_view className, std::string_view title) { return ui::FindWindow(className, title) != 0; }
intptr_t GetWindowLong(ui::HWND window, int index) { return ui::GetWindowLong(window, index); }
intptr_t SetWindowLong(ui::HWND window, int index, intptr_t value) { return ui::SetWindowLong(window, index, value); }
ui::LRESULT DefWindowProc(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  return ui::DefWindowProc(window, message, wParam, lParam);
}

bool RegisterClass(const AWindow::WindowClassInfo& info) {
  ui::WindowClass c;
  c.style = info.style;
  c.proc = info.proc;
  c.classExtra = info.classExtra;
  c.windowExtra = info.windowExtra;
  c.instance = info.instance;
  c.icon = info.icon;
  c.smallIcon = info.smallIcon;
  c.cursor = info.cursor;
  c.background = info.background;
  c.menuName = info.menuName;
  c.className = info.className;
  return ui::RegisterClass(c);
}

namespace {

// A class of the program's own windows: CS_BYTEALIGNWINDOW | CS_DBLCLKS,
// system colour 5, the cursor and menu given.
bool RegisterProgramClass(std::string_view name, std::string_view menu, std::string_view cursor, ui::WNDPROC proc) {
  ui::WindowClass c;
  c.style = ui::CS_BYTEALIGNWINDOW | ui::CS_DBLCLKS;
  c.proc = proc;
  c.instance = ui::kProgramInstance;
  c.cursor = std::string(cursor);
  c.background = 5;
  c.menuName = std::string(menu);
  c.className = std::string(name);
  return ui::RegisterClass(c);
}

}  // namespace

bool RegisterPopupClass(std::string_view name, ui::WNDPROC proc) {
  return RegisterProgramClass(name, "", "ARROW", proc);
}

bool RegisterMenuClass(std::string_view name, std::string_view menu, ui::WNDPROC proc) {
  return RegisterProgramClass(name, menu, "IBEAM", proc);
}

bool RunChooser(ui::ChooserRequest& request, ui::HWND window) {
  // Only a window that was enabled is disabled and enabled again. One already disabled, perhaps by
  // an outer dialog, stays so afterwards.
  bool wasEnabled = window != 0 && ui::IsWindowEnabled(window);
  // Keeps the user from working in the owner while the chooser is open.
  if (wasEnabled) ui::EnableWindow(window, false);
  bool chosen = ui::RunChooser(request);
  if (wasEnabled) ui::EnableWindow(window, true);
  return chosen;
}

ui::HICON LoadIcon(std::string_view name) { return ui::LoadIconResource(ui::ResourceInstance(), name); }
// Without a callback the ticks reach the window procedure as WM_TIMER, carrying this id.
void SetTimer(ui::HWND window, uintptr_t id, uint32_t milliseconds) { ui::SetTimer(window, id, milliseconds, nullptr); }
void KillTimer(ui::HWND window, uintptr_t id) { ui::KillTimer(window, id); }
void SetCapture(ui::HWND window) { ui::SetCapture(window); }
void ReleaseCapture() { ui::ReleaseCapture(); }
void WaitMessage() { ui::WaitMessage(); }

void PostUserFlag(ui::HWND window, ui::WPARAM wParam, bool flag) {
  // The message is sent, not queued, so the window has handled it before this returns.
  ui::SendMessage(window, ui::WM_USER + 1, wParam, flag ? 1 : 0);
}

void FreeLibrary(ui::HINSTANCE library) { ResourceLibrary::FreeLibrary(library); }
int WindowsMajorVersion() { return 5; }  // the newest behaviour the programs know

void DestroyGdiObject(ui::HGDIOBJ& object) {
  if (object != 0) ui::DeleteObject(object);
  object = 0;
}

uint16_t LoWord(uint32_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
uint16_t HiWord(uint32_t v) { return static_cast<uint16_t>(v >> 16); }
// The signed forms matter for coordinates: 0xFFFF is 65535 as a word but -1 as a short.
int16_t LoShort(uint32_t v) { return static_cast<int16_t>(v & 0xFFFF); }
int16_t HiShort(uint32_t v) { return static_cast<int16_t>(v >> 16); }
// The high half comes first: MakeLong(1, 2) is 0x00010002.
uint32_t MakeLong(uint16_t high, uint16_t low) { return (static_cast<uint32_t>(high) << 16) | low; }

void SplitPoint(uint32_t packed, int32_t& x, int32_t& y) {
  // Signed halves keep points left of or above the origin correct: 0xFFF60014 gives x = 20, y =
  // -10.
  x = LoShort(packed);
  y = HiShort(packed);
}

}  // namespace WinUtil
