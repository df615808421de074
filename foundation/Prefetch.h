// Asking the processor for a cache line before it is read, so that the
// wait for memory overlaps other work: a hint only, never a read, harmless
// for any address.
#pragma once

namespace Prefetch {

// The line holding the byte at p, into every cache level. Written as
// inline assembly on x86-64: the compiler takes a function that does
// nothing but prefetch (__builtin_prefetch) for one without effects, and
// drops calls of it once it is not inlined.
inline void Line(const void* p) {
#if defined(__x86_64__)
  asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

}  // namespace Prefetch
