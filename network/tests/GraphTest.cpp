// Graphs: vertices keyed by model and node, edge order by label, walks that
// survive removals, copies and shared graphs.
#include <algorithm>
#include <map>

#include "NetTest.h"
#include "network/VKgraph.h"

namespace {

using namespace nettest;

std::vector<NodeId> Vertices(const Graph* g) {
  std::vector<NodeId> nodes;
  for (GraphVertex* v = VKgraph::FirstVertex(g); v != nullptr; v = VKgraph::NextVertex(v)) nodes.push_back(v->pair.node);
  return nodes;
}

std::vector<NodeId> OutLabels(const GraphVertex* v) {
  std::vector<NodeId> labels;
  for (GraphEdge* e = VKgraph::FirstOutEdge(v); e != nullptr; e = VKgraph::NextOutEdge(e)) {
    labels.push_back(e->label.node);
  }
  return labels;
}

class Graphs : public Net {
 protected:
  void TearDown() override {
    VKgraph::Release(graph);
    Net::TearDown();
  }
  GraphPair P(NodeId node) const { return {model, node}; }
  Graph* graph = VKgraph::New();
};

TEST_F(Graphs, VerticesOfTwoModelsAreApart) {
  GraphVertex* a = VKgraph::GetVertex(graph, {1, 75});
  GraphVertex* b = VKgraph::GetVertex(graph, {2, 75});
  EXPECT_NE(a, b);
  EXPECT_EQ(VKgraph::GetVertex(graph, {1, 75}), a);
  EXPECT_EQ(VKgraph::FindVertex(graph, {2, 75}), b);
  EXPECT_EQ(VKgraph::FindVertex(graph, {3, 75}), nullptr);
  EXPECT_EQ(Vertices(graph).size(), 2u);
  EXPECT_FALSE(VKgraph::IsEmpty(graph));
  EXPECT_TRUE(VKgraph::IsEmpty(nullptr));
}

TEST_F(Graphs, EdgesAreOrderedByLabel) {
  NodeId low = LinkClass("low"), high = LinkClass("high"), sub = LinkClass("sub", high);
  ASSERT_TRUE(low < high && high < sub);
  VKgraph::AddEdge(graph, P(1), P(2), P(high), {});
  VKgraph::AddEdge(graph, P(1), P(3), P(low), {});
  VKgraph::AddEdge(graph, P(1), P(4), P(high), {});
  // A label below an existing edge's label goes in front of that edge,
  // though its position is greater.
  VKgraph::AddEdge(graph, P(1), P(5), P(sub), {});
  GraphVertex* from = VKgraph::FindVertex(graph, P(1));
  EXPECT_EQ(OutLabels(from), (std::vector<NodeId>{low, sub, high, high}));
  EXPECT_EQ(VKgraph::FirstOutEdge(from)->to->pair.node, 3u);
  GraphEdge* e = VKgraph::FindEdge(graph, P(1), P(4), P(high), {});
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(VKgraph::FirstInEdge(VKgraph::FindVertex(graph, P(4))), e);
  EXPECT_EQ(VKgraph::FindEdge(graph, P(1), P(4), P(low), {}), nullptr);
  EXPECT_TRUE(VKgraph::RemoveEdge(graph, P(1), P(4), P(high), {}));
  EXPECT_FALSE(VKgraph::RemoveEdge(graph, P(1), P(4), P(high), {}));
  EXPECT_EQ(OutLabels(from), (std::vector<NodeId>{low, sub, high}));
}

TEST_F(Graphs, WalksGoOnPastRemovedElements) {
  for (NodeId n = 1; n <= 5; ++n) VKgraph::AddVertex(graph, P(n));
  VKgraph::AddEdge(graph, P(1), P(2), P(9), {});
  VKgraph::AddEdge(graph, P(1), P(3), P(9), {});
  std::vector<NodeId> walked;
  for (GraphVertex* v = VKgraph::FirstVertex(graph); v != nullptr; v = VKgraph::NextVertex(v)) {
    walked.push_back(v->pair.node);
    if (v->pair.node == 2) VKgraph::RemoveVertex(graph, P(2));
    if (v->pair.node == 3) VKgraph::RemoveVertex(graph, P(4));
  }
  EXPECT_EQ(walked, (std::vector<NodeId>{1, 2, 3, 5}));
  EXPECT_EQ(Vertices(graph), (std::vector<NodeId>{1, 3, 5}));
  EXPECT_EQ(VKgraph::FindVertex(graph, P(2)), nullptr);
  // The edge to the removed vertex is gone; a walk standing on it goes on.
  GraphVertex* one = VKgraph::FindVertex(graph, P(1));
  EXPECT_EQ(OutLabels(one).size(), 1u);
  GraphEdge* first = VKgraph::FirstOutEdge(one);
  VKgraph::RemoveEdge(graph, P(1), P(3), P(9), {});
  EXPECT_EQ(VKgraph::NextOutEdge(first), nullptr);
  EXPECT_EQ(VKgraph::FirstOutEdge(one), nullptr);
}

TEST_F(Graphs, CopiesAndSharedGraphs) {
  VKgraph::AddEdge(graph, P(3), P(1), P(7), P(8));
  VKgraph::AddEdge(graph, P(1), P(2), P(7), {});
  VKgraph::AddVertex(graph, P(4));
  Graph* copy = VKgraph::Copy(graph);
  EXPECT_EQ(Vertices(copy), Vertices(graph));
  EXPECT_NE(VKgraph::FindEdge(copy, P(3), P(1), P(7), P(8)), nullptr);
  EXPECT_NE(VKgraph::FindEdge(copy, P(1), P(2), P(7), {}), nullptr);
  // A target held twice is left alone.
  VKgraph::AddReference(copy);
  Graph* other = VKgraph::New();
  VKgraph::AddVertex(other, P(9));
  EXPECT_FALSE(VKgraph::CopyInto(other, copy));
  EXPECT_FALSE(VKgraph::Clear(copy));
  EXPECT_EQ(Vertices(copy).size(), 4u);
  Graph* second = copy;
  VKgraph::Release(second);  // one reference is left
  Graph* held = copy;
  EXPECT_TRUE(VKgraph::CopyInto(other, held));
  EXPECT_EQ(Vertices(held), std::vector<NodeId>{9});
  EXPECT_EQ(VKgraph::FindVertex(held, P(1)), nullptr);
  VKgraph::Release(held);
  EXPECT_EQ(held, nullptr);
  VKgraph::Release(other);
}

// Vertices and edges stay where they were made as a graph grows (a walk
// holds them), and a vertex is found by its key whether the graph is small
// or large: a key added twice finds the first vertex, and once removed the
// key finds none though its twin stays in the chain.
TEST_F(Graphs, GrowingGraphsKeepTheirElementsAndKeys) {
  for (int size : {3, 100}) {
    SCOPED_TRACE(size);
    ASSERT_TRUE(VKgraph::Clear(graph));
    std::vector<GraphVertex*> made;
    GraphVertex* twin = nullptr;
    for (NodeId n = 1; n <= static_cast<NodeId>(size); ++n) {
      made.push_back(VKgraph::AddVertex(graph, P(n)));
      if (n == 2) twin = VKgraph::AddVertex(graph, P(2));
    }
    std::vector<GraphEdge*> edges;
    for (NodeId n = 2; n <= static_cast<NodeId>(size); ++n) edges.push_back(VKgraph::AddEdge(graph, P(1), P(n), P(7), {}));
    for (NodeId n = 1; n <= static_cast<NodeId>(size); ++n) {
      EXPECT_EQ(VKgraph::FindVertex(graph, P(n)), made[n - 1]);
      EXPECT_EQ(made[n - 1]->pair.node, n);
    }
    EXPECT_NE(twin, made[1]);
    EXPECT_EQ(VKgraph::FindVertex(graph, {model + 1, 1}), nullptr);
    for (size_t i = 0; i < edges.size(); ++i) {
      EXPECT_EQ(VKgraph::FindEdge(graph, P(1), P(static_cast<NodeId>(i + 2)), P(7), {}), edges[i]);
    }
    EXPECT_EQ(Vertices(graph).size(), static_cast<size_t>(size) + 1);
    VKgraph::RemoveVertex(graph, P(2));
    EXPECT_EQ(VKgraph::FindVertex(graph, P(2)), nullptr);
    EXPECT_EQ(Vertices(graph).size(), static_cast<size_t>(size));
    GraphVertex* again = VKgraph::GetVertex(graph, P(2));
    EXPECT_EQ(VKgraph::FindVertex(graph, P(2)), again);
    EXPECT_EQ(Vertices(graph).back(), 2u);
  }
}

// A mix of gets and removals through the short array, the move to the
// table and several growths, checked against a plain map: a key finds its
// vertex exactly while it is in the graph (removals shift probe runs
// around), a get of a present key makes nothing, and the chain keeps
// insertion order. The keys come at random, or mostly ascending (as a loop
// over a model's nodes adds them: the run of keys above all others) with
// gets of earlier keys, inside and below that run, and removals between.
TEST_F(Graphs, GetsAndRemovalsMatchAPlainMap) {
  for (bool ascending : {false, true}) {
    SCOPED_TRACE(ascending ? "mostly ascending" : "random");
    ASSERT_TRUE(VKgraph::Clear(graph));
    std::map<std::pair<VKmodel::Handle, NodeId>, GraphVertex*> expected;
    std::vector<std::pair<VKmodel::Handle, NodeId>> order;
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) % 3000u; };
    uint32_t top = 1;  // the ascending keys so far, as r values: odd, the greater model
    for (int step = 0; step < 20000; ++step) {
      uint32_t r = next();
      bool remove = step % 3 == 2;
      if (ascending) {
        // Short runs between other keys, then long ones.
        const bool shortRuns = step / 1000 % 2 == 0;
        const bool other = shortRuns ? step % 7 == 6 : step % 211 == 210;
        remove = shortRuns ? step % 50 == 49 : step % 401 == 400;
        if (!other && !remove) {
          top += 2 * (1 + r % 3);  // above every key so far
          r = top;
        } else {
          // The last key, one near it, or one anywhere below.
          r = r % 4 == 0 ? top : r % 4 == 1 ? top - r % 200 % top : r % top;
        }
      }
      const GraphPair pair{model + (r & 1), 1 + r / 2};
      const auto key = std::make_pair(pair.model, pair.node);
      if (remove) {
        VKgraph::RemoveVertex(graph, pair);
        if (expected.erase(key) != 0) std::erase(order, key);
      } else {
        GraphVertex* v = VKgraph::GetVertex(graph, pair);
        ASSERT_NE(v, nullptr);
        auto [it, added] = expected.emplace(key, v);
        if (added) order.push_back(key);
        ASSERT_EQ(it->second, v) << pair.model << " " << pair.node;
      }
      if (step % 997 == 0) {
        for (const auto& [k, v] : expected) ASSERT_EQ(VKgraph::FindVertex(graph, {k.first, k.second}), v);
      }
    }
    const NodeId last = ascending ? top / 2 + 2 : 1600;
    for (NodeId n = 1; n <= last; ++n) {
      for (VKmodel::Handle m : {model, model + 1}) {
        auto it = expected.find({m, n});
        EXPECT_EQ(VKgraph::FindVertex(graph, {m, n}), it != expected.end() ? it->second : nullptr);
      }
    }
    std::vector<std::pair<VKmodel::Handle, NodeId>> chain;
    for (GraphVertex* v = VKgraph::FirstVertex(graph); v != nullptr; v = VKgraph::NextVertex(v)) {
      chain.emplace_back(v->pair.model, v->pair.node);
    }
    EXPECT_EQ(chain, order);
  }
}

}  // namespace
