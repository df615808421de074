// Dispatching instructions: the opcode table of the machine, one entry per
// instruction 9000-9142 with the call kind of the shared opcode table and
// the instruction's handler.
//
// Call kinds: 1 the handler receives the code pointer; 2 the pointer and the
// client; 3 the pointer and the client, and its result ends (false) or
// continues the task; 4 the pointer, the answer list and the client. Every
// handler reads its own sub-records and leaves the pointer on the next
// instruction to run.
#pragma once

#include <cstdint>
#include <string_view>

#include "network/VKgraph.h"
#include "vm/VKcode.h"
#include "vm/code/Opcodes.h"

struct ClientRecord;
struct NListRec;

namespace VMexec {

using PointerHandler = void (*)(VKcode::CodePointer& pointer);
using ClientHandler = void (*)(VKcode::CodePointer& pointer, ClientRecord& client);
using ResultHandler = bool (*)(VKcode::CodePointer& pointer, ClientRecord& client);
using AnswersHandler = void (*)(VKcode::CodePointer& pointer, NListRec& answers,
                                ClientRecord& client);

struct OpcodeEntry {
  Opcodes::CallKind callKind = Opcodes::kPointer;
  bool changes = false;  // the instruction may change a model (see ChangeCount)
  // The one handler of the entry's call kind; nullptr until installed.
  PointerHandler pointer = nullptr;
  ClientHandler client = nullptr;
  ResultHandler result = nullptr;
  AnswersHandler answers = nullptr;
};

// Fills the table once at start: every entry first gets call kind 1, then
// each entry the call kind of the shared table and its handler (entries
// whose instruction has no handler yet keep none).
void BuildOpcodeTable();
// The entry of an instruction; nullptr outside 9000-9142.
const OpcodeEntry* Entry(int32_t opcode);

// Installs a handler; false when the opcode is no instruction or its call
// kind is not the handler's.
bool SetHandler(int32_t opcode, PointerHandler handler);
bool SetHandler(int32_t opcode, ClientHandler handler);
bool SetHandler(int32_t opcode, ResultHandler handler);
bool SetHandler(int32_t opcode, AnswersHandler handler);

// The machine at start: the opcode table, the trace's hooks into the
// loader and the model store, the options passed on to the network.
void Init();

// The module whose task is running (its symbol; -1 before the first): the
// scope of internal calls and the module of the Debugger's line records.
int32_t CurrentModule();
void SetCurrentModule(int32_t module);

// Changes to models while a task runs come only from its instructions:
// those of call kind 2 (which include calls), DELETE SHORTTERM, ADD and
// DELETE CLOAK, MODIFY LINK and DELETE LINKCLASS. Each of them, and the
// start of every task, counts one change here, so that what the machine
// read of a model (the flags of a node, whether a node a loop took at its
// start is still there) is known to hold while the count stays the same.
// Code that changes a model otherwise while a task runs calls NoteChange.
// The count is read inline: the node tests of a loop ask for it at every
// step.
extern uint32_t changeCount;
inline uint32_t ChangeCount() { return changeCount; }
void NoteChange();

// "reloadVVMs" and closing a client: every module unloaded, the symbol
// table cleared, the Debugger window cleared.
void ReloadModules();

// ---- Running a task ----
//
// RunTask runs a CLIENT TASK of a module for a query: the task state reset
// (options, model context), the module loaded on first use, the task found
// (-101 "module.task" for a missing task or one of another kind), the
// arguments bound to its input parameters, its instructions stepped until
// it ends, its output parameters written to the answer list, and what the
// run left behind cleaned up (calls, loops, the value stack and temporary
// table, saved values, alias and value nodes left without links). The
// outcome is the error state and the answer items.
//
// The dispatcher calls it inside the query lock, after VMtrace::Reset and
// VKnaming::Reset, with the client of the request, the Module and Task
// names of the query, the argument list it built from the query's items
// (nullptr: none) and the answer list (the write-through list of the
// request's answer).
//
// Arguments bind by the parameter's kind and the item's type:
//   text parameter       the item's text (-100 when no item is left)
//   node parameter       the item's node: a reference (model, node) as it
//                        is; by text in the model of the last database
//                        parameter (or the client's first model): type 6
//                        and 7 a value of topInteger and topReal, type 2
//                        the node of that name or a new text value node,
//                        type 15 "[class: value]" that value of the class,
//                        other types the node of that name; -150 "param=
//                        text" when there is none, -58 "param=model" for a
//                        model that is not open
//   node-set parameter   the items up to an end-of-list item: nodes (types
//                        1, 2, 6, 7, 8), each joined to the one before by
//                        an edge when a link class (4) or qualifier (5)
//                        item stands between them (-151, -152 when not
//                        found)
//   database parameter   a model item (type 14) or the model of the next
//                        item (which the next parameter reads again)
// A model word from the wire must name a model the client uses (or one of
// its sub-models): any other gives -102. A text never changes an existing
// node: a text that names no node makes a text value node (a short-term one
// when the client may not write), which goes again after the task unless
// the task linked it.
//
// Answer items of the output parameters, in order: a text (type 2); a node
// (type 4 link class, 5 qualifier, 15 value node, else 1; flags 1 no subs,
// 2 topNode, 4 system node, 8 abstract, 16 cardinality ONE; one item per
// name with the client's all-names switch); a node set vertex by vertex
// (each vertex once, then for each of its incoming edges the link class
// (type 4, flags 32), the qualifier (type 5) and the far vertex, whose own
// edges follow at once when it is new; the vertex again before each further
// edge); a model (type 14). An end-of-list item (type 16) follows a node
// set that another output follows. A task that ends with an error writes no
// outputs (items RAISE added stay).
void RunTask(ClientRecord& client, std::string_view module, std::string_view task, NListRec* arguments,
             NListRec* answers);
// The client of the task running (nullptr between tasks).
ClientRecord* CurrentClient();

// ---- Limits of a running task ----
//
// The server has one thread: while a task runs, nobody else is served, and
// the program cannot act on a request to stop. So a task runs under a time
// limit, and ends early when the program is asked to stop. Both are looked
// at every kCheckSteps instructions (what an instruction pays is one counter
// decrement; a check reads the clock, and asks stopRequested at most every
// kStopPollMs). Either ends the task at once with -16 "Time out!" (the
// message names the task and the reason): its error blocks do not run, as
// they could loop as well; its outputs are not written; what it left behind
// is cleaned up as after any other error.
struct TaskLimits {
  uint32_t timeLimitMs = 30000;       // 0: none. As long as a client waits for an answer.
  bool (*stopRequested)() = nullptr;  // true: the program is asked to stop
};
constexpr int32_t kCheckSteps = 1024;  // a few microseconds of the cheapest instructions
constexpr uint32_t kStopPollMs = 20;
constexpr int32_t kTimeOut = -16;
void SetTaskLimits(const TaskLimits& limits);
const TaskLimits& GetTaskLimits();

// The steps of RunTask.
bool FindClientTask(ClientRecord& client, std::string_view module, std::string_view task,
                    VKcode::CodePointer& pointer);
bool BindParameters(ClientRecord& client, NListRec* arguments, VKcode::CodePointer& pointer);
// One instruction; false ends the task.
bool Step(ClientRecord& client, NListRec& answers, VKcode::CodePointer& pointer);
// With an error pending: the error block of the task (EXCEPT up to its END
// TASK), or its END TASK; the error stays pending unless the block set
// another one.
bool HandleError(ClientRecord& client, NListRec& answers, VKcode::CodePointer& pointer);
void ReturnResults(ClientRecord& client, NListRec& answers, VKcode::CodePointer task);

// Answer items (also RAISE's).
void AddNode(NListRec& answers, ClientRecord& client, GraphPair pair);
void AddSet(NListRec& answers, ClientRecord& client, const Graph* graph);
void AddModel(NListRec& answers, ClientRecord& client, GraphPair pair);
void AddText(NListRec& answers, ClientRecord& client, std::string_view text);
// The value of the record under the pointer (a literal or a variable),
// added as its kind gives; moves past it.
void AddValue(NListRec& answers, ClientRecord& client, VKcode::CodePointer& pointer);

}  // namespace VMexec
