// Thin message operations of the window thread, the cached pens, and the
// arrow heads of link drawings with their own sine table in percent.
#pragma once

#include <cstdint>

#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Types.h"

namespace WinMessage {

bool PostMessage(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam);
ui::LRESULT SendMessage(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam);
// Translates, then dispatches.
void Dispatch(ui::MSG& msg);
// The next message for window (0: any); false at WM_QUIT.
bool GetMessage(ui::MSG& msg, ui::HWND window);
void PostQuit(int exitCode);
// Enables or greys the menu item at position.
void EnableMenuPosition(ui::HMENU menu, int position, bool enable);

// Deletes the cached pens (module end).
void Terminate();
// Style 8 makes a cosmetic dotted pen (PS_ALTERNATE).
ui::HPEN CreatePen(ui::COLORREF colour, int width, int style);
// Cached pens, made on first use: red, light grey (192,192,192), grey
// (128,128,128) and black.
ui::HPEN RedPen();
ui::HPEN LightGrayPen();
ui::HPEN GrayPen();
ui::HPEN BlackPen();
void Polyline(ui::HDC dc, const ui::POINT* points, int count);
void Polygon(ui::HDC dc, const ui::POINT* points, int count);

// Sine and cosine in percent of an angle in degrees, piecewise linear
// through the table points at every 45 degrees; floor division.
int32_t SinePercent(int32_t angle);
int32_t CosinePercent(int32_t angle);
// The angle (0..180) of a slope given in percent (100 dy div dx).
int32_t AngleOfSlope(int32_t percent);
// An arrow head of size at the tip of the line from (fromX, fromY):
// filled, a triangle; else its outline.
void DrawArrowHead(ui::HDC dc, bool filled, int32_t size, int32_t fromX, int32_t fromY, int32_t tipX,
                   int32_t tipY);
// The wing points DrawArrowHead draws (for tests).
void ArrowWings(int32_t size, int32_t fromX, int32_t fromY, int32_t tipX, int32_t tipY, ui::POINT& first,
                ui::POINT& second);

}  // namespace WinMessage
