// The context menus of the menu resource "PopupMenu": each top-level item
// is a sub-menu, addressed by number n (position n - 1); 0 means none.
#pragma once

#include <string_view>

#include "platform/ui/core/Types.h"

namespace PopupMenu {

void Init();
// Destroys the popup menu (module end).
void Close();
// Loads "PopupMenu" when not loaded or when the resource library changed
// since (the old menu is destroyed first). False when there is none.
bool Load();
ui::HMENU Menu();
// Shows sub-menu n at a screen point with the main window as owner; the
// chosen command reaches the owner as a posted WM_COMMAND.
void ShowAt(int n, int32_t x, int32_t y);
// The same at the mouse with the given owner.
void TrackSubMenu(int n, ui::HWND owner);
void EnableSubMenuItem(int n, ui::UINT id, bool enable);
void CheckSubMenuItem(int n, ui::UINT id, bool check);
void AppendSubMenu(ui::HMENU menu, ui::HMENU subMenu, std::string_view text);
ui::HMENU CreatePopup();

}  // namespace PopupMenu
