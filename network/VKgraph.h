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
#include <vector>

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

// The vertices of a graph by their (model, node) pair: open addressing
// with linear probing in one array of (key, vertex), at most half full, a
// power of two long; erasing shifts the entries behind back, so no
// tombstones build up. Cost of a find: a multiplication and most often one
// cache line.
class VertexTable {
 public:
  VertexTable() = default;
  VertexTable(const VertexTable&) = delete;
  VertexTable& operator=(const VertexTable&) = delete;

  GraphVertex* Find(uint64_t key) const;
  // Enters the vertex unless the key is there already (the one there stays).
  void Insert(uint64_t key, GraphVertex* vertex);
  // The place of the key's vertex: the vertex there, or a new entry of the
  // key whose vertex (nullptr) the caller sets at once.
  GraphVertex*& Place(uint64_t key);
  void Erase(uint64_t key);
  void Clear();
  // Room for n entries without growing.
  void Reserve(size_t n);

 private:
  struct Entry {
    uint64_t key;
    GraphVertex* vertex;  // nullptr: the entry is free
  };
  size_t Home(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_); }
  void Resize(size_t capacity);

  std::unique_ptr<Entry[]> entries_;
  size_t capacity_ = 0;
  size_t size_ = 0;
  int shift_ = 64;
};

// Room for the vertices or edges of a graph: blocks that never move, so an
// element keeps its address until the graph is cleared. Blocks grow from 8
// elements to 4096, so a small graph costs one small allocation and a large
// one an allocation per 4096 elements.
template <typename Element>
class ElementPool {
 public:
  Element* Make() {
    if (used_ == room_) {
      room_ = room_ == 0 ? 8 : room_ < 4096 ? room_ * 2 : room_;
      blocks_.push_back(std::make_unique<Element[]>(room_));
      used_ = 0;
    }
    return &blocks_.back()[used_++];
  }
  void Clear() {
    blocks_.clear();
    used_ = room_ = 0;
  }
  bool Empty() const { return blocks_.empty(); }

 private:
  std::vector<std::unique_ptr<Element[]>> blocks_;
  size_t used_ = 0;  // elements made in the last block
  size_t room_ = 0;  // its size
};

struct Graph {
  int32_t references = 1;
  VertexTable vertexTable;
  GraphVertex* first = nullptr;
  GraphVertex* last = nullptr;
  size_t vertexCount = 0;  // vertices in the chain
  // Every vertex and edge made since the last clearing, removed ones too.
  ElementPool<GraphVertex> vertices;
  ElementPool<GraphEdge> edges;
};

namespace VKgraph {

// A graph with one reference.
Graph* New();
void AddReference(Graph* graph);
// One reference less; at the last one the graph is freed (graph := nullptr
// then).
void Release(Graph*& graph);
// Only while exactly one reference is held: everything freed, the graph
// empty. False otherwise.
bool Clear(Graph* graph);
// A new graph with the same vertices (in order) and edges.
Graph* Copy(const Graph* graph);
// Clears the target (false when it is shared) and copies into it.
bool CopyInto(const Graph* source, Graph* target);
bool IsEmpty(const Graph* graph);

// Room for n more vertices without growing the table (a set about to be
// filled).
void Reserve(Graph* graph, size_t n);
// Vertices in the chain.
size_t VertexCount(const Graph* graph);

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
