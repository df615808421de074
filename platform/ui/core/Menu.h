// Menus, accelerator tables and the program's resources (string tables,
// menus and accelerator tables by name) in the window core.
//
// Resources belong to an instance: the program itself (kProgramInstance) or
// a resource library a program switched to. They are filled by whoever
// loads the program's resource file; names are matched ignoring case.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/core/Types.h"

namespace ui {

// ---- menus ----
// Positions count from 0. Items are addressed by command id, or by
// position with MF_BYPOSITION; by command, sub-menus are searched too.

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and its sub-menus.
bool DestroyMenu(HMENU menu);
bool IsMenu(HMENU menu);
// flags: MF_STRING, MF_SEPARATOR or MF_POPUP (idOrSubMenu is then the
// sub-menu, which the menu owns from now on), with MF_GRAYED, MF_DISABLED,
// MF_CHECKED.
bool AppendMenu(HMENU menu, UINT flags, uintptr_t idOrSubMenu, std::string_view text);
// Inserts before the item at position (MF_BYPOSITION; past the end
// appends) or before the item with command id `position`.
bool InsertMenu(HMENU menu, UINT position, UINT flags, uintptr_t idOrSubMenu,
                std::string_view text);
// Replaces the item in place.
bool ModifyMenu(HMENU menu, UINT position, UINT flags, uintptr_t idOrSubMenu,
                std::string_view text);
// Removes an item; DeleteMenu also destroys its sub-menu, RemoveMenu keeps it.
bool DeleteMenu(HMENU menu, UINT position, UINT flags);
bool RemoveMenu(HMENU menu, UINT position, UINT flags);
int GetMenuItemCount(HMENU menu);  // -1 for a stale menu
HMENU GetSubMenu(HMENU menu, int position);
// Command id of the item at position; -1 for a sub-menu or none.
int GetMenuItemID(HMENU menu, int position);
// The text of an item; empty when there is none.
std::string GetMenuString(HMENU menu, UINT position, UINT flags);
// MF_ flags of an item, -1 when there is no such item.
int GetMenuState(HMENU menu, UINT position, UINT flags);
// Set MF_GRAYED/MF_DISABLED (or MF_ENABLED) and MF_CHECKED (or
// MF_UNCHECKED); the previous state, -1 when there is no such item.
int EnableMenuItem(HMENU menu, UINT position, UINT flags);
int CheckMenuItem(HMENU menu, UINT position, UINT flags);

// Shows a popup menu at a screen point for owner (which gets
// WM_INITMENUPOPUP first) and waits in the core's modal loop until it
// closes. The chosen command is posted to owner as WM_COMMAND, or with
// TPM_RETURNCMD answered instead; a greyed item issues nothing. Without a
// display the menu takes its scripted answer (Headless.h), none by default.
inline constexpr UINT TPM_LEFTBUTTON = 0x0;
inline constexpr UINT TPM_RIGHTBUTTON = 0x2;
inline constexpr UINT TPM_RETURNCMD = 0x100;
int TrackPopupMenu(HMENU menu, UINT flags, int32_t x, int32_t y, HWND owner);

// ---- resources ----

inline constexpr HINSTANCE kProgramInstance = 1;
// The instance the programs take their resources from (the program itself
// until a resource library is chosen).
HINSTANCE ResourceInstance();
void SetResourceInstance(HINSTANCE instance);

void AddString(HINSTANCE instance, uint32_t id, std::string_view text);
// False (text empty) when the instance has no string of that id.
bool LoadString(HINSTANCE instance, uint32_t id, std::string& text);

struct MenuTemplate {
  std::string text;
  UINT id = 0;
  UINT flags = MF_STRING;  // MF_POPUP when items are given
  std::vector<MenuTemplate> items;
};
void AddMenuResource(HINSTANCE instance, std::string_view name, std::vector<MenuTemplate> items);
// A new menu built from the resource; 0 when there is none.
HMENU LoadMenu(HINSTANCE instance, std::string_view name);

struct Accelerator {
  uint8_t flags = 0;  // FVIRTKEY with FSHIFT/FCONTROL/FALT, or 0 for a character
  uint16_t key = 0;   // virtual key, or the character
  uint16_t command = 0;
};
void AddAcceleratorResource(HINSTANCE instance, std::string_view name,
                            std::vector<Accelerator> table);
HACCEL LoadAccelerators(HINSTANCE instance, std::string_view name);
HACCEL CreateAcceleratorTable(std::vector<Accelerator> table);
bool DestroyAcceleratorTable(HACCEL table);

// When msg is a key (WM_KEYDOWN/WM_SYSKEYDOWN for virtual keys with the
// modifiers of the key state, WM_CHAR/WM_SYSCHAR for characters) of the
// table: sends window WM_COMMAND (command, 1) unless the command's item in
// the window's menu is greyed or disabled, and answers true (the key is
// used either way). False for a table of 0 and for other messages.
bool TranslateAccelerator(HWND window, HACCEL table, const MSG& msg);

}  // namespace ui
