/*
 * Wraps the platform's window calls for messages, the MDI client, menus and drawing. The MDI
 * functions share one stored client handle: CreateMdiClient sets it, and child creation,
 * activation, tiling, moving and enumeration work on it, so the client has to exist first. The
 * menu functions change the given menu directly and keep no state here.
 */
#include "winframe/Message.h"

#include <algorithm>

#include "foundation/Text.h"
#include "platform/ui/core/Mdi.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/AWindow.h"

namespace Message {
namespace {

ui::HWND& Client() {
  // The MDI client window CreateMdiClient made; Init forgets it.
  static ui::HWND client = 0;
  return client;
}

}  // namespace

void Init() { Client() = 0; }

std::unique_ptr<ui::MSG> NewMsg() { return std::make_unique<ui::MSG>(); }
void DisposeMsg(std::unique_ptr<ui::MSG>& msg) { msg.reset(); }

bool PeekMessage(ui::MSG& msg, ui::HWND window) { return ui::PeekMessage(msg, window, true); }

bool IsQuit(const ui::MSG& msg) { return msg.message == ui::WM_QUIT; }

// The frame needs its window and menu already, as both are read here. The client starts with size
// 0 by 0; MoveMdiClient can give it a real one.
ui::HWND CreateMdiClient(AWindow::FrameWindow& frame, int windowMenuPosition, ui::UINT firstChildId) {
  ui::CLIENTCREATESTRUCT ccs;
  ccs.windowMenu = ui::GetSubMenu(AWindow::Menu(frame), windowMenuPosition);
  ccs.idFirstChild = firstChildId;
  Client() = ui::CreateWindow("MDICLIENT", "", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN,
                              0, 0, 0, 0, AWindow::Handle(frame), 1, frame.cls.instance, &ccs);
  return Client();
}

ui::HWND MdiClient() { return Client(); }

ui::HWND CreateMdiChild(std::string_view className, std::string_view title) {
  // A string_view need not end in a null character, so both are copied; the copies must live until
  // SendMessage returns, because mcs only points to them.
  std::string cls(className), text(title);
  ui::MDICREATESTRUCT mcs;
  mcs.szClass = cls.c_str();
  mcs.szTitle = text.c_str();
  return static_cast<ui::HWND>(
      ui::SendMessage(Client(), ui::WM_MDICREATE, 0, reinterpret_cast<ui::LPARAM>(&mcs)));
}

void ActivateMdiChild(ui::HWND child) { ui::SendMessage(Client(), ui::WM_MDIACTIVATE, child, 0); }

bool ActiveMdiChild(ui::HWND& child) {
  child = static_cast<ui::HWND>(ui::SendMessage(Client(), ui::WM_MDIGETACTIVE, 0, 0));
  return child != 0;
}

void TileHorizontal() {
  ui::SendMessage(Client(), ui::WM_MDITILE, ui::MDITILE_HORIZONTAL | ui::MDITILE_SKIPDISABLED, 0);
}
void TileVertical() {
  ui::SendMessage(Client(), ui::WM_MDITILE, ui::MDITILE_VERTICAL | ui::MDITILE_SKIPDISABLED, 0);
}
void Cascade() { ui::SendMessage(Client(), ui::WM_MDICASCADE, ui::MDITILE_SKIPDISABLED, 0); }

// For example, packedSize 0x01E00280 gives a width of 0x0280 = 640 and a height of 0x01E0 = 480.
void MoveMdiClient(int32_t x, int32_t y, uint32_t packedSize) {
  ui::MoveWindow(Client(), x, y, ui::LOWORD(packedSize), ui::HIWORD(packedSize), true);
}

void EnumMdiChildren(const std::function<void(ui::HWND child, void* data)>& proc, void* data) {
  ui::EnumChildWindows(Client(), [&](ui::HWND child) {
    proc(child, data);
    // Returning true keeps the enumeration going; proc has no return value to stop it early.
    return true;
  });
}

// The check for 0 lets a message loop call this before a client exists; the message then counts as
// not translated.
bool TranslateMdiAccelerator(const ui::MSG& msg) {
  return Client() != 0 && ui::TranslateMDISysAccel(Client(), msg);
}

ui::HMENU LoadMenu(std::string_view name) { return ui::LoadMenu(ui::ResourceInstance(), name); }

void EnableMenuItem(ui::HMENU menu, ui::UINT id, bool enable) {
  ui::EnableMenuItem(menu, id, ui::MF_BYCOMMAND | (enable ? ui::MF_ENABLED : ui::MF_GRAYED));
}

void CheckMenuItem(ui::HMENU menu, ui::UINT id, bool check) {
  ui::CheckMenuItem(menu, id, ui::MF_BYCOMMAND | (check ? ui::MF_CHECKED : ui::MF_UNCHECKED));
}

// A negative count, the sign of an error, becomes 0, so GetMenuItemText then refuses every
// position.
int MenuItemCount(ui::HMENU menu) { return std::max(ui::GetMenuItemCount(menu), 0); }

// The text is cleared first, so a refused position leaves it empty rather than stale. An item
// without text still gives true; GetMenuString turns that case into false.
bool GetMenuItemText(ui::HMENU menu, int position, std::string& text) {
  text.clear();
  if (position < 0 || position >= MenuItemCount(menu)) return false;
  text = ui::GetMenuString(menu, static_cast<ui::UINT>(position), ui::MF_BYPOSITION);
  return true;
}

bool GetMenuString(ui::HMENU menu, int position, std::string& text) {
  return GetMenuItemText(menu, position, text) && !text.empty();
}

void AppendMenuItem(ui::HMENU menu, ui::UINT id, std::string_view text) { ui::AppendMenu(menu, ui::MF_STRING, id, text); }
void AppendSeparator(ui::HMENU menu) { ui::AppendMenu(menu, ui::MF_SEPARATOR, 0, ""); }

void InsertMenuItem(ui::HMENU menu, int position, ui::UINT id, std::string_view text) {
  ui::InsertMenu(menu, static_cast<ui::UINT>(position), ui::MF_BYPOSITION | ui::MF_STRING, id, text);
}

void InsertSeparator(ui::HMENU menu, int position) {
  ui::InsertMenu(menu, static_cast<ui::UINT>(position), ui::MF_BYPOSITION | ui::MF_SEPARATOR, 0, "");
}

void ModifyMenuItem(ui::HMENU menu, int position, ui::UINT id, std::string_view text) {
  ui::ModifyMenu(menu, static_cast<ui::UINT>(position), ui::MF_BYPOSITION | ui::MF_STRING, id, text);
}

// With MF_POPUP the id argument carries the sub-menu's handle instead of a command id.
void InsertSubMenu(ui::HMENU menu, int position, ui::HMENU subMenu, std::string_view text) {
  ui::InsertMenu(menu, static_cast<ui::UINT>(position), ui::MF_BYPOSITION | ui::MF_POPUP, subMenu, text);
}

void RemoveSubMenu(ui::HMENU menu, int position) {
  ui::RemoveMenu(menu, static_cast<ui::UINT>(position), ui::MF_BYPOSITION);
}

void PatBlt(ui::HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rop) {
  ui::PatBlt(dc, x, y, width, height, rop);
}
void SetPixel(ui::HDC dc, int32_t x, int32_t y, ui::COLORREF colour) { ui::SetPixel(dc, x, y, colour); }
int SetBkMode(ui::HDC dc, int mode) { return ui::SetBkMode(dc, mode); }

// Height comes before width in the parameter list. After a failed measurement size is reset, so no
// partial values reach the caller.
void TextObjectExtent(ui::HDC dc, const TextRec* text, int32_t& height, int32_t& width) {
  ui::SIZE size;
  if (!ui::GetTextExtentPoint(dc, Text::View(text), size)) size = ui::SIZE{};
  height = size.cy;
  width = size.cx;
}

void DestroyImageList(ui::HIMAGELIST list) { ui::ImageList_Destroy(list); }

}  // namespace Message
