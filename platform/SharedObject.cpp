#include "platform/SharedObject.h"

#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/Clock.h"
#include "platform/RuntimeFolder.h"

namespace platform {
namespace {

static_assert(std::endian::native == std::endian::little, "the header's words are little-endian");

constexpr size_t kOwner = 0;
constexpr size_t kCount = 4;
constexpr size_t kNesting = 8;
constexpr size_t kMarker1At = 12;
constexpr size_t kMarker2At = 16;
constexpr size_t kSemaphoreAt = 24;
static_assert(kSemaphoreAt % alignof(sem_t) == 0 && kSemaphoreAt + sizeof(sem_t) <= SharedObject::kHeaderSize,
              "the semaphore fits the reserved header bytes");

// A waiter looks at the owner word again at least this often, so a holder
// that died without waking anybody costs it no more than this.
constexpr uint32_t kRetrySliceMs = 10;

std::atomic_ref<uint32_t> Word(uint8_t* base, size_t at) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(base + at));
}

sem_t* Semaphore(uint8_t* base) { return reinterpret_cast<sem_t*>(base + kSemaphoreAt); }

// The calling thread's id, asked of the system once per thread (every lock
// and unlock needs it); a child made by fork asks again.
thread_local uint32_t threadId = 0;

void ForgetThreadId() { threadId = 0; }

uint32_t ThisThread() {
  if (threadId == 0) {
    static const bool forgottenInChildren = ::pthread_atfork(nullptr, nullptr, ForgetThreadId) == 0;
    (void)forgottenInChildren;
    threadId = static_cast<uint32_t>(::syscall(SYS_gettid));
  }
  return threadId;
}

// False only when no thread of that id exists any more.
bool ThreadExists(uint32_t id) { return ::kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH; }

bool MarkersPresent(uint8_t* base) {
  return Word(base, kMarker1At).load(std::memory_order_acquire) == SharedObject::kMarker1 &&
         Word(base, kMarker2At).load(std::memory_order_acquire) == SharedObject::kMarker2;
}

void Initialise(uint8_t* base) {
  std::memset(base, 0, SharedObject::kHeaderSize);
  ::sem_init(Semaphore(base), 1, 0);
  Word(base, kMarker1At).store(SharedObject::kMarker1, std::memory_order_release);
  Word(base, kMarker2At).store(SharedObject::kMarker2, std::memory_order_release);
}

// This user's own regular file that nobody else may read or write.
bool PrivateFile(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

timespec MonotonicAt(uint64_t steadyMs) {
  timespec at;
  at.tv_sec = static_cast<time_t>(steadyMs / 1000);
  at.tv_nsec = static_cast<long>(steadyMs % 1000) * 1000000L;
  return at;
}

}  // namespace

bool SharedObject::Open(std::string_view name, size_t userSize) {
  Close();
  std::string folder = RuntimeFolder();
  if (folder.empty()) return false;
  std::string path = folder + "/" + std::string(name) + "_SM_MEM";
  size_t size = kHeaderSize + userSize;
  bool created = true;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno != EEXIST) return false;
    created = false;
    fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
  }
  struct stat st;
  if (!PrivateFile(fd) || ::fstat(fd, &st) != 0) {
    ::close(fd);
    return false;
  }
  // A file shorter than the object (its creator died before sizing it) is
  // sized here; its header is then made below, as the markers are missing.
  if (static_cast<size_t>(st.st_size) < size && ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
    ::close(fd);
    return false;
  }
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  ::close(fd);
  if (mapped == MAP_FAILED) return false;
  auto* base = static_cast<uint8_t*>(mapped);
  if (created) {
    Initialise(base);
  } else {
    uint64_t deadline = SteadyMilliseconds() + kMarkerWaitMs;
    while (!MarkersPresent(base) && SteadyMilliseconds() < deadline) ::usleep(1000);
    if (!MarkersPresent(base)) Initialise(base);
  }
  base_ = base;
  size_ = size;
  path_ = path;
  return true;
}

void SharedObject::Close() {
  if (base_ == nullptr) return;
  while (HeldByThisThread()) Unlock();
  ::munmap(base_, size_);
  base_ = nullptr;
  size_ = 0;
}

bool SharedObject::HeldByThisThread() const {
  return base_ != nullptr && Word(base_, kOwner).load(std::memory_order_acquire) == ThisThread();
}

bool SharedObject::Lock(uint32_t timeoutMs) {
  if (base_ == nullptr) return false;
  uint32_t me = ThisThread();
  auto owner = Word(base_, kOwner);
  auto count = Word(base_, kCount);
  auto nesting = Word(base_, kNesting);
  if (owner.load(std::memory_order_acquire) == me) {
    nesting.store(nesting.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return true;
  }
  count.fetch_add(1, std::memory_order_acq_rel);
  uint64_t deadline = SteadyMilliseconds() + timeoutMs;
  for (;;) {
    uint32_t holder = 0;
    if (owner.compare_exchange_strong(holder, me, std::memory_order_acq_rel)) break;
    // A holder that no longer exists is replaced, and its share of the
    // count goes with it.
    if (!ThreadExists(holder) && owner.compare_exchange_strong(holder, me, std::memory_order_acq_rel)) {
      count.fetch_sub(1, std::memory_order_acq_rel);
      break;
    }
    uint64_t now = SteadyMilliseconds();
    if (now >= deadline) {
      count.fetch_sub(1, std::memory_order_acq_rel);
      return false;
    }
    timespec until = MonotonicAt(std::min<uint64_t>(deadline, now + kRetrySliceMs));
    while (::sem_clockwait(Semaphore(base_), CLOCK_MONOTONIC, &until) != 0 && errno == EINTR) {
    }
  }
  nesting.store(1, std::memory_order_relaxed);
  return true;
}

void SharedObject::Unlock() {
  if (!HeldByThisThread()) return;
  auto nesting = Word(base_, kNesting);
  uint32_t level = nesting.load(std::memory_order_relaxed);
  if (level > 1) {
    nesting.store(level - 1, std::memory_order_relaxed);
    return;
  }
  nesting.store(0, std::memory_order_relaxed);
  Word(base_, kOwner).store(0, std::memory_order_release);
  if (Word(base_, kCount).fetch_sub(1, std::memory_order_acq_rel) > 1) ::sem_post(Semaphore(base_));
}

}  // namespace platform
