// The requests the browsers send, each one transaction on the current
// connection: built-in commands and the tasks of the knowledge module
// System and NameSpace. Every task that works on a model gets the Model
// item first (its identifier), as the modules bind it to @db.
//
// Each answers true when the request succeeded; a failed request has been
// reported by the query client (its error procedure) and leaves the
// output as it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Basics.h"
#include "inspector/core/Delver.h"

struct NListRec;

namespace NodeQuery {

using Delver::NodeItem;
using Nodes = std::vector<NodeItem>;

// The model a request is about.
struct ModelRef {
  Ident id = Basics::kNilId;
  std::string name;
};

// The items of a reply as nodes (texts of any item type, in answer order).
void ToNodes(NListRec* reply, Nodes& nodes);

// Runs module.task with the parameters; the reply's items as nodes.
struct Param {
  int32_t type;
  Ident id;
  std::string text;
};
bool Run(std::string_view module, std::string_view task, const std::vector<Param>& params, Nodes* answer);

// Parameters.
Param ModelParam(const ModelRef& model);
Param NodeParam(const NodeItem& node);            // by identifier (and name when known)
Param NodeByName(std::string_view name);          // id 0:0
Param NilNode();                                  // FFFFFFFF:FFFFFFFF
Param TextParam(std::string_view text);

// System.openModel: the Model item's identifier and name.
bool OpenModel(std::string_view name, ModelRef& model);
bool CloseModel(const ModelRef& model);
// Parents and children: System.supers/subs (default hierarchy, nil
// linkClass) or System.getHeads/getTails with the link class.
bool Parents(const ModelRef& model, const NodeItem& node, const Ident& linkClass, Nodes& nodes);
bool Children(const ModelRef& model, const NodeItem& node, const Ident& linkClass, Nodes& nodes);
// System.getNode: the node with its display name and flags.
bool GetNode(const ModelRef& model, NodeItem& node);
// Built-in findNode of a node of class "NODE" by name (exact, INTERNAL).
bool FindNode(const ModelRef& model, std::string_view name, NodeItem& node);
bool MoveBefore(const ModelRef& model, const NodeItem& node, const NodeItem* successor, const NodeItem& parent);
bool MoveNode(const ModelRef& model, const NodeItem& node, const NodeItem& oldParent, const NodeItem& newParent);
bool Retract(const ModelRef& model, const NodeItem& node);
// Built-in changeNode: a new name.
bool ChangeName(const ModelRef& model, const NodeItem& node, std::string_view name);
// System.getSubsumptionPath: the nodes from top down to node.
bool SubsumptionPath(const ModelRef& model, const NodeItem& top, const NodeItem& node, Nodes& path);
// NameSpace.get: the model's name spaces (texts of items of any type).
bool NameSpaces(const ModelRef& model, std::vector<std::string>& names);

}  // namespace NodeQuery
