#include "network/VKtransit.h"

#include <algorithm>
#include <unordered_set>

#include "modelstore/VKcache.h"
#include "network/VKbasic.h"
#include "network/VKnet.h"
#include "network/VKnode.h"
#include "network/VKrelation.h"

namespace VKtransit {
namespace {

uint64_t Key(NodeId a, NodeId b) { return (static_cast<uint64_t>(a) << 32) | b; }

// The heads of the class's outgoing links of class transits.
bool TransitHeads(NodeId linkClass, Handle model, NodeId transits, std::vector<NodeId>& heads) {
  RelationRecord r;
  LinkCursor cursor = VKnet::NewCursor(r, linkClass, model, VKnet::kSkipOption);
  while (VKnet::NextOut(r, cursor)) {
    if (r.linkClass == transits) heads.push_back(r.head);
  }
  return true;
}

}  // namespace

std::shared_ptr<TransitCache> New(Handle model) {
  auto cache = std::make_shared<TransitCache>();
  cache->model = model;
  cache->views = LinkViews::New();
  return cache;
}

void Clear(TransitCache& cache) {
  cache.transits.clear();
  cache.combinations.clear();
  cache.answers.clear();
}

void ClearModel(Handle model) {
  if (TransitCache* cache = VKmodel::Transit(model)) Clear(*cache);
}

void ForgetListEnd(Handle model, NodeId node, bool out) {
  if (TransitCache* cache = VKmodel::Transit(model)) {
    cache->listEnds.Erase((static_cast<uint64_t>(node) << 1) | (out ? 1 : 0));
  }
}

void ForgetListEnds(Handle model) {
  if (TransitCache* cache = VKmodel::Transit(model)) cache->listEnds.Clear();
}

bool FindTransit(NodeId& result, NodeId target, NodeId source, TransitCache& cache) {
  result = 0;
  if (auto it = cache.transits.find(Key(source, target)); it != cache.transits.end()) {
    result = it->second;
    return result != 0;
  }
  Handle model = cache.model;
  if (!(VKnode::Flags(model, source) & VKnode::kTransitsFrom) ||
      !(VKnode::Flags(model, target) & VKnode::kTransitsInto)) {
    return false;
  }
  NodeId transits = VKmodel::SystemNode(model, VKbasic::kTransits);
  // Breadth first from the source through classes with 0x40000; a class's
  // supers are queued after its links were read.
  std::vector<NodeId> queue{source};
  std::unordered_set<NodeId> seen{source};
  for (size_t i = 0; i < queue.size() && result == 0; ++i) {
    NodeId r = queue[i];
    std::vector<NodeId> heads;
    TransitHeads(r, model, transits, heads);
    for (NodeId h : heads) {
      if (h == target || VKnet::IsSubclassOf(h, target, model)) {
        result = r;
        break;
      }
    }
    if (result != 0) break;
    std::vector<NodeId> supers;
    VKrelation::GetSupers(supers, r, model);
    for (NodeId s : supers) {
      if ((VKnode::Flags(model, s) & VKnode::kTransitsFrom) && seen.insert(s).second) queue.push_back(s);
    }
  }
  cache.transits[Key(source, target)] = result;
  return result != 0;
}

bool FindForClasses(NodeId& result, NodeId a, NodeId b, TransitCache& cache) {
  if (FindTransit(result, b, a, cache)) return true;
  // Read backwards, an A-link followed by a B-link is an inverse-B link
  // followed by an inverse-A link; the inverse of that combination is the
  // answer.
  Handle model = cache.model;
  NodeId inverseA = VKnode::Class(model, a), inverseB = VKnode::Class(model, b);
  result = 0;
  if (inverseA == 0 || inverseB == 0) return false;
  NodeId combined = 0;
  if (!FindTransit(combined, inverseA, inverseB, cache)) return false;
  result = VKnode::Class(model, combined);
  return result != 0;
}

const std::vector<NodeId>& Answers(NodeId fixed, bool fixedFirst, TransitCache& cache) {
  auto [it, fresh] = cache.answers.try_emplace((static_cast<uint64_t>(fixed) << 1) | (fixedFirst ? 1u : 0u));
  std::vector<NodeId>& out = it->second;
  if (!fresh || fixed == 0) return out;
  Handle model = cache.model;
  const NodeId transits = VKmodel::SystemNode(model, VKbasic::kTransits);
  // The class and all its supers.
  auto up = [&](NodeId c) {
    std::vector<NodeId> list{c};
    VKnet::GetAllSupers(list, c, model);
    return list;
  };
  auto hasTransits = [&](NodeId c) {
    std::vector<NodeId> heads;
    TransitHeads(c, model, transits, heads);
    return !heads.empty();
  };
  // The tails of the transits links into the class.
  auto tailsInto = [&](NodeId h) {
    std::vector<NodeId> tails;
    RelationRecord r;
    LinkCursor cursor = VKnet::NewCursor(r, h, model, VKnet::kSkipOption);
    while (VKnet::NextIn(r, cursor)) {
      if (r.linkClass == transits) tails.push_back(r.tail);
    }
    return tails;
  };
  auto addInverse = [&](NodeId c) {
    if (NodeId inverse = VKnode::Class(model, c)) out.push_back(inverse);
  };
  const NodeId inverse = VKnode::Class(model, fixed);
  if (fixedFirst) {
    // FindTransit(B, A): A or one of its supers with a transits link.
    for (NodeId r : up(fixed)) {
      if (hasTransits(r)) out.push_back(r);
    }
    // The inverse of FindTransit(inv A, inv B): a class with a transits
    // link to inv A or one of its supers.
    if (inverse != 0) {
      for (NodeId h : up(inverse)) {
        for (NodeId r : tailsInto(h)) addInverse(r);
      }
    }
  } else {
    // FindTransit(B, A) with B fixed: a class with a transits link to B or
    // one of its supers.
    for (NodeId h : up(fixed)) {
      for (NodeId r : tailsInto(h)) out.push_back(r);
    }
    // The inverse of FindTransit(inv A, inv B): inv B or one of its supers
    // with a transits link.
    if (inverse != 0) {
      for (NodeId r : up(inverse)) {
        if (hasTransits(r)) addInverse(r);
      }
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void Remember(NodeId result, NodeId a, NodeId b, TransitCache& cache) {
  cache.combinations[Key(a, b)] = result;
}

bool Recall(NodeId& result, NodeId a, NodeId b, TransitCache& cache) {
  auto it = cache.combinations.find(Key(a, b));
  result = it != cache.combinations.end() ? it->second : 0;
  return it != cache.combinations.end();
}

bool HasOneSuper(NodeId node, Handle model) {
  NodeId isa = VKmodel::SystemNode(model, VKbasic::kIsSubclassOf);
  LinkId first = VKnode::FirstOut(model, node);
  if (first == 0 || VKrelation::LinkClass(model, first) != isa) return false;
  LinkId second = VKrelation::NextOut(model, first);
  return second == 0 || VKrelation::LinkClass(model, second) != isa;
}

void ForgetSupers(NodeId node, Handle model) {
  NodeCache* cache = VKmodel::Cache(model);
  if (cache == nullptr) return;
  VKcache::DropAllSupers(*cache, node);
  std::vector<NodeId> subs;
  VKnet::GetAllSubs(subs, node, model);
  for (NodeId s : subs) VKcache::DropAllSupers(*cache, s);
}

bool IsGeneralisation(NodeId a, NodeId b, Handle model) {
  auto basesOf = [model](NodeId n) {
    NodeListPtr list = VKnode::GetBases(model, n);
    return list ? list->items : std::vector<NodeId>{VKnode::FirstBase(model, n)};
  };
  std::vector<NodeId> basesA = basesOf(a), basesB = basesOf(b);
  for (NodeId x : basesA) {
    bool covered = false;
    for (NodeId y : basesB) {
      if (x == y || VKnet::IsSubclassOf(x, y, model)) {
        covered = true;
        break;
      }
    }
    if (!covered) return false;
  }
  return true;
}

}  // namespace VKtransit
