// The colour chooser with the program's 16 custom colours (white at
// start), which the user's changes in the chooser update.
#pragma once

#include "platform/ui/core/Gdi.h"

namespace CustomColors {

inline constexpr int kCount = 16;  // the colour dialog's custom colours

void Init();
// The chooser offering colour, owned by the main window; true with the
// colour chosen.
bool Choose(ui::COLORREF& colour);
const ui::COLORREF* Colors();

}  // namespace CustomColors
