#include "vm/VMloop.h"

#include <string>
#include <unordered_set>
#include <vector>

#include "foundation/Basics.h"
#include "foundation/Text.h"
#include "modelstore/VKdbase.h"
#include "network/VKnet.h"
#include "network/VKnode.h"
#include "network/VKrelation.h"
#include "vm/VKsymbol.h"
#include "vm/VMbuiltins.h"
#include "vm/VMtask.h"
#include "vm/code/Opcodes.h"

namespace VMloop {
namespace {

using VKcode::CodePointer;
using VMbuiltins::NilPair;
using namespace Opcodes;

using VMtask::Walk;
using VMtask::WalkedLink;
using Frame = VMtask::LoopFrame;

// One task's open loops, kept in the task state; the end of every task
// closes them (CloseAll, through VMtask::Release).
std::vector<Frame>& frames = VMtask::state.loops.frames;
size_t& open = VMtask::state.loops.open;  // frames[0..open) are the open loops, the last the current one

void Move(CodePointer& pointer) { VKcode::NextInstruction(pointer); }

Frame& Open() {
  if (open == frames.size()) frames.emplace_back();
  Frame& frame = frames[open++];
  frame.Release();
  frame.position = 0;
  frame.front = 0;
  frame.model = 0;
  frame.start = 0;
  for (int32_t& v : frame.variables) v = -1;
  return frame;
}

void Close() {
  if (open == 0) return;
  frames[--open].Release();
}

// The links of a node whose class is isSubclassOf come first in its lists:
// they give its direct supers (outgoing) and subs (incoming).
bool HierarchyStep(Frame& f, NodeId node, std::vector<NodeId>& into) {
  return f.ancestors ? VKrelation::GetSupers(into, node, f.model)
                     : VKrelation::GetSubs(into, node, f.model);
}

void SetNode(int32_t variable, GraphPair pair) { VMbuiltins::SetPair(variable, pair); }

// The element after the frame's position: assigns the loop variables and
// answers true, or answers false at the end.
bool Advance(Frame& f) {
  switch (f.walk) {
    case Walk::kModelNodes:
      // A node the body deleted reads as no node; its error is not the task's.
      while (f.position < f.items.size()) {
        const NodeId node = f.items[f.position++];
        if (VMbuiltins::NodeFlags(f.model, node) != 0) {
          SetNode(f.variables[0], GraphPair{f.model, node});
          return true;
        }
        Basics::ClearError();
      }
      return false;
    case Walk::kModelLinks:
      // A link the body deleted reads as no link, or as another one.
      while (f.position < f.links.size()) {
        const WalkedLink& w = f.links[f.position++];
        LinkRecord r;
        if (VKrelation::GetLink(f.model, w.link, r) && r.linkClass == w.linkClass && r.tail == w.tail &&
            r.head == w.head && r.qualifier == w.qualifier) {
          SetNode(f.variables[0], GraphPair{f.model, r.linkClass});
          SetNode(f.variables[1], GraphPair{f.model, r.tail});
          SetNode(f.variables[2], GraphPair{f.model, r.head});
          SetNode(f.variables[3], r.qualifier != 0 ? GraphPair{f.model, r.qualifier} : NilPair());
          return true;
        }
        Basics::ClearError();
      }
      return false;
    case Walk::kSetNodes:
      while (f.position < f.vertices.size()) {
        const GraphVertex* v = f.vertices[f.position++];
        if (!v->removed) {
          SetNode(f.variables[0], v->pair);
          return true;
        }
      }
      return false;
    case Walk::kSetLinks:
      while (f.position < f.edges.size()) {
        const GraphEdge* e = f.edges[f.position++];
        if (!e->removed) {
          SetNode(f.variables[0], e->label);
          SetNode(f.variables[1], e->from->pair);
          SetNode(f.variables[2], e->to->pair);
          SetNode(f.variables[3], e->secondLabel);
          return true;
        }
      }
      return false;
    case Walk::kWords:
      if (!Text::NextWord(f.text.get(), f.position, f.word.get())) return false;
      VKsymbol::SetText(f.variables[0], Text::View(f.word.get()));
      return true;
    case Walk::kChars: {
      const std::string_view text = Text::View(f.text.get());
      if (f.position >= text.size()) return false;
      VKsymbol::SetText(f.variables[0], text.substr(f.position++, 1));
      return true;
    }
    case Walk::kSubs:
    case Walk::kSupers:
      while (f.position < f.items.size()) {
        const NodeId node = f.items[f.position++];
        const bool still = f.walk == Walk::kSubs ? VKnet::IsDirectSuper(f.start, node, f.model)
                                                 : VKnet::IsDirectSuper(node, f.start, f.model);
        if (still) {
          SetNode(f.variables[0], GraphPair{f.model, node});
          return true;
        }
        Basics::ClearError();
      }
      return false;
    case Walk::kHierarchy:
      while (f.front < f.toVisit.size()) {
        NodeId node;
        if (f.depthFirst) {
          node = f.toVisit.back();
          f.toVisit.pop_back();
        } else {
          node = f.toVisit[f.front++];
        }
        if (!f.visited.insert(node).second) continue;
        std::vector<NodeId> next;
        HierarchyStep(f, node, next);
        f.toVisit.insert(f.toVisit.end(), next.begin(), next.end());
        if (!f.depthFirst && f.front > 4096 && f.front * 2 > f.toVisit.size()) {
          f.toVisit.erase(f.toVisit.begin(), f.toVisit.begin() + static_cast<std::ptrdiff_t>(f.front));
          f.front = 0;
        }
        SetNode(f.variables[0], GraphPair{f.model, node});
        return true;
      }
      return false;
  }
  return false;
}

// The loop variables when the loop has nothing to walk.
void Clear(const Frame& f) {
  switch (f.walk) {
    case Walk::kWords:
      break;
    case Walk::kChars:
      VKsymbol::FreeText(f.variables[0]);
      break;
    case Walk::kModelLinks:
    case Walk::kSetLinks:
      for (int32_t v : f.variables) SetNode(v, NilPair());
      break;
    default:
      SetNode(f.variables[0], NilPair());
      break;
  }
}

// The set or model the NODE and LINK loops walk (the IN record): false with
// -58 for another kind of variable or a database variable without a model.
bool ReadWalked(Frame& f, CodePointer& pointer, bool links) {
  const int32_t kind = pointer.kind;
  const int32_t symbol = pointer.operand;
  Move(pointer);
  if (kind == kNodeSetVariable) {
    Graph* graph = VKsymbol::GetGraph(symbol);
    VKgraph::AddReference(graph);
    f.graph.reset(graph);
    f.walk = links ? Walk::kSetLinks : Walk::kSetNodes;
    for (const GraphVertex* v = VKgraph::FirstVertex(graph); v != nullptr; v = v->next) {
      if (!links) {
        f.vertices.push_back(v);
        continue;
      }
      for (const GraphEdge* e = v->firstIn; e != nullptr; e = e->nextIn) f.edges.push_back(e);
    }
    return true;
  }
  const VKmodel::Handle model = kind == kDatabaseVariable ? VMbuiltins::ModelOf(symbol) : 0;
  if (model == 0) {
    Basics::SetError(-58, VKsymbol::Name(symbol));
    return false;
  }
  f.model = model;
  f.walk = links ? Walk::kModelLinks : Walk::kModelNodes;
  const VKdbase::Handle db = VKmodel::Database(model);
  // Cost: one chain step per record, one word each in the list (five and a
  // read of the record for a link).
  if (links) {
    f.links.reserve(VKdbase::NumberOfLinks(db));
    for (LinkId link = VKdbase::FirstLink(db); link != 0; link = VKdbase::NextLink(db, link)) {
      LinkRecord r;
      if (!VKrelation::GetLink(model, link, r)) return false;
      f.links.push_back(WalkedLink{link, r.linkClass, r.tail, r.head, r.qualifier});
    }
  } else {
    f.items.reserve(VKdbase::NumberOfNodes(db));
    VKdbase::NodeChain(db, f.items);
  }
  return !Basics::Failed();
}

}  // namespace

void Foreach(CodePointer& pointer) {
  const int32_t opcode = pointer.opcode;
  const int32_t variable = pointer.operand;
  Move(pointer);
  GraphPair of;
  switch (opcode) {
    case kForeachNode: {
      Frame& f = Open();
      f.variables[0] = variable;
      if (!ReadWalked(f, pointer, false)) return;
      break;
    }
    case kForeachLink: {
      Frame& f = Open();
      f.variables[0] = variable;
      for (int i = 1; i < 4; ++i) {
        f.variables[i] = pointer.operand;
        Move(pointer);
      }
      if (!ReadWalked(f, pointer, true)) return;
      break;
    }
    case kForeachWord:
    case kForeachChar: {
      std::string text;
      VMbuiltins::ReadText(text, pointer);
      if (Basics::Failed()) return;
      Frame& f = Open();
      f.variables[0] = variable;
      f.walk = opcode == kForeachWord ? Walk::kWords : Walk::kChars;
      f.text.reset(Text::FromString(text));
      if (f.word == nullptr) f.word.reset(Text::Create(0));
      break;
    }
    default: {  // the node-operand loops open a frame only for a node
      if (!VMbuiltins::ReadNode(of, pointer, VMbuiltins::Context().current)) return;
      Frame& f = Open();
      f.variables[0] = variable;
      f.model = of.model;
      f.start = of.node;
      if (VMbuiltins::IsNil(of)) {
        f.walk = Walk::kSubs;  // nothing to walk
        break;
      }
      if (opcode == kForeachChild || opcode == kForeachParent) {
        f.walk = opcode == kForeachChild ? Walk::kSubs : Walk::kSupers;
        std::vector<NodeId> list;
        if (f.walk == Walk::kSubs) {
          VKrelation::GetSubs(list, of.node, of.model);
        } else {
          VKrelation::GetSupers(list, of.node, of.model);
        }
        f.items.assign(list.begin(), list.end());
      } else {
        f.walk = Walk::kHierarchy;
        f.ancestors = opcode == kForeachAncestorDepthfirst || opcode == kForeachAncestorBreadthfirst;
        f.depthFirst =
            opcode == kForeachAncestorDepthfirst || opcode == kForeachDescendantDepthfirst;
        HierarchyStep(f, of.node, f.toVisit);
      }
      break;
    }
  }
  if (Basics::Failed()) return;
  Frame& f = frames[open - 1];
  if (Advance(f)) {
    Move(pointer);  // past the JUMP that leaves the loop
  } else {
    Clear(f);
    Close();
  }
}

void Next(CodePointer& pointer) {
  if (open > 0 && Advance(frames[open - 1])) {
    VKcode::Jump(pointer);
    return;
  }
  Close();
  Move(pointer);
}

void Exit(CodePointer& pointer) {
  if (pointer.kind == 0) {  // outside every loop
    Move(pointer);
    return;
  }
  Close();
  VKcode::Jump(pointer);
}

size_t Depth() { return open; }

void CloseAbove(size_t depth) {
  while (open > depth) Close();
}

void CloseAll() { CloseAbove(0); }

}  // namespace VMloop
