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
  const ui::COLORREF normal = ui::GetTextColor(dc);
  static constexpr int kSettingOf[LineColours::kColours] = {
      -1, EditorOptions::kKeywords, EditorOptions::kVariables, EditorOptions::kStrings,
      EditorOptions::kRemarks, EditorOptions::kErrors, EditorOptions::kBasic, EditorOptions::kMeta};
  // Live for the process, refilled by every call: painting a page
  // allocates nothing here once they have grown.
  static std::vector<LineColours::Run> runs;
  static std::vector<ui::TextPiece> pieces;
  LineColours::Split(text, WFerrors::LineHasError(line, file), runs);
  // Pieces are runs of one colour. A run of blanks shows no pixels, so it
  // joins the piece beside it whatever that piece's colour; "SELECT NODE"
  // is then one piece. The line is drawn in one step with its pieces.
  pieces.clear();
  bool coloured = false;  // the open piece has a colour (it is not blanks alone)
  ui::COLORREF pieceColour = normal;
  uint32_t pieceEnd = 0;
  for (const LineColours::Run& run : runs) {
    // Only separators can be blanks alone (words and remarks start with a
    // character that is no separator).
    bool blank = run.colour == LineColours::Colour::kNormal;
    for (uint32_t i = run.start, end = run.start + run.length; blank && i < end; ++i) blank = text[i] == ' ';
    if (!blank) {
      int setting = kSettingOf[static_cast<int>(run.colour)];
      ui::COLORREF colour = setting < 0 ? normal : s.colours[setting];
      if (coloured && colour != pieceColour) pieces.push_back({pieceEnd, pieceColour});
      coloured = true;
      pieceColour = colour;
    }
    pieceEnd = run.start + run.length;
  }
  if (pieceEnd > 0) pieces.push_back({pieceEnd, coloured ? pieceColour : normal});
  ui::TextOutPieces(dc, x, y, text.substr(0, pieceEnd), pieces);
}

}  // namespace SyntaxColour
