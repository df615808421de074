// The query dispatcher: every Query element of a request ends here. A query
// runs under the query lock, either as one of the built-in commands
// (VKcommands, when its module name is empty and its task word is one of
// theirs) or as a client task of a compiled module on the virtual machine.
// Its result is the error state's code, which the answer writer turns into
// the Reply's result with the state's text.
//
// Around every query: the error state and the client's last result are
// cleared, the trace and the network's naming context are reset, and the
// profiler (VKstartup) times it. A failing query leaves its code as the
// client's last result and its error in the trace. A fault thrown while a
// query runs ends it with -3.
//
// Only one query runs at a time: the lock is also taken by the status dump,
// so that nothing is dumped in the middle of a query. The lock is
// re-entrant (a query's own wait for the Debugger may serve messages that
// lead back here); Busy tells the window's handlers that a query is under
// way, so that they defer what must not happen inside one.
#pragma once

#include <cstdint>
#include <string_view>

struct ClientRecord;
struct NListRec;

namespace VKquery {

// Runs one query; answer items go into answer.
int32_t Dispatch(NListRec* answer, NListRec* arguments, std::string_view task, std::string_view module,
                 ClientRecord* client);

// True while a query runs.
bool Busy();

// The connected clients and the open models, written to the Debugger
// window through the trace (the Info command).
void StatusDump();

// The lock itself, for the dump and for tests.
void Lock();
void Unlock();

}  // namespace VKquery
