#include "network/VKgraph.h"

#include "network/VKnet.h"

namespace VKgraph {
namespace {

uint64_t Key(GraphPair pair) { return (static_cast<uint64_t>(pair.model) << 32) | pair.node; }

// Where an edge of the label goes in a list: behind the last edge of an
// equal label; else in front of the first edge whose label is a super of
// it; else in front of the first edge of a greater label node. The result
// is the edge to link behind (nullptr: at the front).
GraphEdge* PlaceIn(GraphEdge* first, GraphPair label, bool out) {
  auto next = [out](GraphEdge* e) { return out ? e->nextOut : e->nextIn; };
  GraphEdge* lastEqual = nullptr;
  for (GraphEdge* e = first; e != nullptr; e = next(e)) {
    if (e->label == label) lastEqual = e;
  }
  if (lastEqual != nullptr) return lastEqual;
  GraphEdge* previous = nullptr;
  for (GraphEdge* e = first; e != nullptr; e = next(e)) {
    if (e->label.model == label.model && label.node != 0 &&
        VKnet::IsSubclassOf(e->label.node, label.node, label.model)) {
      return previous;
    }
    previous = e;
  }
  previous = nullptr;
  for (GraphEdge* e = first; e != nullptr; e = next(e)) {
    if (e->label.node > label.node) break;
    previous = e;
  }
  return previous;
}

void LinkEdge(GraphEdge* edge) {
  GraphEdge* behind = PlaceIn(edge->from->firstOut, edge->label, true);
  if (behind == nullptr) {
    edge->nextOut = edge->from->firstOut;
    edge->from->firstOut = edge;
  } else {
    edge->nextOut = behind->nextOut;
    behind->nextOut = edge;
  }
  behind = PlaceIn(edge->to->firstIn, edge->label, false);
  if (behind == nullptr) {
    edge->nextIn = edge->to->firstIn;
    edge->to->firstIn = edge;
  } else {
    edge->nextIn = behind->nextIn;
    behind->nextIn = edge;
  }
}

// Takes the edge out of both lists; it keeps its own next links, so a walk
// standing on it goes on.
void UnlinkEdge(GraphEdge* edge) {
  for (GraphEdge** p = &edge->from->firstOut; *p != nullptr; p = &(*p)->nextOut) {
    if (*p == edge) {
      *p = edge->nextOut;
      break;
    }
  }
  for (GraphEdge** p = &edge->to->firstIn; *p != nullptr; p = &(*p)->nextIn) {
    if (*p == edge) {
      *p = edge->nextIn;
      break;
    }
  }
  edge->removed = true;
}

bool Matches(const GraphEdge* e, GraphPair label, GraphPair secondLabel) {
  return e->label == label && e->secondLabel == secondLabel;
}

}  // namespace

Graph* New() { return new Graph(); }

void AddReference(Graph* graph) {
  if (graph != nullptr) ++graph->references;
}

void Release(Graph*& graph) {
  if (graph == nullptr) return;
  if (--graph->references <= 0) delete graph;
  graph = nullptr;
}

bool Clear(Graph* graph) {
  if (graph == nullptr || graph->references != 1) return false;
  graph->vertexTable.Clear();
  graph->first = graph->last = nullptr;
  graph->edges.Clear();
  graph->vertices.Clear();
  return true;
}

Graph* Copy(const Graph* graph) {
  Graph* copy = New();
  CopyInto(graph, copy);
  return copy;
}

bool CopyInto(const Graph* source, Graph* target) {
  if (!Clear(target)) return false;
  if (source == nullptr) return true;
  for (GraphVertex* v = source->first; v != nullptr; v = v->next) AddVertex(target, v->pair);
  // Every edge is in exactly one incoming list.
  for (GraphVertex* v = source->first; v != nullptr; v = v->next) {
    for (GraphEdge* e = v->firstIn; e != nullptr; e = e->nextIn) {
      AddEdge(target, e->from->pair, e->to->pair, e->label, e->secondLabel);
    }
  }
  return true;
}

bool IsEmpty(const Graph* graph) { return graph == nullptr || graph->first == nullptr; }

GraphVertex* AddVertex(Graph* graph, GraphPair pair) {
  if (graph == nullptr) return nullptr;
  GraphVertex* v = graph->vertices.Make();
  v->pair = pair;
  v->previous = graph->last;
  if (graph->last != nullptr) {
    graph->last->next = v;
  } else {
    graph->first = v;
  }
  graph->last = v;
  graph->vertexTable.Add(Key(pair), v);  // a duplicate leaves the first one found
  return v;
}

GraphVertex* FindVertex(const Graph* graph, GraphPair pair) {
  if (graph == nullptr) return nullptr;
  return graph->vertexTable.Find(Key(pair));
}

GraphVertex* GetVertex(Graph* graph, GraphPair pair) {
  GraphVertex* v = FindVertex(graph, pair);
  return v != nullptr ? v : AddVertex(graph, pair);
}

void RemoveVertex(Graph* graph, GraphPair pair) {
  GraphVertex* v = FindVertex(graph, pair);
  if (v == nullptr) return;
  while (v->firstOut != nullptr) UnlinkEdge(v->firstOut);
  while (v->firstIn != nullptr) UnlinkEdge(v->firstIn);
  // Out of the chain, but its next link stays for a walk standing on it.
  if (v->previous != nullptr) {
    v->previous->next = v->next;
  } else {
    graph->first = v->next;
  }
  if (v->next != nullptr) {
    v->next->previous = v->previous;
  } else {
    graph->last = v->previous;
  }
  graph->vertexTable.Erase(Key(pair));
  v->removed = true;
}

GraphVertex* FirstVertex(const Graph* graph) { return graph != nullptr ? graph->first : nullptr; }
GraphVertex* NextVertex(const GraphVertex* vertex) { return vertex != nullptr ? vertex->next : nullptr; }

GraphEdge* AddEdge(Graph* graph, GraphPair from, GraphPair to, GraphPair label, GraphPair secondLabel) {
  if (graph == nullptr) return nullptr;
  GraphVertex* a = GetVertex(graph, from);
  GraphVertex* b = GetVertex(graph, to);
  GraphEdge* e = graph->edges.Make();
  e->label = label;
  e->secondLabel = secondLabel;
  e->from = a;
  e->to = b;
  LinkEdge(e);
  return e;
}

bool RemoveEdge(Graph* graph, GraphPair from, GraphPair to, GraphPair label, GraphPair secondLabel) {
  GraphEdge* e = FindEdge(graph, from, to, label, secondLabel);
  if (e == nullptr) return false;
  UnlinkEdge(e);
  return true;
}

GraphEdge* FindEdge(const Graph* graph, GraphPair from, GraphPair to, GraphPair label, GraphPair secondLabel) {
  return FindEdgeFrom(FindVertex(graph, from), FindVertex(graph, to), label, secondLabel);
}

GraphEdge* FindEdgeFrom(const GraphVertex* from, const GraphVertex* to, GraphPair label, GraphPair secondLabel) {
  if (from == nullptr || to == nullptr) return nullptr;
  for (GraphEdge* e = from->firstOut; e != nullptr; e = e->nextOut) {
    if (e->to == to && Matches(e, label, secondLabel)) return e;
  }
  return nullptr;
}

GraphEdge* FirstInEdge(const GraphVertex* vertex) { return vertex != nullptr ? vertex->firstIn : nullptr; }
GraphEdge* FirstOutEdge(const GraphVertex* vertex) { return vertex != nullptr ? vertex->firstOut : nullptr; }
GraphEdge* NextInEdge(const GraphEdge* edge) { return edge != nullptr ? edge->nextIn : nullptr; }
GraphEdge* NextOutEdge(const GraphEdge* edge) { return edge != nullptr ? edge->nextOut : nullptr; }

}  // namespace VKgraph
