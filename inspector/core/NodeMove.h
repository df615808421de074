// Finding one node by its exact name: the built-in findNode, asked for a
// node of a class (or a kind word: "NODE", "NODECLASS", "LINKCLASS",
// "QUALIFIER") in a name space, with a limit of one.
#pragma once

#include <string_view>

#include "inspector/core/NodeQuery.h"

namespace NodeMove {

// The first node of the answer. False without a request when the name is
// empty; a failed request has been reported by the query client.
bool FindNode(const NodeQuery::ModelRef& model, std::string_view className, std::string_view name,
              std::string_view nameSpace, Delver::NodeItem& node);

}  // namespace NodeMove
