// The drop-down menu of a toolbar button: sub-menu 1 of the popup menu
// under the button's left edge.
#pragma once

#include "platform/ui/core/Controls.h"

namespace ToolbarMenu {

void DropDown(const ui::NMTOOLBAR& notification);

}  // namespace ToolbarMenu
