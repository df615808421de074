// Paints one line of KDL source in the editor's colours: the paint hook of
// every source window's text window.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ui/core/Gdi.h"

namespace SyntaxColour {

// Draws text with its left end at (x, y). line (counted from 0, as the
// compiler's error list counts) selects the error colour for the lines on
// which the last compile of file found an error. With colouring off the
// line is drawn in one piece in the context's text colour. Neighbouring
// runs of one colour make one piece (the same pixels: each piece starts
// where the one before ends), and the pieces of a line go to the context
// as one step (ui::TextOutPieces).
void PaintLine(ui::HDC dc, std::string_view file, int32_t line, int32_t x, int32_t y,
               std::string_view text);

}  // namespace SyntaxColour
