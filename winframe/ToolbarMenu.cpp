/*
 * Fetches the button's rectangle by command id, turns its lower left corner from toolbar to screen
 * coordinates and opens the popup there; an unknown button opens nothing.
 */
#include "winframe/ToolbarMenu.h"

#include "platform/ui/core/Window.h"
#include "winframe/PopupMenu.h"

namespace ToolbarMenu {

void DropDown(const ui::NMTOOLBAR& notification) {
  ui::RECT r;
  if (ui::SendMessage(notification.hdr.hwndFrom, ui::TB_GETRECT, static_cast<ui::WPARAM>(notification.iItem),
                      reinterpret_cast<ui::LPARAM>(&r)) == 0) {
    return;
  }
  ui::POINT at{r.left, r.bottom};
  ui::ClientToScreen(notification.hdr.hwndFrom, at);
  PopupMenu::ShowAt(1, at.x, at.y);
}

}  // namespace ToolbarMenu
