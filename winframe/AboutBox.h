// The About box: the dialog "About" with the program's own WM_INITDIALOG
// handler, its picture "ABOUTBMP" in control 100 and control 101 as a link
// that opens its own text.
#pragma once

#include "winframe/Dialog.h"

namespace AboutBox {

void Init();
// Destroys the main menu when the program replaced the one it started with.
void Terminate();
bool Show(Dialog::BoolProc initHandler);
bool ShowAbout();
// The WM_DRAWITEM handler (for tests).
bool DrawItem(Dialog::DialogBox& dialog, ui::WPARAM wParam, ui::LPARAM lParam);

}  // namespace AboutBox
