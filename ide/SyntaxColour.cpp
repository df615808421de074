#include "ide/SyntaxColour.h"

#include <vector>

#include "compiler/WFerrors.h"
#include "ide/EditorOptions.h"
#include "ide/model/LineColours.h"

namespace SyntaxColour {

void PaintLine(ui::HDC dc, std::string_view file, int32_t line, int32_t x, int32_t y,
               std::string_view text) {
  const EditorOptions::Settings& s = EditorOptions::Current();
  if (!s.useColour) {
    ui::TextOut(dc, x, y, text);
    return;
  }
  ui::COLORREF normal = ui::SetTextColor(dc, 0);
  ui::SetTextColor(dc, normal);
  static constexpr int kSettingOf[LineColours::kColours] = {
      -1, EditorOptions::kKeywords, EditorOptions::kVariables, EditorOptions::kStrings,
      EditorOptions::kRemarks, EditorOptions::kErrors, EditorOptions::kBasic, EditorOptions::kMeta};
  // Kept between calls: painting a page allocates nothing once it has grown.
  static std::vector<LineColours::Run> runs;
  LineColours::Split(text, WFerrors::LineHasError(line, file), runs);
  ui::COLORREF current = normal;
  size_t i = 0;
  while (i < runs.size()) {
    int setting = kSettingOf[static_cast<int>(runs[i].colour)];
    ui::COLORREF colour = setting < 0 ? normal : s.colours[setting];
    size_t start = runs[i].start;
    size_t end = start + runs[i].length;
    // Neighbours of the same colour join this piece.
    for (++i; i < runs.size(); ++i) {
      int next = kSettingOf[static_cast<int>(runs[i].colour)];
      if ((next < 0 ? normal : s.colours[next]) != colour) break;
      end = runs[i].start + runs[i].length;
    }
    if (colour != current) {
      ui::SetTextColor(dc, colour);
      current = colour;
    }
    std::string_view piece = text.substr(start, end - start);
    ui::TextOut(dc, x, y, piece);
    if (i < runs.size()) {
      ui::SIZE extent;
      ui::GetTextExtentPoint(dc, piece, extent);
      x += extent.cx;
    }
  }
  if (current != normal) ui::SetTextColor(dc, normal);
}

}  // namespace SyntaxColour
