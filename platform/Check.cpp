/*
 * Reports a broken invariant to standard error, then aborts the process.
 */
#include "platform/Check.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void InvariantBroken(const char* check, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n", file, line, check);
  std::abort();
}

}  // namespace platform
