/*
 * Fills a buffer from getrandom, looping because one call may return fewer bytes than asked or be
 * interrupted.
 */
#include "platform/Random.h"

#include <sys/random.h>

#include <cerrno>

namespace platform {

bool RandomBytes(void* buffer, size_t n) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (n > 0) {
    ssize_t got = ::getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

}  // namespace platform
