// The state of the task the machine runs, in one place: the value stack and
// temporary slots (VMstack), the calls and saved values (VMcall), the open
// loops (VMloop), the text accumulator (VMtext), the reasoning options
// (VMoptions), the model context and the routes found (VMbuiltins), the
// trace switch (VMtrace), and the client and limits' clock of the running
// task (VMexec). Each module keeps its part here and works on it as before;
// what lives longer than a task (loaded modules, the symbol table, the
// opcode table, the limits, the installed sink and hooks) stays with its
// module.
//
// The server has one thread and runs one task at a time, so there is one
// state: `state`, a single object, which the instruction handlers reach
// without an indirection.
//
// Lifetime: a task starts with Reset (RunTask, after checking the machine is
// idle); its end returns from its calls, writes its outputs and drops the
// nodes it left unlinked, then Release leaves the machine idle again. What
// a task leaves readable after it (the options it passed on to the network,
// the model context, the accumulator, the trace switch the dispatcher
// reports the error under) stays until the next task's Reset; the
// dispatcher also switches the trace off around every query.
//
// Main invariant: between tasks the machine is idle (Idle): no value on
// the stack, every temporary slot free, no call, no saved value, no open
// loop, no client, no task's clock running. It is asserted at the start
// and the end of every task.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "foundation/Text.h"
#include "network/VKgraph.h"
#include "vm/VKcode.h"
#include "vm/VKsymbol.h"
#include "vm/VMbuiltins.h"
#include "vm/VMexec.h"
#include "vm/VMoptions.h"
#include "vm/VMstack.h"

struct ClientRecord;

namespace VMtask {

// ---- Calls (VMcall) ----

// A symbol's value saved by a call; it owns what it holds until restored.
struct SavedValue {
  int32_t symbol = -1;
  int32_t value = -1;
  int32_t second = -1;
  Text::Holder text;
  VKsymbol::GraphHolder graph;
};

// A value on its way from the caller to the callee or back.
struct CallValue {
  GraphPair pair = VMbuiltins::NilPair();
  Text::Holder text;
  VKsymbol::GraphHolder graph;
};

struct CallSymbol {
  int32_t symbol;
  int32_t kind;
  bool output;
};

struct CallFrame {
  int32_t callerModule = -1;
  VKcode::CodePointer caller;  // on the record after the call's arguments
  VKcode::CodePointer callee;  // on the callee's first body record
  size_t saved = 0;            // the saved-values stack before the call
  size_t loops = 0;            // the loops open at the call
  std::vector<CallSymbol> arguments;   // the caller's argument records
  std::vector<CallSymbol> parameters;  // the callee's parameters, then its locals
  size_t parameterCount = 0;
};

struct Calls {
  std::vector<SavedValue> saved;
  std::vector<CallFrame> frames;  // kept when popped, so that their room is reused
  int32_t depth = 0;
  std::vector<CallValue> values;  // the arguments of the call being bound
};

// ---- Loops (VMloop) ----

enum class Walk : uint8_t {
  kModelNodes,  // items: the model's nodes when the loop started
  kModelLinks,  // links: its links
  kSetNodes,    // vertices: the set's vertices when the loop started
  kSetLinks,    // edges: the set's edges in walking order
  kWords,
  kChars,
  kSubs,  // items: the direct subs (CHILD) or supers (PARENT) of start
  kSupers,
  kHierarchy,
};

// A link of a model when its loop started, with what it joins: a link the
// body deletes may leave its place to one the body adds, which is then not
// taken for the one that was there.
struct WalkedLink {
  LinkId link = 0;
  NodeId linkClass = 0, tail = 0, head = 0, qualifier = 0;
};

// One open loop. Frames are kept when closed, so that a loop opened again
// reuses their room.
struct LoopFrame {
  Walk walk = Walk::kModelNodes;
  VKmodel::Handle model = 0;
  VKsymbol::GraphHolder graph;  // the reference a set walk holds
  Text::Holder text;            // the text a word or character walk reads
  Text::Holder word;
  int32_t variables[4] = {-1, -1, -1, -1};  // the loop variable; LINK: class, tail, head, qualifier
  uint32_t position = 0;
  NodeId start = 0;
  std::vector<uint32_t> items;
  std::vector<WalkedLink> links;
  std::vector<const GraphVertex*> vertices;
  std::vector<const GraphEdge*> edges;
  // Hierarchy walks: what is still to visit (taken from the back depth
  // first, from the front breadth first) and what was reported.
  std::vector<NodeId> toVisit;
  size_t front = 0;
  std::unordered_set<NodeId> visited;
  bool depthFirst = false;
  bool ancestors = false;

  void Release() {
    graph.reset();
    text.reset();
    items.clear();
    links.clear();
    vertices.clear();
    edges.clear();
    toVisit.clear();
    visited.clear();
  }
};

struct Loops {
  std::vector<LoopFrame> frames;
  size_t open = 0;  // frames[0..open) are the open loops, the last the current one
};

// ---- Computed values (VMbuiltins) ----

struct RouteStep {
  NodeId linkClass;
  bool outgoing;
};
using Route = std::vector<RouteStep>;
// Routes found in this task, by (model, class, operand class); a route that
// was not found is kept as absent.
using Routes = std::map<std::tuple<VKmodel::Handle, NodeId, NodeId>, std::optional<Route>>;

// ---- The whole ----

struct State {
  // VMexec: the client of the task running (nullptr between tasks), and
  // the task the limits are applied to.
  ClientRecord* client = nullptr;
  struct Running {
    std::string_view module, task;    // the query's names, while RunTask runs
    uint64_t started = 0;             // steady milliseconds; 0: no task runs
    uint64_t nextPoll = 0;            // when stopRequested is asked next
    int32_t countdown = VMexec::kCheckSteps;  // steps of error blocks until the next check
  } running;

  // VMstack: the value stack, and the temporary table (a slot is free while
  // its model word is the nil word).
  std::vector<VMstack::Entry> stack;
  std::array<GraphPair, VMstack::kSlots> slots = FreeSlots();

  Calls calls;  // VMcall
  Loops loops;  // VMloop

  // VMtext: the accumulator, and room for one operand, reused.
  std::string accumulator;
  std::string operand;

  // VMoptions: the options in force and those PRAGMA PUSH saved.
  ReasoningOptions options;
  std::vector<uint8_t> savedOptions;

  // VMbuiltins: the model context and the routes found.
  VMbuiltins::ModelContext context;
  Routes routes;

  // VMtrace: the switch, the switches saved by calls (one bit each) and the
  // calls made since the trace was reset (only the first 32 saved theirs).
  bool traceOn = false;
  uint32_t traceSaved = 0;
  int traceDepth = 0;

  static std::array<GraphPair, VMstack::kSlots> FreeSlots() {
    std::array<GraphPair, VMstack::kSlots> all;
    all.fill(VMbuiltins::NilPair());
    return all;
  }
};

// The one task state of the machine.
extern State state;

// Back to how every task starts: what a task holds released (Release), the
// reasoning options at their defaults (passed on to the network), no model
// context and no routes, an empty accumulator, the trace switch off with
// nothing saved, and one change counted (see VMexec::ChangeCount). At the
// start of every task, when the machine starts, and by tests.
void Reset();

// What a task holds released, so that the machine is idle: every call left
// returned from (VMcall::PopAll), the value stack emptied and every slot
// freed, every loop closed, every saved value freed (its symbol NIL), no
// client and no clock running. At the end of every task, after its calls
// have returned and its outputs are written (so what is left there is what
// an error or a stop left behind).
void Release();

// The machine between tasks (see the main invariant above).
bool Idle();

}  // namespace VMtask
