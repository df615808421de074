/*
 * Runs the frame windows of the program: their records, window procedures, message and command
 * handlers, and message loops. Create puts a record in a slot of the shared Module, handlers are
 * then appended to it, and Run or RunWithIdle makes the window and loops. Messages reach
 * Procedure, which finds the record through window word 0 and passes them to DispatchMessage or
 * DispatchCommand, then to the default processing if nobody took them. Handlers may close their
 * own frame, so Dispose only marks a record in use, and the last Hold on it frees it.
 */
#include "winframe/AWindow.h"

#include <algorithm>
#include <vector>

#include "foundation/ExceptionReport.h"
#include "foundation/MessageBoxes.h"
#include "platform/ui/core/Mdi.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Window.h"
#include "winframe/AWindowInt.h"
#include "winframe/Dispatcher.h"
#include "winframe/MainWindow.h"
#include "winframe/Message.h"

namespace AWindow {
namespace {

// Title field: 40 characters (and a terminating zero in the record).
constexpr size_t kTitleSize = 40;
// Tip field of the tray icon: 64 characters with the terminating zero.
constexpr size_t kTipSize = 63;

struct Slot {
  // Goes up each time the slot's record is freed, so that ids of its earlier records no longer
  // match.
  uint32_t generation = 1;
  // The record lives on the heap: a FrameWindow reference stays good when the slots vector grows.
  std::unique_ptr<FrameWindow> frame;
};

struct Module {
  HINSTANCE instance = ui::kProgramInstance;
  // Set by each successful CreateWindow and not cleared when that window closes, so it can name a
  // window that is gone.
  HWND lastFrame = 0;
  std::vector<Slot> slots;
  // Freed slots join at the back and Create takes from the front, so the slot free longest is used
  // again first.
  std::vector<uint32_t> freeSlots;
  // The three hooks are null until installed, and their callers test for that; Terminate clears
  // them too.
  TrackSubMenuHook trackSubMenu = nullptr;
  ToolNotifyHook toolNotify = nullptr;
  DrawStatusHook drawStatus = nullptr;
};

Module& M() {
  // Lives for the process: frame records until their windows close; Terminate empties it (the instance stays).
  static Module module;
  return module;
}

// Window word 0 holds the record's id (slot + 1 and generation), never its
// address, so a stale or forged word finds nothing.
FrameWindow* FromId(intptr_t id) {
  // The masks undo the packing done in Create: 0x00020001 is slot number 1, generation 2. Number 0
  // means no record, which is what a window word reads before OnCreate or after Dispose.
  auto slot = static_cast<uint32_t>(id & 0xFFFF);
  auto generation = static_cast<uint32_t>((id >> 16) & 0xFFFF);
  if (slot == 0 || slot > M().slots.size()) return nullptr;
  Slot& s = M().slots[slot - 1];
  // A disposed record that a Hold still keeps is treated as gone, so late messages of its window
  // get the default processing.
  if (s.frame == nullptr || s.generation != generation || s.frame->disposed) return nullptr;
  return s.frame.get();
}

FrameWindow* FromWindow(HWND window) { return FromId(ui::GetWindowLong(window, 0)); }

void Free(FrameWindow& frame) {
  // The slot is worked out first, since the reset below destroys the frame that holds the id.
  uint32_t slot = (frame.id & 0xFFFF) - 1;
  Slot& s = M().slots[slot];
  s.frame->messageHandlers.clear();  // message nodes, then command nodes, then the record
  s.frame->commandHandlers.clear();
  s.frame.reset();
  s.generation = (s.generation + 1) & 0xFFFF;
  // The generation runs from 1 to 0xFFFF and skips 0 when it wraps: 0xFFFF + 1 is masked to 0 and
  // becomes 1.
  if (s.generation == 0) s.generation = 1;
  M().freeSlots.push_back(slot);
}

// The frame may be gone on return. Callers must not touch it afterwards unless they have a Hold of
// their own.
void FreeIfUnused(FrameWindow& frame) {
  if (frame.disposed && frame.busy == 0 && frame.running == 0) Free(frame);
}

// Keeps a record from being freed while a dispatch or loop uses it.
class Hold {
 public:
  // The counter is a member pointer so that one class serves both counts: busy for dispatches and
  // creation, running for the loops.
  Hold(FrameWindow& frame, int FrameWindow::*counter) : frame_(frame), counter_(counter) {
    ++(frame_.*counter_);
  }
  ~Hold() {
    --(frame_.*counter_);
    // Must be the last use of the frame, because this call may free it.
    FreeIfUnused(frame_);
  }
  // A copy would lower the counter a second time and free the record too early.
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  FrameWindow& frame_;
  int FrameWindow::*counter_;
};

void Append(std::deque<HandlerNode>& list, uint32_t id, int kind, auto proc) {
  HandlerNode node;
  node.id = id;
  node.kind = kind;
  node.proc = std::move(proc);
  list.push_back(std::move(node));
}

// Calls a node by its kind; its "handled".
bool CallNode(FrameWindow& frame, const HandlerNode& node, bool message, WPARAM wParam,
              LPARAM lParam) {
  // The kind must fit the type held in proc, as std::get throws on a mismatch. The registering
  // functions therefore pass a fixed pair, such as 2 with a WParamProc.
  switch (node.kind) {
    case 0:
      std::get<PlainProc>(node.proc)();
      return !(message && node.id == ui::WM_CLOSE);  // the close still happens
    case 1:
      return std::get<BoolProc>(node.proc)();
    case 2:
      return std::get<WParamProc>(node.proc)(wParam);
    case 3:
      return std::get<LParamProc>(node.proc)(lParam);
    case 4:
      return std::get<ParamsProc>(node.proc)(wParam, lParam);
    case 5:
      return std::get<WindowProc>(node.proc)(frame.window, wParam, lParam);
    case 6:
      return std::get<FrameProc>(node.proc)(frame, wParam, lParam);
    default:
      return false;
  }
}

LRESULT DefaultProcessing(bool mdi, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return mdi ? ui::DefFrameProc(window, Message::MdiClient(), message, wParam, lParam)
             : ui::DefWindowProc(window, message, wParam, lParam);
}

LRESULT OnCreate(HWND window, LPARAM lParam) {
  auto* cs = reinterpret_cast<ui::CREATESTRUCT*>(lParam);
  // The record comes from the creation parameter, where CreateWindow put it, because window word 0
  // is not set yet.
  auto* frame = cs == nullptr ? nullptr : static_cast<FrameWindow*>(cs->lpCreateParams);
  if (frame == nullptr) return 0;
  Hold hold(*frame, &FrameWindow::busy);
  frame->window = window;
  frame->handle = window;
  frame->menu = ui::GetMenu(window);
  ui::SetWindowLong(window, 0, static_cast<intptr_t>(frame->id));
  if (frame->trayIcon != nullptr) {
    // The task bar's restart takes the icon away: it is added again.
    UINT restarted = ui::RegisterWindowMessage("TaskbarCreated");
    Append(frame->messageHandlers, restarted, 6, FrameProc(AddTrayIcon));
  }
  // Comes last, so that a creation handler can already use the window, its menu and the lookup by
  // id. Its answer is ignored: a handler cannot refuse the creation this way.
  DispatchMessage(*frame, ui::WM_CREATE, 0, lParam);
  return 0;
}

// Takes the bars off the height before the handlers see it. With a height of 400, a toolbar of 28
// and a status bar of 20 they get 400 - 28 - 20 = 352.
void OnSize(FrameWindow& frame, WPARAM wParam, LPARAM packed) {
  auto size = static_cast<uintptr_t>(packed);
  int32_t width = ui::LOWORD(size);
  int32_t height = ui::HIWORD(size);
  if (frame.toolbar != 0) {
    ui::SendMessage(frame.toolbar, ui::TB_AUTOSIZE, 0, 0);
    ui::RECT r;
    int32_t bar = ui::GetWindowRect(frame.toolbar, r) ? r.bottom - r.top : 0;
    int32_t rest = height - bar;
    // A rest smaller than the toolbar itself counts as nothing: 50 less 28 leaves 22, which
    // becomes 0.
    height = rest < bar ? 0 : rest;
  }
  // The message sent to the bar can run code that disposes of the frame. Procedure's Hold keeps
  // the record readable for this test.
  if (frame.disposed) return;
  if (frame.statusBar != 0) {
    ui::SendMessage(frame.statusBar, ui::WM_SIZE, ui::SIZE_RESTORED,
                    ui::MAKELPARAM(static_cast<uint16_t>(width), static_cast<uint16_t>(height)));
    ui::RECT r;
    int32_t bar = ui::GetClientRect(frame.statusBar, r) ? r.bottom : 0;
    height = std::max(height - bar, 0);
  }
  if (frame.disposed) return;
  DispatchMessage(frame, ui::WM_SIZE, wParam,
                  ui::MAKELPARAM(static_cast<uint16_t>(width), static_cast<uint16_t>(height)));
}

bool OnNotify(FrameWindow& frame, LPARAM lParam) {
  auto* notification = reinterpret_cast<const ui::NMHDR*>(lParam);
  if (frame.toolbar != 0 && notification != nullptr && M().toolNotify != nullptr &&
      M().toolNotify(*notification, frame.toolbar)) {
    return true;
  }
  // Handlers get 0 as wParam, so the sender has to be read from the NMHDR in lParam.
  return DispatchMessage(frame, ui::WM_NOTIFY, 0, lParam);
}

void OnDestroy(FrameWindow& frame) {
  DispatchMessage(frame, ui::WM_DESTROY, 0, 0);
  // The flags are still readable if the handler disposed of the frame, thanks to Procedure's Hold.
  // A secondary frame ends here: closing it neither disposes of the record nor ends the message
  // loop.
  if ((frame.flags & kSecondary) == 0) {
    Dispose(frame);
    ui::PostQuitMessage(0);
  }
}

// With the MDI frame the command also goes to the active document.
void ForwardToMdiChild(WPARAM wParam, LPARAM lParam) {
  ui::HWND child = 0;
  if (Message::ActiveMdiChild(child)) ui::SendMessage(child, ui::WM_COMMAND, wParam, lParam);
}

LRESULT Procedure(bool mdi, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Has to come before the lookup, which finds nothing until OnCreate has stored the id.
  if (message == ui::WM_CREATE) return OnCreate(window, lParam);
  FrameWindow* frame = FromWindow(window);
  if (frame == nullptr) return DefaultProcessing(mdi, window, message, wParam, lParam);
  Hold hold(*frame, &FrameWindow::busy);
  switch (message) {
    case ui::WM_ACTIVATEAPP:
      // Only noted in the record; handlers registered for this message are not called from here.
      frame->active = wParam != 0;
      return 0;
    case ui::WM_SIZE:
      OnSize(*frame, wParam, lParam);
      // The MDI default gets the original size, not the one reduced by OnSize, as DefFrameProc
      // lays out the MDI client window itself.
      if (mdi && !frame->disposed) DefaultProcessing(mdi, window, message, wParam, lParam);
      return 0;
    case ui::WM_NOTIFY:
      return OnNotify(*frame, lParam) ? 0 : DefaultProcessing(mdi, window, message, wParam, lParam);
    case ui::WM_DRAWITEM: {
      auto* item = reinterpret_cast<const ui::DRAWITEMSTRUCT*>(lParam);
      if (frame->statusBar != 0 && item != nullptr) DrawStatus(*item, frame->statusBar);
      DispatchMessage(*frame, message, wParam, lParam);
      return 0;
    }
    case ui::WM_COMMAND:
      // A handler can answer false and still have closed the window, so both the record and the
      // window are tested before going on.
      if (DispatchCommand(*frame, wParam, lParam) || frame->disposed || !ui::IsWindow(window)) return 0;
      if (mdi) ForwardToMdiChild(wParam, lParam);
      return DefaultProcessing(mdi, window, message, wParam, lParam);
    case ui::WM_DESTROY:
      OnDestroy(*frame);
      return 0;
    default:
      if (DispatchMessage(*frame, message, wParam, lParam) || frame->disposed) return 0;
      return DefaultProcessing(mdi, window, message, wParam, lParam);
  }
}

// Shows the window and enters a loop: what both run procedures share.
bool Start(FrameWindow& frame, int32_t x, int32_t y, int32_t width, int32_t height) {
  // Only four zeros together mean the default placement; 0, 0, 640, 480 is taken literally as the
  // top left corner.
  if (x == 0 && y == 0 && width == 0 && height == 0) {
    x = y = width = height = ui::CW_USEDEFAULT;
  }
  // The caller must hold the frame's running count: the disposed tests below read a record that
  // would otherwise be freed when creation closes it.
  if (!CreateWindow(frame, ui::WS_OVERLAPPEDWINDOW, x, y, width, height)) return false;
  if (frame.disposed) return false;  // closed during its own creation
  ui::ShowWindow(frame.window, ui::SW_SHOWDEFAULT);
  ui::UpdateWindow(frame.window);
  if (frame.trayIcon != nullptr && !frame.disposed) AddTrayIcon(frame, 0, 0);
  return true;
}

}  // namespace

// Includes records already disposed of that a dispatch or loop still holds.
size_t LiveRecords() {
  return static_cast<size_t>(std::count_if(M().slots.begin(), M().slots.end(),
                                           [](const Slot& s) { return s.frame != nullptr; }));
}

void Init(HINSTANCE instance) { M().instance = instance; }

// No Hold may be alive here, since all the records are destroyed at once. Hooks have to be
// installed again afterwards.
void Terminate() {
  HINSTANCE instance = M().instance;
  M() = Module{};
  M().instance = instance;
}

// The record stays owned by the module: callers give it up with Dispose and never delete it. Null
// when 0xFFFF slots are in use, the most that the id's low half can number.
FrameWindow* Create(HWND parent, uint32_t flags, std::string_view title) {
  Module& m = M();
  uint32_t slot;
  if (!m.freeSlots.empty()) {
    slot = m.freeSlots.front();
    m.freeSlots.erase(m.freeSlots.begin());
  } else {
    if (m.slots.size() >= 0xFFFF) return nullptr;
    slot = static_cast<uint32_t>(m.slots.size());
    m.slots.emplace_back();
  }
  Slot& s = m.slots[slot];
  s.frame = std::make_unique<FrameWindow>();
  FrameWindow& frame = *s.frame;
  // Slot 0 in generation 1 gives 0x00010001. After that record is freed, the next one in the slot
  // gets 0x00020001, so a window word with the old id finds nothing.
  frame.id = (slot + 1) | (s.generation << 16);
  frame.flags = flags;
  frame.parent = parent;
  frame.title = std::string(title.substr(0, kTitleSize));
  frame.cls.proc = (flags & kMdiFrame) ? MDIWndProc : WndProc;
  frame.cls.instance = m.instance;
  std::string text;
  ui::LoadString(m.instance, 1, text);
  frame.cls.menuName = text.substr(0, kTitleSize);
  ui::LoadString(m.instance, 2, text);
  frame.cls.className = text.substr(0, kTitleSize);
  return &frame;
}

// Registering a message twice has no effect beyond the first time, because the dispatch stops at
// the first node with that id. A plain handler counts as having handled the message, except for
// WM_CLOSE.
void OnMessage(FrameWindow& frame, UINT message, PlainProc proc) {
  Append(frame.messageHandlers, message, 0, std::move(proc));
}
void OnMessageBool(FrameWindow& frame, UINT message, BoolProc proc) {
  Append(frame.messageHandlers, message, 1, std::move(proc));
}
void OnMessageWParam(FrameWindow& frame, UINT message, WParamProc proc) {
  Append(frame.messageHandlers, message, 2, std::move(proc));
}
void OnMessageLParam(FrameWindow& frame, UINT message, LParamProc proc) {
  Append(frame.messageHandlers, message, 3, std::move(proc));
}
void OnMessageWindow(FrameWindow& frame, UINT message, FrameProc proc) {
  Append(frame.messageHandlers, message, 6, std::move(proc));
}
// Id 0 registers a default for commands without a node of their own.
void OnCommand(FrameWindow& frame, uint32_t id, PlainProc proc) {
  Append(frame.commandHandlers, id, 0, std::move(proc));
}
void OnCommandBool(FrameWindow& frame, uint32_t id, BoolProc proc) {
  Append(frame.commandHandlers, id, 1, std::move(proc));
}
void OnCommandWParam(FrameWindow& frame, uint32_t id, WParamProc proc) {
  Append(frame.commandHandlers, id, 2, std::move(proc));
}
void OnCommandRange(FrameWindow& frame, uint32_t first, uint32_t last, WParamProc proc) {
  // Both ends are included and each id gets its own copy of proc: 100 to 102 appends three nodes.
  // Nothing is added when first is above last.
  for (uint32_t id = first; id <= last; ++id) Append(frame.commandHandlers, id, 2, proc);
}

void SetExitCommand(FrameWindow& frame, uint32_t id) { frame.exitCommand = id; }
void SetMessageFilter(FrameWindow& frame, MessageFilter filter) { frame.messageFilter = std::move(filter); }
void SetToolbar(FrameWindow& frame, HWND toolbar) { frame.toolbar = toolbar; }
void SetStatusBar(FrameWindow& frame, HWND statusBar) { frame.statusBar = statusBar; }

// Call it before the window is created: OnCreate registers the handler for a task bar restart, and
// Start shows the icon, only if the tray record exists by then.
void SetTrayIcon(FrameWindow& frame, std::string_view tip, int leftSubMenu, int rightSubMenu) {
  auto tray = std::make_unique<TrayIcon>();
  tray->leftSubMenu = leftSubMenu;
  tray->rightSubMenu = rightSubMenu;
  tray->data.id = kTrayIconId;
  tray->data.flags = ui::NIF_MESSAGE | ui::NIF_ICON | ui::NIF_TIP;
  tray->data.callbackMessage = kTrayMessage;
  tray->data.icon = "ICON_APP";
  tray->data.tip = std::string(tip.substr(0, kTipSize));
  frame.trayIcon = std::move(tray);
  OnMessageWindow(frame, kTrayMessage, TrayMessage);
}

void GetClassInfo(const FrameWindow& frame, WindowClassInfo& info) { info = frame.cls; }
// Replaces the whole record, including the procedure, instance and names that Create filled in, so
// changes should start from what GetClassInfo returns.
void SetClassInfo(FrameWindow& frame, const WindowClassInfo& info) { frame.cls = info; }
HWND Handle(const FrameWindow& frame) { return frame.window; }
HMENU Menu(const FrameWindow& frame) { return frame.menu; }

// Goes through the window procedure and so includes the default processing, unlike
// DispatchMessage, which only calls handlers.
LRESULT SendMessage(FrameWindow& frame, UINT message, WPARAM wParam, LPARAM lParam) {
  return ui::SendMessage(frame.window, message, wParam, lParam);
}

// Only sets a flag, which the loops test between messages; the window itself is not closed.
void Quit(FrameWindow& frame) { frame.flags |= kQuitRequested; }

bool CreateWindow(FrameWindow& frame, uint32_t style, int32_t x, int32_t y, int32_t width,
                  int32_t height) {
  // The flag belongs to the frame, so making its window again skips the registration.
  if ((frame.flags & kClassRegistered) == 0) {
    ui::WindowClass c;
    c.style = frame.cls.style;
    c.proc = frame.cls.proc;
    c.classExtra = frame.cls.classExtra;
    c.windowExtra = frame.cls.windowExtra;
    c.instance = frame.cls.instance;
    c.icon = frame.cls.icon;
    c.smallIcon = frame.cls.smallIcon;
    c.cursor = frame.cls.cursor;
    c.background = frame.cls.background;
    c.menuName = frame.cls.menuName;
    c.className = frame.cls.className;
    ui::WindowClass existing;
    // A class another frame registered already is taken as it is.
    if (!ui::RegisterClass(c) && !ui::GetClassInfo(c.className, existing)) return false;
    frame.flags |= kClassRegistered;
  }
  // WM_CREATE arrives inside the call below and its handler may dispose of the frame; without this
  // the record could be freed before it is read again.
  Hold hold(frame, &FrameWindow::busy);
  HWND window = ui::CreateWindow(frame.cls.className, frame.title, style, x, y, width, height,
                                 frame.parent, 0, frame.cls.instance, &frame);
  if (window == 0) return false;
  M().lastFrame = window;
  MessageBoxes::SetOwner(window);
  if (frame.disposed) return true;  // WM_CREATE closed it again
  // The accelerators bear the menu's name; without a menu name there are
  // none, and the window is kept all the same.
  if (!frame.cls.menuName.empty()) {
    frame.accelerators = ui::LoadAccelerators(frame.cls.instance, frame.cls.menuName);
  }
  frame.active = true;
  if (frame.parent == 0) ui::PublishWindow(window);  // findable by other programs
  return true;
}

bool TranslateAccelerator(ui::MSG& msg, HACCEL table, HWND window) {
  return table != 0 && ui::TranslateAccelerator(window, table, msg);
}

void Run(FrameWindow& frame, int32_t x, int32_t y, int32_t width, int32_t height) {
  // Declared first, so that it is released last: the loop reads the frame's flags even after the
  // window has closed and the frame is disposed of.
  Hold loop(frame, &FrameWindow::running);
  if (!Start(frame, x, y, width, height)) return;
  std::unique_ptr<ui::MSG> msg = Message::NewMsg();
  while ((frame.flags & kQuitRequested) == 0 && ui::GetMessage(*msg, 0)) {
    // After disposal, messages are still dispatched for other windows until the quit message ends
    // the loop.
    if (!frame.disposed) {
      if ((frame.flags & kMdiFrame) && Message::TranslateMdiAccelerator(*msg)) continue;
      if (TranslateAccelerator(*msg, frame.accelerators, frame.window)) continue;
      if (frame.messageFilter && frame.messageFilter(*msg)) continue;
    }
    ui::TranslateMessage(*msg);
    ui::DispatchMessage(*msg);
  }
  Message::DisposeMsg(msg);
}

void RunWithIdle(FrameWindow& frame, int32_t x, int32_t y, int32_t width, int32_t height) {
  Hold loop(frame, &FrameWindow::running);
  if (!Start(frame, x, y, width, height)) return;
  std::unique_ptr<ui::MSG> msg = Message::NewMsg();
  // PeekMessage hands over the quit message like any other, whereas GetMessage in Run answers
  // false for it, so it is noted here.
  bool quit = false;
  do {
    if (Message::PeekMessage(*msg, 0)) {
      if (Message::IsQuit(*msg)) {
        quit = true;
      } else if (!frame.disposed && frame.messageFilter && frame.messageFilter(*msg)) {
        // taken by the filter (here before the accelerators)
      } else if (!frame.disposed && TranslateAccelerator(*msg, frame.accelerators, frame.window)) {
        // an accelerator
      } else {
        ui::TranslateMessage(*msg);
        ui::DispatchMessage(*msg);
      }
    } else {
      Dispatcher::Idle();
    }
  } while ((frame.flags & kQuitRequested) == 0 && !quit);
  Message::DisposeMsg(msg);
}

bool IsFirstInstance() {
  const std::string& name = MainWindow::ClassName();
  // Without a class name there is nothing to search for, and the program counts as the first.
  return name.empty() || ui::FindWindow(name, "") == 0;
}

void ActivateRunningInstance() {
  HWND other = ui::FindWindow(MainWindow::ClassName(), "");
  if (other == 0) return;
  if (ui::IsIconic(other)) {
    ui::SendMessage(other, ui::WM_SYSCOMMAND, ui::SC_RESTORE, 0);
  } else {
    ui::SetForegroundWindow(other);
  }
}

LRESULT WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Stays the answer if the guarded call ends before Procedure has returned a value.
  LRESULT result = 0;
  ExceptionReport::Guarded("AWindow.WndProc",
                           [&] { result = Procedure(false, window, message, wParam, lParam); });
  return result;
}

LRESULT MDIWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  ExceptionReport::Guarded("AWindow.MDIWndProc",
                           [&] { result = Procedure(true, window, message, wParam, lParam); });
  return result;
}

bool DispatchMessage(FrameWindow& frame, UINT message, WPARAM wParam, LPARAM lParam) {
  if (frame.disposed) return false;
  // Also keeps the running handler itself alive, since its proc is stored in the record: a Dispose
  // inside it only marks the frame.
  Hold hold(frame, &FrameWindow::busy);
  // Only the first node of the message counts, whatever it answers.
  for (const HandlerNode& node : frame.messageHandlers) {
    if (node.id == message) return CallNode(frame, node, true, wParam, lParam);
  }
  return false;
}

bool DispatchCommand(FrameWindow& frame, WPARAM wParam, LPARAM lParam) {
  if (frame.disposed) return false;
  Hold hold(frame, &FrameWindow::busy);
  uint32_t id = ui::LOWORD(wParam);
  // An exit command of 0 means none is set. This test comes first, so a handler registered for the
  // same id is not called.
  if (frame.exitCommand != 0 && id == frame.exitCommand) {
    HWND window = frame.window;
    ui::SendMessage(window, ui::WM_SYSCOMMAND, ui::SC_CLOSE, 0);
    // Closed: nothing more may touch it. A frame that refused to close goes
    // on to the default processing.
    return !ui::IsWindow(window) || frame.disposed;
  }
  const HandlerNode* chosen = nullptr;
  const HandlerNode* fallback = nullptr;
  // The first exact match wins, but among the defaults the last does. With nodes 5, 0 (a) and 0
  // (b), command 7 goes to b, while command 0 matches a exactly.
  for (const HandlerNode& node : frame.commandHandlers) {
    if (node.id == id) {
      chosen = &node;
      break;
    }
    if (node.id == 0) fallback = &node;  // the last default command seen
  }
  if (chosen == nullptr) chosen = fallback;
  return chosen != nullptr && CallNode(frame, *chosen, false, wParam, lParam);
}

bool AddTrayIcon(FrameWindow& frame, WPARAM, LPARAM) {
  if (frame.trayIcon != nullptr && frame.window != 0) {
    frame.trayIcon->data.window = frame.window;
    ui::NotifyIcon(ui::NIM_DELETE, frame.trayIcon->data);  // gone when the task bar restarted
    ui::NotifyIcon(ui::NIM_ADD, frame.trayIcon->data);
  }
  return true;
}

bool TrayMessage(FrameWindow& frame, WPARAM, LPARAM lParam) {
  TrayIcon* tray = frame.trayIcon.get();
  // Further clicks are dropped while a menu is being tracked, since they can arrive before the
  // hook returns.
  if (tray == nullptr || tray->busy) return true;
  if (lParam != ui::WM_LBUTTONDOWN && lParam != ui::WM_RBUTTONDOWN) return true;
  tray->busy = true;
  // Windows needs the owner in the foreground before the menu and a WM_NULL posted after it, or
  // the menu may stay open when the user clicks elsewhere.
  ui::SetForegroundWindow(frame.window);
  int n = lParam == ui::WM_LBUTTONDOWN ? tray->leftSubMenu : tray->rightSubMenu;
  if (n != 0 && M().trackSubMenu != nullptr) M().trackSubMenu(n, MainWindow::Handle());
  ui::PostMessage(frame.window, ui::WM_NULL, 0, 0);
  // Read again from the frame rather than through tray, because Dispose may have destroyed the
  // tray record while the menu was open.
  if (frame.trayIcon != nullptr) frame.trayIcon->busy = false;
  return true;
}

void DrawStatus(const ui::DRAWITEMSTRUCT& drawItem, HWND statusBar) {
  if (drawItem.hwndItem == statusBar && M().drawStatus != nullptr) M().drawStatus(drawItem, statusBar);
}

void Dispose(FrameWindow& frame) {
  if (frame.disposed) return;
  if (frame.trayIcon != nullptr) {
    ui::NotifyIcon(ui::NIM_DELETE, frame.trayIcon->data);
    frame.trayIcon.reset();
  }
  // Must happen before disposed is set, as FromWindow no longer finds a disposed record. The
  // comparison spares a window word that belongs to another frame.
  if (ui::IsWindow(frame.window) && FromWindow(frame.window) == &frame) {
    ui::SetWindowLong(frame.window, 0, 0);
  }
  frame.disposed = true;
  // Frees the record at once if no dispatch or loop uses it; otherwise the last Hold does so.
  FreeIfUnused(frame);
}

HWND LastFrameWindow() { return M().lastFrame; }

void InstallTrackSubMenu(TrackSubMenuHook hook) { M().trackSubMenu = hook; }
void InstallToolNotify(ToolNotifyHook hook) { M().toolNotify = hook; }
void InstallDrawStatus(DrawStatusHook hook) { M().drawStatus = hook; }

}  // namespace AWindow
