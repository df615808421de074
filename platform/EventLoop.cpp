/*
 * Drives one thread's work from a single epoll wait: RunOnce runs the turn hook and the posted
 * calls, waits, hands ready descriptors to their callbacks and then runs the due timers. Posts
 * from other threads and signals arrive as descriptors too, an eventfd read by DrainWake and a
 * signalfd read by ReadSignals. Watches and timers live in reused slots; the generation in a
 * handle, raised when a slot is given up, tells a stale handle or heap entry from the slot's new
 * user. Slots of watches removed during dispatch wait in retired_ until the outermost dispatch is
 * over.
 */
#include "platform/EventLoop.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include "platform/Check.h"
#include "platform/Clock.h"

namespace platform {
namespace {

// Events taken from the kernel per turn; more ready descriptors simply wait
// for the next turn (level-triggered, nothing is lost).
constexpr int kEventsPerTurn = 256;

uint32_t ToEpoll(uint32_t interest) {
  uint32_t events = 0;
  if (interest & EventLoop::kReadable) events |= EPOLLIN | EPOLLRDHUP;
  if (interest & EventLoop::kWritable) events |= EPOLLOUT;
  if (interest & EventLoop::kHangUp) events |= EPOLLRDHUP;
  return events;
}

uint32_t FromEpoll(uint32_t events) {
  uint32_t ready = 0;
  if (events & EPOLLIN) ready |= EventLoop::kReadable;
  if (events & EPOLLOUT) ready |= EventLoop::kWritable;
  if (events & (EPOLLHUP | EPOLLRDHUP)) ready |= EventLoop::kHangUp;
  if (events & EPOLLERR) ready |= EventLoop::kError;
  return ready;
}

// Orders by due time, then by order of adding. The standard heap functions keep the largest
// element in front, so their callers swap the arguments to get the earliest there.
bool Earlier(const auto& a, const auto& b) {
  return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
}

}  // namespace

EventLoop::EventLoop() : owner_(std::this_thread::get_id()), turnTime_(SteadyMilliseconds()) {
  epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (epoll_ >= 0 && wake_ >= 0) {
    wakeWatch_ = Watch(wake_, kReadable, [this](uint32_t) { DrainWake(); });
  }
}

// Must run on the loop's thread, as pthread_sigmask changes the mask of the calling thread.
// Signals that were blocked before WatchSignal stay blocked.
EventLoop::~EventLoop() {
  for (auto& [signo, wasBlocked] : signalWasBlocked_) {
    if (!wasBlocked) {
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, signo);
      ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    }
  }
  if (signals_ >= 0) ::close(signals_);
  if (wake_ >= 0) ::close(wake_);
  if (epoll_ >= 0) ::close(epoll_);
}

uint64_t EventLoop::Now() const { return virtualTime_ ? virtualNow_ : SteadyMilliseconds(); }

void EventLoop::UseVirtualTime(uint64_t start) {
  virtualTime_ = true;
  virtualNow_ = start;
}

// ---- watches ----

EventLoop::WatchSlot* EventLoop::FindWatch(Handle watch) {
  // The low half holds the slot number plus one, so that 0 is never a valid handle: slot 2 in
  // generation 1 gives 0x100000003 and is found as watches_[3 - 1].
  uint32_t slot = static_cast<uint32_t>(watch & 0xFFFFFFFFu);
  if (slot == 0 || slot > watches_.size()) return nullptr;
  WatchSlot& w = watches_[slot - 1];
  if (!w.live || w.generation != static_cast<uint32_t>(watch >> 32)) return nullptr;
  return &w;
}

EventLoop::Handle EventLoop::Watch(int fd, uint32_t interest, FdCallback callback) {
  if (epoll_ < 0 || fd < 0 || interest == 0) return 0;
  uint32_t slot;
  if (!freeWatches_.empty()) {
    slot = freeWatches_.back();
    freeWatches_.pop_back();
  } else {
    slot = static_cast<uint32_t>(watches_.size());
    watches_.emplace_back();
  }
  WatchSlot& w = watches_[slot];
  Handle handle = MakeHandle(slot, w.generation);
  epoll_event ev{};
  ev.events = ToEpoll(interest);
  ev.data.u64 = handle;
  // The kernel refuses a descriptor already in the set. The slot goes back with its generation
  // unchanged, as no handle to it was given out.
  if (::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &ev) != 0) {
    freeWatches_.push_back(slot);
    return 0;
  }
  w.fd = fd;
  w.interest = interest;
  w.live = true;
  w.callback = std::move(callback);
  return handle;
}

bool EventLoop::SetInterest(Handle watch, uint32_t interest) {
  WatchSlot* w = FindWatch(watch);
  if (w == nullptr) return false;
  if (w->interest == interest) return true;
  // Hang-ups are reported whatever the interest, so a paused watch leaves
  // the epoll set altogether.
  int rc;
  if (interest == 0) {
    rc = ::epoll_ctl(epoll_, EPOLL_CTL_DEL, w->fd, nullptr);
  } else {
    epoll_event ev{};
    ev.events = ToEpoll(interest);
    ev.data.u64 = watch;
    // A paused watch has left the set, so it must be added anew; EPOLL_CTL_MOD would fail with
    // ENOENT.
    rc = ::epoll_ctl(epoll_, w->interest == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, w->fd, &ev);
  }
  if (rc != 0) return false;
  w->interest = interest;
  return true;
}

void EventLoop::Unwatch(Handle watch) {
  WatchSlot* w = FindWatch(watch);
  if (w == nullptr) return;
  // The fd may be closed already (the kernel then dropped it by itself).
  if (w->interest != 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, w->fd, nullptr);
  w->live = false;
  w->fd = -1;
  ++w->generation;
  uint32_t slot = static_cast<uint32_t>((watch & 0xFFFFFFFFu) - 1);
  if (dispatching_ > 0) {
    retired_.push_back(slot);  // its callback may be running now
  } else {
    w->callback = nullptr;
    freeWatches_.push_back(slot);
  }
}

// ---- timers ----

void EventLoop::PushTimer(const TimerEntry& entry) {
  heap_.push_back(entry);
  std::push_heap(heap_.begin(), heap_.end(),
                 [](const TimerEntry& a, const TimerEntry& b) { return Earlier(b, a); });
}

void EventLoop::PopTimer() {
  std::pop_heap(heap_.begin(), heap_.end(),
                [](const TimerEntry& a, const TimerEntry& b) { return Earlier(b, a); });
  heap_.pop_back();
}

// Cancelled timers leave their entries in the heap until they come up;
// when they outnumber the live ones the heap is rebuilt, so it stays within
// twice the live timers (plus a small floor).
void EventLoop::CompactTimers() {
  // With 1500 entries and 700 live timers the heap is rebuilt (1500 is not below 1400); with 800
  // live ones it is left alone.
  if (heap_.size() < 1024 || heap_.size() < 2 * liveTimers_) return;
  std::erase_if(heap_, [this](const TimerEntry& e) {
    return !timers_[e.slot].live || timers_[e.slot].generation != e.generation;
  });
  std::make_heap(heap_.begin(), heap_.end(),
                 [](const TimerEntry& a, const TimerEntry& b) { return Earlier(b, a); });
}

EventLoop::Handle EventLoop::AddTimer(uint64_t delayMs, Call callback) {
  uint32_t slot;
  if (!freeTimers_.empty()) {
    slot = freeTimers_.back();
    freeTimers_.pop_back();
  } else {
    slot = static_cast<uint32_t>(timers_.size());
    timers_.emplace_back();
  }
  TimerSlot& t = timers_[slot];
  t.live = true;
  t.callback = std::move(callback);
  ++liveTimers_;
  // Now() and not TurnTime(): the turn's stamp may be old when a long callback adds a timer, and
  // the delay would come out short.
  PushTimer({Now() + delayMs, timerSequence_++, slot, t.generation});
  return MakeHandle(slot, t.generation);
}

bool EventLoop::CancelTimer(Handle timer) {
  uint32_t slot = static_cast<uint32_t>(timer & 0xFFFFFFFFu);
  if (slot == 0 || slot > timers_.size()) return false;
  TimerSlot& t = timers_[slot - 1];
  if (!t.live || t.generation != static_cast<uint32_t>(timer >> 32)) return false;
  t.live = false;
  // The slot is free for reuse at once while its old entry stays in the heap; the raised
  // generation keeps that entry from firing the slot's next timer.
  ++t.generation;
  t.callback = nullptr;
  --liveTimers_;
  freeTimers_.push_back(slot - 1);
  CompactTimers();
  return true;
}

// Drops dead entries at the front first, so that a cancelled timer does not shorten the wait.
// Those deeper in the heap stay for now.
int64_t EventLoop::NextTimerDelay() {
  while (!heap_.empty() && (!timers_[heap_.front().slot].live ||
                            timers_[heap_.front().slot].generation != heap_.front().generation)) {
    PopTimer();  // cancelled
  }
  if (heap_.empty()) return -1;
  uint64_t now = Now();
  return heap_.front().due <= now ? 0 : static_cast<int64_t>(heap_.front().due - now);
}

bool EventLoop::RunDueTimers() {
  uint64_t now = Now();
  bool ran = false;
  // Timers added by the callbacks run in a later turn, even when due at once.
  uint64_t lastSequence = timerSequence_;
  while (!heap_.empty() && heap_.front().due <= now && heap_.front().sequence < lastSequence) {
    TimerEntry e = heap_.front();
    PopTimer();
    TimerSlot& t = timers_[e.slot];
    if (!t.live || t.generation != e.generation) continue;
    // The slot is given back before the call: the callback may add timers, which can reuse this
    // slot or move the whole vector, so t must not be touched once it runs. Cancelling the timer's
    // own handle from there returns false.
    Call callback = std::move(t.callback);
    t.live = false;
    ++t.generation;
    t.callback = nullptr;
    --liveTimers_;
    freeTimers_.push_back(e.slot);
    ran = true;
    callback();
  }
  return ran;
}

// ---- posted calls ----

void EventLoop::Post(Call call) {
  if (std::this_thread::get_id() == owner_) {
    posted_.push_back(std::move(call));
    return;
  }
  bool wasEmpty;
  {
    std::lock_guard<std::mutex> lock(remoteMutex_);
    wasEmpty = remotePosted_.empty();
    remotePosted_.push_back(std::move(call));
    remoteWaiting_.store(true, std::memory_order_release);
  }
  // One wake-up serves a whole batch: calls that find others queued are taken by the same
  // DrainWake.
  if (wasEmpty && wake_ >= 0) {
    uint64_t one = 1;
    while (::write(wake_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
}

void EventLoop::DrainWake() {
  uint64_t count;
  // The counter is read before the queue is taken. The other way round, a call posted in between
  // would lose its wake-up and stay queued, and later posts would not write one, as they find the
  // queue not empty.
  while (::read(wake_, &count, sizeof count) < 0 && errno == EINTR) {
  }
  std::vector<Call> calls;
  {
    std::lock_guard<std::mutex> lock(remoteMutex_);
    calls.swap(remotePosted_);
    remoteWaiting_.store(false, std::memory_order_release);
  }
  for (Call& c : calls) c();
}

void EventLoop::RunPosted() {
  // Calls posted by these calls run in the next turn. A local batch, as a
  // call may run a nested turn.
  std::vector<Call> batch;
  batch.swap(posted_);
  for (Call& c : batch) c();
}

// ---- signals ----

bool EventLoop::WatchSignal(int signo, SignalCallback callback) {
  if (signo <= 0 || signo >= NSIG || signo == SIGKILL || signo == SIGSTOP) return false;
  sigset_t one, old;
  sigemptyset(&one);
  sigaddset(&one, signo);
  // The old state is recorded at the first watch alone; on a second call for the same signal it
  // would read as blocked by the loop's own doing.
  if (!signalWasBlocked_.contains(signo)) {
    if (::pthread_sigmask(SIG_BLOCK, &one, &old) != 0) return false;
    signalWasBlocked_[signo] = sigismember(&old, signo) == 1;
  }
  signalCallbacks_[signo] = std::move(callback);
  sigset_t all;
  sigemptyset(&all);
  for (auto& [s, cb] : signalCallbacks_) sigaddset(&all, s);
  // With signals_ at -1 this makes a new signalfd; later it changes the mask of the existing one,
  // so the watch made below stays valid.
  int fd = ::signalfd(signals_, &all, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) {
    signalCallbacks_.erase(signo);
    return false;
  }
  if (signals_ < 0) {
    signals_ = fd;
    signalWatch_ = Watch(signals_, kReadable, [this](uint32_t) { ReadSignals(); });
  }
  return true;
}

void EventLoop::UnwatchSignal(int signo) {
  if (signalCallbacks_.erase(signo) == 0) return;
  sigset_t all;
  sigemptyset(&all);
  for (auto& [s, cb] : signalCallbacks_) sigaddset(&all, s);
  if (signals_ >= 0) ::signalfd(signals_, &all, SFD_NONBLOCK | SFD_CLOEXEC);
  auto was = signalWasBlocked_.find(signo);
  if (was != signalWasBlocked_.end()) {
    if (!was->second) {
      sigset_t one;
      sigemptyset(&one);
      sigaddset(&one, signo);
      ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    }
    signalWasBlocked_.erase(was);
  }
}

bool EventLoop::SignalWaiting(std::initializer_list<int> signos) {
  sigset_t pending;
  sigemptyset(&pending);
  if (::sigpending(&pending) != 0) return false;
  for (int signo : signos) {
    if (signo > 0 && signo < NSIG && sigismember(&pending, signo) == 1) return true;
  }
  return false;
}

void EventLoop::ReadSignals() {
  signalfd_siginfo info[8];
  for (;;) {
    ssize_t n = ::read(signals_, info, sizeof info);
    if (n < 0 && errno == EINTR) continue;
    // The descriptor does not block, so EAGAIN ends the loop once the waiting signals are read.
    if (n <= 0) return;
    for (size_t i = 0; i < static_cast<size_t>(n) / sizeof info[0]; ++i) {
      auto found = signalCallbacks_.find(static_cast<int>(info[i].ssi_signo));
      if (found != signalCallbacks_.end()) {
        SignalCallback callback = found->second;  // the callback may unwatch
        callback(static_cast<int>(info[i].ssi_signo));
      }
    }
  }
}

// ---- turns ----

bool EventLoop::RunOnce(int timeoutMs) {
  if (turnHook_) turnHook_();
  bool ran = !posted_.empty();
  if (ran) RunPosted();

  // A timeoutMs of 5000 is cut to 1000 here, and on the steady clock to 30 below if a timer is due
  // in 30 ms.
  int wait = timeoutMs < 0 || timeoutMs > kMaxWaitMs ? kMaxWaitMs : timeoutMs;
  // Calls posted by the batch just run are still queued and must not wait for a descriptor.
  // skipWait_ is read after the hook and the posted calls, so both can set it for this turn.
  if (!posted_.empty() || skipWait_) wait = 0;
  skipWait_ = false;
  int64_t next = NextTimerDelay();
  bool skipAhead = false;
  if (next >= 0 && wait > 0) {
    if (!virtualTime_) {
      if (next < wait) wait = static_cast<int>(next);
    } else if (timeoutMs < 0 || next <= timeoutMs) {
      skipAhead = true;  // look at the descriptors only, then jump to the timer
      wait = 0;
    }
  }

  VARN_CHECK(wait >= 0 && wait <= kMaxWaitMs);  // every wait has its deadline
  epoll_event events[kEventsPerTurn];
  int n = epoll_ < 0 ? 0 : ::epoll_wait(epoll_, events, kEventsPerTurn, wait);
  if (n < 0) n = 0;  // EINTR: the turn simply ends early
  if (n > 0) {
    ran = true;
    ++dispatching_;
    for (int i = 0; i < n; ++i) {
      WatchSlot* w = FindWatch(events[i].data.u64);
      if (w == nullptr) continue;  // removed earlier in this turn
      w->callback(FromEpoll(events[i].events));
    }
    // A callback that runs a nested turn raises this to 2; the inner turn then leaves the retired
    // slots alone, as the outer callback may belong to one of them.
    if (--dispatching_ == 0) {
      for (uint32_t slot : retired_) {
        watches_[slot].callback = nullptr;
        freeWatches_.push_back(slot);
      }
      retired_.clear();
    }
  } else if (skipAhead) {
    // Reached when no descriptor was ready, so descriptors go before the jump. From 100 with a
    // timer due at 350, next is 250 and the clock lands on 350, where the timer runs in this same
    // turn.
    virtualNow_ += static_cast<uint64_t>(next);
  }
  turnTime_ = Now();
  if (!heap_.empty() && heap_.front().due <= turnTime_ && RunDueTimers()) ran = true;
  return ran;
}

void EventLoop::Run() {
  // A Quit made before Run has no effect; one made by a callback ends the loop after the turn is
  // finished.
  quit_ = false;
  while (!quit_) RunOnce(-1);
}

}  // namespace platform
