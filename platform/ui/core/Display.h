// Where a display attaches to the window core. The core owns all state
// and never waits for the display; the display shows that state, is told
// of every change below, and feeds the user's input back as posted
// messages (PostMessage), key state (SetKeyState), geometry (MoveWindow,
// ShowWindow) and activation (ActivateApp, SetForegroundWindow). Its own
// event processing hooks into the window thread's event loop
// (EventLoop::SetTurnHook and a watch on its connection's descriptor), so
// that it runs in every wait of every loop, modal ones included.
#pragma once

#include <cstdint>

#include "platform/ui/core/Types.h"

namespace ui {

class Display {
 public:
  // What changed about a window.
  static constexpr uint32_t kShown = 1;    // visibility or show state
  static constexpr uint32_t kMoved = 2;    // rectangle
  static constexpr uint32_t kText = 4;     // title
  static constexpr uint32_t kEnabled = 8;
  static constexpr uint32_t kMenu = 16;    // the window's menu was replaced
  static constexpr uint32_t kFocus = 32;   // it gained or lost the focus
  static constexpr uint32_t kActive = 64;  // it became or stopped being active

  virtual ~Display() = default;
  virtual void WindowCreated(HWND) {}
  // Called while the handle is still valid, after WM_NCDESTROY.
  virtual void WindowDestroyed(HWND) {}
  virtual void WindowChanged(HWND, uint32_t /*what*/) {}
  // A menu's items changed (text, state, insertions, removals).
  virtual void MenuChanged(HMENU) {}
  // The notification-area icons changed (see Tray.h).
  virtual void TrayChanged() {}
};

// Attaches a display (nullptr: none, the headless core). The caller keeps
// it alive while attached.
void AttachDisplay(Display* display);
Display* AttachedDisplay();

}  // namespace ui
