/*
 * Stores and searches the vertices and edges of a graph. A vertex is appended to the graph's chain
 * and entered in its table under one 64-bit key; an edge gets or makes its two end vertices
 * through that table and is then threaded into one outgoing and one incoming list. Removal only
 * unlinks and flags a record, whose memory stays with the graph until it is cleared or freed.
 * Clearing, and so copying into a graph, needs a target with exactly one reference.
 */
#include "network/VKgraph.h"

#include <algorithm>

#include "network/VKnet.h"

// The caller must fill a new place before the next call: a null vertex marks a table entry as free
// although size_ already counts it, and a later insertion may move the storage the reference
// points into.
GraphVertex*& VertexTable::Place(uint64_t key) {
  if (!hashed_) {
    for (uint32_t i = 0; i < fewCount_; ++i) {
      if (few_[i].key == key) return few_[i].vertex;
    }
    if (fewCount_ < kFew) {
      few_[fewCount_] = {key, nullptr};
      return few_[fewCount_++].vertex;
    }
    // The ninth key ends the short array. hashed_ is set first so that the calls below take the
    // hashed path: ascending keys land in the run, others settle it and go into the table.
    hashed_ = true;
    Resize(4 * kFew);
    maxKey_ = 0;
    for (uint32_t i = 0; i < fewCount_; ++i) Place(few_[i].key) = few_[i].vertex;
  }
  if (key > maxKey_) {
    maxKey_ = key;
    run_.push_back({key, nullptr});
    return run_.back().vertex;
  }
  if (!run_.empty()) {
    if (key >= run_.front().key && run_.size() <= kShortRun) {
      if (const Entry* e = InRun(key)) return const_cast<Entry*>(e)->vertex;
    }
    // The new key may lie below keys of the run. Putting it into the table with the run still
    // standing could break the rule that run keys exceed all table keys, so the run is emptied
    // first.
    Settle();
  }
  // Room is made before the probe, so the loop always meets a free entry. With capacity 32, the
  // sixteenth entry still fits (32 > 32 fails) and the seventeenth doubles the table to 64.
  if ((size_ + 1) * 2 > capacity_) Resize(capacity_ * 2);
  const size_t mask = capacity_ - 1;
  for (size_t i = Home(key);; i = (i + 1) & mask) {
    Entry& e = entries_[i];
    if (e.vertex == nullptr) {
      e.key = key;
      ++size_;
      return e.vertex;
    }
    if (e.key == key) return e.vertex;
  }
}

const VertexTable::Entry* VertexTable::InRun(uint64_t key) const {
  const auto at = std::lower_bound(run_.begin(), run_.end(), key,
                                   [](const Entry& e, uint64_t k) { return e.key < k; });
  return at != run_.end() && at->key == key ? &*at : nullptr;
}

void VertexTable::Settle() const {
  // The final capacity is found before anything moves, so one rehash is enough: 10 entries and a
  // run of 100 need 220 places, taking 32 to 256. Doubling relies on a nonzero capacity, which
  // holds once hashed_ is set.
  size_t capacity = capacity_;
  while ((size_ + run_.size()) * 2 > capacity) capacity *= 2;
  if (capacity != capacity_) Resize(capacity);
  const size_t mask = capacity_ - 1;
  for (const Entry& r : run_) {  // none of them is in the table
    size_t i = Home(r.key);
    while (entries_[i].vertex != nullptr) i = (i + 1) & mask;
    entries_[i] = r;
  }
  size_ += run_.size();
  run_.clear();
}

void VertexTable::Erase(uint64_t key) {
  if (!hashed_) {
    for (uint32_t i = 0; i < fewCount_; ++i) {
      if (few_[i].key == key) {
        // The last entry fills the gap; the order of the short array carries no meaning.
        few_[i] = few_[--fewCount_];
        return;
      }
    }
    return;
  }
  // maxKey_ is not lowered by erasing, so it is an upper bound and not necessarily a key still
  // held.
  if (key > maxKey_) return;
  if (!run_.empty()) Settle();
  const size_t mask = capacity_ - 1;
  size_t i = Home(key);
  for (;; i = (i + 1) & mask) {
    if (entries_[i].vertex == nullptr) return;
    if (entries_[i].key == key) break;
  }
  // Backward shift: every later entry of the run that may sit in the freed
  // place moves up into it.
  for (size_t j = (i + 1) & mask; entries_[j].vertex != nullptr; j = (j + 1) & mask) {
    const size_t home = Home(entries_[j].key);
    // An entry may move only if its home is not behind the gap, or a probe from its home would
    // miss it. With mask 31, gap 30 and entry at 1: home 29 gives 4 >= 3 and moves, home 31 gives
    // 2 >= 3 and stays.
    if (((j - home) & mask) >= ((j - i) & mask)) {
      entries_[i] = entries_[j];
      i = j;
    }
  }
  entries_[i].vertex = nullptr;
  --size_;
}

void VertexTable::Clear() {
  fewCount_ = 0;
  hashed_ = false;
  entries_.reset();
  capacity_ = size_ = 0;
  shift_ = 64;
  run_ = std::vector<Entry>();
  maxKey_ = 0;
}

void VertexTable::Resize(size_t capacity) const {
  std::unique_ptr<Entry[]> old = std::move(entries_);
  const size_t oldCapacity = capacity_;
  entries_ = std::make_unique<Entry[]>(capacity);  // every entry free
  capacity_ = capacity;
  shift_ = 64;
  // Leaves 64 minus log2(capacity), so Home keeps just the top bits of the product: capacity 32
  // gives shift 59 and homes 0 to 31.
  for (size_t c = capacity; c > 1; c >>= 1) --shift_;
  const size_t mask = capacity - 1;
  for (size_t k = 0; k < oldCapacity; ++k) {
    if (old[k].vertex == nullptr) continue;
    size_t i = Home(old[k].key);
    while (entries_[i].vertex != nullptr) i = (i + 1) & mask;
    entries_[i] = old[k];
  }
}

namespace VKgraph {
namespace {

// The model fills the high half: model 2, node 5 gives 0x200000005. Ascending nodes of one model
// thus give ascending keys, which the table's run depends on for its speed.
uint64_t Key(GraphPair pair) { return (static_cast<uint64_t>(pair.model) << 32) | pair.node; }

// Where an edge of the label goes in a list: behind the last edge of an
// equal label; else in front of the first edge whose label is a super of
// it; else in front of the first edge of a greater label node. The result
// is the edge to link behind (nullptr: at the front).
GraphEdge* PlaceIn(GraphEdge* first, GraphPair label, bool out) {
  // One routine serves both lists; the flag picks which next link is followed.
  auto next = [out](GraphEdge* e) { return out ? e->nextOut : e->nextIn; };
  GraphEdge* lastEqual = nullptr;
  for (GraphEdge* e = first; e != nullptr; e = next(e)) {
    if (e->label == label) lastEqual = e;
  }
  if (lastEqual != nullptr) return lastEqual;
  GraphEdge* previous = nullptr;
  for (GraphEdge* e = first; e != nullptr; e = next(e)) {
    // The class test takes a single model, so labels of other models are passed over, as is a zero
    // label node.
    if (e->label.model == label.model && label.node != 0 &&
        VKnet::IsSubclassOf(e->label.node, label.node, label.model)) {
      return previous;
    }
    previous = e;
  }
  previous = nullptr;
  // Only node positions are compared here, not models. Among labels 5 and 9, a new unrelated 7
  // goes behind 5.
  for (GraphEdge* e = first; e != nullptr; e = next(e)) {
    if (e->label.node > label.node) break;
    previous = e;
  }
  return previous;
}

// Both ends must be set beforehand. The two positions are found separately, and an edge from a
// vertex to itself works because each list has its own link field.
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
  // Walking the address of each link lets the first edge be unlinked like any other.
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

// The caller's pointer is nulled even when other references keep the graph alive.
void Release(Graph*& graph) {
  if (graph == nullptr) return;
  if (--graph->references <= 0) delete graph;
  graph = nullptr;
}

// Refuses null and shared graphs, since every vertex and edge pointer handed out earlier becomes
// invalid here.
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
  // The target is emptied before the source is read, so the two must be different graphs. A null
  // source leaves the target empty and still counts as success.
  if (!Clear(target)) return false;
  if (source == nullptr) return true;
  for (GraphVertex* v = source->first; v != nullptr; v = v->next) AddVertex(target, v->pair);
  // Every edge is in exactly one incoming list.
  for (GraphVertex* v = source->first; v != nullptr; v = v->next) {
    for (GraphEdge* e = v->firstIn; e != nullptr; e = e->nextIn) {
      // Edges with equal labels are added in the order of their target vertices, so their order in
      // an outgoing list can differ from the source's.
      AddEdge(target, e->from->pair, e->to->pair, e->label, e->secondLabel);
    }
  }
  return true;
}

bool IsEmpty(const Graph* graph) { return graph == nullptr || graph->first == nullptr; }

namespace {

// A new vertex at the end of the chain, not entered in the table.
GraphVertex* Append(Graph* graph, GraphPair pair) {
  GraphVertex* v = graph->vertices.Make();
  v->pair = pair;
  v->previous = graph->last;
  if (graph->last != nullptr) {
    graph->last->next = v;
  } else {
    graph->first = v;
  }
  graph->last = v;
  return v;
}

}  // namespace

// A pair added twice stands twice in the chain, and a walk meets both; lookups and new edges use
// the one entered in the table.
GraphVertex* AddVertex(Graph* graph, GraphPair pair) {
  if (graph == nullptr) return nullptr;
  GraphVertex* v = Append(graph, pair);
  graph->vertexTable.Add(Key(pair), v);  // a duplicate leaves the first one found
  return v;
}

GraphVertex* FindVertex(const Graph* graph, GraphPair pair) {
  if (graph == nullptr) return nullptr;
  return graph->vertexTable.Find(Key(pair));
}

// One search of the table; a new vertex is entered at the place found.
GraphVertex* GetVertex(Graph* graph, GraphPair pair) {
  if (graph == nullptr) return nullptr;
  GraphVertex*& place = graph->vertexTable.Place(Key(pair));
  // The reference stays valid across Append, which touches the store and the chain but not the
  // table.
  if (place == nullptr) place = Append(graph, pair);
  return place;
}

// Edges go first, so no neighbour keeps a list entry leading to the removed vertex. Each unlinking
// advances the list head, which ends the loops; a self-edge leaves both lists in the first one.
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

// Equal edges are not looked for, so adding the same one twice gives two. The first vertex pointer
// survives the second GetVertex because stored records do not move.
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

// Takes out one matching edge, the first in the outgoing list; further equal ones remain.
bool RemoveEdge(Graph* graph, GraphPair from, GraphPair to, GraphPair label, GraphPair secondLabel) {
  GraphEdge* e = FindEdge(graph, from, to, label, secondLabel);
  if (e == nullptr) return false;
  UnlinkEdge(e);
  return true;
}

GraphEdge* FindEdge(const Graph* graph, GraphPair from, GraphPair to, GraphPair label, GraphPair secondLabel) {
  return FindEdgeFrom(FindVertex(graph, from), FindVertex(graph, to), label, secondLabel);
}

// Searches the outgoing list in full, since its label order does not allow an early stop. A
// missing end vertex simply gives no edge.
GraphEdge* FindEdgeFrom(const GraphVertex* from, const GraphVertex* to, GraphPair label, GraphPair secondLabel) {
  if (from == nullptr || to == nullptr) return nullptr;
  for (GraphEdge* e = from->firstOut; e != nullptr; e = e->nextOut) {
    if (e->to == to && Matches(e, label, secondLabel)) return e;
  }
  return nullptr;
}

GraphEdge* FirstInEdge(const GraphVertex* vertex) { return vertex != nullptr ? vertex->firstIn : nullptr; }
GraphEdge* FirstOutEdge(const GraphVertex* vertex) { return vertex != nullptr ? vertex->firstOut : nullptr; }
// Null gives null, and an unlinked edge still leads on to what followed it.
GraphEdge* NextInEdge(const GraphEdge* edge) { return edge != nullptr ? edge->nextIn : nullptr; }
GraphEdge* NextOutEdge(const GraphEdge* edge) { return edge != nullptr ? edge->nextOut : nullptr; }

}  // namespace VKgraph
