/*
 * Keeps the windows as records in numbered slots and carries out what programs ask of them:
 * creating, showing, sizing, activating, focusing and destroying. Handles are resolved through
 * Find, which gives null for a stale one, and messages reach a window procedure synchronously
 * through Call. A procedure may create or destroy windows while it runs, so handle lists are
 * copied before they are walked, and records are looked up again or held by a CallGuard. A change
 * is stored in the record first and then told to the window and to the display, if one is
 * attached.
 */
#include "platform/ui/core/Window.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/Check.h"
#include "platform/NameFold.h"
#include "platform/ui/core/Caret.h"
#include "platform/ui/core/CoreInt.h"
#include "platform/ui/core/Headless.h"
#include "platform/ui/core/Mdi.h"

namespace ui {
namespace core {

State::State() = default;
State::~State() = default;

// The core of this process: made at first use, lives to the program's end; Reset empties it
// for tests and a program's end, RestartAfterForkForTesting forgets it in a forked child.
State* current = nullptr;

// The pointer is set before the registrations run, because RegisterClass reaches the state through
// S().
State& MakeState() {
  current = new State;  // lives to the end of the program; see Reset
  RegisterSystemClasses();
  RegisterControlClasses();
  RegisterDialogClass();
  return *current;
}

void RestartAfterForkForTesting() {
  // The parent's state shares its epoll set with this process: leave it
  // untouched (any change would reach the parent) and start afresh.
  current = nullptr;
}

// Gives the form in which class names, titles, property names and message names are compared. The
// length stays the same, and both sides of a comparison must be folded.
std::string Fold(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = platform::FoldNameByte(c);
  return out;
}

namespace {

// Frees a dead window's slot for reuse (no call of its procedure is on the
// stack any more).
void Release(WindowRec& w) {
  VARN_CHECK(!w.live && w.calls == 0);  // dead, and no call of its procedure on the stack
  // The generation outlives the wipe below. Kill has already advanced it, and starting over would
  // let an old handle match the next window in this slot.
  uint32_t generation = w.generation;
  uint32_t slot = SlotOf(w.handle);
  w = WindowRec{};
  w.generation = generation;
  // Freed slots join at the back and CreateWindow takes from the front, so the slot that has
  // rested longest is reused first.
  S().freeWindows.push_back(slot);
}

// Counts the calls running on a window, so that its record outlasts its destruction until the last
// one returns. If a window destroys itself in WM_CLOSE, Call counts 1, DestroyWindow 2 and the
// nested WM_DESTROY 3; Kill runs at 2, and the slot is released when the outermost guard brings
// the count to 0. The reference stays good because records are allocated singly and do not move
// when the slot table grows.
struct CallGuard {
  explicit CallGuard(WindowRec& w) : rec(w) { ++rec.calls; }
  ~CallGuard() {
    VARN_CHECK(rec.calls > 0);
    if (--rec.calls == 0 && !rec.live) Release(rec);
  }
  WindowRec& rec;
};

// Non-client parts of the headless display: borders, caption, menu bar.
constexpr int32_t kThickBorder = 4;
constexpr int32_t kThinBorder = 1;
constexpr int32_t kCaption = 19;  // the headless display's caption height in pixels
constexpr int32_t kMenuBar = 19;

// Works out the client area, with its origin at 0,0, by taking the non-client parts off the window
// rectangle. A 300 by 200 window with WS_OVERLAPPEDWINDOW and a menu loses 8 in width and 8 + 19 +
// 19 in height, which leaves 292 by 154. A minimized window has an empty client area although its
// rectangle is kept.
RECT ClientOf(const WindowRec& w) {
  int32_t width = w.rect.right - w.rect.left;
  int32_t height = w.rect.bottom - w.rect.top;
  if (w.state == ShowState::Minimized) return RECT{};
  int32_t border = (w.style & WS_THICKFRAME) ? kThickBorder : (w.style & WS_BORDER) ? kThinBorder : 0;
  width -= 2 * border;
  height -= 2 * border;
  // WS_CAPTION is two bits, one of them WS_BORDER, so both must be set; a plain AND would give
  // every bordered window a caption.
  if ((w.style & WS_CAPTION) == WS_CAPTION) height -= kCaption;
  if ((w.style & WS_CHILD) == 0 && w.menu != 0) height -= kMenuBar;
  if (w.ownScrollBars && (w.style & WS_VSCROLL)) width -= kScrollBarSize;
  if (w.ownScrollBars && (w.style & WS_HSCROLL)) height -= kScrollBarSize;
  return RECT{0, 0, std::max(width, 0), std::max(height, 0)};
}

void SendSize(HWND window) {
  WindowRec* w = Find(window);
  if (w == nullptr) return;
  // Marked before the call, so that a ShowWindow or MoveWindow made inside the WM_SIZE handler
  // does not take the window for one that was never sized.
  w->sized = true;
  RECT c = ClientOf(*w);
  WPARAM kind = w->state == ShowState::Maximized   ? SIZE_MAXIMIZED
                : w->state == ShowState::Minimized ? SIZE_MINIMIZED
                                                   : SIZE_RESTORED;
  Call(*w, WM_SIZE, kind, MAKELPARAM(static_cast<uint16_t>(c.right), static_cast<uint16_t>(c.bottom)));
}

// The area a maximized window fills.
RECT MaximizedRect(const WindowRec& w) {
  // A child's rectangle is measured in its parent's client area, so that area can be used as it
  // is, starting at 0,0.
  if (WindowRec* p = (w.style & WS_CHILD) ? Find(w.parent) : nullptr) {
    RECT c = ClientOf(*p);
    return c;
  }
  return RECT{0, 0, S().screenWidth, S().screenHeight};
}

// Climbs through child windows to the first that is not a child. A stale handle gives 0; a child
// whose parent cannot be found counts as its own top.
HWND TopLevelOf(HWND window) {
  WindowRec* w = Find(window);
  while (w != nullptr && (w->style & WS_CHILD) != 0) {
    WindowRec* p = Find(w->parent);
    if (p == nullptr) break;
    w = p;
  }
  return w == nullptr ? 0 : w->handle;
}

// A window is inside itself. The climb ends at a window without WS_CHILD, so an owned window is
// not inside its owner.
bool IsInside(HWND window, HWND ancestor) {
  for (WindowRec* w = Find(window); w != nullptr; w = Find(w->parent)) {
    if (w->handle == ancestor) return true;
    if ((w->style & WS_CHILD) == 0) break;
  }
  return false;
}

// With a display, a window that becomes visible is painted (with its
// children); headless nothing shows it, so nothing is painted.
void InvalidateTree(HWND window) {
  WindowRec* w = Find(window);
  if (w == nullptr) return;
  InvalidateRect(window, nullptr, true);
  std::vector<HWND> children = w->children;
  // A hidden child is passed over with its whole subtree; ShowWindow invalidates that subtree when
  // the child is shown.
  for (HWND c : children)
    if (WindowRec* cw = Find(c); cw != nullptr && cw->visible) InvalidateTree(c);
}

// Makes a window the active one. The new handle is stored before any message goes out, so handlers
// already see it, and a nested call for the same window returns at once.
void Activate(HWND window) {
  State& s = S();
  if (s.active == window) return;
  HWND old = s.active;
  s.active = window;
  // The program becomes active first, so WM_ACTIVATEAPP arrives before WM_ACTIVATE.
  if (!s.appActive) ActivateApp(true);
  if (WindowRec* o = Find(old)) {
    Call(*o, WM_ACTIVATE, WA_INACTIVE, static_cast<LPARAM>(window));
    NotifyDisplay(old, Display::kActive);
  }
  if (WindowRec* w = Find(window)) {
    Call(*w, WM_ACTIVATE, WA_ACTIVE, static_cast<LPARAM>(old));
    NotifyDisplay(window, Display::kActive);
    // A focus already within the window stays, such as one its WM_ACTIVATE handler gave to a
    // child.
    if (!IsInside(s.focus, window)) SetFocus(window);
  }
}

// Ends a window whose WM_DESTROY and WM_NCDESTROY have run: its handle is
// stale from here on.
void Kill(WindowRec& w) {
  State& s = S();
  HWND h = w.handle;
  // The clean-up runs while the record is still live, so the handle can still be resolved by what
  // is called here.
  ForgetWindowTimers(h);
  ForgetWindowSelections(h);
  ForgetWindowTrayIcons(h);
  if (w.published) Unpublish(h);
  ForgetCaret(h);
  if (s.display != nullptr) s.display->WindowDestroyed(h);
  // This changes the parent's list, which is why callers loop over a copy of it.
  if (WindowRec* p = Find(w.parent)) std::erase(p->children, h);
  std::erase(s.topLevel, h);
  // For a child the creation argument was an id and not a menu, so a menu is destroyed only with a
  // top-level window.
  if ((w.style & WS_CHILD) == 0 && w.menu != 0) DestroyMenu(w.menu);
  if (w.systemMenu != 0) DestroyMenu(w.systemMenu);
  if (s.focus == h) s.focus = 0;
  if (s.active == h) s.active = 0;
  // The record stays in its slot until the caller's CallGuard leaves; Kill must therefore run
  // under one, or the slot would never be released.
  w.live = false;
  // The count wraps within the mask and skips 0, so 1 follows the highest value.
  w.generation = (w.generation + 1) & kGenerationMask;
  if (w.generation == 0) w.generation = 1;
}

// Ends a child window and everything below it. Each window gets WM_DESTROY before its children go
// and WM_NCDESTROY after them. Focus and owned windows are not handled here; DestroyWindow sees to
// them for the root.
void DestroyTree(HWND window) {
  WindowRec* w = Find(window);
  if (w == nullptr) return;
  CallGuard keep(*w);
  w->destroying = true;
  Call(*w, WM_DESTROY, 0, 0);
  // Read after WM_DESTROY, so children that the handler created or destroyed are accounted for.
  std::vector<HWND> children = w->children;
  for (HWND c : children) DestroyTree(c);
  Call(*w, WM_NCDESTROY, 0, 0);
  Kill(*w);
}

}  // namespace

// Sends one message straight to the window's current procedure. The record may be dead and its
// slot released on return, so a caller without a guard of its own must look the handle up again
// before using it.
LRESULT Call(WindowRec& w, UINT message, WPARAM wParam, LPARAM lParam) {
  CallGuard keep(w);
  return w.proc(w.handle, message, wParam, lParam);
}

void NotifyDisplay(HWND window, uint32_t what) {
  if (Display* d = S().display) d->WindowChanged(window, what);
}

}  // namespace core

using namespace core;

platform::EventLoop& Loop() { return S().loop; }

// Stores the pointer and no more: windows that exist already are not announced to the new display.
void AttachDisplay(Display* display) { S().display = display; }
Display* AttachedDisplay() { return S().display; }

// Brings the core back to its starting state. Windows go first, while their classes, menus and
// display are still there for the handlers that run during destruction; the display is detached
// last.
void Reset() {
  State& s = S();
  // A copy, since each destruction edits the list. A window already gone with its owner has a
  // stale handle by now, and DestroyWindow just returns false for it.
  std::vector<HWND> top = s.topLevel;
  for (HWND h : top) DestroyWindow(h);
  for (auto& rec : s.windows) {  // anything left (a window destroying itself)
    if (rec->live) DestroyWindow(rec->handle);
  }
  ForgetAllQueued();
  ForgetRemotes();
  ForgetMenusAndResources();
  s.trayIcons.clear();
  s.classes.clear();
  ForgetControls();
  ForgetDialogs();
  ForgetGdi();
  ForgetResourceFiles();
  ClearScriptedAnswers();
  // The class list was emptied above, so the built-in classes are put back; programs must register
  // their own again.
  RegisterSystemClasses();
  RegisterControlClasses();
  RegisterDialogClass();
  // Numbering starts again at 0xC000, so a message number kept from before may now belong to
  // another name.
  s.registeredMessages.clear();
  // Set directly, so no focus or activation messages are sent.
  s.focus = s.active = s.capture = 0;
  s.appActive = false;
  s.screenWidth = 1024;
  s.screenHeight = 768;
  s.startShow = SW_SHOWNORMAL;
  s.cascade = 0;
  std::fill(std::begin(s.keys), std::end(s.keys), false);
  std::fill(std::begin(s.toggles), std::end(s.toggles), false);
  s.caretWindow = 0;
  s.caretHidden = 0;
  s.remoteTimeoutMs = 2000;
  s.display = nullptr;
}

// ---- classes ----

bool RegisterClass(const WindowClass& info) {
  // A class needs a procedure, because Call uses it without a check, and a name, because
  // FindWindow relies on no class having an empty one.
  if (info.proc == nullptr || info.className.empty()) return false;
  State& s = S();
  std::string folded = Fold(info.className);
  for (const ClassRec& c : s.classes)
    if (c.folded == folded) return false;
  // Adding a class may move the others in memory, so a pointer to a ClassRec must not be used
  // after code that could register one.
  s.classes.push_back({info, folded});
  return true;
}

// Windows of the class live on, since each copied the procedure and the names when it was created.
bool UnregisterClass(std::string_view className) {
  std::string folded = Fold(className);
  return std::erase_if(S().classes, [&](const ClassRec& c) { return c.folded == folded; }) > 0;
}

bool GetClassInfo(std::string_view className, WindowClass& info) {
  std::string folded = Fold(className);
  for (const ClassRec& c : S().classes) {
    if (c.folded == folded) {
      info = c.info;
      return true;
    }
  }
  return false;
}

std::string GetClassName(HWND window) {
  WindowRec* w = Find(window);
  return w == nullptr ? std::string() : w->className;
}

// ---- windows ----

HWND CreateWindow(std::string_view className, std::string_view title, uint32_t style, int32_t x,
                  int32_t y, int32_t width, int32_t height, HWND parent, uintptr_t menuOrId,
                  HINSTANCE instance, void* param) {
  // Checks the request, takes a slot, fills and links the record, tells the display, sends
  // WM_CREATE and then shows the window if asked. The handle is already valid during WM_CREATE.
  // The answer is 0 when the request is refused or the window does not survive its own creation.
  State& s = S();
  std::string folded = Fold(className);
  const ClassRec* cls = nullptr;
  for (const ClassRec& c : s.classes)
    if (c.folded == folded) cls = &c;
  if (cls == nullptr) return 0;
  bool child = (style & WS_CHILD) != 0;
  if (parent != 0 && Find(parent) == nullptr) return 0;
  if (child && parent == 0) return 0;

  uint32_t slot;
  if (!s.freeWindows.empty()) {
    slot = s.freeWindows.front();
    s.freeWindows.pop_front();
  } else {
    // A slot number has to fit the slot bits of a handle, so creation fails once the table is full
    // and no slot is free.
    if (s.windows.size() >= kSlotMask) return 0;
    slot = static_cast<uint32_t>(s.windows.size());
    s.windows.push_back(std::make_unique<WindowRec>());
  }
  WindowRec& w = *s.windows[slot];
  VARN_CHECK(!w.live && w.calls == 0);  // a freed slot is reused only once released
  w.live = true;
  w.handle = MakeHandle(slot, w.generation);
  w.className = cls->info.className;
  w.classFolded = folded;
  w.proc = cls->info.proc;
  w.instance = instance;
  // These four bits are kept as fields of the record instead, where ShowWindow and EnableWindow
  // change them; GetWindowLong puts the visible and disabled bits back.
  w.style = style & ~(WS_VISIBLE | WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE);
  w.enabled = (style & WS_DISABLED) == 0;
  w.title = std::string(title);
  // The standard controls that scroll show their scroll bars inside
  // themselves; every other window has them beside its client area.
  w.ownScrollBars = folded != Fold(kListBoxClass) && folded != Fold(kComboBoxClass) && folded != Fold(kEditClass);
  for (ScrollBarRec& b : w.bars) b = ScrollBarRec{};
  // Extra bytes are rounded up to words of four: 10 bytes give (10 + 3) / 4 = 3 words, reached at
  // indexes 0, 4 and 8. A negative count gives none.
  w.words.assign(static_cast<size_t>(std::max(cls->info.windowExtra, 0) + 3) / 4, 0);
  HWND handle = w.handle;
  // The same argument is the id of a child and the menu of a top-level window.
  if (child) {
    w.parent = parent;
    w.id = static_cast<int>(menuOrId);
    Find(parent)->children.push_back(handle);
  } else {
    // When the given parent is itself a child, the owner is the top-level window above it.
    w.owner = TopLevelOf(parent);
    w.menu = static_cast<HMENU>(menuOrId);
    if (w.menu == 0 && !cls->info.menuName.empty()) {
      w.menu = LoadMenu(cls->info.instance, cls->info.menuName);
    }
    // The end of this list is the top of the stack: WindowFromPoint searches it from the back.
    s.topLevel.push_back(handle);
  }

  // Default position and size, coordinate by coordinate.
  if (x == CW_USEDEFAULT) {
    // A default x decides y as well, whatever y was passed.
    if (child) {
      x = y = 0;
    } else {
      // Each new top-level window a little lower and further right.
      int32_t step = 26 * (s.cascade++ % 8);
      // The steps run 0, 26, 52 up to 182, and the ninth window starts at 0 again.
      x = y = step;
    }
  }
  if (width == CW_USEDEFAULT) {
    if (child) {
      width = height = 0;
    } else {
      // On a 1024 by 768 screen this gives 768 by 576. The height passed in is ignored when the
      // width is the default.
      width = s.screenWidth * 3 / 4;
      height = s.screenHeight * 3 / 4;
    }
  }
  w.rect = RECT{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  w.normalRect = w.rect;
  // Told before WM_CREATE, so that whatever the handler changes concerns a window the display has
  // heard of.
  if (s.display != nullptr) s.display->WindowCreated(handle);

  // The record and both strings live on this stack frame, so a WM_CREATE handler must copy what it
  // wants to keep.
  CREATESTRUCT cs;
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = child ? 0 : w.menu;
  cs.hwndParent = parent;
  cs.x = x;
  cs.y = y;
  cs.cx = width;
  cs.cy = height;
  // The style as passed, with the visible bit if it was given, although the window is not yet
  // visible.
  cs.style = style;
  // A string_view need not end in a zero byte, so the title is copied to get one.
  std::string name(title);
  cs.lpszName = name.c_str();
  std::string registeredName = cls->info.className;  // the handler may register classes
  cs.lpszClass = registeredName.c_str();
  if (Call(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    // If the handler already destroyed the window before answering -1, this finds a stale handle
    // and does nothing.
    DestroyWindow(handle);
    return 0;
  }
  if (Find(handle) == nullptr) return 0;  // destroyed by its own WM_CREATE
  if (style & WS_VISIBLE) {
    // Maximize wins over minimize. A plain or minimized window is shown without being activated,
    // while a maximized one is activated by ShowWindow.
    int command = (style & WS_MAXIMIZE)   ? SW_SHOWMAXIMIZED
                  : (style & WS_MINIMIZE) ? SW_SHOWMINNOACTIVE
                                          : SW_SHOWNA;
    ShowWindow(handle, command);
  }
  // Showing sends WM_SIZE and may activate, and a handler of either can destroy the window.
  return Find(handle) == nullptr ? 0 : handle;
}

// Ends a window in a fixed order: owned windows, WM_DESTROY, the children, WM_NCDESTROY, then the
// record. False for a stale handle or a window already being destroyed.
bool DestroyWindow(HWND window) {
  WindowRec* w = Find(window);
  if (w == nullptr || w->destroying) return false;
  State& s = S();
  // Set before any message, so a DestroyWindow from one of the handlers below returns false
  // instead of starting over.
  w->destroying = true;
  CallGuard keep(*w);
  HWND owner = w->owner;
  // Noted now, because Kill clears s.active.
  bool wasActive = s.active == window;
  // Owned windows go first.
  std::vector<HWND> owned;
  // Collected first, because destroying an owned window changes the list being walked.
  for (HWND t : s.topLevel)
    if (WindowRec* o = Find(t); o != nullptr && o->owner == window) owned.push_back(t);
  for (HWND t : owned) DestroyWindow(t);
  // The focus is dropped without a WM_KILLFOCUS.
  if (IsInside(s.focus, window)) s.focus = 0;
  w->visible = false;
  Call(*w, WM_DESTROY, 0, 0);
  std::vector<HWND> children = w->children;
  for (HWND c : children) DestroyTree(c);
  Call(*w, WM_NCDESTROY, 0, 0);
  Kill(*w);
  // Activation returns to the owner only after the window is gone, and only to one that is visible
  // and enabled; otherwise no window is activated here.
  if (wasActive) {
    WindowRec* o = Find(owner);
    if (o != nullptr && o->visible && o->enabled) Activate(owner);
  }
  return true;
}

bool IsWindow(HWND window) {
  // A remote window is asked for its state: 0 means it is gone, and the bits 1, 2, 4 and 8 are
  // read further down as visible, minimized, maximized and enabled.
  if (RemoteRec* r = FindRemote(window)) return RemoteState(*r) != 0;
  return Find(window) != nullptr;
}

// For a window without WS_CHILD the answer is its owner, or 0 if it has none.
HWND GetParent(HWND window) {
  WindowRec* w = Find(window);
  if (w == nullptr) return 0;
  return (w->style & WS_CHILD) ? w->parent : w->owner;
}

// Looks at direct children only; if two share an id, the one created first is found.
HWND GetDlgItem(HWND parent, int id) {
  WindowRec* p = Find(parent);
  if (p == nullptr) return 0;
  for (HWND c : p->children)
    if (WindowRec* w = Find(c); w != nullptr && w->id == id) return c;
  return 0;
}

void EnumChildWindows(HWND parent, const std::function<bool(HWND)>& visit) {
  WindowRec* p = Find(parent);
  if (p == nullptr) return;
  // A snapshot: children created by visit are not visited, and those it destroyed are skipped. The
  // walk ends when visit returns false.
  std::vector<HWND> children = p->children;
  for (HWND c : children)
    if (Find(c) != nullptr && !visit(c)) return;
}

// Updates the record for the command first, then tells the display, sends WM_SIZE and activates.
// The answer is whether the window was visible before, and is also false for a stale handle.
bool ShowWindow(HWND window, int command) {
  WindowRec* w = Find(window);
  if (w == nullptr) return false;
  State& s = S();
  bool was = w->visible;
  // The start-up command could itself be SW_SHOWDEFAULT, which the switch does not know, so that
  // becomes SW_SHOWNORMAL.
  if (command == SW_SHOWDEFAULT) command = s.startShow == SW_SHOWDEFAULT ? SW_SHOWNORMAL : s.startShow;
  ShowState oldState = w->state;
  RECT oldRect = w->rect;
  bool activate = false;
  switch (command) {
    case SW_HIDE:
      w->visible = false;
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWNOACTIVATE:
      w->visible = true;
      if (w->state != ShowState::Normal) {
        w->state = ShowState::Normal;
        w->rect = w->normalRect;
      }
      activate = command != SW_SHOWNOACTIVATE;
      break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
      w->visible = true;
      // Saved only when leaving the normal state. A window maximized and then minimized thus still
      // restores to its original rectangle and not to the maximized one.
      if (w->state == ShowState::Normal) w->normalRect = w->rect;
      w->state = ShowState::Minimized;
      activate = command == SW_SHOWMINIMIZED;
      break;
    case SW_SHOWMAXIMIZED:
      w->visible = true;
      if (w->state == ShowState::Normal) w->normalRect = w->rect;
      w->state = ShowState::Maximized;
      w->rect = MaximizedRect(*w);
      activate = true;
      break;
    case SW_SHOW:
    case SW_SHOWNA:
      w->visible = true;
      activate = command == SW_SHOW;
      break;
    default:
      return was;
  }
  if (w->visible != was || w->state != oldState) {
    NotifyDisplay(window, Display::kShown);
    if (w->visible && s.display != nullptr) InvalidateTree(window);
  }
  bool resized = w->rect.right - w->rect.left != oldRect.right - oldRect.left ||
                 w->rect.bottom - w->rect.top != oldRect.bottom - oldRect.top;
  // Sent on the first showing and after a change of size or state. A hidden window waits for it
  // until it is shown, and hiding and showing again sends no second one.
  if (w->visible && (!w->sized || resized || w->state != oldState)) SendSize(window);
  // No other window takes over, and no WM_ACTIVATE is sent.
  if (command == SW_HIDE && s.active == window) s.active = 0;
  // The WM_SIZE handler may have destroyed the window, so the handle is checked again. A child is
  // never made the active window.
  if (activate && Find(window) != nullptr && (w->style & WS_CHILD) == 0) Activate(window);
  return was;
}

bool UpdateWindow(HWND window) { return Find(window) != nullptr; }

bool IsWindowVisible(HWND window) {
  if (RemoteRec* r = FindRemote(window)) return (RemoteState(*r) & 1) != 0;
  // A child is visible only if each window up to its top-level one is visible too.
  for (WindowRec* w = Find(window); w != nullptr; w = Find(w->parent)) {
    if (!w->visible) return false;
    if ((w->style & WS_CHILD) == 0) return true;
  }
  return false;
}

bool IsIconic(HWND window) {
  if (RemoteRec* r = FindRemote(window)) return (RemoteState(*r) & 2) != 0;
  WindowRec* w = Find(window);
  return w != nullptr && w->state == ShowState::Minimized;
}

bool IsZoomed(HWND window) {
  if (RemoteRec* r = FindRemote(window)) return (RemoteState(*r) & 4) != 0;
  WindowRec* w = Find(window);
  return w != nullptr && w->state == ShowState::Maximized;
}

bool MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool) {
  WindowRec* w = Find(window);
  if (w == nullptr) return false;
  RECT r{x, y, x + std::max(width, 0), y + std::max(height, 0)};
  bool resized = r.right - r.left != w->rect.right - w->rect.left ||
                 r.bottom - r.top != w->rect.bottom - w->rect.top;
  w->rect = r;
  // While minimized or maximized, a move leaves the rectangle that a later restore returns to.
  if (w->state == ShowState::Normal) w->normalRect = r;
  NotifyDisplay(window, Display::kMoved);
  // Unlike ShowWindow, this sends the first WM_SIZE to a hidden window as well.
  if (resized || !w->sized) SendSize(window);
  return true;
}

bool GetWindowRect(HWND window, RECT& rect) {
  WindowRec* w = Find(window);
  if (w == nullptr) return false;
  // Given as stored: screen coordinates for a top-level window, the parent's client coordinates
  // for a child.
  rect = w->rect;
  return true;
}

// The reverse of ClientOf, without scroll bars. A client area of 0, 0, 292, 154 with
// WS_OVERLAPPEDWINDOW and a menu becomes -4, -42, 296, 158, which is 300 by 200.
bool AdjustWindowRect(RECT& rect, uint32_t style, bool menu) {
  int32_t border = (style & WS_THICKFRAME) ? kThickBorder : (style & WS_BORDER) ? kThinBorder : 0;
  rect.left -= border;
  rect.right += border;
  rect.top -= border;
  rect.bottom += border;
  if ((style & WS_CAPTION) == WS_CAPTION) rect.top -= kCaption;
  if (menu && (style & WS_CHILD) == 0) rect.top -= kMenuBar;
  return true;
}

namespace {

// Where a window's client area starts inside its rectangle.
POINT ClientOffset(const WindowRec& w) {
  // Must use the same border, caption and menu sizes as ClientOf, or points would drift from the
  // area drawn. With a thick frame, caption and menu the client area starts at 4, 42.
  int32_t border = (w.style & WS_THICKFRAME) ? kThickBorder : (w.style & WS_BORDER) ? kThinBorder : 0;
  int32_t top = border;
  if ((w.style & WS_CAPTION) == WS_CAPTION) top += kCaption;
  if ((w.style & WS_CHILD) == 0 && w.menu != 0) top += kMenuBar;
  return POINT{border, top};
}

}  // namespace

// Adds the position and client offset of each window on the way up, since each child's rectangle
// is relative to its parent's client area and a top-level one to the screen.
bool ClientToScreen(HWND window, POINT& point) {
  for (WindowRec* w = Find(window); w != nullptr;) {
    POINT offset = ClientOffset(*w);
    point.x += w->rect.left + offset.x;
    point.y += w->rect.top + offset.y;
    if ((w->style & WS_CHILD) == 0) return true;
    w = Find(w->parent);
  }
  return false;
}

bool ScreenToClient(HWND window, POINT& point) {
  // The client origin 0,0 is converted first and then subtracted, so the point stays untouched on
  // failure.
  POINT origin;
  if (!ClientToScreen(window, origin)) return false;
  point.x -= origin.x;
  point.y -= origin.y;
  return true;
}

// Finds the topmost top-level window under the point and then goes down one level of children at a
// time until none contains it. Disabled windows are found too.
HWND WindowFromPoint(POINT point) {
  State& s = S();
  auto inside = [&](HWND h) {
    WindowRec* w = Find(h);
    if (w == nullptr || !w->visible) return false;
    POINT p = point;
    HWND parent = (w->style & WS_CHILD) ? w->parent : 0;
    if (parent != 0 && !ScreenToClient(parent, p)) return false;
    // Right and bottom edges are outside, so two windows side by side never both claim a point.
    return p.x >= w->rect.left && p.x < w->rect.right && p.y >= w->rect.top && p.y < w->rect.bottom;
  };
  HWND found = 0;
  for (auto it = s.topLevel.rbegin(); it != s.topLevel.rend() && found == 0; ++it)
    if (inside(*it)) found = *it;
  for (bool deeper = found != 0; deeper;) {
    deeper = false;
    WindowRec* w = Find(found);
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
      if (inside(*it)) {
        found = *it;
        deeper = true;
        break;
      }
    }
  }
  return found;
}

HWND SetCapture(HWND window) {
  HWND old = S().capture;
  // A stale handle or 0 ends the capture.
  S().capture = Find(window) != nullptr ? window : 0;
  return Find(old) != nullptr ? old : 0;
}

bool ReleaseCapture() {
  S().capture = 0;
  return true;
}

// Checked on reading, because Kill leaves s.capture as it is.
HWND GetCapture() { return Find(S().capture) != nullptr ? S().capture : 0; }

// Moves the pixels already drawn and invalidates just the strip that comes free.
bool ScrollWindow(HWND window, int32_t dx, int32_t dy) {
  WindowRec* w = Find(window);
  if (w == nullptr) return false;
  RECT client = ClientOf(*w);
  int32_t width = client.right, height = client.bottom;
  // Nothing drawn would remain, or the freed area would be two strips, so the whole window is
  // painted instead.
  if (std::abs(dx) >= width || std::abs(dy) >= height || (dx != 0 && dy != 0)) {
    return InvalidateRect(window, nullptr, true);
  }
  if (dx == 0 && dy == 0) return true;
  // A part waiting to be painted moves with the pixels it stands for.
  RECT pending{};
  bool wasDirty = w->dirty;
  if (wasDirty) {
    pending = w->invalid;
    pending.left += dx, pending.right += dx, pending.top += dy, pending.bottom += dy;
    // Cleared here; the shifted rectangle is handed back through InvalidateRect below.
    w->dirty = false;
  }
  if (Display* d = S().display) d->ScrollSurface(window, dx, dy);
  // In a client area 200 high, dy = -16 leaves the strip from 184 to 200 to paint, and dy = 16 the
  // strip from 0 to 16.
  RECT exposed{0, 0, width, height};
  if (dy > 0) exposed.bottom = dy;
  if (dy < 0) exposed.top = height + dy;
  if (dx > 0) exposed.right = dx;
  if (dx < 0) exposed.left = width + dx;
  InvalidateRect(window, &exposed, true);
  if (wasDirty) InvalidateRect(window, &pending, true);
  return true;
}

// The menu is built when first asked for. With revert it is destroyed and 0 is returned, so the
// next request builds a fresh one.
HMENU GetSystemMenu(HWND window, bool revert) {
  WindowRec* w = Find(window);
  if (w == nullptr) return 0;
  if (revert) {
    if (w->systemMenu != 0) DestroyMenu(w->systemMenu);
    w->systemMenu = 0;
    return 0;
  }
  // The program may have destroyed the menu through its handle, so the stored one is checked
  // before it is given out.
  if (w->systemMenu == 0 || !IsMenu(w->systemMenu)) {
    HMENU m = CreatePopupMenu();
    AppendMenu(m, MF_STRING, SC_RESTORE, "&Restore");
    AppendMenu(m, MF_STRING, SC_MINIMIZE, "Mi&nimize");
    AppendMenu(m, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
    AppendMenu(m, MF_SEPARATOR, 0, "");
    AppendMenu(m, MF_STRING, SC_CLOSE, "&Close");
    w = Find(window);
    w->systemMenu = m;
  }
  return w->systemMenu;
}

bool GetClientRect(HWND window, RECT& rect) {
  WindowRec* w = Find(window);
  if (w == nullptr) return false;
  rect = ClientOf(*w);
  return true;
}

void SetScreenSize(int32_t width, int32_t height) {
  // Used for later default sizes and maximizing; windows already maximized keep their rectangle.
  S().screenWidth = width;
  S().screenHeight = height;
}
int32_t ScreenWidth() { return S().screenWidth; }
int32_t ScreenHeight() { return S().screenHeight; }
void SetStartShowState(int command) { S().startShow = command; }
int StartShowState() { return S().startShow; }

// The answer is whether the window was disabled before, not whether the call succeeded. WM_ENABLE
// goes out only on a real change.
bool EnableWindow(HWND window, bool enable) {
  WindowRec* w = Find(window);
  if (w == nullptr) return false;
  bool wasDisabled = !w->enabled;
  if (w->enabled != enable) {
    w->enabled = enable;
    // A disabled window cannot hold the focus, nor can anything inside it; it is dropped before
    // WM_ENABLE and without WM_KILLFOCUS.
    if (!enable && IsInside(S().focus, window)) S().focus = 0;
    Call(*w, WM_ENABLE, enable ? 1 : 0, 0);
    NotifyDisplay(window, Display::kEnabled);
  }
  return wasDisabled;
}

bool IsWindowEnabled(HWND window) {
  if (RemoteRec* r = FindRemote(window)) return (RemoteState(*r) & 8) != 0;
  WindowRec* w = Find(window);
  // Looks at the window's own flag alone; a disabled parent does not count.
  return w != nullptr && w->enabled;
}

// Returns the previous focus. The answer 0 can mean that there was none or that a stale or
// disabled window was refused.
HWND SetFocus(HWND window) {
  State& s = S();
  HWND old = s.focus;
  if (window == 0) {
    s.focus = 0;
  } else {
    WindowRec* w = Find(window);
    if (w == nullptr || !w->enabled) return 0;
    if (old == window) return old;
    s.focus = window;
  }
  if (WindowRec* o = Find(old)) {
    Call(*o, WM_KILLFOCUS, window, 0);
    NotifyDisplay(old, Display::kFocus);
  }
  // The WM_KILLFOCUS handler may have moved the focus or destroyed this window; then WM_SETFOCUS
  // is not sent.
  if (WindowRec* w = Find(window); w != nullptr && s.focus == window) {
    Call(*w, WM_SETFOCUS, old, 0);
    NotifyDisplay(window, Display::kFocus);
  }
  return old;
}

HWND GetFocus() { return Find(S().focus) != nullptr ? S().focus : 0; }
HWND GetActiveWindow() { return Find(S().active) != nullptr ? S().active : 0; }

bool SetForegroundWindow(HWND window) {
  if (RemoteRec* r = FindRemote(window)) return RemoteActivate(*r);
  // For a child, the top-level window above it is activated.
  HWND top = TopLevelOf(window);
  if (top == 0) return false;
  Activate(top);
  return true;
}

void ActivateApp(bool active) {
  State& s = S();
  if (s.appActive == active) return;
  s.appActive = active;
  // Handlers may create or destroy windows, so a copy is walked. The active window stays recorded
  // when the program turns inactive.
  std::vector<HWND> top = s.topLevel;
  for (HWND h : top)
    if (WindowRec* w = Find(h)) Call(*w, WM_ACTIVATEAPP, active ? 1 : 0, 0);
}

bool SetWindowText(HWND window, std::string_view text) {
  WindowRec* w = Find(window);
  if (w == nullptr) return false;
  // Stored directly and not through WM_SETTEXT: DefWindowProc answers that message by calling this
  // function, so sending it would never end.
  w->title = std::string(text);
  NotifyDisplay(window, Display::kText);
  return true;
}

std::string GetWindowText(HWND window) {
  WindowRec* w = Find(window);
  return w == nullptr ? std::string() : w->title;
}

// Returns the old value. It also returns 0 for a stale handle or a bad index, so 0 alone does not
// show a failure.
intptr_t SetWindowLong(HWND window, int index, intptr_t value) {
  WindowRec* w = Find(window);
  if (w == nullptr) return 0;
  intptr_t old = 0;
  switch (index) {
    case GWL_WNDPROC:
      // Call runs the procedure without a check, so null is refused.
      if (value == 0) return 0;
      old = reinterpret_cast<intptr_t>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWL_ID:
      old = w->id;
      w->id = static_cast<int>(value);
      return old;
    case GWL_STYLE:
      old = static_cast<intptr_t>(w->style | (w->visible ? WS_VISIBLE : 0));
      // Visibility and enabling have their own fields and cannot be changed through the style.
      w->style = static_cast<uint32_t>(value) & ~(WS_VISIBLE | WS_DISABLED);
      return old;
    case GWL_USERDATA:
      old = w->userData;
      w->userData = value;
      return old;
    default:
      // With 3 extra words the indexes 0, 4 and 8 are accepted; 2 and 12 are refused.
      if (index < 0 || index % 4 != 0 || static_cast<size_t>(index / 4) >= w->words.size()) return 0;
      return std::exchange(w->words[static_cast<size_t>(index / 4)], value);
  }
}

intptr_t GetWindowLong(HWND window, int index) {
  WindowRec* w = Find(window);
  if (w == nullptr) return 0;
  switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<intptr_t>(w->proc);
    case GWL_ID: return w->id;
    case GWL_STYLE:
      return static_cast<intptr_t>(w->style | (w->visible ? WS_VISIBLE : 0) |
                                   (w->enabled ? 0 : WS_DISABLED));
    case GWL_USERDATA: return w->userData;
    default:
      if (index < 0 || index % 4 != 0 || static_cast<size_t>(index / 4) >= w->words.size()) return 0;
      return w->words[static_cast<size_t>(index / 4)];
  }
}

bool SetProp(HWND window, std::string_view name, intptr_t value) {
  WindowRec* w = Find(window);
  if (w == nullptr) return false;
  std::string folded = Fold(name);
  // An existing name is overwritten in place, so each folded name occurs once and RemoveProp can
  // stop at the first match.
  for (auto& p : w->props) {
    if (p.first == folded) {
      p.second = value;
      return true;
    }
  }
  w->props.emplace_back(folded, value);
  return true;
}

intptr_t GetProp(HWND window, std::string_view name) {
  WindowRec* w = Find(window);
  if (w == nullptr) return 0;
  std::string folded = Fold(name);
  for (const auto& p : w->props)
    if (p.first == folded) return p.second;
  // A property stored as 0 looks the same as a missing one.
  return 0;
}

intptr_t RemoveProp(HWND window, std::string_view name) {
  WindowRec* w = Find(window);
  if (w == nullptr) return 0;
  std::string folded = Fold(name);
  for (auto it = w->props.begin(); it != w->props.end(); ++it) {
    if (it->first == folded) {
      intptr_t v = it->second;
      w->props.erase(it);
      return v;
    }
  }
  return 0;
}

HMENU GetMenu(HWND window) {
  WindowRec* w = Find(window);
  return w == nullptr || (w->style & WS_CHILD) ? 0 : w->menu;
}

bool SetMenu(HWND window, HMENU menu) {
  WindowRec* w = Find(window);
  if (w == nullptr || (w->style & WS_CHILD) || (menu != 0 && !IsMenu(menu))) return false;
  // Only gaining or losing the menu bar changes the client height, by 19; swapping one menu for
  // another does not.
  bool resized = (w->menu == 0) != (menu == 0);
  // The menu replaced is not destroyed and remains the caller's to free. Kill destroys the one
  // attached at the end.
  w->menu = menu;
  NotifyDisplay(window, Display::kMenu);
  if (resized && w->sized) SendSize(window);
  return true;
}

// Searches this core's top-level windows first and turns to a remote window only if none fits.
HWND FindWindow(std::string_view className, std::string_view title) {
  State& s = S();
  std::string folded = Fold(className);
  std::string foldedTitle = Fold(title);
  for (HWND h : s.topLevel) {
    WindowRec* w = Find(h);
    if (w == nullptr || w->destroying || w->classFolded != folded) continue;
    if (!title.empty() && Fold(w->title) != foldedTitle) continue;
    return h;
  }
  // The remote search goes by class alone, so a request that names a title ends here.
  if (!title.empty() || className.empty()) return 0;
  return ConnectRemote(folded);
}

// Default handling for messages a procedure passes on; anything not listed answers 0.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(window, ps);
      EndPaint(window, ps);
      return 0;
    }
    case WM_SYSCOMMAND:
      // The low four bits are not part of the command, so 0xF063 is still SC_CLOSE.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE:
          if (WindowRec* w = Find(window); w != nullptr && w->systemMenu != 0) {
            int state = GetMenuState(w->systemMenu, static_cast<UINT>(SC_CLOSE), MF_BYCOMMAND);
            // A negative state means the menu has no Close item, which does not block closing.
            if (state >= 0 && (state & (MF_GRAYED | MF_DISABLED))) break;  // Close is greyed
          }
          // Sent as a message, so the window's own procedure can decide whether to close.
          SendMessage(window, WM_CLOSE, 0, 0);
          break;
        case SC_RESTORE:
          ShowWindow(window, SW_RESTORE);
          break;
        case SC_MINIMIZE:
          ShowWindow(window, SW_MINIMIZE);
          break;
        case SC_MAXIMIZE:
          ShowWindow(window, SW_SHOWMAXIMIZED);
          break;
        default:
          break;
      }
      return 0;
    case WM_SETTEXT:
      return SetWindowText(window, lParam == 0 ? "" : reinterpret_cast<const char*>(lParam)) ? 1 : 0;
    case WM_GETTEXT: {
      WindowRec* w = Find(window);
      if (w == nullptr || wParam == 0 || lParam == 0) return 0;
      // The size in wParam includes the terminator: a title of 10 bytes with wParam 8 copies 7 and
      // answers 7. The check for 0 above keeps the subtraction from wrapping.
      size_t n = std::min<size_t>(w->title.size(), wParam - 1);
      char* out = reinterpret_cast<char*>(lParam);
      w->title.copy(out, n);
      out[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
      WindowRec* w = Find(window);
      return w == nullptr ? 0 : static_cast<LRESULT>(w->title.size());
    }
    default:
      return 0;
  }
}

// Lets a replacement procedure hand a message to the one it replaced. The guard keeps the record
// in place during that call; a stale handle has no record, and the procedure runs without one.
LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (proc == nullptr) return 0;
  WindowRec* w = Find(window);
  if (w == nullptr) return proc(window, message, wParam, lParam);
  CallGuard keep(*w);
  return proc(window, message, wParam, lParam);
}

UINT RegisterWindowMessage(std::string_view name) {
  if (name.empty()) return 0;
  State& s = S();
  // A known name keeps its number and a new one gets the next: the first is 0xC000, the second
  // 0xC001.
  auto [it, added] = s.registeredMessages.try_emplace(
      Fold(name), kFirstRegisteredMessage + static_cast<UINT>(s.registeredMessages.size()));
  // Message numbers end at 0xFFFF, so names beyond that get 0.
  return it->second <= 0xFFFF ? it->second : 0;
}

void SetKeyState(int virtualKey, bool down) {
  // Codes outside 0 to 255 are ignored here and read as not pressed.
  if (virtualKey >= 0 && virtualKey < 256) S().keys[virtualKey] = down;
}

bool KeyDown(int virtualKey) {
  return virtualKey >= 0 && virtualKey < 256 && S().keys[virtualKey];
}

void SetKeyToggle(int virtualKey, bool on) {
  // Kept apart from the pressed state, since a key such as Caps Lock stays on after it is
  // released.
  if (virtualKey >= 0 && virtualKey < 256) S().toggles[virtualKey] = on;
}

bool KeyToggled(int virtualKey) {
  return virtualKey >= 0 && virtualKey < 256 && S().toggles[virtualKey];
}

}  // namespace ui
