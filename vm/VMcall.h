// Task calls, returns, error blocks' end and RAISE.
//
// A task calls a task of its own module (INTERNAL CALL task) or of another
// module (EXTERNAL CALL module; EXTERNAL CALL task), followed by one PARAMIN
// or PARAMOUT record per argument. Parameters and locals are symbols with
// one value each, so a call saves the earlier values of the callee's
// parameters and locals on the saved-values stack and the return restores
// them (which makes recursion work).
//
// What an argument passes, and who owns it:
//   input text (a text variable, a literal, NAME(x), NAME(x IN c))
//                      a new text that the callee's parameter owns; freed
//                      at the return
//   input node set     a copy that the parameter owns; released at the return
//   input node         the (model, node) pair (a qualified name or a class
//                      name resolved first)
//   output text / node set
//                      the caller's text or graph itself: moved into the
//                      callee's parameter for the call and moved back into
//                      the caller's variable at the return, also when the
//                      callee raised (so the caller sees what was filled);
//                      an output the callee never assigns comes back as it
//                      went
//   output node or model
//                      the pair, copied in and back
// Saved values own what they hold until they are restored.
//
// END TASK (and EXCEPT reached in order) returns: false when no call is
// left (the outermost task ends). A return also closes the loops its task
// left open. At most 1000 calls are nested (-15 with the task's name).
//
// RAISE n; value...: adds each value to the answer (as the task's outputs
// are written) and sets error n, keeping the message text. Only -32768 to
// -1 are raised; any other number, or a text that is none, gives -99 with
// that text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vm/VKcode.h"

struct ClientRecord;
struct NListRec;

namespace VMcall {

// Nested task calls before -15: ends runaway recursion well inside the thread's stack.
constexpr int32_t kMaxDepth = 1000;

// Call kind 2.
void InternalCall(VKcode::CodePointer& pointer, ClientRecord& client);
void ExternalCall(VKcode::CodePointer& pointer, ClientRecord& client);
// Call kind 3: END TASK and EXCEPT.
bool EndTask(VKcode::CodePointer& pointer, ClientRecord& client);
// Call kind 4.
void Raise(VKcode::CodePointer& pointer, NListRec& answers, ClientRecord& client);

int32_t Depth();
// Returns from every call left (each restoring symbols as a return does).
void PopAll();

// The saved-values stack. Save moves the symbol's value (pair, text,
// graph) onto the stack, leaving it NIL; Restore puts the most recently
// saved values back down to a stack size, freeing what the symbols hold
// meanwhile.
void Save(int32_t symbol);
void Restore(size_t size);
size_t Saved();
// Frees every saved value, sets its symbol NIL and empties the stack.
void ReleaseSaved();
// A local at the start of a task: a new empty graph for a node set, NIL
// for anything else.
void StartLocal(int32_t symbol, int32_t kind);

}  // namespace VMcall
