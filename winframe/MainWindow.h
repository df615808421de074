// The program's main window: its frame, window and menu handles, and the
// title and class name from string resources 3 and 2.
#pragma once

#include <string>

#include "platform/ui/core/Types.h"

namespace AWindow {
struct FrameWindow;
}

namespace MainWindow {

// Module start: Reset, then the component runtime (nothing to start here:
// remembered as started).
void Init();
// Loads title and class name from the program's string resources 3 and 2
// (40 characters each) and clears the main window variables.
void Reset();
// After creation: takes the window and menu handles of the main frame.
void Update();
void Clear();

void SetFrame(AWindow::FrameWindow* frame);
AWindow::FrameWindow* Frame();
ui::HWND Handle();
ui::HMENU Menu();
const std::string& Title();
const std::string& ClassName();
bool ComponentsStarted();

}  // namespace MainWindow
