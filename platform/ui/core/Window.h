// The window core: window classes and windows, the message queue of the
// window thread, synchronous and posted messages, timers per window and id,
// socket readiness and signals as messages, modal loops, and finding and
// messaging another program's window. It owns every window's state and
// needs no display; a display backend attaches through Display.h and only
// shows that state and posts the user's input.
//
// Rules every call keeps:
// - One window thread per process: the first thread that uses the core.
//   Only PostMessage may be called from other threads.
// - A handle of a destroyed window is stale at once: every call on it is a
//   harmless no-op that answers 0 (false, empty). A window's record lives on
//   until the last call of its procedure on the stack has returned, so a
//   procedure may destroy its own window.
// - Sent messages run the window procedure directly and may re-enter it.
//   Posted messages keep their order. WM_TIMER is made when a timer is due
//   and no posted message waits; WM_QUIT when the quit flag is set and no
//   posted message waits.
// - Every wait for messages runs the event loop, so descriptors, signals,
//   timers and messages sent by other programs are served in every loop,
//   nested or not; no wait lasts without a deadline.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/EventLoop.h"
#include "platform/ui/core/Types.h"

namespace ui {

// ---- the core itself ----

// The event loop of the window thread (for descriptors and timers of one's
// own; its callbacks run inside every wait for messages).
platform::EventLoop& Loop();
// Destroys every window (with their messages), forgets classes, menus,
// resources, timers, selections, signal messages and queued messages, and
// clears the quit flag: the core as at program start. For tests and the end
// of a program.
void Reset();

// ---- window classes ----

struct WindowClass {
  uint32_t style = 0;
  WNDPROC proc = nullptr;
  int classExtra = 0;
  int windowExtra = 0;  // bytes of window words, read in 4-byte words
  HINSTANCE instance = 0;
  std::string icon;
  std::string smallIcon;
  std::string cursor;
  int background = 0;  // system colour index + 1, 0 none
  std::string menuName;
  std::string className;
};

// Class names are matched ignoring case. False when the name is taken or
// the class has no procedure.
bool RegisterClass(const WindowClass& info);
bool UnregisterClass(std::string_view className);
bool GetClassInfo(std::string_view className, WindowClass& info);
std::string GetClassName(HWND window);

// ---- windows ----

// Creates a window and sends it WM_CREATE (lParam: CREATESTRUCT) before it
// returns; 0 when the class is unknown, the parent stale, or WM_CREATE
// answered -1 (the window is then destroyed). A window without WS_CHILD is
// top-level (parent is its owner); its menu is menuOrId, or else the
// class's menu from the class's instance. A child's menuOrId is its id.
// CW_USEDEFAULT counts per coordinate: in x it chooses the position (y is
// then not looked at), in width the size (height not looked at).
HWND CreateWindow(std::string_view className, std::string_view title, uint32_t style, int32_t x,
                  int32_t y, int32_t width, int32_t height, HWND parent, uintptr_t menuOrId,
                  HINSTANCE instance, void* param);
// Destroys owned windows first, then sends WM_DESTROY to the window and
// its children (parent first) and WM_NCDESTROY to each; the handles are
// stale afterwards. Timers, socket selections and published names of the
// windows end with them. Posted messages for them stay in the queue and
// are dropped when dispatched.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);
HWND GetParent(HWND window);  // the parent of a child, the owner of a top-level window
HWND GetDlgItem(HWND parent, int id);
// The children of a window in creation order.
void EnumChildWindows(HWND parent, const std::function<bool(HWND)>& visit);

// Show state and geometry. Rectangles are in screen coordinates for
// top-level windows and in the parent's client coordinates for children.
// The headless screen is 1024x768 until a display sets its own.
bool ShowWindow(HWND window, int command);  // true when it was visible
bool UpdateWindow(HWND window);
bool IsWindowVisible(HWND window);
bool IsIconic(HWND window);
bool IsZoomed(HWND window);
bool MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);
bool GetWindowRect(HWND window, RECT& rect);
bool GetClientRect(HWND window, RECT& rect);
// The window rectangle a client rectangle needs with this style (borders,
// caption, menu bar of the headless metrics).
bool AdjustWindowRect(RECT& rect, uint32_t style, bool menu);
// Client coordinates of a window to screen coordinates and back.
bool ClientToScreen(HWND window, POINT& point);
bool ScreenToClient(HWND window, POINT& point);
// The deepest visible window under a screen point (0: none).
HWND WindowFromPoint(POINT point);
// Mouse capture: a display sends the mouse to the captured window.
HWND SetCapture(HWND window);
bool ReleaseCapture();
HWND GetCapture();
// Scrolls the client area by (dx, dy): the pixels move (with a display)
// and what comes into view is invalidated, together with any part that
// was waiting to be painted, moved along. A move in both directions, or by
// the whole area, invalidates all of it.
bool ScrollWindow(HWND window, int32_t dx, int32_t dy);
// The window's system menu (Restore, Minimize, Maximize, Close), made on
// first use; revert drops it. A greyed Close keeps SC_CLOSE from closing.
HMENU GetSystemMenu(HWND window, bool revert);
void SetScreenSize(int32_t width, int32_t height);
int32_t ScreenWidth();
int32_t ScreenHeight();
// The show command SW_SHOWDEFAULT stands for (SW_SHOWNORMAL at start).
void SetStartShowState(int command);
int StartShowState();

bool EnableWindow(HWND window, bool enable);  // true when it was disabled
bool IsWindowEnabled(HWND window);
HWND SetFocus(HWND window);  // the window that had the focus
HWND GetFocus();
HWND GetActiveWindow();
bool SetForegroundWindow(HWND window);
// The whole program gains or loses the user (WM_ACTIVATEAPP to every
// top-level window); a display calls it.
void ActivateApp(bool active);

bool SetWindowText(HWND window, std::string_view text);
std::string GetWindowText(HWND window);
// Window words (index a multiple of 4 below the class's windowExtra) and
// the GWL_ values. Set answers the previous value.
intptr_t SetWindowLong(HWND window, int index, intptr_t value);
intptr_t GetWindowLong(HWND window, int index);
// Named values kept with a window (names ignoring case); 0 when unset.
bool SetProp(HWND window, std::string_view name, intptr_t value);
intptr_t GetProp(HWND window, std::string_view name);
intptr_t RemoveProp(HWND window, std::string_view name);
HMENU GetMenu(HWND window);
bool SetMenu(HWND window, HMENU menu);

// A top-level window of the class (and of the title when one is given):
// first in this process, then another program's published window (see
// PublishWindow), whose handle then stands for that program's window.
HWND FindWindow(std::string_view className, std::string_view title);

// WM_CLOSE destroys the window; WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE,
// SC_RESTORE/SC_MINIMIZE/SC_MAXIMIZE show it so; WM_SETTEXT, WM_GETTEXT and
// WM_GETTEXTLENGTH work on the title; everything else answers 0.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The same number for the same name (ignoring case), from 0xC000 up.
UINT RegisterWindowMessage(std::string_view name);

// Keyboard state for accelerators; a display keeps it current.
void SetKeyState(int virtualKey, bool down);
bool KeyDown(int virtualKey);
// The state of the lock keys (VK_CAPITAL, VK_NUMLOCK); a display keeps it.
void SetKeyToggle(int virtualKey, bool on);
bool KeyToggled(int virtualKey);

// ---- messages ----

// Runs the window procedure at once (another program's window: see
// PublishWindow). 0 for a stale handle.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues a message (window 0: a message of the thread). From another
// thread it is queued by the window thread's next turn. False for a stale
// handle.
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Sets the quit flag: WM_QUIT comes when no posted message waits.
void PostQuitMessage(int exitCode);
// The next message for window (0: any) or WM_QUIT, waiting as long as it
// takes (in turns of the event loop); false for WM_QUIT.
bool GetMessage(MSG& msg, HWND window);
// The same without waiting; false when there is none. remove false leaves
// a posted message in the queue.
bool PeekMessage(MSG& msg, HWND window, bool remove);
// Posted messages waiting in the queue (a display feeds the user's input
// one message at a time, so that each sees the key state it was made with).
size_t QueuedMessages();
// Waits until a message (or the quit flag) is there.
void WaitMessage();
bool TranslateMessage(const MSG& msg);
// Runs the procedure of msg.hwnd; a WM_TIMER whose lParam is the timer's
// own procedure runs that instead. Messages of stale windows are dropped.
LRESULT DispatchMessage(const MSG& msg);

// A modal loop: gets and dispatches messages until done() says so (looked
// at before every message). A WM_QUIT it gets is posted again for the loop
// outside it, and the loop ends: false then.
bool RunModalLoop(const std::function<bool()>& done);
// Dispatches every message waiting now, without waiting; a WM_QUIT is
// posted again and ends it at once: false then.
bool PumpMessages();

// ---- timers ----

// A timer per (window, id): WM_TIMER (wParam id, lParam proc) each time it
// is due, then due again elapseMs after it was made. Setting an existing
// (window, id) restarts it. Window 0 makes a timer of the thread with a new
// id (the answer). 0 when the window is stale.
uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t elapseMs, TIMERPROC proc);
bool KillTimer(HWND window, uintptr_t id);

// ---- sockets and signals ----

// Readiness of socket fd as message (wParam fd, lParam MAKELPARAM(event,
// error)) to window: FD_ACCEPT when a listening socket has a connection
// waiting, FD_READ when data waits, FD_CLOSE once when the peer has closed
// and no data is left. One message of a socket waits at a time: the next
// is made only after it was dispatched (and only if the socket is still
// ready). events 0 ends the selection; so does DestroyWindow. Call that
// before closing fd.
bool AsyncSelect(int fd, HWND window, UINT message, uint32_t events);
// Posts message to window (0: the thread) each time the signal arrives;
// the signal no longer runs its default action (see
// EventLoop::WatchSignal).
bool PostMessageOnSignal(int signo, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void StopSignalMessages(int signo);

// ---- other programs' windows ----

// Makes a top-level window findable by its class name from other programs
// of this user (an endpoint of the runtime folder). One window per class
// name across all programs; false when the name is taken by a live program
// or the runtime folder cannot be used. Ends when the window is destroyed.
//
// Messages between programs carry 32-bit integers only, and the receiving
// side accepts only messages whose parameters are integers: WM_NULL,
// WM_CLOSE, WM_QUERYENDSESSION, WM_ENDSESSION, WM_COMMAND, WM_SYSCOMMAND
// and WM_USER..0xBFFF. Sent ones run inside the receiver's wait for
// messages and answer a 32-bit result; a sender waits for it at most the
// remote time-out, serving its own incoming messages meanwhile. A program
// that is gone, a time-out or a refused message answers 0.
bool PublishWindow(HWND window);
void SetRemoteTimeout(uint32_t milliseconds);  // 2000 at start
// True for a handle that stands for another program's window.
constexpr bool IsRemoteWindow(HWND window) { return (window & 0x80000000u) != 0; }

}  // namespace ui
