#include "winframe/WinMessage.h"

#include "platform/ui/core/Window.h"

namespace WinMessage {

bool PostMessage(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  return ui::PostMessage(window, message, wParam, lParam);
}

ui::LRESULT SendMessage(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) {
  return ui::SendMessage(window, message, wParam, lParam);
}

void Dispatch(ui::MSG& msg) {
  ui::TranslateMessage(msg);
  ui::DispatchMessage(msg);
}

bool GetMessage(ui::MSG& msg, ui::HWND window) { return ui::GetMessage(msg, window); }

void PostQuit(int exitCode) { ui::PostQuitMessage(exitCode); }

}  // namespace WinMessage
