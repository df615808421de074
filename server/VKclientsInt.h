// Test hooks of the client records.
#pragma once

#include "foundation/DateTime.h"

namespace VKclients {

// The clock of start texts, activity and idle times; nullptr: the real one.
using ClockProc = void (*)(DateTimeRec& now);
void SetClockForTesting(ClockProc clock);
// Closes every record left and starts the UIDs anew.
void ResetForTesting();

}  // namespace VKclients
