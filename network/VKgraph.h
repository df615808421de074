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

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// Records made one at a time that stay where they are until the store is
// emptied: the first few inside the store itself, the rest in blocks that
// double in size. Most sets of a task are small; they cost no allocation
// per element.
template <typename T, size_t kInline>
class StableStore {
 public:
  T* Make() {
    if (inlineUsed_ < kInline) {
      inline_[inlineUsed_] = T();
      return &inline_[inlineUsed_++];
    }
    if (blocks_.empty() || blockUsed_ == blockSize_) {
      blockSize_ = blocks_.empty() ? 2 * kInline : 2 * blockSize_;
      blocks_.push_back(std::make_unique<T[]>(blockSize_));
      blockUsed_ = 0;
    }
    return &blocks_.back()[blockUsed_++];
  }
  void Clear() {
    inlineUsed_ = 0;
    blocks_.clear();
    blockUsed_ = blockSize_ = 0;
  }

 private:
  std::array<T, kInline> inline_{};
  size_t inlineUsed_ = 0;
  std::vector<std::unique_ptr<T[]>> blocks_;
  size_t blockUsed_ = 0;
  size_t blockSize_ = 0;
};

// The vertices of a graph by their (model, node) key; a key added again
// keeps the vertex it has. While few, they lie in a short array searched in
// order; beyond that in an open-addressed table with linear probing, at
// most half full and a power of two long. Erasing there shifts the entries
// behind back, so no tombstones build up.
//
// Keys that come in ascending order, each above every key before it (a
// loop over a model's nodes adds them so), are new by that alone: they are
// appended to a sorted run instead, which costs no search of the table and
// no scattered write into it. Every key of the run is above every key of
// the table. A short run is searched by halving; a longer one goes into
// the table at once (sized for it in one step) when a key in its range is
// looked for, a key below its last one is added or a key is erased, so
// that a set built in order and then searched costs what the table alone
// costs.
class VertexTable {
 public:
  VertexTable() = default;
  VertexTable(const VertexTable&) = delete;
  VertexTable& operator=(const VertexTable&) = delete;

  GraphVertex* Find(uint64_t key) const {
    if (!hashed_) {
      for (uint32_t i = 0; i < fewCount_; ++i) {
        if (few_[i].key == key) return few_[i].vertex;
      }
      return nullptr;
    }
    if (key > maxKey_) return nullptr;
    if (!run_.empty() && key >= run_.front().key) {
      if (run_.size() <= kShortRun) {
        const Entry* e = InRun(key);
        return e != nullptr ? e->vertex : nullptr;
      }
      Settle();
    }
    const size_t mask = capacity_ - 1;
    for (size_t i = Home(key);; i = (i + 1) & mask) {
      const Entry& e = entries_[i];
      if (e.vertex == nullptr) return nullptr;
      if (e.key == key) return e.vertex;
    }
  }
  void Add(uint64_t key, GraphVertex* vertex) {
    GraphVertex*& place = Place(key);
    if (place == nullptr) place = vertex;
  }
  // The place of the key's vertex: the vertex there, or a new entry of the
  // key whose vertex (nullptr) the caller sets at once.
  GraphVertex*& Place(uint64_t key);
  void Erase(uint64_t key);
  void Clear();

 private:
  struct Entry {
    uint64_t key = 0;
    GraphVertex* vertex = nullptr;  // nullptr: the entry is free
  };
  static constexpr uint32_t kFew = 8;
  static constexpr size_t kShortRun = 64;
  size_t Home(uint64_t key) const { return static_cast<size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_); }
  void Resize(size_t capacity) const;
  const Entry* InRun(uint64_t key) const;
  // The run into the table (a lookup may do it: the storage is mutable).
  void Settle() const;

  std::array<Entry, kFew> few_{};
  uint32_t fewCount_ = 0;
  bool hashed_ = false;
  mutable std::unique_ptr<Entry[]> entries_;
  mutable size_t capacity_ = 0;
  mutable size_t size_ = 0;  // entries in the table
  mutable int shift_ = 64;
  mutable std::vector<Entry> run_;  // ascending keys, all above the table's
  uint64_t maxKey_ = 0;     // no key held is above it (once hashed)
};

struct Graph {
  int32_t references = 1;
  VertexTable vertexTable;
  GraphVertex* first = nullptr;
  GraphVertex* last = nullptr;
  // Every vertex and edge made since the last clearing, removed ones too.
  StableStore<GraphVertex, 4> vertices;
  StableStore<GraphEdge, 2> edges;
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
