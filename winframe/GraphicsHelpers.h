// Drawing helpers: text in rectangles and at tab stops, colours, bitmaps,
// stock objects and program cursors.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/ui/core/Gdi.h"

struct TextRec;

namespace GraphicsHelpers {

void Init();
// The tab stops of TabbedTextOut and TabbedTextExtent (empty: every eight
// average character widths).
void SetTabStops(const std::vector<int32_t>& stops);
const std::vector<int32_t>& TabStops();

int DrawText(ui::HDC dc, ui::RECT& rect, std::string_view text, uint32_t format);
// A text object; one marked UTF-8 is drawn as its Windows-1252 form where
// the characters allow.
int DrawTextObject(ui::HDC dc, ui::RECT& rect, const TextRec* text, uint32_t format);
int32_t TabbedTextOut(ui::HDC dc, int32_t x, int32_t y, std::string_view text);
uint32_t TabbedTextExtent(ui::HDC dc, std::string_view text);
ui::COLORREF SetTextColor(ui::HDC dc, ui::COLORREF colour);
ui::COLORREF SetBkColor(ui::HDC dc, ui::COLORREF colour);
ui::COLORREF GetBkColor(ui::HDC dc);
bool BitmapSize(ui::HBITMAP bitmap, int32_t& width, int32_t& height);
ui::HBITMAP CreateBitmap(ui::HDC dc, int32_t width, int32_t height);
ui::HBRUSH LightGrayBrush();
ui::HFONT AnsiVarFont();
ui::HPEN NullPen();
ui::HPEN WhitePen();
ui::HPEN BlackPen();
// A program cursor of the resource file ("DRAGcursor").
ui::HCURSOR LoadCursor(std::string_view name);

}  // namespace GraphicsHelpers
