/*
 * Keeps transfers and waiting apart: the sockets made here do not block, and a caller that must
 * wait polls until an absolute deadline. Because a deadline is a moment and not a duration, one
 * value can pass through many partial sends and still bound their sum; ConnectTcp and SendAll rely
 * on this. Addresses and ports change between host and network order right at the system calls.
 * The cause of a failed socket call stays in errno for LastSocketError, so clean-up on those paths
 * must not overwrite it.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/Clock.h"

namespace platform {
namespace {

sockaddr_in Endpoint(uint32_t address, uint16_t port) {
  sockaddr_in endpoint{};
  endpoint.sin_family = AF_INET;
  endpoint.sin_addr.s_addr = htonl(address);
  endpoint.sin_port = htons(port);
  return endpoint;
}

// The result is ignored because the connection works without the option; small writes may just
// wait longer.
void SetNoDelay(int socket) {
  int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Polls one socket for the events until the deadline; interrupted waits go
// on with the time that is left.
WaitResult WaitFor(int socket, short events, Deadline deadline) {
  // poll skips negative descriptors and would sleep until the deadline, so they are refused first.
  if (socket < 0) return WaitResult::kFailed;
  for (;;) {
    pollfd entry{socket, events, 0};
    // The time left is computed anew each round. A passed deadline gives 0, so the socket is still
    // looked at once and can be reported ready.
    int n = ::poll(&entry, 1, static_cast<int>(MillisecondsLeft(deadline)));
    // Errors and hang-ups count as ready, so that the next transfer collects them; POLLNVAL means
    // the descriptor is not open.
    if (n > 0) return (entry.revents & POLLNVAL) != 0 ? WaitResult::kFailed : WaitResult::kReady;
    if (n == 0) return WaitResult::kTimedOut;
    if (errno != EINTR) return WaitResult::kFailed;
  }
}

}  // namespace

Deadline DeadlineAfter(uint32_t milliseconds) { return SteadyMilliseconds() + milliseconds; }

uint32_t MillisecondsLeft(Deadline deadline) {
  uint64_t now = SteadyMilliseconds();
  if (now >= deadline) return 0;
  uint64_t left = deadline - now;
  // poll takes a signed int and treats a negative one as an endless wait, hence the cap at the
  // largest positive value, about 24.8 days.
  return left > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<uint32_t>(left);
}

WaitResult WaitReadable(int socket, Deadline deadline) { return WaitFor(socket, POLLIN, deadline); }

WaitResult WaitWritable(int socket, Deadline deadline) { return WaitFor(socket, POLLOUT, deadline); }

int ListenTcp(uint32_t address, uint16_t port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return kNoSocket;
  int on = 1;
  sockaddr_in endpoint = Endpoint(address, port);
  if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
      ::bind(s, reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint) != 0 || ::listen(s, SOMAXCONN) != 0) {
    // close may change errno, so the cause of the failure is put aside and restored for
    // LastSocketError.
    int error = errno;
    ::close(s);
    errno = error;
    return kNoSocket;
  }
  return s;
}

int AcceptTcp(int listener, uint32_t& address, uint16_t& port) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  int s;
  do {
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so both flags
    // are asked for again.
    s = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (s < 0 && errno == EINTR);
  if (s < 0) return kNoSocket;
  if (peer.sin_family == AF_INET) {
    address = ntohl(peer.sin_addr.s_addr);
    port = ntohs(peer.sin_port);
  } else {
    address = 0;
    port = 0;
  }
  SetNoDelay(s);
  return s;
}

int ConnectTcp(uint32_t address, uint16_t port, Deadline deadline) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) return kNoSocket;
  sockaddr_in endpoint = Endpoint(address, port);
  int error = 0;
  if (::connect(s, reinterpret_cast<sockaddr*>(&endpoint), sizeof endpoint) != 0) {
    error = errno;
    // An interrupted connect goes on in the background, and calling it again would not restart it.
    // It is therefore awaited just like EINPROGRESS.
    if (error == EINPROGRESS || error == EINTR) {
      socklen_t size = sizeof error;
      // Writable means only that the attempt has ended. SO_ERROR tells how: 0 when connected, or
      // ECONNREFUSED, for example, when the peer refused.
      if (WaitWritable(s, deadline) != WaitResult::kReady) {
        error = ETIMEDOUT;
      } else if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = errno;
      }
    }
  }
  if (error != 0) {
    ::close(s);
    errno = error;
    return kNoSocket;
  }
  SetNoDelay(s);
  return s;
}

bool LocalPort(int socket, uint16_t& port) {
  sockaddr_in endpoint{};
  socklen_t size = sizeof endpoint;
  // After ListenTcp with port 0, this is how the port the system picked becomes known. A socket of
  // another family, such as one from SocketPair, gives false.
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&endpoint), &size) != 0 || endpoint.sin_family != AF_INET) {
    return false;
  }
  port = ntohs(endpoint.sin_port);
  return true;
}

bool SocketPair(int& first, int& second) {
  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) return false;
  first = pair[0];
  second = pair[1];
  return true;
}

bool ResolveHost(std::string_view host, uint32_t& address) {
  std::string name(host);
  in_addr dotted{};
  if (::inet_pton(AF_INET, name.c_str(), &dotted) == 1) {
    address = ntohl(dotted.s_addr);
    return true;
  }
  addrinfo hints{};
  // The result has room for an IPv4 address only, so no others are requested.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (name.empty() || ::getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return false;
  // The first address found is used; further ones are not tried.
  address = ntohl(reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
  ::freeaddrinfo(found);
  return true;
}

std::string AddressText(uint32_t address) {
  in_addr a{};
  a.s_addr = htonl(address);
  char text[INET_ADDRSTRLEN] = {};
  if (::inet_ntop(AF_INET, &a, text, sizeof text) == nullptr) return {};
  return text;
}

bool ServicePort(std::string_view name, uint16_t& port) {
  std::string service(name);
  servent entry{};
  servent* found = nullptr;
  char buffer[1024];
  if (::getservbyname_r(service.c_str(), "tcp", &entry, buffer, sizeof buffer, &found) != 0 || found == nullptr) {
    return false;
  }
  // s_port is an int holding the port in network order: on a little-endian machine port 80 arrives
  // as 0x5000, and ntohs turns it back.
  port = ntohs(static_cast<uint16_t>(found->s_port));
  return true;
}

long SendSome(int socket, const void* bytes, size_t n) {
  ssize_t sent;
  do {
    // MSG_DONTWAIT keeps this call from blocking even on a descriptor that was made elsewhere in
    // blocking mode.
    sent = ::send(socket, bytes, n, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : -1;
  return static_cast<long>(sent);
}

long ReceiveSome(int socket, void* buffer, size_t n) {
  ssize_t got;
  do {
    got = ::recv(socket, buffer, n, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : -1;
  return static_cast<long>(got);
}

// Sends first and waits only when the system has no room, so a passed deadline stops nothing while
// room lasts. If 4 of 10 bytes are taken, the next round offers the other 6. After false an
// unknown part may have been sent, so the same data cannot simply be sent again on this stream.
bool SendAll(int socket, const void* bytes, size_t n, Deadline deadline) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    long sent = SendSome(socket, p, n);
    if (sent > 0) {
      p += sent;
      n -= static_cast<size_t>(sent);
    } else if (sent != kWouldBlock || WaitWritable(socket, deadline) != WaitResult::kReady) {
      return false;
    }
  }
  return true;
}

void ShutdownSocket(int socket) {
  // The descriptor stays open and still needs CloseSocket.
  if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
}

void ShutdownSending(int socket) {
  if (socket >= 0) ::shutdown(socket, SHUT_WR);
}

void CloseSocket(int socket) {
  if (socket >= 0) ::close(socket);
}

int LastSocketError() { return errno; }

void SleepMilliseconds(uint32_t milliseconds) {
  if (milliseconds == 0) {
    ::sched_yield();
    return;
  }
  timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep stores the unslept time back into wait, so an interrupted sleep continues with the
  // rest instead of starting over.
  while (::nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

}  // namespace platform
