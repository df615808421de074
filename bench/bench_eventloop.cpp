// The window core's loop against bare loops doing the same work.
//
// - posted: n messages posted to a window, then got and dispatched to its
//   procedure; the peer is a std::deque of the same records with a call of
//   the procedure through a pointer.
// - timers: n timers of a window, all due at once, each killed by its
//   WM_TIMER; the peer is a binary heap of deadlines with a hash map of
//   live timers, firing each through a pointer and erasing it.
// - fd: 64 socket pairs, a byte waiting in each; every readiness event
//   reads the byte and writes one back into the same pair, until n events
//   were handled. Ours: AsyncSelect readiness as message 1025 through
//   GetMessage/DispatchMessage; the peer: a bare level-triggered epoll loop
//   on the same socket pairs.
//
// Each size runs ours and the peer alternately (which goes first swaps
// every repetition), 7 times; printed are the medians per item and the
// median, minimum and maximum of the paired ratios ours/peer.
//
// Usage: bench_eventloop [repetitions]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <queue>
#include <string>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

#include "platform/Clock.h"
#include "bench/Paired.h"
#include "platform/ui/core/Window.h"

namespace {

using namespace ui;

constexpr UINT kSocketMessage = WM_USER + 1;  // 1025
constexpr int kPairs = 64;

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "bench_eventloop: %s\n", what);
  std::exit(1);
}

using bench::Compare;

// ---- the procedures both sides call ----

size_t handled = 0;
int readers[kPairs];
int writers[kPairs];
std::unordered_map<int, int> writerOf;

void Bounce(int fd) {
  char c;
  if (::read(fd, &c, 1) != 1) Die("read");
  ++handled;
  if (::write(writerOf[fd], &c, 1) != 1) Die("write");
}

LRESULT BenchProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_USER:
      ++handled;
      return 0;
    case WM_TIMER:
      KillTimer(w, wp);
      ++handled;
      return 0;
    case kSocketMessage:
      Bounce(static_cast<int>(wp));
      return 0;
    default:
      return DefWindowProc(w, m, wp, lp);
  }
}

// The bare loops call the procedure through a pointer, as a loop that
// serves more than one window must.
WNDPROC volatile peerProc = BenchProc;

// ---- posted messages ----

void OursPosted(HWND w, size_t n) {
  handled = 0;
  for (size_t i = 0; i < n; ++i) PostMessage(w, WM_USER, i, 0);
  MSG msg;
  for (size_t i = 0; i < n; ++i) {
    GetMessage(msg, 0);
    DispatchMessage(msg);
  }
  if (handled != n) Die("posted: count");
}

void PeerPosted(HWND w, size_t n) {
  handled = 0;
  std::deque<MSG> queue;
  for (size_t i = 0; i < n; ++i) {
    MSG m;
    m.hwnd = w;
    m.message = WM_USER;
    m.wParam = i;
    queue.push_back(m);
  }
  while (!queue.empty()) {
    MSG m = queue.front();
    queue.pop_front();
    peerProc(m.hwnd, m.message, m.wParam, m.lParam);
  }
  if (handled != n) Die("posted peer: count");
}

// ---- timers ----

void OursTimers(HWND w, size_t n) {
  handled = 0;
  for (size_t id = 1; id <= n; ++id) SetTimer(w, id, 0, nullptr);
  MSG msg;
  while (handled < n) {
    GetMessage(msg, 0);
    DispatchMessage(msg);
  }
}

struct BareTimers {
  struct Entry {
    uint64_t due;
    uint64_t id;
    bool operator>(const Entry& o) const { return due != o.due ? due > o.due : id > o.id; }
  };
  std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
  std::unordered_map<uint64_t, uint64_t> live;  // id -> due
};
BareTimers* bare = nullptr;

LRESULT PeerTimerProc(HWND, UINT, WPARAM id, LPARAM) {
  bare->live.erase(id);  // killed by its handler
  ++handled;
  return 0;
}
WNDPROC volatile peerTimerProc = PeerTimerProc;

void PeerTimers(HWND w, size_t n) {
  handled = 0;
  BareTimers timers;
  bare = &timers;
  uint64_t now = platform::SteadyMilliseconds();
  for (uint64_t id = 1; id <= n; ++id) {
    timers.live.emplace(id, now);
    timers.heap.push({now, id});
  }
  while (handled < n) {
    now = platform::SteadyMilliseconds();
    while (!timers.heap.empty() && timers.heap.top().due <= now) {
      BareTimers::Entry e = timers.heap.top();
      timers.heap.pop();
      auto found = timers.live.find(e.id);
      if (found == timers.live.end() || found->second != e.due) continue;
      peerTimerProc(w, WM_TIMER, e.id, 0);
    }
  }
}

// ---- descriptor readiness ----

void Prime() {
  for (int i = 0; i < kPairs; ++i)
    if (::write(writers[i], "x", 1) != 1) Die("prime");
}

void Drain() {
  char buffer[64];
  for (int i = 0; i < kPairs; ++i)
    while (::read(readers[i], buffer, sizeof buffer) > 0) {
    }
}

void OursFd(HWND w, size_t n) {
  handled = 0;
  for (int fd : readers)
    if (!AsyncSelect(fd, w, kSocketMessage, FD_READ | FD_CLOSE)) Die("AsyncSelect");
  Prime();
  MSG msg;
  while (handled < n) {
    GetMessage(msg, 0);
    DispatchMessage(msg);
  }
  for (int fd : readers) AsyncSelect(fd, 0, 0, 0);
  MSG rest;
  while (PeekMessage(rest, 0, true)) {
  }
  Drain();
}

void PeerFd(HWND w, size_t n) {
  handled = 0;
  int ep = ::epoll_create1(EPOLL_CLOEXEC);
  for (int fd : readers) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.fd = fd;
    if (::epoll_ctl(ep, EPOLL_CTL_ADD, fd, &ev) != 0) Die("epoll_ctl");
  }
  Prime();
  epoll_event events[256];
  while (handled < n) {
    int k = ::epoll_wait(ep, events, 256, 1000);
    for (int i = 0; i < k; ++i) peerProc(w, kSocketMessage, static_cast<WPARAM>(events[i].data.fd), FD_READ);
  }
  ::close(ep);
  Drain();
}

}  // namespace

int main(int argc, char** argv) {
  int repetitions = argc > 1 ? std::atoi(argv[1]) : 7;
  if (repetitions < 1) repetitions = 7;
  WindowClass c;
  c.proc = BenchProc;
  c.className = "BenchWindow";
  if (!RegisterClass(c)) Die("RegisterClass");
  HWND w = CreateWindow("BenchWindow", "", 0, 0, 0, 10, 10, 0, 0, 0, nullptr);
  for (int i = 0; i < kPairs; ++i) {
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) Die("socketpair");
    readers[i] = pair[0];
    writers[i] = pair[1];
    writerOf[pair[0]] = pair[1];
  }

  std::printf("%-10s %9s %12s %12s %8s %8s %8s\n", "work", "items", "ours ns/it", "peer ns/it", "ratio",
              "min", "max");
  for (size_t n : {10'000u, 100'000u, 1'000'000u}) {
    Compare("posted", n, repetitions, [&] { OursPosted(w, n); }, [&] { PeerPosted(w, n); });
  }
  for (size_t n : {1'000u, 10'000u, 100'000u}) {
    Compare("timers", n, repetitions, [&] { OursTimers(w, n); }, [&] { PeerTimers(w, n); });
  }
  for (size_t n : {10'000u, 100'000u}) {
    Compare("fd", n, repetitions, [&] { OursFd(w, n); }, [&] { PeerFd(w, n); });
  }
  return 0;
}
