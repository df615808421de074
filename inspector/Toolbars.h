// The toolbars of Delver's windows: buttons with 26 by 26 pixel images of
// 16 colours from the program's bitmaps, tool tips from the string
// resources of their commands.
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Types.h"

namespace Toolbars {

// One button: its bitmap and command; an empty bitmap name is a separator.
using Button = std::pair<std::string_view, int>;

// The toolbar of the window and its image list, which the caller destroys
// with the window (ImageList_Destroy).
ui::HWND Create(ui::HWND parent, const std::vector<Button>& buttons, ui::HIMAGELIST& images);

}  // namespace Toolbars
