// Frame windows: the record every program builds its main window from,
// message and command handler tables with first-handler dispatch, the tray
// icon, and the two run loops.
//
// Lifetime: a FrameWindow belongs to this module from Create on. WM_DESTROY
// of a main frame disposes of it, but the record is freed only when no
// handler of it runs and no run loop of it is active, so a handler may
// close its own frame and the loop still reads a valid record until it
// ends. A disposed record serves nothing more: its window word is cleared
// and its handlers are never called again.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "platform/ui/core/Tray.h"
#include "platform/ui/core/Types.h"

namespace AWindow {

using ui::HACCEL;
using ui::HINSTANCE;
using ui::HMENU;
using ui::HWND;
using ui::LPARAM;
using ui::LRESULT;
using ui::UINT;
using ui::WPARAM;

// Elements of FrameWindow::flags.
inline constexpr uint32_t kMdiFrame = 1u << 0;          // window procedure MDIWndProc
inline constexpr uint32_t kSecondary = 1u << 1;         // WM_DESTROY keeps the record, no quit
inline constexpr uint32_t kClassRegistered = 1u << 20;
inline constexpr uint32_t kTabControl = 1u << 21;
inline constexpr uint32_t kQuitRequested = 1u << 22;

// The tray's callback message and the tray icon's id.
inline constexpr UINT kTrayMessage = 0x8000;
inline constexpr UINT kTrayIconId = 9999;

struct WindowClassInfo {
  uint32_t style = ui::CS_BYTEALIGNWINDOW | ui::CS_DBLCLKS;
  ui::WNDPROC proc = nullptr;
  int classExtra = 0;
  int windowExtra = 4;  // word 0 identifies the FrameWindow
  HINSTANCE instance = 0;
  std::string icon = "ICON_APP";
  std::string smallIcon = "ICON_SMALL";
  std::string cursor = "ARROW";
  int background = ui::COLOR_WINDOW + 1;
  std::string menuName;   // string resource 1 of the program (40 characters)
  std::string className;  // string resource 2 of the program (40 characters)
};

struct TrayIcon {
  bool busy = false;  // a tray menu is open
  int leftSubMenu = 0;
  int rightSubMenu = 0;
  ui::NotifyIconData data;
};

struct FrameWindow;

// Handler procedures by kind (the same numbering for messages and commands).
using PlainProc = std::function<void()>;                              // 0
using BoolProc = std::function<bool()>;                               // 1
using WParamProc = std::function<bool(WPARAM)>;                       // 2
using LParamProc = std::function<bool(LPARAM)>;                       // 3
using ParamsProc = std::function<bool(WPARAM, LPARAM)>;               // 4
using WindowProc = std::function<bool(HWND, WPARAM, LPARAM)>;         // 5
using FrameProc = std::function<bool(FrameWindow&, WPARAM, LPARAM)>;  // 6
using MessageFilter = std::function<bool(ui::MSG&)>;

struct HandlerNode {
  uint32_t id = 0;  // message, or command id (0: the default command)
  int kind = 0;
  std::variant<PlainProc, BoolProc, WParamProc, LParamProc, ParamsProc, WindowProc, FrameProc> proc;
};

struct FrameWindow {
  uint32_t flags = 0;
  WindowClassInfo cls;
  HWND handle = 0;
  HWND window = 0;  // 0 until WM_CREATE
  HWND parent = 0;
  HMENU menu = 0;
  HACCEL accelerators = 0;
  HWND toolbar = 0;
  HWND statusBar = 0;
  std::string title;  // at most 40 characters
  uint32_t exitCommand = 0;
  bool active = false;
  std::unique_ptr<TrayIcon> trayIcon;
  MessageFilter messageFilter;
  // Deques: a handler may register more handlers while it runs.
  std::deque<HandlerNode> messageHandlers;
  std::deque<HandlerNode> commandHandlers;

  // Bookkeeping of the deferred disposal (see the top of this file).
  uint32_t id = 0;   // what window word 0 holds: table slot and generation
  int busy = 0;      // handler dispatches of this record on the stack
  int running = 0;   // run loops of this record
  bool disposed = false;
};

// Module start: remembers the program instance for window classes.
void Init(HINSTANCE instance);
// Frees every record (program end, tests).
void Terminate();

FrameWindow* Create(HWND parent, uint32_t flags, std::string_view title);

void OnMessage(FrameWindow& frame, UINT message, PlainProc proc);
void OnMessageBool(FrameWindow& frame, UINT message, BoolProc proc);
void OnMessageWParam(FrameWindow& frame, UINT message, WParamProc proc);
void OnMessageLParam(FrameWindow& frame, UINT message, LParamProc proc);
void OnMessageWindow(FrameWindow& frame, UINT message, FrameProc proc);
void OnCommand(FrameWindow& frame, uint32_t id, PlainProc proc);
void OnCommandBool(FrameWindow& frame, uint32_t id, BoolProc proc);
void OnCommandWParam(FrameWindow& frame, uint32_t id, WParamProc proc);
void OnCommandRange(FrameWindow& frame, uint32_t first, uint32_t last, WParamProc proc);

void SetExitCommand(FrameWindow& frame, uint32_t id);
void SetMessageFilter(FrameWindow& frame, MessageFilter filter);
void SetToolbar(FrameWindow& frame, HWND toolbar);
void SetStatusBar(FrameWindow& frame, HWND statusBar);
void SetTrayIcon(FrameWindow& frame, std::string_view tip, int leftSubMenu, int rightSubMenu);
void GetClassInfo(const FrameWindow& frame, WindowClassInfo& info);
void SetClassInfo(FrameWindow& frame, const WindowClassInfo& info);
HWND Handle(const FrameWindow& frame);
HMENU Menu(const FrameWindow& frame);
LRESULT SendMessage(FrameWindow& frame, UINT message, WPARAM wParam, LPARAM lParam);
// The run loop ends after the current message; the window stays.
void Quit(FrameWindow& frame);

// Create the window (all four numbers 0: the system's position and size;
// CW_USEDEFAULT also per coordinate), show it in the program's start show
// state, add the tray icon, and run the loop until it ends.
void Run(FrameWindow& frame, int32_t x, int32_t y, int32_t width, int32_t height);
void RunWithIdle(FrameWindow& frame, int32_t x, int32_t y, int32_t width, int32_t height);
// Registers the class once, creates the window (WM_CREATE runs inside),
// loads the accelerator table named like the menu (none for an empty menu
// name) and makes a top-level frame findable by other programs. False when
// the class cannot be registered or the window not created.
bool CreateWindow(FrameWindow& frame, uint32_t style, int32_t x, int32_t y, int32_t width,
                  int32_t height);
bool TranslateAccelerator(ui::MSG& msg, HACCEL table, HWND window);

// No top-level window of the main window class exists, here or in another
// program of this user.
bool IsFirstInstance();
// Restores that window when it is minimised, else brings it to the front.
void ActivateRunningInstance();

LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT MDIWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool DispatchMessage(FrameWindow& frame, UINT message, WPARAM wParam, LPARAM lParam);
bool DispatchCommand(FrameWindow& frame, WPARAM wParam, LPARAM lParam);
bool AddTrayIcon(FrameWindow& frame, WPARAM wParam, LPARAM lParam);
bool TrayMessage(FrameWindow& frame, WPARAM wParam, LPARAM lParam);
void DrawStatus(const ui::DRAWITEMSTRUCT& drawItem, HWND statusBar);
void Dispose(FrameWindow& frame);

// The last frame window created (the owner of the foundation's boxes).
HWND LastFrameWindow();

// What the menu, toolbar and drawing modules supply once they start: the
// tray's popup menu (sub-menu n of the program's popup menu at the mouse,
// owner the given window; n = 0 shows nothing), the toolbar's
// notifications (true: handled), and the status bar's owner-drawn part.
// Until installed, no popup shows, toolbar notifications go to the
// frame's handlers, and the part is not drawn.
using TrackSubMenuHook = void (*)(int n, HWND owner);
using ToolNotifyHook = bool (*)(const ui::NMHDR& notification, HWND toolbar);
using DrawStatusHook = void (*)(const ui::DRAWITEMSTRUCT& drawItem, HWND statusBar);
void InstallTrackSubMenu(TrackSubMenuHook hook);
void InstallToolNotify(ToolNotifyHook hook);
void InstallDrawStatus(DrawStatusHook hook);

}  // namespace AWindow
