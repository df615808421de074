#include "network/VKsearch.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "foundation/Basics.h"
#include "modelstore/VKshortterm.h"
#include "network/CRstore.h"
#include "network/VKbasic.h"
#include "network/VKgraph.h"
#include "network/VKnet.h"
#include "network/VKnode.h"
#include "network/VKsearchInt.h"
#include "network/VKtransit.h"

namespace VKsearch {
namespace {

using VKnode::kInheritedDefault;
using VKnode::kInheritedNormal;
using VKnode::kInverse;
using VKnode::kSanctioning;
using VKnode::kShortTerm;
using VKnode::kTransitsFrom;
using VKnode::kTransitsInto;
using VKnode::kValue;

int32_t limit = kDefaultLimit;
bool uniformWalk = true;

// Paths hold link positions. A link read through its inverse class carries
// this bit in a path while the search runs (model files stay below
// 0x40000000 and short-term positions just above it, so the bit is free);
// it is taken off before a path leaves the search.
constexpr uint32_t kInvertedStep = 0x80000000u;

LinkId StepOf(const RelationRecord& r) { return r.link | (r.inverted ? kInvertedStep : 0u); }

// What a node reaches depends on the class of the link that led to it (only
// links that transit with that class go on), and, in a tails search, on
// whether inheritance is used from there.
struct Key {
  NodeId linkClass = 0;
  NodeId node = 0;
  bool inherit = false;
  friend bool operator==(const Key&, const Key&) = default;
};

struct KeyHash {
  size_t operator()(const Key& k) const {
    uint64_t v = (static_cast<uint64_t>(k.linkClass) * 0x9E3779B97F4A7C15ull) ^
                 ((static_cast<uint64_t>(k.node) << 1) | (k.inherit ? 1u : 0u));
    return std::hash<uint64_t>()(v);
  }
};

uint64_t NodeKey(NodeId node, bool inherit) { return (static_cast<uint64_t>(node) << 1) | (inherit ? 1u : 0u); }

// Which remembered links the transitive expansion starts from.
enum class Rule : uint8_t { kTransits, kSearchLinks };

// One search: the query's reading of the network, the per-search stores,
// and the walker's state for the current start node.
class Engine {
 public:
  Engine(const LinkQuery& query, Direction direction)
      : q_(query), heads_(direction == kHeads), model_(query.model) {
    isa_ = VKmodel::SystemNode(model_, VKbasic::kIsSubclassOf);
    fact_ = VKmodel::SystemNode(model_, VKbasic::kFact);
    transit_ = VKmodel::Transit(model_);
    options_ = VKnet::kSkipOption | (q_.inverse ? VKnet::kInverseOption : 0);
  }

  Rule rule = Rule::kTransits;
  // SearchLinks: ends the search at the first accepted relation it likes.
  LinkId stopLink = 0;
  bool stopAtFirst = false;
  bool Stopped() const { return stopped_; }

  // The walker from one start node.
  void Walk(NodeId start) {
    ResetStart(start);
    std::vector<RelationRecord> found;
    Gather(start, q_.inherit, found);
    for (RelationRecord& r : found) {
      bool remember = q_.transitive && Remember(r);
      if (remember) queue_.push_back(r);
      TestAndAccept(std::move(r));
      if (stopped_) return;
    }
    if (q_.transitive) Expand();
  }

  // The relations the walker accepted, in order.
  template <typename Visit>
  void ForEachAccepted(Visit visit) const {
    for (size_t i = 0; i < acc_.size(); ++i) {
      if (live_[i]) visit(acc_[i]);
    }
  }

  NodeId Far(const RelationRecord& r) const { return heads_ ? r.head : r.tail; }

 private:
  struct Upper {
    NodeId node;
    int32_t parent;  // index of the upper it was reached from, -1: the start
    LinkId link;     // the isSubclassOf link between them
  };

  // ------------------------------------------------------------- reading

  uint32_t FlagsOf(NodeId node) {
    if (node == 0) return 0;
    if (node == kAnySanction) return kSanctioning;
    auto [it, fresh] = flags_.try_emplace(node, 0);
    if (fresh) it->second = VKnode::Flags(model_, node);
    return it->second;
  }

  NodeId InverseOf(NodeId linkClass) {
    auto [it, fresh] = inverse_.try_emplace(linkClass, 0);
    if (fresh) it->second = VKnode::Class(model_, linkClass);
    return it->second;
  }

  // a is b or b is among a's supers.
  bool Le(NodeId a, NodeId b) const { return a == b || (a != 0 && b != 0 && VKnet::IsSubclassOf(b, a, model_)); }

  bool HasSubs(NodeId node) {
    auto [it, fresh] = hasSubs_.try_emplace(node, false);
    if (fresh) it->second = VKnet::HasSubs(node, model_);
    return it->second;
  }

  const std::vector<NodeId>& Supers(NodeId node) {
    auto [it, fresh] = supers_.try_emplace(node);
    if (fresh) VKnet::GetAllSupers(it->second, node, model_);
    return it->second;
  }

  // The combination of an A-link followed by a B-link (0: none); answers
  // are remembered in the model's transit cache, failures included.
  NodeId Comb(NodeId a, NodeId b) {
    if (transit_ == nullptr || a == 0 || b == 0) return 0;
    NodeId result = 0;
    if (VKtransit::Recall(result, a, b, *transit_)) return result;
    VKtransit::FindForClasses(result, a, b, *transit_);
    VKtransit::Remember(result, a, b, *transit_);
    return result;
  }

  // A relation nearer the start node extended by a further one: in a heads
  // search the nearer link comes first in the chain, in a tails search the
  // further one does.
  NodeId Join(NodeId nearer, NodeId further) { return heads_ ? Comb(nearer, further) : Comb(further, nearer); }

  bool InheritFor(const RelationRecord& r) const {
    return heads_ ? q_.inherit : q_.inherit && (r.flags & kInheritedNormal) != 0;
  }

  // Walker step 2: links that are not candidates at all.
  bool Candidate(const RelationRecord& r) {
    if (q_.sanction) {
      if (!(r.flags & kSanctioning)) return false;
      return q_.qualifier == kAnySanction || r.qualifier == q_.qualifier;
    }
    if (r.flags & kSanctioning) return false;
    return !q_.qualifierGiven || Le(r.qualifier, q_.qualifier);
  }

  // Links that the transitive expansion starts from.
  bool Remember(const RelationRecord& r) {
    if (rule == Rule::kSearchLinks && q_.linkClass != 0) {
      if (Le(r.linkClass, q_.linkClass)) return true;
      NodeId through = 0;
      return transit_ != nullptr && VKtransit::FindTransit(through, q_.linkClass, r.linkClass, *transit_);
    }
    uint32_t own = FlagsOf(r.linkClass), inverse = FlagsOf(InverseOf(r.linkClass));
    return heads_ ? (own & kTransitsFrom) || (inverse & kTransitsInto)
                  : (own & kTransitsInto) || (inverse & kTransitsFrom);
  }

  // The node's own view: outgoing links (incoming in a tails search) after
  // the leading isSubclassOf links, then with the inverse flag the other
  // list's links of inverse classes, reversed.
  void ViewOf(NodeId node, std::vector<RelationRecord>& out) {
    RelationRecord r;
    LinkCursor cursor = VKnet::NewCursor(r, node, model_, options_);
    while (heads_ ? VKnet::NextOut(r, cursor) : VKnet::NextIn(r, cursor)) {
      if (!Candidate(r)) continue;
      if (q_.collectPaths) r.path.assign(1, StepOf(r));
      out.push_back(r);
    }
  }

  // The direct supers (subs in a tails search) of a node, with the
  // isSubclassOf links to them when paths are collected.
  void Direct(NodeId node, std::vector<std::pair<NodeId, LinkId>>& out) {
    out.clear();
    if (!q_.collectPaths) {
      scratchNodes_.clear();
      if (heads_) {
        VKrelation::GetSupers(scratchNodes_, node, model_);
      } else {
        VKrelation::GetSubs(scratchNodes_, node, model_);
      }
      for (NodeId n : scratchNodes_) out.emplace_back(n, 0);
      return;
    }
    RelationRecord r;
    LinkCursor cursor = VKnet::NewCursor(r, node, model_, 0);
    while ((heads_ ? VKnet::NextOut(r, cursor) : VKnet::NextIn(r, cursor)) && r.linkClass == isa_) {
      out.emplace_back(heads_ ? r.head : r.tail, r.link);
    }
  }

  // A heads search inherits from the node's supers (a value node: from its
  // class and the class's supers), a tails search from the node's subs;
  // breadth first, nearer ones first, each once (lattices of diamonds cost
  // one visit per class).
  void Uppers(NodeId node, bool value, std::vector<Upper>& list) {
    list.clear();
    std::unordered_set<NodeId> seen{node};
    std::vector<std::pair<NodeId, LinkId>> direct;
    auto expand = [&](NodeId from, int32_t index) {
      Direct(from, direct);
      for (auto [n, link] : direct) {
        if (seen.insert(n).second) list.push_back({n, index, link});
      }
    };
    if (value) {
      NodeId c = VKnode::Class(model_, node);
      if (c == 0 || c == node) return;
      seen.insert(c);
      list.push_back({c, -1, 0});
    } else {
      expand(node, -1);
    }
    for (size_t i = 0; i < list.size(); ++i) expand(list[i].node, static_cast<int32_t>(i));
  }

  // The links of an upper that the nodes below (above) it inherit: heads
  // search, those with 0x10000; tails search, all; sanction search, every
  // sanctioning one. Kept for the search: many nodes share their classes.
  const std::vector<RelationRecord>& UpperLinks(NodeId upper) {
    auto [it, fresh] = upperLinks_.try_emplace(upper);
    if (fresh) {
      std::vector<RelationRecord> view;
      ViewOf(upper, view);
      for (RelationRecord& r : view) {
        if (q_.sanction || !heads_ || (r.flags & kInheritedNormal)) it->second.push_back(std::move(r));
      }
    }
    return it->second;
  }

  void InheritedOf(NodeId node, std::vector<RelationRecord>& out) {
    bool value = heads_ && (FlagsOf(node) & kValue);
    std::vector<Upper> uppers;
    Uppers(node, value, uppers);
    std::vector<LinkId> chain;
    for (size_t u = 0; u < uppers.size(); ++u) {
      const std::vector<RelationRecord>& links = UpperLinks(uppers[u].node);
      if (links.empty()) continue;
      if (q_.collectPaths) {
        // The isSubclassOf links between the node and the upper: from the
        // node up in a heads search, from the upper (a sub) up in a tails
        // search.
        chain.clear();
        for (int32_t i = static_cast<int32_t>(u); i >= 0; i = uppers[i].parent) {
          if (uppers[i].link != 0) chain.push_back(uppers[i].link);
        }
        if (heads_) std::reverse(chain.begin(), chain.end());
      }
      for (const RelationRecord& r : links) {
        if (value && r.qualifier == fact_) continue;
        RelationRecord x = r;
        if (heads_) {
          x.tail = node;
        } else {
          x.head = node;
        }
        if (q_.collectPaths) {
          x.path.clear();
          if (heads_) x.path = chain;
          x.path.insert(x.path.end(), r.path.begin(), r.path.end());
          if (!heads_) x.path.insert(x.path.end(), chain.begin(), chain.end());
        }
        out.push_back(std::move(x));
      }
    }
  }

  // Walker steps 1 to 3 from a node: its own view, then what it inherits.
  void Gather(NodeId node, bool inherit, std::vector<RelationRecord>& out) {
    ViewOf(node, out);
    if (inherit) InheritedOf(node, out);
  }

  // The same, kept in the search's store for the general expansion.
  std::vector<RelationRecord> Links(NodeId node, bool inherit) {
    if (const RelationList* known = CRstore::Find(store_, node, inherit)) return known->items;
    std::vector<RelationRecord> links;
    Gather(node, inherit, links);
    CRstore::Add(store_, node, inherit).items = links;
    return links;
  }

  // The isSubclassOf links from a node up to one of its supers (breadth
  // first: a shortest chain).
  void IsaChain(NodeId from, NodeId to, std::vector<LinkId>& out) {
    if (from == to) return;
    struct Step {
      NodeId node;
      int32_t parent;
      LinkId link;
    };
    std::vector<Step> steps{{from, -1, 0}};
    std::unordered_set<NodeId> seen{from};
    for (size_t i = 0; i < steps.size(); ++i) {
      RelationRecord r;
      LinkCursor cursor = VKnet::NewCursor(r, steps[i].node, model_, 0);
      while (VKnet::NextOut(r, cursor) && r.linkClass == isa_) {
        if (!seen.insert(r.head).second) continue;
        steps.push_back({r.head, static_cast<int32_t>(i), r.link});
        if (r.head != to) continue;
        std::vector<LinkId> chain;
        for (int32_t s = static_cast<int32_t>(steps.size()) - 1; steps[s].parent >= 0; s = steps[s].parent) {
          chain.push_back(steps[s].link);
        }
        out.insert(out.end(), chain.rbegin(), chain.rend());
        return;
      }
    }
  }

  // ---------------------------------------------------------- acceptance

  void ResetStart(NodeId start) {
    start_ = start;
    stopped_ = false;
    acc_.clear();
    live_.clear();
    byFar_.clear();
    bySuper_.clear();
    superIndex_ = false;
    classesSeen_.clear();
    queue_.clear();
    visitedTop_.clear();
    regions_.clear();
    nonUniform_.clear();
    states_.clear();
    lookup_.clear();
  }

  void IndexSupers(uint32_t index) {
    for (NodeId s : Supers(Far(acc_[index]))) bySuper_[s].push_back(index);
  }

  // Accepted relations whose far end is the node or (with subs) one of its
  // subs.
  template <typename Visit>
  void AtOrBelow(NodeId node, Visit visit) {
    if (auto it = byFar_.find(node); it != byFar_.end()) {
      for (uint32_t i : it->second) {
        if (live_[i]) visit(i);
      }
    }
    if (!HasSubs(node)) return;
    if (!superIndex_) {
      superIndex_ = true;
      for (uint32_t i = 0; i < acc_.size(); ++i) IndexSupers(i);
    }
    if (auto it = bySuper_.find(node); it != bySuper_.end()) {
      for (uint32_t i : it->second) {
        if (live_[i]) visit(i);
      }
    }
  }

  // Accepted relations whose far end is the node or one of its supers.
  template <typename Visit>
  void AtOrAbove(NodeId node, Visit visit) {
    auto at = [&](NodeId n) {
      if (auto it = byFar_.find(n); it != byFar_.end()) {
        for (uint32_t i : it->second) {
          if (live_[i]) visit(i);
        }
      }
    };
    at(node);
    for (NodeId s : Supers(node)) at(s);
  }

  bool Exact(const RelationRecord& a, const RelationRecord& b) const {
    return a.linkClass == b.linkClass && a.tail == b.tail && a.head == b.head;
  }

  // The acceptance rules of the heads walker.
  bool AcceptHeads(const RelationRecord& r) {
    bool dominated = false;
    // An accepted relation as specific as R or more.
    AtOrBelow(r.head, [&](uint32_t i) {
      const RelationRecord& a = acc_[i];
      if (!dominated && Le(a.linkClass, r.linkClass) && Le(a.tail, r.tail)) dominated = true;
    });
    if (dominated) return false;
    // Default inheritance: the first relation of a class wins.
    if ((r.flags & kInheritedDefault) && classesSeen_.count(r.linkClass) != 0) return false;
    if (q_.inherit) {
      // Accepted relations with R's qualifier that are more general go.
      AtOrAbove(r.head, [&](uint32_t i) {
        const RelationRecord& a = acc_[i];
        if (a.qualifier == r.qualifier && Le(r.linkClass, a.linkClass) && Le(r.tail, a.tail)) live_[i] = false;
      });
    }
    return true;
  }

  // The acceptance rules of the tails walker.
  bool AcceptTails(const RelationRecord& r) {
    bool dominated = false;
    if (r.flags & kInheritedNormal) {
      // An accepted inherited relation as general as R or more, or an
      // equal one.
      AtOrAbove(r.tail, [&](uint32_t i) {
        const RelationRecord& a = acc_[i];
        if (dominated) return;
        if (a.flags & kInheritedNormal) {
          dominated = Le(r.linkClass, a.linkClass) && Le(r.head, a.head);
        } else {
          dominated = Exact(a, r);
        }
      });
    } else {
      AtOrBelow(r.tail, [&](uint32_t i) {
        if (!dominated && Exact(acc_[i], r)) dominated = true;
      });
    }
    if (dominated) return false;
    // Accepted relations with R's qualifier that are more specific go.
    AtOrBelow(r.tail, [&](uint32_t i) {
      const RelationRecord& a = acc_[i];
      if (a.qualifier == r.qualifier && Le(a.linkClass, r.linkClass) && Le(a.head, r.head)) live_[i] = false;
    });
    return true;
  }

  void Append(RelationRecord&& r) {
    uint32_t index = static_cast<uint32_t>(acc_.size());
    classesSeen_.insert(r.linkClass);
    byFar_[Far(r)].push_back(index);
    acc_.push_back(std::move(r));
    live_.push_back(true);
    if (superIndex_) IndexSupers(index);
    if (stopAtFirst && (stopLink == 0 || acc_.back().link == stopLink)) stopped_ = true;
  }

  // Walker step 5: class, target, condition, acceptance.
  void TestAndAccept(RelationRecord r) {
    if (q_.linkClass != 0) {
      bool fits = q_.sanction ? Le(q_.linkClass, r.linkClass) : Le(r.linkClass, q_.linkClass);
      if (!fits) return;
    }
    if (q_.target.kind == NodeSet::kOne) {
      NodeId n = q_.target.node;
      if (heads_) {
        NodeId head = r.head;
        if (!(q_.sanction ? Le(n, head) : Le(head, n))) return;
        if (head != n) {
          if (q_.collectPaths && !q_.sanction) IsaChain(head, n, r.path);
          r.head = n;
        }
      } else {
        if (!Le(n, r.tail)) return;
        if (q_.collectPaths) IsaChain(n, r.tail, r.path);
      }
    } else if (q_.target.kind == NodeSet::kGraph) {
      if (VKgraph::FindVertex(q_.target.graph, GraphPair{model_, Far(r)}) == nullptr) return;
    }
    if (q_.condition.mask != 0 && !Holds(q_.condition, Far(r), model_)) return;
    if (!(heads_ ? AcceptHeads(r) : AcceptTails(r))) return;
    Append(std::move(r));
  }

  // ------------------------------------------------ transitive expansion

  // A relation from the start node combined with what its far end reaches:
  // M of class mClass ends at mFar, its last link qualified mQualifier.
  void Offer(const RelationRecord& item, NodeId mClass, NodeId mFar, NodeId mQualifier, int32_t depth,
             const std::vector<LinkId>* mPath) {
    NodeId c = Join(item.linkClass, mClass);
    if (c == 0) return;
    RelationRecord r;
    r.link = item.link;
    r.linkClass = c;
    r.qualifier = q_.qualifierGiven ? q_.qualifier : mQualifier;
    r.flags = VKbasic::CombineLinkFlags(FlagsOf(r.qualifier), FlagsOf(c));
    if (heads_) {
      r.tail = item.tail;
      r.head = mFar;
    } else {
      r.head = item.head;
      r.tail = mFar;
    }
    if (VKshortterm::IsShortTerm(r.tail) || VKshortterm::IsShortTerm(r.head)) r.flags |= kShortTerm;
    r.depth = depth;
    if (q_.collectPaths) {
      r.path = item.path.empty() ? std::vector<LinkId>{StepOf(item)} : item.path;
      if (mPath != nullptr) r.path.insert(r.path.end(), mPath->begin(), mPath->end());
    }
    // Every combination is extended in its own right, whether or not it
    // answers the question: it may lead to one that does.
    if (q_.transitive && depth < limit && mFar != start_ &&
        visitedTop_.count(Key{c, mFar, InheritFor(r)}) == 0) {
      queue_.push_back(r);
    }
    TestAndAccept(std::move(r));
  }

  void Expand() {
    for (size_t i = 0; i < queue_.size() && !stopped_; ++i) {
      RelationRecord item = queue_[i];
      if (item.depth >= limit) continue;
      NodeId far = Far(item);
      if (far == start_) continue;
      Key key{item.linkClass, far, InheritFor(item)};
      if (!visitedTop_.insert(key).second) continue;
      if (uniformWalk && nonUniform_.count(key.linkClass) == 0 && Join(key.linkClass, key.linkClass) == key.linkClass &&
          ExpandUniform(item, key)) {
        continue;
      }
      if (!stopped_) ExpandGeneral(item, key);
    }
  }

  // -- one class that transits itself: breadth first over (node, inherit)

  struct State {
    NodeId node;
    bool inherit;
    int32_t depth;   // of the relation that reached the node
    int32_t parent;  // state it was reached from; -1: a root
    uint32_t root;   // the relation the walk started from (roots_)
    std::vector<LinkId> path;  // the links from the parent (paths only)
  };
  struct Region {
    std::unordered_map<uint64_t, uint32_t> visited;  // (node, inherit) -> state
    std::unordered_set<NodeId> reached;              // far ends offered
    std::vector<State> states;
  };

  // False when a link of another class that transits with C was met: the
  // class is then expanded the general way (what was offered stands: every
  // chain of C-links is a C-relation).
  bool ExpandUniform(const RelationRecord& item, const Key& key) {
    const NodeId c = key.linkClass;
    Region& region = regions_[c];
    if (!region.visited.emplace(NodeKey(key.node, key.inherit), static_cast<uint32_t>(region.states.size())).second) {
      return true;  // walked already from another relation of the class
    }
    uint32_t root = static_cast<uint32_t>(roots_.size());
    roots_.push_back(item);
    std::vector<Key> marked;
    region.states.push_back({key.node, key.inherit, item.depth, -1, root, {}});
    std::vector<RelationRecord> links;
    std::vector<LinkId> path;
    for (size_t s = region.states.size() - 1; s < region.states.size(); ++s) {
      const NodeId node = region.states[s].node;
      const int32_t depth = region.states[s].depth;
      if (depth >= limit || node == start_) continue;
      links.clear();
      Gather(node, region.states[s].inherit, links);
      for (const RelationRecord& l : links) {
        if (l.linkClass != c) {
          if (Join(c, l.linkClass) == 0) continue;
          nonUniform_.insert(c);
          for (const Key& k : marked) visitedTop_.erase(k);
          return false;
        }
        const NodeId far = Far(l);
        const bool inherit = InheritFor(l);
        if (region.visited.emplace(NodeKey(far, inherit), static_cast<uint32_t>(region.states.size())).second) {
          State next{far, inherit, depth + 1, static_cast<int32_t>(s), region.states[s].root, {}};
          if (q_.collectPaths) next.path = l.path;
          region.states.push_back(std::move(next));
          if (visitedTop_.insert(Key{c, far, inherit}).second) marked.push_back(Key{c, far, inherit});
        }
        if (!region.reached.insert(far).second) continue;
        const RelationRecord& from = roots_[region.states[s].root];
        const std::vector<LinkId>* steps = nullptr;
        if (q_.collectPaths) {
          path.clear();
          for (int32_t t = static_cast<int32_t>(s); region.states[t].parent >= 0; t = region.states[t].parent) {
            path.insert(path.begin(), region.states[t].path.begin(), region.states[t].path.end());
          }
          path.insert(path.end(), l.path.begin(), l.path.end());
          steps = &path;
        }
        Offer(from, c, far, l.qualifier, depth + 1, steps);
        if (stopped_) return true;
      }
    }
    return true;
  }

  // -- any classes: the relations that start at a node, per Key, as a
  // least fixed point (each with its shortest chain).

  struct Elem {
    NodeId linkClass;
    NodeId far;
    NodeId qualifier;  // of the chain's last link
    int32_t rel;       // links after the first
    int32_t edge;      // the first link (an edge of its state)
    int32_t fromState; // the rest: an element of the edge's state (-1: none)
    int32_t fromElem;
  };
  struct Edge {
    RelationRecord link;
    int32_t to;  // the state of its far end
  };
  struct SubState {
    Key key;
    std::vector<Edge> edges;
    std::vector<Elem> elems;
    std::unordered_map<uint64_t, int32_t> index;  // (class, far end) -> element
    std::vector<std::pair<int32_t, int32_t>> dependents;  // (state, edge) leading here
    bool final = false;
  };
  using Buckets = std::vector<std::vector<std::pair<int32_t, int32_t>>>;

  int32_t StateOf(const Key& key, std::vector<int32_t>& fresh) {
    auto [it, isNew] = lookup_.emplace(key, static_cast<int32_t>(states_.size()));
    if (isNew) {
      states_.push_back(SubState{key, {}, {}, {}, {}, false});
      fresh.push_back(it->second);
    }
    return it->second;
  }

  void AddElem(int32_t s, const Elem& e, Buckets& buckets) {
    uint64_t k = (static_cast<uint64_t>(e.linkClass) << 32) | e.far;
    auto [it, isNew] = states_[s].index.emplace(k, static_cast<int32_t>(states_[s].elems.size()));
    if (isNew) {
      states_[s].elems.push_back(e);
    } else {
      Elem& old = states_[s].elems[it->second];
      if (old.rel <= e.rel) return;
      old = e;
    }
    buckets[e.rel].emplace_back(s, it->second);
  }

  void Derive(int32_t s, int32_t edge, int32_t from, int32_t elem, Buckets& buckets) {
    const Elem m = states_[from].elems[elem];
    if (m.rel + 1 >= limit) return;
    NodeId c = Join(states_[s].edges[edge].link.linkClass, m.linkClass);
    if (c == 0) return;
    AddElem(s, Elem{c, m.far, m.qualifier, m.rel + 1, edge, from, elem}, buckets);
  }

  int32_t Compute(const Key& key) {
    if (auto it = lookup_.find(key); it != lookup_.end()) return it->second;  // final
    std::vector<int32_t> fresh;
    const int32_t root = StateOf(key, fresh);
    // Every state reachable from the key, with its links.
    for (size_t f = 0; f < fresh.size(); ++f) {
      const int32_t s = fresh[f];
      const Key k = states_[s].key;
      if (k.node == start_) continue;  // the start node is not extended
      for (RelationRecord& l : Links(k.node, k.inherit)) {
        if (Join(k.linkClass, l.linkClass) == 0) continue;
        const int32_t to = StateOf(Key{l.linkClass, Far(l), InheritFor(l)}, fresh);
        states_[s].edges.push_back(Edge{std::move(l), to});
        states_[to].dependents.emplace_back(s, static_cast<int32_t>(states_[s].edges.size()) - 1);
      }
    }
    // Shortest chains first: elements are propagated in order of depth.
    Buckets buckets(static_cast<size_t>(std::max(limit, 1)));
    for (int32_t s : fresh) {
      for (size_t e = 0; e < states_[s].edges.size(); ++e) {
        const RelationRecord& l = states_[s].edges[e].link;
        AddElem(s, Elem{l.linkClass, Far(l), l.qualifier, 0, static_cast<int32_t>(e), -1, -1}, buckets);
      }
    }
    for (int32_t s : fresh) {
      for (size_t e = 0; e < states_[s].edges.size(); ++e) {
        const int32_t to = states_[s].edges[e].to;
        if (!states_[to].final) continue;
        for (size_t j = 0; j < states_[to].elems.size(); ++j) {
          Derive(s, static_cast<int32_t>(e), to, static_cast<int32_t>(j), buckets);
        }
      }
    }
    for (size_t d = 0; d < buckets.size(); ++d) {
      for (size_t i = 0; i < buckets[d].size(); ++i) {
        auto [s, j] = buckets[d][i];
        if (states_[s].elems[j].rel != static_cast<int32_t>(d)) continue;  // improved since
        for (size_t k = 0; k < states_[s].dependents.size(); ++k) {
          auto [dependent, edge] = states_[s].dependents[k];
          if (!states_[dependent].final) Derive(dependent, edge, s, j, buckets);
        }
      }
    }
    for (int32_t s : fresh) states_[s].final = true;
    return root;
  }

  void PathOf(int32_t s, int32_t j, std::vector<LinkId>& path) {
    path.clear();
    while (s >= 0) {
      const Elem& e = states_[s].elems[j];
      const RelationRecord& l = states_[s].edges[e.edge].link;
      if (l.path.empty()) {
        path.push_back(StepOf(l));
      } else {
        path.insert(path.end(), l.path.begin(), l.path.end());
      }
      int32_t next = e.fromState;
      j = e.fromElem;
      s = next;
    }
  }

  void ExpandGeneral(const RelationRecord& item, const Key& key) {
    const int32_t s = Compute(key);
    std::vector<LinkId> path;
    for (size_t j = 0; j < states_[s].elems.size() && !stopped_; ++j) {
      const Elem e = states_[s].elems[j];
      const int32_t depth = item.depth + 1 + e.rel;
      if (depth > limit) continue;
      if (q_.collectPaths) PathOf(s, static_cast<int32_t>(j), path);
      Offer(item, e.linkClass, e.far, e.qualifier, depth, q_.collectPaths ? &path : nullptr);
    }
  }

  // --------------------------------------------------------------- state

  const LinkQuery& q_;
  const bool heads_;
  const Handle model_;
  NodeId isa_ = 0, fact_ = 0;
  TransitCache* transit_ = nullptr;
  int options_ = 0;

  // Per search.
  CRstoreRec store_;
  std::unordered_map<NodeId, uint32_t> flags_;
  std::unordered_map<NodeId, NodeId> inverse_;
  std::unordered_map<NodeId, std::vector<NodeId>> supers_;
  std::unordered_map<NodeId, bool> hasSubs_;
  std::unordered_map<NodeId, std::vector<RelationRecord>> upperLinks_;
  std::vector<NodeId> scratchNodes_;

  // Per start node.
  NodeId start_ = 0;
  bool stopped_ = false;
  std::vector<RelationRecord> acc_;
  std::vector<bool> live_;
  std::unordered_map<NodeId, std::vector<uint32_t>> byFar_;
  std::unordered_map<NodeId, std::vector<uint32_t>> bySuper_;  // super -> accepted below it
  bool superIndex_ = false;
  std::unordered_set<NodeId> classesSeen_;
  std::vector<RelationRecord> queue_;
  std::unordered_set<Key, KeyHash> visitedTop_;
  std::unordered_map<NodeId, Region> regions_;
  std::unordered_set<NodeId> nonUniform_;
  std::vector<RelationRecord> roots_;
  std::vector<SubState> states_;
  std::unordered_map<Key, int32_t, KeyHash> lookup_;
};

// Appends a node unless the list holds it already (a set once it grows).
class Present {
 public:
  explicit Present(std::vector<NodeId>* list) : list_(list) {
    if (list_ != nullptr) set_.insert(list_->begin(), list_->end());
  }
  void Add(NodeId n) {
    if (list_ != nullptr && set_.insert(n).second) list_->push_back(n);
  }

 private:
  std::vector<NodeId>* list_;
  std::unordered_set<NodeId> set_;
};

}  // namespace

void Init() { limit = kDefaultLimit; }
void SetLimit(int32_t value) { limit = std::max<int32_t>(1, value); }
int32_t Limit() { return limit; }
void SetUniformWalk(bool on) { uniformWalk = on; }

LinkQuery MakeQuery(Direction direction, const Condition& condition, const NodeSet& target, NodeId qualifier,
                    NodeId linkClass, const NodeSet& start, Handle model) {
  const VKbasic::Options& options = VKbasic::CurrentOptions();
  LinkQuery q;
  q.model = model;
  q.start = start;
  q.target = target;
  q.condition = condition;
  q.linkClass = linkClass;
  q.qualifier = qualifier;
  if (qualifier == 0) {
    q.inverse = true;
    q.inherit = options.inheritance;
  } else if (qualifier == kAnySanction) {
    q.inverse = true;
    q.sanction = true;
    q.inherit = options.inheritance;
  } else {
    uint32_t f = VKnode::Flags(model, qualifier);
    q.inverse = (f & kInverse) != 0;
    q.sanction = (f & kSanctioning) != 0;
    uint32_t inheriting = direction == kHeads ? (kSanctioning | kInheritedNormal) : kInheritedNormal;
    q.inherit = options.inheritance && (f & inheriting) != 0;
  }
  if (linkClass != 0) q.inverse = q.inverse && (VKnode::Flags(model, linkClass) & kInverse) != 0;
  q.transitive = options.transitivity && !q.sanction;
  q.qualifierGiven = qualifier != 0;
  return q;
}

bool Run(const LinkQuery& query, Direction direction, std::vector<NodeId>* nodes, RelationList* relations,
         bool pathForm) {
  const ErrorState saved = Basics::State();
  if (VKmodel::Get(query.model) != nullptr) {
    Engine engine(query, direction);
    Present present(nodes);
    std::unordered_set<LinkId> pathLinks;
    auto collect = [&](const RelationRecord& r) {
      present.Add(engine.Far(r));
      if (relations == nullptr) return;
      if (pathForm && query.collectPaths) {
        std::vector<LinkId> own;
        const std::vector<LinkId>& steps = r.path.empty() ? (own = {StepOf(r)}) : r.path;
        for (LinkId step : steps) {
          LinkId link = step & ~kInvertedStep;
          if (!pathLinks.insert(link).second) continue;
          RelationRecord one;
          if (CRstore::ReadRelation(one, (step & kInvertedStep) != 0, link, query.model)) {
            VKrelation::AddCopy(*relations, one);
          }
        }
        return;
      }
      RelationRecord copy = r;
      for (LinkId& step : copy.path) step &= ~kInvertedStep;
      VKrelation::AddCopy(*relations, copy);
    };
    auto one = [&](NodeId start) {
      engine.Walk(start);
      engine.ForEachAccepted(collect);
    };
    if (query.start.kind == NodeSet::kOne) {
      one(query.start.node);
    } else if (query.start.kind == NodeSet::kGraph) {
      for (GraphVertex* v = VKgraph::FirstVertex(query.start.graph); v != nullptr; v = VKgraph::NextVertex(v)) {
        if (v->pair.model == query.model) one(v->pair.node);
      }
    }
  }
  Basics::State() = saved;
  if (relations != nullptr) return !relations->items.empty();
  return nodes != nullptr && !nodes->empty();
}

bool SearchLinks(NodeId head, NodeId qualifier, NodeId linkClass, NodeId tail, LinkId link, Handle model) {
  const ErrorState saved = Basics::State();
  bool found = false;
  if (VKmodel::Get(model) != nullptr) {
    LinkQuery q = MakeQuery(kHeads, Condition(), NodeSet::One(head), qualifier, linkClass, NodeSet::One(tail), model);
    uint32_t f = qualifier == kAnySanction ? kSanctioning : qualifier != 0 ? VKnode::Flags(model, qualifier) : 0;
    q.inherit = qualifier == 0 || (f & (kSanctioning | kInheritedNormal)) != 0;
    q.transitive = VKbasic::CurrentOptions().transitivity;
    Engine engine(q, kHeads);
    engine.rule = Rule::kSearchLinks;
    engine.stopAtFirst = true;
    engine.stopLink = link;
    engine.Walk(tail);
    found = engine.Stopped();
  }
  Basics::State() = saved;
  return found;
}

bool Holds(const Condition& condition, NodeId node, Handle model) {
  const uint16_t mask = condition.mask;
  if (mask == 0) return true;
  const NodeId v = condition.value;
  NodeId x = (mask & 0x400) ? VKnode::FirstBase(model, node) : node;
  if ((mask & 0x1) && x == v) return true;
  if ((mask & 0x2) && VKnet::IsDirectSuper(v, x, model)) return true;
  if ((mask & 0x4) && VKnet::IsDirectSuper(x, v, model)) return true;
  if ((mask & 0x8) && VKnet::IsSubclassOf(v, x, model)) return true;
  if ((mask & 0x10) && VKnet::IsSubclassOf(x, v, model)) return true;
  if (mask & 0x3E0) {
    const int vx = VKnode::CompareBases(model, v, x);
    if ((mask & 0x20) && vx == 0) return true;
    if ((mask & 0x40) && (vx == 1 || VKtransit::IsGeneralisation(x, v, model))) return true;
    if ((mask & 0x80) && (vx == 2 || VKtransit::IsGeneralisation(v, x, model))) return true;
    if ((mask & 0x100) && (vx == 0 || vx == 1 || VKtransit::IsGeneralisation(x, v, model))) return true;
    if ((mask & 0x200) && (vx == 0 || vx == 2 || VKtransit::IsGeneralisation(v, x, model))) return true;
  }
  return false;
}

}  // namespace VKsearch
