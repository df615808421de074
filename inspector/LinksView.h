// The Links and Sanctions windows: pop-up windows of the main window
// (classes "DelverLinks" and "DelverSanctions") whose list box shows the
// links or sanctions of the focus node (LinksWindow.h), refreshed in idle
// time while they are visible. Closing one hides it. A double click on a
// link of the Links window opens the change dialog on it.
//
// And the Connection dialog (browser command 41): modeless, kept between
// openings, closed when it loses activation except while one of its own
// dialogs is open.
#pragma once

#include "inspector/core/LinksWindow.h"
#include "platform/ui/core/Types.h"

namespace Dialog {
struct DialogBox;
}

namespace LinksView {

inline constexpr int kListId = 100;

// Registers the classes and creates both windows at their placements,
// shown when their visible flag is set; adds their idle procedures. False
// when a class cannot be registered.
bool Create();
// Commands 81 and 82: the visible flag, the window and the menu's check
// mark toggled.
void Toggle(LinksWindow::Kind kind);
// One idle pass of both windows (what their idle procedures do).
void Idle();
// The Links window shows its node's links anew at the next idle pass.
void Invalidate();
ui::HWND Window(LinksWindow::Kind kind);
const LinksWindow::View& ViewOf(LinksWindow::Kind kind);
// The windows are destroyed (program end, tests).
void Destroy();

// Command 41: opens the Connection dialog, or gives it the focus when it
// is open.
void OpenConnection();
// The open Connection dialog, or nullptr.
Dialog::DialogBox* ConnectionDialog();

}  // namespace LinksView
