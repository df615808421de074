// Multiple-document frames: the "MDICLIENT" window that holds a frame's
// document windows, with its window menu, activation, tiling and
// cascading, and the default procedures of the frame and the documents.
#pragma once

#include "platform/ui/core/Types.h"

namespace ui {

// lpCreateParams of the MDICLIENT window: the sub-menu that lists the
// document windows, and the command id of the first of them.
struct CLIENTCREATESTRUCT {
  HMENU windowMenu = 0;
  UINT idFirstChild = 0;
};

// lParam of WM_MDICREATE (and lpCreateParams of the document window).
struct MDICREATESTRUCT {
  const char* szClass = "";
  const char* szTitle = "";
  HINSTANCE hOwner = 0;
  int32_t x = CW_USEDEFAULT;
  int32_t y = CW_USEDEFAULT;
  int32_t cx = CW_USEDEFAULT;
  int32_t cy = CW_USEDEFAULT;
  uint32_t style = 0;
  LPARAM lParam = 0;
};

// wParam bits of WM_MDITILE and WM_MDICASCADE.
inline constexpr WPARAM MDITILE_VERTICAL = 0;
inline constexpr WPARAM MDITILE_HORIZONTAL = 1;
inline constexpr WPARAM MDITILE_SKIPDISABLED = 2;

// Messages to the MDICLIENT window:
//   WM_MDICREATE (lParam MDICREATESTRUCT*): a new document window, made
//     active; answers it. Document windows get command ids from
//     idFirstChild on, and the window menu lists them as "&n title" after
//     a separator, the active one checked.
//   WM_MDIDESTROY (wParam window), WM_MDIACTIVATE (wParam window),
//   WM_MDINEXT, WM_MDIGETACTIVE (lParam: bool* set to "maximized", or 0),
//   WM_MDITILE (MDITILE_ bits), WM_MDICASCADE (MDITILE_SKIPDISABLED).

// Default processing of a frame with an MDI client: WM_COMMAND of a
// window-menu entry activates that document; WM_SIZE fits the client to
// the frame's client area; WM_SETFOCUS passes the focus to the client;
// the rest goes to DefWindowProc.
LRESULT DefFrameProc(HWND frame, HWND client, UINT message, WPARAM wParam, LPARAM lParam);
// Default processing of a document window: WM_CLOSE asks its client to
// destroy it; WM_SYSCOMMAND SC_NEXTWINDOW activates the next document;
// WM_DESTROY lets the client activate another document and renumber the
// window menu; the rest goes to DefWindowProc.
LRESULT DefMDIChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Ctrl+F4 closes the active document and Ctrl+F6 activates the next one.
bool TranslateMDISysAccel(HWND client, const MSG& msg);

namespace core {
// Registers the classes the core itself provides (MDICLIENT).
void RegisterSystemClasses();
}  // namespace core

}  // namespace ui
