// Thin message operations of the window thread.
#pragma once

#include "platform/ui/core/Types.h"

namespace WinMessage {

bool PostMessage(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam);
ui::LRESULT SendMessage(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam);
// Translates, then dispatches.
void Dispatch(ui::MSG& msg);
// The next message for window (0: any); false at WM_QUIT.
bool GetMessage(ui::MSG& msg, ui::HWND window);
void PostQuit(int exitCode);

}  // namespace WinMessage
