/*
 * Passes message, menu and drawing calls on to the ui layer, keeps four shared pens, and works out
 * arrow heads in whole numbers. DrawArrowHead gets its two wing points from ArrowWings, which
 * turns the line's slope into an angle and that angle into percent sines and cosines. The pens are
 * the only state kept between calls.
 */
#include "winframe/WinMessage.h"

#include <cstdlib>

#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"

namespace WinMessage {
namespace {

// Lives for the process: the coloured pens, made at first use; Terminate deletes them.
ui::HPEN pens[4] = {};

// Division rounding towards minus infinity.
int32_t FloorDiv(int32_t a, int32_t b) {
  // The built-in division rounds towards zero, so an inexact quotient with unlike signs is lowered
  // by one: -7 by 2 gives -3, then -4.
  int32_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

ui::HPEN Cached(int index, ui::COLORREF colour) {
  // A pen deleted elsewhere is noticed here and made again. The handles stay owned by this array,
  // so callers must not delete them.
  if (!ui::IsGdiObject(pens[index])) pens[index] = ui::CreatePen(ui::PS_SOLID, 1, colour);
  return pens[index];
}

}  // namespace

bool PostMessage(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  return ui::PostMessage(window, message, wParam, lParam);
}

ui::LRESULT SendMessage(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  return ui::SendMessage(window, message, wParam, lParam);
}

void Dispatch(ui::MSG& msg) {
  ui::TranslateMessage(msg);
  ui::DispatchMessage(msg);
}

bool GetMessage(ui::MSG& msg, ui::HWND window) { return ui::GetMessage(msg, window); }

void PostQuit(int exitCode) { ui::PostQuitMessage(exitCode); }

void EnableMenuPosition(ui::HMENU menu, int position, bool enable) {
  ui::EnableMenuItem(menu, static_cast<ui::UINT>(position), ui::MF_BYPOSITION | (enable ? ui::MF_ENABLED : ui::MF_GRAYED));
}

void Terminate() {
  for (ui::HPEN& p : pens) {
    if (p != 0) ui::DeleteObject(p);
    // Clearing the slot makes a second call harmless and lets a later request create the pen anew.
    p = 0;
  }
}

ui::HPEN CreatePen(ui::COLORREF colour, int width, int style) {
  // Style 8 ignores the width asked for and uses 1. The pen is not cached, so deleting it is up to
  // the caller.
  return ui::CreatePen(style == 8 ? ui::PS_ALTERNATE : style, style == 8 ? 1 : width, colour);
}

ui::HPEN RedPen() { return Cached(0, ui::RGB(255, 0, 0)); }
ui::HPEN LightGrayPen() { return Cached(1, ui::RGB(192, 192, 192)); }
ui::HPEN GrayPen() { return Cached(2, ui::RGB(128, 128, 128)); }
ui::HPEN BlackPen() { return Cached(3, ui::RGB(0, 0, 0)); }

void Polyline(ui::HDC dc, const ui::POINT* points, int count) { ui::Polyline(dc, points, count); }
void Polygon(ui::HDC dc, const ui::POINT* points, int count) { ui::Polygon(dc, points, count); }

int32_t SinePercent(int32_t angle) {
  // The remainder keeps the sign of the angle, so negative ones are moved into 0..359: -90 becomes
  // 270 and yields -100.
  int32_t a = angle % 360;
  if (a < 0) a += 360;
  if (a <= 45) return FloorDiv(71 * a, 45);
  // The corner values are 0, 71 and 100; for 60 degrees, 870 div 45 is 19, giving 81.
  if (a <= 90) return 100 - FloorDiv(2610 - 29 * a, 45);
  if (a <= 135) return 100 - FloorDiv(29 * a - 2610, 45);
  if (a <= 225) return FloorDiv(12780 - 71 * a, 45);
  if (a <= 270) return -100 + FloorDiv(7830 - 29 * a, 45);
  if (a <= 315) return -100 + FloorDiv(29 * a - 7830, 45);
  return FloorDiv(71 * a - 25560, 45);
}

// Reducing before adding 90 keeps very large angles from overflowing.
int32_t CosinePercent(int32_t angle) { return SinePercent(angle % 360 + 90); }

int32_t AngleOfSlope(int32_t percent) {
  if (percent >= 0 && percent <= 100) return FloorDiv(percent * 45, 100);
  // Steep slopes use the reciprocal: 200 percent gives 90 - 22 = 68 degrees, and -200 gives 112.
  if (percent > 100) return 90 - FloorDiv(4500, percent);
  if (percent < -100) return 90 + FloorDiv(4500, -percent);
  return 180 + FloorDiv(percent * 45, 100);
}

void ArrowWings(int32_t size, int32_t fromX, int32_t fromY, int32_t tipX, int32_t tipY, ui::POINT& first,
                ui::POINT& second) {
  int32_t half = FloorDiv(size, 2);
  int32_t dx = tipX - fromX;
  int32_t dy = tipY - fromY;
  if (std::abs(dx) <= 5) {  // nearly vertical: the wings on the side the line comes from
    int32_t y = dy >= 0 ? tipY - size : tipY + size;
    first = ui::POINT{tipX - half, y};
    second = ui::POINT{tipX + half, y};
    return;
  }
  if (std::abs(dy) <= 5) {  // nearly horizontal
    int32_t x = dx >= 0 ? tipX - size : tipX + size;
    first = ui::POINT{x, tipY - half};
    second = ui::POINT{x, tipY + half};
    return;
  }
  // Both differences exceed 5 in size here, so the division by dx cannot meet zero.
  int32_t angle = AngleOfSlope(FloorDiv(100 * dy, dx));
  // The angle's direction runs along the line when it goes down, against
  // it when it goes up; the wings lie back towards where it comes from.
  int32_t sign = dy > 0 ? -1 : 1;
  auto wing = [&](int32_t a) {
    return ui::POINT{tipX + sign * FloorDiv(CosinePercent(a) * size, 100),
                     tipY + sign * FloorDiv(SinePercent(a) * size, 100)};
  };
  // From (0,0) to (100,100) with size 10 the angle is 45, and the wings at 15 and 75 degrees land
  // on (91,98) and (98,91).
  first = wing(angle - 30);
  second = wing(angle + 30);
}

void DrawArrowHead(ui::HDC dc, bool filled, int32_t size, int32_t fromX, int32_t fromY, int32_t tipX,
                   int32_t tipY) {
  ui::POINT a, b;
  ArrowWings(size, fromX, fromY, tipX, tipY, a, b);
  ui::POINT tip{tipX, tipY};
  if (filled) {
    ui::POINT points[3] = {a, tip, b};
    ui::Polygon(dc, points, 3);
  } else {
    // A polyline does not close itself, so the first wing is repeated at the end.
    ui::POINT points[4] = {a, tip, b, a};
    ui::Polyline(dc, points, 4);
  }
}

}  // namespace WinMessage
