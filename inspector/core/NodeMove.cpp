/*
 * Wraps a single findNode request; node is written only when the request succeeded and answered at
 * least one item, so after false the caller still holds its old value.
 */
#include "inspector/core/NodeMove.h"

namespace NodeMove {

bool FindNode(const NodeQuery::ModelRef& model, std::string_view className, std::string_view name,
              std::string_view nameSpace, Delver::NodeItem& node) {
  if (name.empty()) return false;
  NodeQuery::Nodes answer;
  if (!NodeQuery::Run("", "findNode",
                      {NodeQuery::ModelParam(model), NodeQuery::NodeByName(className), NodeQuery::TextParam(name),
                       NodeQuery::TextParam(nameSpace), NodeQuery::TextParam("1")},
                      &answer) ||
      answer.empty()) {
    return false;
  }
  node = answer.front();
  return true;
}

}  // namespace NodeMove
