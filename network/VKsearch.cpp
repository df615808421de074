#include "network/VKsearch.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "foundation/Basics.h"
#include "modelstore/VKcache.h"
#include "modelstore/VKshortterm.h"
#include "network/CRstore.h"
#include "network/FlatMap.h"
#include "network/LinkViews.h"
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

// Module state for the process: set by Init, SetLimit and SetUniformWalk.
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

// Node positions stay below 0x80000000 (files below 0x40000000, short-term
// records just above), so a node and a flag fit in 32 bits, a class, a node
// and a flag in 64.
uint64_t NodeKey(NodeId node, bool inherit) { return (static_cast<uint64_t>(node) << 1) | (inherit ? 1u : 0u); }
uint64_t Pack(const Key& k) { return (static_cast<uint64_t>(k.linkClass) << 32) | NodeKey(k.node, k.inherit); }

constexpr uint32_t kEnd = 0xFFFFFFFFu;  // end of a chain of indexes
constexpr NodeId kNoNode = 0xFFFFFFFFu;  // no node sits there (positions stay below 0x80000000)

// A copy of a relation into a free slot of a list (its path empty, see
// WalkList::clear): a relation without a path is copied word by word, as
// the copy of its empty path is a call.
inline void CopyRelation(RelationRecord& to, const RelationRecord& from) {
  static_assert(sizeof(RelationRecord) == 6 * sizeof(uint32_t) + sizeof(std::vector<LinkId>) + 2 * sizeof(uint32_t),
                "CopyRelation copies every field of RelationRecord");
  if (!from.path.empty() || !to.path.empty()) {
    to = from;
    return;
  }
  to.link = from.link;
  to.flags = from.flags;
  to.linkClass = from.linkClass;
  to.qualifier = from.qualifier;
  to.tail = from.tail;
  to.head = from.head;
  to.depth = from.depth;
  to.inverted = from.inverted;
}

// A list for the per-start-node stores of the walk (the states of the
// uniform walk, the accepted relations and their chains, the work lists):
// appending is inlined where the walk appends (the library's append is a
// call per element there), growing is not, and clearing keeps the elements'
// memory for the next start node. Relations' paths are released on
// clearing, so a search with paths keeps no more than the records.
template <typename T>
class WalkList {
 public:
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // paths false: no element holds a path, there is none to release.
  void clear(bool paths = true) {
    if constexpr (std::is_same_v<T, RelationRecord>) {
      for (size_t i = 0; i < size_ && paths; ++i) {
        if (items_[i].path.capacity() != 0) std::vector<LinkId>().swap(items_[i].path);
      }
    }
    size_ = 0;
  }
  T& operator[](size_t i) { return items_[i]; }
  const T& operator[](size_t i) const { return items_[i]; }
  T& back() { return items_[size_ - 1]; }
  // The element must not be one of this list's (growing moves them).
  template <typename U>
  [[gnu::always_inline]] void push_back(U&& item) {
    if (size_ == capacity_) [[unlikely]] Grow();
    if constexpr (std::is_same_v<T, RelationRecord> && std::is_lvalue_reference_v<U>) {
      CopyRelation(items_[size_++], item);
    } else {
      items_[size_++] = std::forward<U>(item);
    }
  }

 private:
  [[gnu::noinline]] void Grow() {
    items_.resize(items_.empty() ? 16 : 2 * items_.size());
    capacity_ = items_.size();
  }

  std::vector<T> items_;  // the first size_ in use
  size_t size_ = 0;
  size_t capacity_ = 0;  // items_.size(), kept: the vector's size is a division
};

// Lists kept per node for one search: emptied at its start, their memory
// kept for the next (a search asks for a few; allocating each anew cost
// more than reading them).
template <typename T>
class ListsByNode {
 public:
  void Clear() {
    index_.Clear();
    used_ = 0;
  }
  size_t Size() const { return used_; }  // lists in use
  // The node's list, empty when new (second: it is new). The reference
  // stays valid until the next Clear.
  std::pair<std::vector<T>&, bool> Get(NodeId node) {
    auto [at, fresh] = index_.Insert(node, static_cast<uint32_t>(used_));
    if (!fresh) return {lists_[*at], false};
    if (used_ == lists_.size()) lists_.emplace_back();
    std::vector<T>& list = lists_[used_++];
    list.clear();
    return {list, true};
  }

 private:
  FlatMap<uint32_t> index_;  // node -> its list in lists_
  std::deque<std::vector<T>> lists_;  // the first used_ in use; a deque keeps them in place as it grows
  size_t used_ = 0;
};

// One search: the query's reading of the network, the per-search stores,
// and the walker's state for the current start node. Engines are reused
// from search to search (see Lease), so the stores keep their memory and a
// search allocates only where it outgrows the ones before it.
class Engine {
 public:
  // Starts a search on the query's model, open (its record, as the caller
  // found it).
  void Begin(const LinkQuery& query, Direction direction, ModelRecord& record) {
    q_ = query;
    heads_ = direction == kHeads;
    model_ = query.model;
    record_ = &record;
    isa_ = record.system.nodes[VKbasic::kIsSubclassOf];
    fact_ = record.system.nodes[VKbasic::kFact];
    transit_ = record.transit.get();
    views_ = transit_ != nullptr ? transit_->views.get() : nullptr;
    lastComb_[0] = lastComb_[1] = lastComb_[2] = 0;
    // No pair asked yet: no node is placed at the top of the positions.
    lastFlags_[0] = lastFlags_[1] = kNoNode;
    lastFlags_[2] = 0;
    rememberClass_ = kNoNode;
    stopLink = 0;
    stopAtFirst = false;
    if (!store_.entries.empty() || !store_.index.empty()) CRstore::Clear(store_);
    KeepUppersOrClear();
    // The general walk's functions: the transits may differ from the last
    // search's.
    if (!fns_.empty()) {
      fns_.clear();
      fnValues_.clear();
      fnIndex_.clear();
      stepIndex_.Clear();
      stepList_.clear();
    }
    startFns_.Clear();
  }

  FlatMap<uint8_t> present;  // the driver's far ends
  FlatMap<uint8_t> pathLinks;  // the driver's links of the paths found

  // SearchLinks: ends the search at the first accepted relation it likes.
  LinkId stopLink = 0;
  bool stopAtFirst = false;
  bool Stopped() const { return stopped_; }

  // The walker from one start node.
  void Walk(NodeId start) {
    ResetStart(start);
    auto take = [&](RelationRecord&& r) {
      bool remember = q_.transitive && Remember(r);
      if (remember) queue_.push_back(r);
      TestAndAccept(std::move(r));
      return !stopped_;
    };
    if (!q_.inherit) {
      // The start's own view alone: each link taken as the view lists it
      // (the visit may read other nodes).
      if (!ForEachView(start, [&](const LinkStep& x) { return take(RecordOf(x)); }, nullptr, 0, q_.linkClass)) {
        return;
      }
    } else {
      std::vector<RelationRecord>& found = found_;
      found.clear();
      Gather(start, true, found);
      for (RelationRecord& r : found) {
        if (!take(std::move(r))) return;
      }
    }
    if (q_.transitive) Expand();
  }

  // The relations the walker accepted, in order; first: no relation
  // accepted before it has its far end.
  template <typename Visit>
  void ForEachAccepted(Visit visit) const {
    for (size_t i = 0; i < acc_.size(); ++i) {
      if (!live_[i]) continue;
      bool first = true;
      for (uint32_t j = nextFar_[i]; j != kEnd && first; j = nextFar_[j]) first = !live_[j];
      visit(acc_[i], first);
    }
  }

  NodeId Far(const RelationRecord& r) const { return heads_ ? r.head : r.tail; }
  // The same for a walk compiled for one direction (H: heads).
  template <bool H>
  static NodeId FarOf(const RelationRecord& r) {
    return H ? r.head : r.tail;
  }

 private:
  struct Upper {
    NodeId node;
    int32_t parent;  // index of the upper it was reached from, -1: the start
    LinkId link;     // the isSubclassOf link between them
  };

  // What is kept above the nodes (their uppers and the links these pass
  // down) is derived from the kept views alone and from the query's reading
  // of them, so it serves the next search too while the views' store has
  // forgotten nothing (its change count) and the query reads them alike:
  // searches from the instances of a class ask for the same uppers again
  // and again. A search that meets a short-term node, or a node whose views
  // are not kept, keeps nothing for the next one; so many lists are not
  // kept either.
  struct UpperKey {
    const LinkViewStore* store = nullptr;
    uint64_t changes = 0;
    NodeId qualifier = 0;
    bool heads = false, sanction = false, inverse = false, qualifierGiven = false, collectPaths = false;
    friend bool operator==(const UpperKey&, const UpperKey&) = default;
  };
  static constexpr size_t kKeptUpperLists = 4096;

  void KeepUppersOrClear() {
    UpperKey key;
    key.store = views_;
    key.changes = views_ != nullptr ? views_->changes : 0;
    key.qualifier = q_.qualifier;
    key.heads = heads_;
    key.sanction = q_.sanction;
    key.inverse = q_.inverse;
    key.qualifierGiven = q_.qualifierGiven;
    key.collectPaths = q_.collectPaths;
    if (!keepUppers_ || !(key == upperKey_) ||
        upperLinks_.Size() + uppers_.Size() + linksBelow_.Size() > kKeptUpperLists) {
      upperLinks_.Clear();
      uppers_.Clear();
      linksBelow_.Clear();
    }
    upperKey_ = key;
    keepUppers_ = views_ != nullptr && record_ != nullptr;
  }

  // A node read for the kept uppers: the next search may use what was
  // derived from it only when its views are kept (read, and not short-term).
  void NoteUpperRead(NodeId node, uint8_t parts) {
    if (!keepUppers_) return;
    const NodeViews* known = views_ != nullptr ? views_->index.Find(node) : nullptr;
    if (VKshortterm::IsShortTerm(node) || known == nullptr || !known->Has(parts)) keepUppers_ = false;
  }

  // ------------------------------------------------------------- reading

  uint32_t FlagsOf(NodeId node) {
    if (node == 0) return 0;
    if (node == kAnySanction) return kSanctioning;
    uint32_t flags = 0;
    NodeId classWord = 0;
    if (views_ != nullptr && record_ != nullptr) LinkViews::Info(*views_, *record_, node, flags, classWord);
    return flags;
  }

  // A link class's inverse: its class word.
  NodeId InverseOf(NodeId linkClass) {
    uint32_t flags = 0;
    NodeId classWord = 0;
    if (views_ != nullptr && record_ != nullptr) LinkViews::Info(*views_, *record_, linkClass, flags, classWord);
    return classWord;
  }

  // a is b or b is among a's supers.
  [[gnu::always_inline]] bool Le(NodeId a, NodeId b) const { return a == b || Below(a, b); }
  [[gnu::noinline]] bool Below(NodeId a, NodeId b) const {
    return a != 0 && b != 0 && VKnet::IsSubclassOf(b, a, model_);
  }

  // The node's views with the parts asked for read where they can be (a
  // part that cannot be read is left out: views.Has tells).
  void Views(NodeId node, uint8_t parts, NodeViews& views) {
    views = NodeViews();
    if (views_ != nullptr && record_ != nullptr) LinkViews::Get(*views_, *record_, node, parts, views);
  }

  // Most nodes a search meets have their subs known already: one probe of
  // the node index, inline; the rest read the leading incoming links.
  [[gnu::always_inline]] bool HasSubs(NodeId node) {
    if (views_ == nullptr || record_ == nullptr) return false;
    if (const int subs = views_->index.Subs(node); subs >= 0) return subs != 0;
    return ReadHasSubs(node);
  }
  [[gnu::noinline]] bool ReadHasSubs(NodeId node) {
    NodeViews views;
    Views(node, NodeViews::kSubs, views);
    return views.Has(NodeViews::kSubs) && views.HasSubs();
  }

  // All supers of a node: the closure the node cache keeps (computed and
  // kept there when missing).
  NodeListPtr Supers(NodeId node) {
    if (record_ != nullptr) {
      if (NodeListPtr known = VKcache::GetAllSupers(*record_->cache, node)) return known;
    }
    std::vector<NodeId> list;
    VKnet::GetAllSupers(list, node, model_);
    if (record_ != nullptr) {
      if (NodeListPtr known = VKcache::GetAllSupers(*record_->cache, node)) return known;
    }
    return std::make_shared<NodeList>(std::move(list));
  }

  // The combination of an A-link followed by a B-link (0: none); answers
  // are remembered in the model's transit cache, failures included.
  [[gnu::always_inline]] NodeId Comb(NodeId a, NodeId b) {
    if (a == lastComb_[0] && b == lastComb_[1]) return lastComb_[2];  // a walk asks the same again and again
    return CombAnew(a, b);
  }
  [[gnu::noinline]] NodeId CombAnew(NodeId a, NodeId b) {
    if (transit_ == nullptr || a == 0 || b == 0) return 0;
    NodeId result = 0;
    if (!VKtransit::Recall(result, a, b, *transit_)) {
      VKtransit::FindForClasses(result, a, b, *transit_);
      VKtransit::Remember(result, a, b, *transit_);
    }
    lastComb_[0] = a;
    lastComb_[1] = b;
    lastComb_[2] = result;
    return result;
  }

  // The flags of a relation of class c with that qualifier (the last pair
  // asked is kept: a walk asks the same again and again).
  uint32_t CombinedFlags(NodeId qualifier, NodeId c) {
    if (qualifier != lastFlags_[0] || c != lastFlags_[1]) {
      lastFlags_[0] = qualifier;
      lastFlags_[1] = c;
      lastFlags_[2] = VKbasic::CombineLinkFlags(FlagsOf(qualifier), FlagsOf(c));
    }
    return lastFlags_[2];
  }

  // A relation nearer the start node extended by a further one: in a heads
  // search the nearer link comes first in the chain, in a tails search the
  // further one does.
  NodeId Join(NodeId nearer, NodeId further) {
    return heads_ ? JoinOf<true>(nearer, further) : JoinOf<false>(nearer, further);
  }
  template <bool H>
  [[gnu::always_inline]] NodeId JoinOf(NodeId nearer, NodeId further) {
    return H ? Comb(nearer, further) : Comb(further, nearer);
  }

  bool InheritFor(const RelationRecord& r) const {
    return heads_ ? q_.inherit : q_.inherit && (r.flags & kInheritedNormal) != 0;
  }
  template <bool H>
  bool InheritForOf(const RelationRecord& r) const {
    return H ? q_.inherit : q_.inherit && (r.flags & kInheritedNormal) != 0;
  }

  // Walker step 2: links that are not candidates at all.
  bool Candidate(uint32_t flags, NodeId qualifier) const { return Candidate(FilterOf(), flags, qualifier); }

  // What step 2 reads of the query, taken into locals once per list: the
  // visits of a list call out of line, after which the compiler would load
  // the query's fields again for every link.
  struct Filter {
    bool sanction;
    bool qualifierGiven;
    NodeId qualifier;
  };
  Filter FilterOf() const { return Filter{q_.sanction, q_.qualifierGiven, q_.qualifier}; }
  // The same with the inverse flag, for the reads of a node's own view.
  struct ViewFilter {
    Filter filter;
    bool inverse;
  };
  ViewFilter ViewFilterOf() const { return ViewFilter{FilterOf(), q_.inverse}; }
  [[gnu::always_inline]] bool Candidate(const Filter& f, uint32_t flags, NodeId qualifier) const {
    if (f.sanction) {
      if (!(flags & kSanctioning)) return false;
      return f.qualifier == kAnySanction || qualifier == f.qualifier;
    }
    if (flags & kSanctioning) return false;
    return !f.qualifierGiven || Le(qualifier, f.qualifier);
  }

  struct Region;  // the uniform walk's state of one class

  // One link as the views present it.
  struct LinkStep {
    LinkId link;
    NodeId linkClass, qualifier, tail, head;
    uint32_t flags;
    bool inverted;
    const std::vector<LinkId>* path;  // nullptr: the link alone
  };

  // The node's own view: outgoing links (incoming in a tails search) after
  // the leading isSubclassOf links, then with the inverse flag the other
  // list's links of inverse classes, reversed. Visit returns false to stop.
  //
  // Cost: one probe of the node index when the node's lists are kept (the
  // common case once a model has been searched), no copy of its views;
  // with readAhead, a node whose list is still to be read has the lists of
  // the walk's next states read with it (ReadAhead). offered: the class of
  // the links (0: any) whose far ends the visit offers as found, and whose
  // subs the offer asks for: when the node's list is read now, those of its
  // far ends are read together first (kNoNode: none offered).
  template <typename Visit>
  bool ForEachView(NodeId node, Visit visit, const Region* readAhead = nullptr, size_t s = 0,
                   NodeId offered = kNoNode) {
    const ViewFilter vf = ViewFilterOf();
    return heads_ ? ForEachViewOf<true>(node, visit, vf, readAhead, s, offered)
                  : ForEachViewOf<false>(node, visit, vf, readAhead, s, offered);
  }

  // ForEachView compiled for one direction (H: heads), for the walks that
  // are compiled so; vf: the query's filter, which such a walk reads once.
  template <bool H, typename Visit>
  [[gnu::always_inline]] bool ForEachViewOf(NodeId node, Visit& visit, const ViewFilter& vf,
                                            const Region* readAhead, size_t s, NodeId offered) {
    // A heads search reads the outgoing list, a tails search the incoming
    // one, and the other only for inverse links.
    constexpr uint8_t own = H ? NodeViews::kOut : NodeViews::kIn, other = H ? NodeViews::kIn : NodeViews::kOut;
    const bool inverse = vf.inverse;
    const Filter filter = vf.filter;
    const uint8_t parts = inverse ? own | other : own;
    const NodeViews* known = views_ != nullptr ? views_->index.Find(node) : nullptr;
    if (known == nullptr || !known->Has(parts)) known = ReadViews(node, parts, known, readAhead, s, offered);
    // By index: the array may move while the visit reads other nodes.
    const uint32_t ownEnd = H ? known->OutEnd() : known->End();
    const uint32_t first = known->Has(own) ? (H ? known->Out() : known->In()) : ownEnd;
    uint32_t otherFirst = 0, otherEnd = 0;
    if (inverse) {
      otherEnd = H ? known->End() : known->OutEnd();
      otherFirst = known->Has(other) ? (H ? known->In() : known->Out()) : otherEnd;
    }
    known = nullptr;  // not valid once the visit reads other nodes
    // The far ends are met next: their slots in the index are asked for
    // together, so that their misses overlap.
    const uint32_t fetchEnd = std::min(ownEnd, first + 16);
    for (uint32_t i = first; i < fetchEnd; ++i) views_->index.Fetch(views_->entries[i].far);
    for (uint32_t i = first; i < ownEnd; ++i) {
      const ViewEntry e = views_->entries[i];
      if (!Candidate(filter, e.flags, e.qualifier)) continue;
      LinkStep x{e.link, e.linkClass, e.qualifier, H ? node : e.far, H ? e.far : node, e.flags, false, nullptr};
      if (!visit(x)) return false;
    }
    if (!inverse) return true;
    for (uint32_t i = otherFirst; i < otherEnd; ++i) {
      const ViewEntry e = views_->entries[i];
      if (!(e.flags & kInverse) || !Candidate(filter, e.flags, e.qualifier)) continue;
      LinkStep x{e.link, InverseOf(e.linkClass), e.qualifier, H ? node : e.far, H ? e.far : node, e.flags, true,
                 nullptr};
      if (!visit(x)) return false;
    }
    return true;
  }

  // ForEachView's read of a node whose parts are not kept (into viewRead_,
  // which it answers: the caller takes the list's bounds from it before its
  // visits, which may read again), with what is read ahead. known: what the
  // index keeps of the node (nullptr: nothing).
  [[gnu::noinline]] const NodeViews* ReadViews(NodeId node, uint8_t parts, const NodeViews* known,
                                               const Region* readAhead, size_t s, NodeId offered) {
    NodeViews& read = viewRead_;
    bool subsAhead = false;
    if (readAhead != nullptr) {
      subsAhead = !ReadAhead(*readAhead, s, known, offered) && offered != kNoNode;
    } else if (offered != kNoNode && node == start_) {
      subsAhead = !StartAhead(node);
    }
    Views(node, parts, read);
    const uint8_t own = heads_ ? NodeViews::kOut : NodeViews::kIn;
    if (subsAhead && read.Has(own)) {
      SubsAhead(heads_ ? read.Out() : read.In(), heads_ ? read.OutEnd() : read.End(), offered);
    }
    return &read;
  }

  // Links that the transitive expansion starts from: those whose class can
  // be combined with a further link at all (directly, or through the
  // inverse classes). SearchLinks takes the same ones as the heads search,
  // also with a class given, so that both answer alike: a link of another
  // class can combine into one of the class through the inverses.
  // The answer for the last class asked is kept for the search (a node's
  // links mostly share one class).
  bool Remember(const RelationRecord& r) {
    if (r.linkClass == rememberClass_) return rememberAnswer_;
    uint32_t own = FlagsOf(r.linkClass), inverse = FlagsOf(InverseOf(r.linkClass));
    rememberClass_ = r.linkClass;
    rememberAnswer_ = heads_ ? (own & kTransitsFrom) || (inverse & kTransitsInto)
                             : (own & kTransitsInto) || (inverse & kTransitsFrom);
    return rememberAnswer_;
  }

  // offered: the links' far ends are offered as found (the start's view).
  void ViewOf(NodeId node, std::vector<RelationRecord>& out, bool offered = false) {
    ForEachView(node, [&](const LinkStep& x) __attribute__((always_inline)) {
      out.push_back(RecordOf(x));
      return true;
    }, nullptr, 0, offered ? q_.linkClass : kNoNode);
  }

  // The relation of one link of a node's view.
  RelationRecord RecordOf(const LinkStep& x) const {
    RelationRecord r;
    r.link = x.link;
    r.flags = x.flags;
    r.linkClass = x.linkClass;
    r.qualifier = x.qualifier;
    r.tail = x.tail;
    r.head = x.head;
    r.inverted = x.inverted;
    if (q_.collectPaths) r.path.assign(1, StepOf(r));
    return r;
  }

  // Inheritance goes up the hierarchy (the links of the supers) in a heads
  // search, down (the links into the subs) in a tails search. Sanctions
  // apply downwards in both: a sanction stated for a class covers its subs,
  // so a node takes those of its supers whichever end it is.
  bool Upwards() const { return heads_ || q_.sanction; }

  // The direct supers (subs when inheriting downwards) of a node, with the
  // isSubclassOf links to them.
  void Direct(NodeId node, std::vector<std::pair<NodeId, LinkId>>& out) {
    out.clear();
    const uint8_t part = Upwards() ? NodeViews::kOut : NodeViews::kSubs;
    NodeViews views;
    Views(node, part, views);
    NoteUpperRead(node, part);
    if (!views.Has(part)) return;
    const uint32_t first = Upwards() ? views.Supers() : views.Subs(), end = Upwards() ? views.Out() : views.In();
    for (uint32_t i = first; i < end; ++i) out.emplace_back(views_->entries[i].far, views_->entries[i].link);
  }

  // Whether anything lies above a node to inherit from, and the one way up
  // when there is just one: a value node's class, or the node's one direct
  // super (sub when inheriting downwards) with the link to it. single is 0
  // when there are several (direct_ then holds them).
  bool OneWayUp(NodeId node, bool value, NodeId& single, LinkId& link) {
    single = 0;
    link = 0;
    if (value) {
      single = VKnode::Class(model_, node);
      return single != 0 && single != node;
    }
    Direct(node, direct_);
    if (direct_.empty()) return false;
    if (direct_.size() == 1) {
      single = direct_[0].first;
      link = direct_[0].second;
    }
    return true;
  }

  // A heads search (and any sanction search) inherits from the node's
  // supers (a value node: from its class and the class's supers), a tails
  // search from the node's subs; breadth first, nearer ones first, each
  // once (lattices of diamonds cost one visit per class).
  void Uppers(NodeId node, bool value, std::vector<Upper>& list) {
    list.clear();
    NodeId single;
    LinkId singleLink;
    if (!OneWayUp(node, value, single, singleLink)) return;
    if (single != 0) {
      // One way up: that node, then what is above it (kept per search, as
      // the nodes of a class share it).
      const std::vector<Upper>& above = UppersAbove(single);
      bool cycle = false;
      for (const Upper& u : above) cycle = cycle || u.node == node;
      if (!cycle) {
        list.push_back({single, -1, singleLink});
        for (const Upper& u : above) list.push_back({u.node, u.parent + 1, u.link});
        return;
      }
    }
    BreadthFirst(node, value ? single : 0, list);
  }

  const std::vector<Upper>& UppersAbove(NodeId node) {
    auto [list, fresh] = uppers_.Get(node);
    if (fresh) BreadthFirst(node, 0, list);
    return list;
  }

  // Breadth first from the node (or, for a value node, from its class).
  void BreadthFirst(NodeId node, NodeId valueClass, std::vector<Upper>& list) {
    list.clear();
    // Hierarchies are shallow: a scan of the list until it grows long.
    FlatMap<uint8_t>& seen = seen_;
    seen.Clear();
    auto fresh = [&](NodeId n) {
      if (n == node) return false;
      if (list.size() < 32) {
        for (const Upper& u : list) {
          if (u.node == n) return false;
        }
        return true;
      }
      if (seen.Size() == 0) {
        for (const Upper& u : list) seen.Insert(u.node, 1);
      }
      return seen.Insert(n, 1).second;
    };
    std::vector<std::pair<NodeId, LinkId>>& direct = breadthDirect_;
    auto expand = [&](NodeId from, int32_t index) {
      Direct(from, direct);
      for (auto [n, link] : direct) {
        if (fresh(n)) list.push_back({n, index, link});
      }
    };
    if (valueClass != 0) {
      list.push_back({valueClass, -1, 0});
    } else {
      expand(node, -1);
    }
    for (size_t i = 0; i < list.size(); ++i) expand(list[i].node, static_cast<int32_t>(i));
  }

  // The links of an upper that the nodes below (above) it inherit: heads
  // search, those with 0x10000; tails search, all; sanction search, every
  // sanctioning one. Kept for the search: many nodes share their classes.
  const std::vector<RelationRecord>& UpperLinks(NodeId upper) {
    auto [links, fresh] = upperLinks_.Get(upper);
    if (fresh) {
      ViewOf(upper, links);
      const uint8_t own = heads_ ? NodeViews::kOut : NodeViews::kIn, other = heads_ ? NodeViews::kIn : NodeViews::kOut;
      NoteUpperRead(upper, q_.inverse ? own | other : own);
      for (const RelationRecord& r : links) {
        if (VKshortterm::IsShortTerm(r.link) || VKshortterm::IsShortTerm(r.tail) || VKshortterm::IsShortTerm(r.head)) {
          keepUppers_ = false;
        }
      }
      if (!q_.sanction && heads_) {
        std::erase_if(links, [](const RelationRecord& r) { return (r.flags & kInheritedNormal) == 0; });
      }
    }
    return links;
  }

  // The links passed down to the nodes right below the upper: its own and
  // those of all above it, in the order InheritedOf takes them (kept with
  // the uppers: the instances of a class ask for the same again and again).
  const std::vector<RelationRecord>& LinksBelow(NodeId upper) {
    auto [links, fresh] = linksBelow_.Get(upper);
    if (fresh) {
      const std::vector<RelationRecord>& own = UpperLinks(upper);
      links.insert(links.end(), own.begin(), own.end());
      for (const Upper& u : UppersAbove(upper)) {
        const std::vector<RelationRecord>& more = UpperLinks(u.node);
        links.insert(links.end(), more.begin(), more.end());
      }
    }
    return links;
  }

  void InheritedOf(NodeId node, std::vector<RelationRecord>& out) {
    bool value = Upwards() && (FlagsOf(node) & kValue);
    if (!q_.collectPaths) {
      // One way up (a class, or the one direct super): the links passed down
      // below it at once, as the walk up from it would list them.
      NodeId single;
      LinkId singleLink;
      if (!OneWayUp(node, value, single, singleLink)) return;
      if (single != 0) {
        bool cycle = false;
        for (const Upper& u : UppersAbove(single)) cycle = cycle || u.node == node;
        if (!cycle) {
          for (const RelationRecord& r : LinksBelow(single)) {
            if (value && r.qualifier == fact_) continue;
            RelationRecord& x = out.emplace_back(r);
            if (heads_) {
              x.tail = node;
            } else {
              x.head = node;
            }
          }
          return;
        }
      }
    }
    std::vector<Upper>& uppers = inheritUppers_;
    Uppers(node, value, uppers);
    if (uppers.empty()) return;
    std::vector<LinkId> chain;
    for (size_t u = 0; u < uppers.size(); ++u) {
      const std::vector<RelationRecord>& links = UpperLinks(uppers[u].node);
      if (links.empty()) continue;
      if (q_.collectPaths) {
        // The isSubclassOf links between the node and the upper: from the
        // node up to a super, from a sub up to the node.
        chain.clear();
        for (int32_t i = static_cast<int32_t>(u); i >= 0; i = uppers[i].parent) {
          if (uppers[i].link != 0) chain.push_back(uppers[i].link);
        }
        if (Upwards()) std::reverse(chain.begin(), chain.end());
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
    ViewOf(node, out, true);
    if (inherit) InheritedOf(node, out);
  }

  // The same, kept in the search's store for the general expansion (the
  // list stays where it is until the search ends).
  const std::vector<RelationRecord>& Links(NodeId node, bool inherit) {
    if (const RelationList* known = CRstore::Find(store_, node, inherit)) return known->items;
    RelationList& stored = CRstore::Add(store_, node, inherit);
    Gather(node, inherit, stored.items);
    return stored.items;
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
    // Relations hold paths only in a search that collects them (the kept
    // lists are kept apart by it too): the lists' paths are released only
    // when such a search filled them.
    acc_.clear(pathsHeld_);
    live_.clear();
    byFar_.Clear();
    nextFar_.clear();
    bySuper_.Clear();
    superChain_.clear();
    superTags_.clear();
    classesSeen_.clear();
    farsWithSubs_ = 0;
    queue_.clear(pathsHeld_);
    visitedTop_.Clear();
    regionCount_ = 0;
    if (!nonUniform_.empty()) nonUniform_.clear();
    roots_.clear(pathsHeld_);
    pathsHeld_ = q_.collectPaths;
    if (!fwd_.empty()) {
      fwd_.clear();
      fwdIndex_.Clear();
    }
    tailsRemoved_ = 0;
  }

  // The walk of class c for this start node (reused objects).
  Region& RegionOf(NodeId c) {
    for (size_t i = 0; i < regionCount_; ++i) {
      if (regions_[i].first == c) return regions_[i].second;
    }
    if (regionCount_ == regions_.size()) regions_.emplace_back();
    auto& [cls, region] = regions_[regionCount_++];
    cls = c;
    region.nodes.Clear();
    region.states.clear();
    region.paths.clear();
    return region;
  }

  // The index of accepted relations by the supers of their far ends, kept
  // for all of them (tag 0) or for those of one qualifier (tag qualifier +
  // 1), made when first needed.
  static uint64_t SuperKey(uint32_t tag, NodeId super) { return (static_cast<uint64_t>(tag) << 32) | super; }

  void IndexSupers(uint32_t tag, uint32_t index) {
    NodeListPtr supers = Supers(Far(acc_[index]));
    for (NodeId s : supers->items) {
      auto [first, fresh] = bySuper_.Insert(SuperKey(tag, s), static_cast<uint32_t>(superChain_.size()));
      superChain_.emplace_back(index, fresh ? kEnd : *first);
      *first = static_cast<uint32_t>(superChain_.size() - 1);
    }
  }

  static uint32_t Tag(const RelationRecord& r) { return r.qualifier + 1; }

  // Accepted relations whose far end is the node.
  template <typename Visit>
  void AtFar(NodeId node, Visit& visit) {
    const uint32_t* first = byFar_.Find(node);
    AtChain(first != nullptr ? *first : kEnd, visit);
  }
  // The same from the newest of them (kEnd: none).
  template <typename Visit>
  void AtChain(uint32_t first, Visit& visit) {
    for (uint32_t i = first; i != kEnd; i = nextFar_[i]) {
      if (live_[i]) visit(i);
    }
  }

  // Accepted relations whose far end is the node or (with subs) one of its
  // subs.
  // Tag 0: all of them; tag Q + 1: those with qualifier Q (and maybe others).
  // True when the node has subs.
  // Both are asked for the far end of the relation under test, whose entry
  // in byFar_ TestAndAccept holds (farSlot_).
  template <typename Visit>
  bool AtOrBelow(NodeId node, uint32_t tag, Visit visit) {
    AtChain(*farSlot_, visit);
    if (!HasSubs(node)) return false;
    if (std::find(superTags_.begin(), superTags_.end(), tag) == superTags_.end()) {
      superTags_.push_back(tag);
      for (uint32_t i = 0; i < acc_.size(); ++i) {
        if (tag == 0 || Tag(acc_[i]) == tag) IndexSupers(tag, i);
      }
    }
    const uint32_t* first = bySuper_.Find(SuperKey(tag, node));
    for (uint32_t e = first != nullptr ? *first : kEnd; e != kEnd; e = superChain_[e].second) {
      if (live_[superChain_[e].first]) visit(superChain_[e].first);
    }
    return true;
  }

  // Accepted relations whose far end is the node or one of its supers. A
  // super has subs, so while no accepted far end has any, the closure of the
  // node's supers (costly for a node met the first time) is not needed.
  template <typename Visit>
  void AtOrAbove(NodeId node, Visit visit) {
    AtChain(*farSlot_, visit);
    if (farsWithSubs_ == 0) return;
    NodeListPtr supers = Supers(node);
    for (NodeId s : supers->items) AtFar(s, visit);
  }

  bool Exact(const RelationRecord& a, const RelationRecord& b) const {
    return a.linkClass == b.linkClass && a.tail == b.tail && a.head == b.head;
  }

  // The acceptance rules of the heads walker. farHasSubs: whether R's far
  // end has subs (asked on the way, for Append).
  bool AcceptHeads(const RelationRecord& r, bool& farHasSubs) {
    bool dominated = false;
    // An accepted relation as specific as R or more.
    farHasSubs = AtOrBelow(r.head, 0, [&](uint32_t i) {
      const RelationRecord& a = acc_[i];
      if (!dominated && Le(a.linkClass, r.linkClass) && Le(a.tail, r.tail)) dominated = true;
    });
    if (dominated) return false;
    // Default inheritance: the first relation of a class wins.
    if ((r.flags & kInheritedDefault) &&
        std::find(classesSeen_.begin(), classesSeen_.end(), r.linkClass) != classesSeen_.end()) {
      return false;
    }
    if (q_.inherit) {
      // Accepted relations with R's qualifier that are more general go.
      AtOrAbove(r.head, [&](uint32_t i) {
        const RelationRecord& a = acc_[i];
        if (a.qualifier == r.qualifier && Le(r.linkClass, a.linkClass) && Le(r.tail, a.tail)) live_[i] = false;
      });
    }
    return true;
  }

  // The acceptance rules of the tails walker (farHasSubs as for heads).
  bool AcceptTails(const RelationRecord& r, bool& farHasSubs) {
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
      auto exact = [&](uint32_t i) {
        if (!dominated && Exact(acc_[i], r)) dominated = true;
      };
      AtChain(*farSlot_, exact);
    }
    if (dominated) return false;
    // Accepted relations with R's qualifier that are more specific go.
    farHasSubs = AtOrBelow(r.tail, Tag(r), [&](uint32_t i) {
      const RelationRecord& a = acc_[i];
      if (a.qualifier == r.qualifier && Le(a.linkClass, r.linkClass) && Le(a.head, r.head)) {
        live_[i] = false;
        ++tailsRemoved_;
      }
    });
    return true;
  }

  [[gnu::always_inline]] void Append(RelationRecord&& r, bool farHasSubs) {
    uint32_t index = static_cast<uint32_t>(acc_.size());
    if ((classesSeen_.empty() || classesSeen_.back() != r.linkClass) &&
        std::find(classesSeen_.begin(), classesSeen_.end(), r.linkClass) == classesSeen_.end()) {
      classesSeen_.push_back(r.linkClass);
    }
    // The chain of accepted relations by far end: the newest first.
    nextFar_.push_back(*farSlot_);
    *farSlot_ = index;
    if (farHasSubs) ++farsWithSubs_;
    acc_.push_back(std::move(r));
    live_.push_back(uint8_t{1});
    for (uint32_t tag : superTags_) {
      if (tag == 0 || Tag(acc_[index]) == tag) IndexSupers(tag, index);
    }
    if (stopAtFirst && (stopLink == 0 || acc_.back().link == stopLink)) stopped_ = true;
  }

  // Walker step 5: class, target, condition, acceptance. True when R was
  // accepted.
  bool TestAndAccept(RelationRecord&& r) {
    return heads_ ? TestAndAcceptOf<true>(std::move(r)) : TestAndAcceptOf<false>(std::move(r));
  }
  template <bool H>
  bool TestAndAcceptOf(RelationRecord&& r) {
    if (q_.linkClass != 0) {
      bool fits = q_.sanction ? Le(q_.linkClass, r.linkClass) : Le(r.linkClass, q_.linkClass);
      if (!fits) return false;
    }
    if (q_.target.kind == NodeSet::kOne) {
      NodeId n = q_.target.node;
      if (H) {
        NodeId head = r.head;
        if (!(q_.sanction ? Le(n, head) : Le(head, n))) return false;
        if (head != n) {
          if (q_.collectPaths && !q_.sanction) IsaChain(head, n, r.path);
          r.head = n;
        }
      } else {
        if (!Le(n, r.tail)) return false;
        if (q_.collectPaths) IsaChain(n, r.tail, r.path);
      }
    } else if (q_.target.kind == NodeSet::kGraph) {
      if (VKgraph::FindVertex(q_.target.graph, GraphPair{model_, FarOf<H>(r)}) == nullptr) return false;
    }
    if (q_.condition.mask != 0 && !Holds(q_.condition, FarOf<H>(r), model_)) return false;
    bool farHasSubs = false;
    // The far end's entry, made now (kEnd: none accepted yet) so that the
    // rules and Append probe the map once; only Append adds to it, so the
    // pointer stays valid until then.
    farSlot_ = byFar_.Insert(FarOf<H>(r), kEnd).first;
    if (!(H ? AcceptHeads(r, farHasSubs) : AcceptTails(r, farHasSubs))) return false;
    Append(std::move(r), farHasSubs);
    return true;
  }

  // ------------------------------------------------ transitive expansion

  // A relation from the start node combined with what its far end reaches:
  // M of class mClass ends at mFar, its last link qualified mQualifier.
  // walked: the far end was reached by the walk of one class with this
  // inherit flag (-1: not by such a walk), which extends it already.
  void Offer(const RelationRecord& item, NodeId mClass, NodeId mFar, NodeId mQualifier, int32_t depth,
             const std::vector<LinkId>* mPath, int walked = -1) {
    NodeId c = Join(item.linkClass, mClass);
    if (c != 0) Emit(item, c, mFar, mQualifier, depth, mPath, walked);
  }

  // The relation of class c from the item's start end to far: tested, and
  // when accepted (only then) extended again in its own right.
  void Emit(const RelationRecord& item, NodeId c, NodeId far, NodeId lastQualifier, int32_t depth,
            const std::vector<LinkId>* mPath, int walked = -1) {
    if (heads_) {
      q_.collectPaths ? EmitOf<true, true>(item, c, far, lastQualifier, depth, mPath, walked)
                      : EmitOf<true, false>(item, c, far, lastQualifier, depth, mPath, walked);
    } else {
      q_.collectPaths ? EmitOf<false, true>(item, c, far, lastQualifier, depth, mPath, walked)
                      : EmitOf<false, false>(item, c, far, lastQualifier, depth, mPath, walked);
    }
  }
  // Emit compiled for one direction (H: heads) and for paths collected (P)
  // or not.
  template <bool H, bool P>
  void EmitOf(const RelationRecord& item, NodeId c, NodeId far, NodeId lastQualifier, int32_t depth,
              const std::vector<LinkId>* mPath, int walked) {
    RelationRecord r;
    r.link = item.link;
    r.linkClass = c;
    r.qualifier = q_.qualifierGiven ? q_.qualifier : lastQualifier;
    r.flags = CombinedFlags(r.qualifier, c);
    if (H) {
      r.tail = item.tail;
      r.head = far;
    } else {
      r.head = item.head;
      r.tail = far;
    }
    if (VKshortterm::IsShortTerm(r.tail) || VKshortterm::IsShortTerm(r.head)) r.flags |= kShortTerm;
    r.depth = depth;
    if (P) {
      r.path = item.path.empty() ? std::vector<LinkId>{StepOf(item)} : item.path;
      if (mPath != nullptr) r.path.insert(r.path.end(), mPath->begin(), mPath->end());
    }
    bool again = false;
    if (q_.transitive && depth < limit && far != start_) {
      const bool inherit = InheritForOf<H>(r);
      again = walked != static_cast<int>(inherit) && !visitedTop_.Contains(Pack(Key{c, far, inherit}));
    }
    if (!again) {
      TestAndAcceptOf<H>(std::move(r));
      return;
    }
    // The relation as found (a target does not replace its far end here).
    RelationRecord next = r;
    if (TestAndAcceptOf<H>(std::move(r))) queue_.push_back(std::move(next));
  }

  // The expansion compiled for the search's direction (H: heads) and for
  // paths collected (P) or not, chosen once per start node.
  void Expand() {
    if (heads_) {
      q_.collectPaths ? ExpandOf<true, true>() : ExpandOf<true, false>();
    } else {
      q_.collectPaths ? ExpandOf<false, true>() : ExpandOf<false, false>();
    }
  }
  template <bool H, bool P>
  void ExpandOf() {
    // The walks take the item by reference: they copy it to roots_ before
    // anything is added to the queue, and read it no more after that.
    for (size_t i = 0; i < queue_.size() && !stopped_; ++i) {
      const RelationRecord& item = queue_[i];
      if (item.depth >= limit) continue;
      NodeId far = FarOf<H>(item);
      if (far == start_) continue;
      Key key{item.linkClass, far, InheritForOf<H>(item)};
      if (!visitedTop_.Insert(Pack(key), 1).second) continue;
      if (uniformWalk &&
          (nonUniform_.empty() ||
           std::find(nonUniform_.begin(), nonUniform_.end(), key.linkClass) == nonUniform_.end()) &&
          JoinOf<H>(key.linkClass, key.linkClass) == key.linkClass &&
          ExpandUniformOf<H, P>(queue_[i], key)) {
        continue;
      }
      if (!stopped_) ExpandGeneral(queue_[i], key);  // the queue may have grown
    }
  }

  // -- one class that transits itself: breadth first over (node, inherit)

  struct State {
    NodeId node;
    bool inherit;
    int32_t depth;   // of the relation that reached the node
    int32_t parent;  // state it was reached from; -1: a root
    uint32_t root;   // the relation the walk started from (roots_)
  };
  struct Reach {
    uint32_t state[2] = {kEnd, kEnd};  // the node's state without and with inheritance
    bool offered = false;              // a relation to it was offered
  };
  struct Region {
    FlatMap<Reach> nodes;
    WalkList<State> states;
    std::vector<std::vector<LinkId>> paths;  // per state, the links from its parent (paths only)
  };

  // False when a link of another class that transits with C was met: the
  // class is then expanded the general way (what was offered stands: every
  // chain of C-links is a C-relation).
  // Compiled for the search's direction (H: heads) and for paths collected
  // (P) or not, the query's flags read once.
  template <bool H, bool P>
  bool ExpandUniformOf(const RelationRecord& item, const Key& key) {
    const NodeId c = key.linkClass;
    Region& region = RegionOf(c);
    {
      Reach* reach = region.nodes.Insert(key.node, Reach()).first;
      if (reach->state[key.inherit] != kEnd) return true;  // walked already from another relation of the class
      reach->state[key.inherit] = static_cast<uint32_t>(region.states.size());
    }
    uint32_t root = static_cast<uint32_t>(roots_.size());
    roots_.push_back(item);
    region.states.push_back(State{key.node, key.inherit, item.depth, -1, root});
    if (P) region.paths.resize(region.states.size());
    std::vector<RelationRecord>& links = links_;
    bool uniform = true;
    size_t s = region.states.size() - 1;
    int32_t depth = 0;
    uint32_t sRoot = root;  // the root of state s
    const bool inheritAsked = q_.inherit;
    const int32_t depthLimit = limit;
    const NodeId startNode = start_;
    // The class of a relation of class c extended by a chain of c-links,
    // asked once: c (the caller found so).
    const NodeId cc = JoinOf<H>(c, c);
    const ViewFilter vf = ViewFilterOf();
    // Cost per link read: a comparison of its class and one probe of the
    // region's nodes (the step is inlined into the loop over the views);
    // per node reached, a state; per node found, an offer.
    auto step = [&](const LinkStep& l) __attribute__((always_inline)) {
      if (l.linkClass != c) {
        if (JoinOf<H>(c, l.linkClass) == 0) return true;
        uniform = false;
        return false;
      }
      const NodeId far = H ? l.head : l.tail;
      const bool inherit = H ? inheritAsked : inheritAsked && (l.flags & kInheritedNormal) != 0;
      Reach* reach = region.nodes.Insert(far, Reach()).first;
      const bool fresh = reach->state[inherit] == kEnd;
      if (fresh) reach->state[inherit] = static_cast<uint32_t>(region.states.size());
      const bool offer = !reach->offered;
      reach->offered = true;
      if (fresh) region.states.push_back(State{far, inherit, depth + 1, static_cast<int32_t>(s), sRoot});
      if constexpr (!P) {
        if (!offer) return true;
        // A node found: offered straight away (no path to make). The roots
        // of a class's walk are relations of the class.
        const RelationRecord& from = roots_[sRoot];
        const NodeId joined = from.linkClass == c ? cc : JoinOf<H>(from.linkClass, c);
        if (joined != 0) EmitOf<H, false>(from, joined, far, l.qualifier, depth + 1, nullptr, inherit);
        return !stopped_;
      } else {
        return UniformStep(region, s, fresh, offer, l.link, l.inverted, l.path, l.qualifier, c, far, inherit, depth);
      }
    };
    for (; s < region.states.size() && uniform && !stopped_; ++s) {
      const State& state = region.states[s];
      const NodeId node = state.node;
      const bool stateInherit = state.inherit;
      depth = state.depth;
      sRoot = state.root;
      if (depth >= depthLimit || node == startNode) continue;
      if (!ForEachViewOf<H>(node, step, vf, &region, s, c) || !uniform || stopped_) break;
      if (!stateInherit) continue;
      links.clear();
      InheritedOf(node, links);
      for (const RelationRecord& r : links) {
        LinkStep x{r.link, r.linkClass, r.qualifier, r.tail, r.head, r.flags, r.inverted, P ? &r.path : nullptr};
        if (!step(x)) break;
      }
    }
    if (!uniform) {
      nonUniform_.push_back(c);
      return false;
    }
    return true;
  }

  // When the list of state s's node is still to be read: the lists of the
  // next states that will be expanded are read with it, side by side, and
  // then (offered: see ForEachView) the subs of their far ends. known: what
  // the index keeps of that node (nullptr: nothing). True when the subs
  // were read.
  bool ReadAhead(const Region& region, size_t s, const NodeViews* known, NodeId offered) {
    if (q_.inverse || views_ == nullptr || record_ == nullptr) return false;
    if (known != nullptr && known->Has(heads_ ? NodeViews::kOut : NodeViews::kIn)) return false;
    NodeId batch[LinkViews::kInFlight];
    size_t n = 0;
    for (size_t t = s; t < region.states.size() && n < LinkViews::kInFlight; ++t) {
      const State& state = region.states[t];
      if (state.depth < limit && state.node != start_) batch[n++] = state.node;
    }
    if (offered == kNoNode) {
      LinkViews::ReadMany(*views_, *record_, batch, n, heads_);
      return false;
    }
    ReadAroundWithSubs(batch, n, offered);
    return true;
  }

  // The lists of the nodes and of those the uniform walk of class c reaches
  // from them: the walk goes on along the links of class c that are
  // candidates (the step takes no others), so the lists at their far ends
  // are read in the same pass, a few dozen at most (a search that stops at
  // its first answer reads no more than it is about to expand); then the
  // subs of the far ends it offers.
  void ReadAroundWithSubs(const NodeId* nodes, size_t n, NodeId c) {
    std::vector<NodeId>& read = readAhead_;
    read.clear();
    followClass_ = c;
    LinkViews::ReadAround(*views_, *record_, nodes, n, heads_, &Engine::Follows, this,
                          stopAtFirst ? LinkViews::kInFlight : kReadAround, &read);
    if (!SubsAheadWanted()) return;
    NodeId ends[LinkViews::kSubsMany];
    size_t count = 0;
    for (NodeId node : read) {
      const NodeViews* v = views_->index.Find(node);
      if (v == nullptr || !v->Has(heads_ ? NodeViews::kOut : NodeViews::kIn)) continue;
      const uint32_t first = heads_ ? v->Out() : v->In(), end = heads_ ? v->OutEnd() : v->End();
      CollectSubs(first, end, c, ends, count);
    }
    if (count > 1) LinkViews::ReadSubsMany(*views_, *record_, ends, count);
  }

  // A transitive search of one class that transits itself starts with the
  // uniform walk from the start's links of that class: the lists it will
  // read are read with the start's own (see ReadAround). True when read.
  bool StartAhead(NodeId node) {
    const NodeId c = q_.linkClass;
    if (!q_.transitive || !uniformWalk || q_.inverse || c == 0 || views_ == nullptr || record_ == nullptr ||
        Join(c, c) != c) {
      return false;
    }
    ReadAroundWithSubs(&node, 1, c);
    return true;
  }

  static constexpr size_t kReadAround = 128;  // lists a read ahead reads at most
  // Whether the uniform walk of followClass_ goes on along the entry: its
  // class, and the candidates' test without the qualifier's supers (a hint
  // that reads nothing while the lists are read; a qualifier below the one
  // asked for is followed by the walk itself).
  static bool Follows(void* context, const ViewEntry& e) {
    const Engine& engine = *static_cast<const Engine*>(context);
    const LinkQuery& q = engine.q_;
    if ((engine.followClass_ != 0 && e.linkClass != engine.followClass_) || e.far == engine.start_) return false;
    if (q.sanction) {
      return (e.flags & kSanctioning) && (q.qualifier == kAnySanction || e.qualifier == q.qualifier);
    }
    return !(e.flags & kSanctioning) && (!q.qualifierGiven || e.qualifier == q.qualifier);
  }

  // Whether the subs of the far ends offered are read ahead: only when
  // every far end offered is asked for them (no target or condition test
  // comes first).
  bool SubsAheadWanted() const {
    return q_.target.kind == NodeSet::kNone && q_.condition.mask == 0 && views_ != nullptr && record_ != nullptr;
  }

  // The far ends of the entries [first, end) that the visit will offer (the
  // links of class c, any class for 0, that are candidates) and whose subs
  // are not known yet go into ends; each full set of them is read.
  void CollectSubs(uint32_t first, uint32_t end, NodeId c, NodeId* ends, size_t& count) {
    for (uint32_t i = first; i < end; ++i) {
      const ViewEntry e = views_->entries[i];  // a copy: the entries may move as more are read
      if ((c != 0 && e.linkClass != c) || !Candidate(e.flags, e.qualifier) || views_->index.Subs(e.far) >= 0) {
        continue;
      }
      ends[count++] = e.far;
      if (count == LinkViews::kSubsMany) {
        LinkViews::ReadSubsMany(*views_, *record_, ends, count);
        count = 0;
      }
    }
  }

  // The subs of the far ends offered from the entries [first, end) of a
  // list just read, read together.
  void SubsAhead(uint32_t first, uint32_t end, NodeId offered) {
    if (!SubsAheadWanted()) return;
    NodeId ends[LinkViews::kSubsMany];
    size_t count = 0;
    CollectSubs(first, end, offered, ends, count);
    if (count > 1) LinkViews::ReadSubsMany(*views_, *record_, ends, count);
  }

  // The rarer part of a step of the uniform walk: the path of a new state,
  // and the offer of a node reached for the first time. False to stop.
  bool UniformStep(Region& region, size_t s, bool fresh, bool offer, LinkId link, bool inverted,
                   const std::vector<LinkId>* lPath, NodeId qualifier, NodeId c, NodeId far, bool inherit,
                   int32_t depth) {
    if (q_.collectPaths && lPath == nullptr) {
      ownStep_.assign(1, link | (inverted ? kInvertedStep : 0u));
      lPath = &ownStep_;
    }
    if (fresh && q_.collectPaths) region.paths.push_back(*lPath);
    if (!offer) return true;
    const std::vector<LinkId>* steps = nullptr;
    if (q_.collectPaths) {
      std::vector<LinkId>& path = path_;
      path.clear();
      for (int32_t t = static_cast<int32_t>(s); region.states[t].parent >= 0; t = region.states[t].parent) {
        path.insert(path.begin(), region.paths[t].begin(), region.paths[t].end());
      }
      path.insert(path.end(), lPath->begin(), lPath->end());
      steps = &path;
    }
    Offer(roots_[region.states[s].root], c, far, qualifier, depth + 1, steps, inherit);
    return !stopped_;
  }

  // -- any classes: a walk forward over states (node, what is still to be
  // composed)
  //
  // A relation R of class C0 ends at E. A chain L1 ... Lk from E, each
  // link's class transiting with the one before it (C0 before L1), has the
  // class J(L1, J(L2, ... J(Lk-1, Lk))), composed from its far end (J is
  // Join), and R with it the class J(C0, that). A walk forward from E can
  // therefore not carry the chain's class; it carries a function Q instead:
  // at a node reached by L1 ... Lj (the last of class c), a further chain
  // M gives the chain L1 ... Lj M the class Q(J(c, class of M)). Q is the
  // identity after L1, and Q(y) is Q before it of J(c, y) after each
  // further link. Q is needed only for the classes J(c, .) can answer
  // (VKtransit::Answers of c), so it is kept as its values there and
  // interned with C0. A state is (node, Q with C0, inherit flag); the walk
  // of one relation R visits each state once, at its smallest depth, and
  // offers each chain's class and far end once, at its shortest chain.
  // States from which no relation can follow are not visited. The walks of
  // later relations skip the states an earlier one walked at the same depth
  // or sooner; the cost is one visit per state within the depth limit and
  // one step per link read there, whatever lies beyond the limit.

  static constexpr uint32_t kDead = 0xFFFFFFFFu;  // no relation can follow

  // A function Q on the answers of class `last`, within the relation of
  // class c0; at the relation's far end (start) it is not yet defined: the
  // first link's class is the chain's.
  struct Fn {
    NodeId last;
    NodeId c0;
    bool start;
    uint32_t offset;  // of its values in fnValues_
  };

  // What taking a link of some class does in a state.
  struct Step {
    NodeId chain;    // the class of the chain it ends (0: none)
    NodeId whole;    // the class of the relation it ends: J(c0, chain) (0: none)
    uint32_t next;   // the function of the state it leads to (kDead: none)
  };
  static constexpr uint32_t kNoStep = 0xFFFFFFFFu;  // the link does not transit

  struct Fwd {
    NodeId node;
    uint32_t fn;
    bool inherit;
    int32_t depth;      // the smallest depth of a relation that reached the node
    uint32_t root;      // the relation (roots_) whose walk reached it last
    int32_t rootDepth;  // the depth at which that walk reached it
    int32_t parent;     // the state it was reached from; -1: the relation's far end
    std::vector<LinkId> steps;  // the link from the parent (paths only)
  };

  const std::vector<NodeId>& Domain(NodeId c) {
    static const std::vector<NodeId> none;
    return transit_ != nullptr ? VKtransit::Answers(c, heads_, *transit_) : none;
  }

  uint32_t Intern(NodeId last, NodeId c0, bool start, const std::vector<NodeId>& values) {
    std::vector<NodeId> key;
    key.reserve(values.size() + 3);
    key.push_back(last);
    key.push_back(c0);
    key.push_back(start ? 1 : 0);
    key.insert(key.end(), values.begin(), values.end());
    auto [it, fresh] = fnIndex_.try_emplace(std::move(key), static_cast<uint32_t>(fns_.size()));
    if (fresh) {
      fns_.push_back(Fn{last, c0, start, static_cast<uint32_t>(fnValues_.size())});
      fnValues_.insert(fnValues_.end(), values.begin(), values.end());
    }
    return it->second;
  }

  // Q(x) for x one of the answers of Q's class.
  NodeId Apply(uint32_t fn, NodeId x) {
    const Fn f = fns_[fn];
    const std::vector<NodeId>& domain = Domain(f.last);
    auto it = std::lower_bound(domain.begin(), domain.end(), x);
    const bool known = it != domain.end() && *it == x;  // VKtransit::Answers holds every answer
    VARN_CHECK(known);
    if (!known) return 0;
    return fnValues_[f.offset + static_cast<uint32_t>(it - domain.begin())];
  }

  // Taking a link of class m in a state with function fn (memoised for the
  // search); kNoStep when the link does not transit with the one before.
  uint32_t Transition(uint32_t fn, NodeId m) {
    const uint64_t key = (static_cast<uint64_t>(fn) << 32) | m;
    if (const uint32_t* known = stepIndex_.Find(key)) return *known;
    const Fn f = fns_[fn];
    uint32_t result = kNoStep;
    if (NodeId x = Join(f.last, m)) {
      Step step{};
      step.chain = f.start ? m : Apply(fn, x);
      step.whole = step.chain != 0 ? Join(f.c0, step.chain) : 0;
      // The next function, y -> Q(J(last, y)) (the identity after the
      // first link), on the answers of m; dead when no relation follows.
      const std::vector<NodeId>& domain = Domain(m);
      std::vector<NodeId> values(domain.size(), 0);
      bool any = false;
      for (size_t j = 0; j < domain.size(); ++j) {
        if (f.start) {
          values[j] = domain[j];
        } else if (NodeId through = Join(f.last, domain[j])) {
          values[j] = Apply(fn, through);
        }
        any = any || (values[j] != 0 && Join(f.c0, values[j]) != 0);
      }
      step.next = any ? Intern(m, f.c0, false, values) : kDead;
      result = static_cast<uint32_t>(stepList_.size());
      stepList_.push_back(step);
    }
    stepIndex_.Insert(key, result);
    return result;
  }

  static uint64_t FwdKey(NodeId node, uint32_t fn, bool inherit) {
    return (static_cast<uint64_t>(fn) << 32) | NodeKey(node, inherit);
  }

  // Puts the state on the work item's walk unless the walk reached it at
  // this depth or sooner. A state that an earlier work item walked is
  // walked again when this one reaches it sooner (so the limit cuts no
  // chain short), and when the tails rules have taken back a relation
  // accepted before: every work item offers again what it reaches, and such
  // a relation is accepted again when it is offered after the relation
  // that took it back.
  void Arrive(NodeId node, uint32_t fn, bool inherit, int32_t depth, int32_t parent, uint32_t root,
              const RelationRecord* link) {
    auto [slot, fresh] = fwdIndex_.Insert(FwdKey(node, fn, inherit), static_cast<uint32_t>(fwd_.size()));
    const uint32_t s = *slot;
    if (fresh) {
      fwd_.push_back(Fwd{node, fn, inherit, depth, root, depth, parent, {}});
    } else {
      Fwd& f = fwd_[s];
      const bool walk = f.root == root ? depth < f.rootDepth : depth < f.depth || tailsRemoved_ != 0;
      if (!walk) return;
      f.depth = std::min(f.depth, depth);
      f.root = root;
      f.rootDepth = depth;
      f.parent = parent;
    }
    if (q_.collectPaths && link != nullptr) {
      fwd_[s].steps = link->path.empty() ? std::vector<LinkId>{StepOf(*link)} : link->path;
    }
    fifo_.emplace_back(s, depth);
  }

  // The links from a work item's end up to (and with) the state's link.
  void PathTo(uint32_t s, std::vector<LinkId>& path) {
    path.clear();
    for (int32_t t = static_cast<int32_t>(s); fwd_[t].parent >= 0; t = fwd_[t].parent) {
      path.insert(path.begin(), fwd_[t].steps.begin(), fwd_[t].steps.end());
    }
  }

  void ExpandGeneral(const RelationRecord& item, const Key& key) {
    // The function at the relation's far end, one per class and search.
    auto [known, fresh] = startFns_.Insert(key.linkClass, kDead);
    if (fresh) *known = Domain(key.linkClass).empty() ? kDead : Intern(key.linkClass, key.linkClass, true, {});
    const uint32_t start = *known;
    if (start == kDead) return;  // no link transits with the class
    const uint32_t root = static_cast<uint32_t>(roots_.size());
    roots_.push_back(item);
    fifo_.clear();
    emitted_.Clear();
    Arrive(key.node, start, key.inherit, item.depth, -1, root, nullptr);
    std::vector<LinkId>& path = path_;
    for (size_t i = 0; i < fifo_.size() && !stopped_; ++i) {
      const auto [s, depth] = fifo_[i];
      if (fwd_[s].rootDepth != depth) continue;  // reached sooner since
      const NodeId node = fwd_[s].node;
      if (depth >= limit || node == start_) continue;  // the start node is not extended
      const uint32_t fn = fwd_[s].fn;
      const std::vector<RelationRecord>& links = Links(node, fwd_[s].inherit);
      for (size_t k = 0; k < links.size() && !stopped_; ++k) {
        const RelationRecord& l = links[k];
        const uint32_t t = Transition(fn, l.linkClass);
        if (t == kNoStep) continue;
        const Step step = stepList_[t];
        // The relation's walk offers each chain (class and far end) once.
        if (step.whole != 0 && emitted_.Insert((static_cast<uint64_t>(step.chain) << 32) | Far(l), 1).second) {
          const std::vector<LinkId>* steps = nullptr;
          if (q_.collectPaths) {
            PathTo(s, path);
            if (l.path.empty()) {
              path.push_back(StepOf(l));
            } else {
              path.insert(path.end(), l.path.begin(), l.path.end());
            }
            steps = &path;
          }
          Emit(roots_[root], step.whole, Far(l), l.qualifier, depth + 1, steps);
        }
        if (step.next != kDead) Arrive(Far(l), step.next, InheritFor(l), depth + 1, static_cast<int32_t>(s), root, &l);
      }
    }
  }

  // --------------------------------------------------------------- state

  LinkQuery q_;
  bool heads_ = true;
  Handle model_ = 0;
  NodeId isa_ = 0, fact_ = 0;
  TransitCache* transit_ = nullptr;
  ModelRecord* record_ = nullptr;
  LinkViewStore* views_ = nullptr;
  NodeId lastComb_[3] = {};  // the last combination asked: a, b, result
  uint32_t lastFlags_[3] = {};  // the last flags asked: qualifier, class, flags
  NodeId rememberClass_ = kNoNode;  // the last class Remember answered for
  bool rememberAnswer_ = false;
  std::vector<RelationRecord> found_, links_;  // work lists of Walk and the uniform walk
  std::vector<LinkId> path_, ownStep_;
  NodeViews viewRead_;  // ReadViews' answer

  // Per search.
  CRstoreRec store_;
  // Per search, or kept for the next (see KeepUppersOrClear).
  ListsByNode<RelationRecord> upperLinks_;
  ListsByNode<Upper> uppers_;  // all above a node, breadth first
  ListsByNode<RelationRecord> linksBelow_;  // passed down below a node (LinksBelow)
  UpperKey upperKey_;        // what the kept lists were made for
  bool keepUppers_ = false;  // they may serve the next search (see KeepUppersOrClear)
  std::vector<Upper> inheritUppers_;  // InheritedOf's list
  std::vector<std::pair<NodeId, LinkId>> direct_, breadthDirect_;
  FlatMap<uint8_t> seen_;  // of BreadthFirst
  std::vector<Fn> fns_;    // the functions of the general walk
  std::vector<NodeId> fnValues_;
  std::map<std::vector<NodeId>, uint32_t> fnIndex_;  // (class, values) -> function
  FlatMap<uint32_t> stepIndex_;  // (function, class) -> stepList_ or kNoStep
  FlatMap<uint32_t> startFns_;   // class -> its function at a relation's far end
  std::vector<Step> stepList_;
  std::vector<NodeId> readAhead_;  // the nodes whose lists ReadAhead read
  NodeId followClass_ = 0;         // the class ReadAhead follows

  // Per start node.
  bool pathsHeld_ = false;  // acc_, queue_ and roots_ were filled by a search with paths
  NodeId start_ = 0;
  bool stopped_ = false;
  WalkList<RelationRecord> acc_;
  WalkList<uint8_t> live_;
  FlatMap<uint32_t> byFar_;      // far end -> newest accepted relation (kEnd: none)
  uint32_t* farSlot_ = nullptr;  // byFar_'s entry of the relation under test
  WalkList<uint32_t> nextFar_;  // -> the one before it with that far end
  FlatMap<uint32_t> bySuper_;  // SuperKey(tag, super) -> newest entry of superChain_
  std::vector<std::pair<uint32_t, uint32_t>> superChain_;  // (accepted, next entry)
  std::vector<uint32_t> superTags_;  // the tags indexed
  std::vector<NodeId> classesSeen_;  // classes of the accepted relations (few)
  uint32_t farsWithSubs_ = 0;        // accepted relations whose far end has subs
  WalkList<RelationRecord> queue_;
  FlatMap<uint8_t> visitedTop_;  // Pack(Key) of the relations extended
  std::vector<std::pair<NodeId, Region>> regions_;  // the first regionCount_ in use
  size_t regionCount_ = 0;
  std::vector<NodeId> nonUniform_;  // classes met with links of others that transit with them
  WalkList<RelationRecord> roots_;
  std::vector<Fwd> fwd_;          // the states of the general walk
  FlatMap<uint32_t> fwdIndex_;    // FwdKey -> state
  FlatMap<uint8_t> emitted_;      // (class, far end) offered by the work item walked
  uint32_t tailsRemoved_ = 0;     // accepted relations the tails rules took back
  std::vector<std::pair<uint32_t, int32_t>> fifo_;  // (state, depth) to walk
};

// An engine for one search: searches run one at a time on the server's
// thread, so one engine serves them all; a search started from inside
// another (none does today) gets an engine of its own.
class Lease {
 public:
  Lease() {
    if (inUse_ == pool_.size()) [[unlikely]] Add();
    engine_ = pool_[inUse_++].get();
  }
  ~Lease() { --inUse_; }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  Engine& Get() { return *engine_; }

 private:
  [[gnu::noinline]] static void Add() { pool_.push_back(std::make_unique<Engine>()); }

  static inline std::vector<std::unique_ptr<Engine>> pool_;
  static inline size_t inUse_ = 0;
  Engine* engine_;
};

// Appends a node unless the list holds it already (a set once it grows).
class Present {
 public:
  Present(std::vector<NodeId>* list, FlatMap<uint8_t>& set) : list_(list), set_(set) {
    set_.Clear();
    if (list_ != nullptr) {
      for (NodeId n : *list_) set_.Insert(n, 1);
    }
  }
  void Add(NodeId n) {
    if (list_ != nullptr && set_.Insert(n, 1).second) list_->push_back(n);
  }

 private:
  std::vector<NodeId>* list_;
  FlatMap<uint8_t>& set_;
};

// Keeps the error state as a search found it: what it reads and cannot
// read is left out, never reported. Only the visible part is kept (the code,
// the message up to its end, the two switches), which costs a few words
// instead of the whole message buffer on every search; most searches find
// no message at all and copy none.
class KeepError {
 public:
  KeepError() : state_(Basics::State()) {
    code_ = state_.code;
    reportErrors_ = state_.reportErrors;
    reportNotFound_ = state_.reportNotFound;
    length_ = state_.message[0] == '\0' ? 0 : ::strnlen(state_.message, ErrorState::kMessageSize);
    if (length_ != 0) std::memcpy(message_, state_.message, length_);
  }
  ~KeepError() { Restore(); }
  KeepError(const KeepError&) = delete;
  KeepError& operator=(const KeepError&) = delete;

  // Puts the state back as it was found (it is put back again at the end).
  void Restore() {
    state_.code = code_;
    state_.reportErrors = reportErrors_;
    state_.reportNotFound = reportNotFound_;
    if (length_ != 0 || state_.message[0] != '\0') [[unlikely]] RestoreMessage();
  }

 private:
  [[gnu::noinline]] void RestoreMessage() {
    if (std::memcmp(state_.message, message_, length_) != 0 || state_.message[length_] != '\0') {
      std::memcpy(state_.message, message_, length_);
      state_.message[length_] = '\0';
    }
  }

  ErrorState& state_;
  int32_t code_;
  bool reportErrors_, reportNotFound_;
  size_t length_;
  char message_[ErrorState::kMessageSize];
};

// MakeQuery's work on the model's record (nullptr: not open); the caller
// keeps the error state.
LinkQuery Query(Direction direction, const Condition& condition, const NodeSet& target, NodeId qualifier,
                NodeId linkClass, const NodeSet& start, Handle model, ModelRecord* record) {
  const VKbasic::Options& options = VKbasic::CurrentOptions();
  // Flags through the model's kept views (0 when the model is not open or
  // the node cannot be read).
  LinkViewStore* store = record != nullptr && record->transit != nullptr ? record->transit->views.get() : nullptr;
  auto flagsOf = [&](NodeId node) {
    uint32_t f = 0;
    NodeId unused = 0;
    if (store != nullptr) LinkViews::Info(*store, *record, node, f, unused);
    return f;
  };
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
    const uint32_t f = flagsOf(qualifier);
    q.inverse = (f & kInverse) != 0;
    q.sanction = (f & kSanctioning) != 0;
    uint32_t inheriting = direction == kHeads ? (kSanctioning | kInheritedNormal) : kInheritedNormal;
    q.inherit = options.inheritance && (f & inheriting) != 0;
  }
  if (linkClass != 0) {
    q.inverse = q.inverse && (flagsOf(linkClass) & kInverse) != 0;
  }
  q.transitive = options.transitivity && !q.sanction;
  q.qualifierGiven = qualifier != 0;
  return q;
}

// Run's work on the query's model, open (its record); the caller keeps the
// error state.
void RunOn(const LinkQuery& query, Direction direction, std::vector<NodeId>* nodes, RelationList* relations,
           bool pathForm, ModelRecord& record) {
  Lease lease;
  Engine& engine = lease.Get();
  engine.Begin(query, direction, record);
  // One start node and an empty node list: the accepted relations tell
  // which far end comes first; otherwise a set of the nodes listed.
  const bool single = query.start.kind == NodeSet::kOne && (nodes == nullptr || nodes->empty());
  Present present(single ? nullptr : nodes, engine.present);
  const bool pathLinks = relations != nullptr && pathForm && query.collectPaths;
  if (pathLinks) engine.pathLinks.Clear();
  auto collect = [&](const RelationRecord& r, bool first) {
    if (single) {
      if (first && nodes != nullptr) nodes->push_back(engine.Far(r));
    } else {
      present.Add(engine.Far(r));
    }
    if (relations == nullptr) return;
    if (pathLinks) {
      std::vector<LinkId> own;
      const std::vector<LinkId>& steps = r.path.empty() ? (own = {StepOf(r)}) : r.path;
      for (LinkId step : steps) {
        LinkId link = step & ~kInvertedStep;
        if (!engine.pathLinks.Insert(link, 1).second) continue;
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

// Run's answer.
bool Answer(const std::vector<NodeId>* nodes, const RelationList* relations) {
  if (relations != nullptr) return !relations->items.empty();
  return nodes != nullptr && !nodes->empty();
}

}  // namespace

void Init() { limit = kDefaultLimit; }
void SetLimit(int32_t value) { limit = std::max<int32_t>(1, value); }
int32_t Limit() { return limit; }
void SetUniformWalk(bool on) { uniformWalk = on; }

LinkQuery MakeQuery(Direction direction, const Condition& condition, const NodeSet& target, NodeId qualifier,
                    NodeId linkClass, const NodeSet& start, Handle model) {
  const KeepError keep;  // the query is built from what can be read
  return Query(direction, condition, target, qualifier, linkClass, start, model, VKmodel::Get(model));
}

bool Run(const LinkQuery& query, Direction direction, std::vector<NodeId>* nodes, RelationList* relations,
         bool pathForm) {
  const KeepError keep;
  if (ModelRecord* record = VKmodel::Get(query.model)) RunOn(query, direction, nodes, relations, pathForm, *record);
  return Answer(nodes, relations);
}

bool Find(Direction direction, const Condition& condition, const NodeSet& target, NodeId qualifier,
          NodeId linkClass, const NodeSet& start, Handle model, std::vector<NodeId>* nodes, RelationList* relations,
          bool pathForm) {
  KeepError keep;
  ModelRecord* record = VKmodel::Get(model);
  LinkQuery q = Query(direction, condition, target, qualifier, linkClass, start, model, record);
  // The search starts from the error state as it was found, as Run does
  // after MakeQuery.
  keep.Restore();
  q.collectPaths = pathForm && (q.inherit || q.transitive);
  if (record != nullptr) RunOn(q, direction, nodes, relations, pathForm, *record);
  return Answer(nodes, relations);
}

bool SearchLinks(NodeId head, NodeId qualifier, NodeId linkClass, NodeId tail, LinkId link, Handle model) {
  const KeepError keep;
  bool found = false;
  if (ModelRecord* record = VKmodel::Get(model)) {
    LinkQuery q = MakeQuery(kHeads, Condition(), NodeSet::One(head), qualifier, linkClass, NodeSet::One(tail), model);
    uint32_t f = qualifier == kAnySanction ? kSanctioning : qualifier != 0 ? VKnode::Flags(model, qualifier) : 0;
    q.inherit = qualifier == 0 || (f & (kSanctioning | kInheritedNormal)) != 0;
    q.transitive = VKbasic::CurrentOptions().transitivity;
    Lease lease;
    Engine& engine = lease.Get();
    engine.Begin(q, kHeads, *record);
    engine.stopAtFirst = true;
    engine.stopLink = link;
    engine.Walk(tail);
    found = engine.Stopped();
  }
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
