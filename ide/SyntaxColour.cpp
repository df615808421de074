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
  // Lives for the process, refilled by every call: painting a page allocates nothing once it has grown.
  static std::vector<LineColours::Run> runs;
  LineColours::Split(text, WFerrors::LineHasError(line, file), runs);
  // Pieces are drawn as runs of one colour. A run of blanks shows no
  // pixels, so it joins the piece beside it whatever that piece's colour;
  // "SELECT NODE" is then one piece.
  ui::COLORREF current = normal;
  size_t pieceStart = 0, pieceEnd = 0;
  bool coloured = false;  // the piece has a colour (it is not blanks alone)
  ui::COLORREF pieceColour = normal;
  auto draw = [&](bool last) {
    if (pieceEnd == pieceStart) return;
    ui::COLORREF colour = coloured ? pieceColour : normal;
    if (colour != current) {
      ui::SetTextColor(dc, colour);
      current = colour;
    }
    std::string_view piece = text.substr(pieceStart, pieceEnd - pieceStart);
    ui::TextOut(dc, x, y, piece);
    if (!last) {
      ui::SIZE extent;
      ui::GetTextExtentPoint(dc, piece, extent);
      x += extent.cx;
    }
  };
  for (const LineColours::Run& run : runs) {
    std::string_view part = text.substr(run.start, run.length);
    bool blank = part.find_first_not_of(' ') == std::string_view::npos;
    if (!blank) {
      int setting = kSettingOf[static_cast<int>(run.colour)];
      ui::COLORREF colour = setting < 0 ? normal : s.colours[setting];
      if (coloured && colour != pieceColour) {
        draw(false);
        pieceStart = run.start;
        coloured = false;
      }
      coloured = true;
      pieceColour = colour;
    }
    pieceEnd = run.start + run.length;
  }
  draw(true);
  if (current != normal) ui::SetTextColor(dc, normal);
}

}  // namespace SyntaxColour
