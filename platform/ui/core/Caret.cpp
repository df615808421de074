// The caret of the window thread and the scroll bars of program windows.
#include "platform/ui/core/Caret.h"

#include <algorithm>

#include "platform/ui/core/CoreInt.h"

namespace ui {
namespace core {
namespace {

// Tells the display, if there is one, which window had the caret before; where it is now is
// already in the state, so the state must be changed first.
void CaretMoved(HWND previous) {
  if (Display* d = S().display) d->CaretChanged(previous);
}

// Null for an unknown window or a bar other than SB_HORZ and SB_VERT. The check also keeps the
// index into bars in range.
ScrollBarRec* BarOf(HWND window, int bar) {
  WindowRec* w = Find(window);
  if (w == nullptr || (bar != SB_HORZ && bar != SB_VERT)) return nullptr;
  return &w->bars[bar];
}

// The highest position: the last page ends at the range's end.
int32_t LastPosition(const ScrollBarRec& b) {
  // With 0 .. 99 and a page of 10 this is 99 - 9 = 90. A page larger than the range would end
  // below min, and then min is answered; 64 bits keep the subtraction from overflowing.
  int64_t last = static_cast<int64_t>(b.max) - (b.page > 0 ? static_cast<int64_t>(b.page) - 1 : 0);
  return static_cast<int32_t>(std::max<int64_t>(b.min, last));
}

void Changed(HWND window, bool redraw) {
  if (redraw) NotifyDisplay(window, Display::kScroll);
}

}  // namespace

// Window 0 drops the caret wherever it is; another window drops it only when it has it.
void ForgetCaret(HWND window) {
  State& s = S();
  if (s.caretWindow == 0 || (window != 0 && s.caretWindow != window)) return;
  HWND previous = s.caretWindow;
  s.caretWindow = 0;
  s.caretHidden = 0;
  CaretMoved(previous);
}

}  // namespace core

using namespace core;

// Takes the caret from any window that had it. A width or height below 1 becomes 1, and the hide
// count starts at 1, so one ShowCaret makes it visible.
bool CreateCaret(HWND window, int32_t width, int32_t height) {
  if (Find(window) == nullptr) return false;
  State& s = S();
  HWND previous = s.caretWindow;
  s.caretWindow = window;
  s.caretRect = RECT{0, 0, std::max(width, 1), std::max(height, 1)};
  s.caretHidden = 1;
  CaretMoved(previous);
  return true;
}

bool DestroyCaret() {
  if (S().caretWindow == 0) return false;
  ForgetCaret(0);
  return true;
}

// Moves the rectangle and keeps its size; a move to the same place does not bother the display.
bool SetCaretPos(int32_t x, int32_t y) {
  State& s = S();
  if (s.caretWindow == 0) return false;
  RECT& r = s.caretRect;
  if (r.left == x && r.top == y) return true;
  r = RECT{x, y, x + (r.right - r.left), y + (r.bottom - r.top)};
  CaretMoved(s.caretWindow);
  return true;
}

bool GetCaretPos(POINT& point) {
  State& s = S();
  point = POINT{s.caretRect.left, s.caretRect.top};
  return s.caretWindow != 0;
}

// Undoes one HideCaret: after CreateCaret and one HideCaret the count is 2, so two calls are
// needed. The display hears only of the step to 0, and a caret already showing answers false.
bool ShowCaret(HWND window) {
  State& s = S();
  if (s.caretWindow == 0 || (window != 0 && window != s.caretWindow) || s.caretHidden == 0) return false;
  if (--s.caretHidden == 0) CaretMoved(s.caretWindow);
  return true;
}

bool HideCaret(HWND window) {
  State& s = S();
  if (s.caretWindow == 0 || (window != 0 && window != s.caretWindow)) return false;
  if (s.caretHidden++ == 0) CaretMoved(s.caretWindow);
  return true;
}

CaretInfo GetCaretInfo() {
  State& s = S();
  CaretInfo info;
  if (Find(s.caretWindow) == nullptr) return info;
  info.window = s.caretWindow;
  info.rect = s.caretRect;
  info.visible = s.caretHidden == 0;
  return info;
}

// Range, page and position are applied in this order because each is limited by the one before.
int32_t SetScrollInfo(HWND window, int bar, const SCROLLINFO& info, bool redraw) {
  ScrollBarRec* b = BarOf(window, bar);
  if (b == nullptr) return 0;
  if (info.fMask & SIF_RANGE) {
    b->min = info.nMin;
    b->max = std::max(info.nMin, info.nMax);
  }
  if (info.fMask & SIF_PAGE) {
    // The page is at most the whole range, 100 for 0 .. 99. The count is made in 64 bits, as the
    // widest range has more values than 32 bits can count.
    int64_t span = static_cast<int64_t>(b->max) - b->min + 1;
    b->page = static_cast<uint32_t>(std::min<int64_t>(info.nPage, span));
  }
  if (info.fMask & SIF_POS) b->pos = info.nPos;
  // Done even when SIF_POS is not set, since a new range or page can leave the old position
  // outside: 95 becomes 90 with 0 .. 99 and a page of 10.
  b->pos = std::clamp(b->pos, b->min, LastPosition(*b));
  int32_t pos = b->pos;
  Changed(window, redraw);
  return pos;
}

bool GetScrollInfo(HWND window, int bar, SCROLLINFO& info) {
  ScrollBarRec* b = BarOf(window, bar);
  if (b == nullptr) return false;
  if (info.fMask & SIF_RANGE) {
    info.nMin = b->min;
    info.nMax = b->max;
  }
  if (info.fMask & SIF_PAGE) info.nPage = b->page;
  if (info.fMask & SIF_POS) info.nPos = b->pos;
  if (info.fMask & SIF_TRACKPOS) info.nTrackPos = b->track;
  return true;
}

int32_t SetScrollPos(HWND window, int bar, int32_t position, bool redraw) {
  ScrollBarRec* b = BarOf(window, bar);
  if (b == nullptr) return 0;
  int32_t old = b->pos;
  SCROLLINFO info;
  info.fMask = SIF_POS;
  info.nPos = position;
  SetScrollInfo(window, bar, info, redraw);
  return old;
}

int32_t GetScrollPos(HWND window, int bar) {
  ScrollBarRec* b = BarOf(window, bar);
  return b == nullptr ? 0 : b->pos;
}

bool SetScrollRange(HWND window, int bar, int32_t minimum, int32_t maximum, bool redraw) {
  if (BarOf(window, bar) == nullptr) return false;
  SCROLLINFO info;
  info.fMask = SIF_RANGE;
  info.nMin = minimum;
  info.nMax = maximum;
  SetScrollInfo(window, bar, info, redraw);
  return true;
}

bool GetScrollRange(HWND window, int bar, int32_t& minimum, int32_t& maximum) {
  ScrollBarRec* b = BarOf(window, bar);
  if (b == nullptr) return false;
  minimum = b->min;
  maximum = b->max;
  return true;
}

// Neither limits the value nor changes the position; it is only what SIF_TRACKPOS reads back.
void SetScrollTrackPos(HWND window, int bar, int32_t position) {
  if (ScrollBarRec* b = BarOf(window, bar)) b->track = position;
}

}  // namespace ui
