// The frame's toolbar: twelve buttons (New, Open, Save, Cut, Copy, Paste,
// Compile, Debug, Skip, Horizontal, Vertical, Cascade) in four groups, with
// normal, hot and disabled images of 26 by 26 pixels and the command's
// string as tool tip; and the states of its buttons.
#pragma once

#include <cstdint>

#include "platform/ui/core/Types.h"

namespace FrameToolbar {

// Creates the toolbar on the frame and attaches it; 0 when it cannot.
ui::HWND Create(ui::HWND frame);
ui::HWND Handle();
// Forgets the toolbar (its frame is gone).
void Clear();
int32_t Height();

void Press(ui::UINT command, bool pressed);
void Enable(ui::UINT command, bool enabled);
void Show(ui::UINT command, bool shown);

}  // namespace FrameToolbar
