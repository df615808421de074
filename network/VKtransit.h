// Transits: a link of the system class transits from link class T to link
// class H says that a T-link followed by an H-link is again a T-link (a
// class that transits itself is transitive). The tail class of a transits
// link and all its subs carry flag 0x40000, the head class and all its
// subs 0x80000; only classes with these bits take part.
//
// The answers are cached per model in its TransitCache until link classes,
// their parents or transits change. The TransitCache is the network's store
// of one open model: it also holds the link views of the link search
// (LinkViews), which live and die with the model.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "modelstore/Records.h"
#include "modelstore/VKmodel.h"
#include "network/LinkViews.h"

struct TransitCache {
  VKmodel::Handle model = 0;
  // (source class, target class) -> the class through which the source
  // transits into the target, 0 for none.
  std::unordered_map<uint64_t, NodeId> transits;
  // (class, class) -> result, remembered by the link search.
  std::unordered_map<uint64_t, NodeId> combinations;
  // (class, side) -> Answers for it, kept like the answers above.
  std::unordered_map<uint64_t, std::vector<NodeId>> answers;
  // The nodes' links as the link search reads them.
  std::unique_ptr<LinkViewStore> views;
  // The last link of a node's list ((node << 1) | 1 for the outgoing list,
  // node << 1 for the incoming one; 0 for an empty list), kept for lists
  // seen whole in class order, so that a link entered behind every link of
  // the list is placed without walking it. Kept by VKbasic (see FindPlace);
  // dropped wherever a list might leave class order. Some 32 bytes for each
  // list a link was entered into since the model was opened.
  FlatMap<LinkId> listEnds;
};

namespace VKtransit {

using VKmodel::Handle;

std::shared_ptr<TransitCache> New(Handle model);
void Clear(TransitCache& cache);
// Clears the model's cache (nothing when it has none).
void ClearModel(Handle model);

// The class through which source S transits into target T: S or the
// nearest of its supers (breadth first, through classes with 0x40000 only)
// that has a transits link to T or to a super of T. The answer is cached,
// "none" included; false when there is none.
bool FindTransit(NodeId& result, NodeId target, NodeId source, TransitCache& cache);
// An A-link followed by a B-link: FindTransit(B, A); failing that, the
// inverse of the transit of the inverses, FindTransit(inv A, inv B).
// True only with a non-zero result.
bool FindForClasses(NodeId& result, NodeId a, NodeId b, TransitCache& cache);
// Every class FindForClasses can answer when one of its two classes is
// fixed and the other is any class (fixedFirst: A is fixed), in ascending
// order; it may hold classes no question answers, never misses one. The
// link search keys its states by the answers a chain can still meet.
const std::vector<NodeId>& Answers(NodeId fixed, bool fixedFirst, TransitCache& cache);
// The link search's combination answers.
void Remember(NodeId result, NodeId a, NodeId b, TransitCache& cache);
bool Recall(NodeId& result, NodeId a, NodeId b, TransitCache& cache);

// Drops the remembered end of the node's list (outgoing with `out`), or of
// every list of the model: for changes of lists or link classes made
// otherwise than by entering and taking out links (TransitCache::listEnds).
void ForgetListEnd(Handle model, NodeId node, bool out);
void ForgetListEnds(Handle model);

// The node's outgoing list begins with exactly one isSubclassOf link.
bool HasOneSuper(NodeId node, Handle model);
// Drops the cached super closure of the node and of all its subs.
void ForgetSupers(NodeId node, Handle model);
// Every base of A is a base of B or a super of one of B's bases (a node
// without base list counts with its first base).
bool IsGeneralisation(NodeId a, NodeId b, Handle model);

}  // namespace VKtransit
