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
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Types.h"

namespace ui {

struct ChooserRequest;
struct PrintJob;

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
  static constexpr uint32_t kContent = 128;  // a control's items, check, range or style
  static constexpr uint32_t kScroll = 256;   // the range, page or position of its scroll bars

  virtual ~Display() = default;
  virtual void WindowCreated(HWND) {}
  // Called while the handle is still valid, after WM_NCDESTROY.
  virtual void WindowDestroyed(HWND) {}
  virtual void WindowChanged(HWND, uint32_t /*what*/) {}
  // A menu's items changed (text, state, insertions, removals).
  virtual void MenuChanged(HMENU) {}
  // The notification-area icons changed (see Tray.h).
  virtual void TrayChanged() {}
  // What was drawn on a window (EndPaint, ReleaseDC), in its client
  // coordinates, to be drawn onto its retained surface.
  virtual void Draw(HWND, std::vector<DrawOp>&& /*ops*/) {}
  // The window's client area moved by (dx, dy) pixels (ScrollWindow): the
  // retained surface moves with it; what comes into view is painted anew.
  virtual void ScrollSurface(HWND, int32_t /*dx*/, int32_t /*dy*/) {}
  // The caret was made, moved, shown, hidden or destroyed (GetCaretInfo
  // tells where it is now); window is the one that had it before.
  virtual void CaretChanged(HWND /*previous*/) {}
  // Text measured in the display's font for font; false: the core's fixed
  // metrics.
  virtual bool MeasureText(const DrawFont&, std::string_view, SIZE&) { return false; }
  virtual void CursorChanged(HCURSOR) {}
  // The core's clipboard text changed (Windows-1252, CR LF); the desktop's
  // clipboard text in the core's form, false when it holds none.
  virtual void ClipboardChanged(const std::string&) {}
  virtual bool ClipboardText(std::string&) { return false; }
  // A toolbar button's tooltip to show (the answer to WM_UI_TOOLTIP).
  virtual void ShowToolTip(HWND /*toolbar*/, int /*button*/, const std::string& /*text*/) {}
  // Shows a popup menu at the screen point; when it closes the display
  // posts WM_UI_MENURESULT (wParam the chosen command, 0 for none) to
  // owner. False when it cannot show it (the menu then answers 0).
  virtual bool TrackPopupMenu(HMENU, int32_t /*x*/, int32_t /*y*/, HWND /*owner*/) { return false; }
  // Shows a chooser (Choosers.h) and runs the core's modal loop until the
  // user is done: 1 chosen (the request then holds the choice), 0
  // cancelled, -1 when it cannot show one.
  virtual int RunChooser(ChooserRequest&) { return -1; }
  // Prints a document (Print.h); false when it cannot (the core then writes
  // a PDF target itself). result: > 0 printed, else an SP_ error.
  virtual bool PrintDocument(const PrintJob&, int& /*result*/) { return false; }
};

// Attaches a display (nullptr: none, the headless core). The caller keeps
// it alive while attached.
void AttachDisplay(Display* display);
Display* AttachedDisplay();

}  // namespace ui
