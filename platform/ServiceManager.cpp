/*
 * Sends state texts to the service manager's datagram socket, found through the environment on
 * each call, and wraps standard input and the process id; no state is kept between calls.
 */
#include "platform/ServiceManager.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

bool UnderServiceManager() {
  const char* notify = std::getenv("NOTIFY_SOCKET");
  const char* invocation = std::getenv("INVOCATION_ID");
  // A variable set to an empty text counts as unset.
  return (notify != nullptr && notify[0] != '\0') || (invocation != nullptr && invocation[0] != '\0');
}

bool NotifyServiceManager(std::string_view state) {
  const char* name = std::getenv("NOTIFY_SOCKET");
  if (name == nullptr || name[0] == '\0') return false;
  size_t length = std::strlen(name);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A name that would fill sun_path is refused, so a path keeps a zero byte behind it: 107 bytes
  // fit, 108 do not.
  if ((name[0] != '/' && name[0] != '@') || length >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, name, length);
  if (name[0] == '@') address.sun_path[0] = '\0';  // an abstract name
  // Only the name's own bytes are counted, because zeros after an abstract name would become part
  // of it: "@ab" gives the offset plus 3.
  socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length);
  int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ssize_t sent;
  do {
    sent = ::sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&address), size);
  } while (sent < 0 && errno == EINTR);
  ::close(fd);
  return sent == static_cast<ssize_t>(state.size());
}

int ProcessId() { return static_cast<int>(::getpid()); }

bool InputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

long ReadInput(char* buffer, size_t n) {
  ssize_t got;
  do {
    got = ::read(STDIN_FILENO, buffer, n);
  } while (got < 0 && errno == EINTR);
  return got < 0 ? -1 : static_cast<long>(got);
}

}  // namespace platform
