// The check of an invariant at a state change, made in debug and sanitizer
// builds: a broken invariant ends the program, naming the check and where
// it failed. Release builds compile the checks away.
#pragma once

// VARN_CHECKED is 1 where the checks are made, for the little state that
// exists only to make them.
#if !defined(NDEBUG) || defined(VARN_SANITIZED)
#define VARN_CHECKED 1
#define VARN_CHECK(sound) \
  ((sound) ? static_cast<void>(0) : platform::InvariantBroken(#sound, __FILE__, __LINE__))
#else
#define VARN_CHECKED 0
#define VARN_CHECK(sound) static_cast<void>(0)
#endif

namespace platform {

// Writes "<file>:<line>: invariant broken: <check>" to the standard error
// and aborts.
[[noreturn]] void InvariantBroken(const char* check, const char* file, int line);

}  // namespace platform
