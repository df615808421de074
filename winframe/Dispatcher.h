// Idle procedures of the polling run loop (AWindow::RunWithIdle).
#pragma once

#include <functional>

namespace Dispatcher {

// An idle procedure answers true while it has more work.
using IdleProc = std::function<bool()>;

// Room for this many procedures; more are dropped without notice.
inline constexpr int kMaxIdleProcs = 20;

void Init();
void Terminate();
void AddIdleProc(IdleProc proc);
// One idle step: runs the next procedure in turn. When a pass over all of
// them finds none with more work (or there are none), waits for the next
// message.
void Idle();

}  // namespace Dispatcher
