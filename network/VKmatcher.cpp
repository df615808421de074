/*
 * Collects sound-alike candidates through a callback, ranks them by distance and appends them to
 * the caller's list. The limit applies while candidates arrive, before the sort, so the result is
 * the first ones found in ranked order, not the closest of all.
 */
#include "network/VKmatcher.h"

#include <algorithm>

#include "network/VKnode.h"

namespace VKmatcher {
namespace {

bool Accept(void* context, int32_t distance, NodeId node) {
  auto& held = *static_cast<std::vector<MatchResult>*>(context);
  // A node with several names of one sound is held once.
  for (const MatchResult& m : held) {
    // True lets the search go on; the distance held is the first one.
    if (m.node == node) return true;
  }
  held.push_back(MatchResult{distance, node});
  // False ends the search.
  return held.size() < kMaxMatches;
}

}  // namespace

void MatchWithDistances(std::vector<MatchResult>& result, std::string_view pattern, NodeId nameSpace, Handle model) {
  std::vector<MatchResult> held;
  VKnode::ForSoundAlikes(Accept, &held, nameSpace, pattern, model);
  std::stable_sort(held.begin(), held.end(),
                   [](const MatchResult& a, const MatchResult& b) { return a.distance < b.distance; });
  result.insert(result.end(), held.begin(), held.end());
}

void Match(std::vector<NodeId>& result, std::string_view pattern, NodeId nameSpace, Handle model) {
  std::vector<MatchResult> held;
  MatchWithDistances(held, pattern, nameSpace, model);
  for (const MatchResult& m : held) result.push_back(m.node);
}

}  // namespace VKmatcher
