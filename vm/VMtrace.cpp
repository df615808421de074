#include "vm/VMtrace.h"

#include <unordered_set>
#include <vector>

#include "foundation/Basics.h"
#include "foundation/NumberText.h"
#include "foundation/Text.h"
#include "modelstore/VKmodel.h"
#include "modelstore/VKsound.h"
#include "network/VKcomposite.h"
#include "network/VKgraph.h"
#include "network/VKnaming.h"
#include "vm/VKsymbol.h"
#include "vm/VMbuiltins.h"
#include "vm/VMexec.h"
#include "vm/VMtask.h"
#include "vm/code/Opcodes.h"

namespace VMtrace {
namespace {

using VKcode::CodePointer;

constexpr size_t kLineWidth = 256;  // a "label: value" line

// The trace: the sink lives for the process (InstallSink; the Debugger's
// link installs it); on, savedBits and depth are one task's, kept in the
// task state and cleared by Reset (before and after every query, and at
// every task's start through VMtask::Reset).
NullDebugSink nullSink;
DebugSink* sink = &nullSink;

bool& on = VMtask::state.traceOn;
uint32_t& savedBits = VMtask::state.traceSaved;
int& depth = VMtask::state.traceDepth;  // calls made since the reset; only the first 32 saved their switch

void Next(CodePointer& pointer) { VKcode::NextInstruction(pointer); }

std::string NodeText(GraphPair pair) {
  std::string text;
  if (pair.node == 0 || !VKnaming::WriteName(text, pair.node, pair.model, VMexec::CurrentClient())) text.clear();
  return text;
}

uint64_t Key(GraphPair pair) { return (uint64_t{pair.model} << 32) | pair.node; }

// Every distinct vertex as a line with its name, each followed by the tree
// of its incoming edges: one line per edge, indented by its depth (from
// 1), "class.qualifier.far vertex"; a far vertex not seen before is
// descended into. Walked with a stack of its own: a long chain of edges
// must not exhaust the call stack.
void ShowGraph(const Graph* graph) {
  std::unordered_set<uint64_t> listed, seen;
  struct Level {
    const GraphEdge* edge;
    size_t depth;
  };
  std::vector<Level> stack;
  for (const GraphVertex* v = VKgraph::FirstVertex(graph); v != nullptr;
       v = VKgraph::NextVertex(v)) {
    if (!listed.insert(Key(v->pair)).second) continue;
    seen.insert(Key(v->pair));
    sink->SendText(NodeText(v->pair));
    stack.push_back({VKgraph::FirstInEdge(v), 1});
    while (!stack.empty()) {
      Level& level = stack.back();
      if (level.edge == nullptr) {
        stack.pop_back();
        continue;
      }
      const GraphEdge* edge = level.edge;
      const size_t at = level.depth;
      level.edge = VKgraph::NextInEdge(edge);
      sink->SendText(std::string(at, ' ') + NodeText(edge->label) + "." +
                     NodeText(edge->secondLabel) + "." + NodeText(edge->from->pair));
      if (seen.insert(Key(edge->from->pair)).second) {
        stack.push_back({VKgraph::FirstInEdge(edge->from), at + 1});
      }
    }
  }
}

void SendLabelled(std::string_view label, std::string_view value) {
  if (!on) return;
  std::string line(label);
  line += ": ";
  line += value;
  sink->SendText(DebugFields::Cut(line, kLineWidth));
}

void TraceLine(std::string_view text) { WriteLine(text); }
void TraceText(std::string_view label, std::string_view text) { WriteText(label, text); }
void TraceInteger(std::string_view label, int64_t value) { WriteInteger(label, value); }

void SendSource(int32_t module, std::string_view path) { sink->SendSource(path, module); }

}  // namespace

void Init() {
  VKmodel::InstallTrace(VKmodel::Trace{TraceText, TraceInteger, TraceLine});
  VKsound::InstallTrace(VKsound::Trace{TraceInteger, TraceLine});
  VKcode::InstallSourceHook(SendSource);
  VKcomposite::InstallTrace(VKcomposite::Trace{TraceLine});
}

void InstallSink(DebugSink* installed) { sink = installed != nullptr ? installed : &nullSink; }

DebugSink& Sink() { return *sink; }

void Reset() {
  on = false;
  savedBits = 0;
  depth = 0;
}

bool On() { return on; }

bool HasSink() { return sink != &nullSink; }

void SetTrace(bool value) {
  sink->PostModuleReset(VMexec::CurrentModule());
  on = value;
}

void PushTrace() {
  if (depth < kMaxSaved) {
    const uint32_t bit = uint32_t{1} << depth;
    savedBits = on ? savedBits | bit : savedBits & ~bit;
  }
  ++depth;
  on = false;
}

void PopTrace() {
  if (on) sink->PostModuleReset(VMexec::CurrentModule());
  if (depth == 0) {
    on = false;
    return;
  }
  --depth;
  on = depth < kMaxSaved && (savedBits & (uint32_t{1} << depth)) != 0;
}

int SavedDepth() { return depth < kMaxSaved ? depth : kMaxSaved; }

void WriteLine(std::string_view text) {
  if (on) sink->SendText(text);
}

void WriteText(std::string_view label, std::string_view text) { SendLabelled(label, text); }

void WriteInteger(std::string_view label, int64_t value) {
  char number[24];
  NumberText::Int64ToText(number, sizeof number, value);
  SendLabelled(label, number);
}

void WriteReal(std::string_view label, double value) {
  char number[40];
  NumberText::RealToText(number, sizeof number, 15, value);
  std::string_view text(number);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  SendLabelled(label, text);
}

void WriteError() {
  if (!on) return;
  std::string line = Basics::ErrorMessage(Basics::ErrorCode());
  line += ": ";
  line += Basics::ErrorText();
  sink->SendText(line);
}

void ShowVariable(std::string_view value, int32_t symbol) {
  if (!on) return;
  sink->SendVariable(symbol == VKsymbol::kNil ? std::string_view() : VKsymbol::Name(symbol), value);
}

void ClearDebugger() { sink->PostClear(); }

// DEBUG SYMBOL: a string literal as a text line, a variable's value.
void DebugSymbol(CodePointer& pointer, ClientRecord&) {
  const int32_t kind = pointer.kind;
  const int32_t symbol = pointer.operand;
  const VKcode::ArrayHandle array = pointer.array;
  Next(pointer);
  if (!on) return;
  if (kind == Opcodes::kString) {
    sink->SendText(Text::View(VKcode::Literal(array, symbol)));
    return;
  }
  if (kind == Opcodes::kNodeSetVariable) {
    const Graph* graph = VKsymbol::GetGraph(symbol);
    if (graph == nullptr) {
      ShowVariable("un-initialised", symbol);
    } else if (VKgraph::IsEmpty(graph)) {
      ShowVariable("EMPTY", symbol);
    } else {
      ShowVariable("", symbol);
      ShowGraph(graph);
    }
    return;
  }
  const GraphPair pair = VMbuiltins::GetPair(symbol);
  if (VMbuiltins::IsNil(pair)) {
    ShowVariable("NIL", symbol);
    return;
  }
  switch (kind) {
    case Opcodes::kTextVariable:
      ShowVariable("'" + Text::ToString(VKsymbol::GetText(symbol)) + "'", symbol);
      break;
    case Opcodes::kClassVariable:
      ShowVariable(NodeText(pair), symbol);
      break;
    case Opcodes::kDatabaseVariable:
      ShowVariable(VMbuiltins::ModelName(pair.model, pair.node), symbol);
      break;
    default:
      ShowVariable(std::to_string(static_cast<int32_t>(pair.model)) + ":" +
                       std::to_string(static_cast<int32_t>(pair.node)),
                   symbol);
      break;
  }
}

// DEBUG LINE: the kind word is the source line.
// Cost with the trace off or the null sink: two tests and the move to the
// next record.
void DebugLine(CodePointer& pointer) {
  if (on && sink != &nullSink) sink->SendLine(VMexec::CurrentModule(), pointer.kind);
  Next(pointer);
}

void DebugTime(CodePointer& pointer) {
  sink->PostTime();
  Next(pointer);
}

void PragmaDebug(CodePointer& pointer) {
  SetTrace(pointer.kind == 1);
  Next(pointer);
}

}  // namespace VMtrace
