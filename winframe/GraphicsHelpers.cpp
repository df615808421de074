/*
 * Drawing helpers that hand their work to the ui layer. TabbedTextOut and TabbedTextExtent also
 * supply the tab stops, which sit in one process-wide list set beforehand with SetTabStops and
 * shared by all callers, so drawing and measuring agree only while that list stays the same.
 */
#include "winframe/GraphicsHelpers.h"

#include "foundation/Text.h"
#include "platform/Path.h"
#include "platform/ui/core/Menu.h"

namespace GraphicsHelpers {
namespace {

std::vector<int32_t>& Stops() {
  // Lives for the process: the tab stops last set; Init empties them.
  static std::vector<int32_t> stops;
  return stops;
}

}  // namespace

void Init() { Stops().clear(); }
void SetTabStops(const std::vector<int32_t>& stops) { Stops() = stops; }
const std::vector<int32_t>& TabStops() { return Stops(); }

int DrawText(ui::HDC dc, ui::RECT& rect, std::string_view text, uint32_t format) {
  return ui::DrawText(dc, text, rect, format);
}

// Text flagged kUtf8 goes through platform::InternalName before it is drawn; other text is drawn
// as stored. The null test keeps flags from being read off a missing record.
int DrawTextObject(ui::HDC dc, ui::RECT& rect, const TextRec* text, uint32_t format) {
  std::string_view chars = Text::View(text);
  if (text != nullptr && (text->flags & Text::kUtf8)) {
    return ui::DrawText(dc, platform::InternalName(chars), rect, format);
  }
  return ui::DrawText(dc, chars, rect, format);
}

// The closing x is the tab origin, so stops count from where the text starts: with x = 20, a stop
// at 100 falls at 120.
int32_t TabbedTextOut(ui::HDC dc, int32_t x, int32_t y, std::string_view text) {
  return ui::TabbedTextOut(dc, x, y, text, Stops(), x);
}

uint32_t TabbedTextExtent(ui::HDC dc, std::string_view text) { return ui::GetTabbedTextExtent(dc, text, Stops()); }

ui::COLORREF SetTextColor(ui::HDC dc, ui::COLORREF colour) { return ui::SetTextColor(dc, colour); }
ui::COLORREF SetBkColor(ui::HDC dc, ui::COLORREF colour) { return ui::SetBkColor(dc, colour); }
ui::COLORREF GetBkColor(ui::HDC dc) { return ui::GetBkColor(dc); }

// Both sizes are written even on failure, so use them only when the result is true.
bool BitmapSize(ui::HBITMAP bitmap, int32_t& width, int32_t& height) {
  ui::BITMAP size;
  bool ok = ui::GetBitmapSize(bitmap, size);
  width = size.bmWidth;
  height = size.bmHeight;
  return ok;
}

ui::HBITMAP CreateBitmap(ui::HDC dc, int32_t width, int32_t height) {
  return ui::CreateCompatibleBitmap(dc, width, height);
}

ui::HBRUSH LightGrayBrush() { return ui::GetStockObject(ui::LTGRAY_BRUSH); }
ui::HFONT AnsiVarFont() { return ui::GetStockObject(ui::ANSI_VAR_FONT); }
ui::HPEN NullPen() { return ui::GetStockObject(ui::NULL_PEN); }
ui::HPEN WhitePen() { return ui::GetStockObject(ui::WHITE_PEN); }
ui::HPEN BlackPen() { return ui::GetStockObject(ui::BLACK_PEN); }

ui::HCURSOR LoadCursor(std::string_view name) { return ui::LoadCursorResource(ui::ResourceInstance(), name); }

}  // namespace GraphicsHelpers
