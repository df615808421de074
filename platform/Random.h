// Random bytes from the operating system's generator, for keys and salts.
#pragma once

#include <cstddef>

namespace platform {

// Fills buffer with n random bytes; false when the generator failed.
bool RandomBytes(void* buffer, size_t n);

}  // namespace platform
