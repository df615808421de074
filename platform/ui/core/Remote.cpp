// Windows of other programs: published windows serve requests on an
// endpoint of the runtime folder named after their class; FindWindow
// connects to one and hands out a handle that stands for it.
//
// Wire format, all integers little-endian, one packet each way:
//   request  16 bytes: u32 kind, u32 message, i32 wParam, i32 lParam
//   answer    4 bytes: i32 result (not sent for kind 2)
// Kinds: 1 send, 2 post, 3 state (1 visible, 2 iconic, 4 zoomed,
// 8 enabled, 16 exists), 4 restore when minimised and bring to the front.
#include <cerrno>
#include <climits>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/Clock.h"
#include "platform/ui/core/CoreInt.h"

namespace ui {
namespace core {
namespace {

enum : uint32_t { kSend = 1, kPost = 2, kState = 3, kActivate = 4 };
constexpr size_t kRequestSize = 16;  // fixed by the socket protocol between the programs
constexpr size_t kAnswerSize = 4;  // fixed by the socket protocol between the programs

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Messages another program may send: their parameters are plain integers,
// never addresses or handles of this program's records.
bool AcceptedFromOutside(UINT message) {
  switch (message) {
    case WM_NULL:
    case WM_CLOSE:
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
    case WM_COMMAND:
    case WM_SYSCOMMAND:
      return true;
    default:
      return message >= WM_USER && message <= 0xBFFF;
  }
}

// A parameter travels only when it is a 32-bit integer (signed or not).
bool FitsIn32(intptr_t v) { return v >= INT32_MIN && v <= static_cast<intptr_t>(UINT32_MAX); }

bool SendPacket(int fd, const uint8_t* bytes, size_t size) {
  ssize_t n;
  do {
    n = ::send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(size);
}

void CloseRemote(RemoteRec& r) {
  if (r.fd >= 0) ::close(r.fd);
  uint32_t generation = (r.generation + 1) & kGenerationMask;
  r = RemoteRec{};
  r.generation = generation == 0 ? 1 : generation;
}

// One request to the other program; the answer when one is awaited. Waits
// at most the remote time-out in turns of the event loop, so this program
// serves its own windows' requests meanwhile (two programs sending to each
// other never deadlock). Any failure closes the connection: the handle is
// stale from then on.
bool Request(RemoteRec& remote, uint32_t kind, UINT message, WPARAM wParam, LPARAM lParam,
             int32_t& answer) {
  State& s = S();
  answer = 0;
  if (!remote.live || remote.busy) return false;
  uint8_t packet[kRequestSize];
  Put32(packet, kind);
  Put32(packet + 4, message);
  Put32(packet + 8, static_cast<uint32_t>(wParam));
  Put32(packet + 12, static_cast<uint32_t>(lParam));
  uint32_t slot = static_cast<uint32_t>(&remote - s.remotes.data());
  if (!SendPacket(remote.fd, packet, sizeof packet)) {
    CloseRemote(remote);
    return false;
  }
  if (kind == kPost) return true;

  int fd = remote.fd;
  bool got = false;
  bool broken = false;
  uint8_t reply[kAnswerSize];
  remote.busy = true;
  platform::EventLoop::Handle watch = 0;
  watch = s.loop.Watch(fd, platform::EventLoop::kReadable, [&](uint32_t) {
    ssize_t n = ::recv(fd, reply, sizeof reply, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    if (n == static_cast<ssize_t>(sizeof reply)) {
      got = true;
    } else {
      broken = true;
    }
    s.loop.SetInterest(watch, 0);
  });
  uint64_t deadline = platform::SteadyMilliseconds() + s.remoteTimeoutMs;
  while (watch != 0 && !got && !broken) {
    uint64_t now = platform::SteadyMilliseconds();
    if (now >= deadline) break;
    s.loop.RunOnce(static_cast<int>(deadline - now));
  }
  s.loop.Unwatch(watch);
  RemoteRec& r = s.remotes[slot];  // the table may have grown meanwhile
  r.busy = false;
  if (!got) {
    CloseRemote(r);  // a late answer must never be taken for the next one's
    return false;
  }
  answer = static_cast<int32_t>(Get32(reply));
  return true;
}

Publication* PublicationOf(HWND window) {
  for (auto& p : S().publications)
    if (p->window == window) return p.get();
  return nullptr;
}

void DropPeer(HWND window, int fd) {
  Publication* p = PublicationOf(window);
  if (p == nullptr) return;
  auto found = p->peers.find(fd);
  if (found == p->peers.end()) return;
  S().loop.Unwatch(found->second);
  ::close(fd);
  p->peers.erase(found);
}

// A request from another program to a published window.
void Serve(HWND window, int fd) {
  uint8_t packet[kRequestSize];
  ssize_t n = ::recv(fd, packet, sizeof packet, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n != static_cast<ssize_t>(sizeof packet)) {  // gone, or not our protocol
    DropPeer(window, fd);
    return;
  }
  uint32_t kind = Get32(packet);
  UINT message = Get32(packet + 4);
  auto wParam = static_cast<WPARAM>(Get32(packet + 8));
  auto lParam = static_cast<LPARAM>(static_cast<int32_t>(Get32(packet + 12)));
  int32_t result = 0;
  switch (kind) {
    case kSend:
      if (AcceptedFromOutside(message)) {
        result = static_cast<int32_t>(SendMessage(window, message, wParam, lParam));
      }
      break;
    case kPost:
      if (AcceptedFromOutside(message)) PostMessage(window, message, wParam, lParam);
      return;
    case kState:
      if (IsWindow(window)) {
        result = (IsWindowVisible(window) ? 1 : 0) | (IsIconic(window) ? 2 : 0) |
                 (IsZoomed(window) ? 4 : 0) | (IsWindowEnabled(window) ? 8 : 0) | 16;
      }
      break;
    case kActivate:
      if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
      result = SetForegroundWindow(window) ? 1 : 0;
      break;
    default:
      DropPeer(window, fd);
      return;
  }
  // The handler may have destroyed the window, and with it this connection.
  Publication* p = PublicationOf(window);
  if (p == nullptr || !p->peers.contains(fd)) return;
  uint8_t answer[kAnswerSize];
  Put32(answer, static_cast<uint32_t>(result));
  if (!SendPacket(fd, answer, sizeof answer)) DropPeer(window, fd);
}

void AcceptPeers(HWND window) {
  Publication* p = PublicationOf(window);
  if (p == nullptr) return;
  for (int fd = p->listener.Accept(); fd >= 0; fd = p->listener.Accept()) {
    platform::EventLoop::Handle watch = S().loop.Watch(
        fd, platform::EventLoop::kReadable, [window, fd](uint32_t) { Serve(window, fd); });
    if (watch == 0) {
      ::close(fd);
      continue;
    }
    p->peers[fd] = watch;
  }
}

}  // namespace

RemoteRec* FindRemote(HWND window) {
  if ((window & kRemoteBit) == 0) return nullptr;
  uint32_t handle = window & ~kRemoteBit;
  if ((handle & kSlotMask) == 0) return nullptr;
  uint32_t slot = SlotOf(handle);
  State& s = S();
  if (slot >= s.remotes.size()) return nullptr;
  RemoteRec& r = s.remotes[slot];
  return r.live && r.generation == GenerationOf(handle) ? &r : nullptr;
}

HWND ConnectRemote(const std::string& classFolded) {
  State& s = S();
  for (size_t i = 0; i < s.remotes.size(); ++i) {
    RemoteRec& r = s.remotes[i];
    if (!r.live || r.classFolded != classFolded) continue;
    pollfd p{r.fd, POLLIN, 0};
    if (::poll(&p, 1, 0) == 0) {
      return kRemoteBit | MakeHandle(static_cast<uint32_t>(i), r.generation);
    }
    if (!r.busy) CloseRemote(r);  // its program has gone (or sent what nobody asked for)
  }
  int fd = platform::ConnectEndpoint(classFolded);
  if (fd < 0) return 0;
  size_t slot = 0;
  while (slot < s.remotes.size() && s.remotes[slot].live) ++slot;
  if (slot == s.remotes.size()) {
    if (slot >= kSlotMask) {
      ::close(fd);
      return 0;
    }
    s.remotes.emplace_back();
  }
  RemoteRec& r = s.remotes[slot];
  r.live = true;
  r.fd = fd;
  r.classFolded = classFolded;
  return kRemoteBit | MakeHandle(static_cast<uint32_t>(slot), r.generation);
}

LRESULT RemoteSend(RemoteRec& remote, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!FitsIn32(static_cast<intptr_t>(wParam)) || !FitsIn32(lParam)) return 0;
  int32_t answer;
  return Request(remote, kSend, message, wParam, lParam, answer) ? answer : 0;
}

bool RemotePost(RemoteRec& remote, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!FitsIn32(static_cast<intptr_t>(wParam)) || !FitsIn32(lParam)) return false;
  int32_t answer;
  return Request(remote, kPost, message, wParam, lParam, answer);
}

uint32_t RemoteState(RemoteRec& remote) {
  int32_t answer;
  return Request(remote, kState, 0, 0, 0, answer) ? static_cast<uint32_t>(answer) : 0;
}

bool RemoteActivate(RemoteRec& remote) {
  int32_t answer;
  return Request(remote, kActivate, 0, 0, 0, answer) && answer != 0;
}

void Unpublish(HWND window) {
  State& s = S();
  if (WindowRec* w = Find(window)) w->published = false;
  for (auto it = s.publications.begin(); it != s.publications.end(); ++it) {
    Publication& p = **it;
    if (p.window != window) continue;
    // The name goes before the connections: a peer that sees its
    // connection close and looks for the window again must not reach the
    // listener of the window that is going.
    s.loop.Unwatch(p.watch);
    p.listener.Close();
    for (auto& [fd, watch] : p.peers) {
      s.loop.Unwatch(watch);
      ::close(fd);
    }
    s.publications.erase(it);
    return;
  }
}

void ForgetRemotes() {
  State& s = S();
  for (RemoteRec& r : s.remotes)
    if (r.live) CloseRemote(r);
  while (!s.publications.empty()) Unpublish(s.publications.front()->window);
  s.remoteTimeoutMs = 2000;
}

}  // namespace core

using namespace core;

bool PublishWindow(HWND window) {
  WindowRec* w = Find(window);
  if (w == nullptr || (w->style & WS_CHILD) != 0) return false;
  if (w->published) return true;
  auto p = std::make_unique<Publication>();
  p->window = window;
  if (!p->listener.Open(w->className)) return false;
  p->watch = S().loop.Watch(p->listener.Descriptor(), platform::EventLoop::kReadable,
                            [window](uint32_t) { AcceptPeers(window); });
  if (p->watch == 0) return false;
  S().publications.push_back(std::move(p));
  w->published = true;
  return true;
}

void SetRemoteTimeout(uint32_t milliseconds) { S().remoteTimeoutMs = milliseconds; }

}  // namespace ui
