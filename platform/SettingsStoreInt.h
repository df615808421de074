// Test hooks of the settings store.
#pragma once

namespace platform {

// Where a write stops the process (with _exit(3)) to stand for a crash:
// 0 never; 1 after the new file is written and synced, before it replaces
// the old one; 2 halfway through writing the new file.
void SetSettingsCrashPointForTesting(int point);

}  // namespace platform
