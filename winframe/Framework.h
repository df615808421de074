// The start and stop of the window framework, the same in every program
// and in every test that runs windows: the modules that every frame,
// alert, message loop, dialog and toolbar rely on, started in their order.
#pragma once

#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Types.h"

namespace Framework {

// Starts AWindow (on a clean table of frames, with the given instance),
// MainWindow (its title and class name are the strings 3 and 2 of the
// program's resources, so these are loaded first), Alert, Message, Dialog
// and WinUtil. Starting again restarts them all.
void Start(ui::HINSTANCE instance = ui::kProgramInstance);

// Ends the dialogs still open, resets the window core (every window,
// class, resource and timer gone: ui::Reset) and clears the table of
// frames.
void Stop();

}  // namespace Framework
