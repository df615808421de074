// Graphs: the set values of the virtual machine. A Graph is a
// reference-counted set of (model, node) vertices, optionally joined by
// labelled edges. Vertices form a chain in insertion order and are found
// through a table keyed by the whole (model, node) pair (nodes of different
// models share positions). Each vertex keeps its outgoing and incoming
// edges in lists ordered by label.
//
// Removed vertices and edges stay allocated (and keep their links to what
// followed them) until the graph is cleared or released, so a walk over
// the vertices or edges goes on from an element removed under it.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "foundation/Memory.h"
#include "modelstore/Records.h"
#include "modelstore/VKmodel.h"

struct GraphPair {
  VKmodel::Handle model = 0;
  NodeId node = 0;
  friend bool operator==(const GraphPair&, const GraphPair&) = default;
};

struct GraphEdge;

struct GraphVertex {
  GraphPair pair;
  GraphEdge* firstIn = nullptr;
  GraphEdge* firstOut = nullptr;
  GraphVertex* previous = nullptr;
  GraphVertex* next = nullptr;
  bool removed = false;
};

struct GraphEdge {
  GraphPair label;        // the edge's class
  GraphPair secondLabel;  // a further label
  GraphVertex* from = nullptr;
  GraphVertex* to = nullptr;
  GraphEdge* nextOut = nullptr;  // in the from-vertex's outgoing list
  GraphEdge* nextIn = nullptr;   // in the to-vertex's incoming list
  bool removed = false;
};

struct Graph {
  int32_t references = 1;
  std::unordered_map<uint64_t, GraphVertex*> vertexTable;
  GraphVertex* first = nullptr;
  GraphVertex* last = nullptr;
  // Every vertex and edge made since the last clearing, removed ones too.
  std::vector<std::unique_ptr<GraphVertex>> vertices;
  std::vector<std::unique_ptr<GraphEdge>> edges;
};

namespace VKgraph {

// A graph with one reference.
Graph* New();
void AddReference(Graph* graph);
// One reference less; at the last one the graph is freed (graph := nullptr
// then).
void Release(Graph*& graph);
// A graph held for a scope: released when the holder goes.
using GraphHolder = Memory::Holder<Graph, Release>;
// Only while exactly one reference is held: everything freed, the graph
// empty. False otherwise.
bool Clear(Graph* graph);
// A new graph with the same vertices (in order) and edges.
Graph* Copy(const Graph* graph);
// Clears the target (false when it is shared) and copies into it.
bool CopyInto(const Graph* source, Graph* target);
bool IsEmpty(const Graph* graph);

// Vertices. AddVertex appends without looking for a duplicate.
GraphVertex* AddVertex(Graph* graph, GraphPair pair);
GraphVertex* FindVertex(const Graph* graph, GraphPair pair);
GraphVertex* GetVertex(Graph* graph, GraphPair pair);
void RemoveVertex(Graph* graph, GraphPair pair);
GraphVertex* FirstVertex(const Graph* graph);
GraphVertex* NextVertex(const GraphVertex* vertex);
inline GraphPair CopyPair(const GraphPair& pair) { return pair; }

// Edges. AddEdge gets both vertices (adding missing ones) and enters the
// edge into both lists by label: after the edges of an equal label, else in
// front of the first edge whose label is a super of its label, else in
// ascending order of label node position.
GraphEdge* AddEdge(Graph* graph, GraphPair from, GraphPair to, GraphPair label, GraphPair secondLabel);
bool RemoveEdge(Graph* graph, GraphPair from, GraphPair to, GraphPair label, GraphPair secondLabel);
// The edge from one vertex to another with both labels equal.
GraphEdge* FindEdge(const Graph* graph, GraphPair from, GraphPair to, GraphPair label,
                    GraphPair secondLabel);
GraphEdge* FindEdgeFrom(const GraphVertex* from, const GraphVertex* to, GraphPair label,
                        GraphPair secondLabel);
GraphEdge* FirstInEdge(const GraphVertex* vertex);
GraphEdge* FirstOutEdge(const GraphVertex* vertex);
GraphEdge* NextInEdge(const GraphEdge* edge);
GraphEdge* NextOutEdge(const GraphEdge* edge);

}  // namespace VKgraph
