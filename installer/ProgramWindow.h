// The main window of the installer's programs (Setup, the Remover): one
// instance of a program at a time, and its start command posted once the
// window is made and the program has found what it works on.
#pragma once

#include <cstdint>
#include <functional>

namespace AWindow {
struct FrameWindow;
}

namespace ProgramWindow {

// Makes the program's main frame as the main window. When the window is
// made it takes its handles, then open runs: true posts startCommand to it,
// false ends the program. nullptr, with the program's exit code in
// exitCode, when another instance runs (brought forward instead: 0) or the
// frame could not be made (1).
AWindow::FrameWindow* Create(uint32_t startCommand, std::function<bool()> open, int& exitCode);
// After the message loop: destroys the main window if it is still there
// and forgets it.
void Close();

}  // namespace ProgramWindow
