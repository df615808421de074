// The tab control of the framework ("SysTabControl32"): a row of tabs
// across the top of a child window, one of them current, and a display
// area below the row where the program shows the current tab's page.
//
// Its messages: TCM_INSERTITEM (wParam the index, lParam a TCITEM with the
// text; answers the index or -1), TCM_DELETEITEM, TCM_DELETEALLITEMS,
// TCM_GETITEMCOUNT, TCM_GETITEM / TCM_SETITEM (the text and the item's
// value), TCM_GETCURSEL (-1 when there are no tabs), TCM_SETCURSEL
// (answers the previous one, or -1 for an index without a tab; no
// notification), TCM_GETITEMRECT (lParam a RECT) and TCM_ADJUSTRECT
// (wParam TRUE: the window rectangle for the display area in lParam's
// RECT; FALSE: the display area of the window rectangle). The first tab
// inserted becomes the current one.
//
// A click on a tab (or Left and Right while it has the focus) makes that
// tab current: the parent is asked first with WM_NOTIFY TCN_SELCHANGING
// (a non-zero answer keeps the old tab) and told afterwards with
// TCN_SELCHANGE.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/core/Types.h"

namespace TabControl {

inline constexpr const char* kClassName = "SysTabControl32";

inline constexpr ui::UINT TCM_GETITEMCOUNT = 0x1304;
inline constexpr ui::UINT TCM_GETITEM = 0x1305;
inline constexpr ui::UINT TCM_SETITEM = 0x1306;
inline constexpr ui::UINT TCM_INSERTITEM = 0x1307;
inline constexpr ui::UINT TCM_DELETEITEM = 0x1308;
inline constexpr ui::UINT TCM_DELETEALLITEMS = 0x1309;
inline constexpr ui::UINT TCM_GETITEMRECT = 0x130A;
inline constexpr ui::UINT TCM_GETCURSEL = 0x130B;
inline constexpr ui::UINT TCM_SETCURSEL = 0x130C;
inline constexpr ui::UINT TCM_ADJUSTRECT = 0x1328;
inline constexpr int32_t TCN_SELCHANGE = -551;
inline constexpr int32_t TCN_SELCHANGING = -552;

// Which fields of a TCITEM a request uses.
inline constexpr uint32_t TCIF_TEXT = 0x1;
inline constexpr uint32_t TCIF_PARAM = 0x8;

struct TCITEM {
  uint32_t mask = TCIF_TEXT;
  std::string text;
  ui::LPARAM lParam = 0;
};

// The layout: tabs as high as the row, each as wide as its text and the
// padding on both sides; the display area inside a frame of kBorder
// pixels below the row.
inline constexpr int32_t kRowHeight = 20;
inline constexpr int32_t kPadding = 6;
inline constexpr int32_t kBorder = 2;

// Registers the class once (the framework's start does it).
void Register();

}  // namespace TabControl
