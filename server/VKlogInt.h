// Test hooks of the server log.
#pragma once

#include "foundation/DateTime.h"

namespace VKlog {

// The clock of the line stamps and rotated names; nullptr: the real one.
using ClockProc = void (*)(DateTimeRec& now);
void SetClockForTesting(ClockProc clock);

}  // namespace VKlog
