// The message queue of the window thread, timers, socket selections and
// signal messages, and the loops over them.
#include <algorithm>
#include <cerrno>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include "platform/ui/core/CoreInt.h"
#include "platform/ui/core/Window.h"

namespace ui {
namespace core {
namespace {

// Messages handed out from a queue that never empties before the loop looks
// at descriptors, signals and other programs again: without this a program
// that keeps posting would starve its sockets.
constexpr int kMessagesPerTurn = 64;
// Most messages one PumpMessages handles: a handler that posts again on
// every message (or a zero-period timer) would otherwise keep it from
// returning.
constexpr int kPumpLimit = 4096;

// Which thread asks: set once per thread, so the check costs no call.
bool OnWindowThread() {
  thread_local const bool windowThread = std::this_thread::get_id() == S().thread;
  return windowThread;
}

bool Matches(HWND target, HWND filter) {
  if (filter == 0 || target == filter) return true;
  WindowRec* w = Find(target);
  while (w != nullptr && (w->style & WS_CHILD) != 0) {
    if (w->parent == filter) return true;
    w = Find(w->parent);
  }
  return false;
}

// ---- timers ----

// Map nodes stay where they are, and every erase of a timer cancels its
// loop timer first, so the callback may hold the record itself (which also
// keeps the callback small enough to need no allocation).
void StartTimer(TimerRec& t, uint64_t delay) {
  uint64_t serial = ++S().timerSerial;
  t.serial = serial;
  t.due = false;
  TimerRec* record = &t;
  t.loopTimer = S().loop.AddTimer(delay, [record, serial] {
    if (record->serial != serial) return;
    record->loopTimer = 0;
    record->due = true;
    S().dueTimers.emplace_back(record->key, serial);
  });
}

// Starts the timers handed out since the last look, unless their handlers
// killed or restarted them meanwhile.
void RestartTimers() {
  State& s = S();
  if (s.restarts.empty()) return;
  std::vector<Restart> restarts;
  restarts.swap(s.restarts);
  uint64_t now = s.loop.Now();
  for (const Restart& r : restarts) {
    auto found = s.timers.find(r.key);
    if (found == s.timers.end() || found->second.serial != r.serial || found->second.loopTimer != 0) {
      continue;
    }
    uint64_t due = r.from + found->second.elapse;
    StartTimer(found->second, due > now ? due - now : 0);
  }
}

// ---- socket selections ----

// Messages of selections taken from the queue and not yet dispatched.
std::vector<int>& Retrieved() {
  // Lives for the process: emptied as the messages are handled; ForgetAllQueued (Reset) clears it.
  static std::vector<int> fds;
  return fds;
}

void EndSelection(SelectRec& rec) {
  if (rec.watch != 0) S().loop.Unwatch(rec.watch);
  rec.watch = 0;
}

// The socket is ready: one message for it, unless one waits already.
void SocketReady(int fd, uint32_t ready) {
  State& s = S();
  auto found = s.selects.find(fd);
  if (found == s.selects.end()) return;
  SelectRec& rec = found->second;
  if (rec.pending) {
    // Its message waits: ask again only once that message was handled.
    s.loop.SetInterest(rec.watch, 0);
    rec.paused = true;
    return;
  }
  uint32_t event = 0;
  uint32_t error = 0;
  bool closed = false;
  if (ready & platform::EventLoop::kError) {
    int code = 0;
    socklen_t size = sizeof code;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &code, &size);
    error = static_cast<uint32_t>(code != 0 ? code : EIO);
  }
  if ((rec.events & FD_ACCEPT) && (ready & platform::EventLoop::kReadable)) {
    event = FD_ACCEPT;
  } else if (ready & (platform::EventLoop::kHangUp | platform::EventLoop::kError)) {
    // Data the peer sent before closing is read first; FD_CLOSE comes when
    // none is left. Only a hang-up costs this extra call.
    int waiting = 0;
    if (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting > 0 && (rec.events & FD_READ) && error == 0) {
      event = FD_READ;
    } else {
      event = FD_CLOSE;
      closed = true;
    }
  } else if (ready & platform::EventLoop::kReadable) {
    event = FD_READ;
  }
  if (event == 0 || (event & rec.events) == 0) {
    if (closed) EndSelection(rec);  // a close nobody asked to hear of: stop watching
    return;
  }
  rec.pending = true;
  PostMessage(rec.window, rec.message, static_cast<WPARAM>(fd),
              MAKELPARAM(static_cast<uint16_t>(event), static_cast<uint16_t>(error)));
  if (closed) EndSelection(rec);  // FD_CLOSE comes once
}

// A selection's message is done with: the next one may come.
void SelectionDone(SelectRec& rec) {
  rec.pending = false;
  if (rec.paused && rec.watch != 0) {
    uint32_t interest = ((rec.events & (FD_READ | FD_ACCEPT)) ? platform::EventLoop::kReadable : 0) |
                        ((rec.events & FD_CLOSE) ? platform::EventLoop::kHangUp : 0);
    S().loop.SetInterest(rec.watch, interest);
  }
  rec.paused = false;
}

SelectRec* SelectionOf(const MSG& msg) {
  State& s = S();
  if (s.selects.empty() || msg.hwnd == 0) return nullptr;
  auto found = s.selects.find(static_cast<int>(msg.wParam));
  if (found == s.selects.end()) return nullptr;
  SelectRec& rec = found->second;
  if (rec.window != msg.hwnd || rec.message != msg.message || !rec.pending) return nullptr;
  return &rec;
}

// How deep the handlers of each socket's message are running.
std::map<int, int>& Dispatching() {
  // Lives for the process: a socket's entry only while its handler runs.
  static std::map<int, int> depth;
  return depth;
}

// A selection message taken from the queue and never dispatched (eaten by
// a message filter, say) must not silence its socket: by the next time a
// message is taken, the socket may report again.
void ReleaseEatenSelections() {
  std::vector<int>& fds = Retrieved();
  if (fds.empty()) return;
  std::erase_if(fds, [](int fd) {
    auto found = S().selects.find(fd);
    if (found == S().selects.end() || !found->second.pending) return true;
    if (Dispatching().contains(fd)) return false;  // its handler runs (a nested loop)
    SelectionDone(found->second);
    return true;
  });
}

// ---- taking messages ----

// Messages taken since the event loop last turned; ForgetAllQueued (Reset) zeroes it.
int sinceTurn = 0;

bool NextMessage(MSG& msg, HWND filter, bool remove) {
  State& s = S();
  RestartTimers();
  if (remove) ReleaseEatenSelections();
  for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
    if (!Matches(it->hwnd, filter)) continue;
    msg = *it;
    if (remove) {
      if (it == s.queue.begin()) {
        s.queue.pop_front();
      } else {
        s.queue.erase(it);
      }
      if (SelectionOf(msg) != nullptr) Retrieved().push_back(static_cast<int>(msg.wParam));
    }
    return true;
  }
  if (s.loop.CallsFromOtherThreadsWaiting()) {
    // Messages other threads posted before this call come before WM_QUIT
    // and WM_TIMER, as if they were queued already.
    s.loop.RunOnce(0);
    return NextMessage(msg, filter, remove);
  }
  if (s.quitPending) {
    msg = MSG{};
    msg.message = WM_QUIT;
    msg.wParam = static_cast<WPARAM>(s.quitCode);
    msg.time = static_cast<uint32_t>(s.loop.Now());
    if (remove) s.quitPending = false;
    return true;
  }
  for (auto it = s.dueTimers.begin(); it != s.dueTimers.end();) {
    auto found = s.timers.find(it->first);
    if (found == s.timers.end() || found->second.serial != it->second || !found->second.due) {
      it = s.dueTimers.erase(it);  // killed or restarted since
      continue;
    }
    if (!Matches(it->first.window, filter)) {
      ++it;
      continue;
    }
    TimerRec& t = found->second;
    msg = MSG{};
    msg.hwnd = it->first.window;
    msg.message = WM_TIMER;
    msg.wParam = it->first.id;
    msg.lParam = reinterpret_cast<LPARAM>(t.proc);
    uint64_t now = s.loop.Now();
    msg.time = static_cast<uint32_t>(now);
    if (remove) {
      // Due again one period from now: started when the next message is
      // looked for, so that a handler that kills its timer costs nothing.
      t.due = false;
      s.restarts.push_back({it->first, t.serial, now});
      if (it == s.dueTimers.begin()) {
        s.dueTimers.pop_front();
      } else {
        s.dueTimers.erase(it);
      }
    }
    return true;
  }
  return TakePaint(msg, filter, Matches);
}

bool HasMessage() {
  State& s = S();
  RestartTimers();
  if (!s.queue.empty() || s.quitPending) return true;
  for (const auto& [key, serial] : s.dueTimers) {
    auto found = s.timers.find(key);
    if (found != s.timers.end() && found->second.serial == serial && found->second.due) return true;
  }
  return HasPaint();
}

}  // namespace

void ForgetWindowTimers(HWND window) {
  State& s = S();
  if (s.timers.empty()) return;
  for (auto it = s.timers.begin(); it != s.timers.end();) {
    if (it->first.window != window) {
      ++it;
      continue;
    }
    s.loop.CancelTimer(it->second.loopTimer);
    it = s.timers.erase(it);
  }
}

void ForgetWindowSelections(HWND window) {
  State& s = S();
  for (auto it = s.selects.begin(); it != s.selects.end();) {
    if (it->second.window != window) {
      ++it;
      continue;
    }
    EndSelection(it->second);
    it = s.selects.erase(it);
  }
}

void ForgetAllQueued() {
  State& s = S();
  s.queue.clear();
  s.quitPending = false;
  s.quitCode = 0;
  for (auto& [key, t] : s.timers) s.loop.CancelTimer(t.loopTimer);
  s.timers.clear();
  s.dueTimers.clear();
  s.restarts.clear();
  s.nextThreadTimer = 1;
  for (auto& [fd, rec] : s.selects) EndSelection(rec);
  s.selects.clear();
  Retrieved().clear();
  for (auto& [signo, watch] : s.signalMessages) s.loop.UnwatchSignal(signo);
  s.signalMessages.clear();
  sinceTurn = 0;
}

}  // namespace core

using namespace core;

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!OnWindowThread()) return 0;
  if (IsRemoteWindow(window)) {
    RemoteRec* r = FindRemote(window);
    return r == nullptr ? 0 : RemoteSend(*r, message, wParam, lParam);
  }
  WindowRec* w = Find(window);
  return w == nullptr ? 0 : Call(*w, message, wParam, lParam);
}

bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = S();
  if (!OnWindowThread()) {
    s.loop.Post([=] { PostMessage(window, message, wParam, lParam); });
    return true;
  }
  if (window != 0) {
    if (IsRemoteWindow(window)) {
      RemoteRec* r = FindRemote(window);
      return r != nullptr && RemotePost(*r, message, wParam, lParam);
    }
    if (Find(window) == nullptr) return false;
  }
  MSG msg;
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = static_cast<uint32_t>(s.loop.TurnTime());
  s.queue.push_back(msg);
  return true;
}

void PostQuitMessage(int exitCode) {
  State& s = S();
  if (!OnWindowThread()) {
    s.loop.Post([=] { PostQuitMessage(exitCode); });
    return;
  }
  s.quitPending = true;
  s.quitCode = exitCode;
}

bool GetMessage(MSG& msg, HWND window) {
  State& s = S();
  if (++sinceTurn >= kMessagesPerTurn) {
    sinceTurn = 0;
    s.loop.RunOnce(0);
  }
  while (!NextMessage(msg, window, true)) {
    sinceTurn = 0;
    s.loop.RunOnce(-1);
  }
  return msg.message != WM_QUIT;
}

bool PeekMessage(MSG& msg, HWND window, bool remove) {
  State& s = S();
  if (++sinceTurn >= kMessagesPerTurn) {
    sinceTurn = 0;
    s.loop.RunOnce(0);
  }
  if (NextMessage(msg, window, remove)) return true;
  sinceTurn = 0;
  s.loop.RunOnce(0);
  return NextMessage(msg, window, remove);
}

size_t QueuedMessages() { return S().queue.size(); }

void WaitMessage() {
  while (!HasMessage()) S().loop.RunOnce(-1);
}

bool TranslateMessage(const MSG&) {
  return false;  // characters come from the display as WM_CHAR already
}

LRESULT DispatchMessage(const MSG& msg) {
  State& s = S();
  if (msg.message == WM_TIMER && msg.lParam != 0) {
    // Only the timer's own procedure runs, never an address a message names.
    auto found = s.timers.find(TimerKey{msg.hwnd, msg.wParam});
    if (found == s.timers.end() || reinterpret_cast<LPARAM>(found->second.proc) != msg.lParam) {
      return 0;
    }
    if (msg.hwnd != 0 && Find(msg.hwnd) == nullptr) return 0;
    found->second.proc(msg.hwnd, WM_TIMER, msg.wParam, msg.time);
    return 0;
  }
  WindowRec* w = Find(msg.hwnd);
  if (w == nullptr) return 0;
  if (msg.message == WM_PAINT) {
    LRESULT result = Call(*w, msg.message, msg.wParam, msg.lParam);
    // A procedure that neither painted nor validated would get WM_PAINT
    // again at once, for ever: the area counts as painted now.
    if (WindowRec* again = Find(msg.hwnd)) again->dirty = false;
    return result;
  }
  SelectRec* rec = SelectionOf(msg);
  if (rec == nullptr) return Call(*w, msg.message, msg.wParam, msg.lParam);
  int fd = static_cast<int>(msg.wParam);
  ++Dispatching()[fd];
  LRESULT result = Call(*w, msg.message, msg.wParam, msg.lParam);
  if (--Dispatching()[fd] == 0) Dispatching().erase(fd);
  auto found = s.selects.find(fd);  // the handler may have ended the selection
  if (found != s.selects.end() && found->second.pending) SelectionDone(found->second);
  return result;
}

bool RunModalLoop(const std::function<bool()>& done) {
  MSG msg;
  while (!done()) {
    if (!GetMessage(msg, 0)) {
      PostQuitMessage(static_cast<int>(msg.wParam));  // for the loop outside
      return false;
    }
    TranslateMessage(msg);
    DispatchMessage(msg);
  }
  return true;
}

bool PumpMessages() {
  MSG msg;
  for (int n = 0; n < kPumpLimit && PeekMessage(msg, 0, true); ++n) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    TranslateMessage(msg);
    DispatchMessage(msg);
  }
  return true;
}

uintptr_t SetTimer(HWND window, uintptr_t id, uint32_t elapseMs, TIMERPROC proc) {
  State& s = S();
  if (window != 0 && Find(window) == nullptr) return 0;
  if (window == 0) {
    do {
      id = s.nextThreadTimer++;
    } while (id == 0 || s.timers.contains(TimerKey{0, id}));
  }
  TimerKey key{window, id};
  TimerRec& t = s.timers[key];
  if (t.loopTimer != 0) s.loop.CancelTimer(t.loopTimer);
  t.key = key;
  t.elapse = elapseMs;
  t.proc = proc;
  StartTimer(t, elapseMs);
  return id != 0 ? id : 1;
}

bool KillTimer(HWND window, uintptr_t id) {
  State& s = S();
  auto found = s.timers.find(TimerKey{window, id});
  if (found == s.timers.end()) return false;
  s.loop.CancelTimer(found->second.loopTimer);
  s.timers.erase(found);
  return true;
}

bool AsyncSelect(int fd, HWND window, UINT message, uint32_t events) {
  State& s = S();
  auto found = s.selects.find(fd);
  if (found != s.selects.end()) {
    EndSelection(found->second);
    s.selects.erase(found);
  }
  events &= FD_READ | FD_ACCEPT | FD_CLOSE;
  if (events == 0) return window == 0 || Find(window) != nullptr;
  if (fd < 0 || Find(window) == nullptr) return false;
  uint32_t interest = ((events & (FD_READ | FD_ACCEPT)) ? platform::EventLoop::kReadable : 0) |
                      ((events & FD_CLOSE) ? platform::EventLoop::kHangUp : 0);
  SelectRec rec;
  rec.fd = fd;
  rec.window = window;
  rec.message = message;
  rec.events = events;
  rec.watch = s.loop.Watch(fd, interest, [fd](uint32_t ready) { SocketReady(fd, ready); });
  if (rec.watch == 0) return false;
  s.selects[fd] = rec;
  return true;
}

bool PostMessageOnSignal(int signo, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State& s = S();
  if (window != 0 && Find(window) == nullptr) return false;
  if (!s.loop.WatchSignal(signo, [=](int) { PostMessage(window, message, wParam, lParam); })) {
    return false;
  }
  s.signalMessages[signo] = 1;
  return true;
}

void StopSignalMessages(int signo) {
  State& s = S();
  if (s.signalMessages.erase(signo) > 0) s.loop.UnwatchSignal(signo);
}

}  // namespace ui
