// The window core's state, shared by its sources and their tests.
//
// Invariant: a window slot is live from CreateWindow to the end of
// DestroyWindow; its generation changes when it dies, so older handles
// stop matching at once. The slot's record is reused only when no call of
// its procedure is on the stack (calls == 0), so code running inside a
// procedure may keep a pointer to the record across the calls it makes.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/EventLoop.h"
#include "platform/RuntimeFolder.h"
#include "platform/ui/core/Controls.h"
#include "platform/ui/core/Dialogs.h"
#include "platform/ui/core/Display.h"
#include "platform/ui/core/Gdi.h"
#include "platform/ui/core/Resources.h"
#include "platform/ui/core/Menu.h"
#include "platform/ui/core/Tray.h"
#include "platform/ui/core/Window.h"

namespace ui::core {

// Handle layout: bits 0..19 slot + 1, bits 20..30 generation, bit 31 set
// for another program's window. 2^20 - 1 windows at once are far more than
// any program makes; the generation makes a stale handle match the same
// slot again only after 2048 reuses, and freed slots are reused oldest
// first to make that rarer still.
constexpr uint32_t kSlotBits = 20;
constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr uint32_t kGenerationMask = 0x7FFu;
constexpr uint32_t kRemoteBit = 0x80000000u;

inline uint32_t MakeHandle(uint32_t slot, uint32_t generation) {
  return ((generation & kGenerationMask) << kSlotBits) | (slot + 1);
}
inline uint32_t SlotOf(uint32_t handle) { return (handle & kSlotMask) - 1; }
inline uint32_t GenerationOf(uint32_t handle) { return (handle >> kSlotBits) & kGenerationMask; }

// Tables of records addressed by handles of the same layout (menus,
// accelerator tables, drawing objects, contexts, image lists): a record
// has `generation` and `live`; a freed slot's generation moves on, so old
// handles stop matching.
template <typename Rec>
Rec* FindIn(std::vector<Rec>& table, uint32_t handle) {
  if (handle == 0 || (handle & kRemoteBit) != 0) return nullptr;
  uint32_t slot = SlotOf(handle);
  if (slot >= table.size()) return nullptr;
  Rec& r = table[slot];
  return r.live && r.generation == GenerationOf(handle) ? &r : nullptr;
}

template <typename Rec>
uint32_t NewIn(std::vector<Rec>& table, std::vector<uint32_t>& free) {
  uint32_t slot;
  if (!free.empty()) {  // oldest first, as window slots: an old handle matches again later still
    slot = free.front();
    free.erase(free.begin());
  } else {
    if (table.size() >= kSlotMask) return 0;
    slot = static_cast<uint32_t>(table.size());
    table.emplace_back();
  }
  table[slot].live = true;
  return MakeHandle(slot, table[slot].generation);
}

template <typename Rec>
void FreeIn(std::vector<Rec>& table, std::vector<uint32_t>& free, uint32_t handle) {
  uint32_t slot = SlotOf(handle);
  uint32_t generation = (table[slot].generation + 1) & kGenerationMask;
  table[slot] = Rec{};
  table[slot].generation = generation == 0 ? 1 : generation;
  free.push_back(slot);
}

// Names compared ignoring case.
std::string Fold(std::string_view name);

struct ClassRec {
  WindowClass info;
  std::string folded;
};

enum class ShowState { Normal, Minimized, Maximized };

struct ScrollBarRec {
  int32_t min = 0;
  int32_t max = 0;
  uint32_t page = 0;
  int32_t pos = 0;
  int32_t track = 0;
};

struct WindowRec {
  uint32_t generation = 1;
  bool live = false;
  bool destroying = false;
  int calls = 0;  // procedure calls on the stack
  HWND handle = 0;
  std::string className;  // as registered
  std::string classFolded;
  WNDPROC proc = nullptr;
  HINSTANCE instance = 0;
  HWND parent = 0;  // children
  HWND owner = 0;   // top-level windows
  std::vector<HWND> children;
  uint32_t style = 0;
  int id = 0;
  std::string title;
  RECT rect;        // screen (top-level) or parent client coordinates
  RECT normalRect;  // the rectangle a restore goes back to
  ShowState state = ShowState::Normal;
  bool visible = false;
  bool enabled = true;
  bool sized = false;  // has had its first WM_SIZE
  HMENU menu = 0;
  std::vector<intptr_t> words;  // window words, one per 4 bytes
  intptr_t userData = 0;
  bool published = false;
  // Painting: the part of the client area a WM_PAINT is due for.
  bool dirty = false;
  bool eraseBackground = false;
  RECT invalid;
  HMENU systemMenu = 0;
  std::vector<std::pair<std::string, intptr_t>> props;  // folded names; few per window
  // Scroll bars (SB_HORZ, SB_VERT) of a window that shows its own: one
  // that is not a standard control (those show theirs inside themselves).
  ScrollBarRec bars[2];
  bool ownScrollBars = false;
};

struct TimerKey {
  HWND window;
  uintptr_t id;
  bool operator==(const TimerKey&) const = default;
};
struct TimerKeyHash {
  size_t operator()(const TimerKey& k) const {
    return std::hash<uint64_t>()((static_cast<uint64_t>(k.window) << 32) ^ k.id);
  }
};
struct TimerRec {
  TimerKey key{0, 0};
  uint32_t elapse = 0;
  TIMERPROC proc = nullptr;
  platform::EventLoop::Handle loopTimer = 0;  // 0 while it waits to be started again
  bool due = false;
  uint64_t serial = 0;  // tells a restarted timer from the one queued as due
};
// A timer whose WM_TIMER was handed out: started again for its next period
// only once its handler had the chance to kill it.
struct Restart {
  TimerKey key;
  uint64_t serial;
  uint64_t from;  // the moment its period counts from
};

struct SelectRec {
  int fd = -1;
  HWND window = 0;
  UINT message = 0;
  uint32_t events = 0;
  platform::EventLoop::Handle watch = 0;
  bool pending = false;  // a message of it waits in the queue
  bool paused = false;   // its watch is paused until that message is dispatched
};

struct MenuItem {
  UINT flags = 0;
  UINT id = 0;
  HMENU subMenu = 0;
  std::string text;
};
struct MenuRec {
  uint32_t generation = 1;
  bool live = false;
  bool popup = false;
  std::vector<MenuItem> items;
};

struct AccelRec {
  uint32_t generation = 1;
  bool live = false;
  std::vector<Accelerator> table;
};

struct Resources {
  std::map<std::pair<HINSTANCE, uint32_t>, std::string> strings;
  std::map<std::pair<HINSTANCE, std::string>, std::vector<MenuTemplate>> menus;
  std::map<std::pair<HINSTANCE, std::string>, std::vector<Accelerator>> accelerators;
  HINSTANCE current = kProgramInstance;
};

// A connection to another program's published window.
struct RemoteRec {
  uint32_t generation = 1;
  bool live = false;
  bool busy = false;  // a request waits for its answer
  int fd = -1;
  std::string classFolded;
};

// A published window: its endpoint and the connections of other programs.
struct Publication {
  HWND window = 0;
  platform::EndpointListener listener;
  platform::EventLoop::Handle watch = 0;
  std::map<int, platform::EventLoop::Handle> peers;  // fd -> watch
};

struct State {
  State();
  ~State();
  std::thread::id thread = std::this_thread::get_id();
  platform::EventLoop loop;

  std::vector<ClassRec> classes;
  std::vector<std::unique_ptr<WindowRec>> windows;
  std::deque<uint32_t> freeWindows;
  std::vector<HWND> topLevel;  // in creation order
  HWND focus = 0;
  HWND active = 0;
  HWND capture = 0;
  bool appActive = false;
  int32_t screenWidth = 1024;
  int32_t screenHeight = 768;
  int startShow = SW_SHOWNORMAL;
  int cascade = 0;  // default positions given so far
  bool keys[256] = {};
  bool toggles[256] = {};  // CapsLock, NumLock: on or off

  std::deque<MSG> queue;
  bool quitPending = false;
  int quitCode = 0;

  std::unordered_map<TimerKey, TimerRec, TimerKeyHash> timers;
  std::deque<std::pair<TimerKey, uint64_t>> dueTimers;  // (key, serial) in order of becoming due
  std::vector<Restart> restarts;
  uint64_t timerSerial = 0;
  uintptr_t nextThreadTimer = 1;

  std::map<int, SelectRec> selects;  // by fd
  std::map<int, platform::EventLoop::Handle> signalMessages;

  std::map<std::string, UINT> registeredMessages;

  std::vector<MenuRec> menus;
  std::vector<uint32_t> freeMenus;
  std::vector<AccelRec> accels;
  std::vector<uint32_t> freeAccels;
  Resources resources;
  std::vector<NotifyIconData> trayIcons;

  std::vector<RemoteRec> remotes;
  std::vector<std::unique_ptr<Publication>> publications;
  uint32_t remoteTimeoutMs = 2000;

  Display* display = nullptr;

  // The caret: its window (0: none), rectangle, and HideCaret calls not
  // yet undone by ShowCaret (1 when made).
  HWND caretWindow = 0;
  RECT caretRect;
  int caretHidden = 0;
};

// The core of this process, made at first use.
extern State* current;
State& MakeState();
inline State& S() { return current != nullptr ? *current : MakeState(); }
// Test hook for a child process made by fork(): forgets the parent's state
// without touching it (its event loop's epoll set is shared with the
// parent), so the child starts with a core of its own.
void RestartAfterForkForTesting();

// The live record of a local handle, or nullptr.
inline WindowRec* Find(HWND window) {
  if (window == 0 || (window & kRemoteBit) != 0) return nullptr;
  uint32_t slot = SlotOf(window);
  State& s = S();
  if (slot >= s.windows.size()) return nullptr;
  WindowRec* w = s.windows[slot].get();
  return w->live && w->generation == GenerationOf(window) ? w : nullptr;
}
// Calls a window procedure, keeping the record alive meanwhile.
LRESULT Call(WindowRec& w, UINT message, WPARAM wParam, LPARAM lParam);
void NotifyDisplay(HWND window, uint32_t what);

// Queue and timers (Queue.cpp).
void ForgetWindowTimers(HWND window);
void ForgetWindowSelections(HWND window);
void ForgetAllQueued();

// Menus (Menu.cpp).
MenuRec* FindMenu(HMENU menu);
void ForgetMenusAndResources();
void ForgetWindowTrayIcons(HWND window);

// Drawing (Gdi.cpp): a WM_PAINT for a dirty window when nothing else
// waits.
bool TakePaint(MSG& msg, HWND filter, bool (*matches)(HWND, HWND));
bool HasPaint();
SIZE Measure(const DrawFont& font, std::string_view text);
void ForgetGdi();
// Printer contexts: Gdi.cpp keeps the context, Print.cpp its document.
struct PrinterDoc;
HDC NewPrinterDc(std::shared_ptr<PrinterDoc> doc);
PrinterDoc* PrinterOf(HDC dc);
// Controls, dialogs, resource files.
void ForgetControls();
// Carets (Caret.cpp): the caret goes with its window.
void ForgetCaret(HWND window);

// Other programs (Remote.cpp).
RemoteRec* FindRemote(HWND window);
HWND ConnectRemote(const std::string& classFolded);
LRESULT RemoteSend(RemoteRec& remote, UINT message, WPARAM wParam, LPARAM lParam);
bool RemotePost(RemoteRec& remote, UINT message, WPARAM wParam, LPARAM lParam);
// State bits of another program's window: 1 visible, 2 iconic, 4 zoomed,
// 8 enabled, 16 exists; 0 when it is gone.
uint32_t RemoteState(RemoteRec& remote);
bool RemoteActivate(RemoteRec& remote);
void Unpublish(HWND window);
void ForgetRemotes();

}  // namespace ui::core
