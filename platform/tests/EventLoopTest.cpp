// The event loop: descriptors, timers, posted calls and signals.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/EventLoop.h"

namespace {

using platform::EventLoop;

struct SocketPair {
  SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
  ~SocketPair() {
    for (int f : fd)
      if (f >= 0) ::close(f);
  }
  int fd[2] = {-1, -1};
};

TEST(EventLoop, DescriptorsReportReadinessUntilUnwatchedEvenWithinTheirTurn) {
  EventLoop loop;
  ASSERT_TRUE(loop.Ok());
  SocketPair a, b;
  std::vector<std::string> seen;
  EventLoop::Handle wb = 0;
  EventLoop::Handle wa = loop.Watch(a.fd[0], EventLoop::kReadable, [&](uint32_t ready) {
    seen.push_back(std::string(1, 'a').append(std::to_string(ready)));
    loop.Unwatch(wb);  // b's event of the same turn must not run
  });
  wb = loop.Watch(b.fd[0], EventLoop::kReadable, [&](uint32_t) { seen.push_back("b"); });
  ASSERT_NE(wa, 0u);
  ASSERT_NE(wb, 0u);
  EXPECT_FALSE(loop.RunOnce(0));
  ASSERT_EQ(::write(a.fd[1], "x", 1), 1);
  ASSERT_EQ(::write(b.fd[1], "y", 1), 1);
  EXPECT_TRUE(loop.RunOnce(0));
  // Level-triggered: a keeps reporting while its byte is unread.
  EXPECT_TRUE(loop.RunOnce(0));
  EXPECT_EQ(seen, (std::vector<std::string>{"a1", "a1"}));

  // A closed peer is a hang-up with readability; a paused watch reports nothing.
  ::close(a.fd[1]);
  a.fd[1] = -1;
  seen.clear();
  loop.RunOnce(0);
  EXPECT_EQ(seen, (std::vector<std::string>{
                      std::string(1, 'a').append(std::to_string(EventLoop::kReadable | EventLoop::kHangUp))}));
  ASSERT_TRUE(loop.SetInterest(wa, 0));
  seen.clear();
  EXPECT_FALSE(loop.RunOnce(0));
  EXPECT_TRUE(seen.empty());
  loop.Unwatch(wa);
  EXPECT_FALSE(loop.SetInterest(wa, EventLoop::kReadable));  // stale handle
  EXPECT_EQ(loop.Watch(-1, EventLoop::kReadable, [](uint32_t) {}), 0u);
}

TEST(EventLoop, TimersFireInDeadlineThenAdditionOrderOnTheVirtualClock) {
  EventLoop loop;
  loop.UseVirtualTime(1000);
  std::vector<std::string> fired;
  loop.AddTimer(30, [&] { fired.push_back("c@" + std::to_string(loop.Now())); });
  loop.AddTimer(10, [&] { fired.push_back("a@" + std::to_string(loop.Now())); });
  EventLoop::Handle dropped = loop.AddTimer(10, [&] { fired.push_back("dropped"); });
  loop.AddTimer(10, [&] {
    fired.push_back("b@" + std::to_string(loop.Now()));
    loop.AddTimer(0, [&] { fired.push_back("b2@" + std::to_string(loop.Now())); });
  });
  EXPECT_EQ(loop.NextTimerDelay(), 10);
  EXPECT_TRUE(loop.CancelTimer(dropped));
  EXPECT_FALSE(loop.CancelTimer(dropped));
  // A turn that may not wait leaves the clock alone.
  EXPECT_FALSE(loop.RunOnce(0));
  EXPECT_EQ(loop.Now(), 1000u);
  while (loop.NextTimerDelay() >= 0) loop.RunOnce(-1);
  EXPECT_EQ(fired, (std::vector<std::string>{"a@1010", "b@1010", "b2@1010", "c@1030"}));
}

TEST(EventLoop, ManyCancelledTimersDoNotPileUp) {
  EventLoop loop;
  loop.UseVirtualTime(0);
  int fired = 0;
  for (int round = 0; round < 50; ++round) {
    std::vector<EventLoop::Handle> handles;
    for (int i = 0; i < 1000; ++i) handles.push_back(loop.AddTimer(5000, [&] { ++fired; }));
    for (auto h : handles) loop.CancelTimer(h);
  }
  loop.AddTimer(1, [&] { ++fired; });
  while (loop.NextTimerDelay() >= 0) loop.RunOnce(-1);
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(loop.Now(), 1u);  // cancelled timers neither fire nor move the clock
}

TEST(EventLoop, CallsPostedFromAnotherThreadWakeTheLoop) {
  EventLoop loop;
  int ran = 0;
  loop.Post([&] { ran += 1; });  // same thread: next turn
  std::thread other([&] { loop.Post([&] { ran += 10; }); });
  other.join();
  while (ran != 11) loop.RunOnce(-1);
  EXPECT_EQ(ran, 11);
}

TEST(EventLoop, SignalsArriveAsOrdinaryEvents) {
  for (int signo : {SIGTERM, SIGINT, SIGHUP}) {
    EventLoop loop;
    std::vector<int> got;
    ASSERT_TRUE(loop.WatchSignal(signo, [&](int s) { got.push_back(s); }));
    EXPECT_FALSE(EventLoop::SignalWaiting({SIGTERM, SIGINT, SIGHUP}));
    ASSERT_EQ(::kill(::getpid(), signo), 0);  // would end the test if not turned into an event
    // Work that holds the loop up sees it waiting, and seeing it does not
    // take it: the next turn still delivers it.
    EXPECT_TRUE(EventLoop::SignalWaiting({SIGUSR1, signo}));
    EXPECT_FALSE(EventLoop::SignalWaiting({SIGUSR1}));
    for (int i = 0; i < 100 && got.empty(); ++i) loop.RunOnce(10);
    EXPECT_EQ(got, std::vector<int>{signo}) << signo;
    EXPECT_FALSE(EventLoop::SignalWaiting({signo}));
    loop.UnwatchSignal(signo);
  }
  EventLoop loop;
  EXPECT_FALSE(loop.WatchSignal(SIGKILL, [](int) {}));
}

}  // namespace
