// Test hooks of the debug link.
#pragma once

namespace VKdebug {

// The process id of the Debugger the server started last, -1 for none.
int StartedProcessForTesting();

}  // namespace VKdebug
