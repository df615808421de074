#include "vm/VMtask.h"

#include "vm/VMcall.h"
#include "vm/VMloop.h"
#include "vm/VMtext.h"
#include "vm/VMtrace.h"

namespace VMtask {

// Lives for the process; its parts are reset by Reset and Release.
State state;

void Reset() {
  Release();
  VMoptions::Reset();
  VMbuiltins::ResetContext();
  VMtext::Reset();  // the text accumulator holds nothing of an earlier task or client
  VMtrace::Reset();
  VMexec::NoteChange();
}

void Release() {
  VMcall::PopAll();
  VMstack::ClearStack();
  VMloop::CloseAll();
  VMcall::ReleaseSaved();
  state.client = nullptr;
  state.running = State::Running{};
}

bool Idle() {
  return state.stack.empty() && VMstack::FreeSlots() == VMstack::kSlots && state.calls.depth == 0 &&
         state.calls.saved.empty() && state.loops.open == 0 && state.client == nullptr && state.running.started == 0;
}

}  // namespace VMtask
