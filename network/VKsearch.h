// The link search engine: which heads a node (or a set of nodes) reaches by
// links of a given class and qualifier, which tails reach a node, and along
// which links. VKbasic offers the entry points (FindHeads, FindTails and
// their link and path forms, SearchLinks); they build a LinkQuery and run
// it here.
//
// What a search takes into account:
// - the class hierarchy: a link of a sub of the asked class answers for the
//   class; a link stated for a super of the start node is inherited when its
//   qualifier allows it (0x10000; "default" inheritance 0x20000: of several
//   inherited links of one class the nearest wins);
// - inverse classes: with the inverse flag a node's incoming links of
//   inverse classes are read, reversed, as links from the node;
// - transitivity: chains of links whose classes transit into each other
//   (VKtransit) give further relations, up to 1,000 links long (a relation
//   of depth 999 is not expanded any further);
// - sanctions: links with a sanctioning qualifier are found only by a
//   sanction search (qualifier sanctioning, or kAnySanction), which applies
//   them downwards (a sanction for a class covers its subs): from either
//   end a node takes the sanctions of its supers, never of its subs.
//
// Transitive expansion. A relation R from the start node to E is extended by
// the chains that start at E, each link's class transiting with the one
// before it (R's class before the first); a chain's class is composed from
// its far end backwards (R, then L and M: R with the combination of L and
// M). The combinations that pass the query's tests (class, target,
// condition, acceptance) are accepted, and only those are extended again
// in their own right, so a search with a target or a class answers as the
// link check does. The chains from E are walked forward over states (node,
// what is still to be composed), each visited once at its smallest depth,
// so a relation that some chain derives is found whatever the order of the
// links in the lists and whatever cycles the network holds, and the walk
// stops at the depth limit. The start node itself is never extended. A
// chain whose links all have one class C that transits itself (the common
// case: one transitive class) is walked breadth first without keeping per-
// node results; it costs one visit per node reached.
//
// Everything a search reads it reads through the node cache; it changes
// nothing in the model apart from the transit cache's answers. Read errors
// on single records leave those links out, and the search leaves the error
// state as it found it.
#pragma once

#include <cstdint>
#include <vector>

#include "modelstore/Records.h"
#include "modelstore/VKmodel.h"
#include "network/VKrelation.h"

struct Graph;

// Start and target nodes of a search: none (as a target: no constraint),
// one node, or the vertices of a graph (those of the searched model).
struct NodeSet {
  enum Kind : uint32_t { kNone = 0, kOne = 1, kGraph = 2 };
  uint32_t kind = kNone;
  NodeId node = 0;               // kOne
  const Graph* graph = nullptr;  // kGraph
  static NodeSet None() { return NodeSet(); }
  static NodeSet One(NodeId node) {
    NodeSet s;
    s.kind = kOne;
    s.node = node;
    return s;
  }
  static NodeSet Of(const Graph* graph) {
    NodeSet s;
    s.kind = kGraph;
    s.graph = graph;
    return s;
  }
};

// The relation filter on the found end X: it holds when any test the mask
// selects holds (mask 0: always). With value node V:
//   0x1   X is V                        0x2   V is a direct super of X
//   0x4   X is a direct super of V      0x8   V is among X's supers
//   0x10  X is among V's supers         0x20  X and V have the same bases
//   0x40  CompareBases(V, X) is 1, or every base of X is a base of V or a
//         super of one of V's bases     0x80  the converse of 0x40
//   0x100 CompareBases(V, X) is 0 or 1, or the base test of 0x40
//   0x200 CompareBases(V, X) is 0 or 2, or the base test of 0x80
//   0x400 X is replaced by its first base before the tests
struct Condition {
  uint16_t mask = 0;
  NodeId value = 0;
};

struct LinkQuery {
  VKmodel::Handle model = 0;
  bool inherit = false;
  bool inverse = false;
  bool transitive = false;
  bool qualifierGiven = false;
  bool collectPaths = false;
  bool sanction = false;  // only sanctioning links, applied downwards
  NodeSet start;          // tails of a heads search, heads of a tails search
  NodeId linkClass = 0;   // 0: any class
  NodeId qualifier = 0;   // 0: any; VKsearch::kAnySanction: any sanctioning qualifier
  NodeSet target;         // the required other end
  Condition condition;    // on the found end
};

namespace VKsearch {

using VKmodel::Handle;

// The qualifier word that asks for any sanctioning qualifier (no node is
// placed this low in a model file).
constexpr NodeId kAnySanction = 42;
// A relation of this depth is not expanded further: chains are at most
// this many links long plus one.
constexpr int32_t kDefaultLimit = 999;

enum Direction : uint8_t { kHeads, kTails };

// Sets the depth limit to its default (at server start).
void Init();
void SetLimit(int32_t limit);
int32_t Limit();

// The query the entry points run, from the reasoning options (inheritance,
// transitivity) and the qualifier's and class's flags:
//   qualifier 0: any qualifier, inverse on, inherit = the option;
//   kAnySanction: any sanctioning qualifier, sanction search, inverse on;
//   other Q: inverse = Q has 0x1000, sanction search = Q has 0x80, inherit =
//     the option and (heads: Q has 0x80 or 0x10000; tails: Q has 0x10000);
//   a class C: inverse only when C has 0x1000 too;
//   transitive = the option, never for a sanction search.
// Paths are not collected.
LinkQuery MakeQuery(Direction direction, const Condition& condition, const NodeSet& target, NodeId qualifier,
                    NodeId linkClass, const NodeSet& start, Handle model);

// Runs the query from every start node in turn (the graph's vertices in
// order). The far end of every relation found (the head in a heads search,
// the tail in a tails search) is appended to nodes unless it is there
// already; a copy of every relation found is appended to relations. With
// pathForm and a query that collects paths, relations receive instead one
// relation for each link on the paths found (each link once, read in the
// direction in which it was met). Either list may be nullptr. The result:
// the relations list (else the nodes list) is not empty.
bool Run(const LinkQuery& query, Direction direction, std::vector<NodeId>* nodes, RelationList* relations,
         bool pathForm);

// MakeQuery and Run in one step, as the entry points search: with pathForm
// the query collects paths when it uses inheritance or transitivity. The
// model is looked up once and the error state kept once for both.
bool Find(Direction direction, const Condition& condition, const NodeSet& target, NodeId qualifier,
          NodeId linkClass, const NodeSet& start, Handle model, std::vector<NodeId>* nodes, RelationList* relations,
          bool pathForm);

// Does the tail reach the head (or a sub of it) by a link of the class (or
// a sub; 0 any) and qualifier (or a sub; 0 any)? With a link: is that link
// among the links that answer the question (as the first link of a chain)?
// Inheritance is used when the qualifier is sanctioning, has 0x10000 or is
// not given; transitivity as the option says, also for sanctions. Chains
// start from the same links as in the heads search, so both agree.
bool SearchLinks(NodeId head, NodeId qualifier, NodeId linkClass, NodeId tail, LinkId link, Handle model);

// The relation filter on one node.
bool Holds(const Condition& condition, NodeId node, Handle model);

}  // namespace VKsearch
