// The inside of the node cache, for its tests: where an entry lies.
#pragma once

#include <cstdint>

#include "modelstore/VKcache.h"

namespace VKcache {

// The slot holding the node's entry, or -1 (the cache is not emptied).
int32_t SlotOf(const NodeCache& cache, NodeId node);

}  // namespace VKcache
