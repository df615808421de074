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
  ui::COLORREF colourOf[LineColours::kColours];
  for (int i = 0; i < LineColours::kColours; ++i) colourOf[i] = kSettingOf[i] < 0 ? normal : s.colours[kSettingOf[i]];
  // Live for the process, refilled by every call: painting a page
  // allocates nothing here once it has grown.
  static std::vector<ui::TextPiece> pieces;
  // Pieces are runs of one colour. A run of blanks shows no pixels, so it
  // joins the piece beside it whatever that piece's colour; "SELECT NODE"
  // is then one piece. The line is drawn in one step with its pieces.
  pieces.clear();
  bool coloured = false;  // the open piece has a colour (it is not blanks alone)
  ui::COLORREF pieceColour = normal;
  uint32_t pieceEnd = 0;
  LineColours::ForEachRun(text, WFerrors::LineHasError(line, file),
                          [&](size_t start, size_t length, LineColours::Colour kind, bool blanks) {
                            if (!blanks) {
                              const ui::COLORREF colour = colourOf[static_cast<int>(kind)];
                              if (coloured && colour != pieceColour) pieces.push_back({pieceEnd, pieceColour});
                              coloured = true;
                              pieceColour = colour;
                            }
                            pieceEnd = static_cast<uint32_t>(start + length);
                          });
  if (pieceEnd > 0) pieces.push_back({pieceEnd, coloured ? pieceColour : normal});
  ui::TextOutPieces(dc, x, y, text.substr(0, pieceEnd), pieces);
}

}  // namespace SyntaxColour
