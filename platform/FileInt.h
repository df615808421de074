// The file layer's test hook: tests make a write fail as a full disk would,
// or end the process in the middle of writing a file, to show that what was
// being written appears whole or not at all.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Called before each write of a file's contents (File::WriteAt) with the
// descriptor, the position and the length; false makes the write fail with
// errno ENOSPC, as on a full disk. The hook may also end the process.
using WriteHook = bool (*)(int descriptor, uint64_t position, size_t n);
void SetWriteHook(WriteHook hook);

}  // namespace platform
