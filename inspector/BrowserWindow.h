// The browser's window: a top-level window of the class "Delver:Browser"
// with the menu "BrowserMenu" and an owner-drawn list that shows the
// browser's tree list (V3list) item by item. The window only draws and
// forwards; every command works on the browser record (V3browser,
// BrowserOpen), after which the list is shown anew.
#pragma once

#include <cstdint>
#include <vector>

#include "inspector/core/V3browser.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Types.h"

namespace BrowserWindow {

inline constexpr int kListId = 100;

// Registers the class and installs the views in BrowserOpen.
bool Init();
// The window of a browser, 0 when it has none.
ui::HWND Window(const BrowserRec& browser);
ui::HWND List(const BrowserRec& browser);
// The list box takes the tree list's items and selection again.
void Refresh(BrowserRec& browser);
// A browser command (menu, accelerator or forwarded by the main window).
bool Command(BrowserRec& browser, uint32_t id);
// The font the lists draw with (0: the system font).
void SetFont(ui::HFONT font);

// Draws one item (the list's owner drawing; also for tests).
void DrawItem(ui::HDC dc, const ui::RECT& rect, const V3list::Item& item, bool selected);

// The owner-drawn lists of the dialogs that show items as the browsers do:
// the height of a row in the font of the list's window, and WM_DRAWITEM
// (lParam) for a list of items, which draws nothing past their end.
int32_t DialogRowHeight(ui::HWND list);
void DrawDialogItem(ui::LPARAM lParam, const std::vector<V3list::Item>& items);

}  // namespace BrowserWindow
