// The caret of the window thread (one at a time, as the user has one
// place where typing goes) and the scroll bars of the program's own
// windows.
//
// A caret belongs to a window, is made hidden and shows once ShowCaret was
// called as often as HideCaret was (and once more for the making). A
// display draws it over the window's surface; headless it is only state.
//
// A window with WS_VSCROLL (WS_HSCROLL) that is not a standard control has
// a vertical (horizontal) scroll bar beside its client area: the client
// area is that much narrower (lower). Its range, page and position are the
// program's; a display shows them and posts WM_VSCROLL (WM_HSCROLL) for
// what the user does with the bar: SB_THUMBTRACK carries the thumb's
// position in the high word of wParam while it is dragged.
#pragma once

#include <cstdint>

#include "platform/ui/core/Types.h"

namespace ui {

// ---- the caret ----
bool CreateCaret(HWND window, int32_t width, int32_t height);
bool DestroyCaret();
bool SetCaretPos(int32_t x, int32_t y);
bool GetCaretPos(POINT& point);
// window 0: the caret of whichever window has it.
bool ShowCaret(HWND window);
bool HideCaret(HWND window);

// What a display draws: the caret's window (0: none) and its rectangle in
// the window's client coordinates, and whether it shows.
struct CaretInfo {
  HWND window = 0;
  RECT rect;
  bool visible = false;
};
CaretInfo GetCaretInfo();

// ---- scroll bars ----
inline constexpr int SB_HORZ = 0;
inline constexpr int SB_VERT = 1;

// WM_VSCROLL / WM_HSCROLL requests (low word of wParam).
inline constexpr uint16_t SB_LINEUP = 0;
inline constexpr uint16_t SB_LINEDOWN = 1;
inline constexpr uint16_t SB_PAGEUP = 2;
inline constexpr uint16_t SB_PAGEDOWN = 3;
inline constexpr uint16_t SB_THUMBPOSITION = 4;
inline constexpr uint16_t SB_THUMBTRACK = 5;
inline constexpr uint16_t SB_TOP = 6;
inline constexpr uint16_t SB_BOTTOM = 7;
inline constexpr uint16_t SB_ENDSCROLL = 8;

inline constexpr uint32_t SIF_RANGE = 0x1;
inline constexpr uint32_t SIF_PAGE = 0x2;
inline constexpr uint32_t SIF_POS = 0x4;
inline constexpr uint32_t SIF_DISABLENOSCROLL = 0x8;
inline constexpr uint32_t SIF_TRACKPOS = 0x10;
inline constexpr uint32_t SIF_ALL = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS;

// Width of a vertical bar, height of a horizontal one.
inline constexpr int32_t kScrollBarSize = 16;

struct SCROLLINFO {
  uint32_t fMask = SIF_ALL;
  int32_t nMin = 0;
  int32_t nMax = 0;
  uint32_t nPage = 0;
  int32_t nPos = 0;
  int32_t nTrackPos = 0;
};

// Sets what fMask names; the position is kept within nMin .. nMax - page + 1.
// Answers the position.
int32_t SetScrollInfo(HWND window, int bar, const SCROLLINFO& info, bool redraw);
bool GetScrollInfo(HWND window, int bar, SCROLLINFO& info);
int32_t SetScrollPos(HWND window, int bar, int32_t position, bool redraw);  // the old position
int32_t GetScrollPos(HWND window, int bar);
bool SetScrollRange(HWND window, int bar, int32_t minimum, int32_t maximum, bool redraw);
bool GetScrollRange(HWND window, int bar, int32_t& minimum, int32_t& maximum);
// A display tells where the thumb is while it is dragged (nTrackPos).
void SetScrollTrackPos(HWND window, int bar, int32_t position);

}  // namespace ui
