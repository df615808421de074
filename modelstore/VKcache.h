// Node cache: per open model, a fixed open-addressing table of facts about
// nodes that the class hierarchy asks for again and again (where the
// leading isSubclassOf links of a node's lists end, its direct supers, the
// closure of its supers and its base list). Node and link records are not
// cached: the record procedures pass straight through to VKdbase.
//
// Lists handed out are shared: a holder keeps its list alive even when the
// cache is emptied meanwhile.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "modelstore/Records.h"
#include "modelstore/VKdbase.h"

// A list of nodes kept by the cache.
struct NodeList {
  std::vector<NodeId> items;

  NodeList() = default;
  explicit NodeList(std::vector<NodeId> nodes) : items(std::move(nodes)) {}
  bool Contains(NodeId node) const;

 private:
  mutable std::vector<NodeId> sorted_;  // made on the first search of a long list
};
using NodeListPtr = std::shared_ptr<const NodeList>;

struct NodeCacheEntry {
  uint32_t key = 0;             // 0 empty, 0xFFFFFFFF deleted, else the node
  uint32_t lastSubclassIn = 0;  // 0xFFFFFFFF: not determined
  uint32_t lastSubclassOut = 0;
  uint32_t supers[3] = {};      // 0 none; supers[0] 0xFFFFFFFF: more than three
  NodeListPtr allSupers;
  NodeListPtr bases;
};

struct NodeCache {
  VKdbase::Handle database = 0;
  int32_t used = 0;             // slots taken since the last emptying (deleted ones too)
  bool mayFlush = true;
  std::unique_ptr<NodeCacheEntry[]> entries;
};

namespace VKcache {

constexpr uint32_t kSize = 60091;           // prime
constexpr uint32_t kStepModulus = 60089;    // prime
constexpr int32_t kFlushThreshold = 48072;  // 80 per cent
constexpr uint32_t kUnknown = 0xFFFFFFFF;

std::unique_ptr<NodeCache> New(VKdbase::Handle database);
void Free(std::unique_ptr<NodeCache>& cache);

// Pass-throughs to VKdbase; DeleteNode also marks the node's entry deleted.
bool GetNode(NodeCache& cache, NodeId node, NodeRecord& record);
bool SetNode(NodeCache& cache, NodeId node, const NodeRecord& record);
bool GetLink(NodeCache& cache, LinkId link, LinkRecord& record);
bool SetLink(NodeCache& cache, LinkId link, const LinkRecord& record);
bool DeleteNode(NodeCache& cache, NodeId node);
bool DeleteLink(NodeCache& cache, LinkId link);

// The node's base list (nullptr: none). Creates the node's entry when it
// has none, unless the node is short-term (never cached).
NodeListPtr GetBases(NodeCache& cache, NodeId node);

// Direct supers, known only up to three.
void AddSuper(NodeCache& cache, NodeId node, NodeId super);
bool GetSupers(NodeCache& cache, NodeId node, NodeId (&supers)[3]);
void RemoveSuper(NodeCache& cache, NodeId node, NodeId super);
void ClearSupers(NodeCache& cache, NodeId node);

// The closure of the node's supers.
void SetAllSupers(NodeCache& cache, NodeId node, NodeListPtr list);
NodeListPtr GetAllSupers(NodeCache& cache, NodeId node);
// True when the closure is known; result: the candidate is in it.
bool IsKnownSuper(NodeCache& cache, NodeId node, NodeId candidate, bool& result);
void DropAllSupers(NodeCache& cache, NodeId node);

// The last isSubclassOf link of the node's incoming and outgoing lists;
// the getters report false while it is not determined.
void SetLastSubclassIn(NodeCache& cache, NodeId node, LinkId link);
bool GetLastSubclassIn(NodeCache& cache, NodeId node, LinkId& link);
void SetLastSubclassOut(NodeCache& cache, NodeId node, LinkId link);
bool GetLastSubclassOut(NodeCache& cache, NodeId node, LinkId& link);

// Marks the node's entry deleted (its slot is not reused until emptied).
void ResetEntry(NodeCache& cache, NodeId node);
void SetMayFlush(NodeCache& cache, bool flag);
// Empties every entry; the used count becomes 0.
void Flush(NodeCache& cache);

}  // namespace VKcache
