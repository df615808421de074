// Graphs: vertices keyed by model and node, edge order by label, walks that
// survive removals, copies and shared graphs.
#include "NetTest.h"
#include "network/VKgraph.h"

#include <random>
#include <unordered_map>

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

// The vertex table under many adds and removals: every vertex is found by
// its pair until it is removed, whatever runs of neighbours the table
// shifts back on a removal, and growing keeps every entry.
TEST(VertexTables, FindWhatWasEnteredAndNotErasedAfterManyChanges) {
  VertexTable table;
  std::unordered_map<uint64_t, GraphVertex*> expected;
  std::vector<GraphVertex> vertices(4096);
  std::mt19937 random(38);
  // Keys close together collide often: long runs, shifted on erasing.
  auto key = [&] { return (uint64_t{random() % 3} << 32) | (random() % 3000); };
  for (int round = 0; round < 40000; ++round) {
    const uint64_t k = key();
    if (random() % 3 == 0) {
      table.Erase(k);
      expected.erase(k);
    } else {
      GraphVertex* v = &vertices[random() % vertices.size()];
      table.Insert(k, v);
      expected.emplace(k, v);  // the first one entered stays
    }
    if (round % 997 == 0) {
      for (uint64_t m = 0; m < 3; ++m) {
        for (uint64_t n = 0; n < 3000; ++n) {
          const uint64_t probe = (m << 32) | n;
          auto it = expected.find(probe);
          ASSERT_EQ(table.Find(probe), it == expected.end() ? nullptr : it->second) << round << " " << probe;
        }
      }
    }
  }
  table.Clear();
  EXPECT_EQ(table.Find(expected.begin()->first), nullptr);
  table.Reserve(100);
  GraphVertex*& place = table.Place(7);
  EXPECT_EQ(place, nullptr);
  place = &vertices[0];
  EXPECT_EQ(table.Find(7), &vertices[0]);
  EXPECT_EQ(&table.Place(7), &place);
}

}  // namespace
