// Menus, accelerator tables, resources and notification-area icons.
#include "platform/ui/core/Menu.h"

#include <algorithm>
#include <strings.h>

#include "platform/ui/core/Controls.h"
#include "platform/ui/core/CoreInt.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Window.h"
#include "platform/ui/core/Headless.h"

namespace ui {
namespace core {
namespace {


// Menus, accelerator tables and tray icons are kept as records in one shared state, and callers
// hold only handles that are looked up again on use. Item calls turn a command id or position into
// an owning menu and index through Locate, edit that record, then tell the display through
// MenuChanged. Resources are templates filed by instance and folded name, from which LoadMenu and
// LoadAccelerators make live objects. TranslateAccelerator and TrackPopupMenu send messages whose
// handlers may destroy the window or its menus, so both check their handles again before going on.
void MenuChanged(HMENU menu) {
  if (Display* d = S().display) d->MenuChanged(menu);
}

// The menu and position of an item; by command the sub-menus are searched
// depth first.
bool Locate(HMENU menu, UINT position, UINT flags, HMENU& owner, size_t& index) {
  // On failure owner and index are left unset, so callers may read them only after true. A
  // position is looked up in this menu alone and never reaches into sub-menus.
  MenuRec* m = FindMenu(menu);
  if (m == nullptr) return false;
  if (flags & MF_BYPOSITION) {
    if (position >= m->items.size()) return false;
    owner = menu;
    index = position;
    return true;
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    const MenuItem& item = m->items[i];
    // An entry that opens a sub-menu never matches by command, and neither does a separator. With
    // a popup holding ids 10 and 11 at position 0 of a bar, looking up 11 in the bar gives the
    // popup as owner and index 1.
    if (item.subMenu == 0 && (item.flags & MF_SEPARATOR) == 0 && item.id == position) {
      owner = menu;
      index = i;
      return true;
    }
    if (item.subMenu != 0 && Locate(item.subMenu, position, flags, owner, index)) return true;
  }
  return false;
}

bool MakeItem(UINT flags, uintptr_t idOrSubMenu, std::string_view text, MenuItem& item) {
  // Only these five bits are stored; addressing bits such as MF_BYPOSITION, which InsertMenu and
  // ModifyMenu pass in the same argument, are dropped here.
  item.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
  if (flags & MF_POPUP) {
    item.subMenu = static_cast<HMENU>(idOrSubMenu);
    // A popup entry needs a live sub-menu at this moment; otherwise the callers give up before
    // they have changed the menu.
    if (FindMenu(item.subMenu) == nullptr) return false;
  } else if ((flags & MF_SEPARATOR) == 0) {
    item.id = static_cast<UINT>(idOrSubMenu);
  }
  if ((flags & MF_SEPARATOR) == 0) item.text = std::string(text);
  return true;
}

// Works recursively: a sub-menu is built in full before its entry is appended, because MakeItem
// refuses a handle that does not exist yet. A template with items counts as a popup even if its
// flags lack MF_POPUP, and MF_POPUP without items gives an empty popup.
HMENU Build(const std::vector<MenuTemplate>& items, bool popup) {
  HMENU menu = popup ? CreatePopupMenu() : CreateMenu();
  for (const MenuTemplate& t : items) {
    if (!t.items.empty() || (t.flags & MF_POPUP)) {
      HMENU sub = Build(t.items, true);
      // MF_SEPARATOR is taken out because MakeItem stores no text for an entry that carries it,
      // and the popup would lose its title.
      AppendMenu(menu, (t.flags & ~MF_SEPARATOR) | MF_POPUP, sub, t.text);
    } else {
      AppendMenu(menu, t.flags, t.id, t.text);
    }
  }
  return menu;
}

AccelRec* FindAccel(HACCEL table) { return FindIn(S().accels, table); }

}  // namespace

MenuRec* FindMenu(HMENU menu) { return FindIn(S().menus, menu); }

// Each free list is cleared together with the store it serves, so that no freed handle outlives
// its store. Assigning a fresh Resources also puts the chosen instance back to its default.
void ForgetMenusAndResources() {
  State& s = S();
  s.menus.clear();
  s.freeMenus.clear();
  s.accels.clear();
  s.freeAccels.clear();
  s.resources = Resources{};
}

void ForgetWindowTrayIcons(HWND window) {
  State& s = S();
  // The display is told once, however many icons the window had, and not at all when it had none.
  if (std::erase_if(s.trayIcons, [&](const NotifyIconData& d) { return d.window == window; }) > 0) {
    if (s.display != nullptr) s.display->TrayChanged();
  }
}

}  // namespace core

using namespace core;

// ---- menus ----

HMENU CreateMenu() { return NewIn(S().menus, S().freeMenus); }

HMENU CreatePopupMenu() {
  HMENU menu = CreateMenu();
  if (MenuRec* m = FindMenu(menu)) m->popup = true;
  return menu;
}

bool DestroyMenu(HMENU menu) {
  MenuRec* m = FindMenu(menu);
  if (m == nullptr) return false;
  // The sub-menu handles are copied out first, since the items go away with the record in FreeIn.
  // An entry in a parent menu that names this menu is not touched here; Remove erases that entry
  // before it calls DestroyMenu.
  std::vector<HMENU> subs;
  for (const MenuItem& item : m->items)
    if (item.subMenu != 0) subs.push_back(item.subMenu);
  FreeIn(S().menus, S().freeMenus, menu);
  for (HMENU sub : subs) DestroyMenu(sub);
  return true;
}

bool IsMenu(HMENU menu) { return FindMenu(menu) != nullptr; }

bool AppendMenu(HMENU menu, UINT flags, uintptr_t idOrSubMenu, std::string_view text) {
  MenuItem item;
  if (FindMenu(menu) == nullptr || !MakeItem(flags, idOrSubMenu, text, item)) return false;
  FindMenu(menu)->items.push_back(std::move(item));
  MenuChanged(menu);
  return true;
}

bool InsertMenu(HMENU menu, UINT position, UINT flags, uintptr_t idOrSubMenu,
                std::string_view text) {
  MenuItem item;
  if (!MakeItem(flags, idOrSubMenu, text, item)) return false;
  HMENU owner = menu;
  size_t index;
  // By command the match may lie in a sub-menu, and the new item then goes into that sub-menu.
  // Without a match only a position is accepted: position 7 in a menu of 3 items becomes index 3,
  // while an unknown command id fails.
  if (!Locate(menu, position, flags, owner, index)) {
    MenuRec* m = FindMenu(menu);
    if (m == nullptr || (flags & MF_BYPOSITION) == 0) return false;
    index = m->items.size();  // past the end: appended
  }
  MenuRec* m = FindMenu(owner);
  m->items.insert(m->items.begin() + static_cast<ptrdiff_t>(index), std::move(item));
  MenuChanged(owner);
  return true;
}

bool ModifyMenu(HMENU menu, UINT position, UINT flags, uintptr_t idOrSubMenu,
                std::string_view text) {
  HMENU owner;
  size_t index;
  MenuItem item;
  // Both checks come before any change, so a failed call leaves the old item and its sub-menu as
  // they were.
  if (!Locate(menu, position, flags, owner, index) || !MakeItem(flags, idOrSubMenu, text, item)) {
    return false;
  }
  MenuItem& old = FindMenu(owner)->items[index];
  // The old sub-menu is destroyed unless the new item names the same one, which lets a caller
  // change the text or flags of a popup and keep its contents. The item is looked up afresh
  // afterwards, because DestroyMenu alters the menu store that the reference points into.
  if (old.subMenu != 0 && old.subMenu != item.subMenu) DestroyMenu(old.subMenu);
  FindMenu(owner)->items[index] = std::move(item);
  MenuChanged(owner);
  return true;
}

namespace {

bool Remove(HMENU menu, UINT position, UINT flags, bool destroy) {
  HMENU owner;
  size_t index;
  if (!Locate(menu, position, flags, owner, index)) return false;
  MenuRec* m = FindMenu(owner);
  // The handle is read before the erase, which invalidates the item. It can be non-zero only for a
  // lookup by position, as Locate never answers a sub-menu entry by command.
  HMENU sub = m->items[index].subMenu;
  m->items.erase(m->items.begin() + static_cast<ptrdiff_t>(index));
  if (destroy && sub != 0) DestroyMenu(sub);
  MenuChanged(owner);
  return true;
}

}  // namespace

bool DeleteMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, true); }
bool RemoveMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, false); }

int GetMenuItemCount(HMENU menu) {
  MenuRec* m = FindMenu(menu);
  return m == nullptr ? -1 : static_cast<int>(m->items.size());
}

HMENU GetSubMenu(HMENU menu, int position) {
  MenuRec* m = FindMenu(menu);
  if (m == nullptr || position < 0 || static_cast<size_t>(position) >= m->items.size()) return 0;
  return m->items[static_cast<size_t>(position)].subMenu;
}

int GetMenuItemID(HMENU menu, int position) {
  MenuRec* m = FindMenu(menu);
  if (m == nullptr || position < 0 || static_cast<size_t>(position) >= m->items.size()) return -1;
  const MenuItem& item = m->items[static_cast<size_t>(position)];
  return item.subMenu != 0 ? -1 : static_cast<int>(item.id);
}

std::string GetMenuString(HMENU menu, UINT position, UINT flags) {
  HMENU owner;
  size_t index;
  if (!Locate(menu, position, flags, owner, index)) return "";
  return FindMenu(owner)->items[index].text;
}

int GetMenuState(HMENU menu, UINT position, UINT flags) {
  HMENU owner;
  size_t index;
  if (!Locate(menu, position, flags, owner, index)) return -1;
  // A plain enabled, unchecked item has none of the stored bits and answers 0, so callers must
  // test for a negative value, not for zero, to learn that an item is absent.
  return static_cast<int>(FindMenu(owner)->items[index].flags);
}

// The flags argument both says how to find the item and carries its new state; passing neither
// MF_GRAYED nor MF_DISABLED enables it. The checked state and the other bits stay as they are.
int EnableMenuItem(HMENU menu, UINT position, UINT flags) {
  HMENU owner;
  size_t index;
  if (!Locate(menu, position, flags, owner, index)) return -1;
  MenuItem& item = FindMenu(owner)->items[index];
  int old = static_cast<int>(item.flags & (MF_GRAYED | MF_DISABLED));
  item.flags = (item.flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  // Programs set states over and over (each time a menu opens): a display
  // hears only of real changes.
  if (static_cast<int>(item.flags & (MF_GRAYED | MF_DISABLED)) != old) MenuChanged(owner);
  return old;
}

int CheckMenuItem(HMENU menu, UINT position, UINT flags) {
  HMENU owner;
  size_t index;
  if (!Locate(menu, position, flags, owner, index)) return -1;
  MenuItem& item = FindMenu(owner)->items[index];
  int old = static_cast<int>(item.flags & MF_CHECKED);
  item.flags = (item.flags & ~MF_CHECKED) | (flags & MF_CHECKED);
  if (static_cast<int>(item.flags & MF_CHECKED) != old) MenuChanged(owner);
  return old;
}

// ---- resources ----

HINSTANCE ResourceInstance() { return S().resources.current; }
void SetResourceInstance(HINSTANCE instance) {
  // An instance of 0 switches back to the program's own resources.
  S().resources.current = instance == 0 ? kProgramInstance : instance;
}

void AddString(HINSTANCE instance, uint32_t id, std::string_view text) {
  S().resources.strings[{instance, id}] = std::string(text);
}

bool LoadString(HINSTANCE instance, uint32_t id, std::string& text) {
  auto& strings = S().resources.strings;
  // Only the given instance is searched; a string absent from a resource library is not taken from
  // the program instead.
  auto found = strings.find({instance, id});
  if (found == strings.end()) {
    text.clear();
    return false;
  }
  text = found->second;
  return true;
}

void AddMenuResource(HINSTANCE instance, std::string_view name, std::vector<MenuTemplate> items) {
  // The name is folded here and again in LoadMenu, and both must use the same folding for a lookup
  // to match. Adding the same instance and name again replaces the earlier template.
  S().resources.menus[{instance, Fold(name)}] = std::move(items);
}

HMENU LoadMenu(HINSTANCE instance, std::string_view name) {
  auto& menus = S().resources.menus;
  auto found = menus.find({instance, Fold(name)});
  if (found == menus.end()) return 0;
  // Each call builds a separate menu, so later changes to its items reach neither the template nor
  // a menu loaded before.
  return Build(found->second, false);
}

void AddAcceleratorResource(HINSTANCE instance, std::string_view name,
                            std::vector<Accelerator> table) {
  S().resources.accelerators[{instance, Fold(name)}] = std::move(table);
}

HACCEL LoadAccelerators(HINSTANCE instance, std::string_view name) {
  auto& tables = S().resources.accelerators;
  auto found = tables.find({instance, Fold(name)});
  if (found == tables.end()) return 0;
  // The table is passed by value, so destroying the new handle leaves the resource ready to be
  // loaded again.
  return CreateAcceleratorTable(found->second);
}

HACCEL CreateAcceleratorTable(std::vector<Accelerator> table) {
  HACCEL handle = NewIn(S().accels, S().freeAccels);
  if (AccelRec* a = FindAccel(handle)) a->table = std::move(table);
  return handle;
}

bool DestroyAcceleratorTable(HACCEL table) {
  if (FindAccel(table) == nullptr) return false;
  FreeIn(S().accels, S().freeAccels, table);
  return true;
}

namespace {

HWND TopLevel(HWND window) {
  while (window != 0 && (GetWindowLong(window, GWL_STYLE) & WS_CHILD) != 0) window = GetParent(window);
  return window;
}

// A control the user types text into: an edit field, the edit part of a
// drop-down combo box, or a window with a text selection (WM_GETDLGCODE,
// as text editors answer). A list box wants characters too, but only to
// find an entry: the accelerators of the window beside it still apply.
bool TakesTyping(HWND window) {
  std::string cls = GetClassName(window);
  if (strcasecmp(cls.c_str(), kEditClass) == 0) return true;
  // The low two bits together hold the kind of combo box, so they are compared as one value; a
  // test for the CBS_DROPDOWN bit alone would also accept CBS_DROPDOWNLIST, which has no edit
  // part.
  if (strcasecmp(cls.c_str(), kComboBoxClass) == 0) return (GetWindowLong(window, GWL_STYLE) & 0x3) == CBS_DROPDOWN;
  return (SendMessage(window, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) != 0;
}

}  // namespace

bool TranslateAccelerator(HWND window, HACCEL table, const MSG& msg) {
  AccelRec* a = FindAccel(table);
  if (a == nullptr || Find(window) == nullptr) return false;
  bool virtualKey = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
  bool character = msg.message == WM_CHAR || msg.message == WM_SYSCHAR;
  if (!virtualKey && !character) return false;
  // Keys typed into an edit control of another top-level window are that
  // control's: a window's accelerators take keys from its own windows and
  // from other windows that do not take typing (a browser beside the main
  // window), never the text typed into another window's editor.
  if (msg.hwnd != 0 && TopLevel(msg.hwnd) != TopLevel(window) && TakesTyping(msg.hwnd)) return false;
  // The system variants of the messages count as Alt even when the key state no longer shows the
  // key as down.
  bool alt = KeyDown(VK_MENU) || msg.message == WM_SYSKEYDOWN || msg.message == WM_SYSCHAR;
  const Accelerator* hit = nullptr;
  for (const Accelerator& e : a->table) {
    // Entries with FVIRTKEY match only key-down messages and the others only character messages,
    // so one keystroke that yields both is not matched twice by the same entry.
    if (e.key != msg.wParam || ((e.flags & FVIRTKEY) != 0) != virtualKey) continue;
    if (((e.flags & FALT) != 0) != alt) continue;
    // Modifiers must match exactly: an entry for Ctrl+S is passed over while Shift is also down.
    // Characters skip this test, since Shift has already decided which character arrived. The
    // first matching entry wins.
    if (virtualKey && (((e.flags & FSHIFT) != 0) != KeyDown(VK_SHIFT) ||
                       ((e.flags & FCONTROL) != 0) != KeyDown(VK_CONTROL))) {
      continue;
    }
    hit = &e;
    break;
  }
  if (hit == nullptr) return false;
  UINT command = hit->command;
  HMENU bar = GetMenu(window);
  // The program enables and greys the items of a popup when it opens: it
  // is told the popup opens before the item's state is looked at.
  HMENU popup;
  size_t index;
  // A command that sits directly on the bar, or in no menu at all, needs no popup message.
  if (Locate(bar, command, MF_BYCOMMAND, popup, index) && popup != bar) {
    MenuRec* b = FindMenu(bar);
    WPARAM position = 0;
    for (size_t i = 0; b != nullptr && i < b->items.size(); ++i)
      if (b->items[i].subMenu == popup) position = i;
    SendMessage(window, WM_INITMENUPOPUP, popup, static_cast<LPARAM>(position));
    // The handler may have destroyed the window; the key still counts as used, so the caller does
    // not process it further.
    if (Find(window) == nullptr) return true;
  }
  // The menu is fetched again because the handler may have replaced it. A command found in no menu
  // gives -1 and is still sent; the check for state >= 0 is needed because -1 has every bit set
  // and would look greyed.
  int state = GetMenuState(GetMenu(window), command, MF_BYCOMMAND);
  if (state >= 0 && (state & (MF_GRAYED | MF_DISABLED)) != 0) return true;  // greyed: no command
  // The high word 1 marks a command from an accelerator; TrackPopupMenu puts 0 there.
  SendMessage(window, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(command), 1), 0);
  return true;
}

int TrackPopupMenu(HMENU menu, UINT flags, int32_t x, int32_t y, HWND owner) {
  if (FindMenu(menu) == nullptr || Find(owner) == nullptr) return 0;
  SendMessage(owner, WM_INITMENUPOPUP, menu, 0);
  // The handler of WM_INITMENUPOPUP may have destroyed the menu or the owner, so both are checked
  // a second time.
  if (FindMenu(menu) == nullptr || Find(owner) == nullptr) return 0;
  UINT chosen = 0;
  Display* d = S().display;
  if (d != nullptr && d->TrackPopupMenu(menu, x, y, owner)) {
    MSG msg;
    // Other messages are dispatched as usual while the menu is open, so the program keeps running.
    // The loop ends only with the result meant for this owner or with a quit message.
    for (;;) {
      if (!GetMessage(msg, 0)) {
        PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop outside
        break;
      }
      if (msg.message == WM_UI_MENURESULT && msg.hwnd == owner) {
        chosen = static_cast<UINT>(msg.wParam);
        break;
      }
      TranslateMessage(msg);
      DispatchMessage(msg);
    }
  } else if (d == nullptr) {
    UINT scripted = 0;
    bool got = TakeMenuAnswer(scripted);
    chosen = scripted;
    HeadlessLog(got ? "popup menu: scripted answer " + std::to_string(scripted) : "popup menu: answered none");
  }
  if (chosen != 0) {
    // The state is read after the loop, as handlers may have changed the menu meanwhile. An id
    // that the menu does not contain, which a scripted answer can be, is dropped like a greyed
    // one.
    int state = GetMenuState(menu, chosen, MF_BYCOMMAND);
    if (state < 0 || (state & (MF_GRAYED | MF_DISABLED))) chosen = 0;  // greyed items issue nothing
  }
  if (flags & TPM_RETURNCMD) return static_cast<int>(chosen);
  // Posted, not sent: the command runs after the caller of the menu has
  // finished (a tray handler clears its busy flag first).
  if (chosen != 0 && Find(owner) != nullptr) PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<uint16_t>(chosen), 0), 0);
  return chosen != 0 ? 1 : 0;
}

// ---- notification-area icons ----

bool NotifyIcon(int action, const NotifyIconData& data) {
  State& s = S();
  if (Find(data.window) == nullptr) return false;
  // An icon is identified by its window and id together, so one window can own several and two
  // windows may use the same id.
  auto found = std::find_if(s.trayIcons.begin(), s.trayIcons.end(), [&](const NotifyIconData& d) {
    return d.window == data.window && d.id == data.id;
  });
  NotifyIconData kept = data;
  // Longer tips are cut to their first 63 bytes, both when adding and when modifying; a tip of 80
  // bytes loses the last 17.
  if (kept.tip.size() > 63) kept.tip.resize(63);
  switch (action) {
    case NIM_ADD:
      if (found != s.trayIcons.end()) return false;
      s.trayIcons.push_back(kept);
      break;
    case NIM_MODIFY:
      if (found == s.trayIcons.end()) return false;
      // Only the fields named in flags are replaced; the others keep their earlier values.
      if (data.flags & NIF_MESSAGE) found->callbackMessage = kept.callbackMessage;
      if (data.flags & NIF_ICON) found->icon = kept.icon;
      if (data.flags & NIF_TIP) found->tip = kept.tip;
      break;
    case NIM_DELETE:
      if (found == s.trayIcons.end()) return false;
      s.trayIcons.erase(found);
      break;
    default:
      return false;
  }
  if (s.display != nullptr) s.display->TrayChanged();
  return true;
}

std::vector<NotifyIconData> TrayIcons() { return S().trayIcons; }

}  // namespace ui
