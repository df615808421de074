// Delver's main window: the frame with the menu "MainMenu", its command
// table, the login as the first command, and the settings read at
// creation and written at close.
#pragma once

#include <string>
#include <vector>

namespace AWindow {
struct FrameWindow;
}

namespace MainFrame {

// Login command posted after creation.
inline constexpr unsigned kStartCommand = 9;

// The frame with its handlers (not yet created as a window).
AWindow::FrameWindow* Create(const std::vector<std::string>& arguments);
// Creates the window and runs the program until it closes; the exit code.
int Run(const std::vector<std::string>& arguments);

}  // namespace MainFrame
