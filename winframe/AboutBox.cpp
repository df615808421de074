/*
 * Builds and runs the "About" dialog, paints its picture through DrawItem, and tidies up the main
 * window's menu at the end. Init has to run once the main window has its menu, because Terminate
 * compares the menu then in place with the handle noted here.
 */
#include "winframe/AboutBox.h"

#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/MainWindow.h"

namespace AboutBox {
namespace {

constexpr int kPicture = 100;
constexpr int kLink = 101;

ui::HMENU& StartMenu() {
  // The main window's menu when Init ran; Terminate puts it back and forgets it.
  static ui::HMENU menu = 0;
  return menu;
}

}  // namespace

void Init() { StartMenu() = MainWindow::Menu(); }

void Terminate() {
  ui::HWND main = MainWindow::Handle();
  ui::HMENU now = ui::GetMenu(main);
  // Nothing is destroyed unless Init noted a menu. The replacement is detached first, so the
  // window never holds a destroyed handle.
  if (now != 0 && StartMenu() != 0 && now != StartMenu()) {
    ui::SetMenu(main, 0);
    ui::DestroyMenu(now);
  }
  StartMenu() = 0;
}

bool DrawItem(Dialog::DialogBox&, ui::WPARAM, ui::LPARAM lParam) {
  const auto* item = reinterpret_cast<const ui::DRAWITEMSTRUCT*>(lParam);
  if (item == nullptr || item->CtlID != kPicture) return false;
  auto dc = static_cast<ui::HDC>(item->hDC);
  ui::FillRect(dc, item->rcItem, ui::GetSysColorBrush(ui::COLOR_MENU));
  // Loaded and deleted on each draw, so no bitmap handle outlives the call; if loading fails, the
  // filled background remains.
  ui::HBITMAP bitmap = ui::LoadBitmap(ui::ResourceInstance(), "ABOUTBMP");
  if (bitmap != 0) {
    ui::DrawBitmap(dc, bitmap, item->rcItem.left, item->rcItem.top, ui::RGB(192, 192, 192));
    ui::DeleteObject(bitmap);
  }
  return true;
}

bool Show(Dialog::BoolProc initHandler) {
  Dialog::DialogBox* d = nullptr;
  if (!Dialog::Create(d, 0, "About")) return false;
  if (initHandler) Dialog::OnMessageBool(*d, ui::WM_INITDIALOG, std::move(initHandler));
  Dialog::OnMessageParams(*d, ui::WM_DRAWITEM, DrawItem);
  Dialog::AddLink(*d, kLink, "");
  return Dialog::Execute(d);
}

bool ShowAbout() {
  return Show([](Dialog::DialogBox&) { return true; });
}

}  // namespace AboutBox
