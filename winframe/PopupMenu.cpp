/*
 * Loads the popup menu on first use and serves its numbered sub-menus for showing, enabling and
 * checking. The calls that take a number go through Sub, which calls Load, so a change of the
 * resource library is noticed at the next use. Init also installs TrackSubMenu in AWindow, which
 * lets that module open a sub-menu.
 */
#include "winframe/PopupMenu.h"

#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Menu.h"
#include "winframe/AWindow.h"
#include "winframe/MainWindow.h"

namespace PopupMenu {
namespace {

struct Module {
  ui::HMENU menu = 0;
  ui::HINSTANCE library = 0;  // the library the menu came from
};

Module& M() {
  // Lives for the process: the menu as loaded; Init forgets it, Close destroys it.
  static Module module;
  return module;
}

// Number 1 is position 0; 0 and negative numbers give no menu and do not cause a load.
ui::HMENU Sub(int n) {
  if (n <= 0 || !Load()) return 0;
  return ui::GetSubMenu(M().menu, n - 1);
}

}  // namespace

void Init() {
  M() = Module{};
  AWindow::InstallTrackSubMenu(TrackSubMenu);
}

void Close() {
  if (M().menu != 0) ui::DestroyMenu(M().menu);
  M() = Module{};
}

bool Load() {
  Module& m = M();
  ui::HINSTANCE library = ui::ResourceInstance();
  // The handle is tested too, so a menu destroyed elsewhere is loaded again.
  if (m.menu != 0 && ui::IsMenu(m.menu) && m.library == library) return true;
  if (m.menu != 0) ui::DestroyMenu(m.menu);
  m.menu = ui::LoadMenu(library, "PopupMenu");
  m.library = library;
  return m.menu != 0;
}

ui::HMENU Menu() { return Load() ? M().menu : 0; }

void ShowAt(int n, int32_t x, int32_t y) {
  ui::HMENU sub = Sub(n);
  if (sub != 0) ui::TrackPopupMenu(sub, ui::TPM_LEFTBUTTON, x, y, MainWindow::Handle());
}

void TrackSubMenu(int n, ui::HWND owner) {
  ui::HMENU sub = Sub(n);
  if (sub == 0) return;
  ui::POINT at;
  ui::GetCursorPos(at);
  ui::TrackPopupMenu(sub, ui::TPM_LEFTBUTTON, at.x, at.y, owner);
}

// The state lives in the loaded menu, so a reload brings back the resource's own settings.
void EnableSubMenuItem(int n, ui::UINT id, bool enable) {
  ui::HMENU sub = Sub(n);
  if (sub != 0) ui::EnableMenuItem(sub, id, ui::MF_BYCOMMAND | (enable ? ui::MF_ENABLED : ui::MF_GRAYED));
}

void CheckSubMenuItem(int n, ui::UINT id, bool check) {
  ui::HMENU sub = Sub(n);
  if (sub != 0) ui::CheckMenuItem(sub, id, ui::MF_BYCOMMAND | (check ? ui::MF_CHECKED : ui::MF_UNCHECKED));
}

void AppendSubMenu(ui::HMENU menu, ui::HMENU subMenu, std::string_view text) {
  ui::AppendMenu(menu, ui::MF_POPUP, subMenu, text);
}

ui::HMENU CreatePopup() { return ui::CreatePopupMenu(); }

}  // namespace PopupMenu
