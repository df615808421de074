// The event loop of one thread: file descriptors, one-shot timers on a
// monotonic clock, calls posted from any thread, and signals read through a
// signalfd, so that a signal is an ordinary event and no work happens in a
// signal handler.
//
// Invariant: every wait of a turn has a deadline (the next timer, the
// caller's time-out, and never more than kMaxWaitMs), so a lost wake-up
// costs at most that long and the thread never hangs in the loop.
//
// Everything except Post runs on the thread that made the loop. Callbacks
// run inside RunOnce; they may add and remove watches and timers (their own
// included) while they run.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class EventLoop {
 public:
  // What a watch asks for and what its callback is told. Readable includes
  // hang-ups; hang-up and error are reported whatever a watch asks for.
  static constexpr uint32_t kReadable = 1;
  static constexpr uint32_t kWritable = 2;
  static constexpr uint32_t kHangUp = 4;  // the peer closed (or half-closed) its side
  static constexpr uint32_t kError = 8;

  // Longest wait of one turn in milliseconds (see the invariant above).
  static constexpr int kMaxWaitMs = 1000;

  // Watches and timers: slot number and generation, 0 for none. A stale
  // handle (removed, fired) is ignored by every call.
  using Handle = uint64_t;
  using FdCallback = std::function<void(uint32_t ready)>;
  using Call = std::function<void()>;
  using SignalCallback = std::function<void(int signo)>;

  EventLoop();
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // False when the system refused the loop's descriptors.
  bool Ok() const { return epoll_ >= 0 && wake_ >= 0; }

  // Level-triggered watch of fd: the callback runs on every turn while fd is
  // ready for what interest asks. 0 when the fd cannot be watched (closed,
  // watched twice, no interest). The loop never closes fd.
  Handle Watch(int fd, uint32_t interest, FdCallback callback);
  // Changes what a watch asks for; 0 pauses it (hang-ups included).
  bool SetInterest(Handle watch, uint32_t interest);
  // Ends a watch; its callback never runs again, also not for events of the
  // turn in progress. Call it before closing the fd.
  void Unwatch(Handle watch);

  // A one-shot timer due delayMs from now. Timers due at the same moment run
  // in the order they were added.
  Handle AddTimer(uint64_t delayMs, Call callback);
  bool CancelTimer(Handle timer);
  // Milliseconds until the earliest timer is due (0 when overdue), or -1.
  int64_t NextTimerDelay();

  // Runs call on the loop's thread in its next turn. Safe from any thread;
  // a call posted from another thread wakes the loop.
  void Post(Call call);
  // True while calls posted from other threads wait for a turn (cheap: for
  // a caller that must see them before it decides the loop is idle).
  bool CallsFromOtherThreadsWaiting() const {
    return remoteWaiting_.load(std::memory_order_acquire);
  }

  // Turns a signal into an event: it is blocked for this thread (and the
  // threads it starts later) and read from a signalfd, and the callback runs
  // in a turn. Watch signals before starting other threads, so that none of
  // them takes the signal with its default action. False when the signal
  // cannot be watched (SIGKILL, SIGSTOP, an invalid number).
  bool WatchSignal(int signo, SignalCallback callback);
  // Stops watching; the signal's blocking is set back as it was.
  void UnwatchSignal(int signo);
  // True when one of the signals has come and waits to be read (blocked,
  // pending). For long work on the loop's thread, which holds the loop up
  // meanwhile: between its steps it can see that a watched signal asks it
  // to stop, without taking the signal (its callback still runs in the next
  // turn). Costs one system call.
  static bool SignalWaiting(std::initializer_list<int> signos);

  // One turn: runs the posted calls, waits for descriptors up to timeoutMs
  // (< 0: until something happens; 0: no wait; any wait is cut at the next
  // timer and at kMaxWaitMs), runs the callbacks of ready descriptors, then
  // the timers that are due. True when it ran any callback.
  bool RunOnce(int timeoutMs);
  // Turns until Quit is called.
  void Run();
  void Quit() { quit_ = true; }

  // Milliseconds of the loop's clock (the steady clock, or the virtual one).
  uint64_t Now() const;
  // The clock as the last turn read it: a stamp that costs nothing.
  uint64_t TurnTime() const { return virtualTime_ ? virtualNow_ : turnTime_; }
  // Tests: the loop's clock stands still at start, and a turn that would
  // wait for the next timer moves it forward to that timer at once, so
  // timer tests run instantly and in a fixed order.
  void UseVirtualTime(uint64_t start);
  bool VirtualTime() const { return virtualTime_; }
  // Tests: moves the virtual clock forward.
  void AdvanceVirtualTime(uint64_t ms) { virtualNow_ += ms; }

  // The display seam: called at the start of every turn, before the wait (a
  // display backend processes its own queued events there). One hook.
  void SetTurnHook(Call hook) { turnHook_ = std::move(hook); }
  // The turn in progress does not wait (a turn hook that made work for the
  // caller of RunOnce, such as a message to take).
  void SkipWait() { skipWait_ = true; }

 private:
  struct WatchSlot {
    int fd = -1;
    uint32_t generation = 1;
    uint32_t interest = 0;
    bool live = false;
    FdCallback callback;
  };
  struct TimerSlot {
    uint32_t generation = 1;
    bool live = false;
    Call callback;
  };
  struct TimerEntry {
    uint64_t due;
    uint64_t sequence;
    uint32_t slot;
    uint32_t generation;
  };

  static Handle MakeHandle(uint32_t slot, uint32_t generation) {
    return (static_cast<uint64_t>(generation) << 32) | (slot + 1u);
  }
  WatchSlot* FindWatch(Handle watch);
  void RunPosted();
  bool RunDueTimers();
  void ReadSignals();
  void DrainWake();
  void PushTimer(const TimerEntry& entry);
  void PopTimer();
  void CompactTimers();

  int epoll_ = -1;
  int wake_ = -1;          // eventfd written by Post from other threads
  int signals_ = -1;       // signalfd, made at the first WatchSignal
  Handle wakeWatch_ = 0;
  Handle signalWatch_ = 0;
  std::thread::id owner_;
  bool quit_ = false;

  // A deque, so that a callback stays where it is while it runs even when
  // it adds watches.
  std::deque<WatchSlot> watches_;
  std::vector<uint32_t> freeWatches_;
  // Slots of watches removed while a turn runs callbacks: their callbacks
  // are freed and the slots reused only when the outermost turn ends.
  std::vector<uint32_t> retired_;
  int dispatching_ = 0;

  std::vector<TimerSlot> timers_;
  std::vector<uint32_t> freeTimers_;
  std::vector<TimerEntry> heap_;  // min-heap on (due, sequence)
  size_t liveTimers_ = 0;
  uint64_t timerSequence_ = 0;

  std::vector<Call> posted_;        // from the loop's own thread
  std::mutex remoteMutex_;
  std::vector<Call> remotePosted_;  // from other threads, under remoteMutex_
  std::atomic<bool> remoteWaiting_{false};

  std::map<int, SignalCallback> signalCallbacks_;
  std::map<int, bool> signalWasBlocked_;

  uint64_t turnTime_ = 0;
  bool virtualTime_ = false;
  uint64_t virtualNow_ = 0;
  Call turnHook_;
  bool skipWait_ = false;
};

}  // namespace platform
