// Finds the nodes whose names resemble a pattern: candidates come from the
// SoundAs index (names that sound alike), ranked by the distance between
// name and pattern (Text::MatchPatternChars: a weighted edit distance with
// "?" and "*" as wildcards, computed in time proportional to the product
// of the lengths).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "modelstore/Records.h"
#include "modelstore/VKmodel.h"

namespace VKmatcher {

using VKmodel::Handle;

// At most this many matches are kept.
constexpr size_t kMaxMatches = 50;

struct MatchResult {
  int32_t distance = 0;
  NodeId node = 0;
};

// Collects the sound-alike nodes close enough to the pattern (each node
// once) until 50 are held, sorts them by ascending distance (ties keep the
// order found) and appends them to the result list.
void Match(std::vector<NodeId>& result, std::string_view pattern, NodeId nameSpace, Handle model);
// The same with the distances.
void MatchWithDistances(std::vector<MatchResult>& result, std::string_view pattern, NodeId nameSpace, Handle model);

}  // namespace VKmatcher
