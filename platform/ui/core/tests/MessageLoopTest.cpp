// The window core's message semantics: sends, posts, timers, nested loops,
// sockets, signals, and stale handles.
#include <csignal>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/ui/core/CoreInt.h"
#include "platform/ui/core/tests/CoreTestSupport.h"

namespace {

using namespace ui;
using coretest::CoreTest;
using coretest::TestProc;

using MessageLoop = CoreTest;

// Two windows send to each other from inside their procedures. Window a passes wp + 1 to b and
// multiplies the answer by 10; b sends back to a and adds 1 until wp reaches 3. Unwinding gives 3,
// 30, 31, 310, 311 and at last 3110, with a's branch entered three times deep.
TEST_F(MessageLoop, SentMessagesReenterTheProcedureAtOnce) {
  HWND a = Make("a"), b = Make("b");
  int depth = 0, deepest = 0;
  TestProc() = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (w == a && m == WM_USER) {
      deepest = std::max(deepest, ++depth);
      LRESULT r = SendMessage(b, WM_USER + 1, wp + 1, 0);
      --depth;
      return r * 10;
    }
    if (w == b && m == WM_USER + 1) return wp < 3 ? SendMessage(a, WM_USER, wp, 0) + 1 : wp;
    return DefWindowProc(w, m, wp, lp);
  };
  EXPECT_EQ(SendMessage(a, WM_USER, 0, 0), 3110);
  EXPECT_EQ(deepest, 3);
}

TEST_F(MessageLoop, StaleHandlesAreHarmlessAndAnswerZero) {
  HWND gone = Make();
  ASSERT_TRUE(DestroyWindow(gone));
  HWND reused = Make();  // may take the same slot, never the same handle
  EXPECT_NE(reused, gone);
  int ran = 0;
  // Installed after both windows exist, so creation messages are not counted. If a stale handle
  // reached the window that may now occupy the slot, the counter would show it.
  TestProc() = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    ++ran;
    return DefWindowProc(w, m, wp, lp);
  };
  // One handle was valid once and two were never issued; the last differs from the second in its
  // top bit alone.
  for (HWND h : {gone, HWND{0x12345}, HWND{0x80012345}}) {
    SCOPED_TRACE(h);
    EXPECT_EQ(SendMessage(h, WM_USER, 1, 2), 0);
    EXPECT_FALSE(PostMessage(h, WM_USER, 1, 2));
    EXPECT_EQ(SetTimer(h, 1, 10, nullptr), 0u);
    EXPECT_FALSE(KillTimer(h, 1));
    EXPECT_EQ(SetWindowLong(h, 0, 5), 0);
    EXPECT_EQ(GetWindowLong(h, 0), 0);
    EXPECT_EQ(GetWindowText(h), "");
    EXPECT_FALSE(SetWindowText(h, "x"));
    EXPECT_FALSE(ShowWindow(h, SW_SHOW));
    EXPECT_FALSE(MoveWindow(h, 1, 2, 3, 4, true));
    EXPECT_FALSE(EnableWindow(h, false));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(IsWindowVisible(h));
    EXPECT_EQ(SetFocus(h), 0u);
    EXPECT_EQ(GetParent(h), 0u);
    EXPECT_EQ(GetMenu(h), 0u);
    EXPECT_FALSE(DestroyWindow(h));
    EXPECT_FALSE(AsyncSelect(0, h, WM_USER, FD_READ));
    EXPECT_FALSE(PublishWindow(h));
    MSG msg;
    // A message built by hand can name a dead window too, so dispatching has to check the handle
    // again.
    msg.hwnd = h;
    msg.message = WM_USER;
    EXPECT_EQ(DispatchMessage(msg), 0);
  }
  EXPECT_EQ(ran, 0);
}

TEST_F(MessageLoop, ARecordOutlivesTheProcedureThatDestroysItsWindow) {
  HWND self = Make();
  HWND madeInside = 0;
  std::string title;
  // The window destroys itself while its own procedure is running. The answer 7 must still travel
  // back to the sender, so the record behind the call has to last until the procedure returns.
  // Messages for the window made inside come back into this lambda and fall through to default
  // processing.
  TestProc() = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (w == self && m == WM_USER) {
      DestroyWindow(w);
      madeInside = Make("inside");  // must not take the record still in use
      title = GetWindowText(w);     // stale already: empty, no crash
      return 7;
    }
    return DefWindowProc(w, m, wp, lp);
  };
  EXPECT_EQ(SendMessage(self, WM_USER, 0, 0), 7);
  EXPECT_EQ(title, "");
  // Slots are compared rather than handles, because two handles differ even when one slot is used
  // again.
  EXPECT_NE(core::SlotOf(madeInside), core::SlotOf(self));
  EXPECT_FALSE(IsWindow(self));
}

TEST_F(MessageLoop, PostedMessagesKeepTheirOrderAndQuitComesAfterThem) {
  HWND a = Make("a"), b = Make("b");
  HWND child = Make("child", b, WS_CHILD);
  // The remainder of i picks the target: 0 goes to a, 1 to b and 2 to b's child, 20 messages each.
  for (WPARAM i = 0; i < 60; ++i) PostMessage(i % 3 == 0 ? a : i % 3 == 1 ? b : child, WM_USER, i, 0);
  MSG msg;
  std::vector<WPARAM> forB;
  while (PeekMessage(msg, b, true)) forB.push_back(msg.wParam);  // b and its child
  // A filter on b also accepts its child, which makes 20 + 20. Taking them out from between a's
  // messages must not disturb the order of either group.
  ASSERT_EQ(forB.size(), 40u);
  for (size_t i = 1; i < forB.size(); ++i) EXPECT_LT(forB[i - 1], forB[i]);
  // The quit is requested before the other thread posts, yet it has to be seen after those posts.
  // It therefore cannot be an ordinary entry in the queue.
  PostQuitMessage(5);
  std::thread other([] {
    for (WPARAM i = 60; i < 63; ++i) PostMessage(0, WM_USER, i, 0);
  });
  // Joining first guarantees that 60, 61 and 62 are queued before the loop below starts to read.
  other.join();
  std::vector<WPARAM> rest;
  while (GetMessage(msg, 0)) rest.push_back(msg.wParam);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 5u);
  std::vector<WPARAM> expected;
  // What the filtered reads left behind are a's messages, the multiples of 3 from 0 to 57,
  // followed by the three from the thread.
  for (WPARAM i = 0; i < 60; i += 3) expected.push_back(i);
  expected.insert(expected.end(), {60, 61, 62});
  EXPECT_EQ(rest, expected);
}

// The timer callbacks are plain functions and cannot capture a local, so they share this log with
// the window procedure. It outlives a test and has to be cleared before use.
std::vector<std::string>& TimerLog() {
  static std::vector<std::string> log;
  return log;
}
// Records the time handed to the callback, whereas the window procedure in the test reads the
// loop's clock; the expected log needs both to agree.
void ThreadTimer(HWND, UINT, uintptr_t id, uint32_t time) {
  TimerLog().push_back("thread" + std::to_string(id) + "@" + std::to_string(time));
}
// Its address is put into a posted WM_TIMER although no timer was set with it. An entry "forged"
// would mean that the address had been called.
void NotATimer(HWND, UINT, uintptr_t, uint32_t) { TimerLog().push_back("forged"); }

TEST_F(MessageLoop, TimersFirePerWindowAndIdWhenNoPostedMessageWaits) {
  HWND a = Make("a"), b = Make("b");
  TimerLog().clear();
  TestProc() = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_TIMER) {
      TimerLog().push_back(std::string(w == a ? "a" : "b") + std::to_string(wp) + "@" +
                           std::to_string(Loop().Now()));
      return 0;
    }
    if (m == WM_USER) TimerLog().push_back("posted@" + std::to_string(Loop().Now()));
    return DefWindowProc(w, m, wp, lp);
  };
  ASSERT_EQ(SetTimer(a, 1, 100, nullptr), 1u);
  ASSERT_EQ(SetTimer(a, 2, 250, nullptr), 2u);
  ASSERT_EQ(SetTimer(b, 1, 100, nullptr), 1u);
  // Without a window the core picks the id, so the returned value is needed for the expected log
  // and for KillTimer.
  uintptr_t t = SetTimer(0, 0, 300, ThreadTimer);
  ASSERT_NE(t, 0u);
  MSG msg;
  // Pumps until the virtual clock has reached the given time and nothing is left waiting. The
  // peeks leave messages in the queue; GetMessage takes them and lets the clock advance to the
  // next timer. A timer due exactly at the limit is therefore still delivered.
  auto runUntil = [&](uint64_t when) {
    while (Loop().Now() < when || PeekMessage(msg, 0, false)) {
      if (Loop().Now() >= when && !PeekMessage(msg, 0, false)) break;
      GetMessage(msg, 0);
      DispatchMessage(msg);
    }
  };
  runUntil(1300);
  // The clock starts at 1000. The 100 ms timers fire at 1100, 1200 and 1300, the 250 ms one at
  // 1250 and the thread timer at 1300, ahead of the two window timers due at the same moment.
  // Timers with the same id on a and b do not disturb each other.
  EXPECT_EQ(TimerLog(), (std::vector<std::string>{"a1@1100", "b1@1100", "a1@1200", "b1@1200",
                                                  "a2@1250", "thread" + std::to_string(t) + "@1300",
                                                  "a1@1300", "b1@1300"}));
  TimerLog().clear();
  PostMessage(a, WM_USER, 0, 0);  // waits before the timers due with it
  SetTimer(a, 1, 50, nullptr);    // restarted with another period
  KillTimer(a, 2);
  DestroyWindow(b);               // its timer ends with it
  KillTimer(0, t);
  // Timer 1 of window a is live, but its callback was never this function. The message is dropped
  // altogether: had it reached the window procedure, "a1@1300" would be in the log.
  PostMessage(a, WM_TIMER, 1, reinterpret_cast<LPARAM>(&NotATimer));  // never runs that address
  runUntil(1400);
  // Restarted at 1300 with a period of 50, timer 1 is due at 1350 and 1400. The old period would
  // have given a single entry at 1400.
  EXPECT_EQ(TimerLog(), (std::vector<std::string>{"posted@1300", "a1@1350", "a1@1400"}));
}

TEST_F(MessageLoop, NestedModalLoopServesTimersSocketsAndSendsThenPassesQuitOn) {
  HWND a = Make("a");
  // Publishing makes the window findable by the forked process, which sends to it.
  ASSERT_TRUE(PublishWindow(a));
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  ASSERT_TRUE(AsyncSelect(pair[0], a, WM_USER + 1, FD_READ | FD_CLOSE));
  std::vector<std::string> log;
  pid_t child = -1;
  bool nestedEnded = true;
  TestProc() = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    switch (m) {
      case WM_USER:  // enters a modal loop that only a quit ends
        child = ::fork();
        if (child == 0) {
          // The child inherits a copy of the parent's core. It has to start afresh so that it
          // looks up the parent's window as one of another program.
          core::RestartAfterForkForTesting();
          HWND remote = FindWindow("TESTWINDOW", "");
          ::_exit(static_cast<int>(SendMessage(remote, WM_USER + 9, 40, 2)));
        }
        // The condition never reports completion, so the loop can end through a quit alone, and it
        // answers false in that case.
        nestedEnded = RunModalLoop([] { return false; });
        log.push_back("nested ended");
        return 0;
      case WM_USER + 9:  // sent by the other process while the modal loop runs
        log.push_back("sent " + std::to_string(wp + static_cast<WPARAM>(lp)));
        // Each step sets off the next: the remote send starts this timer, the timer writes to the
        // socket pair, and the readable socket posts the quit. If the nested loop failed to serve
        // one of these sources, the chain would stop there.
        SetTimer(w, 7, 50, nullptr);
        return static_cast<LRESULT>(wp) + lp;
      case WM_TIMER:
        log.push_back("timer");
        KillTimer(w, 7);
        EXPECT_EQ(::write(pair[1], "x", 1), 1);
        return 0;
      case WM_USER + 1: {
        // The byte has to be read, or the socket would stay readable and be reported again.
        char c;
        EXPECT_EQ(::read(pair[0], &c, 1), 1);
        log.push_back("socket " + std::to_string(LOWORD(static_cast<uintptr_t>(lp))));
        PostQuitMessage(3);
        return 0;
      }
      default:
        return DefWindowProc(w, m, wp, lp);
    }
  };
  PostMessage(a, WM_USER, 0, 0);
  MSG msg;
  while (GetMessage(msg, 0)) DispatchMessage(msg);
  EXPECT_EQ(msg.wParam, 3u);  // the quit the nested loop saw reached this loop
  EXPECT_FALSE(nestedEnded);
  EXPECT_EQ(log, (std::vector<std::string>{"sent 42", "timer", "socket 1", "nested ended"}));
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  // The child exits with the answer to its send, 40 + 2. An exit status keeps eight bits, so the
  // sum must stay below 256.
  EXPECT_EQ(WEXITSTATUS(status), 42);
  // An event mask of 0 ends the watch, and it does so before the descriptor is closed.
  AsyncSelect(pair[0], 0, 0, 0);
  ::close(pair[0]);
  ::close(pair[1]);
}

TEST_F(MessageLoop, SocketsReportOneMessageAtATimeAndCloseOnceAfterTheirData) {
  HWND a = Make("a");
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un address{};
  // The address is zeroed first because string::copy writes no terminator. Copying at most one
  // byte less than the array keeps the path terminated.
  address.sun_family = AF_UNIX;
  std::string path = dir / "l.sock";
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_TRUE(AsyncSelect(listener, a, WM_USER + 1, FD_ACCEPT));
  int served = -1;
  std::vector<std::string> log;
  TestProc() = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m != WM_USER + 1) return DefWindowProc(w, m, wp, lp);
    auto event = LOWORD(static_cast<uintptr_t>(lp));
    int fd = static_cast<int>(wp);
    if (event == FD_ACCEPT) {
      served = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      log.push_back("accept");
      // The accepted socket is registered from inside the procedure that handles the accept. It is
      // a blocking socket, so a read message with no data behind it would hang the test.
      AsyncSelect(served, w, WM_USER + 1, FD_READ | FD_CLOSE);
    } else if (event == FD_READ) {
      char c = 0;
      // Reading one byte of "ab" leaves "b" waiting, which has to bring a second message. This is
      // how the test sees that a read message is repeated as long as data remains.
      EXPECT_EQ(::read(fd, &c, 1), 1);  // one byte of what waits
      log.push_back(std::string("read ") + c);
    } else if (event == FD_CLOSE) {
      log.push_back("close");
    }
    return 0;
  };
  auto drain = [] {
    MSG msg;
    for (int i = 0; i < 20; ++i) {  // several turns: nothing more may come
      while (PeekMessage(msg, 0, true)) DispatchMessage(msg);
    }
  };
  int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Connecting completes once the request is in the listener's backlog, so one thread can connect
  // first and accept later while it drains.
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  drain();
  ASSERT_EQ(::write(client, "ab", 2), 2);
  drain();
  EXPECT_EQ(log, (std::vector<std::string>{"accept", "read a", "read b"}));
  log.clear();

  // A message taken from the queue and never dispatched does not silence it.
  ASSERT_EQ(::write(client, "c", 1), 1);
  MSG eaten;
  // Spins until the notification is there, then removes it without dispatching. The byte "c" stays
  // unread, and the drain below must report it anew.
  while (!PeekMessage(eaten, 0, true)) {
  }
  EXPECT_EQ(eaten.message, WM_USER + 1u);
  drain();
  EXPECT_EQ(log, std::vector<std::string>{"read c"});
  log.clear();

  ASSERT_EQ(::write(client, "d", 1), 1);
  ::close(client);  // data first, then the close, once
  drain();
  // The peer closed with "d" still unread, so the close is held back until that byte has been
  // read. The 20 turns of the drain would reveal a second close.
  EXPECT_EQ(log, (std::vector<std::string>{"read d", "close"}));
  AsyncSelect(listener, 0, 0, 0);
  ::close(listener);
  ::close(served);
}

TEST_F(MessageLoop, TerminateInterruptAndHangUpArriveAsMessages) {
  HWND a = Make("a");
  struct Case {
    int signo;
    UINT message;
  };
  // The caller chooses the message for each signal; SIGINT is mapped to a private message to show
  // that no mapping is built in.
  for (Case c : {Case{SIGTERM, WM_CLOSE}, Case{SIGINT, WM_USER + 2}, Case{SIGHUP, WM_ENDSESSION}}) {
    ASSERT_TRUE(PostMessageOnSignal(c.signo, a, c.message, 1, 0));
    // The process signals itself. GetMessage then has to turn the signal into a queued message
    // with the window and number registered above.
    ASSERT_EQ(::kill(::getpid(), c.signo), 0);
    MSG msg;
    ASSERT_TRUE(GetMessage(msg, 0));
    EXPECT_EQ(msg.hwnd, a);
    EXPECT_EQ(msg.message, c.message);
    // The routing is ended in each round, so none of the three signals stays redirected after the
    // test.
    StopSignalMessages(c.signo);
  }
}

TEST_F(MessageLoop, WindowsAreSizedWhenShownAndPlacedByDefaultPerCoordinate) {
  std::vector<std::string> sizes;
  TestProc() = [&](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
    if (m == WM_SIZE) {
      auto v = static_cast<uintptr_t>(lp);
      sizes.push_back(std::to_string(wp) + ":" + std::to_string(LOWORD(v)) + "x" +
                      std::to_string(HIWORD(v)));
    }
    return DefWindowProc(w, m, wp, lp);
  };
  // Only x asks for the default. The 500 given for y is ignored, and the window gets equal left
  // and top coordinates.
  HWND w = CreateWindow("TestWindow", "t", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 500, 400, 300, 0, 0,
                        0, nullptr);
  RECT r;
  ASSERT_TRUE(GetWindowRect(w, r));
  EXPECT_EQ(r.left, r.top);  // y is not looked at when x is the default
  EXPECT_EQ(r.right - r.left, 400);
  EXPECT_TRUE(sizes.empty());
  ShowWindow(w, SW_SHOWDEFAULT);
  // The sizes logged are client sizes: 400 - 8 = 392 and 300 - 27 = 273. Maximized, 1016x741
  // corresponds to a 1024x768 screen less the same frame. The leading number is wParam, 0 for a
  // normal and 2 for a maximized window.
  ShowWindow(w, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(IsZoomed(w));
  ShowWindow(w, SW_RESTORE);
  ASSERT_TRUE(GetWindowRect(w, r));
  EXPECT_EQ(r.right - r.left, 400);
  // Client: less two 4-pixel borders and the 19-pixel caption.
  EXPECT_EQ(sizes, (std::vector<std::string>{"0:392x273", "2:1016x741", "0:392x273"}));
  EXPECT_EQ(GetActiveWindow(), w);

  // SC_CLOSE becomes a WM_CLOSE, and the default answer to that is to destroy the window.
  SendMessage(w, WM_SYSCOMMAND, SC_CLOSE, 0);  // default processing closes it
  EXPECT_FALSE(IsWindow(w));
}

}  // namespace
