/*
 * Runs nested task calls: a caller's arguments are bound to the callee's symbols, and its outputs
 * are handed back at the return. Since a symbol holds one value, Call saves the callee's
 * parameters and locals on a stack and notes in a frame how high that stack stood, and Return uses
 * the frame to undo the call. Values go from Collect through a shared list to Bind, and at the
 * return from Take through the same list to Bind. All of this state is in VMtask::state, and calls
 * must return innermost first.
 */
#include "vm/VMcall.h"

#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Basics.h"
#include "foundation/Text.h"
#include "vm/VKsymbol.h"
#include "vm/VMbuiltins.h"
#include "vm/VMexec.h"
#include "vm/VMloop.h"
#include "vm/VMtask.h"
#include "vm/VMtrace.h"
#include "vm/code/Opcodes.h"

namespace VMcall {
namespace {

using VKcode::CodePointer;
using namespace Opcodes;

using SavedValue = VMtask::SavedValue;
using Value = VMtask::CallValue;
using Symbol = VMtask::CallSymbol;
using Frame = VMtask::CallFrame;

// One task's calls, kept in the task state: values saved by calls, the
// frames, the call depth and the arguments being bound. The end of every
// task empties them (PopAll, then ReleaseSaved through VMtask::Release).
std::vector<SavedValue>& saved = VMtask::state.calls.saved;
// Only the first depth entries are live. A return leaves its entry in place for the next call at
// that level, so go by depth and not by frames.size().
std::vector<Frame>& frames = VMtask::state.calls.frames;
int32_t& depth = VMtask::state.calls.depth;
// Scratch shared by Call and Return: both empty it before and after use, and neither runs inside
// the other.
std::vector<Value>& values = VMtask::state.calls.values;

void Next(CodePointer& pointer) { VKcode::NextInstruction(pointer); }

bool IsArgument(int32_t opcode) { return opcode == kParamIn || opcode == kParamOut; }

// Gives the symbol the value by the parameter's kind; the value is used up.
void Bind(int32_t symbol, int32_t kind, Value& value) {
  switch (kind) {
    case kTextVariable:
      VKsymbol::PutText(symbol, std::move(value.text));
      break;
    case kNodeSetVariable:
      if (value.graph != nullptr) {
        // release() gives up the holder's ownership, so the graph is not freed when the value goes
        // out of scope.
        VKsymbol::SetGraph(symbol, value.graph.release());
      } else {
        VKsymbol::ReleaseGraph(symbol);
      }
      break;
    case kClassVariable:
    case kDatabaseVariable:
      VMbuiltins::SetPair(symbol, value.pair);
      break;
    default:
      break;
  }
}

// Moves a symbol's value out by its kind.
Value Take(int32_t symbol, int32_t kind) {
  Value value;
  if (kind == kTextVariable) {
    value.text = VKsymbol::TakeText(symbol);
  } else if (kind == kNodeSetVariable) {
    value.graph = VKsymbol::TakeGraph(symbol);
  } else {
    value.pair = VMbuiltins::GetPair(symbol);
  }
  return value;
}

// One argument record of the caller, read into a value; moves past it.
Value Collect(CodePointer& pointer) {
  const bool output = pointer.opcode == kParamOut;
  const int32_t kind = pointer.kind;
  const int32_t symbol = pointer.operand;
  Value value;
  // Outputs are moved, not copied: the callee fills the caller's own text or graph, and the
  // caller's variable stays without it until Return binds it again. An output record of any other
  // kind is read like an input below.
  if (output && (kind == kTextVariable || kind == kNodeSetVariable || kind == kClassVariable ||
                 kind == kDatabaseVariable)) {
    value = Take(symbol, kind);
    Next(pointer);
    return value;
  }
  switch (kind) {
    case kTextVariable:
    case kString:
    case kNameOf:
    case kNameInSpace: {
      std::string text;
      // ReadText itself moves the pointer past the record, so there is no Next here; a second move
      // would skip an argument.
      VMbuiltins::ReadText(text, pointer);
      value.text.reset(Text::FromString(text));
      return value;
    }
    case kNodeSetVariable: {
      const Graph* graph = VKsymbol::GetGraph(symbol);
      // Without a graph the value stays null, and Bind then releases the parameter's graph instead
      // of setting one.
      if (graph != nullptr) value.graph.reset(VKgraph::Copy(graph));
      Next(pointer);
      return value;
    }
    case kClassVariable:
    case kDatabaseVariable:
      value.pair = VMbuiltins::GetPair(symbol);
      Next(pointer);
      return value;
    default:
      // A qualified name, or a class name in the current model.
      VMbuiltins::ReadNode(value.pair, pointer, VMbuiltins::Context().current);
      return value;
  }
}

// The task of the call: found (and the code pointer on its declaration,
// its module current) or -101.
bool FindTask(CodePointer& pointer, ClientRecord& client, std::string_view module,
              std::string_view task, bool external) {
  int32_t scope = VMexec::CurrentModule();
  // LoadModule puts the module's symbol into scope, so the task is looked up there and not in the
  // caller's module.
  if (external && !VKcode::LoadModule(&client, module, scope)) return false;
  int32_t symbol, kind;
  // A kHiddenTask counts only for an internal call; from another module it gives -101, as an
  // unknown name does.
  const bool found = VKsymbol::Lookup(task, scope, symbol, kind) &&
                     (kind == kTaskName || kind == kClientTask || (!external && kind == kHiddenTask));
  if (!found || !VKcode::SetPointer(symbol, pointer)) {
    // An error already pending is kept. Otherwise the text is "m.t" for task t of module m, and
    // "t." for an internal call.
    if (!Basics::Failed()) {
      Basics::SetError(-101, external ? std::string(module) + "." + std::string(task)
                                      : std::string(task) + ".");
    }
    return false;
  }
  VMexec::SetCurrentModule(VKcode::ModuleSymbol(pointer.array));
  return true;
}

// A failure up to FindTask leaves no frame, trace or saved value behind. From there on the call is
// completed even when an argument fails, because outputs already moved out of the caller's
// variables come back only through Return.
void Call(CodePointer& pointer, ClientRecord& client, bool external) {
  std::string module, task;
  if (external) {
    module = VKsymbol::Name(pointer.operand);
    Next(pointer);
  }
  task = VKsymbol::Name(pointer.operand);
  Next(pointer);
  // At depth 999 a call is still made and the depth becomes 1000; a call nested in that one is
  // refused.
  if (depth >= kMaxDepth) {
    Basics::SetError(-15, task);
    return;
  }
  // Read before FindTask, which makes the callee's module current.
  const int32_t callerModule = VMexec::CurrentModule();
  CodePointer callee;
  if (!FindTask(callee, client, module, task, external)) return;
  VMtrace::PushTrace();

  if (static_cast<size_t>(depth) == frames.size()) frames.emplace_back();
  Frame& frame = frames[depth];
  frame.callerModule = callerModule;
  frame.saved = saved.size();
  frame.loops = VMloop::Depth();
  frame.arguments.clear();
  frame.parameters.clear();

  // The caller's arguments, in order.
  values.clear();
  // All arguments are read before any parameter is saved: in a recursive call they can be the very
  // symbols that Save empties.
  while (IsArgument(pointer.opcode) && !Basics::Failed()) {
    frame.arguments.push_back(Symbol{pointer.operand, pointer.kind, pointer.opcode == kParamOut});
    values.push_back(Collect(pointer));
  }
  while (IsArgument(pointer.opcode) || pointer.opcode == kNamespace) Next(pointer);
  // The return goes on from here, past every argument record, including those left unread after an
  // error.
  frame.caller = pointer;

  // The callee's parameters take them; its locals start afresh.
  Next(callee);
  size_t next = 0;
  while (IsArgument(callee.opcode)) {
    const int32_t symbol = callee.operand;
    // One save per parameter record, no more and no less: Return relies on it when it finds the
    // locals through parameterCount.
    Save(symbol);
    Value value;
    // With fewer arguments than parameters, the rest are bound to a default Value.
    if (next < values.size()) value = std::move(values[next]);
    ++next;
    Bind(symbol, callee.kind, value);
    frame.parameters.push_back(Symbol{symbol, callee.kind, callee.opcode == kParamOut});
    Next(callee);
  }
  // Taken before the locals join the same list, so it marks where they begin there and on the
  // saved-values stack.
  frame.parameterCount = frame.parameters.size();
  while (callee.opcode == kDefine) {
    Save(callee.operand);
    StartLocal(callee.operand, callee.kind);
    frame.parameters.push_back(Symbol{callee.operand, callee.kind, false});
    Next(callee);
  }
  values.clear();
  frame.callee = callee;
  ++depth;
  pointer = callee;
}

// Returns from the innermost call: the caller's module and position, the
// callee's symbols restored, its outputs handed to the caller.
void Return(CodePointer& pointer) {
  Frame& frame = frames[--depth];
  VMexec::SetCurrentModule(frame.callerModule);
  pointer = frame.caller;
  VMloop::CloseAbove(frame.loops);
  // With 10 values saved before the call, 2 parameters and 3 locals, the stack stands at 15: this
  // takes it to 12, and the second Restore to 10. The outputs are taken in between, while the
  // parameters still hold the callee's values.
  Restore(frame.saved + frame.parameterCount);  // the locals
  VMtrace::PopTrace();
  // The outputs' values, in parameter order, then the parameters restored.
  values.clear();
  for (size_t i = 0; i < frame.parameterCount; ++i) {
    const Symbol& p = frame.parameters[i];
    if (p.output) values.push_back(Take(p.symbol, p.kind));
  }
  // Must come before the outputs are bound: in a recursive call the caller's output variable can
  // be one of these symbols, and a later restore would overwrite the result.
  Restore(frame.saved);
  size_t next = 0;
  for (const Symbol& a : frame.arguments) {
    if (!a.output || next >= values.size()) continue;
    // Counted even if it is not bound below, so that later outputs stay in step. For caller
    // arguments in, out, out and values v0, v1, the first is skipped and the others get v0 and v1.
    Value& value = values[next++];
    if (a.kind >= kTextVariable && a.kind <= kDatabaseVariable) Bind(a.symbol, a.kind, value);
  }
  values.clear();
}

}  // namespace

void InternalCall(CodePointer& pointer, ClientRecord& client) { Call(pointer, client, false); }

void ExternalCall(CodePointer& pointer, ClientRecord& client) { Call(pointer, client, true); }

bool EndTask(CodePointer& pointer, ClientRecord&) {
  if (depth == 0) return false;
  Return(pointer);
  return true;
}

void Raise(CodePointer& pointer, NListRec& answers, ClientRecord& client) {
  const std::string_view text = Text::View(VKcode::Literal(pointer.array, pointer.operand));
  int32_t code = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
  // The whole text must be the number: "-200" is raised as -200, while "-12x" (not read to its
  // end), "-40000" and "5" (out of range) give -99.
  const bool sound = error == std::errc() && end == text.data() + text.size() && code >= -32768 && code <= -1;
  const std::string raised(text);
  Next(pointer);
  // The group ends where the next RAISE begins (with its number).
  while (pointer.opcode == kRaise && pointer.kind != kNumber) {
    VMexec::AddValue(answers, client, pointer);
  }
  if (sound) {
    // Only the code is set, which leaves the message text as it is.
    Basics::State().code = code;
  } else {
    Basics::SetError(-99, raised);
  }
}

int32_t Depth() { return depth; }

void PopAll() {
  // Return needs somewhere to write the caller's position, which is not used here. Going innermost
  // first carries outputs back level by level to the outermost task's variables.
  CodePointer pointer;
  while (depth > 0) Return(pointer);
}

// Text and graph are moved, so they have one owner at a time. A symbol can be on the stack several
// times, once per level of a recursion.
void Save(int32_t symbol) {
  SavedValue s;
  s.symbol = symbol;
  VKsymbol::GetValue(symbol, s.value, s.second);
  s.text = VKsymbol::TakeText(symbol);
  s.graph = VKsymbol::TakeGraph(symbol);
  VKsymbol::SetValue(symbol, -1, -1);
  saved.push_back(std::move(s));
}

// Newest first, so a symbol saved at several levels ends with the value saved earliest above the
// given size. A size at or above the present one changes nothing.
void Restore(size_t size) {
  while (saved.size() > size) {
    SavedValue& s = saved.back();
    VKsymbol::PutText(s.symbol, std::move(s.text));
    if (s.graph != nullptr) {
      VKsymbol::SetGraph(s.symbol, s.graph.release());
    } else {
      VKsymbol::ReleaseGraph(s.symbol);
    }
    VKsymbol::SetValue(s.symbol, s.value, s.second);
    saved.pop_back();
  }
}

size_t Saved() { return saved.size(); }

// Unlike Restore, this does not bring the earlier values back.
void ReleaseSaved() {
  for (SavedValue& s : saved) {
    s.text.reset();
    s.graph.reset();
    VKsymbol::FreeText(s.symbol);
    VKsymbol::ReleaseGraph(s.symbol);
    VKsymbol::SetValue(s.symbol, -1, -1);
  }
  saved.clear();
}

void StartLocal(int32_t symbol, int32_t kind) {
  VKsymbol::FreeText(symbol);
  VKsymbol::ReleaseGraph(symbol);
  VKsymbol::SetValue(symbol, -1, -1);
  // Set last, since the ReleaseGraph above would free it.
  if (kind == kNodeSetVariable) VKsymbol::SetGraph(symbol, VKgraph::New());
}

}  // namespace VMcall
